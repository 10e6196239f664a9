/*
 * Exercises the sound engine's public operations with small, hand-built sounds and systems, then
 * reads engine fields directly to confirm what each call did. A typical test creates a system,
 * initialises it on the non-real-time output, plays a sound to get a channel handle, and checks
 * how that handle fares as the channel stops or is reused. Later tests cover unit conversions, the
 * order of the update's steps, listeners, DSP creation and the speaker angles. The update tests
 * share global step-recording state, because their callbacks are plain function pointers. Output
 * variables often start with an odd value, so that a write, or its absence, shows up.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Sound/Engine/src/SndLibApi.h"
#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibPluginFactory.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibApiTest {
namespace {

// Reads only the current figure and passes null for the other one. The system test compares two
// readings, so whatever is taken in between must be given back.
uint32_t InUse() {
    uint32_t current = 0;
    SndLibMemGetStats(&current, nullptr);
    return current;
}

// A system made through the public operations on the non-real-time output.
struct ApiSystem {
    // A test that releases the system itself must set this back to null, since the destructor
    // releases a non-null pointer and expects that to succeed.
    SndLibSystem* system = nullptr;
    ApiSystem() {
        EXPECT_EQ(SndLibSystemCreate(&system), kSndLibOk);
        EXPECT_EQ(SndLibSystemSetOutput(system, kSndLibOutputNoSoundNrt), kSndLibOk);
    }
    // Kept apart from the constructor so that a test can check calls on a system that exists but
    // has no channels yet.
    SndLibResult Init(int32_t channels) { return SndLibSystemInit(system, channels, kSndLibInitNoStreamThread, nullptr); }
    ~ApiSystem() {
        if (system) {
            EXPECT_EQ(SndLibSystemRelease(system), kSndLibOk);
        }
    }
};

// A software-mixed sound of 1000 samples the test owns; declared before the
// system so that it outlives the channels playing it.
struct ApiSound {
    SndLibSound* sound = SndLibNew<SndLibSound>(__FILE__, __LINE__);
    ApiSound() {
        // The loop covers the full length, and the fields are filled by hand, so no file or sample
        // data has to be loaded.
        sound->m_length = sound->m_loopLength = 1000;
        sound->m_format = kSndLibFormatPcm16;
        sound->m_defaultFrequency = 44100.0f;
        sound->m_mode = kSndLibModeLoopOff | kSndLibMode2d | kSndLibModeSoftware;
    }
    ~ApiSound() { sound->Release(true); }
};

// Checks the play with a non-fatal expectation, so a failed play is reported but the test goes on
// with whatever handle came back. Callers pass -1 when the channel does not matter, or a slot
// number when the handle's exact bits are checked.
SndLibChannelHandle PlayOn(SndLibSystem* system, int32_t index, SndLibSound* sound) {
    SndLibChannelHandle handle = 0;
    EXPECT_EQ(SndLibSystemPlaySound(system, index, sound, false, &handle), kSndLibOk);
    return handle;
}

// Creates systems until the indexes run out, then frees one in the middle to show that its index
// is given out again. The memory reading at the end must match the one at the start, which also
// covers the refused sixteenth creation.
TEST(SndLibApiSystems, IndexesOneToFifteenThenOutOfIndexes) {
    const uint32_t before = InUse();
    std::vector<SndLibSystem*> systems;
    for (int i = 1; i <= 15; ++i) {
        SndLibSystem* s = nullptr;
        ASSERT_EQ(SndLibSystemCreate(&s), kSndLibOk);
        EXPECT_EQ(s->m_index, i);
        systems.push_back(s);
    }
    // A non-null start value proves that the failed creation writes null to the output instead of
    // leaving it alone.
    SndLibSystem* sixteenth = reinterpret_cast<SndLibSystem*>(1);
    EXPECT_EQ(SndLibSystemCreate(&sixteenth), kSndLibErrMemory);
    EXPECT_EQ(sixteenth, nullptr);
    EXPECT_EQ(SndLibSystemCreate(nullptr), kSndLibErrInvalidParam);

    // Element 2 holds index 3, so this opens a gap between systems that are still live.
    ASSERT_EQ(SndLibSystemRelease(systems[2]), kSndLibOk);
    EXPECT_EQ(SndLibSystemRelease(systems[2]), kSndLibErrInvalidHandle);  // no longer listed
    EXPECT_EQ(SndLibSystemRelease(nullptr), kSndLibErrInvalidHandle);
    // The new system goes back into the same element, so the loop below releases fifteen live
    // systems once each and never the stale pointer.
    ASSERT_EQ(SndLibSystemCreate(&systems[2]), kSndLibOk);
    EXPECT_EQ(systems[2]->m_index, 3);
    for (SndLibSystem* s : systems)
        EXPECT_EQ(SndLibSystemRelease(s), kSndLibOk);
    EXPECT_EQ(InUse(), before);
}

// Follows one channel slot through play, stop, second play and close, and checks what older
// handles report at each stage. The reuse count in the low 16 bits decides this: playing and
// stopping each advance it, so the slot goes from 1 to 2, 3 and 4.
TEST(SndLibApiChannels, HandlesFollowStopsAndPlays) {
    ApiSound sound;
    ApiSystem a;
    const uint32_t index = uint32_t(a.system->m_index);
    // Before init the system has no channel array.
    EXPECT_EQ(SndLibChannelStop(index << 28 | 1), kSndLibErrUninitialised);
    // The call below is refused because the channel array does not exist before Init, even though
    // channel 0 would be valid afterwards.
    SndLibChannelHandle any = 7;
    EXPECT_EQ(SndLibSystemGetChannel(a.system, 0, &any), kSndLibErrInvalidParam);
    ASSERT_EQ(a.Init(8), kSndLibOk);

    SndLibChannelHandle slot = 0;
    ASSERT_EQ(SndLibSystemGetChannel(a.system, 2, &slot), kSndLibOk);
    // A handle packs the system index in the top four bits, the channel number from bit 16 and the
    // reuse count in the low 16 bits. For system 1 and channel 2 this gives 0x10020000, where
    // count 0 stands for the slot and not for one particular play.
    EXPECT_EQ(slot, index << 28 | 2u << 16);
    // Eight channels were asked for, so 7 is the last valid number.
    EXPECT_EQ(SndLibSystemGetChannel(a.system, 8, &slot), kSndLibErrInvalidParam);
    EXPECT_EQ(SndLibSystemGetChannel(a.system, 2, nullptr), kSndLibErrInvalidParam);

    const SndLibChannelHandle first = PlayOn(a.system, 2, sound.sound);
    EXPECT_EQ(first, index << 28 | 2u << 16 | 2u);  // construction took reuse count 1
    bool playing = false;
    EXPECT_EQ(SndLibChannelIsPlaying(first, &playing), kSndLibOk);
    EXPECT_TRUE(playing);
    playing = false;
    // The slot handle carries count 0, yet it reaches the sound now playing there.
    EXPECT_EQ(SndLibChannelIsPlaying(slot, &playing), kSndLibOk);
    EXPECT_TRUE(playing);
    // A null output is the operation's 37, after the check passed.
    EXPECT_EQ(SndLibChannelGetPosition(first, nullptr, kSndLibTimePcm), kSndLibErrInvalidParam);
    EXPECT_EQ(SndLibChannelIsPlaying(first, nullptr), kSndLibErrInvalidParam);

    ASSERT_EQ(SndLibChannelStop(first), kSndLibOk);
    struct Case {
        SndLibChannelHandle handle;
        SndLibResult want;
    };
    // Asks two getters about a refused handle. Both outputs start with non-default values, so the
    // checks prove that a refusal still clears them to false and 0. The exact code is compared for
    // the first getter only; the second just has to fail.
    auto expectRefused = [](const Case& c) {
        SCOPED_TRACE(testing::Message() << std::hex << c.handle);
        bool flag = true;
        EXPECT_EQ(SndLibChannelIsPlaying(c.handle, &flag), c.want);
        EXPECT_FALSE(flag);
        uint32_t position = 123;
        const SndLibResult r = SndLibChannelGetPosition(c.handle, &position, kSndLibTimePcm);
        EXPECT_NE(r, kSndLibOk);
        EXPECT_EQ(position, 0u);
    };
    // The stop moved the count from 2 to 3, so this handle is one behind and reads as ended. The
    // slot handle with count 0 is further behind and reads as stolen.
    expectRefused({first, kSndLibErrInvalidHandle});   // ended since
    expectRefused({slot, kSndLibErrChannelStolen});    // the slot's play has moved on
    EXPECT_EQ(SndLibChannelSetVolume(first, 0.5f), kSndLibErrInvalidHandle);

    const SndLibChannelHandle second = PlayOn(a.system, 2, sound.sound);
    // The first play had count 2, the stop took 3 and this play takes 4.
    EXPECT_EQ(second & 0xFFFF, 4u);
    expectRefused({first, kSndLibErrChannelStolen});  // reused since
    playing = false;
    EXPECT_EQ(SndLibChannelIsPlaying(slot, &playing), kSndLibOk);
    EXPECT_TRUE(playing);
    EXPECT_EQ(SndLibChannelIsPlaying(second, &playing), kSndLibOk);

    // Handles that no play gave out: one names a system that does not exist, the other has a live
    // system but channel 8 of an array that ends at 7.
    const Case cases[] = {
        {0xF0000001u, kSndLibErrInvalidHandle},                // no live system 15
        {index << 28 | 8u << 16 | 1u, kSndLibErrInvalidHandle},  // beyond the array
    };
    for (const Case& c : cases)
        expectRefused(c);

    // Close stops every channel; its handles then name no channel array.
    const SndLibChannelHandle stale = second;
    ASSERT_EQ(SndLibSystemRelease(a.system), kSndLibOk);
    // Without this the destructor of the fixture would release the system a second time and report
    // a failure.
    a.system = nullptr;
    expectRefused({stale, kSndLibErrInvalidHandle});
}

// Runs the channel operations twice, first on a playing handle, where the effect is read from the
// channel itself, and then on the stopped handle, where the handle check must answer before the
// operation does.
TEST(SndLibApiChannels, ChannelWrappersCheckTheHandleAndForward) {
    ApiSound sound;
    ApiSystem a;
    ASSERT_EQ(a.Init(8), kSndLibOk);
    const SndLibChannelHandle h = PlayOn(a.system, -1, sound.sound);
    // The resolved channel gives access to the fields behind the handle, so a setter can be
    // checked without relying on the matching getter.
    SndLibChannel* c = nullptr;
    ASSERT_EQ(SndLibCheckChannel(h, &c), kSndLibOk);

    ASSERT_EQ(SndLibChannelSetMute(h, true), kSndLibOk);
    EXPECT_TRUE(c->m_flags & kSndLibChannelMuted);
    ASSERT_EQ(SndLibChannelSetPosition(h, 500, kSndLibTimePcm), kSndLibOk);
    uint32_t position = 0;
    ASSERT_EQ(SndLibChannelGetPosition(h, &position, kSndLibTimePcm), kSndLibOk);
    EXPECT_EQ(position, 500u);
    // The handle is good here, so the refusal comes from the operation's own check of the value 3.
    EXPECT_EQ(SndLibChannelSetDelay(h, 3, 0, 0), kSndLibErrInvalidParam);
    const float mix[8] = {0.5f, 0.25f, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(SndLibChannelSetSpeakerMix(h, mix), kSndLibOk);
    EXPECT_EQ(c->m_mix[1], 0.25f);
    EXPECT_EQ(SndLibChannelSetSpeakerMix(h, nullptr), kSndLibErrInvalidParam);
    int32_t index = -1;
    ASSERT_EQ(SndLibChannelGetIndex(h, &index), kSndLibOk);
    EXPECT_EQ(index, c->m_index);
    SndLibSound* current = nullptr;
    ASSERT_EQ(SndLibChannelGetCurrentSound(h, &current), kSndLibOk);
    EXPECT_EQ(current, sound.sound);
    bool isVirtual = true;
    ASSERT_EQ(SndLibChannelIsVirtual(h, &isVirtual), kSndLibOk);
    EXPECT_FALSE(isVirtual);
    // The fixture's sound has the 2D mode, so a 3D property is refused although the handle is
    // valid.
    EXPECT_EQ(SndLibChannelSet3dOcclusion(h, 0.5f, 0.5f), kSndLibErrNeeds3d);

    ASSERT_EQ(SndLibChannelStop(h), kSndLibOk);
    // This is a marker and not a usable object; it must not be dereferenced, only compared to see
    // whether the call wrote to it.
    SndLibDsp* unit = reinterpret_cast<SndLibDsp*>(1);
    float level = 2.0f;
    EXPECT_EQ(SndLibChannelGetDsp(h, &unit), kSndLibErrInvalidHandle);
    EXPECT_EQ(unit, reinterpret_cast<SndLibDsp*>(1));  // the check refused before the operation
    EXPECT_EQ(SndLibChannelGetDspHead(h, &unit), kSndLibErrInvalidHandle);
    // The null unit would be an error too, but the invalid handle is reported, which shows that
    // the handle is checked first.
    EXPECT_EQ(SndLibChannelAddDsp(h, nullptr), kSndLibErrInvalidHandle);
    EXPECT_EQ(SndLibChannelSetMute(h, false), kSndLibErrInvalidHandle);
    EXPECT_EQ(SndLibChannelGetAudibility(h, &level), kSndLibErrInvalidHandle);
    // Unlike the DSP getter above, this one clears its output even when the handle is refused, so
    // the value is set to true beforehand.
    isVirtual = true;
    EXPECT_EQ(SndLibChannelIsVirtual(h, &isVirtual), kSndLibErrInvalidHandle);
    EXPECT_FALSE(isVirtual);
}

// Covers the refusals of the play operation, then the special index -2, which reads the channel
// from the handle variable before writing the result to it.
TEST(SndLibApiChannels, PlaySoundChecksAndReuseInPlace) {
    ApiSound sound;
    ApiSystem a;
    // Any non-zero value would do; each refused play that is given this variable must reset it to
    // 0, so the caller is not left with an old handle.
    SndLibChannelHandle h = 0x1234;
    EXPECT_EQ(SndLibSystemPlaySound(a.system, -1, sound.sound, false, &h), kSndLibErrUninitialised);
    EXPECT_EQ(h, 0u);
    ASSERT_EQ(a.Init(4), kSndLibOk);
    struct Case {
        const char* what;
        int32_t index;
        // Damages one property of an otherwise playable sound, so each case fails for that reason
        // alone. A case that tests the index leaves the sound as it is.
        void (*spoil)(SndLibSound*);
        SndLibResult want;
    };
    const Case cases[] = {
        {"still opening", -1, [](SndLibSound* s) { s->m_openState = kSndLibOpenLoading; }, kSndLibErrNotReady},
        {"type 15", -1, [](SndLibSound* s) { s->m_type = 15; }, kSndLibErrFormat},
        {"index past the array", 4, [](SndLibSound*) {}, kSndLibErrInvalidParam},
    };
    for (const Case& c : cases) {
        // A new sound for each case keeps one case's damage from reaching the next.
        ApiSound odd;
        c.spoil(odd.sound);
        h = 0x1234;
        EXPECT_EQ(SndLibSystemPlaySound(a.system, c.index, odd.sound, false, &h), c.want) << c.what;
        EXPECT_EQ(h, 0u) << c.what;
        // The first case leaves the sound marked as loading, so the state goes back to ready
        // before the destructor releases it.
        odd.sound->m_openState = kSndLibOpenReady;
    }
    h = 0x1234;
    EXPECT_EQ(SndLibSystemPlaySound(a.system, -1, nullptr, false, &h), kSndLibErrInvalidParam);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(SndLibSystemPlaySound(a.system, -1, sound.sound, false, nullptr), kSndLibErrInvalidParam);

    // Index -2 on a playing channel plays again in place, keeping the handle.
    const SndLibChannelHandle first = PlayOn(a.system, -1, sound.sound);
    // This variable is input and output at once: it names the channel to reuse and receives the
    // handle of the new play.
    SndLibChannelHandle again = first;
    ASSERT_EQ(SndLibSystemPlaySound(a.system, -2, sound.sound, false, &again), kSndLibOk);
    EXPECT_EQ(again, first);
    bool playing = false;
    EXPECT_EQ(SndLibChannelIsPlaying(first, &playing), kSndLibOk);
    EXPECT_TRUE(playing);
    // Playing again in place must not count the same channel twice, so the sound still has one
    // playing channel.
    EXPECT_EQ(sound.sound->m_playingChannels.load(), 1);
    // On a stopped one it takes that slot with a new handle.
    ASSERT_EQ(SndLibChannelStop(first), kSndLibOk);
    SndLibChannelHandle next = first;
    ASSERT_EQ(SndLibSystemPlaySound(a.system, -2, sound.sound, false, &next), kSndLibOk);
    // The upper 16 bits hold system and channel and must match. Only the reuse count below them
    // differs, because the stop ended the earlier play.
    EXPECT_EQ(next & ~0xFFFFu, first & ~0xFFFFu);
    EXPECT_NE(next, first);
    // Close stops every channel.
    ASSERT_EQ(a.system->Close(false), kSndLibOk);
    EXPECT_EQ(sound.sound->m_playingChannels.load(), 0);
}

// The count goes from 0xFFFF to 1 and skips 0, because a handle with count 0 means the slot
// itself. The second half drives a real channel over that wrap.
TEST(SndLibApiChannels, ReuseCountsWrapPastZero) {
    struct Case {
        SndLibChannelHandle in, out;
    };
    const Case cases[] = {
        {0x10020001u, 0x10020002u}, {0x1002FFFEu, 0x1002FFFFu}, {0x1002FFFFu, 0x10020001u}, {0x10020000u, 0x10020001u}};
    for (const Case& c : cases)
        EXPECT_EQ(SndLibHandleNextReuse(c.in), c.out) << std::hex << c.in;

    // A handle two reuse counts behind across the wrap is a reused channel.
    ApiSound sound;
    ApiSystem a;
    ASSERT_EQ(a.Init(2), kSndLibOk);
    SndLibChannel& channel = a.system->m_channels[1];
    // Puts the count just below the wrap and keeps the system and channel bits. The play then
    // takes 0xFFFF, the stop takes 1 and the next play takes 2. Both stored handles are set so
    // that they agree.
    channel.m_handle = channel.m_handleGiven = (channel.m_handle & ~0xFFFFu) | 0xFFFEu;
    const SndLibChannelHandle old = PlayOn(a.system, 1, sound.sound);
    ASSERT_EQ(SndLibChannelStop(old), kSndLibOk);
    PlayOn(a.system, 1, sound.sound);
    EXPECT_EQ(channel.m_handle & 0xFFFF, 2u);
    bool playing = true;
    EXPECT_EQ(SndLibChannelIsPlaying(old, &playing), kSndLibErrChannelStolen);
}

// Converts samples to bytes and back for each row. Results are written as numbers in the table: 0
// is success, 25 the format error and 37 the invalid parameter error.
TEST(SndLibApiConversions, SamplesAndBytesOfEveryFormat) {
    struct Case {
        uint32_t format;
        int32_t channels;
        uint32_t samples;
        SndLibResult toBytesResult;
        uint32_t bytes;
        SndLibResult backResult;
        // Can exceed the starting count, since block formats round up to whole blocks. In format 6
        // a block is 14 samples in 8 bytes per channel: 100 samples need 8 blocks, two channels
        // make 128 bytes, and the way back gives 8 x 14 = 112.
        uint32_t back;
    };
    // Formats 1 to 5 scale with the channel count, while the rows for 9 and 10 have one byte per
    // sample whatever the channels. In the long rows, 172800000 samples x 6 channels x 4 bytes is
    // 4147200000, just under the 32-bit limit of 4294967295; twice that is refused.
    const Case cases[] = {
        {1, 1, 100, 0, 100, 0, 100},   {1, 2, 100, 0, 200, 0, 100},   {1, 6, 100, 0, 600, 0, 100},
        {2, 1, 100, 0, 200, 0, 100},   {2, 2, 100, 0, 400, 0, 100},   {2, 6, 100, 0, 1200, 0, 100},
        {3, 1, 100, 0, 300, 0, 100},   {3, 2, 101, 0, 606, 0, 101},   {3, 6, 100, 0, 1800, 0, 100},
        {4, 1, 100, 0, 400, 0, 100},   {4, 2, 100, 0, 800, 0, 100},   {4, 6, 100, 0, 2400, 0, 100},
        {5, 1, 100, 0, 400, 0, 100},   {5, 2, 100, 0, 800, 0, 100},   {5, 6, 100, 0, 2400, 0, 100},
        {6, 2, 100, 0, 128, 0, 112},   {6, 1, 14, 0, 8, 0, 14},       {7, 1, 65, 0, 72, 0, 128},
        {7, 2, 64, 0, 72, 0, 64},      {8, 1, 29, 0, 32, 0, 56},      {8, 2, 28, 0, 32, 0, 28},
        {9, 2, 1000, 0, 1000, 0, 1000}, {10, 6, 77, 0, 77, 0, 77},     {0, 2, 100, 0, 0, 0, 0},
        {11, 2, 100, 25, 0, 25, 0},
        // An hour at 48 kHz: samples x bits pass 32 bits on the way. Two
        // hours of 6 channels no longer fit the 32-bit output.
        {5, 6, 48000u * 3600u, 0, 4147200000u, 0, 48000u * 3600u},
        {5, 6, 48000u * 7200u, 37, 0, 0, 0},
        {5, 2, 48000u * 3600u, 0, 48000u * 3600u * 8u, 0, 48000u * 3600u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " x" << c.channels << " " << c.samples);
        uint32_t bytes = 0xDEAD;
        EXPECT_EQ(SndLibSamplesToBytes(c.samples, &bytes, c.channels, c.format), c.toBytesResult);
        // A refused conversion gives no byte count to convert back.
        if (c.toBytesResult != kSndLibOk)
            continue;
        EXPECT_EQ(bytes, c.bytes);
        uint32_t samples = 0xDEAD;
        EXPECT_EQ(SndLibBytesToSamples(bytes, &samples, c.channels, c.format), c.backResult);
        EXPECT_EQ(samples, c.back);
    }
    uint32_t out = 0;
    EXPECT_EQ(SndLibBytesToSamples(128, &out, 0, 11), kSndLibErrInvalidParam);  // channels before format
    EXPECT_EQ(SndLibBytesToSamples(128, &out, 2, 11), kSndLibErrFormat);
    // Milliseconds truncate both ways.
    EXPECT_EQ(SndLibSamplesToMs(44099, 44100.0f), 999u);
    EXPECT_EQ(SndLibSamplesToMs(44100, 44100.0f), 1000u);
    // 44.1 samples become 44, and in the next check 22027.95 become 22027.
    EXPECT_EQ(SndLibMsToSamples(1, 44100.0f), 44u);
    EXPECT_EQ(SndLibMsToSamples(999, 22050.0f), 22027u);
}

// Records the update's seams in the order they run.
std::vector<std::string> g_steps;
// While this is kSndLibOk no step fails and the step named below is ignored.
SndLibResult g_failAt = kSndLibOk;
SndLibUpdateStep g_failStep = SndLibUpdateStep::Channels;

// Installed as the update observer: it notes the name of the step and can make one chosen step
// fail. The name is recorded before the result is returned, so a failing step still appears in the
// list. The table is indexed by the step's value and must stay in the enum's order.
SndLibResult Observe(SndLibSystem*, SndLibUpdateStep step) {
    static const char* const kNames[] = {"reverbs", "channels", "soundgroups", "nonblocking", "profiler"};
    g_steps.push_back(kNames[int(step)]);
    return g_failAt != kSndLibOk && step == g_failStep ? g_failAt : kSndLibOk;
}

struct ObserverScope {
    // The initialiser installs the observer and keeps the one it replaced, which the destructor
    // puts back even when an assertion leaves the test early.
    SndLibUpdateObserver previous = SndLibSystemSetUpdateObserver(Observe);
    ObserverScope() {
        g_steps.clear();
        g_failAt = kSndLibOk;
    }
    ~ObserverScope() { SndLibSystemSetUpdateObserver(previous); }
};

// The output callback is a lambda stored as a plain function pointer and cannot capture anything,
// so it finds the system through this global.
SndLibSystem* g_listenerSystem = nullptr;

// With no software mixer the sample clock has to advance from elapsed time: 30 ms at 48000 samples
// per second is 48 x 30 = 1440 samples.
TEST(SndLibApiUpdate, SampleClockWithoutSoftwareOutput) {
    sndlibtest::TestSystem t(sndlibtest::TestOutput::NoSoundNrt);
    ASSERT_EQ(t.Init(0, kSndLibInitNoSoftwareMixer), kSndLibOk);
    // The expected 1440 below depends on this rate.
    ASSERT_EQ(t.system->m_softwareRate, 48000);
    ASSERT_EQ(t.Update(5), kSndLibOk);  // the first update only stamps the time
    const uint64_t before = t.system->m_sampleClock;
    ASSERT_EQ(t.Update(30), kSndLibOk);
    EXPECT_EQ(t.system->m_sampleClock - before, 1440u);
}

// Records a full update through the observer, the output callback and a unit's own callback, then
// repeats it with a failing step. The position of each name in the list is the order being
// checked.
TEST(SndLibApiUpdate, StepsInOrderAndAFailureStops) {
    // Declared before the system, so the previous observer returns only after the system has been
    // destroyed.
    ObserverScope scope;
    sndlibtest::TestSystem t(sndlibtest::TestOutput::NoSoundNrt);
    t.system->m_profilerPort = sndlibtest::FreePort();  // other runs may hold the default
    ASSERT_EQ(t.Init(4, kSndLibInitProfiler), kSndLibOk);
    SndLibSystem* s = t.system;
    // The output's update is an excluded stretch of the meter; listener
    // flags are cleared after it.
    s->m_output->m_description.update = [](SndLibOutputState*) {
        // Noting the flag here shows that the listener still counts as moved while the output
        // updates.
        g_steps.push_back(g_listenerSystem->m_listeners[0].moved ? "output(moved)" : "output");
        return kSndLibOk;
    };
    g_listenerSystem = s;
    SndLibDsp* vst = nullptr;
    ASSERT_EQ(s->CreateDspByType(kSndLibDspTypeMixer, &vst), kSndLibOk);
    // This list node lives on the stack and is linked into the system's list, so it must be
    // removed before the test ends.
    SndLibListNode entry;
    entry.owner = vst;
    s->m_vstUnits.InsertBefore(&entry);
    vst->m_vstUpdate = [](SndLibDspState* state) {
        g_steps.push_back(state->unit ? "vst" : "vst(no unit)");
        return kSndLibOk;
    };

    const SndLibVector p{1, 2, 3};
    ASSERT_EQ(s->Set3dListenerAttributes(0, &p, nullptr, nullptr, nullptr), kSndLibOk);
    // Drops whatever was recorded during setup, so the comparison sees one update only.
    g_steps.clear();
    ASSERT_EQ(t.Update(10), kSndLibOk);
    const std::vector<std::string> want = {"reverbs",     "channels", "soundgroups", "output(moved)",
                                           "nonblocking", "profiler", "vst"};
    EXPECT_EQ(g_steps, want);
    EXPECT_FALSE(s->m_listeners[0].moved);
    EXPECT_FALSE(s->m_updateMeter.running);

    // A failing step returns its code at once and leaves the flags set.
    ASSERT_EQ(s->Set3dListenerAttributes(0, &p, nullptr, nullptr, &p), kSndLibOk);
    // The same vector was passed again as position but new as the up direction, so it is the
    // turned flag that this update would normally clear.
    ASSERT_TRUE(s->m_listeners[0].turned);
    g_steps.clear();
    g_failAt = kSndLibErrInternal;
    g_failStep = SndLibUpdateStep::Channels;
    EXPECT_EQ(t.Update(10), kSndLibErrInternal);
    EXPECT_EQ(g_steps, (std::vector<std::string>{"reverbs", "channels"}));
    // The flags are cleared after the output's update, which a failure in the channels step never
    // reaches.
    EXPECT_TRUE(s->m_listeners[0].turned);
    g_failAt = kSndLibOk;
    // The node is unlinked before its unit is released, so the list does not keep an entry for a
    // unit that is gone.
    entry.Remove();
    vst->Release(true);
    EXPECT_EQ(SndLibSystemUpdate(s), kSndLibErrInvalidHandle);  // not made through the public list
}

// Checks when a listener counts as moved or turned, how the right vector follows the handedness,
// and which 3D settings are refused.
TEST(SndLibApiListeners, MovedTurnedRightAndSettings) {
    for (uint32_t flags : {0u, uint32_t(kSndLibInitRightHanded)}) {
        SCOPED_TRACE(flags);
        ApiSystem a;
        ASSERT_EQ(SndLibSystemInit(a.system, 0, kSndLibInitNoStreamThread | flags, nullptr), kSndLibOk);
        SndLibSystem* s = a.system;
        const float position[3] = {1, 0, 5};
        const float up[3] = {0, 1, 0};
        const float forward[3] = {0, 0, 1};
        ASSERT_EQ(SndLibSystemSet3dListenerAttributes(s, 0, position, nullptr, forward, up), kSndLibOk);
        EXPECT_TRUE(s->m_listeners[0].moved);
        EXPECT_FALSE(s->m_listeners[0].turned);  // the defaults again
        const SndLibVector right = s->m_listeners[0].right;
        // Up (0,1,0) crossed with forward (0,0,1) gives (1,0,0); the right-handed flag reverses it
        // to (-1,0,0).
        EXPECT_EQ(right, (SndLibVector{flags ? -1.0f : 1.0f, 0.0f, 0.0f}));
        ASSERT_EQ(SndLibSystemUpdate(s), kSndLibOk);
        EXPECT_FALSE(s->m_listeners[0].moved);
        ASSERT_EQ(SndLibSystemSet3dListenerAttributes(s, 0, position, nullptr, nullptr, nullptr), kSndLibOk);
        EXPECT_FALSE(s->m_listeners[0].moved);  // the same position twice
        const float velocity[3] = {0, 0, 1};
        // A velocity on its own also marks the listener as moved. Index 3 is accepted even though
        // only one listener is in use, whereas GetListener below is bound by the number in use.
        ASSERT_EQ(SndLibSystemSet3dListenerAttributes(s, 3, nullptr, velocity, nullptr, nullptr), kSndLibOk);
        EXPECT_TRUE(s->m_listeners[3].moved);
        EXPECT_EQ(SndLibSystemSet3dListenerAttributes(s, 4, position, nullptr, nullptr, nullptr),
                  kSndLibErrInvalidParam);
        SndLibListener* record = nullptr;
        EXPECT_EQ(s->GetListener(1, &record), kSndLibErrInvalidParam);  // one listener by default
        EXPECT_EQ(s->GetListener(0, &record), kSndLibOk);
    }
    ApiSystem a;
    struct Case {
        float doppler, distance, rolloff;
        SndLibResult want;
    };
    // The distance factor must be above zero, while doppler and rolloff may be zero but not
    // negative. The last row has both at 0 with a distance of 0.5 and is accepted.
    const Case cases[] = {{2, 3, 4, 0}, {0, 0, 1, 37}, {-1, 1, 1, 37}, {1, 1, -0.5f, 37}, {0, 0.5f, 0, 0}};
    float expected[3] = {1, 1, 1};
    // The expected values follow accepted rows only, so after a refusal the getter must still
    // return the earlier settings.
    for (const Case& c : cases) {
        EXPECT_EQ(SndLibSystemSet3dSettings(a.system, c.doppler, c.distance, c.rolloff), c.want);
        if (c.want == kSndLibOk)
            expected[0] = c.doppler, expected[1] = c.distance, expected[2] = c.rolloff;
        float d = -1, f = -1, r = -1;
        a.system->Get3dSettings(&d, &f, &r);
        EXPECT_EQ(d, expected[0]);  // a refused call changes nothing
        EXPECT_EQ(f, expected[1]);
        EXPECT_EQ(r, expected[2]);
    }
}

// Creates units by built-in type, by description and by a registered plug-in type, with and
// without the software mixer.
TEST(SndLibApiFactories, DspByTypeAndByDescription) {
    // Constructed directly and never initialised, so creating a unit by type must be refused.
    SndLibSystem bare;
    SndLibDsp* unit = nullptr;
    EXPECT_EQ(bare.CreateDspByType(kSndLibDspTypeMixer, &unit), kSndLibErrUninitialised);

    for (uint32_t flags : {0u, uint32_t(kSndLibInitNoSoftwareMixer)}) {
        ApiSystem a;
        ASSERT_EQ(SndLibSystemInit(a.system, 0, kSndLibInitNoStreamThread | flags, nullptr), kSndLibOk);
        SndLibSystem* s = a.system;
        ASSERT_EQ(s->CreateDspByType(kSndLibDspTypeMixer, &unit), kSndLibOk);
        EXPECT_STREQ(unit->m_description.name, "SndLib Mixer unit");
        EXPECT_EQ(unit->m_description.type, kSndLibDspTypeMixer);
        EXPECT_EQ(unit->m_system, s);
        unit->Release(true);
        unit = reinterpret_cast<SndLibDsp*>(1);
        EXPECT_EQ(s->CreateDspByType(99, &unit), kSndLibErrPlugin);
        EXPECT_EQ(unit, nullptr);

        SndLibDspDescription d = {};
        std::snprintf(d.name, sizeof d.name, "%s", "custom");
        d.version = 7;
        d.category = kSndLibDspCodec;  // not the caller's to choose
        // Creation straight from the description replaces this with the custom type, whereas
        // registering the same description keeps 42 as the number to look it up by.
        d.type = 42;
        unit = reinterpret_cast<SndLibDsp*>(1);
        // A missing description is refused the same way in both rounds, so this check comes before
        // the one for the software mixer.
        EXPECT_EQ(s->CreateDsp(nullptr, &unit), kSndLibErrInvalidParam);
        EXPECT_EQ(unit, nullptr);
        // Without the mixer a built-in unit could still be made above, but a custom description is
        // refused, so the remaining checks do not apply.
        if (flags) {
            EXPECT_EQ(s->CreateDsp(&d, &unit), kSndLibErrNeedsSoftware);
            continue;
        }
        ASSERT_EQ(s->CreateDsp(&d, &unit), kSndLibOk);
        EXPECT_STREQ(unit->m_description.name, "custom");
        EXPECT_EQ(unit->m_description.type, kSndLibDspTypeCustom);
        EXPECT_EQ(unit->m_description.category, kSndLibDspEffect);
        EXPECT_EQ(unit->m_description.version, 7u);
        unit->Release(true);

        // A registered plug-in is found by its type.
        d.category = kSndLibDspEffect;
        ASSERT_EQ(s->m_pluginFactory->RegisterDsp(&d, nullptr, nullptr), kSndLibOk);
        ASSERT_EQ(s->CreateDspByType(42, &unit), kSndLibOk);
        EXPECT_STREQ(unit->m_description.name, "custom");
        unit->Release(true);
    }
}

// Checks the software format that Init leaves by default, then plants meter values to see which of
// them the CPU figures use.
TEST(SndLibApiSystems, CpuUsageAndSoftwareFormat) {
    ApiSystem a;
    ASSERT_EQ(a.Init(0), kSndLibOk);
    int32_t rate = 0, outputs = 0, inputs = 0, method = -1;
    uint32_t format = 0, bits = 0;
    EXPECT_EQ(a.system->GetSoftwareFormat(&rate, &format, &outputs, &inputs, &method, &bits), kSndLibOk);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(format, kSndLibFormatPcm16);
    EXPECT_EQ(outputs, 2);
    EXPECT_EQ(inputs, 6);
    EXPECT_EQ(method, 1);
    EXPECT_EQ(bits, 16u);
    // Each output is optional, so a caller may ask for only the values it needs.
    EXPECT_EQ(a.system->GetSoftwareFormat(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), kSndLibOk);
    // Usage and percent are set to different values to prove that the reported figure is the
    // percent.
    a.system->m_updateMeter.usage = 4.0f;
    a.system->m_updateMeter.percent = 2.0f;
    a.system->m_streamWork.meter.percent = 1.5f;
    float dsp = -1, stream = -1, update = -1, total = -1;
    EXPECT_EQ(a.system->GetCpuUsage(&dsp, &stream, &update, &total), kSndLibOk);
    EXPECT_EQ(dsp, 0.0f);  // no mixer thread on this output
    EXPECT_EQ(stream, 1.5f);
    EXPECT_EQ(update, 2.0f);
    // The total is the sum of the parts: 0 + 1.5 + 2.0.
    EXPECT_EQ(total, 3.5f);
}

#ifdef TL_TEST_PYTHON
// The integer steps of the speaker angle and the order table, transcribed.
const char kSpeakerModel[] = R"PY(
import sys
def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q
def angle(x, z):
    xs, zs = int(x * 256), int(z * 256)
    if xs == 0 and zs == 0:
        return 0
    X, Z = xs * 1024, zs * 1024
    a = abs(X) + 1
    if Z >= 0:
        r = tdiv(Z - a, (a + Z) >> 10); t = 804 - ((r * 804) >> 10)
    else:
        r = tdiv(a + Z, (a - Z) >> 10); t = 2412 - ((r * 804) >> 10)
    if X < 0: t = -t
    g = tdiv(t * 180, 3216)
    if g < 0: g += 360
    elif g >= 360: g -= 360
    return g
for line in sys.stdin:
    v = line.split()
    if not v: continue
    mode, n = int(v[0]), int(v[1])
    sp = [(float(v[2 + 3 * i]), float(v[3 + 3 * i]), v[4 + 3 * i] == '1') for i in range(8)]
    ang = [angle(x, z) for x, z, _ in sp]
    if mode in (3, 7): n = 6
    n = min(n, 8)
    taken, order = [False] * 8, []
    for slot in range(n):
        best, bound = -1, 361
        for i in range(n):
            if taken[i] or not sp[i][2] or i == 3 or (i == 2 and mode == 3): continue
            if ang[i] < bound: bound, best = ang[i], i
        if best >= 0: taken[best] = True
        order.append(best)
    order += [-1] * (8 - len(order))
    print(' '.join(map(str, ang + order)))
)PY";

// Compares the engine's integer angles and speaker order with the script above, and is built only
// when a Python interpreter is configured. For x = 1, z = 0 the model gets r = -1024, then t = 804
// + 804 = 1608, and 1608 x 180 / 3216 = 90 degrees. With x = -1 the sign flips and -90 becomes
// 270.
TEST(SndLibApiSpeakers, AnglesAndOrderAgreeWithTheModel) {
    const std::string script = testing::TempDir() + "sndlib_speaker_model.py";
    const std::string input = testing::TempDir() + "sndlib_speaker_input.txt";
    {
        std::FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(kSpeakerModel, f);
        std::fclose(f);
    }
    // The fixed seed repeats the same positions on each run, so a mismatch can be reproduced.
    std::mt19937 rng(261);
    // The model truncates coordinates to steps of 1/256, and the small values sit on both sides of
    // that limit: 0.003 becomes 0, while -0.004 becomes -1. Repeated values also produce equal
    // angles, where the lower speaker index goes first.
    const float grid[] = {-2.0f, -1.0f, -0.75f, -0.5f, -0.1f, -0.004f, 0.0f, 0.003f, 0.25f, 0.5f, 1.0f, 1.7f, 3.0f};
    std::uniform_int_distribution<int> pick(0, int(std::size(grid)) - 1);
    std::vector<std::string> lines;
    std::vector<std::vector<int>> got;
    const uint32_t modes[] = {2, 3, 4, 5, 6, 7};
    for (int round = 0; round < 300; ++round) {
        SndLibSystem s;
        const uint32_t mode = modes[round % 6];
        ASSERT_EQ(s.SetSpeakerMode(mode), kSndLibOk);
        std::ostringstream line;
        // Each input line is the mode, the channel count and eight groups of x, z and an active
        // flag, which is the order the script reads them in.
        line << mode << ' ' << s.m_outputChannels;
        for (int i = 0; i < 8; ++i) {
            const float x = grid[pick(rng)], z = grid[pick(rng)];
            // Every fifth round switches speaker 4 off, so the order must also cope with a speaker
            // that is left out.
            const bool active = round % 5 != 0 || i != 4;
            ASSERT_EQ(s.SetSpeakerPosition(i, x, z, active), kSndLibOk);
            char buf[64];
            // Nine significant digits are enough to restore a float exactly, so both sides
            // calculate from the same value.
            std::snprintf(buf, sizeof buf, " %.9g %.9g %d", double(x), double(z), active ? 1 : 0);
            line << buf;
        }
        lines.push_back(line.str());
        // Eight angles followed by eight order entries, the same layout as a line printed by the
        // script.
        std::vector<int> row;
        for (int i = 0; i < 8; ++i)
            row.push_back(s.m_speakers[i].angle);
        // An empty order slot is a null pointer here and -1 in the model.
        for (int i = 0; i < 8; ++i)
            row.push_back(s.m_speakerOrder[i] ? s.m_speakerOrder[i]->index : -1);
        got.push_back(row);
    }
    {
        // The pipe opened below is only read from, so the input reaches the script through a file.
        std::FILE* f = std::fopen(input.c_str(), "w");
        ASSERT_NE(f, nullptr);
        for (const std::string& l : lines)
            std::fprintf(f, "%s\n", l.c_str());
        std::fclose(f);
    }
    std::FILE* p = popen((std::string(TL_TEST_PYTHON) + " " + script + " < " + input).c_str(), "r");
    ASSERT_NE(p, nullptr);
    size_t row = 0;
    char buf[512];
    // The bound on row protects the lookup in case the script prints more lines than there were
    // rounds.
    while (std::fgets(buf, sizeof buf, p) && row < got.size()) {
        std::istringstream in(buf);
        std::vector<int> want(16);
        for (int& v : want)
            in >> v;
        EXPECT_EQ(got[row], want) << lines[row];
        ++row;
    }
    pclose(p);
    // If the interpreter fails to start or stops early, the loop compares few rows or none; this
    // check turns that into a failure.
    EXPECT_EQ(row, got.size());

    // The stereo pair: speaker 1 (90 degrees) before speaker 0 (270).
    SndLibSystem stereo;
    ASSERT_EQ(stereo.SetSpeakerMode(2), kSndLibOk);
    // Fatal checks, because the pointers are dereferenced right after.
    ASSERT_NE(stereo.m_speakerOrder[0], nullptr);
    ASSERT_NE(stereo.m_speakerOrder[1], nullptr);
    EXPECT_EQ(stereo.m_speakerOrder[0]->index, 1);
    EXPECT_EQ(stereo.m_speakerOrder[1]->index, 0);
}
#endif

}  // namespace
}  // namespace SndLibApiTest
