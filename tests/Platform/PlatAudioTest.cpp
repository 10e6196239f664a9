/*
 * Runs playback and capture streams end to end and compares what comes out with tones or byte
 * patterns the tests can work out for themselves. The TL_AUDIO and TL_AUDIO_CAPTURE environment
 * variables choose the sink or source, so a test sets them before it opens a stream with a
 * callback and a user pointer, then starts, drives and closes it. Stepped tests move the sink by
 * hand and expect exact counts, while tests that run against the clock poll a counter or allow a
 * margin. Tone counts in an atomic and Captured locks a mutex, so the test thread can watch both
 * while a stream runs.
 */
#include "Platform/PlatAudio.h"

#include "tests/Platform/AudioTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace audiotest;

namespace {

using Clock = std::chrono::steady_clock;

const PlatAudioFormat kS16Stereo{48000, 2, PlatSampleType::S16};

// A tone source: frame n of every channel is Sine16(n).
struct Tone {
    double freq = 1000;
    double amplitude = 0.5;
    uint32_t rate = 48000;
    uint16_t channels = 2;
    // Index of the next frame to make, and so also the number of frames pulled so far. It is
    // atomic because tests poll it while the sink is still pulling.
    std::atomic<uint64_t> next{0};
    // Writes 16-bit samples only, so the stream must be S16 with the channel count and rate held
    // in the fields; another channel count would fill too much or too little of the buffer. One
    // value is repeated across the channels: two stereo frames come out as v0 v0 v1 v1.
    static void Pull(void* user, uint8_t* out, uint32_t frames) {
        auto* t = static_cast<Tone*>(user);
        auto* o = reinterpret_cast<int16_t*>(out);
        for (uint32_t i = 0; i < frames; ++i) {
            int16_t v = Sine16(t->next++, t->freq, t->rate, t->amplitude);
            for (uint16_t c = 0; c < t->channels; ++c)
                *o++ = v;
        }
    }
};

// Four bytes a frame is two channels of 16 bits, so this callback fits kS16Stereo and would leave
// part of a wider frame unset.
void Silence(void*, uint8_t* out, uint32_t frames) { std::memset(out, 0, size_t(frames) * 4); }

std::vector<std::string> g_log;
std::mutex g_logMutex;
// The log callback gets no user pointer, which is why the lines go to a global. The lock keeps
// appends whole if lines come from more than one thread.
void CollectLog(const char* line) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.push_back(line);
}

// Waits until the stream's count moves; the count and the times of the
// last look before the move and of the look that saw it (a loaded machine
// may let the two lie far apart).
struct Tick {
    uint64_t frames;
    Clock::time_point before, after;
};
// Looks about every 200 microseconds and has no deadline, so the stream must be started and its
// sink must move by itself, or this never returns. The `before` time is taken anew on each pass,
// so the pair brackets the last pass and not the whole wait.
Tick NextTick(PlatAudioStream* s) {
    const uint64_t start = PlatAudioFramesDone(s);
    for (;;) {
        const Clock::time_point before = Clock::now();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const uint64_t now = PlatAudioFramesDone(s);
        if (now != start)
            return {now, before, Clock::now()};
    }
}

}  // namespace

TEST(PlatAudio, NullSinkKeepsRealTime) {
    ScopedEnv sink("TL_AUDIO", "null");
    std::string error;
    PlatAudioStream* s = PlatAudioOpenPlayback(kS16Stereo, Silence, nullptr, &error);
    ASSERT_NE(s, nullptr) << error;
    EXPECT_EQ(PlatAudioSinkName(), "Null Audio");
    PlatAudioStart(s);
    // Waiting for a move first makes the measurement begin at the edge of a period and not
    // somewhere inside one.
    const Tick a = NextTick(s);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const Tick b = NextTick(s);
    PlatAudioClose(s);
    // Only the difference of the two counts matters, so frames played before the first tick drop
    // out: 144000 frames between the ticks are 3.0 seconds.
    const double played = double(b.frames - a.frames) / 48000.0;
    // Each move happened between its two looks.
    const double least = std::chrono::duration<double>(b.before - a.after).count();
    // The true span lies between the inner and the outer edges of the two ticks. With ticks seen
    // at 0 to 1 ms and 3001 to 3002 ms, least is 3.000 s and most is 3.002 s. The one percent on
    // either side is slack for the pace of the sink.
    const double most = std::chrono::duration<double>(b.after - a.before).count();
    EXPECT_GE(played, least * 0.99) << "most " << most;
    EXPECT_LE(played, most * 1.01) << "least " << least;
}

