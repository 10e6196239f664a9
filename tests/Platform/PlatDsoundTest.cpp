/*
 * Exercises playback and capture of the sound device through sinks and sources chosen by
 * environment variables, which are set before the device is created. With the stepped sink a test
 * pulls the frames itself and compares exact samples; with a wav sink playback runs in real time,
 * so the test sleeps, releases the device and then studies the file. Most steps go through small
 * helpers that build a format, create a buffer, fill it and step the mixer. The fixture resets the
 * test switches on both sides of a test, so injected faults and hardware counts do not leak into
 * the next.
 */
#include "Platform/PlatDsound.h"

#include "Platform/PlatMmTimer.h"
#include "Platform/PlatModule.h"
#include "tests/Platform/AudioTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace audiotest;

namespace {

// Derives the two dependent fields from the others: 44100 Hz, 2 channels and 16 bits give a 4-byte
// frame and 176400 bytes per second.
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

// Releases a sound-device object at the end of the scope.
template <class T>
struct Ref {
    // Owns one reference, or none while null. A copy would release the same reference again, so
    // the raw pointer is what gets passed around. Locals are destroyed in reverse order, so
    // buffers declared after the device are released before it.
    T* p = nullptr;
    ~Ref() {
        if (p)
            p->Release();
    }
    T* operator->() const { return p; }
    // Gives the address of the held pointer, so a Ref can serve directly as an out parameter. A
    // pointer already held would be overwritten without a release, so use it on an empty Ref.
    T** operator&() { return &p; }
};

// Resets the test switches around each test.
class PlatDsound : public ::testing::Test {
  protected:
    void SetUp() override { PlatDsTestReset(); }
    // Runs even when a fatal assertion has ended the test body early.
    void TearDown() override { PlatDsTestReset(); }
};

// Returns null when creation fails; result, if given, receives the code either way. The caller
// owns the returned reference.
PlatDsBuffer* MakeBuffer(PlatDsDevice* ds, uint32_t flags, const PlatWaveFormat& f,
                         uint32_t bytes, PlatResult* result = nullptr) {
    PlatDsBufferDesc d{kPlatDsBufferDescSize, flags, bytes, 0, &f, kPlatDs3dAlgDefault};
    PlatDsBuffer* b = nullptr;
    PlatResult r = ds->CreateSoundBuffer(&d, &b, nullptr);
    if (result)
        *result = r;
    return b;
}

// Copies through a lock that may come back as two spans when the region crosses the end of the
// ring; the second continues at data + n1. A failed assertion here leaves only this helper, not
// the calling test.
void Fill(PlatDsBuffer* b, uint32_t offset, const void* data, uint32_t bytes) {
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_EQ(b->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0), kPlatOk);
    std::memcpy(p1, data, n1);
    if (n2)
        std::memcpy(p2, static_cast<const uint8_t*>(data) + n1, n2);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), kPlatOk);
}

// Returns interleaved stereo: frame n has its left sample at 2n and its right at 2n + 1. The check
// is non-fatal because a fatal one needs a function returning void.
std::vector<int16_t> Step(uint32_t frames) {
    std::vector<int16_t> out(size_t(frames) * 2);
    EXPECT_TRUE(PlatAudioStep(frames, out.data()));
    return out;
}

// Filled by Collect in step with g_names; cleared before each enumeration so that the counts
// belong to one call.
std::vector<PlatGuid> g_seen;
std::vector<std::string> g_names;
// A null id is stored as a fixed placeholder so the list can hold it. Returning 1 asks for the
// next device.
int32_t Collect(const PlatGuid* id, const char* description, const char* module, void*) {
    g_seen.push_back(id ? *id : kPlatDs3dAlgDefault);
    g_names.push_back(std::string(description) + "|" + module);
    return 1;
}

}  // namespace

TEST_F(PlatDsound, LibraryEnumerationAndDeviceIds) {
    ScopedEnv sink("TL_AUDIO", "stepped");
    ScopedEnv source("TL_AUDIO_CAPTURE", "stepped");
    PlatModule* lib = PlatModuleLoad("DSOUND.DLL", nullptr);
    ASSERT_NE(lib, nullptr);
    // The pointer types are taken from the declared functions, so the calls through looked-up
    // symbols keep the right signatures.
    auto enumerate = reinterpret_cast<decltype(&PlatDsEnumerate)>(
        PlatModuleSymbol(lib, "DirectSoundEnumerateA"));
    auto captureEnumerate = reinterpret_cast<decltype(&PlatDsCaptureEnumerate)>(
        PlatModuleSymbol(lib, "DirectSoundCaptureEnumerateA"));
    auto getId = reinterpret_cast<decltype(&PlatDsGetDeviceId)>(PlatModuleSymbol(lib, "GetDeviceID"));
    for (const char* name : {"DirectSoundCreate8", "DirectSoundCreate", "DirectSoundCaptureCreate8",
                             "DirectSoundCaptureCreate"})
        EXPECT_NE(PlatModuleSymbol(lib, name), nullptr) << name;
    // Stops before the calls below would go through a null pointer.
    ASSERT_TRUE(enumerate && captureEnumerate && getId);

    g_seen.clear();
    g_names.clear();
    ASSERT_EQ(enumerate(Collect, nullptr), kPlatOk);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0], kPlatDs3dAlgDefault);  // the primary pseudo-device
    EXPECT_EQ(g_names[0], "Primary Sound Driver|");
    EXPECT_EQ(g_seen[1], kPlatDsPlaybackDevice);
    // The second entry's name follows the sink chosen in the environment.
    std::string stepped = "Stepped Audio|";
    stepped += kPlatDsDriverModule;
    EXPECT_EQ(g_names[1], stepped);
    PlatGuid id{};
    // The default id is resolved to the concrete device, the same one the enumeration listed
    // second.
    ASSERT_EQ(getId(&kPlatDsDefaultPlayback, &id), kPlatOk);
    EXPECT_EQ(id, g_seen[1]);

    g_seen.clear();
    g_names.clear();
    ASSERT_EQ(captureEnumerate(Collect, nullptr), kPlatOk);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_names[0], "Primary Sound Capture Driver|");
    EXPECT_EQ(g_names[1], std::string("Stepped Capture|") + kPlatDsDriverModule);
    ASSERT_EQ(getId(&kPlatDsDefaultVoiceCapture, &id), kPlatOk);
    EXPECT_EQ(id, kPlatDsCaptureDevice);
    EXPECT_EQ(getId(nullptr, &id), kPlatInvalidArg);
    PlatModuleFree(lib);

    PlatModule* lib3d = PlatModuleLoad("dsound3d.dll", nullptr);
    EXPECT_NE(lib3d, nullptr);
    PlatModuleFree(lib3d);

    PlatDsDevice* ds = nullptr;
    // The id of a property set names no playback device, and below a playback id is no capture
    // device either; both answer as a missing driver.
    EXPECT_EQ(PlatDsCreate8(&kPlatEax2Buffer, &ds, nullptr), kPlatDsNoDriver);
    EXPECT_EQ(ds, nullptr);
    PlatDsCapture* cap = nullptr;
    EXPECT_EQ(PlatDsCaptureCreate8(&kPlatDsPlaybackDevice, &cap, nullptr), kPlatDsNoDriver);
}

