/*
 * Runs decode tasks (whole-file loads, streams, fades and add-on streams) against a recording
 * device and checks the bytes, volumes and counts they leave. The fixture puts the decode module
 * in manual mode, so a test makes each pass itself and moves the shared clock, which makes timing
 * exact. A task is active until a pass completes it, then stays in the finished list until a reap
 * removes it; polling its handle yields the sound, which the test must release. The last test
 * leaves manual mode off and lets the real thread do the passes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "Platform/PlatCom.h"
#include "Platform/PlatEvent.h"
#include "Platform/PlatThread.h"
#include "Sound/SndMain.h"
#include "Sound/SndThread.h"
#include "tests/Sound/SndDecodeTestUtil.h"

namespace {

// Shared by the fixture's tests and never set back, so a test must measure from its own start
// value. A reap does nothing within 166 ms of an earlier one, hence the steps of 200.
u32 g_clock = 1000000;
RecDevice g_rec;

u32 Clock() {
    return g_clock;
}

// The decode thread in manual mode over the recording device: passes run on
// the test's thread, the clock is the test's.
struct SndThreadFixture : ::testing::Test {
    SndHooks hooks = *SndDefaultHooks();
    void SetUp() override {
        g_rec.Reset();
        hooks.nowMs = Clock;
        hooks.directSoundDevice = []() -> SndDevice* { return &g_rec; };
        SndSetHooks(&hooks);
        // Manual mode and the clock have to be set before SndInitialize, or the real decode thread
        // would start and race with the passes made by the test.
        SndDecodeSetManual(true);
        SndDecodeSetClock(Clock);
        SndSetDeviceChoice(SND_DEVICE_DSOUND);
        SndInitialize(1);
        ASSERT_EQ(SndGetDevice(), &g_rec);
    }
    void TearDown() override {
        // Shut down first: the counts then show whether a task or a device sound leaked. The
        // defaults are put back for the last test, which needs the real thread.
        SndShutdown();
        EXPECT_EQ(SndDecodeLoadTaskCount(), 0u);
        EXPECT_EQ(MuteDeviceSoundCount(), 0u);
        SndSetDeviceChoice(SND_DEVICE_AUTO);
        SndSetHooks(nullptr);
        SndDecodeSetManual(false);
        SndDecodeSetClock(nullptr);
    }
    // Runs passes until the task is done; its device sound (or null).
    static SndDevSound* Finish(HDecodeTask* task, u32* bytes, PlatWaveFormat* format) {
        SndDevSound* sound = nullptr;
        for (int i = 0; i < 100000; ++i) {
            SndDecodeRunPass();
            // Poll returns nonzero once the task is done, even if it made no sound, and may close
            // the handle and null it; that is why Finish takes a pointer to it. The caller owns
            // the sound it gets.
            if (SndDecodePoll(task, &sound, bytes, format))
                return sound;
        }
        ADD_FAILURE() << "task never finished";
        return nullptr;
    }
    static const std::vector<u8>& LoadedData(SndDevSound* sound) {
        // The latest: a freed sound's address comes back.
        for (auto c = g_rec.created.rbegin(); c != g_rec.created.rend(); ++c) {
            if (c->sound == sound)
                return c->data;
        }
        static const std::vector<u8> none;
        return none;
    }
};

TEST_F(SndThreadFixture, StreamOrLoadWhole) {
    const std::vector<u8> plain = Mp3OfSize(300 * 1024);
    const std::vector<u8> amp = WithAmp(1105, 576, plain);
    const std::vector<u8> ampZero = WithAmp(0, 0, plain);
    const std::vector<u8> small = Mp3OfSize(200 * 1024);
    const std::vector<u8> edge = Mp3OfSize(0x40000);
    struct {
        const std::vector<u8>* data;
        u32 flags;
        bool stream;
    } const cases[] = {
        {&plain, 0, true},       {&plain, 0x10, true},  {&amp, 0x10, false},
        {&amp, 0x4000, false},   {&amp, 0, true},       {&ampZero, 0x10, true},
        {&small, 0, false},      {&small, 0x10, false}, {&edge, 0, false},
    };
    // Up to and including 0x40000 bytes a file is loaded whole. Above that it streams, unless flag
    // 0x10 or 0x4000 meets a header with samples to trim: 1105 and 576 load whole, 0 and 0 still
    // stream.
    for (const auto& c : cases) {
        EXPECT_EQ(SndDecodeIsStream(c.data->data(), u32(c.data->size()), c.flags), c.stream)
            << c.data->size() << " flags " << c.flags;
    }
}

TEST_F(SndThreadFixture, LoadsWholeAndTrimsTheAmpSamples) {
    const std::vector<u8> mp3 = Mp3OfSize(300 * 1024);
    const std::vector<u8> expect = DecoderOutput(mp3);
    ASSERT_GT(expect.size(), 1000000u);
    struct {
        std::vector<u8> file;
        u32 flags;
        size_t dropFront, dropBack;
    } const cases[] = {
        {WithAmp(1105, 576, mp3), 0x10, 1105 * 2, 576 * 2},
        {Mp3OfSize(200 * 1024), 0, 0, 0},
    };
    for (const auto& c : cases) {
        // The trimmed case is compared with the decode of the same MP3 without its header, less
        // 1105 * 2 = 2210 bytes at the front and 576 * 2 = 1152 at the back.
        const std::vector<u8> full = c.dropFront ? expect : DecoderOutput(c.file);
        HDecodeTask task = SndDecodeLoad(nullptr, c.file.data(), u32(c.file.size()), c.flags, nullptr);
        EXPECT_EQ(SndDecodeLoadTaskCount(), 1u);
        u32 bytes = 0;
        PlatWaveFormat format{};
        SndDevSound* sound = Finish(&task, &bytes, &format);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(task, nullptr);  // the handle is closed
        EXPECT_EQ(format.channels, 2);
        EXPECT_EQ(format.bitsPerSample, 16);
        EXPECT_EQ(bytes, full.size() - c.dropFront - c.dropBack);
        std::vector<u8> want(full.begin() + long(c.dropFront), full.end() - long(c.dropBack));
        const std::vector<u8>& got = LoadedData(sound);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin(),
                  long(got.size()))
            << "decoded bytes differ";
        SndGetDevice()->Release(sound);
        SndDecodeReap();
        g_clock += 200;
        SndDecodeReap();
        EXPECT_EQ(SndDecodeLoadTaskCount(), 0u);
    }
}

// Outside data: a header that trims more than was decoded, and data that
// decodes to nothing, make no device sound (and no sound of 0 bytes).
TEST_F(SndThreadFixture, NothingDecodedMakesNoSound) {
    const std::vector<u8> mp3 = Mp3LoadFixture("cbr128_js.mp3");
    const std::vector<u8> junk(5000, 0x5A);
    struct {
        std::vector<u8> file;
    } const cases[] = {
        {WithAmp(0xFFFFFFFFu, 0, mp3)},
        {WithAmp(0, 0xFFFFFFFFu, mp3)},
        {WithAmp(0x7FFFFFFFu, 0x7FFFFFFFu, mp3)},
        {junk},
        {WithAmp(1, 1, {})},
        {{'A', 'M'}},
    };
    // Two trims of 0x7FFFFFFF samples are 0xFFFFFFFE bytes each, which fits in 32 bits, but their
    // sum would wrap to 0xFFFFFFFC. A trim of 0xFFFFFFFF already overflows when doubled. These
    // tasks must still finish, without a sound.
    for (const auto& c : cases) {
        HDecodeTask task = SndDecodeLoad(nullptr, c.file.data(), u32(c.file.size()), 0x10, nullptr);
        u32 bytes = 77;
        SndDevSound* sound = Finish(&task, &bytes, nullptr);
        EXPECT_EQ(sound, nullptr);
        EXPECT_EQ(bytes, 77u);
    }
    EXPECT_TRUE(g_rec.created.empty());
}

TEST_F(SndThreadFixture, FadesToSilenceAndEnds) {
    const PlatWaveFormat f{1, 2, 44100, 176400, 4, 16, 0};
    struct {
        u32 fadeMs;
        i32 fromMb;
        i32 halfwayMb;  // at half the fade time
    } const cases[] = {
        {1000, -500, -602 - 500},
        {0, -500, 0},
        {40, 0, 0},
        {100, -9800, -10000},
    };
    // The halfway values are those of a fade that is linear in amplitude: a factor of 0.5 is 2000
    // * log10(0.5) = -602, added to the start level. From -500 that gives -1102; from -9800 it
    // would be -10402 and is held at -10000.
    for (const auto& c : cases) {
        g_rec.Reset();
        SndDevSound* sound = SndGetDevice()->CreateSound(0, &f, 1000, nullptr);
        SndDecodeFade(sound, c.fadeMs, c.fromMb);
        SndGetDevice()->Release(sound);  // the task holds its own reference
        const u32 start = g_clock;
        u32 endedAt = 0;
        for (int pass = 0; pass < 100 && SndDecodeActiveCount(); ++pass) {
            u32 next = SndDecodeRunPass();
            endedAt = g_clock - start;
            if (SndDecodeActiveCount()) {
                EXPECT_EQ(next, 50u);
            }
            g_clock += 50;
        }
        std::vector<i32> got;
        for (const RecDevice::Volume& v : g_rec.volumes)
            got.push_back(v.mb);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front(), c.fadeMs ? c.fromMb : -10000) << c.fadeMs;
        EXPECT_EQ(got.back(), -10000);
        EXPECT_TRUE(std::is_sorted(got.rbegin(), got.rend())) << "never louder";
        // The fade ends on the first pass at or after its time, and passes are 50 ms apart: 40
        // rounds up to 50, 1000 stays 1000 and 0 ends in the very first pass.
        EXPECT_EQ(endedAt, (c.fadeMs + 49) / 50 * 50) << "ends at the fade time";
        if (c.fadeMs >= 100 && c.fadeMs % 100 == 0) {
            // One volume is set per pass, the first at time 0, so entry i belongs to i * 50 ms.
            // For 1000 ms, entry 10 is the one at 500 ms.
            EXPECT_EQ(got[c.fadeMs / 100], c.halfwayMb);
        }
        EXPECT_EQ(SndDecodeFinishedCount(), 1u);
        g_clock += 200;
        SndDecodeReap();
        EXPECT_EQ(SndDecodeFinishedCount(), 0u);
        EXPECT_EQ(MuteDeviceSoundCount(), 0u);
    }
}

TEST_F(SndThreadFixture, StreamsRefillInWholeBlocksBehindThePlayCursor) {
    const std::vector<u8> mp3 = Mp3OfSize(300 * 1024);
    const std::vector<u8> decoded = DecoderOutput(mp3);
    for (u32 loop : {0u, 0x10u}) {
        g_rec.Reset();
        HDecodeTask task = SndDecodeLoad(nullptr, mp3.data(), u32(mp3.size()), 0x40000000 | loop, nullptr);
        EXPECT_EQ(SndDecodeLoadTaskCount(), 0u);  // not a load task
        u32 bytes = 0;
        PlatWaveFormat format{};
        SndDevSound* sound = Finish(&task, &bytes, &format);
        ASSERT_NE(sound, nullptr);
        ASSERT_NE(task, nullptr);  // a stream with its sound keeps the handle
        // 4608 bytes are one MP3 frame of 1152 stereo samples at 4 bytes; the buffer holds 152 of
        // them, 700416 bytes.
        EXPECT_EQ(bytes, 4608u * 152);
        SndPlayRequest request;
        SndGetDevice()->Play(&request, &format, sound);
        // Play in 100 ms steps until the stream ends (or, looping, has gone
        // round once and a half).
        size_t want = loop ? decoded.size() * 3 / 2 : 0;
        // The cap of 400 steps is 40 seconds of playing. Within a step the device moves first, so
        // that the pass finds played blocks to refill.
        for (int step = 0; step < 400; ++step) {
            SndSetStepMs(100);
            SndGetDevice()->UpdateListener(nullptr, nullptr);
            SndDecodeRunPass();
            if (!SndDecodeActiveCount() || (loop && g_rec.written.size() >= want))
                break;
        }
        EXPECT_EQ(g_rec.gapViolations, 0u);
        EXPECT_GT(g_rec.locks, 10u);
        const std::vector<u8>& w = g_rec.written;
        if (!loop) {
            EXPECT_EQ(SndDecodeActiveCount(), 0u);
            EXPECT_EQ(g_rec.endLoops, 1u);
            ASSERT_GE(w.size(), decoded.size());
            EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), w.begin()));
            // What follows the last decoded byte must be zeros, up to whole blocks, or old data
            // left in the buffer would be heard again.
            EXPECT_TRUE(std::all_of(w.begin() + long(decoded.size()), w.end(), [](u8 b) { return b == 0; }));
            EXPECT_EQ(w.size() % 4608, 0u);
        } else {
            ASSERT_GE(w.size(), want);
            EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), w.begin()));
            // The second round follows the first with no gap: the byte at decoded.size() is the
            // first decoded byte again.
            EXPECT_TRUE(std::equal(w.begin() + long(decoded.size()), w.begin() + long(want), decoded.begin()));
            EXPECT_EQ(g_rec.endLoops, 0u);
            EXPECT_EQ(SndDecodeActiveCount(), 1u);
        }
        // Closing the handle lets the task end at its next pass.
        SndDecodePoll(&task, nullptr, nullptr, nullptr);
        HandleCloseSafe(task);
        SndDecodeRunPass();
        EXPECT_EQ(SndDecodeActiveCount(), 0u);
        SndGetDevice()->Release(sound);
        g_clock += 200;
        SndDecodeReap();
        EXPECT_EQ(SndDecodeFinishedCount(), 0u);
    }
}

std::vector<uintptr_t> g_called;
void Called(uintptr_t user) {
    g_called.push_back(user);
}

TEST_F(SndThreadFixture, ReapCallbacksAndHandles) {
    g_called.clear();
    const std::vector<u8> mp3 = Mp3LoadFixture("cbr128_js.mp3");
    HDecodeTask kept = SndDecodeLoad(nullptr, mp3.data(), u32(mp3.size()), 0, nullptr);
    HDecodeTask called = SndDecodeLoad(nullptr, mp3.data(), u32(mp3.size()), 0, nullptr);
    SndDecodeSetCallback(called, Called, 7);
    HDecodeTask closed = SndDecodeLoad(nullptr, mp3.data(), u32(mp3.size()), 0, nullptr);
    // Closing the handle does not cancel the load: the task still runs and is counted among the
    // three finished.
    HandleClose(closed);
    while (SndDecodeActiveCount())
        SndDecodeRunPass();
    EXPECT_EQ(SndDecodeFinishedCount(), 3u);
    g_clock += 1000;
    SndDecodeReap();
    // The first finished task is still polled for: it goes to the tail and
    // the scan ends there.
    EXPECT_EQ(SndDecodeFinishedCount(), 3u);
    EXPECT_TRUE(g_called.empty());
    g_clock += 1000;
    // The list now runs called, closed, kept. The scan removes the first two, calling back with 7,
    // and leaves kept because its sound has not been fetched.
    SndDecodeReap();
    EXPECT_EQ(SndDecodeFinishedCount(), 1u);
    EXPECT_EQ(g_called, std::vector<uintptr_t>{7});
    SndDecodeReap();  // within 166 ms: nothing
    SndDevSound* sound = nullptr;
    // Fetching the sound frees kept for the next reap, for which exactly 166 ms is enough.
    ASSERT_EQ(SndDecodePoll(&kept, &sound, nullptr, nullptr), 1u);
    ASSERT_NE(sound, nullptr);
    SndGetDevice()->Release(sound);
    g_clock += 166;
    SndDecodeReap();
    EXPECT_EQ(SndDecodeFinishedCount(), 0u);
    // A task already gone calls a new callback at once; its poll closes.
    SndDecodeSetCallback(called, Called, 8);
    EXPECT_EQ(g_called, (std::vector<uintptr_t>{7, 8}));
    ASSERT_EQ(SndDecodePoll(&called, &sound, nullptr, nullptr), 1u);
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(called, nullptr);
}

TEST_F(SndThreadFixture, StopDeletesQueuedTasksUnrun) {
    g_called.clear();
    const std::vector<u8> mp3 = Mp3LoadFixture("cbr128_js.mp3");
    const PlatWaveFormat f{1, 2, 44100, 176400, 4, 16, 0};
    SndDevSound* sound = SndGetDevice()->CreateSound(0, &f, 1000, nullptr);
    SndDecodeFade(sound, 1000, 0);
    SndGetDevice()->Release(sound);
    HDecodeTask load = SndDecodeLoad(nullptr, mp3.data(), u32(mp3.size()), 0, nullptr);
    HDecodeTask stream = SndDecodeLoad(nullptr, mp3.data(), u32(mp3.size()), 0x40000000, nullptr);
    SndDecodeSetCallback(stream, Called, 1);
    EXPECT_EQ(SndDecodeActiveCount(), 3u);
    // No pass has run yet, so a fade, a load and a stream are still queued. They are deleted
    // without a callback, volume change or new sound, and the fade must also drop its reference to
    // the test's sound.
    SndDecodeThreadStop();
    EXPECT_EQ(SndDecodeActiveCount(), 0u);
    EXPECT_EQ(SndDecodeLoadTaskCount(), 0u);
    EXPECT_TRUE(g_called.empty());
    EXPECT_TRUE(g_rec.volumes.empty());
    EXPECT_EQ(g_rec.created.size(), 1u);  // only the test's own sound
    EXPECT_EQ(MuteDeviceSoundCount(), 0u);
    // Handles outlive their tasks: a poll then reports done without a sound and closes the handle.
    for (HDecodeTask* t : {&load, &stream}) {
        SndDevSound* got = nullptr;
        EXPECT_EQ(SndDecodePoll(t, &got, nullptr, nullptr), 1u);
        EXPECT_EQ(got, nullptr);
        EXPECT_EQ(*t, nullptr);
    }
    ASSERT_TRUE(SndDecodeThreadStart());  // for the fixture's shut-down
}

// The add-on provider seam: its format is checked before it sizes a buffer.
u32 g_addOnRead = 0;
// A global, like the remaining byte count above, because the ops are lambdas without captures;
// each case sets both before it starts its task.
PlatWaveFormat g_addOnFormat;
TEST_F(SndThreadFixture, AddOnStreamFormats) {
    static const SndAddOnOps ops = {
        [] { return 1u; },
        [] {},
        [](u32, PlatWaveFormat* f) {
            *f = g_addOnFormat;
            return 1u;
        },
        [](u32, void* dest, u32 bytes) {
            u32 n = std::min(bytes, g_addOnRead);
            std::memset(dest, 0x11, n);
            g_addOnRead -= n;
            return n;
        },
        [](u32) {},
    };
    SndDecodeSetAddOnOps(&ops);
    struct {
        PlatWaveFormat format;
        u32 buffer;  // 0: refused
    } const cases[] = {
        {{1, 2, 44100, 176400, 4, 16, 0}, 705600},
        {{1, 1, 22050, 44100, 2, 16, 0}, 176400},
        {{1, 2, 96000, 384000, 4, 16, 0}, 0},
        {{1, 2, 44100, 176400, 0, 16, 0}, 0},
        {{1, 2, 44100, 176400, 4, 8, 0}, 0},
        {{3, 2, 44100, 352800, 8, 32, 0}, 0},
        {{1, 3, 44100, 264600, 6, 16, 0}, 0},
        {{1, 2, 44100, 1, 4, 16, 0}, 0},
    };
    // An accepted format gets a buffer of four seconds: 176400 * 4 = 705600 and 44100 * 4 = 176400
    // bytes. Refused are a rate of 96000, a block size of 0, 8 bits with a block size of 4, 32-bit
    // float, 3 channels, and a byte rate that is not rate times block size.
    for (const auto& c : cases) {
        g_rec.Reset();
        g_addOnFormat = c.format;
        g_addOnRead = 1000;
        HDecodeTask task = SndDecodeAddOnStream(1);
        u32 bytes = 0;
        SndDevSound* sound = Finish(&task, &bytes, nullptr);
        if (!c.buffer) {
            EXPECT_EQ(sound, nullptr);
            EXPECT_TRUE(g_rec.created.empty());
            continue;
        }
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(bytes, c.buffer);
        // The buffer is filled once before the sound is handed over: the provider's 1000 bytes,
        // then zeros to the end.
        ASSERT_EQ(g_rec.written.size(), c.buffer);
        EXPECT_TRUE(std::all_of(g_rec.written.begin(), g_rec.written.begin() + 1000, [](u8 b) { return b == 0x11; }));
        EXPECT_TRUE(std::all_of(g_rec.written.begin() + 1000, g_rec.written.end(), [](u8 b) { return b == 0; }));
        SndGetDevice()->Release(sound);
        HandleClose(task);
        SndDecodeRunPass();
        g_clock += 200;
        SndDecodeReap();
    }
    SndDecodeSetAddOnOps(nullptr);
}

// The real thread: named, COM initialised on it, woken by new tasks.
PlatWaitable* g_passed = nullptr;
// Written on the decode thread and read by the test, hence atomic; -1 means that the hook has not
// run.
std::atomic<int> g_comOnThread{-1};
TEST(SndThreadRealTest, RunsTasksOnItsOwnThread) {
    g_rec.Reset();
    SndHooks hooks = *SndDefaultHooks();
    hooks.directSoundDevice = []() -> SndDevice* { return &g_rec; };
    SndSetHooks(&hooks);
    g_passed = PlatEventCreate(false, false);
    SndDecodeSetPassHook([] {
        // COM answers a repeated initialisation on a thread with its false result, which shows
        // that the decode thread had already done its own. The uninitialise keeps the count
        // balanced, and the event is set last so that the woken test sees the stored value.
        PlatResult r = PlatComInitialize();
        g_comOnThread.store(r == kPlatFalse ? 1 : 0);
        PlatComUninitialize();
        PlatEventSet(g_passed);
    });
    SndSetDeviceChoice(SND_DEVICE_DSOUND);
    SndInitialize(1);
    ASSERT_EQ(SndGetDevice(), &g_rec);
    auto names = PlatProcessThreadNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "DsDecodeThread"), names.end());
    const std::vector<u8> mp3 = Mp3LoadFixture("cbr128_js.mp3");
    HDecodeTask task = SndDecodeLoad(nullptr, mp3.data(), u32(mp3.size()), 0, nullptr);
    SndDevSound* sound = nullptr;
    u32 bytes = 0;
    bool done = false;
    for (int i = 0; i < 100000 && !done; ++i) {
        // The test makes no pass itself but waits for one of the thread's before each poll, at
        // most 60 seconds, so a dead thread fails the test instead of hanging it.
        ASSERT_TRUE(PlatWait(g_passed, 60000)) << "the thread made no pass";
        done = SndDecodePoll(&task, &sound, &bytes, nullptr) == 1;
    }
    ASSERT_TRUE(done);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(bytes, DecoderOutput(mp3).size());
    EXPECT_EQ(g_comOnThread.load(), 1);
    SndGetDevice()->Release(sound);
    // The thread must be gone before the hook is removed and the event closed, since a pass still
    // running would set a closed event.
    SndShutdown();
    SndDecodeSetPassHook(nullptr);
    PlatWaitableClose(g_passed);
    SndSetDeviceChoice(SND_DEVICE_AUTO);
    SndSetHooks(nullptr);
}

}  // namespace