// With the stepped sink the test is the clock, so every count and sample can be compared exactly.
TEST(PlatAudio, SteppedSinkMovesOnlyWhenToldAndPassesSamplesThrough) {
    ScopedEnv sink("TL_AUDIO", "stepped");
    EXPECT_FALSE(PlatAudioStep(10, nullptr));  // not open yet
    Tone tone;
    std::string error;
    PlatAudioStream* s = PlatAudioOpenPlayback(kS16Stereo, Tone::Pull, &tone, &error);
    ASSERT_NE(s, nullptr) << error;
    PlatAudioFormat f;
    ASSERT_TRUE(PlatAudioSinkFormat(&f));
    EXPECT_EQ(f.rate, 48000u);
    EXPECT_EQ(f.channels, 2);
    std::vector<int16_t> out(480 * 2);
    // A step works as soon as a stream is open, but one that is not started adds silence and its
    // callback is not run. The tone therefore still begins at frame 0 in the step after the start.
    ASSERT_TRUE(PlatAudioStep(480, out.data()));  // not started: silence, nothing consumed
    EXPECT_EQ(PlatAudioFramesDone(s), 0u);
    EXPECT_EQ(out[100], 0);
    PlatAudioStart(s);
    // A sink running in real time would take about 1440 frames in these 30 ms, so a count still at
    // zero shows that starting alone moves nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(PlatAudioFramesDone(s), 0u);
    ASSERT_TRUE(PlatAudioStep(480, out.data()));
    EXPECT_EQ(PlatAudioFramesDone(s), 480u);
    // Exact equality is possible because the stream has the sink's own format and plays alone;
    // both channels must carry the same tone value.
    for (uint32_t i = 0; i < 480; ++i) {
        ASSERT_EQ(out[2 * i], Sine16(i, 1000, 48000, 0.5)) << i;
        ASSERT_EQ(out[2 * i + 1], out[2 * i]) << i;
    }
    PlatAudioStop(s);
    // The output pointer may be null when the samples are not wanted. The step still succeeds, and
    // the stopped stream's count stays at 480.
    ASSERT_TRUE(PlatAudioStep(480, nullptr));
    EXPECT_EQ(PlatAudioFramesDone(s), 480u);
    PlatAudioClose(s);
    // Closing the only stream also closes the sink, so there is no format left to report.
    EXPECT_FALSE(PlatAudioSinkFormat(&f));
}

// Each case plays a constant frame next to a silent first stream, so the mix holds just the
// converted value, and any frame of it can stand for the rest.
TEST(PlatAudio, StreamsOfOtherFormatsAreConverted) {
    ScopedEnv sink("TL_AUDIO", "stepped");
    // The first stream sets the sink's format: 48000 Hz stereo 16-bit.
    std::string error;
    PlatAudioStream* first = PlatAudioOpenPlayback(kS16Stereo, Silence, nullptr, &error);
    ASSERT_NE(first, nullptr) << error;
    PlatAudioStart(first);

    struct Case {
        PlatAudioFormat format;
        std::vector<uint8_t> frame;  // one frame, repeated
        int16_t left, right;         // what the sink plays
    };
    // Bytes are little-endian and scaled to 16 bits. U8 is centred on 128, so 0xC0 gives (192 -
    // 128) * 256 = 16384; S24 0x200000 gives 2097152 / 256 = 8192; S32 0x40000000 gives 16384. Of
    // four channels the first two are heard and the 0x7FFF in the third must not leak in. Float
    // 1.0 would be 32768 and is held at 32767, while -1.0 fits as -32768. The last case doubles
    // the rate, which leaves a constant unchanged.
    const Case cases[] = {
        {{48000, 1, PlatSampleType::U8}, {0xC0}, 16384, 16384},
        {{48000, 2, PlatSampleType::S24}, {0x00, 0x00, 0x20, 0x00, 0x00, 0xE0}, 8192, -8192},
        {{48000, 2, PlatSampleType::S32}, {0, 0, 0, 0x40, 0, 0, 0, 0xC0}, 16384, -16384},
        {{48000, 4, PlatSampleType::S16}, {0x00, 0x10, 0x00, 0x20, 0xFF, 0x7F, 0, 0}, 4096, 8192},
        {{48000, 2, PlatSampleType::F32}, {0, 0, 0x80, 0x3F, 0, 0, 0x80, 0xBF}, 32767, -32768},
        {{24000, 1, PlatSampleType::S16}, {0x00, 0x08}, 2048, 2048},
    };
    for (const Case& c : cases) {
        struct Feed {
            std::vector<uint8_t> frame;
            // Copies ready-made bytes, so one callback serves every sample type. The vector's
            // length must equal the frame size of the case's format, since it is also the stride
            // through the buffer.
            static void Pull(void* user, uint8_t* out, uint32_t frames) {
                auto* f = static_cast<Feed*>(user);
                for (uint32_t i = 0; i < frames; ++i)
                    std::memcpy(out + i * f->frame.size(), f->frame.data(), f->frame.size());
            }
        } feed{c.frame};
        PlatAudioStream* s = PlatAudioOpenPlayback(c.format, Feed::Pull, &feed, &error);
        ASSERT_NE(s, nullptr) << error;
        PlatAudioStart(s);
        std::vector<int16_t> out(960 * 2);
        // 960 sink frames last 20 ms, which takes 960 frames from a 48000 Hz stream but only 480
        // from the 24000 Hz one.
        ASSERT_TRUE(PlatAudioStep(960, out.data()));
        // Index 1000 is the left sample of frame 500 and 1001 the right one, well past the start
        // of the conversion.
        EXPECT_EQ(out[1000], c.left) << int(c.format.type);
        EXPECT_EQ(out[1001], c.right) << int(c.format.type);
        // Counted in the stream's own frames.
        EXPECT_NEAR(double(PlatAudioFramesDone(s)), 960.0 * c.format.rate / 48000, 1.0);
        // The stream must go before `feed` leaves scope, because it holds a pointer to it. The
        // first stream stays open, which keeps the sink and its format for the next case.
        PlatAudioClose(s);
    }
    PlatAudioClose(first);
}