std::vector<std::string> g_audioLog;
void CollectAudioLog(const char* line) { g_audioLog.push_back(line); }

// A sink that cannot open leaves nothing to play into: device creation
// fails as with no driver and the reason is logged, rather than buffers
// that answer "playing" and never move.
TEST_F(PlatDsound, DeviceCreationFailsWhenTheSinkCannotOpen) {
    // The first case fails on a folder that does not exist, the second on a value that names no
    // sink. The reason is text that the log line must contain.
    struct Case {
        const char* sink;
        const char* reason;
    } const cases[] = {
        {"wav:/nonexistent-folder/below/out.wav", "/nonexistent-folder/below/out.wav"},
        {"loudspeaker", "TL_AUDIO: unknown value \"loudspeaker\""},
    };
    PlatAudioSetLog(CollectAudioLog);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sink);
        g_audioLog.clear();
        ScopedEnv sink("TL_AUDIO", c.sink);
        // Starts as a non-null dummy, so the null check shows that the failing call cleared the
        // out parameter.
        PlatDsDevice* ds = reinterpret_cast<PlatDsDevice*>(uintptr_t(1));
        EXPECT_EQ(PlatDsCreate8(nullptr, &ds, nullptr), kPlatDsNoDriver);
        EXPECT_EQ(ds, nullptr);
        ASSERT_EQ(g_audioLog.size(), 1u);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(g_audioLog[0].rfind("DirectSound: no playback device: ", 0), 0u) << g_audioLog[0];
        EXPECT_NE(g_audioLog[0].find(c.reason), std::string::npos) << g_audioLog[0];
    }
    // Detaches the collector before the successful attempt.
    PlatAudioSetLog(nullptr);

    // The failed attempts leave no device behind: the next one opens the sink.
    ScopedEnv sink("TL_AUDIO", "stepped");
    Ref<PlatDsDevice> ds;
    ASSERT_EQ(PlatDsCreate8(nullptr, &ds, nullptr), kPlatOk);
    // No samples are wanted here; success alone shows that the sink is open.
    EXPECT_TRUE(PlatAudioStep(16, nullptr));
}

