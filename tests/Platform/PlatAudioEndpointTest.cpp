/*
 * Walks the audio endpoint interfaces as a client would: enumerator, device, audio client, then
 * the render, capture or clock service obtained from it. The fixture holds the enumerator for the
 * length of a test, while the tests keep everything else in local references that are released
 * before TearDown. Where a test needs a certain sink or source, it sets the environment variable
 * before opening the client. Exact counts come from a sink stepped by hand; the timer and capture
 * tests run against real time and compare the sound with a WAV file.
 */
#include "Platform/PlatAudioEndpoint.h"

#include "Platform/PlatMmTimer.h"
#include "tests/Platform/AudioTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace audiotest;

namespace {

// Holds a reference and releases it at the end of the scope.
template <class T>
struct Ref {
    // Takes over the reference that a call hands out and adds none of its own, so a Ref must not
    // be copied: both copies would release the same object.
    T* p = nullptr;
    ~Ref() {
        if (p)
            p->Release();
    }
    T* operator->() const { return p; }
    // Whatever p held before is not released, so a Ref is filled only once.
    void** Out() { return reinterpret_cast<void**>(&p); }
};

class EndpointTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PlatAudioEndpointsRegister();
        ASSERT_EQ(PlatComInitialize(), kPlatOk);
        ASSERT_EQ(PlatComCreateInstance(kPlatClsidDeviceEnumerator, nullptr, 0,
                                        kPlatIidDeviceEnumerator, enumerator.Out()),
                  kPlatOk);
    }
    void TearDown() override {
        if (enumerator.p)
            enumerator.p->Release();
        // Cleared because the member's destructor runs after TearDown and would otherwise release
        // the enumerator a second time, after PlatComUninitialize.
        enumerator.p = nullptr;
        PlatComUninitialize();
    }
    // An initialised client of the default endpoint of `flow`.
    void Open(uint32_t flow, const PlatAudioFormat& format, int64_t duration, Ref<PlatAudioClient>* client) {
        // This reference ends with the function, so the tests go on with a client whose device
        // they no longer hold. Durations count units of 100 ns: 5000000 is 500 ms.
        Ref<PlatAudioDevice> device;
        ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(flow, 0, &device.p), kPlatOk);
        ASSERT_EQ(device->Activate(kPlatIidAudioClient, 0, nullptr, client->Out()), kPlatOk);
        PlatWaveFormatExtensible wave = PlatWaveFormatFromAudio(format);
        ASSERT_EQ(client->p->Initialize(kPlatShareShared, 0, duration, 0, &wave.format, nullptr), kPlatOk);
    }
    Ref<PlatAudioDeviceEnumerator> enumerator;
};

// Keeps the low byte of each unit, which is enough for the ASCII texts compared here; a null
// pointer gives an empty string. The caller still has to free the source.
std::string Narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

}  // namespace

