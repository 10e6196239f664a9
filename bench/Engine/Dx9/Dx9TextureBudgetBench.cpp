// The per-frame texture budget over budget with 5,000 managed textures used
// in the frame: collecting and sorting the candidates, beside the standard
// sort of the same keys collected the same way (the anchor; target 1.5x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Engine/Dx9/Dx9Texture.h"

namespace {

constexpr u32 kTextures = 5000;

// The device's list links straight into items, so that vector must not be resized once the
// constructor has run.
struct Frame {
    std::unique_ptr<Dx9Device> dev = std::make_unique<Dx9Device>();
    std::vector<Dx9Texture> items = std::vector<Dx9Texture>(kTextures);

    Frame() {
        dev->frameCounter = 7;
        u32 seed = 2024;
        Dx9Texture* prev = nullptr;
        for (Dx9Texture& t : items) {
            // The fixed seed and wrapping 32-bit arithmetic give both benchmarks the same keys.
            seed = seed * 1664525u + 1013904223u;
            t.device = dev.get();
            t.pool = PLATGFX_POOL_MANAGED;
            t.levels = 9;
            // The top two bits give 0 to 3, never levels - 1 = 8, so every texture passes the
            // anchor's filter.
            t.firstLevel = seed >> 30;
            // Bits 12 to 27 give depths from 0 to 655.35, with many ties in level left for depth
            // to settle.
            t.nearestDepth = float(seed >> 12 & 0xFFFF) * 0.01f;
            t.lastFrame = 7;
            t.prev = prev;
            (prev ? prev->next : dev->textureHead) = &t;
            prev = &t;
        }
        dev->textureTail = prev;
    }
};

void BM_BudgetCandidates(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        TArray<Dx9Texture*>& c = Dx9TextureBudgetCandidates(f.dev.get(), true);
        benchmark::DoNotOptimize(&c[0]);
    }
    state.SetItemsProcessed(state.iterations() * kTextures);
}
BENCHMARK(BM_BudgetCandidates);

void BM_StdSortAnchor(benchmark::State& state) {
    Frame f;
    std::vector<Dx9Texture*> c;
    c.reserve(kTextures);
    for (auto _ : state) {
        // Clearing keeps the reserved capacity, so the loop does not allocate for the list.
        c.clear();
        for (Dx9Texture* t = f.dev->textureHead; t; t = t->next)
            if (t->lastFrame == f.dev->frameCounter && !(t->flags & 0x30) && t->pool == PLATGFX_POOL_MANAGED &&
                t->firstLevel != t->levels - 1)
                c.push_back(t);
        std::sort(c.begin(), c.end(), [](const Dx9Texture* a, const Dx9Texture* b) {
            // Lower first level comes first, then greater depth: (1, 9), (0, 5), (0, 9) sorts to
            // (0, 9), (0, 5), (1, 9). Only pointers move, so the next iteration collects the same
            // unsorted order.
            return a->firstLevel != b->firstLevel ? a->firstLevel < b->firstLevel : a->nearestDepth > b->nearestDepth;
        });
        benchmark::DoNotOptimize(c.data());
    }
    state.SetItemsProcessed(state.iterations() * kTextures);
}
BENCHMARK(BM_StdSortAnchor);

}  // namespace