TEST_F(PlatDsound, DeviceLevelsCapsAndPrimaryBuffer) {
    ScopedEnv sink("TL_AUDIO", "stepped");
    Ref<PlatDsDevice> ds;
    ASSERT_EQ(PlatDsCreate8(nullptr, &ds, nullptr), kPlatOk);

    // An unknown window handle and, below, an unknown level are each refused.
    EXPECT_EQ(ds->SetCooperativeLevel(0x1234567, kPlatDsLevelPriority), kPlatInvalidArg);
    EXPECT_EQ(ds->SetCooperativeLevel(PlatDsDesktopWindow(), 9), kPlatInvalidArg);
    PlatWindowRegisterClass("PlatDsoundTest",
                            [](PlatWnd, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
    PlatWnd wnd = PlatWindowCreate("PlatDsoundTest", "sound");
    ASSERT_NE(wnd, 0u);
    // Deliberately the normal level: the primary format change further down must first be refused
    // for lack of priority.
    EXPECT_EQ(ds->SetCooperativeLevel(wnd, kPlatDsLevelNormal), kPlatOk);

    PlatDsCaps caps{};
    // The caller states the structure's size before the call; zero is refused.
    EXPECT_EQ(ds->GetCaps(&caps), kPlatInvalidArg);  // no size
    caps.size = sizeof caps;
    ASSERT_EQ(ds->GetCaps(&caps), kPlatOk);
    EXPECT_EQ(caps.minSecondaryRate, 100u);
    EXPECT_EQ(caps.maxSecondaryRate, 200000u);
    EXPECT_EQ(caps.freeHwMixingStreaming, 0u);
    EXPECT_EQ(caps.freeHw3dStreaming, 0u);
    uint32_t speakers = 0;
    ASSERT_EQ(ds->GetSpeakerConfig(&speakers), kPlatOk);
    EXPECT_EQ(speakers, kPlatDsSpeakerStereo);

    // Both description sizes make a primary buffer; others are refused.
    for (uint32_t size : {kPlatDsBufferDescSize, kPlatDsBufferDescSizeOld, 24u}) {
        // A primary buffer is described with no length and no format of its own. Only the 24-byte
        // size must fail, and then b stays null.
        PlatDsBufferDesc d{size, kPlatDsbPrimary | kPlatDsbCtrl3d, 0, 0, nullptr, {}};
        PlatDsBuffer* b = nullptr;
        PlatResult r = ds->CreateSoundBuffer(&d, &b, nullptr);
        EXPECT_EQ(r, size == 24 ? kPlatInvalidArg : kPlatOk) << size;
        if (b)
            b->Release();
    }
    PlatDsBufferDesc d{kPlatDsBufferDescSize, kPlatDsbPrimary | kPlatDsbCtrl3d, 0, 0, nullptr, {}};
    Ref<PlatDsBuffer> primary;
    ASSERT_EQ(ds->CreateSoundBuffer(&d, &primary, nullptr), kPlatOk);
    PlatWaveFormat f{};
    uint32_t written = 0;
    ASSERT_EQ(primary->GetFormat(&f, sizeof f, &written), kPlatOk);
    // The format before anyone has set one.
    EXPECT_EQ(f.samplesPerSec, 44100u);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.bitsPerSample, 16);
    const PlatWaveFormat mono22 = Pcm(22050, 1, 16);
    EXPECT_EQ(primary->SetFormat(&mono22), kPlatDsPriorityNeeded);
    ASSERT_EQ(ds->SetCooperativeLevel(PlatDsDesktopWindow(), kPlatDsLevelPriority), kPlatOk);
    // Priority is held by now, so this refusal is about the six channels and not about the level.
    const PlatWaveFormat wide = Pcm(44100, 6, 16);
    EXPECT_EQ(primary->SetFormat(&wide), kPlatDsBadFormat);
    ASSERT_EQ(primary->SetFormat(&mono22), kPlatOk);
    ASSERT_EQ(primary->GetFormat(&f, sizeof f, &written), kPlatOk);
    EXPECT_EQ(f.samplesPerSec, 22050u);
    PlatAudioFormat sinkFormat;
    ASSERT_TRUE(PlatAudioSinkFormat(&sinkFormat));
    // Setting the primary's format has reached the sink as well: it now runs at 22050 Hz in mono.
    EXPECT_EQ(sinkFormat.rate, 22050u);
    EXPECT_EQ(sinkFormat.channels, 1);
    EXPECT_EQ(primary->Play(0, 0, kPlatDsPlayLooping), kPlatOk);
    Ref<PlatDs3dListener> listener;
    EXPECT_EQ(primary->QueryInterface(kPlatIidDs3dListener, reinterpret_cast<void**>(&listener)),
              kPlatOk);

    // Software only: hardware buffers are refused and property sets unsupported.
    const PlatWaveFormat pcm = Pcm(44100, 1, 16);
    PlatResult r;
    EXPECT_EQ(MakeBuffer(ds.p, kPlatDsbHardware | kPlatDsbCtrl3d, pcm, 16, &r), nullptr);
    EXPECT_TRUE(PlatFailed(r));
    // Positioning in space and manual panning exclude each other.
    EXPECT_EQ(MakeBuffer(ds.p, kPlatDsbCtrl3d | kPlatDsbCtrlPan, pcm, 16, &r), nullptr);
    EXPECT_EQ(r, kPlatInvalidArg);
    const PlatWaveFormat stereo = Pcm(44100, 2, 16);
    EXPECT_EQ(MakeBuffer(ds.p, kPlatDsbCtrl3d, stereo, 16, &r), nullptr);  // 3D wants mono
    // One byte is less than a single 2-byte frame.
    EXPECT_EQ(MakeBuffer(ds.p, 0, pcm, 1, &r), nullptr);
    EXPECT_EQ(r, kPlatInvalidArg);
    Ref<PlatDsBuffer> soft;
    soft.p = MakeBuffer(ds.p, kPlatDsbCtrl3d, pcm, 16);
    ASSERT_NE(soft.p, nullptr);
    Ref<PlatKsPropertySet> props;
    ASSERT_EQ(soft->QueryInterface(kPlatIidKsPropertySet, reinterpret_cast<void**>(&props)),
              kPlatOk);
    // Starts non-zero so that the zero below proves the call wrote it.
    uint32_t support = 7;
    EXPECT_EQ(props->QuerySupport(kPlatEax2Listener, 1, &support), kPlatDsUnsupported);
    EXPECT_EQ(support, 0u);
    // Pan and frequency can be changed only if the buffer was created with their control flags;
    // this one has just the 3D flag.
    EXPECT_EQ(soft->SetPan(100), kPlatDsControlUnavailable);
    EXPECT_EQ(soft->SetFrequency(100), kPlatDsControlUnavailable);
    PlatWindowDestroy(wnd);
}

// Volume 0, pan 0 and the mix rate reach the sink unchanged; 8-bit data is
// unsigned; half the frequency plays each frame twice as long.
TEST_F(PlatDsound, MixesExactlyAndResamples) {
    ScopedEnv sink("TL_AUDIO", "stepped");
    Ref<PlatDsDevice> ds;
    ASSERT_EQ(PlatDsCreate8(nullptr, &ds, nullptr), kPlatOk);
    const uint32_t kFrames = 1000;
    std::vector<int16_t> data(kFrames * 2);
    // Neighbouring samples differ by 37, modulo 65536, so a swapped channel or a shift by one
    // frame would show.
    for (uint32_t i = 0; i < data.size(); ++i)
        data[i] = int16_t(i * 37 - 20000);
    Ref<PlatDsBuffer> b;
    b.p = MakeBuffer(ds.p, kPlatDsbCtrlVolume | kPlatDsbCtrlPan | kPlatDsbCtrlFrequency,
                     Pcm(44100, 2, 16), kFrames * 4);
    ASSERT_NE(b.p, nullptr);
    Fill(b.p, 0, data.data(), kFrames * 4);
    ASSERT_EQ(b->Play(0, 0, 0), kPlatOk);
    std::vector<int16_t> out = Step(600);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
    uint32_t play = 0, write = 0;
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), kPlatOk);
    EXPECT_EQ(play, 600u * 4);
    // 441 frames are 10 ms at 44100 Hz: 1041 * 4 = 4164, which wraps in the 4000-byte ring to 164.
    EXPECT_EQ(write, (600u + 441) * 4 % 4000);  // 10 ms ahead, around the ring
    out = Step(600);  // runs out after 400 frames, then silence
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 800, data.begin() + 1200));
    EXPECT_TRUE(std::all_of(out.begin() + 800, out.end(), [](int16_t v) { return v == 0; }));
    uint32_t status = 0;
    ASSERT_EQ(b->GetStatus(&status), kPlatOk);
    EXPECT_EQ(status & kPlatDsStatusPlaying, 0u);

    // Half the rate: a step of half a frame, interpolated between frames.
    ASSERT_EQ(b->SetFrequency(22050), kPlatOk);
    ASSERT_EQ(b->SetCurrentPosition(0), kPlatOk);
    ASSERT_EQ(b->Play(0, 0, 0), kPlatOk);
    // 1000 source frames last 2000 output frames at half rate; the ten extra show the silence
    // after the end.
    out = Step(2 * kFrames + 10);
    // Output frame n, for even n, is source frame n / 2, whose left sample sits at data[n]. So
    // frame 4 equals data[4], and frame 5 lies midway between data[4] and data[6]. The bound keeps
    // data[n + 2] inside the vector.
    for (uint32_t n = 0; n + 2 < 2 * kFrames; n += 2) {
        ASSERT_EQ(out[2 * n], data[n]) << n;  // whole frames
        ASSERT_NEAR(out[2 * (n + 1)], (data[n] + data[n + 2]) / 2.0, 1.0) << n;
    }
    // Output frame 1998 falls on source frame 999, the last one.
    EXPECT_NE(out[2 * (2 * kFrames - 2)], 0);
    EXPECT_EQ(out[2 * (2 * kFrames + 2)], 0);  // done after twice the length
    ASSERT_EQ(b->GetStatus(&status), kPlatOk);
    EXPECT_EQ(status & kPlatDsStatusPlaying, 0u);

    // Unsigned 8-bit mono goes to both channels.
    Ref<PlatDsBuffer> u8;
    u8.p = MakeBuffer(ds.p, 0, Pcm(44100, 1, 8), 64);
    ASSERT_NE(u8.p, nullptr);
    // Unsigned 8-bit silence is 0x80, so this is 64 above it, and 64 * 256 gives the 16384
    // expected below. The first buffer has finished and adds nothing.
    std::vector<uint8_t> bytes(64, 0x80 + 64);
    Fill(u8.p, 0, bytes.data(), 64);
    ASSERT_EQ(u8->Play(0, 0, kPlatDsPlayLooping), kPlatOk);
    out = Step(200);  // loops
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 16384; }));
    EXPECT_EQ(u8->SetVolume(-100), kPlatDsControlUnavailable);

    // Lock wraps; a pointer from elsewhere is refused.
    void *p1, *p2;
    uint32_t n1, n2;
    // 1000 bytes remain from offset 3000 to the end of the 4000-byte ring; the other 1000 come
    // from its start.
    ASSERT_EQ(b->Lock(3000, 2000, &p1, &n1, &p2, &n2, 0), kPlatOk);
    EXPECT_EQ(n1, 1000u);
    EXPECT_EQ(n2, 1000u);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), kPlatOk);
    EXPECT_EQ(b->Unlock(bytes.data(), 4, nullptr, 0), kPlatInvalidArg);
    // An offset equal to the buffer size is already outside.
    EXPECT_EQ(b->Lock(4000, 4, &p1, &n1, &p2, &n2, 0), kPlatInvalidArg);
    // Zero is full volume, so there is no positive setting. The two frequencies below are each one
    // step outside the 100 to 200000 range.
    EXPECT_EQ(b->SetVolume(1), kPlatInvalidArg);
    EXPECT_EQ(b->SetFrequency(99), kPlatInvalidArg);
    EXPECT_EQ(b->SetFrequency(200001), kPlatInvalidArg);
}

