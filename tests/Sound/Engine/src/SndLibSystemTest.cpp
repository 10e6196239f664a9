/*
 * Drives the sound system object through construction, output selection, initialisation, updates
 * and close. Plain settings are checked on a bare object, full runs go through TestSystem, and
 * tests that need failures or call counts use FakeSystem, whose output callbacks report to the
 * shared g_fake. Settings have to precede Init, and several tests compare allocator readings taken
 * before creation and after release. The harness tests feed a constant signal into the target unit
 * and compare the resulting WAV data sample by sample.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Sound/Engine/src/SndLibChannelGroup.h"
#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibPluginFactory.h"
#include "Sound/Engine/src/SndLibSoundGroup.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "tests/ScopedEnv.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibSystemTest {
namespace {

using sndlibtest::TestOutput;
using sndlibtest::TestSystem;
using sndlibtest::WavFile;

// Reads the allocator's current usage and skips the second statistic. A reading means something
// only against another one, so whatever is allocated between the two must be freed again.
uint32_t InUse() {
    uint32_t current = 0;
    SndLibMemGetStats(&current, nullptr);
    return current;
}

// Runs a command and returns its output with stderr merged in, because sox prints its statistics
// there. The exit status is dropped and a failed popen gives an empty string, so callers must
// judge by the text. Lines longer than the buffer arrive in pieces and are joined by the append.
std::string Shell(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

// A back end that accepts anything and counts what the system asked of it;
// its init fails while `failInits` is above 0.
struct FakeCounts {
    int inits = 0, closes = 0, starts = 0, stops = 0, updates = 0;
    int failInits = 0;
    // What init returns while failInits is above 0; startResult below is separate and applies to
    // every start call until a test changes it.
    SndLibResult failWith = kSndLibErrFileBad;
    SndLibResult startResult = kSndLibOk;
};
// Global because the callbacks are lambdas without captures, converted to plain function pointers,
// and have no other way to reach the test. Tests using it therefore share one set of counts and
// must not overlap.
FakeCounts g_fake;

// Fills a zeroed description, so callbacks not set here stay null and a test can add them later.
// The name is stored as a pointer and must outlive the description.
SndLibOutputDescription FakeOutput(int32_t type, const char* name = "fake") {
    SndLibOutputDescription d = {};
    d.name = name;
    d.version = kSndLibOutputVersion;
    d.type = type;
    // Two drivers make indexes 0 and 1 valid and 2 the first one out of range.
    d.getDriverCount = [](SndLibOutputState*, int32_t* count) {
        *count = 2;
        return kSndLibOk;
    };
    d.init = [](SndLibOutputState*, int32_t, uint32_t, int32_t*, int32_t, uint32_t*, uint32_t, int32_t, void*) {
        ++g_fake.inits;
        // Each refusal uses up one count, so failInits = 1 fails the first init and lets the
        // second succeed.
        if (g_fake.failInits > 0) {
            --g_fake.failInits;
            return g_fake.failWith;
        }
        return kSndLibOk;
    };
    d.close = [](SndLibOutputState*) {
        ++g_fake.closes;
        return kSndLibOk;
    };
    d.start = [](SndLibOutputState*) {
        ++g_fake.starts;
        return g_fake.startResult;
    };
    d.stop = [](SndLibOutputState*) {
        ++g_fake.stops;
        return kSndLibOk;
    };
    d.update = [](SndLibOutputState*) {
        ++g_fake.updates;
        return kSndLibOk;
    };
    d.objectSize = SndLibOutputObjectSize(false, 0);
    return d;
}

constexpr int32_t kFakeType = 20;

// A released system on the fake output; restores the counts.
struct FakeSystem {
    // Declared ahead of the system, and so initialised first: the reading excludes what Create
    // allocates, and the destructor can expect exactly this value after the release.
    uint32_t before = InUse();
    SndLibSystem* system = SndLibSystem::Create();
    explicit FakeSystem(int32_t type = kFakeType) {
        g_fake = {};
        // A fresh system has no plugin factory. Selecting a built-in output first brings it into
        // being, so that the fake can be registered through it; only then can the fake's type be
        // selected.
        EXPECT_EQ(system->SetOutput(kSndLibOutputNoSoundNrt), kSndLibOk);
        SndLibOutputDescription d = FakeOutput(type);
        EXPECT_EQ(system->m_pluginFactory->RegisterOutput(&d, nullptr, nullptr), kSndLibOk);
        EXPECT_EQ(system->SetOutput(type), kSndLibOk);
    }
    ~FakeSystem() {
        // The release has to come before both other steps: callbacks it triggers would otherwise
        // leave counts behind, and the memory reading would still include the system.
        system->Release();
        g_fake = {};
        EXPECT_EQ(InUse(), before);
    }
};

TEST(SndLibSystemObject, ConstructorDefaults) {
    SndLibSystem s;
    EXPECT_FALSE(s.m_initialised);
    EXPECT_EQ(s.m_outputType, 0);
    EXPECT_EQ(s.m_softwareFormat, kSndLibFormatPcm16);
    EXPECT_EQ(s.m_softwareRate, 48000);
    EXPECT_EQ(s.m_maxInputChannels, 6);
    EXPECT_EQ(s.m_outputChannels, 2);
    EXPECT_EQ(s.m_speakerMode, 2u);
    EXPECT_EQ(s.m_softwareChannels, 64);
    uint32_t length = 0;
    int32_t count = 0;
    EXPECT_EQ(s.GetDspBufferSize(&length, &count), kSndLibOk);
    EXPECT_EQ(length, 1024u);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(s.m_streamDecodeBufferMs, 400u);
    EXPECT_EQ(s.m_streamFileBufferSize, 16384u);
    EXPECT_EQ(s.m_resampler, 1);
    const int32_t limits[4] = {0, 1000, 0, 1000};
    EXPECT_EQ(std::memcmp(s.m_hardwareVoiceLimits, limits, sizeof limits), 0);
    // The ambient reverb starts with the off-properties.
    EXPECT_EQ(std::memcmp(&s.m_ambientProperties, &kSndLibReverbOff, sizeof kSndLibReverbOff), 0);
    // Every speaker is placed; mode 2 then moves the front pair to the sides.
    const int32_t angles[8] = {270, 90, 0, 0, 225, 135, 270, 90};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(s.m_speakers[i].angle, angles[i]) << i;
        EXPECT_TRUE(s.m_speakers[i].active) << i;
    }
    ASSERT_NE(s.m_speakerOrder[0], nullptr);
    ASSERT_NE(s.m_speakerOrder[1], nullptr);
    // The order table holds pointers sorted by angle, so speaker 1 at 90 precedes speaker 0 at
    // 270. Stereo fills two slots and the next one is null.
    EXPECT_EQ(s.m_speakerOrder[0]->index, 1);
    EXPECT_EQ(s.m_speakerOrder[1]->index, 0);
    EXPECT_EQ(s.m_speakerOrder[2], nullptr);
}

// Views the reverb record as 31 words of 4 bytes, since integer and float fields are mixed. Each
// case gives the word's index, how to read it and its value, so a field that is moved or changes
// type shows up here.
TEST(SndLibSystemObject, ReverbOffRecordWords) {
    uint32_t words[31];
    std::memcpy(words, &kSndLibReverbOff, sizeof words);
    const struct {
        int word;
        bool isInt;
        double value;
    } cases[] = {{0, true, 0},       {1, true, -1},      {2, false, 7.5},     {3, false, 1.0},  {4, true, -10000},
                 {5, true, -10000},  {6, true, 0},       {7, false, 1.0},     {8, false, 1.0},  {9, false, 1.0},
                 {10, true, -2602},  {11, false, 0.007}, {12, false, 0},      {15, true, 200},  {16, false, 0.011},
                 {20, false, 0.25},  {22, false, 0.25},  {24, false, -5.0},   {25, false, 5000}, {26, false, 250},
                 {29, false, 0},     {30, true, 0x33F}};
    for (const auto& c : cases) {
        if (c.isInt) {
            // The cast back to signed matters for negative entries such as -10000, which the
            // unsigned array holds as large positive numbers.
            EXPECT_EQ(int32_t(words[c.word]), int32_t(c.value)) << c.word;
        } else {
            float f;
            // Copies the bits rather than converting the number. The expected double is then
            // rounded to float, so that 0.007 compares equal exactly.
            std::memcpy(&f, &words[c.word], 4);
            EXPECT_EQ(f, float(c.value)) << c.word;
        }
    }
}

TEST(SndLibSystemObject, SpeakerModesSetChannelsAndPlacements) {
    struct Case {
        uint32_t mode;
        int32_t channels;
        int32_t angles[8];
    };
    // Angles after the constructor's placements and then the mode's.
    const Case cases[] = {
        {0, 2, {270, 90, 0, 0, 225, 135, 270, 90}},  {1, 1, {270, 90, 0, 0, 225, 135, 270, 90}},
        {3, 4, {315, 45, 0, 0, 225, 135, 270, 90}},  {4, 5, {315, 45, 0, 0, 225, 135, 270, 90}},
        {5, 6, {315, 45, 0, 0, 225, 135, 270, 90}},  {6, 8, {315, 45, 0, 0, 225, 135, 270, 90}},
        {7, 2, {315, 45, 0, 0, 225, 135, 270, 90}},  {9, 2, {270, 90, 0, 0, 225, 135, 270, 90}},
    };
    // Each case needs a new system, because a mode changes only some placements and the rest stay
    // from before. Modes 0, 1 and 9 keep the constructor's front pair at 270 and 90, while 3 to 7
    // move it to 315 and 45.
    for (const Case& c : cases) {
        SndLibSystem s;
        ASSERT_EQ(s.SetSpeakerMode(c.mode), kSndLibOk);
        EXPECT_EQ(s.m_outputChannels, c.channels) << c.mode;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(s.m_speakers[i].angle, c.angles[i]) << c.mode << " speaker " << i;
    }
    // 7.1: by angle, speaker 3 skipped, the last slot empty.
    SndLibSystem s;
    ASSERT_EQ(s.SetSpeakerMode(6), kSndLibOk);
    // Speaker indexes by rising angle: 2 at 0, 1 at 45, 7 at 90, 5 at 135, 4 at 225, 6 at 270 and
    // 0 at 315. Speaker 3 is also at 0 but gets no slot.
    const int order[7] = {2, 1, 7, 5, 4, 6, 0};
    for (int i = 0; i < 7; ++i) {
        ASSERT_NE(s.m_speakerOrder[i], nullptr) << i;
        EXPECT_EQ(s.m_speakerOrder[i]->index, order[i]) << i;
    }
    EXPECT_EQ(s.m_speakerOrder[7], nullptr);
    // Pro-logic orders six slots although two channels go out.
    ASSERT_EQ(s.SetSpeakerMode(7), kSndLibOk);
    EXPECT_EQ(s.m_outputChannels, 2);
    EXPECT_NE(s.m_speakerOrder[4], nullptr);
    // Valid speaker indexes run from 0 to 7, so 8 and -1 are the nearest refused values on either
    // side.
    EXPECT_EQ(s.SetSpeakerPosition(8, 0, 0, true), kSndLibErrInvalidParam);
    EXPECT_EQ(s.SetSpeakerPosition(-1, 0, 0, true), kSndLibErrInvalidParam);
}

TEST(SndLibSystemObject, DspBufferAndSoftwareChannelSettings) {
    SndLibSystem s;
    // A single buffer, an empty buffer and a length with the top bit set are all refused; the
    // accepted pair then stores its product, 1024 x 4 = 4096.
    EXPECT_EQ(s.SetDspBufferSize(1024, 1), kSndLibErrInvalidParam);
    EXPECT_EQ(s.SetDspBufferSize(0, 4), kSndLibErrInvalidParam);
    EXPECT_EQ(s.SetDspBufferSize(0x80000000u, 4), kSndLibErrInvalidParam);
    EXPECT_EQ(s.SetDspBufferSize(1024, 4), kSndLibOk);
    EXPECT_EQ(s.m_dspBufferTotal, 4096u);
    EXPECT_EQ(s.SetDspBufferSize(512, 10), kSndLibOk);
    int32_t count = 0;
    // Either result pointer may be null; the other is still filled.
    EXPECT_EQ(s.GetDspBufferSize(nullptr, &count), kSndLibOk);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(s.SetSoftwareChannels(-1), kSndLibErrInvalidParam);
    EXPECT_EQ(s.SetSoftwareChannels(128), kSndLibOk);
    EXPECT_EQ(s.m_softwareChannels, 128);
}

TEST(SndLibSystemObject, SettingsAfterInitGive32) {
    TestSystem t;
    ASSERT_EQ(t.Init(), kSndLibOk);
    SndLibSystem* s = t.system;
    uint32_t caps = 0;
    EXPECT_EQ(s->SetOutput(kSndLibOutputNoSound), kSndLibErrInitialised);
    EXPECT_EQ(s->SetSoftwareChannels(8), kSndLibErrInitialised);
    EXPECT_EQ(s->SetDspBufferSize(512, 4), kSndLibErrInitialised);
    EXPECT_EQ(s->SetSpeakerMode(5), kSndLibErrInitialised);
    EXPECT_EQ(s->GetDriverCaps(0, &caps, nullptr, nullptr, nullptr), kSndLibErrInitialised);
    // The refused SetOutput must also leave the selection as it was, not merely return the error.
    EXPECT_EQ(s->m_outputType, kSndLibOutputWavWriter);
}

TEST(SndLibSystemObject, DriversOfTheSelectedOutput) {
    uint32_t before = InUse();
    SndLibSystem* s = SndLibSystem::Create();
    ASSERT_EQ(s->SetOutput(kSndLibOutputWavWriter), kSndLibOk);
    int32_t count = -1;
    EXPECT_EQ(s->GetNumDrivers(nullptr), kSndLibErrInvalidParam);
    EXPECT_EQ(s->GetNumDrivers(&count), kSndLibOk);
    EXPECT_EQ(count, 1);
    char name[64] = {};
    EXPECT_EQ(s->GetDriverInfo(0, name, sizeof name, nullptr), kSndLibOk);
    EXPECT_STREQ(name, "sndliboutput.wav");
    EXPECT_EQ(s->GetDriverInfo(1, name, sizeof name, nullptr), kSndLibErrInvalidParam);
    EXPECT_EQ(s->GetDriverInfo(-1, name, sizeof name, nullptr), kSndLibErrInvalidParam);
    uint32_t caps = 1, mode = 0;
    // The starting values differ from the expected ones, so a result that is never written cannot
    // pass by accident.
    int32_t lo = -1, hi = -1;
    EXPECT_EQ(s->GetDriverCaps(0, &caps, &lo, &hi, &mode), kSndLibOk);
    EXPECT_EQ(caps, 0xFCu);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
    EXPECT_EQ(mode, 2u);
    EXPECT_EQ(s->GetDriverCaps(1, &caps, &lo, &hi, &mode), kSndLibErrInvalidParam);
    int32_t driver = -1, h2 = -1, h3 = -1, total = -1;
    EXPECT_EQ(s->GetDriver(&driver), kSndLibOk);
    EXPECT_EQ(driver, 0);
    EXPECT_EQ(s->GetHardwareChannels(&h2, &h3, &total), kSndLibOk);
    // All three started at -1, so untouched values would add up to -3 and not 0.
    EXPECT_EQ(h2 + h3 + total, 0);
    // No output of the type: 66, and the count is cleared.
    SndLibOutput* kept = s->m_output;
    // Selecting the type already in use succeeds and keeps the same output object, while an
    // unknown type fails after the old output has been dropped.
    EXPECT_EQ(s->SetOutput(kSndLibOutputWavWriter), kSndLibOk);
    EXPECT_EQ(s->m_output, kept);
    EXPECT_EQ(s->SetOutput(99), kSndLibErrPlugin);
    EXPECT_EQ(s->m_output, nullptr);
    // Writes the unknown type straight into the field, so the driver query meets it with no output
    // selected.
    s->m_outputType = 99;
    count = 5;
    EXPECT_EQ(s->GetNumDrivers(&count), kSndLibErrPlugin);
    EXPECT_EQ(count, 0);
    s->Release();
    EXPECT_EQ(InUse(), before);
}

TEST(SndLibSystemObject, AutomaticChoiceFollowsTheSystemVersion) {
    struct Case {
        const char* version;
        int32_t type;
    };
    for (const Case& c : {Case{"5.1", kSndLibOutputDirectSound}, Case{nullptr, kSndLibOutputWasapi},
                          Case{"6.0", kSndLibOutputWasapi}, Case{"10.0", kSndLibOutputWasapi}}) {
        // Has to be in place before SetOutput(0), where the version decides the choice: 5.1 leads
        // to DirectSound, and 6.0, 10.0 and the null default case lead to WASAPI.
        testenv::ScopedEnv env("TL_SYSTEM_VERSION", c.version);
        SndLibSystem* s = SndLibSystem::Create();
        // Needed first so that the plugin factory exists for the registrations below.
        ASSERT_EQ(s->SetOutput(kSndLibOutputNoSound), kSndLibOk);
        // Until the device outputs are registered, fakes of their types.
        for (int32_t type : {kSndLibOutputDirectSound, kSndLibOutputWasapi}) {
            SndLibOutputDescription d = FakeOutput(type);
            ASSERT_EQ(s->m_pluginFactory->RegisterOutput(&d, nullptr, nullptr), kSndLibOk);
        }
        // Type 0 asks for the automatic choice; afterwards m_outputType holds the type chosen, not
        // 0.
        EXPECT_EQ(s->SetOutput(0), kSndLibOk);
        EXPECT_EQ(s->m_outputType, c.type) << (c.version ? c.version : "default");
        ASSERT_NE(s->m_output, nullptr);
        EXPECT_EQ(s->m_output->m_description.type, c.type);
        s->Release();
    }
}

TEST(SndLibSystemObject, InitRefusesChannelCountsOutsideTheRange) {
    uint32_t before = InUse();
    SndLibSystem* s = SndLibSystem::Create();
    EXPECT_EQ(s->Init(4096, 0, nullptr), kSndLibErrInvalidParam);
    EXPECT_EQ(s->Init(-1, 0, nullptr), kSndLibErrInvalidParam);
    // The output was not touched: nothing registered, nothing selected.
    EXPECT_EQ(s->m_output, nullptr);
    EXPECT_EQ(s->m_pluginFactory, nullptr);
    EXPECT_FALSE(s->m_initialised);
    // Release must also work on a system that was never initialised and give back all it took.
    s->Release();
    EXPECT_EQ(InUse(), before);
}

TEST(SndLibSystemObject, InitBuildsTheNetworkAndGroups) {
    // Runs once without and once with emulated channels: with 0 neither the emulated output nor
    // the channel array exists, yet the software mixer still has its default 64 channels and the
    // unit network is the same.
    for (int32_t channels : {0, 32}) {
        SCOPED_TRACE(channels);
        TestSystem t;
        // Compared by difference, so that other systems initialised in the same process do not
        // disturb the check.
        const int32_t systems = g_sndLibInitialisedSystems;
        ASSERT_EQ(t.Init(channels), kSndLibOk);
        SndLibSystem* s = t.system;
        EXPECT_TRUE(s->m_initialised);
        EXPECT_EQ(g_sndLibInitialisedSystems, systems + 1);
        EXPECT_EQ(s->m_initFlags, kSndLibInitNoStreamThread);
        EXPECT_EQ(s->m_emulated != nullptr, channels > 0);
        EXPECT_EQ(s->m_channels != nullptr, channels > 0);
        EXPECT_EQ(s->m_channelCount, channels);
        ASSERT_NE(s->m_softwareOutput, nullptr);
        EXPECT_EQ(s->m_softwareOutput->m_channelCount, 64);
        SndLibDsp* head = nullptr;
        ASSERT_EQ(s->GetSoundCardUnit(&head), kSndLibOk);
        EXPECT_EQ(head, s->m_dspHead);
        EXPECT_STREQ(head->m_description.name, "SndLib SoundCard Unit");
        EXPECT_EQ(head->m_description.channels, 2);
        EXPECT_TRUE(head->m_flags & kSndLibDspActive);
        ASSERT_NE(s->m_targetUnit, nullptr);
        EXPECT_STREQ(s->m_targetUnit->m_description.name, "SndLib ChannelGroup Target Unit");
        EXPECT_EQ(s->m_targetUnit->m_defaultFrequency, 48000.0f);
        SndLibChannelGroup* master = nullptr;
        ASSERT_EQ(s->GetMasterChannelGroup(&master), kSndLibOk);
        ASSERT_NE(master, nullptr);
        EXPECT_STREQ(master->m_name, "SndLib master group");
        ASSERT_NE(master->m_head, nullptr);
        // The prefix and the group name need 13 + 19 = 32 characters, but the unit's name keeps
        // 31, so the final 'p' is lost.
        EXPECT_STREQ(master->m_head->m_description.name, "ChannelGroup:SndLib master grou");
        EXPECT_EQ(s->m_masterGroupHead, master->m_head);
        ASSERT_NE(s->m_masterSoundGroup, nullptr);
        EXPECT_STREQ(s->m_masterSoundGroup->m_name, "SndLib master group");
        // The queued connections: target into the head, the master group
        // into the target.
        SndLibDsp* input = nullptr;
        ASSERT_EQ(head->GetInput(0, &input, nullptr, true), kSndLibOk);
        EXPECT_EQ(input, s->m_targetUnit);
        ASSERT_EQ(s->m_targetUnit->GetInput(0, &input, nullptr, true), kSndLibOk);
        EXPECT_EQ(input, master->m_head);
        // The harness passes the flag that leaves out the stream thread, and the WAV writer adds
        // no thread of its own, so mixing happens inside Update.
        EXPECT_TRUE(sndlibtest::EngineThreads().empty());
        EXPECT_EQ(s->Close(false), kSndLibOk);
        EXPECT_EQ(g_sndLibInitialisedSystems, systems);
        // Closing without keeping the output destroys the object but remembers its type, so a
        // later Init can select it again. The head unit is gone too, hence the internal error
        // below.
        EXPECT_EQ(s->m_output, nullptr);
        EXPECT_EQ(s->m_outputType, kSndLibOutputWavWriter);
        EXPECT_EQ(s->GetSoundCardUnit(&head), kSndLibErrInternal);
    }
}

TEST(SndLibSystemObject, WithoutTheSoftwareMixerNoUnits) {
    TestSystem t;
    ASSERT_EQ(t.Init(4, kSndLibInitNoSoftwareMixer), kSndLibOk);
    SndLibSystem* s = t.system;
    EXPECT_EQ(s->m_softwareOutput, nullptr);
    EXPECT_EQ(s->m_dspHead, nullptr);
    EXPECT_EQ(s->m_targetUnit, nullptr);
    ASSERT_NE(s->m_masterChannelGroup, nullptr);
    // The master group exists even without the mixer, but has no unit behind it, so code that
    // walks the groups must allow for a null head.
    EXPECT_EQ(s->m_masterChannelGroup->m_head, nullptr);
    // Nothing mixes: the sample clock follows the update's elapsed time.
    ASSERT_EQ(t.Update(), kSndLibOk);
    ASSERT_EQ(t.Update(30), kSndLibOk);
    ASSERT_EQ(t.Update(30), kSndLibOk);
    // The first update adds nothing; each of the two later ones adds 30 ms x 48 samples = 1440,
    // which makes 2880.
    EXPECT_EQ(s->m_sampleClock, 2880u);
}

TEST(SndLibSystemObject, BeforeInitQueries) {
    SndLibSystem* s = SndLibSystem::Create();
    SndLibChannelGroup* group = nullptr;
    SndLibDsp* unit = nullptr;
    // The null pointer is reported ahead of the missing initialisation, so the argument check
    // comes first.
    EXPECT_EQ(s->GetMasterChannelGroup(nullptr), kSndLibErrInvalidParam);
    EXPECT_EQ(s->GetMasterChannelGroup(&group), kSndLibErrUninitialised);
    EXPECT_EQ(s->GetSoundCardUnit(nullptr), kSndLibErrInvalidParam);
    // Unlike the master group query, this one reports a missing unit as an internal error and not
    // as uninitialised.
    EXPECT_EQ(s->GetSoundCardUnit(&unit), kSndLibErrInternal);
    EXPECT_EQ(s->Update(), kSndLibErrUninitialised);
    EXPECT_EQ(s->StopRecording(), kSndLibErrUninitialised);
    s->Release();
}

TEST(SndLibSystemObject, FailedOutputInitIsRetriedWithANewOutput) {
    FakeSystem f;
    SndLibSystem* s = f.system;
    g_fake.failInits = 1;
    EXPECT_EQ(s->Init(16, kSndLibInitNoStreamThread, nullptr), kSndLibErrFileBad);
    EXPECT_FALSE(s->m_initialised);
    // The failed Init drops the output object and keeps its type, which is what lets the second
    // Init build a new output without another SetOutput.
    EXPECT_EQ(s->m_output, nullptr);
    EXPECT_EQ(s->m_outputType, kFakeType);
    EXPECT_EQ(s->m_softwareOutput, nullptr);
    // The engine device's retry: stereo, then init again.
    ASSERT_EQ(s->SetSpeakerMode(2), kSndLibOk);
    ASSERT_EQ(s->Init(16, kSndLibInitNoStreamThread, nullptr), kSndLibOk);
    ASSERT_NE(s->m_output, nullptr);
    EXPECT_EQ(s->m_output->m_description.type, kFakeType);
    // Two inits but a single start, because the refused init never got that far.
    EXPECT_EQ(g_fake.inits, 2);
    EXPECT_EQ(g_fake.starts, 1);
    ASSERT_EQ(s->Close(false), kSndLibOk);
    EXPECT_EQ(g_fake.stops, 1);
    // One close belongs to the failed Init and one to the Close above, so an output is closed even
    // when its init reports an error.
    EXPECT_EQ(g_fake.closes, 2);
}

TEST(SndLibSystemObject, FailureAfterTheOutputRunsAFullClose) {
    FakeSystem f;
    SndLibSystem* s = f.system;
    const int32_t systems = g_sndLibInitialisedSystems;
    // Start runs after init has succeeded, so this failure arrives when the output and mixer parts
    // already exist and must be taken down again.
    g_fake.startResult = kSndLibErrFileNotFound;
    EXPECT_EQ(s->Init(8, kSndLibInitNoStreamThread, nullptr), kSndLibErrFileNotFound);
    EXPECT_FALSE(s->m_initialised);
    EXPECT_EQ(g_sndLibInitialisedSystems, systems);
    // Output closed and destroyed, its type kept; nothing of the mixer left.
    EXPECT_EQ(s->m_output, nullptr);
    EXPECT_EQ(s->m_outputType, kFakeType);
    EXPECT_EQ(g_fake.closes, 1);
    EXPECT_EQ(s->m_softwareOutput, nullptr);
    EXPECT_EQ(s->m_emulated, nullptr);
    EXPECT_EQ(s->m_masterChannelGroup, nullptr);
    EXPECT_EQ(s->m_masterSoundGroup, nullptr);
    EXPECT_EQ(s->m_dspHead, nullptr);
    EXPECT_EQ(s->m_commands, nullptr);
    g_fake.startResult = kSndLibOk;
    // Succeeding now shows that the failed attempt left nothing in the way; the fixture then
    // checks the memory.
    EXPECT_EQ(s->Init(8, kSndLibInitNoStreamThread, nullptr), kSndLibOk);
}

TEST(SndLibSystemObject, ExtendedDriverInfoAndFullCapabilities) {
    FakeSystem f;
    SndLibSystem* s = f.system;
    // Refers to the description held by the live output, so these changes affect that output and
    // the reference is valid only while it stays selected.
    SndLibOutputDescription& d = s->m_output->m_description;
    // Set together with the extended query below to show which one wins: "second" and not "plain"
    // is expected.
    d.getDriverName = [](SndLibOutputState*, int32_t, char* name, int32_t) {
        std::strcpy(name, "plain");
        return kSndLibOk;
    };
    d.getDriverInfo = [](SndLibOutputState*, int32_t index, char* name, int32_t, SndLibGuid* id) {
        std::strcpy(name, index ? "second" : "first");
        // The identifier is optional and may be null. For driver 1 it becomes 0x1234 + 1 = 0x1235.
        if (id)
            id->data1 = 0x1234u + uint32_t(index);
        return kSndLibOk;
    };
    d.getDriverCapsFull = [](SndLibOutputState*, int32_t, uint32_t* caps, int32_t* lo, int32_t* hi, uint32_t* mode,
                             int32_t* h2, int32_t* h3, int32_t* total) {
        *caps = 1;
        *lo = 8000;
        *hi = 96000;
        *mode = 5;
        *h2 = 16;
        *h3 = 32;
        *total = 48;
        return kSndLibOk;
    };
    char name[16] = {};
    SndLibGuid id = {};
    ASSERT_EQ(s->GetDriverInfo(1, name, sizeof name, &id), kSndLibOk);
    EXPECT_STREQ(name, "second");
    EXPECT_EQ(id.data1, 0x1235u);
    EXPECT_EQ(s->GetDriverInfo(2, name, sizeof name, &id), kSndLibErrInvalidParam);
    uint32_t mode = 0;
    int32_t hi = 0;
    // The callback writes through all its pointers without checking, so the system must hand it
    // real storage and copy out only what the caller asked for.
    ASSERT_EQ(s->GetDriverCaps(0, nullptr, nullptr, &hi, &mode), kSndLibOk);
    EXPECT_EQ(hi, 96000);
    EXPECT_EQ(mode, 5u);
    int32_t h2 = 0, h3 = 0, total = 0;
    ASSERT_EQ(s->GetHardwareChannels(&h2, &h3, &total), kSndLibOk);
    EXPECT_EQ(h2, 16);
    EXPECT_EQ(h3, 32);
    EXPECT_EQ(total, 48);
    // Initialised, the counts are the output's pools (none here).
    ASSERT_EQ(s->Init(0, kSndLibInitNoStreamThread, nullptr), kSndLibOk);
    ASSERT_EQ(s->GetHardwareChannels(&h2, &h3, &total), kSndLibOk);
    // The variables still held 16, 32 and 48, so a sum of 0 proves they were overwritten.
    EXPECT_EQ(h2 + h3 + total, 0);
}

TEST(SndLibSystemObject, InitAgainOverARunningPolledOutput) {
    const uint32_t before = InUse();
    SndLibSystem* s = SndLibSystem::Create();
    ASSERT_EQ(s->SetOutput(kSndLibOutputNoSound), kSndLibOk);
    ASSERT_EQ(s->Init(4, kSndLibInitNoStreamThread, nullptr), kSndLibOk);
    auto threads = sndlibtest::EngineThreads();
    // The stream thread is switched off, so the one thread is the mixer thread of this output.
    // Searching backwards from position 0 is a prefix test and lets more text follow the name.
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].rfind("SndLib mixer", 0), 0u) << threads[0];
    // No Close in between: Init has to end the running mixer thread itself, or two would be
    // counted next.
    ASSERT_EQ(s->Init(4, kSndLibInitNoStreamThread, nullptr), kSndLibOk);
    EXPECT_EQ(sndlibtest::EngineThreads().size(), 1u);
    ASSERT_EQ(s->Close(false), kSndLibOk);
    EXPECT_TRUE(sndlibtest::EngineThreads().empty());
    s->Release();
    EXPECT_EQ(InUse(), before);
}

TEST(SndLibSystemObject, InitCloseCyclesGiveTheirMemoryBack) {
    TestSystem t(TestOutput::NoSoundNrt);
    // One full cycle comes before the reading, so that memory the system keeps after its first
    // close is part of the baseline and not taken for a leak.
    ASSERT_EQ(t.Init(8), kSndLibOk);
    ASSERT_EQ(t.system->Close(false), kSndLibOk);
    const uint32_t start = InUse();
    for (int i = 0; i < 20; ++i) {
        // The channel count changes from 8 up to 27, so blocks of different sizes are allocated
        // and freed in each round.
        ASSERT_EQ(t.Init(8 + i), kSndLibOk) << i;
        ASSERT_EQ(t.Update(), kSndLibOk);
        // Init again closes what the last one built, output kept.
        ASSERT_EQ(t.Init(8), kSndLibOk) << i;
        ASSERT_EQ(t.system->Close(false), kSndLibOk) << i;
        EXPECT_EQ(InUse(), start) << i;
    }
}

TEST(SndLibSystemObject, MixBuffersTooLargeFailWith42) {
    FakeSystem f;
    SndLibSystem* s = f.system;
    // 2^30 frames x 6 channels x 4 bytes does not fit the pool's sizes.
    ASSERT_EQ(s->SetDspBufferSize(0x40000000u, 2), kSndLibOk);
    EXPECT_EQ(s->Init(0, kSndLibInitNoStreamThread, nullptr), kSndLibErrMemory);
    EXPECT_FALSE(s->m_initialised);
    EXPECT_EQ(s->m_scratchRaw[0], nullptr);
    // So do connections for more software channels than 32 bits count.
    ASSERT_EQ(s->SetDspBufferSize(256, 4), kSndLibOk);
    ASSERT_EQ(s->SetSoftwareChannels(0x7FFFFFFF), kSndLibOk);
    EXPECT_EQ(s->Init(0, kSndLibInitNoStreamThread, nullptr), kSndLibErrMemory);
    // Sane settings afterwards initialise from what was left.
    ASSERT_EQ(s->SetSoftwareChannels(16), kSndLibOk);
    ASSERT_EQ(s->Init(0, kSndLibInitNoStreamThread, nullptr), kSndLibOk);
    EXPECT_NE(s->m_scratchRaw[0], nullptr);
}

TEST(SndLibSystemObject, OnlyTheLastCloseShutsTheSharedThreadsDown) {
    TestSystem a(TestOutput::NoSoundNrt), b(TestOutput::NoSoundNrt);
    // The counter covers the whole process, so the test works with differences from here.
    const int32_t shutdowns = g_sndLibSharedThreadShutdowns;
    ASSERT_EQ(a.Init(), kSndLibOk);
    ASSERT_EQ(b.Init(), kSndLibOk);
    EXPECT_NE(g_sndLibSoundListLock, nullptr);
    ASSERT_EQ(a.system->Close(false), kSndLibOk);
    EXPECT_EQ(g_sndLibSharedThreadShutdowns, shutdowns);
    EXPECT_NE(g_sndLibSoundListLock, nullptr);
    // A close that keeps the output does not count.
    ASSERT_EQ(b.system->Close(true), kSndLibOk);
    EXPECT_EQ(g_sndLibSharedThreadShutdowns, shutdowns);
    ASSERT_EQ(b.Init(), kSndLibOk);
    // The first system is already closed, so this is the last one: the shutdown counter rises by
    // one and the sound list lock is gone.
    ASSERT_EQ(b.system->Close(false), kSndLibOk);
    EXPECT_EQ(g_sndLibSharedThreadShutdowns, shutdowns + 1);
    EXPECT_EQ(g_sndLibSoundListLock, nullptr);
}

TEST(SndLibSystemObject, StreamThreadRunsWithoutFlag1) {
    TestSystem t(TestOutput::NoSoundNrt);
    // Calls the system directly, because the harness's own Init passes the flag that suppresses
    // the stream thread. This output starts no mixer thread, so the stream thread is the one
    // found.
    ASSERT_EQ(t.system->Init(0, 0, nullptr), kSndLibOk);
    EXPECT_TRUE(t.system->m_streamThreadRunning);
    const auto names = sndlibtest::EngineThreads();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("SndLib stream", 0), 0u) << names[0];
    ASSERT_EQ(t.system->Close(false), kSndLibOk);
    EXPECT_FALSE(t.system->m_streamThreadRunning);
    EXPECT_TRUE(sndlibtest::EngineThreads().empty());
}

// The harness itself: a constant source at the target unit.
SndLibResult ConstantRead(SndLibDspState*, float*, float* out, uint32_t length, int, int outChannels) {
    for (size_t i = 0; i < size_t(length) * size_t(outChannels); ++i)
        out[i] = 0.25f;
    return kSndLibOk;
}

// Creates the constant source and connects it to the target unit, which exists only after an Init
// with the software mixer. The caller gets the unit and must release it.
SndLibDsp* AddConstant(SndLibSystem* s) {
    SndLibDspDescription d = {};
    std::strcpy(d.name, "constant");
    d.version = kSndLibDspVersion;
    d.read = ConstantRead;
    SndLibDsp* unit = nullptr;
    EXPECT_EQ(s->m_pluginFactory->CreateDsp(&d, &unit), kSndLibOk);
    // Set by hand so that the new unit takes part in the mix.
    unit->m_flags |= kSndLibDspActive;
    EXPECT_EQ(s->m_targetUnit->AddInput(unit, nullptr), kSndLibOk);
    return unit;
}

TEST(SndLibSystemHarness, TenUpdatesWriteTenExactBlocks) {
    TestSystem t;
    ASSERT_EQ(t.Init(), kSndLibOk);
    SndLibDsp* constant = AddConstant(t.system);
    ASSERT_EQ(t.StartTap(), kSndLibOk);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(t.Update(), kSndLibOk);
        const std::vector<float> block = t.Tap(2);
        // 1024 frames x 2 channels = 2048 samples, one DSP block for each update. The value 0.25
        // is exact in binary, so the samples can be compared for equality.
        ASSERT_EQ(block.size(), 2048u);
        for (size_t f = 0; f < block.size(); ++f)
            ASSERT_EQ(block[f], 0.25f) << i << " " << f;
        EXPECT_TRUE(sndlibtest::EngineThreads().empty());
    }
    WavFile wav;
    ASSERT_TRUE(t.ReadWav(&wav));
    EXPECT_EQ(wav.tag, 1);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 48000u);
    EXPECT_EQ(wav.bits, 16);
    // 10 blocks x 1024 frames x 2 channels x 2 bytes = 40960. The header's size field is compared
    // only after the close, when the writer has filled it in.
    ASSERT_EQ(wav.data.size(), 40960u);
    // Joins the two bytes of each sample, low byte first: 0x00 and 0x20 give 0x2000 = 8192, which
    // is 0.25 x 32768.
    for (size_t i = 0; i < wav.data.size(); i += 2)
        ASSERT_EQ(int16_t(wav.data[i] | wav.data[i + 1] << 8), 8192) << i;
    EXPECT_EQ(t.system->m_mixedFrames, 10u * 1024u);

    // Closing runs one more update, then the writer stops and writes its sizes.
    const std::string path = t.WavPath();
    // Released before the close, so that the closing update mixes silence and not an eleventh
    // block of the constant.
    constant->Release(true);
    ASSERT_EQ(t.system->Close(false), kSndLibOk);
    ASSERT_TRUE(t.ReadWav(&wav));
    EXPECT_EQ(wav.headerDataBytes, wav.data.size());
    // A block is 1024 frames x 4 bytes = 4096 bytes, so the file holds whole blocks only.
    EXPECT_EQ(wav.data.size() % 4096, 0u);
    ASSERT_NE(Shell("command -v sox").find("sox"), std::string::npos) << "sox (Debian package sox) is not on PATH";
    const std::string info = Shell("sox --i '" + path + "'");
    EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
    EXPECT_NE(info.find("Sample Rate    : 48000"), std::string::npos) << info;
    // Ten blocks of the constant, then the silent block of the close.
    const std::string stats = Shell("sox '" + path + "' -n trim 0 10240s stats");
    const size_t max = stats.find("Max level"), min = stats.find("Min level");
    ASSERT_NE(max, std::string::npos) << stats;
    ASSERT_NE(min, std::string::npos) << stats;
    // Cuts out just the line that begins with the label, so a matching number elsewhere in the
    // statistics cannot satisfy the check.
    EXPECT_NE(stats.substr(max, stats.find('\n', max) - max).find("0.250000"), std::string::npos) << stats;
    EXPECT_NE(stats.substr(min, stats.find('\n', min) - min).find("0.250000"), std::string::npos) << stats;
    EXPECT_EQ(wav.data.size(), 11u * 4096u);
}

TEST(SndLibSystemHarness, FloatSoftwareFormatPassesTheMixThrough) {
    TestSystem t;
    // Has to be set before Init, which opens the output with this format.
    t.system->m_softwareFormat = kSndLibFormatFloat;
    ASSERT_EQ(t.Init(), kSndLibOk);
    SndLibDsp* constant = AddConstant(t.system);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(t.Update(), kSndLibOk);
    WavFile wav;
    ASSERT_TRUE(t.ReadWav(&wav));
    // In a WAV header, tag 3 means IEEE float samples and tag 1 integer PCM.
    EXPECT_EQ(wav.tag, 3);
    EXPECT_EQ(wav.bits, 32);
    // 3 updates x 1024 frames x 8 bytes, a frame being two channels of 4 bytes each.
    ASSERT_EQ(wav.data.size(), 3u * 1024u * 8u);
    for (size_t i = 0; i < wav.data.size(); i += 4) {
        float f;
        std::memcpy(&f, &wav.data[i], 4);
        ASSERT_EQ(f, 0.25f) << i;
    }
    constant->Release(true);
}

}  // namespace
}  // namespace SndLibSystemTest