TEST(PlatAudio, RateConversionKeepsTheTone) {
    ScopedEnv sink("TL_AUDIO", "stepped");
    Tone sinkTone;
    // This stream only fixes the sink at 48000 Hz stereo; at zero amplitude it adds nothing to the
    // tone being measured.
    sinkTone.amplitude = 0;
    std::string error;
    PlatAudioStream* first = PlatAudioOpenPlayback(kS16Stereo, Tone::Pull, &sinkTone, &error);
    ASSERT_NE(first, nullptr) << error;
    Tone tone;
    tone.rate = 44100;
    tone.channels = 1;
    PlatAudioStream* s =
        PlatAudioOpenPlayback({44100, 1, PlatSampleType::S16}, Tone::Pull, &tone, &error);
    ASSERT_NE(s, nullptr) << error;
    PlatAudioStart(first);
    PlatAudioStart(s);
    std::vector<uint8_t> out(48000 * 4);
    // One second of sink time should take 44100 frames from the mono stream, give or take one for
    // the converter's position between frames.
    ASSERT_TRUE(PlatAudioStep(48000, out.data()));
    EXPECT_NEAR(double(PlatAudioFramesDone(s)), 44100.0, 1.0);
    std::vector<double> left = Channel16(out, 2, 0);
    EXPECT_NEAR(ToneAmplitude(left, 48000, 1000), 0.5, 0.02);
    // A wrong conversion ratio would shift the tone and rounding faults would spread it, so next
    // to nothing may appear at 1500 Hz. Both frequencies fit a whole number of cycles into the
    // one-second window.
    EXPECT_LT(ToneAmplitude(left, 48000, 1500), 0.01);
    PlatAudioClose(s);
    PlatAudioClose(first);
}