TEST_F(EndpointTest, EndpointsHaveIdsNamesAndFlows) {
    ScopedEnv sink("TL_AUDIO", "null");
    ScopedEnv source("TL_AUDIO_CAPTURE", "silence");
    ScopedEnv extra("TL_AUDIO_EXTRA_ENDPOINTS", "40");
    Ref<PlatAudioDeviceList> list;
    ASSERT_EQ(enumerator->EnumAudioEndpoints(kPlatFlowAll, kPlatEndpointActive, &list.p), kPlatOk);
    uint32_t count = 0;
    ASSERT_EQ(list->GetCount(&count), kPlatOk);
    // One endpoint plus 40 extra ones for each of the two flows: 2 * 41 = 82.
    EXPECT_EQ(count, 82u);
    std::vector<std::string> ids;
    // Render endpoints fill places 0 to 40 and capture endpoints 41 to 81, so these are the first
    // two of each flow, and ids[2] belongs to item 41.
    for (uint32_t i : {0u, 1u, 41u, 42u}) {
        Ref<PlatAudioDevice> device;
        ASSERT_EQ(list->Item(i, &device.p), kPlatOk);
        char16_t* id = nullptr;
        ASSERT_EQ(device->GetId(&id), kPlatOk);
        std::string text = Narrow(id);
        PlatComTaskFree(id);
        // A 17-character flow prefix is followed by a GUID of 38 characters with its braces. The
        // check is fatal because substr(17) below throws on a shorter text.
        ASSERT_EQ(text.size(), 17u + 38u) << text;
        PlatGuid guid;
        EXPECT_EQ(PlatGuidFromText(std::string_view(text).substr(17), &guid), kPlatOk) << text;
        ids.push_back(text);
        Ref<PlatAudioEndpointInfo> info;
        ASSERT_EQ(device->QueryInterface(kPlatIidEndpoint, info.Out()), kPlatOk);
        uint32_t flow = 9;
        ASSERT_EQ(info->GetDataFlow(&flow), kPlatOk);
        EXPECT_EQ(flow, i < 41 ? kPlatFlowRender : kPlatFlowCapture);
    }
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[0], ids[2]);
    EXPECT_EQ(ids[0].substr(0, 17), "{0.0.0.00000000}.");
    EXPECT_EQ(ids[2].substr(0, 17), "{0.0.1.00000000}.");
    // Stable: the default render endpoint has the id of the first listed.
    Ref<PlatAudioDevice> device;
    ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(kPlatFlowRender, 0, &device.p), kPlatOk);
    char16_t* id = nullptr;
    ASSERT_EQ(device->GetId(&id), kPlatOk);
    EXPECT_EQ(Narrow(id), ids[0]);
    PlatComTaskFree(id);
    Ref<PlatPropertyStore> store;
    ASSERT_EQ(device->OpenPropertyStore(0, &store.p), kPlatOk);
    char16_t* desc = nullptr;
    char16_t* name = nullptr;
    ASSERT_EQ(store->GetText(kPlatKeyDeviceDesc, &desc), kPlatOk);
    ASSERT_EQ(store->GetText(kPlatKeyFriendlyName, &name), kPlatOk);
    EXPECT_EQ(Narrow(desc), "Speakers");
    EXPECT_EQ(Narrow(name), "Null Audio");
    PlatComTaskFree(desc);
    PlatComTaskFree(name);
    // A key built from an interface id that names no property must be reported as not found.
    EXPECT_EQ(store->GetText({kPlatIidAudioClient, 1}, &desc), kPlatNotFound);
}

TEST_F(EndpointTest, FormatsAgainstTheMixFormat) {
    Ref<PlatAudioDevice> device;
    ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(kPlatFlowCapture, 0, &device.p), kPlatOk);
    Ref<PlatAudioClient> client;
    ASSERT_EQ(device->Activate(kPlatIidAudioClient, 0, nullptr, client.Out()), kPlatOk);
    PlatWaveFormat* mix = nullptr;
    ASSERT_EQ(client->GetMixFormat(&mix), kPlatOk);
    PlatAudioFormat mixFormat;
    ASSERT_TRUE(PlatWaveFormatToAudio(mix, &mixFormat));
    PlatComTaskFree(mix);
    EXPECT_EQ(mixFormat.rate, 48000u);
    EXPECT_EQ(mixFormat.channels, 2);
    EXPECT_EQ(mixFormat.type, PlatSampleType::F32);
    int64_t def = 0, min = 0;
    ASSERT_EQ(client->GetDevicePeriod(&def, &min), kPlatOk);
    // In units of 100 ns: a default period of 10 ms, which is 480 frames at 48000 Hz, and a
    // minimum of 3 ms.
    EXPECT_EQ(def, 100000);
    EXPECT_EQ(min, 30000);

    struct Case {
        PlatAudioFormat format;
        PlatResult shared, exclusive;
    };
    // Shared mode takes each sample type listed at the mix rate and channel count; another rate or
    // channel count gives kPlatFalse and a suggestion. Exclusive mode also takes mono at 48000 Hz,
    // but neither of the 44100 Hz formats.
    const Case cases[] = {
        {{48000, 2, PlatSampleType::U8}, kPlatOk, kPlatOk},
        {{48000, 2, PlatSampleType::S16}, kPlatOk, kPlatOk},
        {{48000, 2, PlatSampleType::S24}, kPlatOk, kPlatOk},
        {{48000, 2, PlatSampleType::S32}, kPlatOk, kPlatOk},
        {{48000, 2, PlatSampleType::F32}, kPlatOk, kPlatOk},
        {{48000, 1, PlatSampleType::S16}, kPlatFalse, kPlatOk},
        {{44100, 1, PlatSampleType::S16}, kPlatFalse, kPlatAudioUnsupportedFormat},
        {{44100, 2, PlatSampleType::F32}, kPlatFalse, kPlatAudioUnsupportedFormat},
    };
    for (const Case& c : cases) {
        PlatWaveFormatExtensible wave = PlatWaveFormatFromAudio(c.format);
        // Null again for each case, so a suggestion left from the case before cannot satisfy the
        // checks.
        PlatWaveFormat* closest = nullptr;
        EXPECT_EQ(client->IsFormatSupported(kPlatShareShared, &wave.format, &closest), c.shared)
            << c.format.rate << " " << c.format.channels;
        if (c.shared == kPlatFalse) {
            ASSERT_NE(closest, nullptr);
            EXPECT_EQ(closest->channels, 2);
            EXPECT_EQ(closest->samplesPerSec, 48000u);
            PlatComTaskFree(closest);
        } else {
            EXPECT_EQ(closest, nullptr);
        }
        EXPECT_EQ(client->IsFormatSupported(kPlatShareExclusive, &wave.format, nullptr), c.exclusive);
    }
    PlatWaveFormatExtensible bad = PlatWaveFormatFromAudio({48000, 2, PlatSampleType::S16});
    // Twelve bits match none of the sample types above, so even shared mode answers with an error
    // and not with kPlatFalse.
    bad.format.bitsPerSample = 12;
    EXPECT_EQ(client->IsFormatSupported(kPlatShareShared, &bad.format, nullptr), kPlatAudioUnsupportedFormat);
    EXPECT_EQ(client->Initialize(kPlatShareShared, 0, 100000, 0, &bad.format, nullptr),
              kPlatAudioUnsupportedFormat);
    PlatWaveFormatExtensible mono = PlatWaveFormatFromAudio({44100, 1, PlatSampleType::S16});
    // Initialize refuses a format for which IsFormatSupported would only suggest a closest match:
    // it does not convert.
    EXPECT_EQ(client->Initialize(kPlatShareShared, 0, 100000, 0, &mono.format, nullptr),
              kPlatAudioUnsupportedFormat);
    uint32_t frames = 0;
    // Neither failed Initialize may leave the client half open.
    EXPECT_EQ(client->GetBufferSize(&frames), kPlatAudioNotInitialised);
}