TEST_F(PlatDsound, VolumeAndPanLevelsInTheWavSink) {
    TempDir dir;
    const std::string path = dir.Path("tone.wav");
    const std::string trimmed = dir.Path("trimmed.wav");
    {
        // The environment, device and buffer live only in this block, so they are released before
        // the file is read back.
        ScopedEnv sink("TL_AUDIO", ("wav:" + path).c_str());
        Ref<PlatDsDevice> ds;
        ASSERT_EQ(PlatDsCreate8(nullptr, &ds, nullptr), kPlatOk);
        Ref<PlatDsBuffer> b;
        b.p = MakeBuffer(ds.p, kPlatDsbCtrlVolume | kPlatDsbCtrlPan, Pcm(44100, 1, 16), 44100 * 2);
        ASSERT_NE(b.p, nullptr);
        // A whole number of periods lets the loop join without a jump that would disturb the level
        // measured later.
        std::vector<int16_t> tone(44100);  // exactly 1000 periods
        for (uint32_t n = 0; n < tone.size(); ++n)
            tone[n] = Sine16(n, 1000, 44100, 0.5);
        Fill(b.p, 0, tone.data(), 44100 * 2);
        // Levels are in hundredths of a decibel. -600 lowers both sides by 6 dB, and pan 1000
        // takes another 10 dB from the left, giving -16 and -6.
        ASSERT_EQ(b->SetVolume(-600), kPlatOk);
        ASSERT_EQ(b->SetPan(1000), kPlatOk);
        ASSERT_EQ(b->Play(0, 0, kPlatDsPlayLooping), kPlatOk);
        // This sink plays in real time, so the amount recorded varies; the checks below need only
        // a minimum.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_EQ(b->Stop(), kPlatOk);
    }
    // Only the part that played: from the first to the last non-zero frame.
    std::vector<uint8_t> file = ReadFile(path);
    std::vector<uint8_t> data = WavData(file);
    ASSERT_GT(data.size(), 44100u);
    // Four bytes make one stereo 16-bit frame.
    size_t begin = 0, end = data.size() / 4;
    auto silent = [&](size_t frame) {
        return std::all_of(data.begin() + frame * 4, data.begin() + frame * 4 + 4,
                           [](uint8_t v) { return v == 0; });
    };
    // Trims only from the ends, so zero crossings within the tone are kept. Leading or trailing
    // silence would pull the RMS down.
    while (begin < end && silent(begin))
        ++begin;
    while (end > begin && silent(end - 1))
        --end;
    ASSERT_GT(end - begin, 4410u);
    const double seconds = double(end - begin) / 44100;
    // The s suffix makes sox count samples instead of seconds.
    RunCommand("sox '" + path + "' '" + trimmed + "' trim " + std::to_string(begin) + "s " +
               std::to_string(end - begin) + "s 2>&1");
    // Measures one channel: remix picks it, and the stat report, which sox writes to the error
    // stream, is redirected into the text.
    auto rms = [&](int channel) {
        std::string text = RunCommand("sox '" + trimmed + "' -n remix " + std::to_string(channel) +
                                      " stat 2>&1");
        size_t at = text.find("RMS     amplitude:");
        EXPECT_NE(at, std::string::npos) << text;
        // 18 is the length of the label searched for. A missing label yields 0, whose logarithm
        // cannot meet the tolerance.
        return at == std::string::npos ? 0.0 : std::strtod(text.c_str() + at + 18, nullptr);
    };
    ASSERT_GT(seconds, 0.1);
    // The RMS of a sine with amplitude 0.5, about 0.354; the right channel should therefore
    // measure about 0.177 and the left about 0.056.
    const double source = 0.5 / std::sqrt(2.0);
    const double left = 20 * std::log10(rms(1) / source);
    const double right = 20 * std::log10(rms(2) / source);
    EXPECT_NEAR(left, -16.0, 0.1);  // volume and the pan toward the right
    EXPECT_NEAR(right, -6.0, 0.1);
}

namespace {

// Starts at 3, not zero, so trimming silence finds the true first sample. Values repeat only after
// 65536 samples, and one ring of 20480 samples later they differ by 12288, so stale ring content
// is noticed.
int16_t Pattern(uint64_t n) { return int16_t(uint16_t(n * 7 + 3)); }

// Refills the looping ring behind the play cursor with the running pattern.
struct RingFeeder {
    // Borrowed: the buffer must outlive the timer that calls Tick.
    PlatDsBuffer* buffer;
    uint32_t size;
    // Counts samples, not bytes. It fixes both the next pattern value and, doubled and wrapped,
    // the next ring offset.
    uint64_t written = 0;  // samples
    // Set from the timer callback while the test thread sleeps, and read by the test afterwards.
    std::atomic<bool> failed{false};
    // Continues the pattern across both spans of the lock, so a wrap at the ring's end leaves no
    // break. If the lock fails nothing is counted as written.
    void Write(uint32_t offset, uint32_t bytes) {
        void *p1, *p2;
        uint32_t n1, n2;
        if (buffer->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0) != kPlatOk) {
            failed = true;
            return;
        }
        // Without a wrap n2 is 0 and the second span's loop does nothing.
        for (auto [p, n] : {std::pair{p1, n1}, std::pair{p2, n2}})
            for (uint32_t i = 0; i < n / 2; ++i) {
                int16_t v = Pattern(written++);
                std::memcpy(static_cast<uint8_t*>(p) + 2 * i, &v, 2);
            }
        buffer->Unlock(p1, n1, p2, n2);
    }
    static void Tick(uint32_t, void* user) {
        auto* f = static_cast<RingFeeder*>(user);
        uint32_t play = 0;
        if (f->buffer->GetCurrentPosition(&play, nullptr) != kPlatOk) {
            f->failed = true;
            return;
        }
        // Writes from the last written position up to the play cursor. After the first full fill,
        // at is 0; with play at 1764 it writes 1764 bytes, and the next tick starts from 1764.
        const uint32_t at = uint32_t(f->written * 2 % f->size);
        // Adding size before subtracting keeps the unsigned difference from going below zero.
        // Equal positions count as nothing to do, so ticks must come more often than the ring
        // plays round, about 232 ms for 40960 bytes of 44100 Hz stereo.
        const uint32_t bytes = (play + f->size - at) % f->size;
        if (bytes)
            f->Write(at, bytes);
    }
};

}  // namespace

