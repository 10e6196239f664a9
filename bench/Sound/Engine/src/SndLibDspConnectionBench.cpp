// One 1024-frame block mixed through a connection into a stereo (or 5.1
// or 7.1) destination, beside cblas_saxpy over the same destination floats and a
// memcpy of the block: the yardsticks of adding one scaled block.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <cstring>
#include <vector>

#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibDspConnection.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace {

constexpr uint32_t kFrames = 1024;
SndLibSystem* const kSystem = reinterpret_cast<SndLibSystem*>(0x5000);

struct Setup {
    SndLibDspConnectionPool pool;
    SndLibDsp from;
    SndLibDspConnection* c = nullptr;
    std::vector<float> source, dest;

    Setup(int out, int in) : source(kFrames * size_t(in)), dest(kFrames * size_t(out)) {
        pool.Init(kSystem, nullptr, 1, out, in);
        pool.Take(&c, false);
        c->Reset();
        from.m_system = kSystem;
        c->m_input = &from;
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = float(int(i % 97) - 48) / 64.0f;
    }
    ~Setup() { pool.Release(); }
};

// Fixed levels (the ramp has run out before timing).
void BM_ConnectionMix(benchmark::State& state) {
    const int out = int(state.range(0)), in = int(state.range(1));
    Setup s(out, in);
    s.c->SetLevelsFromPan(0.25f, out, in, 2);
    s.c->Mix(s.dest.data(), s.source.data(), out, in, kFrames);
    for (auto _ : state) {
        s.c->Mix(s.dest.data(), s.source.data(), out, in, kFrames);
        benchmark::DoNotOptimize(s.dest.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_ConnectionMix)->Args({2, 1})->Args({2, 2})->Args({2, 6})->Args({6, 6});

// The 5.1 and 7.1 layouts at levels their kernels take: mono on every
// speaker, or each channel onto its own speaker.
void BM_ConnectionMixSurround(benchmark::State& state) {
    const int out = int(state.range(0)), in = int(state.range(1));
    Setup s(out, in);
    std::vector<float> levels(size_t(out * in), 0.0f);
    for (int r = 0; r < out; ++r)
        levels[size_t(r * in + (in == 1 ? 0 : r))] = 0.9f - 0.05f * float(r);
    s.c->SetLevels(levels.data(), in);
    s.c->Mix(s.dest.data(), s.source.data(), out, in, kFrames);
    for (auto _ : state) {
        s.c->Mix(s.dest.data(), s.source.data(), out, in, kFrames);
        benchmark::DoNotOptimize(s.dest.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_ConnectionMixSurround)->Args({6, 1})->Args({6, 6})->Args({8, 1})->Args({8, 8});

// Every block starts a new ramp, so all of it runs through the ramp frames.
void BM_ConnectionMixRamp(benchmark::State& state) {
    Setup s(2, 2);
    s.c->Identity();
    float volume = 0.5f;
    for (auto _ : state) {
        volume = volume == 0.5f ? 0.25f : 0.5f;
        s.c->SetVolume(volume);
        s.c->Mix(s.dest.data(), s.source.data(), 2, 2, kFrames);
        benchmark::DoNotOptimize(s.dest.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_ConnectionMixRamp);

// Yardstick: dest += 0.5 x source over the stereo block's 2048 floats.
void BM_Saxpy(benchmark::State& state) {
    std::vector<float> source(kFrames * 2, 0.25f), dest(kFrames * 2);
    for (auto _ : state) {
        cblas_saxpy(int(source.size()), 0.5f, source.data(), 1, dest.data(), 1);
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_Saxpy);

// The same yardstick over a 5.1 or 7.1 block's floats.
void BM_SaxpyChannels(benchmark::State& state) {
    std::vector<float> source(kFrames * size_t(state.range(0)), 0.25f), dest(source.size());
    for (auto _ : state) {
        cblas_saxpy(int(source.size()), 0.5f, source.data(), 1, dest.data(), 1);
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_SaxpyChannels)->Arg(6)->Arg(8);

void BM_Memcpy(benchmark::State& state) {
    std::vector<float> source(kFrames * 2, 0.25f), dest(kFrames * 2);
    for (auto _ : state) {
        std::memcpy(dest.data(), source.data(), source.size() * sizeof(float));
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_Memcpy);

}  // namespace