// This sink advances only through PlatAudioStep, so padding and clock can be compared with exact
// numbers.
TEST_F(EndpointTest, SteppedRenderPaddingRoomAndClockAreExact) {
    ScopedEnv sink("TL_AUDIO", "stepped");
    Ref<PlatAudioClient> client;
    // 85.3 ms at 48000 Hz: 4095.98 frames, rounded up.
    Open(kPlatFlowRender, {48000, 2, PlatSampleType::S16}, 853333, &client);
    uint32_t size = 0;
    ASSERT_EQ(client->GetBufferSize(&size), kPlatOk);
    EXPECT_EQ(size, 4096u);
    Ref<PlatAudioRenderClient> render;
    Ref<PlatAudioClock> clock;
    ASSERT_EQ(client->GetService(kPlatIidRenderClient, render.Out()), kPlatOk);
    ASSERT_EQ(client->GetService(kPlatIidAudioClock, clock.Out()), kPlatOk);
    uint64_t frequency = 0;
    ASSERT_EQ(clock->GetFrequency(&frequency), kPlatOk);
    EXPECT_EQ(frequency, 48000u);

    uint8_t* data = nullptr;
    EXPECT_EQ(render->GetBuffer(size + 1, &data), kPlatAudioBufferTooLarge);
    ASSERT_EQ(render->GetBuffer(3000, &data), kPlatOk);
    uint8_t* again = nullptr;
    // A second GetBuffer before the first is released is out of order, even though one more frame
    // would fit.
    EXPECT_EQ(render->GetBuffer(1, &again), kPlatAudioOutOfOrder);
    // Both channels of frame n hold n + 1, so the first frame is 1 and no written frame can be
    // mistaken for silence.
    for (uint32_t i = 0; i < 3000 * 2; ++i)
        reinterpret_cast<int16_t*>(data)[i] = int16_t(i / 2 + 1);
    // Releasing more than was taken fails but keeps the buffer pending, which the correct release
    // on the next line relies on.
    EXPECT_EQ(render->ReleaseBuffer(3001, 0), kPlatAudioInvalidSize);
    ASSERT_EQ(render->ReleaseBuffer(3000, 0), kPlatOk);
    uint32_t padding = 0;
    ASSERT_EQ(client->GetCurrentPadding(&padding), kPlatOk);
    EXPECT_EQ(padding, 3000u);
    // With 3000 of 4096 frames queued there is room for 1096, so 1097 must fail.
    EXPECT_EQ(render->GetBuffer(size - 3000 + 1, &data), kPlatAudioBufferTooLarge);
    ASSERT_EQ(render->GetBuffer(size - 3000, &data), kPlatOk);
    // The silent flag stands in for sample data: the test writes nothing into these 1096 frames.
    // The buffer is now full.
    ASSERT_EQ(render->ReleaseBuffer(size - 3000, kPlatBufferFlagSilent), kPlatOk);

    ASSERT_EQ(client->Start(), kPlatOk);
    // Starts at 1 so that a call which stores nothing is not taken for position 0.
    uint64_t position = 1;
    ASSERT_EQ(clock->GetPosition(&position, nullptr), kPlatOk);
    EXPECT_EQ(position, 0u);
    std::vector<int16_t> out(1000 * 2);
    ASSERT_TRUE(PlatAudioStep(1000, out.data()));
    EXPECT_EQ(out[0], 1);
    // Index 1999 is the right channel of frame 999, whose value is 999 + 1.
    EXPECT_EQ(out[2 * 999 + 1], 1000);
    ASSERT_EQ(client->GetCurrentPadding(&padding), kPlatOk);
    EXPECT_EQ(padding, size - 1000);
    ASSERT_EQ(clock->GetPosition(&position, nullptr), kPlatOk);
    EXPECT_EQ(position, 1000u);
    // Past the end of what was written: the clock runs on, the padding is 0.
    ASSERT_TRUE(PlatAudioStep(size, nullptr));
    ASSERT_EQ(client->GetCurrentPadding(&padding), kPlatOk);
    EXPECT_EQ(padding, 0u);
    ASSERT_EQ(clock->GetPosition(&position, nullptr), kPlatOk);
    EXPECT_EQ(position, 1000u + size);
    // The drained buffer can be taken whole again; releasing 0 frames hands it back without
    // queuing anything.
    ASSERT_EQ(render->GetBuffer(size, &data), kPlatOk);
    ASSERT_EQ(render->ReleaseBuffer(0, 0), kPlatOk);
    // Reset is refused while the stream runs; after Stop it also returns the clock to 0.
    EXPECT_EQ(client->Reset(), kPlatAudioNotStopped);
    ASSERT_EQ(client->Stop(), kPlatOk);
    ASSERT_EQ(client->Reset(), kPlatOk);
    ASSERT_EQ(clock->GetPosition(&position, nullptr), kPlatOk);
    EXPECT_EQ(position, 0u);
}