TEST_F(PlatDsound, RingRefilledBehindThePlayCursorReachesTheSink) {
    TempDir dir;
    const std::string path = dir.Path("ring.wav");
    uint64_t written = 0;
    {
        ScopedEnv sink("TL_AUDIO", ("wav:" + path).c_str());
        Ref<PlatDsDevice> ds;
        ASSERT_EQ(PlatDsCreate8(nullptr, &ds, nullptr), kPlatOk);
        Ref<PlatDsBuffer> b;
        b.p = MakeBuffer(ds.p, kPlatDsbCtrlVolume | kPlatDsbCtrlPan | kPlatDsbCtrlFrequency |
                                   kPlatDsbExactPosition,
                         Pcm(44100, 2, 16), 40960);
        ASSERT_NE(b.p, nullptr);
        ASSERT_EQ(b->SetFrequency(44100), kPlatOk);
        RingFeeder feeder{b.p, 40960};
        // The ring is full before playback starts, so the ticks only replace what has been played.
        feeder.Write(0, 40960);
        ASSERT_EQ(b->Play(0, 0, kPlatDsPlayLooping), kPlatOk);
        uint32_t timer = PlatMmTimerStart(10, RingFeeder::Tick, &feeder);
        ASSERT_NE(timer, 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        // The timer goes first, because its callback uses both the buffer and the feeder, and the
        // feeder's count is read right after.
        ASSERT_TRUE(PlatMmTimerKill(timer));
        ASSERT_EQ(b->Stop(), kPlatOk);
        EXPECT_FALSE(feeder.failed);
        written = feeder.written;
    }
    std::vector<uint8_t> data = WavData(ReadFile(path));
    std::vector<int16_t> samples(data.size() / 2);
    std::memcpy(samples.data(), data.data(), samples.size() * 2);
    // The file may hold silence around the sound; the comparison starts at the first non-zero
    // sample, which has to be Pattern(0).
    size_t begin = 0;
    while (begin < samples.size() && samples[begin] == 0)
        ++begin;
    size_t end = samples.size();
    while (end > begin && samples[end - 1] == 0)
        --end;
    // 61440 samples are three rings, about 0.7 s of the 1.2 s slept.
    ASSERT_GT(end - begin, size_t(40960 / 2 * 3));  // past the ring several times
    // More sound than was written would mean that old ring content had been replayed.
    ASSERT_LE(end - begin, written);
    // One running count covers both channels, so a dropped, repeated or silent sample fails at the
    // place where it occurs.
    for (size_t i = begin; i < end; ++i)
        ASSERT_EQ(samples[i], Pattern(i - begin)) << "sample " << i - begin;
}

TEST_F(PlatDsound, DuplicatesShareDataWithTheirOwnCursors) {
    ScopedEnv sink("TL_AUDIO", "stepped");
    Ref<PlatDsDevice> ds;
    ASSERT_EQ(PlatDsCreate8(nullptr, &ds, nullptr), kPlatOk);
    // Values reach 12750 at most, so the sum of two voices stays well below clipping and can be
    // compared exactly.
    std::vector<int16_t> data(256);
    for (uint32_t i = 0; i < data.size(); ++i)
        data[i] = int16_t(i * 50);
    // Held as a raw pointer because the test releases it midway and checks the returned count.
    PlatDsBuffer* original = MakeBuffer(ds.p, kPlatDsbCtrlVolume, Pcm(44100, 1, 16), 512);
    ASSERT_NE(original, nullptr);
    Fill(original, 0, data.data(), 512);
    Ref<PlatDsBuffer> dup;
    ASSERT_EQ(ds->DuplicateSoundBuffer(original, &dup), kPlatOk);
    // The original starts at sample 100 and the duplicate at 0, so frame 0 must be 5000 + 0.
    ASSERT_EQ(original->SetCurrentPosition(100 * 2), kPlatOk);
    ASSERT_EQ(original->Play(0, 0, kPlatDsPlayLooping), kPlatOk);
    ASSERT_EQ(dup->Play(0, 0, kPlatDsPlayLooping), kPlatOk);
    std::vector<int16_t> out = Step(50);
    for (uint32_t n = 0; n < 50; ++n)
        ASSERT_EQ(out[2 * n], data[n] + data[n + 100]) << n;
    // The duplicate's controls are its own.
    ASSERT_EQ(dup->SetVolume(-10000), kPlatOk);
    out = Step(10);
    for (uint32_t n = 0; n < 10; ++n)
        ASSERT_NEAR(out[2 * n], data[150 + n], 1) << n;
    ASSERT_EQ(dup->SetVolume(0), kPlatOk);
    // Releasing the original leaves the duplicate playing the shared data.
    EXPECT_EQ(original->Release(), 0u);
    out = Step(300);
    // The duplicate advanced while muted: 50 + 10 steps put it at 60, and it wraps to 0 at n =
    // 196.
    for (uint32_t n = 0; n < 300; ++n)
        ASSERT_EQ(out[2 * n], data[(60 + n) % 256]) << n;
    uint32_t status = 0, play = 0;
    ASSERT_EQ(dup->GetStatus(&status), kPlatOk);
    EXPECT_TRUE(status & kPlatDsStatusPlaying);
    ASSERT_EQ(dup->GetCurrentPosition(&play, nullptr), kPlatOk);
    // 60 + 300 = 360 frames, which is sample 104 of the ring, or byte 208.
    EXPECT_EQ(play, (360u % 256) * 2);
}

TEST_F(PlatDsound, ThreeDimensionalSettingsApplyAtCommit) {
    ScopedEnv sink("TL_AUDIO", "stepped");
    Ref<PlatDsDevice> ds;
    ASSERT_EQ(PlatDsCreate8(nullptr, &ds, nullptr), kPlatOk);
    // The listener interface is asked of a primary buffer created with 3D control.
    PlatDsBufferDesc d{kPlatDsBufferDescSize, kPlatDsbPrimary | kPlatDsbCtrl3d, 0, 0, nullptr, {}};
    Ref<PlatDsBuffer> primary;
    ASSERT_EQ(ds->CreateSoundBuffer(&d, &primary, nullptr), kPlatOk);
    Ref<PlatDs3dListener> listener;
    ASSERT_EQ(primary->QueryInterface(kPlatIidDs3dListener, reinterpret_cast<void**>(&listener)),
              kPlatOk);
    Ref<PlatDsBuffer> b;
    b.p = MakeBuffer(ds.p, kPlatDsbCtrl3d | kPlatDsbCtrlVolume | kPlatDsbMuteAtMaxDistance,
                     Pcm(44100, 1, 16), 64);
    ASSERT_NE(b.p, nullptr);
    // A constant input makes the output samples a direct reading of the channel gains.
    std::vector<int16_t> dc(32, 16384);  // 0.5
    Fill(b.p, 0, dc.data(), 64);
    Ref<PlatDs3dBuffer> b3;
    ASSERT_EQ(b->QueryInterface(kPlatIidDs3dBuffer, reinterpret_cast<void**>(&b3)), kPlatOk);
    ASSERT_EQ(b3->SetMinDistance(1, kPlatDs3dImmediate), kPlatOk);
    ASSERT_EQ(b3->SetMaxDistance(100, kPlatDs3dImmediate), kPlatOk);
    ASSERT_EQ(b->Play(0, 0, kPlatDsPlayLooping), kPlatOk);
    auto level = [](int16_t v) { return v / 32768.0; };
    // Straight ahead, each side gets the cosine of 45 degrees, so 0.5 becomes about 0.354 per
    // channel.
    const double centre = 0.5 * std::cos(M_PI / 4);

    ASSERT_EQ(b3->SetPosition(10, 0, 0, kPlatDs3dDeferred), kPlatOk);
    std::vector<int16_t> out = Step(8);
    EXPECT_NEAR(level(out[0]), centre, 1e-4);  // not yet committed: at the listener
    EXPECT_NEAR(level(out[1]), centre, 1e-4);
    PlatDsVector pos{};
    // The getter already answers the pending position although the mixer still uses the old one.
    ASSERT_EQ(b3->GetPosition(&pos), kPlatOk);
    EXPECT_EQ(pos.x, 10.0f);

    // With a minimum of 1, distance 10 and rolloff 1 give 1 / (1 + 9) = 1/10, and rolloff 2 gives
    // 1 / (1 + 18) = 1/19. The distance of 150 exceeds the maximum of 100, where the buffer's flag
    // mutes it.
    struct Case {
        float x, y, z, rolloff;
        double left, right;
    };
    // Inverse-distance rolloff min / (min + rolloff (d - min)) and the pan by azimuth.
    const Case cases[] = {
        {10, 0, 0, 1, 0, 0.5 / 10},
        {-10, 0, 0, 1, 0.5 / 10, 0},
        {0, 0, 10, 1, centre / 10, centre / 10},
        {0, 0, -10, 2, centre / 19, centre / 19},
        {0, 0, 0.5f, 1, centre, centre},  // inside the minimum distance
        {0, 0, 150, 1, 0, 0},             // muted beyond the maximum
    };
    for (const Case& c : cases) {
        // Position and rolloff are both left pending and take effect together at the commit.
        ASSERT_EQ(b3->SetPosition(c.x, c.y, c.z, kPlatDs3dDeferred), kPlatOk);
        ASSERT_EQ(listener->SetRolloffFactor(c.rolloff, kPlatDs3dDeferred), kPlatOk);
        ASSERT_EQ(listener->CommitDeferredSettings(), kPlatOk);
        out = Step(8);
        // Indexes 14 and 15 are the left and right samples of the last of the eight frames.
        EXPECT_NEAR(level(out[14]), c.left, 1e-4) << c.x << "," << c.z;
        EXPECT_NEAR(level(out[15]), c.right, 1e-4) << c.x << "," << c.z;
    }
    // The listener turned to face +x hears a source at +x ahead; head-relative
    // positions ignore the listener.
    ASSERT_EQ(b3->SetPosition(10, 0, 0, kPlatDs3dImmediate), kPlatOk);
    ASSERT_EQ(listener->SetRolloffFactor(1, kPlatDs3dImmediate), kPlatOk);
    // The first three numbers are the front direction, the last three the top.
    ASSERT_EQ(listener->SetOrientation(1, 0, 0, 0, 1, 0, kPlatDs3dImmediate), kPlatOk);
    out = Step(8);
    EXPECT_NEAR(level(out[14]), centre / 10, 1e-4);
    EXPECT_NEAR(level(out[15]), centre / 10, 1e-4);
    // The source is still at (10, 0, 0), now measured from the head, so it moves from ahead back
    // to the right side.
    ASSERT_EQ(b3->SetMode(kPlatDs3dModeHeadRelative, kPlatDs3dImmediate), kPlatOk);
    out = Step(8);
    EXPECT_NEAR(level(out[15]), 0.5 / 10, 1e-4);
    // A head-relative source ahead with a cone of 90 degrees inside, 180
    // outside and -20 dB beyond: facing the listener it is full, facing away
    // the outside volume, between the two a blend.
    ASSERT_EQ(b3->SetPosition(0, 0, 10, kPlatDs3dImmediate), kPlatOk);
    ASSERT_EQ(b3->SetConeAngles(90, 180, kPlatDs3dImmediate), kPlatOk);
    ASSERT_EQ(b3->SetConeOutsideVolume(-2000, kPlatDs3dImmediate), kPlatOk);
    // The listener lies toward -z from the source. Cone angles are full widths, so (1, 0, -1), 45
    // degrees off, sits on the inner edge, and (1, 0, 0), 90 degrees off, on the outer. The last
    // entry is 60 degrees off, a full width of 120: 1 - 0.9 * 30 / 90 = 0.7. The outside gain of
    // 0.1 is -20 dB.
    const struct {
        float x, y, z;
        double gain;
    } cones[] = {{0, 0, -1, 1.0}, {0, 0, 1, 0.1}, {1, 0, -1, 1.0}, {1, 0, 0, 0.1},
                 {std::sin(float(M_PI) / 3), 0, -std::cos(float(M_PI) / 3), 1.0 - 0.9 * (120 - 90) / 90.0}};
    for (const auto& c : cones) {
        ASSERT_EQ(b3->SetConeOrientation(c.x, c.y, c.z, kPlatDs3dImmediate), kPlatOk);
        out = Step(8);
        EXPECT_NEAR(level(out[15]), centre / 10 * c.gain, 1e-4) << c.x << "," << c.z;
    }
    // Front and top point the same way, which defines no orientation. Below, a zero minimum
    // distance and an outer cone narrower than the inner are refused too.
    EXPECT_EQ(listener->SetOrientation(1, 0, 0, 2, 0, 0, kPlatDs3dImmediate), kPlatInvalidArg);
    EXPECT_EQ(b3->SetMinDistance(0, kPlatDs3dImmediate), kPlatInvalidArg);
    EXPECT_EQ(b3->SetConeAngles(90, 45, kPlatDs3dImmediate), kPlatInvalidArg);
}

TEST_F(PlatDsound, TestVariantHardwarePropertySetsFaultsAndLoss) {
    ScopedEnv sink("TL_AUDIO", "stepped");
    // Offers three hardware voices and the property sets; set before the device is created.
    PlatDsTestSetHardware(3, true);
    Ref<PlatDsDevice> ds;
    ASSERT_EQ(PlatDsCreate8(nullptr, &ds, nullptr), kPlatOk);
    PlatDsCaps caps{};
    caps.size = sizeof caps;
    ASSERT_EQ(ds->GetCaps(&caps), kPlatOk);
    EXPECT_EQ(caps.freeHwMixingStreaming, 3u);
    EXPECT_EQ(caps.freeHw3dStreaming, 3u);

    const PlatWaveFormat pcm = Pcm(44100, 1, 16);
    for (uint32_t kind : {0u, kPlatDsbCtrl3d}) {
        std::vector<PlatDsBuffer*> held;
        PlatResult r = kPlatOk;
        // Takes voices until creation returns null; r then holds the code of that refused attempt.
        while (PlatDsBuffer* b = MakeBuffer(ds.p, kPlatDsbHardware | kind, pcm, 16, &r))
            held.push_back(b);
        EXPECT_EQ(held.size(), 3u);
        EXPECT_EQ(r, kPlatDsAllocated);
        PlatDsBuffer* dup = nullptr;
        EXPECT_EQ(ds->DuplicateSoundBuffer(held[0], &dup), kPlatDsAllocated);
        // Frees one voice, which the duplicate needs: it takes a hardware voice of its own despite
        // sharing data.
        held.back()->Release();
        held.pop_back();
        ASSERT_EQ(ds->DuplicateSoundBuffer(held[0], &dup), kPlatOk);  // takes the freed one
        PlatDsBufferCaps bc{};
        bc.size = sizeof bc;
        ASSERT_EQ(dup->GetCaps(&bc), kPlatOk);
        EXPECT_TRUE(bc.flags & kPlatDsbHardware);
        held.push_back(dup);
        // Gives the voices back so the next kind starts from three again.
        for (PlatDsBuffer* b : held)
            b->Release();
    }

    // Hardware buffers mix like software ones.
    Ref<PlatDsBuffer> hw;
    hw.p = MakeBuffer(ds.p, kPlatDsbHardware, Pcm(44100, 1, 16), 16);
    ASSERT_NE(hw.p, nullptr);
    std::vector<int16_t> dc(8, 1000);
    Fill(hw.p, 0, dc.data(), 16);
    ASSERT_EQ(hw->Play(0, 0, kPlatDsPlayLooping), kPlatOk);
    // 20 frames run past the 8-frame buffer, so looping is covered as well.
    std::vector<int16_t> out = Step(20);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 1000; }));

    Ref<PlatKsPropertySet> props;
    ASSERT_EQ(hw->QueryInterface(kPlatIidKsPropertySet, reinterpret_cast<void**>(&props)), kPlatOk);
    for (const PlatGuid* set : {&kPlatEax2Listener, &kPlatEax2Buffer, &kPlatEax3Listener,
                                &kPlatEax3Buffer, &kPlatEax4Context, &kPlatEax4Source,
                                &kPlatEax4Slot[3], &kPlatEax5Context, &kPlatEax5Source,
                                &kPlatEax5Slot[0]}) {
        uint32_t support = 0;
        ASSERT_EQ(props->QuerySupport(*set, 1, &support), kPlatOk);
        EXPECT_EQ(support, kPlatKsSupportGet | kPlatKsSupportSet);
    }
    uint32_t support = 0;
    // A buffer interface id is no property set, so it stays unsupported even with the variant on.
    EXPECT_EQ(props->QuerySupport(kPlatIidDsBuffer, 1, &support), kPlatDsUnsupported);
    // Bytes that differ from one another, so a shifted or truncated record cannot compare equal.
    std::vector<uint8_t> record(56);
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = uint8_t(i * 3 + 1);
    ASSERT_EQ(props->Set(kPlatEax2Listener, 1, nullptr, 0, record.data(), 56), kPlatOk);
    const uint32_t room = 0xFFFFD8F0;  // -10000
    ASSERT_EQ(props->Set(kPlatEax3Listener, 5, nullptr, 0, &room, 4), kPlatOk);
    // Writes are kept in call order as raw bytes, so the 32-bit value appears lowest byte first.
    std::vector<PlatDsPropertyWrite> writes = PlatDsTestPropertyWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].set, kPlatEax2Listener);
    EXPECT_EQ(writes[0].id, 1u);
    EXPECT_EQ(writes[0].bytes, record);
    EXPECT_EQ(writes[1].id, 5u);
    EXPECT_EQ(writes[1].bytes, std::vector<uint8_t>({0xF0, 0xD8, 0xFF, 0xFF}));
    std::vector<uint8_t> back(56);
    uint32_t returned = 0;
    ASSERT_EQ(props->Get(kPlatEax2Listener, 1, nullptr, 0, back.data(), 56, &returned), kPlatOk);
    EXPECT_EQ(returned, 56u);
    EXPECT_EQ(back, record);

    // Faults: a chosen answer, or a raised failure thrown to the caller.
    PlatDsTestSetFault(PlatDsCall::Play, kPlatDsNoDriver);
    EXPECT_EQ(hw->Play(0, 0, 0), kPlatDsNoDriver);
    // A fault lasts until it is set back to the OK code.
    PlatDsTestSetFault(PlatDsCall::Play, kPlatOk);
    PlatDsTestSetFault(PlatDsCall::PropertySet, kPlatInvalidArg);
    EXPECT_EQ(props->Set(kPlatEax2Listener, 1, nullptr, 0, record.data(), 56), kPlatInvalidArg);
    // The flag makes the call throw, whatever the code beside it says.
    PlatDsTestSetFault(PlatDsCall::Commit, kPlatOk, true);
    PlatDsBufferDesc d{kPlatDsBufferDescSize, kPlatDsbPrimary | kPlatDsbCtrl3d, 0, 0, nullptr, {}};
    Ref<PlatDsBuffer> primary;
    ASSERT_EQ(ds->CreateSoundBuffer(&d, &primary, nullptr), kPlatOk);
    Ref<PlatDs3dListener> listener;
    ASSERT_EQ(primary->QueryInterface(kPlatIidDs3dListener, reinterpret_cast<void**>(&listener)),
              kPlatOk);
    EXPECT_THROW(listener->CommitDeferredSettings(), PlatDsRaised);
    // The fault hits a second creation while the first device is still in use.
    PlatDsTestSetFault(PlatDsCall::Create, kPlatDsNoDriver);
    PlatDsDevice* second = nullptr;
    EXPECT_EQ(PlatDsCreate8(nullptr, &second, nullptr), kPlatDsNoDriver);

    // A lost buffer stops; Lock and Play answer lost until Restore.
    PlatDsTestLoseBuffers();
    uint32_t status = 0;
    ASSERT_EQ(hw->GetStatus(&status), kPlatOk);
    // The buffer had been looping; the mask shows that it is now lost and no longer playing.
    EXPECT_EQ(status & (kPlatDsStatusLost | kPlatDsStatusPlaying), kPlatDsStatusLost);
    void *p1, *p2;
    uint32_t n1, n2;
    EXPECT_EQ(hw->Lock(0, 16, &p1, &n1, &p2, &n2, 0), kPlatDsBufferLost);
    EXPECT_EQ(hw->Play(0, 0, 0), kPlatDsBufferLost);
    // Restoring makes the buffer lockable again.
    ASSERT_EQ(hw->Restore(), kPlatOk);
    EXPECT_EQ(hw->Lock(0, 16, &p1, &n1, &p2, &n2, 0), kPlatOk);
    EXPECT_EQ(hw->Unlock(p1, n1, p2, n2), kPlatOk);
}