TEST(PlatAudio, OpenRefusesBadFormatsAndSettings) {
    std::string error;
    // The null sink needs no device, so a refusal in the loop below comes from the format and not
    // from the machine.
    ScopedEnv sink("TL_AUDIO", "null");
    // Zero and nine channels, a zero rate and an unknown sample type must each give a null stream
    // and a reason. The error is cleared every round so that an old message cannot pass for a new
    // one.
    for (PlatAudioFormat f : {PlatAudioFormat{48000, 0, PlatSampleType::S16},
                              PlatAudioFormat{48000, 9, PlatSampleType::S16},
                              PlatAudioFormat{0, 2, PlatSampleType::S16},
                              PlatAudioFormat{48000, 2, PlatSampleType(9)}}) {
        error.clear();
        EXPECT_EQ(PlatAudioOpenPlayback(f, Silence, nullptr, &error), nullptr);
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(PlatAudioOpenPlayback(kS16Stereo, nullptr, nullptr, &error), nullptr);
    {
        ScopedEnv bad("TL_AUDIO", "speakers");
        error.clear();
        EXPECT_EQ(PlatAudioOpenPlayback(kS16Stereo, Silence, nullptr, &error), nullptr);
        // The message has to name the rejected setting, so that a user can find the wrong value.
        EXPECT_NE(error.find("speakers"), std::string::npos) << error;
    }
    {
        // The file is created while opening, so a bad path shows up here and not later as a silent
        // loss of sound.
        ScopedEnv bad("TL_AUDIO", "wav:/no/such/folder/out.wav");
        error.clear();
        EXPECT_EQ(PlatAudioOpenPlayback(kS16Stereo, Silence, nullptr, &error), nullptr);
        EXPECT_FALSE(error.empty());
    }
    {
        ScopedEnv bad("TL_AUDIO_CAPTURE", "wav:/no/such/file.wav");
        error.clear();
        EXPECT_EQ(PlatAudioOpenCapture(kS16Stereo, [](void*, const uint8_t*, uint32_t) {},
                                       nullptr, &error),
                  nullptr);
        EXPECT_FALSE(error.empty());
    }
}

// Compares three counts of the same sound: frames pulled from the tone, frames soxi finds in the
// header, and samples read back from the file.
TEST(PlatAudio, WavSinkWritesWhatWasConsumed) {
    TempDir dir;
    const std::string path = dir.Path("out.wav");
    ScopedEnv sink("TL_AUDIO", ("wav:" + path).c_str());
    Tone tone;
    std::string error;
    PlatAudioStream* s = PlatAudioOpenPlayback(kS16Stereo, Tone::Pull, &tone, &error);
    ASSERT_NE(s, nullptr) << error;
    EXPECT_EQ(PlatAudioSinkName(), "WAV Writer");
    const auto started = Clock::now();
    PlatAudioStart(s);
    // Two seconds of sound, however late a loaded machine runs the sink.
    while (tone.next < 96000 && Clock::now() < started + std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Closing comes before the counter and the file are read: from here on no more frames are
    // pulled and the file is complete.
    PlatAudioClose(s);
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    const uint64_t consumed = tone.next;
    // Never faster than real time, but for a catch-up after a stall.
    EXPECT_GE(consumed, 96000u);
    // The extra 24000 frames allow half a second of catch-up: after 2.0 s on the clock, at most
    // 120000 frames may have been consumed.
    EXPECT_LE(double(consumed), elapsed * 48000.0 + 24000.0);
    const std::string soxi = RunCommand("soxi -s '" + path + "' 2>&1");
    // With soxi's error text merged into its output, a failed run parses as 0 and the text appears
    // in the failure message.
    EXPECT_EQ(std::strtoull(soxi.c_str(), nullptr, 10), consumed) << soxi;
    std::vector<double> left = Channel16(WavData(ReadFile(path)), 2, 0);
    ASSERT_EQ(left.size(), consumed);
    EXPECT_NEAR(ToneAmplitude(left, 48000, 1000), 0.5, 0.01);
    EXPECT_LT(ToneAmplitude(left, 48000, 1234), 0.01);
}

TEST(PlatAudio, WavSinkSumsStreams) {
    TempDir dir;
    const std::string path = dir.Path("sum.wav");
    ScopedEnv sink("TL_AUDIO", ("wav:" + path).c_str());
    // Streams are pulled in the order they were opened, so b sees how far a
    // had come when it started: that is where b begins in the file.
    static Tone a, b;
    a.next = 0;
    b.next = 0;
    a.freq = 1000;
    b.freq = 440;
    // The two peaks add up to 0.9 of full scale, so the sum is never clipped and can be predicted
    // by plain addition.
    a.amplitude = b.amplitude = 0.45;
    static std::atomic<int64_t> bOffset;
    // -1 means that b has not been pulled yet; a real offset is zero or more.
    bOffset = -1;
    // On b's first pull, a has already been advanced for the same period. If a.next is 960 and 480
    // frames are asked for, b starts at frame 480 of the file.
    auto pullB = [](void* user, uint8_t* out, uint32_t frames) {
        if (bOffset < 0)
            bOffset = int64_t(a.next) - frames;
        Tone::Pull(user, out, frames);
    };
    std::string error;
    PlatAudioStream* sa = PlatAudioOpenPlayback(kS16Stereo, Tone::Pull, &a, &error);
    ASSERT_NE(sa, nullptr) << error;
    PlatAudioStream* sb = PlatAudioOpenPlayback(kS16Stereo, pullB, &b, &error);
    ASSERT_NE(sb, nullptr) << error;
    PlatAudioStart(sa);
    PlatAudioStart(sb);
    // Half a second of both, however late a loaded machine runs the sink.
    const auto until = Clock::now() + std::chrono::seconds(60);
    while ((bOffset < 0 || b.next < 24000) && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    PlatAudioStop(sa);
    PlatAudioStop(sb);
    PlatAudioClose(sa);
    PlatAudioClose(sb);
    std::vector<uint8_t> data = WavData(ReadFile(path));
    ASSERT_EQ(data.size(), a.next * 4);
    ASSERT_GE(bOffset, 0);
    int worst = 0;
    // Rebuilds the expected left channel frame by frame, with a alone before bOffset and the sum
    // after it. The largest error over the whole file is kept, and a single step of rounding is
    // allowed.
    for (uint64_t i = 0; i < a.next; ++i) {
        int expect = Sine16(i, 1000, 48000, 0.45);
        if (int64_t(i) >= bOffset)
            expect += Sine16(i - bOffset, 440, 48000, 0.45);
        int16_t left;
        std::memcpy(&left, data.data() + i * 4, 2);
        worst = std::max(worst, std::abs(left - expect));
    }
    EXPECT_LE(worst, 1);
}

TEST(PlatAudio, SdlDiskDriverHoldsTheTone) {
    TempDir dir;
    const std::string path = dir.Path("disk.raw");
    ScopedEnv sink("TL_AUDIO", "sdl");
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", path.c_str());
    Tone tone;
    std::string error;
    PlatAudioStream* s = PlatAudioOpenPlayback(kS16Stereo, Tone::Pull, &tone, &error);
    ASSERT_NE(s, nullptr) << error;
    EXPECT_EQ(PlatAudioSinkName(), "SDL Audio");
    PlatAudioStart(s);
    // The test leaves 600 ms, yet asks below for only 4800 frames, a tenth of a second, so that a
    // slow start of the device does not fail it.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    PlatAudioClose(s);
    std::vector<double> left = Channel16(ReadFile(path), 2, 0);
    ASSERT_GT(left.size(), 4800u);
    // The device ran before the stream started: skip its leading silence.
    auto first = std::find_if(left.begin(), left.end(), [](double v) { return v != 0; });
    // Both checks need enough real sound, so the length is tested again after the silence is cut
    // off.
    std::vector<double> played(first, left.end());
    ASSERT_GT(played.size(), 4800u);
    EXPECT_NEAR(ToneAmplitude(played, 48000, 1000), 0.5, 0.02);
    EXPECT_LT(ToneAmplitude(played, 48000, 1234), 0.02);
}

TEST(PlatAudio, NoDeviceFallsBackToNullLoggedOnce) {
    ScopedEnv sink("TL_AUDIO", nullptr);
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", "/no/such/folder/disk.raw");
    g_log.clear();
    PlatAudioTestForgetFallbackLogged();  // an earlier test may have met the missing device
    PlatAudioSetLog(CollectLog);
    // Two rounds, each with its own open and close, show that the fallback works every time while
    // its message is logged only the first time.
    for (int round = 0; round < 2; ++round) {
        std::string error;
        PlatAudioStream* s = PlatAudioOpenPlayback(kS16Stereo, Silence, nullptr, &error);
        ASSERT_NE(s, nullptr) << error;
        EXPECT_EQ(PlatAudioSinkName(), "Null Audio");
        PlatAudioStart(s);
        NextTick(s);  // it plays on in real time
        PlatAudioClose(s);
    }
    PlatAudioSetLog(nullptr);
    EXPECT_EQ(g_log.size(), 1u);
}

namespace {

struct Captured {
    std::mutex mutex;
    std::vector<uint8_t> bytes;
    // Two bytes a frame, so capture streams that use this must be 16-bit mono.
    static void Push(void* user, const uint8_t* in, uint32_t frames) {
        auto* c = static_cast<Captured*>(user);
        std::lock_guard<std::mutex> lock(c->mutex);
        c->bytes.insert(c->bytes.end(), in, in + size_t(frames) * 2);
    }
    // Takes the lock because tests poll the size while Push may be growing the vector. They read
    // `bytes` directly only after the stream is stopped or closed.
    size_t Size() {
        std::lock_guard<std::mutex> lock(mutex);
        return bytes.size();
    }
};

}  // namespace

TEST(PlatAudio, WavSourceLoopsTheFileAndSilenceIsZero) {
    TempDir dir;
    const std::string path = dir.Path("in.wav");
    // The file is made by an outside tool: a 100 ms 1 kHz tone, 16-bit mono.
    RunCommand("sox -n -r 48000 -c 1 -b 16 -e signed '" + path + "' synth 0.1 sine 1000 vol 0.5");
    std::vector<uint8_t> file = WavData(ReadFile(path));
    // 0.1 s at 48000 Hz with 2 bytes a frame is 9600 bytes. This also catches a missing or failed
    // sox run before the capture begins.
    ASSERT_EQ(file.size(), 9600u);
    const PlatAudioFormat mono{48000, 1, PlatSampleType::S16};
    {
        ScopedEnv source("TL_AUDIO_CAPTURE", ("wav:" + path).c_str());
        EXPECT_EQ(PlatAudioSourceName(), "WAV Reader");
        Captured got;
        std::string error;
        PlatAudioStream* s = PlatAudioOpenCapture(mono, Captured::Push, &got, &error);
        ASSERT_NE(s, nullptr) << error;
        PlatAudioStart(s);
        // Waits for two full passes and 100 bytes more, so that the seam between the passes is
        // surely covered. Comparing the second copy at offset 9600 proves that no frame is lost or
        // added there.
        while (got.Size() < file.size() * 2 + 100)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        PlatAudioClose(s);
        ASSERT_GE(got.bytes.size(), file.size() * 2);
        EXPECT_TRUE(std::equal(file.begin(), file.end(), got.bytes.begin()));
        EXPECT_TRUE(std::equal(file.begin(), file.end(), got.bytes.begin() + file.size()));
    }
    {
        ScopedEnv source("TL_AUDIO_CAPTURE", "silence");
        Captured got;
        std::string error;
        PlatAudioStream* s = PlatAudioOpenCapture(mono, Captured::Push, &got, &error);
        ASSERT_NE(s, nullptr) << error;
        PlatAudioStart(s);
        while (got.Size() < 960)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // After the stop no more frames may be pushed, or the count and the collected bytes, two
        // for each frame, could disagree.
        PlatAudioStop(s);
        EXPECT_EQ(PlatAudioFramesDone(s) * 2, got.bytes.size());
        PlatAudioClose(s);
        EXPECT_TRUE(std::all_of(got.bytes.begin(), got.bytes.end(), [](uint8_t b) { return b == 0; }));
    }
    {
        ScopedEnv source("TL_AUDIO_CAPTURE", "stepped");
        Captured got;
        std::string error;
        PlatAudioStream* s = PlatAudioOpenCapture(mono, Captured::Push, &got, &error);
        ASSERT_NE(s, nullptr) << error;
        PlatAudioStepCapture(100);  // not started
        PlatAudioStart(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(got.Size(), 0u);
        // 100 frames of 16-bit mono arrive as 200 bytes, before the call returns. The steps before
        // the start and after the close must add nothing.
        PlatAudioStepCapture(100);
        EXPECT_EQ(got.Size(), 200u);
        EXPECT_EQ(PlatAudioFramesDone(s), 100u);
        PlatAudioClose(s);
        PlatAudioStepCapture(100);
        EXPECT_EQ(got.Size(), 200u);
    }
}

TEST(PlatAudio, SdlCaptureThroughTheDiskDriver) {
    TempDir dir;
    const std::string path = dir.Path("in.raw");
    // The values run from 1 to 9600 and are never zero, so neither silence nor a shifted start
    // could pass the byte comparison.
    std::vector<int16_t> ramp(9600);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = int16_t(1 + i % 20000);
    {
        // The inner scope closes the stream, which flushes the file to disk before the driver
        // opens it.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(ramp.data()), std::streamsize(ramp.size() * 2));
    }
    ScopedEnv source("TL_AUDIO_CAPTURE", "sdl");
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILEIN", path.c_str());
    EXPECT_EQ(PlatAudioSourceName(), "SDL Capture");
    Captured got;
    std::string error;
    PlatAudioStream* s =
        PlatAudioOpenCapture({48000, 1, PlatSampleType::S16}, Captured::Push, &got, &error);
    ASSERT_NE(s, nullptr) << error;
    PlatAudioStart(s);
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (got.Size() < ramp.size() * 2 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    PlatAudioClose(s);
    ASSERT_GE(got.bytes.size(), ramp.size() * 2);
    EXPECT_EQ(std::memcmp(got.bytes.data(), ramp.data(), ramp.size() * 2), 0);
}
