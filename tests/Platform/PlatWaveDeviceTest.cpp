#include "Platform/PlatWaveDevice.h"

#include "Platform/PlatMmTimer.h"
#include "tests/Platform/AudioTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace audiotest;

namespace {

// Derives the dependent fields: 44100 Hz, 2 channels and 16 bits give 4 bytes a frame and 176400
// bytes a second.
PlatWaveFormat Pcm(uint32_t rate, uint16_t channels, uint16_t bits) {
    PlatWaveFormat f{};
    f.formatTag = kPlatWaveTagPcm;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    f.blockAlign = uint16_t(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

// The two refusals use different codes, so the test can see that the hook's own result is what the
// open call returns.
PlatMmResult RefuseWide(bool, const PlatWaveFormat* f) {
    if (f->bitsPerSample == 24)
        return kPlatWaveBadFormat;
    if (f->channels > 2)
        return kPlatMmAllocated;
    return kPlatMmOk;
}

}  // namespace

TEST(PlatWaveDevice, OpensTheFormatsTheCoreTakes) {
    ScopedEnv sink("TL_AUDIO", "null");
    ScopedEnv source("TL_AUDIO_CAPTURE", "silence");
    EXPECT_EQ(PlatWaveOutCount(), 1u);
    EXPECT_EQ(PlatWaveInCount(), 1u);
    PlatWaveOutCaps out{};
    ASSERT_EQ(PlatWaveOutGetCaps(0, &out, sizeof out), kPlatMmOk);
    EXPECT_STREQ(out.name, "Null Audio");
    PlatWaveInCaps in{};
    ASSERT_EQ(PlatWaveInGetCaps(0, &in, sizeof in), kPlatMmOk);
    EXPECT_STREQ(in.name, "Silence");
    EXPECT_EQ(PlatWaveOutGetCaps(1, &out, sizeof out), kPlatMmBadDeviceId);

    struct Case {
        PlatAudioFormat format;
        bool extensible;
        // Expected results of a format query without the hook and with it.
        PlatMmResult plain, hooked;
    };
    const Case cases[] = {
        {{44100, 2, PlatSampleType::U8}, false, kPlatMmOk, kPlatMmOk},
        {{44100, 2, PlatSampleType::S16}, false, kPlatMmOk, kPlatMmOk},
        {{44100, 2, PlatSampleType::S24}, true, kPlatMmOk, kPlatWaveBadFormat},
        {{44100, 2, PlatSampleType::S32}, true, kPlatMmOk, kPlatMmOk},
        {{44100, 2, PlatSampleType::F32}, true, kPlatMmOk, kPlatMmOk},
        {{44100, 8, PlatSampleType::S16}, true, kPlatMmOk, kPlatMmAllocated},
        {{22050, 1, PlatSampleType::S16}, false, kPlatMmOk, kPlatMmOk},
    };
    for (const Case& c : cases) {
        PlatWaveFormatExtensible ext = PlatWaveFormatFromAudio(c.format);
        PlatWaveFormat plain = Pcm(c.format.rate, c.format.channels, ext.format.bitsPerSample);
        // A plain PCM header with 32 bits cannot tell float from integer samples, so such cases go
        // through the extensible header.
        const PlatWaveFormat* f = c.extensible ? &ext.format : &plain;
        // A query only asks whether the format is accepted, so it needs no place to store a
        // handle.
        EXPECT_EQ(PlatWaveOutOpen(nullptr, 0, f, nullptr, 0, kPlatWaveFormatQuery), c.plain);
        EXPECT_EQ(PlatWaveInOpen(nullptr, kPlatWaveMapper, f, nullptr, 0, kPlatWaveFormatQuery), c.plain);
        PlatWaveSetOpenHook(RefuseWide);
        EXPECT_EQ(PlatWaveOutOpen(nullptr, 0, f, nullptr, 0, kPlatWaveFormatQuery), c.hooked);
        PlatWaveSetOpenHook(nullptr);
        PlatWaveOut* wo = nullptr;
        // With the hook removed, even the formats it refused must open for real.
        ASSERT_EQ(PlatWaveOutOpen(&wo, 0, f, nullptr, 0, 0), kPlatMmOk);
        EXPECT_EQ(PlatWaveOutClose(wo), kPlatMmOk);
    }
    PlatWaveFormat bad = Pcm(44100, 2, 12);
    EXPECT_EQ(PlatWaveOutOpen(nullptr, 0, &bad, nullptr, 0, kPlatWaveFormatQuery), kPlatWaveBadFormat);
    bad = Pcm(44100, 2, 16);
    // Two channels of 16 bits need 4 bytes a frame, so 3 contradicts the other fields.
    bad.blockAlign = 3;
    EXPECT_EQ(PlatWaveOutOpen(nullptr, 0, &bad, nullptr, 0, kPlatWaveFormatQuery), kPlatWaveBadFormat);
    PlatWaveFormat good = Pcm(44100, 2, 16);
    EXPECT_EQ(PlatWaveOutOpen(nullptr, 3, &good, nullptr, 0, kPlatWaveFormatQuery), kPlatMmBadDeviceId);
    // A function callback is requested but none is given.
    EXPECT_EQ(PlatWaveOutOpen(nullptr, 0, &good, nullptr, 0, kPlatCallbackFunction), kPlatMmInvalidParam);
    EXPECT_EQ(PlatWaveOutClose(nullptr), kPlatMmInvalidHandle);
}

namespace {

// Keeps finished headers in the order they were reported. Other messages are dropped, since only
// the done message is read here as carrying a header in its first parameter.
struct Done {
    std::mutex mutex;
    std::vector<PlatWaveHeader*> headers;
    static void Proc(PlatWaveOut*, uint32_t message, uintptr_t instance, uintptr_t p1, uintptr_t) {
        if (message != kPlatWomDone)
            return;
        auto* d = reinterpret_cast<Done*>(instance);
        std::lock_guard<std::mutex> lock(d->mutex);
        d->headers.push_back(reinterpret_cast<PlatWaveHeader*>(p1));
    }
};

}  // namespace

TEST(PlatWaveDevice, SteppedLoopsQueueResetAndClose) {
    ScopedEnv sink("TL_AUDIO", "stepped");
    PlatWaveFormat f = Pcm(48000, 1, 16);
    Done done;
    PlatWaveOut* wo = nullptr;
    ASSERT_EQ(PlatWaveOutOpen(&wo, 0, &f, Done::Proc, reinterpret_cast<uintptr_t>(&done),
                              kPlatCallbackFunction),
              kPlatMmOk);
    std::vector<int16_t> a(100, 7), b(50, 9);
    // 200 bytes are 100 mono samples. With both loop flags on one header it repeats by itself, and
    // a count of 2 means two passes in all, not two extra ones.
    PlatWaveHeader loop{reinterpret_cast<uint8_t*>(a.data()), 200, 0, 0,
                        kPlatWhdrBeginLoop | kPlatWhdrEndLoop, 2, nullptr, 0};
    PlatWaveHeader tail{reinterpret_cast<uint8_t*>(b.data()), 100, 0, 0, 0, 0, nullptr, 0};
    EXPECT_EQ(PlatWaveOutWrite(wo, &loop, sizeof loop), kPlatWaveUnprepared);
    ASSERT_EQ(PlatWaveOutPrepareHeader(wo, &loop, sizeof loop), kPlatMmOk);
    ASSERT_EQ(PlatWaveOutPrepareHeader(wo, &tail, sizeof tail), kPlatMmOk);
    ASSERT_EQ(PlatWaveOutWrite(wo, &loop, sizeof loop), kPlatMmOk);
    ASSERT_EQ(PlatWaveOutWrite(wo, &tail, sizeof tail), kPlatMmOk);
    // A queued header still belongs to the device, so neither unpreparing it nor closing the
    // device may succeed yet.
    EXPECT_EQ(PlatWaveOutUnprepareHeader(wo, &loop, sizeof loop), kPlatWaveStillPlaying);
    EXPECT_EQ(PlatWaveOutClose(wo), kPlatWaveStillPlaying);
    std::vector<int16_t> out(300);
    ASSERT_TRUE(PlatAudioStep(300, out.data()));
    // Twice the loop, then the tail, then silence; the position counts data.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(out[i], i < 200 ? 7 : i < 250 ? 9 : 0) << i;
    PlatMmTime t{kPlatTimeBytes, 0};
    ASSERT_EQ(PlatWaveOutGetPosition(wo, &t, sizeof t), kPlatMmOk);
    // Two passes of 200 bytes and the tail's 100 make 500, or 250 samples of 2 bytes. The 50
    // silent frames add nothing.
    EXPECT_EQ(t.value, 500u);
    t.type = kPlatTimeSamples;
    ASSERT_EQ(PlatWaveOutGetPosition(wo, &t, sizeof t), kPlatMmOk);
    EXPECT_EQ(t.value, 250u);
    // The loop is reported once after its last pass, not once per pass.
    ASSERT_EQ(done.headers.size(), 2u);
    EXPECT_EQ(done.headers[0], &loop);
    EXPECT_EQ(done.headers[1], &tail);
    EXPECT_TRUE(loop.flags & kPlatWhdrDone);

    // A loop for ever stops at reset, which hands the header back.
    loop.loops = 0xFFFFFFFFu;
    // A header that has played stays prepared, so it can be queued again with just its loop count
    // changed.
    ASSERT_EQ(PlatWaveOutWrite(wo, &loop, sizeof loop), kPlatMmOk);
    ASSERT_TRUE(PlatAudioStep(1000, nullptr));
    ASSERT_TRUE(PlatAudioStep(1000, nullptr));
    // 2000 frames are 20 passes of the loop, and still no done message has come.
    EXPECT_EQ(done.headers.size(), 2u);
    EXPECT_EQ(PlatWaveOutClose(wo), kPlatWaveStillPlaying);
    ASSERT_EQ(PlatWaveOutReset(wo), kPlatMmOk);
    EXPECT_EQ(done.headers.size(), 3u);
    t.type = kPlatTimeBytes;
    ASSERT_EQ(PlatWaveOutGetPosition(wo, &t, sizeof t), kPlatMmOk);
    // Reset also sets the position back to zero.
    EXPECT_EQ(t.value, 0u);
    ASSERT_EQ(PlatWaveOutUnprepareHeader(wo, &loop, sizeof loop), kPlatMmOk);
    ASSERT_EQ(PlatWaveOutUnprepareHeader(wo, &tail, sizeof tail), kPlatMmOk);
    EXPECT_EQ(PlatWaveOutClose(wo), kPlatMmOk);
    EXPECT_EQ(PlatWaveOutReset(wo), kPlatMmInvalidHandle);
}

namespace {

// Ten such blocks form a ring of 40960 bytes, about 232 ms at 44100 Hz.
constexpr uint32_t kBlockBytes = 4096;  // 1024 frames of 16-bit stereo
constexpr uint32_t kBlocks = 10;

// Sample i of block k: never 0, so silence in the output shows as a gap.
int16_t Pattern(uint64_t k, uint32_t i) { return int16_t(1 + (k * 2048 + i) % 30000); }

// Keeps a looping buffer supplied with new data: block b lives in slot b % kBlocks, and a slot is
// rewritten only once the device has passed it.
struct RingWriter {
    PlatWaveOut* wo;
    std::vector<uint8_t> ring;
    uint64_t refilled = 0;  // blocks played and written again
    void Fill(uint32_t slot, uint64_t block) {
        auto* s = reinterpret_cast<int16_t*>(ring.data() + slot * kBlockBytes);
        for (uint32_t i = 0; i < kBlockBytes / 2; ++i)
            s[i] = Pattern(block, i);
    }
    static void Tick(uint32_t, void* user) {
        auto* w = static_cast<RingWriter*>(user);
        PlatMmTime t{kPlatTimeBytes, 0};
        // A failed query just skips this tick. The next one catches up, because the loop below
        // continues from the last refilled block.
        if (PlatWaveOutGetPosition(w->wo, &t, sizeof t) != kPlatMmOk)
            return;
        // Every block the device has passed gets the block one lap ahead.
        const uint64_t played = t.value / kBlockBytes;
        // At position 8192 two blocks have been passed, so blocks 10 and 11 go into slots 0 and 1.
        for (; w->refilled < played; ++w->refilled)
            w->Fill(uint32_t(w->refilled % kBlocks), w->refilled + kBlocks);
    }
};

}  // namespace

TEST(PlatWaveDevice, LoopingRingWrittenBehindThePositionPlaysWithoutGaps) {
    TempDir dir;
    const std::string path = dir.Path("ring.wav");
    ScopedEnv sink("TL_AUDIO", ("wav:" + path).c_str());
    PlatWaveFormat f = Pcm(44100, 2, 16);
    PlatWaveOut* wo = nullptr;
    ASSERT_EQ(PlatWaveOutOpen(&wo, 0, &f, nullptr, 0, 0), kPlatMmOk);
    // The queued header points into this storage, so the vector must not be resized while the
    // device plays it.
    RingWriter writer{wo, std::vector<uint8_t>(kBlockBytes * kBlocks)};
    ASSERT_EQ(writer.ring.size(), 40960u);
    // The whole ring is filled before the device or the timer can touch it.
    for (uint32_t b = 0; b < kBlocks; ++b)
        writer.Fill(b, b);
    PlatWaveHeader h{writer.ring.data(), uint32_t(writer.ring.size()), 0, 0,
                     kPlatWhdrBeginLoop | kPlatWhdrEndLoop, 0xFFFFFFFFu, nullptr, 0};
    ASSERT_EQ(PlatWaveOutPrepareHeader(wo, &h, sizeof h), kPlatMmOk);
    ASSERT_EQ(PlatWaveOutWrite(wo, &h, sizeof h), kPlatMmOk);
    uint32_t timer = PlatMmTimerStart(10, RingWriter::Tick, &writer);
    ASSERT_NE(timer, 0u);
    // 1200 ms is about 211680 bytes, or five laps. The check below asks for more than three, which
    // leaves room for a slow start.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    // The timer has to stop before the reset and the close, since its callback queries the device
    // and writes to the ring.
    ASSERT_TRUE(PlatMmTimerKill(timer));
    PlatMmTime t{kPlatTimeBytes, 0};
    // Read before the reset clears it; it is the lower bound for the data expected in the file.
    ASSERT_EQ(PlatWaveOutGetPosition(wo, &t, sizeof t), kPlatMmOk);
    EXPECT_GT(t.value, 40960u * 3);  // the position runs on past the ring
    ASSERT_EQ(PlatWaveOutReset(wo), kPlatMmOk);
    ASSERT_EQ(PlatWaveOutUnprepareHeader(wo, &h, sizeof h), kPlatMmOk);
    ASSERT_EQ(PlatWaveOutClose(wo), kPlatMmOk);

    std::vector<uint8_t> data = WavData(ReadFile(path));
    std::vector<int16_t> samples(data.size() / 2);
    std::memcpy(samples.data(), data.data(), samples.size() * 2);
    // The device plays silence before the first write and after the reset.
    size_t begin = 0;
    // Trimming zeros at both ends loses no played data, because the pattern never yields 0.
    while (begin < samples.size() && samples[begin] == 0)
        ++begin;
    size_t end = samples.size();
    while (end > begin && samples[end - 1] == 0)
        --end;
    // The position is in bytes, so half of it is the number of samples that must have reached the
    // file.
    ASSERT_GE(end - begin, size_t(t.value / 2));
    for (size_t i = begin; i < end; ++i) {
        // Sample 5000, for example, must be index 904 of block 2. A lap is 20480 samples, which is
        // not a multiple of the pattern's 30000, so a slot still holding the previous lap's data
        // fails the comparison.
        const uint64_t n = i - begin;
        ASSERT_EQ(samples[i], Pattern(n / (kBlockBytes / 2), uint32_t(n % (kBlockBytes / 2))))
            << "sample " << n;
    }
}

namespace {

// A queue of filled headers: the callback appends at the back and the test takes from the front,
// both under the mutex.
struct Recorder {
    std::mutex mutex;
    std::vector<PlatWaveHeader*> filled;
    std::atomic<int> data{0};
    static void Proc(PlatWaveIn*, uint32_t message, uintptr_t instance, uintptr_t p1, uintptr_t) {
        if (message != kPlatWimData)
            return;
        auto* r = reinterpret_cast<Recorder*>(instance);
        std::lock_guard<std::mutex> lock(r->mutex);
        r->filled.push_back(reinterpret_cast<PlatWaveHeader*>(p1));
        ++r->data;
    }
};

}  // namespace

TEST(PlatWaveDevice, WaveInHandsBackTheFileInHeaders) {
    TempDir dir;
    const std::string path = dir.Path("in.wav");
    // 0.05 s at 44100 Hz is 2205 samples of 2 bytes, the 4410 bytes checked below.
    RunCommand("sox -n -r 44100 -c 1 -b 16 -e signed '" + path + "' synth 0.05 sine 500 vol 0.5");
    std::vector<uint8_t> file = WavData(ReadFile(path));
    ASSERT_EQ(file.size(), 4410u);
    ScopedEnv source("TL_AUDIO_CAPTURE", ("wav:" + path).c_str());
    PlatWaveFormatExtensible f = PlatWaveFormatFromAudio({44100, 1, PlatSampleType::S16});
    Recorder rec;
    PlatWaveIn* wi = nullptr;
    ASSERT_EQ(PlatWaveInOpen(&wi, 0, &f.format, Recorder::Proc, reinterpret_cast<uintptr_t>(&rec),
                             kPlatCallbackFunction),
              kPlatMmOk);
    // Enough headers for the whole comparison, so a slow test thread loses nothing.
    constexpr int kHeaders = 16;
    // Each block holds 220 samples, about 5 ms. Sixteen of them take 7040 bytes, more than the
    // 5290 the comparison needs.
    std::vector<std::vector<uint8_t>> blocks(kHeaders, std::vector<uint8_t>(440));
    // Sized once and never resized, because the device and the recorder keep pointers to the
    // elements.
    std::vector<PlatWaveHeader> headers(kHeaders);
    for (int i = 0; i < kHeaders; ++i) {
        headers[i] = {blocks[i].data(), 440, 0, uintptr_t(i), 0, 0, nullptr, 0};
        ASSERT_EQ(PlatWaveInPrepareHeader(wi, &headers[i], sizeof(PlatWaveHeader)), kPlatMmOk);
        ASSERT_EQ(PlatWaveInAddBuffer(wi, &headers[i], sizeof(PlatWaveHeader)), kPlatMmOk);
    }
    ASSERT_EQ(PlatWaveInStart(wi), kPlatMmOk);
    std::vector<uint8_t> got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Two blocks beyond the file's end are needed to see it start over. The deadline keeps a
    // stalled device from hanging the test.
    while (got.size() < file.size() + 880 && std::chrono::steady_clock::now() < until) {
        PlatWaveHeader* h = nullptr;
        {
            // The lock covers only the removal, so the callback is not held up while the test
            // sleeps or copies.
            std::lock_guard<std::mutex> lock(rec.mutex);
            if (!rec.filled.empty()) {
                h = rec.filled.front();
                rec.filled.erase(rec.filled.begin());
            }
        }
        if (!h) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        EXPECT_TRUE(h->flags & kPlatWhdrDone);
        ASSERT_EQ(h->bytesRecorded, 440u);
        got.insert(got.end(), h->data, h->data + h->bytesRecorded);
        // Queued again only after its bytes are copied, since the device may then overwrite them.
        ASSERT_EQ(PlatWaveInAddBuffer(wi, h, sizeof(PlatWaveHeader)), kPlatMmOk);
    }
    ASSERT_GE(got.size(), file.size() + 880);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), got.begin()));
    // 4410 is not a multiple of 440, so the file wraps in the middle of the eleventh block, and
    // the data must run on there without a gap.
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 880, got.begin() + file.size()));  // it loops

    // Every header taken out was queued again, so the device still holds some and refuses to
    // close.
    EXPECT_EQ(PlatWaveInClose(wi), kPlatWaveStillPlaying);
    ASSERT_EQ(PlatWaveInReset(wi), kPlatMmOk);
    for (PlatWaveHeader& h : headers) {
        EXPECT_TRUE(h.flags & kPlatWhdrDone);
        EXPECT_FALSE(h.flags & kPlatWhdrInQueue);
        // Reset can return a header that is empty or partly filled, so the size is only bounded
        // here.
        EXPECT_LE(h.bytesRecorded, 440u);
        ASSERT_EQ(PlatWaveInUnprepareHeader(wi, &h, sizeof h), kPlatMmOk);
    }
    EXPECT_EQ(PlatWaveInClose(wi), kPlatMmOk);
}