namespace {

// Tops up the render buffer with a 1000 Hz sine. Fill runs once on the test's thread before the
// timer exists and after that from the timer's callback, so next needs no lock. The object must
// outlive the timer, which holds its address.
struct Feeder {
    PlatAudioClient* client;
    PlatAudioRenderClient* render;
    // Frames written so far over all calls; it keeps the sine continuous from one refill to the
    // next.
    uint64_t next = 0;
    std::atomic<bool> failed{false};
    void Fill() {
        uint32_t size = 0, padding = 0;
        if (client->GetBufferSize(&size) != kPlatOk || client->GetCurrentPadding(&padding) != kPlatOk) {
            failed = true;
            return;
        }
        // Playback can only lower the padding after it was read, so this many frames still fit
        // when GetBuffer is called.
        const uint32_t frames = size - padding;
        uint8_t* data = nullptr;
        if (render->GetBuffer(frames, &data) != kPlatOk) {
            failed = true;
            return;
        }
        auto* f = reinterpret_cast<float*>(data);
        for (uint32_t i = 0; i < frames; ++i, ++next) {
            // The test repeats this expression term for term, which lets it compare the floats for
            // equality.
            float v = float(0.5 * std::sin(2 * M_PI * 1000.0 * double(next) / 48000.0));
            f[2 * i] = f[2 * i + 1] = v;
        }
        if (render->ReleaseBuffer(frames, 0) != kPlatOk)
            failed = true;
    }
    static void Tick(uint32_t, void* user) { static_cast<Feeder*>(user)->Fill(); }
};

}  // namespace