TEST_F(PlatDsound, CaptureFromTheWavSource) {
    TempDir dir;
    const std::string path = dir.Path("in.wav");
    // 0.05 s at 44100 Hz is 2205 samples or 4410 bytes, the very size of the capture buffer below,
    // so one shot takes in the whole file.
    RunCommand("sox -n -r 44100 -c 1 -b 16 -e signed '" + path + "' synth 0.05 sine 500 vol 0.5");
    std::vector<uint8_t> file = WavData(ReadFile(path));
    ASSERT_EQ(file.size(), 4410u);
    ScopedEnv source("TL_AUDIO_CAPTURE", ("wav:" + path).c_str());
    Ref<PlatDsCapture> cap;
    ASSERT_EQ(PlatDsCaptureCreate8(nullptr, &cap, nullptr), kPlatOk);
    const PlatWaveFormat f = Pcm(44100, 1, 16);
    PlatDsCaptureDesc d{kPlatDsCaptureDescSize, 0, 4410, 0, &f};
    Ref<PlatDsCaptureBuffer> b;
    ASSERT_EQ(cap->CreateCaptureBuffer(&d, &b, nullptr), kPlatOk);
    ASSERT_EQ(b->Start(0), kPlatOk);  // one shot: stops when full
    uint32_t status = kPlatDscStatusCapturing;
    // The source fills the buffer in its own time, so the test polls; the deadline turns a stalled
    // capture into a failure of the status check.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((status & kPlatDscStatusCapturing) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(b->GetStatus(&status), kPlatOk);
    }
    EXPECT_EQ(status, 0u);
    void *p1, *p2;
    uint32_t n1, n2;
    // The flag asks for the entire buffer, so the zero length is not taken literally.
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, kPlatDscLockEntireBuffer), kPlatOk);
    ASSERT_EQ(n1, 4410u);
    EXPECT_EQ(std::memcmp(p1, file.data(), 4410), 0);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), kPlatOk);
    ASSERT_EQ(b->Stop(), kPlatOk);

    // One byte cannot hold a 2-byte frame.
    PlatDsCaptureDesc bad{kPlatDsCaptureDescSize, 0, 1, 0, &f};
    PlatDsCaptureBuffer* none = nullptr;
    EXPECT_EQ(cap->CreateCaptureBuffer(&bad, &none, nullptr), kPlatInvalidArg);
}

