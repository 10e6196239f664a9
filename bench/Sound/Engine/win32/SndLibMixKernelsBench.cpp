// Cost of mixing one channel for one second of 44.1 kHz output: a 16-bit
// mono source read at speed 1.1 with linear interpolation, then mixed mono
// to stereo, in blocks of 1024 frames. Beside it, the same mono sources at
// pitch 1.1 mixed into stereo float by OpenAL Soft's loopback device with
// its linear resampler. The counter "per_source_second" is the time per
// source per second of output.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Sound/Engine/win32/SndLibMixKernels.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kBlock = 1024;
constexpr uint64_t kStep11 = 0x11999999Aull;  // 1.1 frames
constexpr uint32_t kMargin = 4;

// Two seconds of a tone with some noise, behind a margin of frames.
const std::vector<int16_t>& MonoSource() {
    static std::vector<int16_t> data = [] {
        std::vector<int16_t> v(2 * kRate + 2 * kMargin);
        uint32_t seed = 1;
        for (size_t i = 0; i < v.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            v[i] = int16_t(12000.0 * std::sin(double(i) * 0.05) + double(int32_t(seed >> 20) - 2048));
        }
        return v;
    }();
    return data;
}

benchmark::Counter PerSourceSecond(double sources) {
    return benchmark::Counter(sources, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const SndLibMixKernels& Kernels(int64_t vector) {
    return vector ? SndLibMixKernelsVector() : SndLibMixKernelsPlain();
}

// Arg: 0 plain kernels, 1 vector kernels.
void BM_ChannelSecond(benchmark::State& state) {
    const SndLibMixKernels& k = Kernels(state.range(0));
    const int16_t* src = MonoSource().data() + kMargin;
    alignas(16) static float block[kBlock];
    alignas(16) static float dest[2 * kBlock];
    for (auto _ : state) {
        uint64_t pos = 0;
        for (uint32_t done = 0; done < kRate; done += kBlock) {
            uint32_t n = std::min(kBlock, kRate - done);
            k.resample[1](block, n, src, kSndLibMixPcm16, &pos, kStep11, 1);
            k.monoToStereo(block, dest, n, 0.7f, 0.5f);
        }
        benchmark::DoNotOptimize(dest);
        benchmark::ClobberMemory();
    }
    state.counters["per_source_second"] = PerSourceSecond(1);
}
BENCHMARK(BM_ChannelSecond)->Arg(0)->Arg(1);

// One second of mono output from the 16-bit source; Arg: method.
void BM_Resample(benchmark::State& state) {
    const SndLibMixKernels& k = SndLibMixKernelsSelected();
    const int16_t* src = MonoSource().data() + kMargin;
    alignas(16) static float block[kBlock];
    for (auto _ : state) {
        uint64_t pos = 0;
        for (uint32_t done = 0; done < kRate; done += kBlock)
            k.resample[state.range(0)](block, std::min(kBlock, kRate - done), src, kSndLibMixPcm16, &pos, kStep11, 1);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    state.counters["per_source_second"] = PerSourceSecond(1);
}
BENCHMARK(BM_Resample)->DenseRange(0, 3);

// One second of frames through a mixing kernel; Arg: 0 mono to stereo,
// 1 stereo to stereo, 2 mono to 5.1, 3 5.1 to 5.1, 4 mono to 7.1, 5 7.1 to 7.1.
void BM_Mix(benchmark::State& state) {
    const SndLibMixKernels& k = SndLibMixKernelsSelected();
    const uint32_t in[] = {1, 2, 1, 6, 1, 8}, out[] = {2, 2, 6, 6, 8, 8};
    const int64_t kind = state.range(0);
    std::vector<float> src(kBlock * in[kind], 0.25f);
    alignas(16) static float dest[8 * kBlock];
    const float levels[8] = {0.7f, 0.5f, 0.3f, 0.2f, 0.1f, 0.9f, 0.4f, 0.6f};
    float groups51[12];
    SndLibMixLevelGroups51(levels, groups51);
    for (auto _ : state) {
        for (uint32_t done = 0; done < kRate; done += kBlock) {
            uint32_t n = std::min(kBlock, kRate - done);
            switch (kind) {
            case 0: k.monoToStereo(src.data(), dest, n, levels[0], levels[1]); break;
            case 1: k.stereoToStereo(src.data(), dest, n, levels[0], levels[1]); break;
            case 2: k.monoTo51(src.data(), dest, n, groups51); break;
            case 3: k.s51To51(src.data(), dest, n, groups51); break;
            case 4: k.monoTo71(src.data(), dest, n, levels); break;
            default: k.s71To71(src.data(), dest, n, levels); break;
            }
        }
        benchmark::DoNotOptimize(dest);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRate * out[kind]);
}
BENCHMARK(BM_Mix)->DenseRange(0, 5);

// One second of stereo float frames to 16 bits.
void BM_ToPcm16(benchmark::State& state) {
    const SndLibMixKernels& k = Kernels(state.range(0));
    std::vector<float> src(2 * kRate);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = float(std::sin(double(i) * 0.01) * 1.2);
    std::vector<int16_t> dest(2 * kRate);
    for (auto _ : state) {
        k.toPcm16(dest.data(), src.data(), 2 * kRate, 1, 1, 32768.0f * 0.8f);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kRate);
}
BENCHMARK(BM_ToPcm16)->Arg(0)->Arg(1);

// The yardstick; Arg: number of sources playing at once.
void BM_OpenAlLoopback(benchmark::State& state) {
    const int sources = int(state.range(0));
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device) {
        state.SkipWithError("no loopback device");
        return;
    }
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                            ALC_FREQUENCY, ALCint(kRate), ALC_HRTF_SOFT, ALC_FALSE, ALC_MONO_SOURCES, 64, 0};
    ALCcontext* context = alcCreateContext(device, attrs);
    if (!context || !alcMakeContextCurrent(context)) {
        state.SkipWithError("no loopback context");
        if (context)
            alcDestroyContext(context);
        alcCloseDevice(device);
        return;
    }
    // Its linear resampler, found by name.
    ALint linear = -1;
    if (alIsExtensionPresent("AL_SOFT_source_resampler")) {
        for (ALint i = 0, n = alGetInteger(AL_NUM_RESAMPLERS_SOFT); i < n; ++i) {
            std::string name = alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, i);
            if (name.find("inear") != std::string::npos)
                linear = i;
        }
    }
    const std::vector<int16_t>& pcm = MonoSource();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), ALsizei(pcm.size() * 2), ALsizei(kRate));
    std::vector<ALuint> ids(static_cast<size_t>(sources));
    alGenSources(sources, ids.data());
    for (ALuint id : ids) {
        alSourcei(id, AL_BUFFER, ALint(buffer));
        alSourcei(id, AL_LOOPING, AL_TRUE);
        alSourcef(id, AL_PITCH, 1.1f);
        alSourcei(id, AL_SOURCE_RELATIVE, AL_TRUE);
        if (linear >= 0)
            alSourcei(id, AL_SOURCE_RESAMPLER_SOFT, linear);
        alSourcePlay(id);
    }
    std::vector<float> out(2 * kBlock);
    for (auto _ : state) {
        for (uint32_t done = 0; done < kRate; done += kBlock)
            alcRenderSamplesSOFT(device, out.data(), ALCsizei(std::min(kBlock, kRate - done)));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_source_second"] = PerSourceSecond(sources);
    if (linear < 0)
        state.SetLabel("default resampler");
    alDeleteSources(sources, ids.data());
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(BM_OpenAlLoopback)->Arg(1)->Arg(16);

}  // namespace
