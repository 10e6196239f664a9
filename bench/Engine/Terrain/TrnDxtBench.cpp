// The terrain's DXT1 block kernels in blocks per second: compositing three
// layers plus re-encoding, and 2 x 2 reduction, each vector and plain, beside
// stb_dxt encoding the very same composed (or reduced) texels from pixels.
#include <benchmark/benchmark.h>
#include <stb/stb_dxt.h>

#include <random>
#include <vector>

#include "Engine/Terrain/TrnDxt.h"

namespace {

constexpr u32 kBlocks = 4096;

// Layer sets whose top two layers are partly covered (every one composites)
// and a 64 x 64 grid of blocks to reduce; the stb inputs are the kernels'
// own texels before re-encoding, widened to 8 bits.
struct Corpus {
    std::vector<TrnDxtLayer> layers;  // three a block
    std::vector<TrnDxtBlock> grid;    // 128 x 64: 64 x 32 reductions
    std::vector<u8> composedRgba, reducedRgba;

    static void Widen(const TrnDxtTexels& t, std::vector<u8>* out) {
        for (u32 i = 0; i < 16; ++i) {
            out->push_back(u8(t.r[i] << 3 | t.r[i] >> 2));
            out->push_back(u8(t.g[i] << 2 | t.g[i] >> 4));
            out->push_back(u8(t.b[i] << 3 | t.b[i] >> 2));
            out->push_back(255);
        }
    }

    Corpus() {
        std::mt19937_64 rng(1);
        auto block = [&] { return TrnDxtBlock{u16(rng() | 0x8000), u16(rng() & 0x7FFF), u32(rng())}; };
        for (u32 b = 0; b < kBlocks; ++b) {
            layers.push_back({TRN_DXT_SOLID, block()});
            layers.push_back({rng() & 0x0F0F0F0F0F0F0F0Full, block()});
            layers.push_back({rng() & 0xF0F0F0F0F0F0F0F0ull, block()});
            TrnDxtTexels t;
            TrnDxtCompositeTexels(&layers[3 * b], 0, &t);
            Widen(t, &composedRgba);
        }
        for (u32 b = 0; b < 2 * kBlocks; ++b)
            grid.push_back(block());
        for (u32 y = 0; y < 32; ++y)
            for (u32 x = 0; x < 64; ++x) {
                TrnDxtTexels t;
                TrnDxtReduceTexels(&grid[2 * y * 128 + 2 * x], 128, &t);
                Widen(t, &reducedRgba);
            }
    }
};

const Corpus& TheCorpus() {
    static const Corpus c;
    return c;
}

void Composite(benchmark::State& state, bool plain) {
    const Corpus& c = TheCorpus();
    TrnDxtBlock out;
    for (auto _ : state) {
        for (u32 b = 0; b < kBlocks; ++b) {
            if (plain)
                TrnDxtCompositePlain(&c.layers[3 * b], &out);
            else
                TrnDxtComposite(&c.layers[3 * b], &out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(i64(state.iterations()) * kBlocks);
}

void Reduce(benchmark::State& state, bool plain) {
    const Corpus& c = TheCorpus();
    TrnDxtBlock out;
    for (auto _ : state) {
        for (u32 y = 0; y < 32; ++y)
            for (u32 x = 0; x < 64; ++x) {
                const TrnDxtBlock* src = &c.grid[2 * y * 128 + 2 * x];
                if (plain)
                    TrnDxtReducePlain(src, 128, &out);
                else
                    TrnDxtReduce(src, 128, &out);
                benchmark::DoNotOptimize(out);
            }
    }
    state.SetItemsProcessed(i64(state.iterations()) * 2048);
}

void EncodeStb(benchmark::State& state, bool reduced) {
    const Corpus& c = TheCorpus();
    const std::vector<u8>& rgba = reduced ? c.reducedRgba : c.composedRgba;
    const size_t blocks = rgba.size() / 64;
    u8 out[8];
    for (auto _ : state) {
        for (size_t b = 0; b < blocks; ++b) {
            stb_compress_dxt_block(out, &rgba[b * 64], 0, STB_DXT_NORMAL);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(i64(state.iterations()) * i64(blocks));
}

}  // namespace

BENCHMARK_CAPTURE(Composite, Vector, false);
BENCHMARK_CAPTURE(Composite, Plain, true);
BENCHMARK_CAPTURE(EncodeStb, Composed, false);
BENCHMARK_CAPTURE(Reduce, Vector, false);
BENCHMARK_CAPTURE(Reduce, Plain, true);
BENCHMARK_CAPTURE(EncodeStb, Reduced, true);