TEST_F(EndpointTest, TimerFedRenderPlaysWithoutGaps) {
    TempDir dir;
    const std::string path = dir.Path("render.wav");
    ScopedEnv sink("TL_AUDIO", ("wav:" + path).c_str());
    // Declared outside the block because the file is read only after the block has released the
    // client, and its length is checked against this count.
    uint64_t played = 0;
    {
        Ref<PlatAudioClient> client;
        // 500 ms of room keeps a timer thread that a loaded machine holds back
        // from starving the sink.
        Open(kPlatFlowRender, {48000, 2, PlatSampleType::F32}, 5000000, &client);
        Ref<PlatAudioRenderClient> render;
        Ref<PlatAudioClock> clock;
        ASSERT_EQ(client->GetService(kPlatIidRenderClient, render.Out()), kPlatOk);
        ASSERT_EQ(client->GetService(kPlatIidAudioClock, clock.Out()), kPlatOk);
        Feeder feeder{client.p, render.p};
        // Fills the buffer before Start, so the sink has sound from its first frame and does not
        // wait for the first timer tick.
        feeder.Fill();
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(client->Start(), kPlatOk);
        uint32_t timer = PlatMmTimerStart(10, Feeder::Tick, &feeder);
        ASSERT_NE(timer, 0u);
        // A second of sound, however late a loaded machine runs the threads.
        const auto until = started + std::chrono::seconds(60);
        // Ends after 48000 frames, on a clock error, or at the 60-second limit that keeps a stuck
        // sink from hanging the test.
        while (clock->GetPosition(&played, nullptr) == kPlatOk && played < 48000 &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The timer ends before the stream stops and before the feeder it points to goes out of
        // scope.
        ASSERT_TRUE(PlatMmTimerKill(timer));
        ASSERT_EQ(client->Stop(), kPlatOk);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_FALSE(feeder.failed);
        // Read again after Stop: the clock may have moved since the loop's last look, and the file
        // is compared with the final count.
        ASSERT_EQ(clock->GetPosition(&played, nullptr), kPlatOk);
        // Never faster than real time; a sink that stalled just before the
        // start may catch up by a buffer's worth.
        EXPECT_GE(played, 48000u);
        // 24000 frames are the 500 ms buffer. The elapsed time spans from before Start to after
        // Stop, so it covers the whole playing time.
        EXPECT_LE(double(played), elapsed * 48000.0 + 24000.0);
    }
    std::vector<uint8_t> data = WavData(ReadFile(path));
    // A frame is two 4-byte floats, so 48000 frames would give 384000 bytes.
    ASSERT_EQ(data.size(), played * 8);
    uint64_t mismatches = 0;
    for (uint64_t i = 0; i < played; ++i) {
        float v;
        // Reads the left channel only; Fill writes the same value to both.
        std::memcpy(&v, data.data() + i * 8, 4);
        if (v != float(0.5 * std::sin(2 * M_PI * 1000.0 * double(i) / 48000.0)))
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(EndpointTest, CaptureClientGivesTheFileInPackets) {
    TempDir dir;
    const std::string path = dir.Path("in.wav");
    RunCommand("sox -n -r 48000 -c 2 -b 16 -e signed '" + path + "' synth 0.2 sine 700 vol 0.5");
    std::vector<uint8_t> file = WavData(ReadFile(path));
    // 0.2 s at 48000 Hz is 9600 frames of two 16-bit samples. If sox did not run, the data is
    // empty and the test stops here.
    ASSERT_EQ(file.size(), 9600u * 4);
    ScopedEnv source("TL_AUDIO_CAPTURE", ("wav:" + path).c_str());
    Ref<PlatAudioClient> client;
    Open(kPlatFlowCapture, {48000, 2, PlatSampleType::S16}, 5000000, &client);
    Ref<PlatAudioCaptureClient> capture;
    ASSERT_EQ(client->GetService(kPlatIidCaptureClient, capture.Out()), kPlatOk);
    void* wrong = nullptr;
    // A client opened on a capture endpoint must not hand out the render service.
    EXPECT_EQ(client->GetService(kPlatIidRenderClient, &wrong), kPlatNoInterface);
    ASSERT_EQ(client->Start(), kPlatOk);
    std::vector<uint8_t> got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < file.size() && std::chrono::steady_clock::now() < until) {
        uint32_t next = 0;
        ASSERT_EQ(capture->GetNextPacketSize(&next), kPlatOk);
        // No packet is ready yet; the source delivers in real time, so the loop waits briefly and
        // asks again.
        if (next == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // Packets are one 10 ms period long, so the file's 9600 frames arrive in 20 of them.
        EXPECT_EQ(next, 480u);
        uint8_t* data = nullptr;
        uint32_t frames = 0, flags = 0;
        ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), kPlatOk);
        EXPECT_EQ(frames, 480u);
        EXPECT_EQ(flags, 0u);
        // Copied before ReleaseBuffer, since the packet's memory belongs to the client again after
        // that call.
        got.insert(got.end(), data, data + frames * 4);
        ASSERT_EQ(capture->ReleaseBuffer(frames), kPlatOk);
    }
    ASSERT_EQ(client->Stop(), kPlatOk);
    // Fatal because std::equal reads file.size() bytes from got; it also catches a loop that ended
    // at its time limit.
    ASSERT_GE(got.size(), file.size());
    EXPECT_TRUE(std::equal(file.begin(), file.end(), got.begin()));
}
