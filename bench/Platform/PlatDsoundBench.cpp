// Mixing cost of the sound device's software buffers: N mono 16-bit buffers
// at 1.1 times their rate into a 44100 Hz stereo mix, one second of audio per
// iteration, beside the system's OpenAL rendering the same N sources through
// its loopback device. Compare the time per source-second (time / N).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/PlatAudio.h"
#include "Platform/PlatDsound.h"
#include "Platform/PlatModule.h"

namespace {

// Times how long it takes to mix N looping, resampled mono tones into one second of stereo, once
// through the sound device and once through OpenAL's loopback device. Both sides use the same
// tone, pitch, gain and output format, and both pull the audio synchronously from the benchmark
// loop instead of waiting for a playback clock. Each reports the same counter, time per
// source-second, and skips with an error when its device cannot be had.
constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrames = kRate;  // one second per iteration

std::vector<int16_t> Tone(uint32_t frames) {
    std::vector<int16_t> v(frames);
    // A slow sweep: the step grows from 0.05 to 0.052 radians a sample, about 351 to 365 Hz at
    // 44100. The product starts from the double 0.001, so n * n is never formed in 32 bits. The
    // peak of 8000 fits int16_t.
    for (uint32_t n = 0; n < frames; ++n)
        v[n] = int16_t(8000 * std::sin(n * 0.05 + 0.001 * n * n / frames));
    return v;
}

void BM_SoundDeviceBuffers(benchmark::State& state) {
    const int sources = int(state.range(0));
    // Set before the device is created, because the loop below advances the mixer itself with
    // PlatAudioStep.
    setenv("TL_AUDIO", "stepped", 1);
    PlatDsDevice* ds = nullptr;
    if (PlatDsCreate8(nullptr, &ds, nullptr) != kPlatOk) {
        state.SkipWithError("no device");
        return;
    }
    // Mono 16-bit: 2 bytes a frame and kRate * 2 = 88200 bytes a second, which is also the size of
    // each buffer below.
    PlatWaveFormat f{kPlatWaveTagPcm, 1, kRate, kRate * 2, 2, 16, 0};
    const std::vector<int16_t> tone = Tone(kRate);
    std::vector<PlatDsBuffer*> buffers;
    for (int i = 0; i < sources; ++i) {
        // The volume and frequency flags are needed for the SetVolume and SetFrequency calls that
        // follow.
        PlatDsBufferDesc d{kPlatDsBufferDescSize, kPlatDsbCtrlVolume | kPlatDsbCtrlFrequency, kRate * 2, 0, &f, {}};
        PlatDsBuffer* b = nullptr;
        if (ds->CreateSoundBuffer(&d, &b, nullptr) != kPlatOk)
            break;
        void *p1, *p2;
        uint32_t n1, n2;
        // The lock starts at 0 and spans the whole buffer, so nothing wraps and the first region
        // takes the full tone. Unlock is still handed both regions.
        b->Lock(0, kRate * 2, &p1, &n1, &p2, &n2, 0);
        std::memcpy(p1, tone.data(), n1);
        b->Unlock(p1, n1, p2, n2);
        // 44100 * 11 / 10 = 48510 Hz, off the mix rate, so the mixer has to resample.
        b->SetFrequency(kRate * 11 / 10);
        // Hundredths of a decibel: -6 dB is a factor of about 0.5, matching kGain on the OpenAL
        // side.
        b->SetVolume(-600);
        b->Play(0, 0, kPlatDsPlayLooping);
        buffers.push_back(b);
    }
    std::vector<int16_t> out(kFrames * 2);
    for (auto _ : state) {
        PlatAudioStep(kFrames, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    // The rate is source-seconds per second, and kInvert turns it into seconds per source-second.
    // With 32 sources, 10 iterations and 0.16 s, that is 0.16 / 320 = 0.0005, printed as 500u.
    state.counters["us_per_source_second"] = benchmark::Counter(
        double(sources) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::OneK::kIs1000);
    for (PlatDsBuffer* b : buffers)
        b->Release();
    ds->Release();
}
BENCHMARK(BM_SoundDeviceBuffers)->Arg(32)->Unit(benchmark::kMillisecond);

// The anchor: OpenAL's loopback rendering, reached through the library-name
// resolver, so no system header is needed here.
using AlcDevice = void;
using AlcContext = void;
// The cast is unchecked: the caller spells out the signature, and a mismatch would compile and
// fail only when called.
template <class F>
F Sym(PlatModule* m, const char* name) {
    return reinterpret_cast<F>(PlatModuleSymbol(m, name));
}

void BM_OpenAlLoopback(benchmark::State& state) {
    const int sources = int(state.range(0));
    // Overwrites the value that the other benchmark sets in this same process.
    setenv("TL_AUDIO", "null", 1);
    PlatModule* al = PlatModuleLoad("openal32.dll", nullptr);
    if (!al) {
        state.SkipWithError("no OpenAL");
        return;
    }
    // The loopback functions are extensions, so they are asked for through alcGetProcAddress, with
    // no device because none is open yet.
    auto getProc = Sym<void* (*)(AlcDevice*, const char*)>(al, "alcGetProcAddress");
    auto openLoop = reinterpret_cast<AlcDevice* (*)(const char*)>(getProc(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<void (*)(AlcDevice*, void*, int)>(getProc(nullptr, "alcRenderSamplesSOFT"));
    auto createContext = Sym<AlcContext* (*)(AlcDevice*, const int*)>(al, "alcCreateContext");
    auto makeCurrent = Sym<char (*)(AlcContext*)>(al, "alcMakeContextCurrent");
    auto destroyContext = Sym<void (*)(AlcContext*)>(al, "alcDestroyContext");
    auto closeDevice = Sym<char (*)(AlcDevice*)>(al, "alcCloseDevice");
    auto genSources = Sym<void (*)(int, unsigned*)>(al, "alGenSources");
    auto genBuffers = Sym<void (*)(int, unsigned*)>(al, "alGenBuffers");
    auto bufferData = Sym<void (*)(unsigned, int, const void*, int, int)>(al, "alBufferData");
    auto sourcei = Sym<void (*)(unsigned, int, int)>(al, "alSourcei");
    auto sourcef = Sym<void (*)(unsigned, int, float)>(al, "alSourcef");
    auto play = Sym<void (*)(unsigned)>(al, "alSourcePlay");
    auto deleteSources = Sym<void (*)(int, const unsigned*)>(al, "alDeleteSources");
    auto deleteBuffers = Sym<void (*)(int, const unsigned*)>(al, "alDeleteBuffers");
    if (!openLoop || !render || !createContext || !makeCurrent || !genSources) {
        state.SkipWithError("no loopback device");
        PlatModuleFree(al);
        return;
    }
    // kFrequency here and kLooping below share the value 0x1007 without conflict: one is a context
    // attribute, the other a source property.
    constexpr int kFormatChannels = 0x1990, kFormatType = 0x1991, kFrequency = 0x1007,
                  kStereo = 0x1501, kShort = 0x1402, kMaxMono = 0x1010;
    AlcDevice* dev = openLoop(nullptr);
    // Key and value pairs ended by 0. Asking for sources + 16 mono voices, 48 for 32 sources,
    // leaves room above what is played.
    const int attrs[] = {kFormatChannels, kStereo, kFormatType, kShort, kFrequency, int(kRate),
                         kMaxMono, sources + 16, 0};
    AlcContext* ctx = dev ? createContext(dev, attrs) : nullptr;
    if (!ctx) {
        state.SkipWithError("no loopback context");
        if (dev)
            closeDevice(dev);
        PlatModuleFree(al);
        return;
    }
    // The al* calls act on the current context, so this comes before any of them.
    makeCurrent(ctx);
    const std::vector<int16_t> tone = Tone(kRate);
    unsigned buffer = 0;
    genBuffers(1, &buffer);
    constexpr int kMono16 = 0x1101, kBuffer = 0x1009, kLooping = 0x1007, kPitch = 0x1003,
                  kGain = 0x100A;
    bufferData(buffer, kMono16, tone.data(), int(tone.size() * 2), int(kRate));
    std::vector<unsigned> ids(static_cast<size_t>(sources));
    genSources(sources, ids.data());
    // The sources share one buffer. Pitch 1.1 and gain 0.5 mirror the 48510 Hz and -6 dB of the
    // sound device.
    for (unsigned id : ids) {
        sourcei(id, kBuffer, int(buffer));
        sourcei(id, kLooping, 1);
        sourcef(id, kPitch, 1.1f);
        sourcef(id, kGain, 0.5f);
        play(id);
    }
    std::vector<int16_t> out(kFrames * 2);
    for (auto _ : state) {
        // The length is in frames, so out holds two samples for each.
        render(dev, out.data(), int(kFrames));
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["us_per_source_second"] = benchmark::Counter(
        double(sources) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::OneK::kIs1000);
    // Order matters: a buffer still attached to a source cannot be deleted, a context should not
    // be current when destroyed, and the module goes last because the function pointers lead into
    // it.
    deleteSources(sources, ids.data());
    deleteBuffers(1, &buffer);
    makeCurrent(nullptr);
    destroyContext(ctx);
    closeDevice(dev);
    PlatModuleFree(al);
}
BENCHMARK(BM_OpenAlLoopback)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace
