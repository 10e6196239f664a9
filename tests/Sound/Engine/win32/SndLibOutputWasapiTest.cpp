/*
 * Tests the endpoint output and its timer mixer against a stepped sink, where playback advances
 * when the test calls PlatAudioStep. A Rig sets the environment, creates a system and initialises
 * its output; a test can then start the stream, take the timer away and run the mix passes itself,
 * so that block order and positions compare with exact numbers. Environment settings have to be in
 * place before the rig or system that should see them is created. Other tests ask for endpoint
 * lists and capabilities, record from a WAV file, and compare a played tone with the WAV writer's
 * render of the same calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/PlatAudio.h"
#include "Platform/PlatAudioEndpoint.h"
#include "Platform/PlatMmTimer.h"
#include "Platform/PlatExec.h"
#include "Platform/PlatModule.h"
#include "Platform/PlatThread.h"
#include "Sound/Engine/src/SndLibApi.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibSoundCreate.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOutputWasapi.h"
#include "Sound/Engine/win32/SndLibTimerMix.h"
#include "tests/ScopedEnv.h"
#include "tests/Sound/Engine/win32/SndLibHeardKit.h"

using testenv::ScopedEnv;

namespace {

constexpr uint32_t kBlock = 1024;
constexpr uint32_t kFrameBytes = 4;  // 16-bit stereo

// A system whose output is the endpoint output, initialised by hand so a
// test can drive the timer's passes itself.
struct Rig {
    // The settings are declared first, so they exist before the constructor body creates the
    // system and are destroyed after the destructor body has released it.
    ScopedEnv sink{"TL_AUDIO", "stepped"};
    ScopedEnv version{"TL_SYSTEM_VERSION", "6.1"};
    SndLibSystem* s = nullptr;
    SndLibOutput* o = nullptr;
    // The init takes this by address and writes back the rate the output really uses: asking for
    // 44100 on a 48000 mix leaves 48000 here.
    int32_t rate = 48000;

    // The ring holds kBlock times blocks frames, 4096 with the defaults. The result of the init is
    // kept in init and not checked here, so a test that needs a working output has to assert it
    // first.
    explicit Rig(int32_t wantRate = 48000, uint32_t blocks = 4) {
        PlatAudioEndpointsRegister();
        s = SndLibSystem::Create();
        EXPECT_EQ(s->SetDspBufferSize(kBlock, int32_t(blocks)), kSndLibOk);
        EXPECT_EQ(s->SetOutput(0), kSndLibOk);
        o = s->m_output;
        rate = wantRate;
        uint32_t format = kSndLibFormatPcm16;
        init = SndLibOutputInit(o, 0, 0, &rate, 2, &format, kBlock, int32_t(blocks), nullptr);
    }
    ~Rig() {
        // Set by StartByHand only. A test that starts the stream through the description must also
        // stop it itself.
        if (started)
            o->m_description.stop(&o->m_state);
        o->m_description.close(&o->m_state);
        // The output was initialised by SndLibOutputInit directly and has just been closed by
        // hand, so the system's own flag is cleared before the release.
        s->m_outputInitialised = false;
        s->Release();
    }
    SndLibOutputState* St() { return &o->m_state; }
    SndLibTimerMix* Mix() { return o->Extra<SndLibTimerMix>(); }
    // Starts the stream, then takes the timer away: the test runs the passes.
    void StartByHand() {
        // An ASSERT in a helper returns from the helper alone. If the start fails, started stays
        // false and the destructor skips the stop.
        ASSERT_EQ(o->m_description.start(St()), kSndLibOk);
        started = true;
        SndLibTimerMixStop(St());
        // Stopping the timer mixer leaves it marked as stopped, and a pass on a stopped mixer does
        // nothing, so the mark is set again by hand. With classSet true the passes also skip the
        // request for a thread class, which one test turns back on.
        Mix()->running = true;
        Mix()->classSet = true;
    }
    uint32_t Position() {
        uint32_t p = 0;
        EXPECT_EQ(o->m_description.getPosition(St(), &p), kSndLibOk);
        return p;
    }
    SndLibResult init = -1;
    bool started = false;
};

// The mix step's stand-in: notes the ring block being filled.
std::vector<int32_t> g_mixed;
// Installed as the state's mix function. It reads the mixer's block index at the moment of the
// call, so g_mixed ends up listing the ring blocks in the order they were filled.
SndLibResult NoteBlock(SndLibOutputState* state, void* buffer, uint32_t frames) {
    if (!buffer || frames == 0)
        return kSndLibErrInvalidParam;
    g_mixed.push_back(state->output->Extra<SndLibTimerMix>()->block);
    // The buffer is cleared because what is left in it gets played; frames become bytes at 4 each.
    std::memset(buffer, 0, size_t(frames) * kFrameBytes);
    return kSndLibOk;
}

// Lists playback or capture endpoints by asking for the count and then for each index below it.
// Both directions share the same signatures, so the flag just picks the function pointer.
std::vector<std::string> DriverNames(SndLibOutput* o, bool capture) {
    const SndLibOutputDescription& d = o->m_description;
    int32_t count = 0;
    EXPECT_EQ((capture ? d.recordGetDriverCount : d.getDriverCount)(&o->m_state, &count), kSndLibOk);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        char name[64];
        SndLibGuid id{};
        EXPECT_EQ((capture ? d.recordGetDriverInfo : d.getDriverInfo)(&o->m_state, i, name, sizeof name, &id),
                  kSndLibOk);
        // Checks that an endpoint came with an id at all. ORing the first three fields is zero
        // only when all three are zero.
        EXPECT_NE(id.data1 | id.data2 | id.data3, 0u) << name;
        names.push_back(name);
    }
    return names;
}

std::atomic<int> g_classRequests{0};
// Counts the requests for one task name and passes each call on to the platform, so the caller
// still gets a real result.
void* CountClass(const char* task, uint32_t* index) {
    if (task && std::string(task) == "Pro Audio")
        ++g_classRequests;
    return PlatMmSetThreadClass(task, index);
}
const PlatModuleExport kCountingAvrt[] = {
    {"AvSetMmThreadCharacteristicsA", reinterpret_cast<void*>(&CountClass)},
};
// Puts the platform's own functions back under the same library name once the counting test is
// done.
const PlatModuleExport kPlatformAvrt[] = {
    {"AvSetMmThreadCharacteristicsA", reinterpret_cast<void*>(&PlatMmSetThreadClass)},
    {"AvRevertMmThreadCharacteristics", reinterpret_cast<void*>(&PlatMmRevertThreadClass)},
};

}  // namespace

TEST(SndLibTimerMix, PeriodIsTenMsOrAThirdOfABlock) {
    // A 1024 frame block at 44100 lasts 23 ms and gets the full 10 ms, although a third would be
    // 7. Shorter blocks get a third, rounded down: 512 frames last 11 ms and give 3, 256 last 5 ms
    // and give 1. At 48000, 64 frames last 1.3 ms, where a third would round to 0, and the period
    // stays at 1.
    struct Case {
        uint32_t length;
        int32_t rate;
        uint32_t ms;
    } const cases[] = {{1024, 44100, 10}, {512, 44100, 3}, {256, 44100, 1}, {4096, 48000, 10}, {64, 48000, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(uint32_t(SndLibTimerMixPeriod(c.length, c.rate)), c.ms) << c.length << " at " << c.rate;
}

TEST(SndLibTimerMix, PassesMixTheBlocksPlaybackPassedInRingOrder) {
    Rig rig;
    ASSERT_EQ(rig.init, kSndLibOk);
    rig.o->m_state.mix = NoteBlock;
    rig.StartByHand();
    // The real timer existed for a moment inside StartByHand, so whatever was noted until now is
    // dropped.
    g_mixed.clear();
    // Just after the pre-fill nothing has played.
    EXPECT_EQ(SndLibTimerMixPass(rig.St()), kSndLibOk);
    EXPECT_TRUE(g_mixed.empty());
    // Three blocks and a frame played: three blocks mixed.
    ASSERT_TRUE(PlatAudioStep(3 * kBlock + 1, nullptr));
    // The extra frame matters because a lock must ask for less than the free room. With 3073
    // frames free, the third block still finds 1025 and fits; with exactly 3072 it would find 1024
    // and be refused.
    EXPECT_EQ(SndLibTimerMixPass(rig.St()), kSndLibOk);
    EXPECT_EQ(g_mixed, (std::vector<int32_t>{0, 1, 2}));
    // A position that has not moved mixes nothing.
    EXPECT_EQ(SndLibTimerMixPass(rig.St()), kSndLibOk);
    EXPECT_EQ(g_mixed.size(), 3u);
    // Three more wrap after the last block.
    ASSERT_TRUE(PlatAudioStep(3 * kBlock, nullptr));
    // One frame was left free by the last pass, so 3072 more make 3073 again, enough for blocks 3,
    // 0 and 1.
    EXPECT_EQ(SndLibTimerMixPass(rig.St()), kSndLibOk);
    EXPECT_EQ(g_mixed, (std::vector<int32_t>{0, 1, 2, 3, 0, 1}));
    EXPECT_EQ(rig.Mix()->block, 2);
    // The sink drains the whole buffer while no pass runs: the next pass
    // finds no frames queued and starts one block past the one playing.
    g_mixed.clear();
    ASSERT_TRUE(PlatAudioStep(5000, nullptr));
    // 6145 frames had played before this step, so the total is 11145, which is frame 2953 of the
    // 4096 frame ring. That lies in block 2.
    const uint32_t played = (6 * kBlock + 1 + 5000) % (4 * kBlock);
    EXPECT_EQ(SndLibTimerMixPass(rig.St()), kSndLibOk);
    const int32_t playing = int32_t(played / kBlock);
    std::vector<int32_t> want;
    // Walks the ring from the block after the playing one and stops before reaching it again: 3,
    // 0, 1 for a playing block of 2. The mixer's next block is then the playing one itself.
    for (int32_t b = (playing + 1) % 4; b != playing; b = (b + 1) % 4)
        want.push_back(b);
    EXPECT_EQ(g_mixed, want);
    EXPECT_EQ(rig.Mix()->block, playing);
}

TEST(SndLibTimerMix, FirstPassAsksForProAudioThroughTheLibraryOnce) {
    PlatModuleRegister("avrt.dll", kCountingAvrt, std::size(kCountingAvrt));
    {
        Rig rig;
        ASSERT_EQ(rig.init, kSndLibOk);
        rig.o->m_state.mix = NoteBlock;
        rig.StartByHand();
        // StartByHand marked the class as set to keep passes quiet; clearing it makes the next
        // pass the first one again. The counter is reset here too, after the real timer is gone,
        // so an earlier tick cannot add to it.
        rig.Mix()->classSet = false;
        g_classRequests = 0;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(SndLibTimerMixPass(rig.St()), kSndLibOk);
        EXPECT_EQ(g_classRequests.load(), 1);
        EXPECT_TRUE(rig.Mix()->classSet);
        // A stopped mixer does nothing at all.
        rig.Mix()->running = false;
        // With the class unset, a running mixer would ask for it, so an unchanged count shows that
        // the pass returned before that step.
        rig.Mix()->classSet = false;
        EXPECT_EQ(SndLibTimerMixPass(rig.St()), kSndLibOk);
        EXPECT_EQ(g_classRequests.load(), 1);
    }
    // Runs after the inner scope has destroyed the rig, so the output is closed before the
    // library's functions are swapped back.
    PlatModuleRegister("avrt.dll", kPlatformAvrt, std::size(kPlatformAvrt));
}

// Stop while ticks run long: the stop waits for the tick in progress and no
// tick follows it (ASan holds the rest).
TEST(SndLibTimerMix, StopDuringSlowTicksLeavesNothingBehind) {
    // The mix function is a plain function pointer, so its lambda cannot capture and shares these
    // through static storage. They outlive a round: inside and stopped are reset each time, while
    // after adds up over all rounds and has to stay 0.
    static std::atomic<int> inside{0};
    static std::atomic<int> after{0};
    static std::atomic<bool> stopped{false};
    for (int round = 0; round < 3; ++round) {
        Rig rig;
        ASSERT_EQ(rig.init, kSndLibOk);
        rig.o->m_state.mix = [](SndLibOutputState*, void* buffer, uint32_t frames) -> SndLibResult {
            ++inside;
            if (stopped)
                ++after;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
            std::memset(buffer, 0, size_t(frames) * kFrameBytes);
            return kSndLibOk;
        };
        stopped = false;
        inside = 0;
        ASSERT_EQ(rig.o->m_description.start(rig.St()), kSndLibOk);
        // Draining the whole ring gives the real timer's ticks blocks to mix. Each block then
        // takes at least 4 ms, which makes it likely that the stop arrives during one.
        ASSERT_TRUE(PlatAudioStep(4 * kBlock, nullptr));
        while (inside.load() == 0)
            std::this_thread::yield();
        // The stream was started without StartByHand, so the rig's destructor will not stop it a
        // second time.
        EXPECT_EQ(rig.o->m_description.stop(rig.St()), kSndLibOk);
        stopped = true;
        EXPECT_EQ(rig.Mix()->timer, 0u);
        EXPECT_EQ(rig.Mix()->lock, nullptr);
        // Offers free room again, which a timer that had survived the stop would fill. The 30 ms
        // wait covers several periods, as they are at most 10 ms long.
        ASSERT_TRUE(PlatAudioStep(4 * kBlock, nullptr));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(after.load(), 0);
    }
}

TEST(SndLibWasapi, EndpointListsHoldTheDefaultOnceAndAtMost32) {
    {
        Rig rig;
        EXPECT_EQ(DriverNames(rig.o, false), std::vector<std::string>{"Speakers (Stepped Audio)"});
        EXPECT_EQ(DriverNames(rig.o, true).size(), 1u);
    }
    // Has to come before the rig, whose constructor registers the endpoints.
    ScopedEnv extra("TL_AUDIO_EXTRA_ENDPOINTS", "40");
    Rig rig;
    for (bool capture : {false, true}) {
        const std::vector<std::string> names = DriverNames(rig.o, capture);
        ASSERT_EQ(names.size(), 32u);
        // A set drops duplicates, so 32 distinct names mean that no endpoint, the default
        // included, is listed twice.
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 32u);
        EXPECT_EQ(names[1].substr(0, names[1].find(' ')), capture ? "Microphone" : "Speakers");
        // Index 0 is the default, and the first extra endpoint carries the number 2.
        EXPECT_EQ(names[1].substr(names[1].size() - 3), " 2)");
    }
    // At most length - 1 bytes and a terminator.
    char name[9];
    // Filled with a visible character so that a missing terminator would show. Nine bytes hold the
    // eight letters of the first word and the terminator.
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(rig.o->m_description.getDriverInfo(rig.St(), 0, name, sizeof name, nullptr), kSndLibOk);
    EXPECT_STREQ(name, "Speakers");
    // 32 is the first index past the capped list, although 40 extra endpoints were requested.
    EXPECT_EQ(rig.o->m_description.getDriverInfo(rig.St(), 32, name, sizeof name, nullptr),
              kSndLibErrInvalidParam);
}

TEST(SndLibWasapi, EndpointIdGuid) {
    // The id is read from the second pair of braces. The first three groups become numbers, while
    // the last two are stored as bytes in the order they are written.
    SndLibGuid g{};
    ASSERT_TRUE(SndLibWasapiIdGuid(u"{0.0.0.00000000}.{0123ABCD-4567-89EF-A1B2-C3D4E5F60718}", &g));
    EXPECT_EQ(g.data1, 0x0123ABCDu);
    EXPECT_EQ(g.data2, 0x4567u);
    EXPECT_EQ(g.data3, 0x89EFu);
    const uint8_t d4[8] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
    EXPECT_EQ(std::memcmp(g.data4, d4, 8), 0);
    for (const char16_t* bad : {u"{0.0.0.00000000}.{0123", u"{0.0.0.00000000}.{0123ABCD-4567-89EF-A1B2-C3D4E5F6071Z}",
                                u"x0.0.0.00000000}.[0123ABCD-4567-89EF-A1B2-C3D4E5F60718}"}) {
        // The bad ids are one cut short, one with a letter that is not a hex digit at the very
        // end, and one with wrong brackets. The guid still holds the good id's value on the first
        // round, so the zero shows that a failure clears it.
        EXPECT_FALSE(SndLibWasapiIdGuid(bad, &g));
        EXPECT_EQ(g.data1, 0u);
    }
}

TEST(SndLibWasapi, CapsFollowTheMixFormat) {
    // Mono reports the same mode and caps as stereo. The mixes with more than two channels differ
    // from those in caps by the bit 0x04.
    struct Case {
        const char* mix;
        uint32_t speakerMode, caps;
        int32_t rate;
    } const cases[] = {{"48000x2", 2, 0xF8, 48000}, {"44100x6", 5, 0xFC, 44100}, {"96000x8", 6, 0xFC, 96000},
                       {"48000x4", 3, 0xFC, 48000}, {"48000x1", 2, 0xF8, 48000}};
    for (const Case& c : cases) {
        ScopedEnv mix("TL_AUDIO_MIX", c.mix);
        Rig rig;
        uint32_t caps = 0, mode = 0;
        int32_t lo = 0, hi = 0;
        EXPECT_EQ(rig.o->m_description.getDriverCapsEx(rig.St(), 0, &caps, &lo, &hi, &mode), kSndLibOk);
        EXPECT_EQ(caps, c.caps) << c.mix;
        EXPECT_EQ(mode, c.speakerMode) << c.mix;
        // The lowest and highest rate are both the mix rate, since shared mode offers no other.
        EXPECT_EQ(lo, c.rate);
        EXPECT_EQ(hi, c.rate);
    }
}

TEST(SndLibWasapi, SharedModeTakesTheMixRateAndItsBufferDuration) {
    Rig rig(44100);
    ASSERT_EQ(rig.init, kSndLibOk);
    // The init replaced the 44100 that was asked for, and the buffer has to be sized with the new
    // rate. Sized at 44100, 4096 frames would last 928798 units, about 4458 frames at 48000, and
    // position 4101 would not have wrapped.
    EXPECT_EQ(rig.rate, 48000);
    // 1024 x 4 at 48000: 853333 units, a buffer of 4096 frames, so the play
    // position wraps there.
    rig.StartByHand();
    ASSERT_TRUE(PlatAudioStep(4096 + 5, nullptr));
    EXPECT_EQ(rig.Position(), 5u);
}

TEST(SndLibWasapi, LockTakesLessThanTheFreeRoomOnly) {
    Rig rig;
    ASSERT_EQ(rig.init, kSndLibOk);
    rig.StartByHand();
    ASSERT_TRUE(PlatAudioStep(2048, nullptr));  // 2048 frames free
    void* p1 = nullptr;
    void* p2 = nullptr;
    // The lengths start at 1 so that the zeros a refused lock writes can be told from untouched
    // values.
    uint32_t l1 = 1, l2 = 1;
    const SndLibOutputDescription& d = rig.o->m_description;
    // A refusal is not an error here: the result is still OK, and the caller has to look at the
    // pointer or length to learn that it got nothing. Asking for exactly the free 2048 frames is
    // already too much.
    EXPECT_EQ(d.lock(rig.St(), 0, 2048 * kFrameBytes, &p1, &p2, &l1, &l2), kSndLibOk);
    EXPECT_EQ(p1, nullptr);
    EXPECT_EQ(l1, 0u);
    // One frame less is granted, in a single part of 8188 bytes, so the second pointer and length
    // are empty.
    EXPECT_EQ(d.lock(rig.St(), 0, 2047 * kFrameBytes, &p1, &p2, &l1, &l2), kSndLibOk);
    EXPECT_NE(p1, nullptr);
    EXPECT_EQ(l1, 2047 * kFrameBytes);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(l2, 0u);
    EXPECT_EQ(d.unlock(rig.St(), p1, p2, l1, l2), kSndLibOk);
}

namespace {

struct RecordSink final : SndLibRecordSound {
    // The recording test uses this sound for its format fields and reads the captured data through
    // recordLock, so both calls can succeed without giving out memory.
    SndLibResult Lock(uint32_t, uint32_t, void**, void**, uint32_t*, uint32_t*) override { return kSndLibOk; }
    SndLibResult Unlock(void*, void*, uint32_t, uint32_t) override { return kSndLibOk; }
};

// Writes a 48000 Hz 16-bit stereo PCM file. Both channels must have the same length, since right
// is indexed up to left's size.
void PutWavStereo(const std::string& path, const std::vector<int16_t>& left, const std::vector<int16_t>& right) {
    std::vector<int16_t> interleaved;
    for (size_t i = 0; i < left.size(); ++i) {
        interleaved.push_back(left[i]);
        interleaved.push_back(right[i]);
    }
    const uint32_t data = uint32_t(interleaved.size() * 2);
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
    std::ofstream f(path, std::ios::binary);
    // The header takes 44 bytes, and the RIFF size leaves out its own first 8, hence 36 plus the
    // data. At 4 bytes a frame, 48000 frames make 192000 bytes a second.
    f << "RIFF" << u32(36 + data) << "WAVEfmt " << u32(16) << u16(1) << u16(2) << u32(48000) << u32(192000)
      << u16(4) << u16(16) << "data" << u32(data);
    f.write(reinterpret_cast<const char*>(interleaved.data()), data);
}

}  // namespace

TEST(SndLibWasapi, MonoRecordingOfAStereoEndpointKeepsTheLeftChannel) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("wasapi-rec-" + std::to_string(PlatThreadCurrentId()) + ".wav")).string();
    std::vector<int16_t> left(48000), right(48000);
    for (size_t i = 0; i < left.size(); ++i) {
        // Left samples run from 1 to 30000 and right ones from -7 down to -20006. The signs never
        // overlap, so a right or averaged sample cannot pass for a left one, and the value tells
        // which frame it came from.
        left[i] = int16_t(i % 30000 + 1);
        right[i] = int16_t(-int32_t(i % 20000) - 7);
    }
    PutWavStereo(path, left, right);
    ScopedEnv source("TL_AUDIO_CAPTURE", ("wav:" + path).c_str());
    Rig rig;
    ASSERT_EQ(rig.init, kSndLibOk);
    RecordSink sound;
    sound.m_format = kSndLibFormatPcm16;
    sound.m_channels = 1;
    sound.m_frequency = 48000.0f;
    sound.m_lengthFrames = 48000;
    const SndLibOutputDescription& d = rig.o->m_description;
    EXPECT_EQ(d.recordStart(rig.St(), 0, nullptr, 0), kSndLibErrInvalidParam);
    rig.o->m_recording = true;
    ASSERT_EQ(d.recordStart(rig.St(), 0, &sound, 0), kSndLibOk);
    EXPECT_EQ(rig.o->m_recordRate, 48000);
    EXPECT_EQ(rig.o->m_recordBufferLength, 24000u);  // 500 ms
    uint32_t written = 0;
    // Waits up to about 2 seconds for 2400 frames, which is 50 ms of sound. The loop gives up by
    // itself, and the assertion after it reports a capture that never got there.
    for (int i = 0; i < 400 && written < 2400; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        d.recordGetPosition(rig.St(), &written);
    }
    ASSERT_GE(written, 2400u);
    // What the ring holds up to the write position is the left channel, one
    // frame for each captured frame, from the file's start or, when a loaded
    // machine let the capture wrap the 500 ms ring, from a later lap.
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    // A mono 16-bit frame is 2 bytes. The range starts at offset 0 and ends inside the ring, so it
    // comes back as one part.
    ASSERT_EQ(d.recordLock(rig.St(), 0, written * 2, &p1, &p2, &l1, &l2), kSndLibOk);
    ASSERT_EQ(l1, written * 2);
    std::vector<int16_t> got(written);
    std::memcpy(got.data(), p1, l1);
    const size_t lap = size_t(rig.o->m_recordBufferLength);
    // A left sample is its frame number plus 1, so the first one tells the lap: 1 gives frame 0,
    // and 24001 gives 24000 / 24000 * 24000 = 24000. Zero or less is no left sample; it falls back
    // to 0, so that the subtraction cannot turn into a huge unsigned number and the comparison
    // below fails plainly.
    const size_t from = got.empty() || got[0] <= 0 ? 0 : (size_t(got[0] - 1) / lap) * lap;
    ASSERT_LE(from + written, left.size());
    EXPECT_EQ(got, std::vector<int16_t>(left.begin() + long(from), left.begin() + long(from + written)));
    EXPECT_EQ(d.recordStop(rig.St()), kSndLibOk);
    EXPECT_EQ(d.recordLock(rig.St(), 0, 2, &p1, &p2, &l1, &l2), kSndLibErrInvalidParam);  // the ring is gone
    std::filesystem::remove(path);
}

namespace {

// At 48000 Hz a cycle takes 48 samples. The first sample is sin 0, so the tone itself begins with
// a zero.
std::vector<int16_t> Tone1k(uint32_t frames) {
    std::vector<int16_t> pcm(frames);
    for (uint32_t i = 0; i < frames; ++i)
        pcm[i] = int16_t(std::lrint(16000.0 * std::sin(2 * M_PI * 1000.0 * i / 48000.0)));
    return pcm;
}

// The length is in bytes, two for each mono sample.
SndLibCreateSoundInfo RawInfo(uint32_t bytes) {
    SndLibCreateSoundInfo info{};
    info.size = kSndLibCreateSoundInfoSize;
    info.length = bytes;
    info.channels = 1;
    info.frequency = 48000;
    info.format = kSndLibFormatPcm16;
    return info;
}

// Interleaved 16-bit stereo from the first sample that is not silence.
std::vector<int16_t> FromSound(const std::vector<int16_t>& pcm) {
    // Rounding the index down to even keeps left first: a first sound at index 2049, a right
    // sample, starts the result at 2048. Input that is all silence gives an empty result.
    size_t i = 0;
    while (i < pcm.size() && pcm[i] == 0)
        ++i;
    return std::vector<int16_t>(pcm.begin() + long(i & ~size_t(1)), pcm.end());
}

void PutWav(const std::string& path, const std::vector<int16_t>& stereo) {
    const uint32_t data = uint32_t(stereo.size() * 2);
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
    std::ofstream f(path, std::ios::binary);
    f << "RIFF" << u32(36 + data) << "WAVEfmt " << u32(16) << u16(1) << u16(2) << u32(48000) << u32(192000)
      << u16(4) << u16(16) << "data" << u32(data);
    f.write(reinterpret_cast<const char*>(stereo.data()), data);
}

}  // namespace

// The engine's automatic choice plays a 1 kHz tone through the endpoint
// output: the sink gets the tone whole, sample for sample what the WAV
// writer renders of the same calls.
TEST(SndLibWasapi, HeardTheSameAsTheWavWriterRender) {
    constexpr uint32_t kToneFrames = 24000;  // 500 ms
    // 40 blocks are 40960 frames. The 24000 of the tone fit behind a full 4096 frame buffer of
    // pre-fill, and silence remains to be checked at the end.
    constexpr int kBlocks = 40;
    const std::vector<int16_t> tone = Tone1k(kToneFrames);
    const SndLibCreateSoundInfo info = RawInfo(kToneFrames * 2);
    constexpr uint32_t kMode = 0x1849;

    std::vector<int16_t> heard;
    {
        ScopedEnv sink{"TL_AUDIO", "stepped"};
        ScopedEnv version{"TL_SYSTEM_VERSION", "6.1"};
        PlatAudioEndpointsRegister();
        SndLibSystem* s = nullptr;
        ASSERT_EQ(SndLibSystemCreate(&s), kSndLibOk);
        ASSERT_EQ(SndLibSystemSetDspBufferSize(s, kBlock, 4), kSndLibOk);
        ASSERT_EQ(SndLibSystemInit(s, 32, 0, nullptr), kSndLibOk);
        // No output was chosen, so this checks the automatic choice under the system version set
        // above.
        ASSERT_EQ(s->m_outputType, kSndLibOutputWasapi);
        SndLibOutputState* state = &s->m_output->m_state;
        // The passes run here, one for each block the sink takes.
        SndLibTimerMixStop(state);
        s->m_output->Extra<SndLibTimerMix>()->running = true;
        SndLibSound* sound = nullptr;
        // The call takes a pointer it may write through, so it gets a copy and the writer's render
        // below starts from the same info.
        SndLibCreateSoundInfo i = info;
        ASSERT_EQ(SndLibSystemCreateSound(s, reinterpret_cast<const char*>(tone.data()), kMode, &i, &sound),
                  kSndLibOk);
        SndLibChannelHandle ch = 0;
        ASSERT_EQ(SndLibSystemPlaySound(s, -1, sound, false, &ch), kSndLibOk);
        std::vector<int16_t> block(kBlock * 2);
        for (int b = 0; b < kBlocks; ++b) {
            ASSERT_EQ(SndLibSystemUpdate(s), kSndLibOk);
            // A block that does not fit the free room yet ends the pass (37)
            // and waits for the next one.
            SndLibTimerMixPass(state);
            // The sink takes one block and hands back what it played, 1024 frames or 2048 samples.
            // Stepping after the pass frees the room the next pass will fill.
            ASSERT_TRUE(PlatAudioStep(kBlock, block.data()));
            heard.insert(heard.end(), block.begin(), block.end());
        }
        SndLibSoundRelease(sound);
        SndLibSystemRelease(s);
    }
    std::vector<int16_t> rendered;
    heardkit::RenderWithWavWriter(tone, info, kMode, kBlock, 48000, kBlocks, &rendered);
    const std::vector<int16_t> a = FromSound(heard), b = FromSound(rendered);
    // The whole tone, then silence: no gap, nothing lost or repeated.
    ASSERT_GE(a.size(), kToneFrames * 2u);
    ASSERT_GE(b.size(), kToneFrames * 2u);
    // The two paths may have different amounts of silence ahead of the tone. Trimming both to
    // their first sound lines them up, so the compare can be exact.
    const std::vector<int16_t> a1(a.begin(), a.begin() + kToneFrames * 2), b1(b.begin(), b.begin() + kToneFrames * 2);
    EXPECT_EQ(a1, b1);
    // Summing absolute values keeps positive and negative samples from cancelling out.
    int64_t after = 0;
    for (size_t k = kToneFrames * 2; k < a.size(); ++k)
        after += std::abs(a[k]);
    EXPECT_EQ(after, 0);
#ifdef TL_TEST_SOX
    const auto dir = std::filesystem::temp_directory_path();
    const std::string pa = (dir / ("heard-" + std::to_string(PlatThreadCurrentId()) + ".wav")).string();
    const std::string pb = (dir / ("render-" + std::to_string(PlatThreadCurrentId()) + ".wav")).string();
    PutWav(pa, a1);
    PutWav(pb, b1);
    int error = 0;
    // Mixes the heard file with the render at a volume of -1, which leaves the difference. The
    // statistics come on the error stream, so that is the one read below.
    PlatChild* child =
        PlatChildStart({TL_TEST_SOX, "-m", "-v", "1", pa, "-v", "-1", pb, "-n", "stats"}, &error);
    ASSERT_NE(child, nullptr) << error;
    std::string text;
    char buf[4096];
    for (long n; (n = PlatChildRead(child, PLAT_CHILD_ERROR, buf, sizeof buf, 60000)) > 0;)
        text.append(buf, size_t(n));
    int code = -1;
    PlatChildWait(child, 60000, &code);
    PlatChildClose(child);
    EXPECT_EQ(code, 0);
    // sox says "-inf" for a difference of nothing at all.
    const size_t at = text.find("RMS lev dB");
    ASSERT_NE(at, std::string::npos) << text;
    // The label is 10 characters long, so the text from there to the line's end holds the values;
    // the first is the one read.
    const std::string level = text.substr(at + 10, text.find('\n', at) - at - 10);
    double db = 0;
    const bool silent = level.find("-inf") != std::string::npos || (std::sscanf(level.c_str(), "%lf", &db) == 1 && db < -60);
    EXPECT_TRUE(silent) << text;
    std::filesystem::remove(pa);
    std::filesystem::remove(pb);
#endif
}
