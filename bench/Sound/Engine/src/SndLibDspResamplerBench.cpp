// A 44.1 kHz stereo float stream resampled to 48 kHz in 1024-frame reads by
// the resampler unit, linear and cubic, beside libsamplerate's SRC_LINEAR
// and libsoxr's quick cubic, both pulling from an input callback.
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Sound/Engine/src/SndLibDspResampler.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibPluginFactory.h"
#include "Sound/Engine/src/SndLibSystem.h"

namespace SndLibDspResamplerBench {
namespace {

// Three benchmarks each pull 1024 stereo frames per iteration from a looped one-second signal, so
// their item rates can be compared directly. Each run builds its own Stream: the engine unit's
// callback reaches it through g_stream, while the libsamplerate and soxr callbacks get it as their
// user pointer. Each run also makes one checked read before timing, which keeps start-up work out
// of the loop and skips the run if the read comes back short.
constexpr uint32_t kRead = 1024;
constexpr uint32_t kBlock = 1024;
constexpr uint32_t kSourceFrames = 44100;  // one second, looped
constexpr double kInRate = 44100.0, kOutRate = 48000.0;

// Two detuned tones, so neither channel is constant.
struct Stream {
    std::vector<float> data;
    // Frame index of the next read, kept in 0..44099, so Take always has at least one frame to
    // give.
    uint32_t next = 0;
    Stream() : data(size_t(kSourceFrames) * 2) {
        for (uint32_t f = 0; f < kSourceFrames; ++f) {
            data[size_t(f) * 2] = 0.5f * std::sin(float(f) * 0.0627f);
            data[size_t(f) * 2 + 1] = 0.4f * std::sin(float(f) * 0.0311f + 1.0f);
        }
    }
    // The next `frames` (at most to the loop's end) of the loop.
    const float* Take(uint32_t* frames) {
        // A request is cut at the loop's end and the position wraps to 0. At next = 44032 a
        // request for 1024 gives 44100 - 44032 = 68 frames, and the caller has to ask again for
        // the rest.
        const uint32_t n = std::min(*frames, kSourceFrames - next);
        const float* at = data.data() + size_t(next) * 2;
        next = next + n == kSourceFrames ? 0 : next + n;
        *frames = n;
        return at;
    }
};
// Points at a local of BM_ResamplerUnit, so it has to be set before the unit's first Read and is
// cleared once the unit is gone.
Stream* g_stream = nullptr;

SndLibResult ReadStream(SndLibDspState*, float*, float* out, uint32_t length, int channels, int) {
    uint32_t done = 0;
    // The unit expects the whole length, so the loop goes on past the wrap: with 68 frames left, a
    // request for 1024 copies 68 and then 956 from the start.
    while (done < length) {
        uint32_t n = length - done;
        const float* at = g_stream->Take(&n);
        // Source frames are two floats wide, so this relies on channels being 2, the count set on
        // the unit and passed to Read.
        std::memcpy(out + size_t(done) * channels, at, size_t(n) * 2 * sizeof(float));
        done += n;
    }
    return kSndLibOk;
}

void BM_ResamplerUnit(benchmark::State& state, int method) {
    Stream stream;
    g_stream = &stream;
    SndLibSystem* system = SndLibSystem::Create();
    system->SetOutput(kSndLibOutputNoSoundNrt);
    system->m_softwareRate = int32_t(kOutRate);
    system->m_resampler = method;  // 1 linear, 2 cubic
    auto* unit = SndLibNew<SndLibDspResampler>(__FILE__, __LINE__);
    unit->m_channels = 2;
    SndLibDspDescription d = {};
    std::snprintf(d.name, sizeof d.name, "%s", "resampler");
    d.category = kSndLibDspResampler;
    d.blockLength = kBlock;
    d.read = ReadStream;
    // CreateDsp is handed the unit already allocated above. Later calls go through unit and not
    // made, so they depend on this same object being the one set up.
    SndLibDsp* made = unit;
    if (system->m_pluginFactory->CreateDsp(&d, &made) != kSndLibOk) {
        state.SkipWithError("no resampler unit");
        system->Release();
        return;
    }
    unit->SetFrequency(float(kInRate));
    std::vector<float> buffer(size_t(kRead) * 2);
    {
        float* out = nullptr;
        int channels = 0;
        uint32_t length = kRead;
        // Anything but a full block skips the run: after SkipWithError the timed loop does not
        // execute.
        if (unit->Read(buffer.data(), &out, &length, 2, &channels, 0) != kSndLibOk || !out || length != kRead)
            state.SkipWithError("short read");
    }
    for (auto _ : state) {
        float* out = nullptr;
        int channels = 0;
        uint32_t length = kRead;
        // Cleared before each timed Read, so that no iteration finds the unit still marked as
        // computed by the one before.
        unit->m_flags &= ~uint32_t(kSndLibDspComputed);
        unit->Read(buffer.data(), &out, &length, 2, &channels, 0);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRead);
    // The unit goes before the system it was created in, and g_stream is cleared last, when
    // nothing can read through it.
    unit->Release(true);
    system->Release();
    g_stream = nullptr;
}
BENCHMARK_CAPTURE(BM_ResamplerUnit, linear, 1);
BENCHMARK_CAPTURE(BM_ResamplerUnit, cubic, 2);

long SrcInput(void* state, float** data) {
    uint32_t n = kBlock;
    *data = const_cast<float*>(static_cast<Stream*>(state)->Take(&n));
    // Fewer than 1024 frames is a valid answer here, as at the loop's end; only 0 would tell
    // libsamplerate that the input is over, and Take never gives 0 for this request.
    return long(n);
}

void BM_LibsamplerateLinear(benchmark::State& state) {
    Stream stream;
    int error = 0;
    SRC_STATE* src = src_callback_new(SrcInput, SRC_LINEAR, 2, &error, &stream);
    if (!src) {
        state.SkipWithError(src_strerror(error));
        return;
    }
    std::vector<float> buffer(size_t(kRead) * 2);
    // The ratio is output over input, 48000 / 44100 = about 1.088, so 1024 output frames use up
    // about 941 source frames.
    if (src_callback_read(src, kOutRate / kInRate, kRead, buffer.data()) != long(kRead))
        state.SkipWithError("short read");
    for (auto _ : state) {
        benchmark::DoNotOptimize(src_callback_read(src, kOutRate / kInRate, kRead, buffer.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRead);
    src_delete(src);
}
BENCHMARK(BM_LibsamplerateLinear);

// The requested length is ignored: at most kBlock frames are given, the same limit that is passed
// to soxr_set_input_fn.
size_t SoxrInput(void* state, soxr_cbuf_t* data, size_t) {
    uint32_t n = kBlock;
    *data = static_cast<Stream*>(state)->Take(&n);
    return n;
}

void BM_SoxrQuick(benchmark::State& state) {
    Stream stream;
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_QQ, 0);
    soxr_t soxr = soxr_create(kInRate, kOutRate, 2, &error, &io, &quality, nullptr);
    // The input function is set only if creation succeeded, and its own error lands in the same
    // variable, so one check below covers both steps.
    if (!error)
        error = soxr_set_input_fn(soxr, SoxrInput, &stream, kBlock);
    if (error) {
        state.SkipWithError(error);
        soxr_delete(soxr);
        return;
    }
    std::vector<float> buffer(size_t(kRead) * 2);
    if (soxr_output(soxr, buffer.data(), kRead) != kRead)
        state.SkipWithError("short read");
    for (auto _ : state) {
        benchmark::DoNotOptimize(soxr_output(soxr, buffer.data(), kRead));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRead);
    soxr_delete(soxr);
}
BENCHMARK(BM_SoxrQuick);

}  // namespace
}  // namespace SndLibDspResamplerBench