TEST_F(PlatDsound, SystemFolderAndDriverVersion) {
    const std::string folder = PlatSystemFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::exists(folder + "/d3d9.dll"));
    // The folder is joined with backslashes here, so the lookup has to accept Windows-style paths.
    std::string windowsPath = folder + "\\drivers\\" + kPlatDsDriverModule;
    PlatFileVersion v{};
    ASSERT_TRUE(PlatFileVersionGet(windowsPath, &v));
    EXPECT_EQ(v.language, 0x409);
    EXPECT_EQ(v.codePage, 1200);
    EXPECT_FALSE(v.companyName.empty());
    EXPECT_FALSE(PlatFileVersionGet(folder + "\\drivers\\other.sys", &v));
    // This library exists on disk, as checked above, yet has no version information to give.
    EXPECT_FALSE(PlatFileVersionGet(folder + "\\d3d9.dll", &v));
}

TEST_F(PlatDsound, LoopingCaptureWrapsItsCursor) {
    ScopedEnv source("TL_AUDIO_CAPTURE", "stepped");
    Ref<PlatDsCapture> cap;
    ASSERT_EQ(PlatDsCaptureCreate(nullptr, &cap, nullptr), kPlatOk);
    const PlatWaveFormat f = Pcm(44100, 1, 16);
    // The older, shorter description size is accepted too. 400 bytes hold 200 samples.
    PlatDsCaptureDesc d{kPlatDsCaptureDescSizeOld, 0, 400, 0, &f};
    Ref<PlatDsCaptureBuffer> b;
    ASSERT_EQ(cap->CreateCaptureBuffer(&d, &b, nullptr), kPlatOk);
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_EQ(b->Lock(0, 400, &p1, &n1, &p2, &n2, 0), kPlatOk);
    // A non-zero fill, so zeros found later must have been written by the capture.
    std::memset(p1, 0x55, n1);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), kPlatOk);
    ASSERT_EQ(b->Start(kPlatDscStartLooping), kPlatOk);
    uint32_t status = 0, capture = 0, read = 0;
    ASSERT_EQ(b->GetStatus(&status), kPlatOk);
    EXPECT_EQ(status, kPlatDscStatusCapturing | kPlatDscStatusLooping);
    PlatAudioStepCapture(150);
    ASSERT_EQ(b->GetCurrentPosition(&capture, &read), kPlatOk);
    // 150 samples of 2 bytes; the next 100 bring it to 500, which wraps to 100.
    EXPECT_EQ(capture, 300u);
    EXPECT_EQ(read, 300u);
    PlatAudioStepCapture(100);
    ASSERT_EQ(b->GetCurrentPosition(&capture, &read), kPlatOk);
    EXPECT_EQ(capture, 100u);  // around the ring
    // Exactly the bytes of the second step: 100 up to the end of the ring and 100 from its start,
    // where the stepped source has replaced the fill with silence.
    ASSERT_EQ(b->Lock(300, 200, &p1, &n1, &p2, &n2, 0), kPlatOk);
    ASSERT_EQ(n1, 100u);
    ASSERT_EQ(n2, 100u);
    const auto* a = static_cast<const uint8_t*>(p1);
    const auto* c = static_cast<const uint8_t*>(p2);
    EXPECT_TRUE(std::all_of(a, a + n1, [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(c, c + n2, [](uint8_t v) { return v == 0; }));
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), kPlatOk);
    ASSERT_EQ(b->Stop(), kPlatOk);
    ASSERT_EQ(b->GetStatus(&status), kPlatOk);
    EXPECT_EQ(status, 0u);
    PlatAudioStepCapture(100);  // nothing arrives once stopped
    ASSERT_EQ(b->GetCurrentPosition(&capture, &read), kPlatOk);
    EXPECT_EQ(capture, 100u);
}
