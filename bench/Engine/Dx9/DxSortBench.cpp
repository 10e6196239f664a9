/*
 * Times two sorts over the same 10,000 triangles. The input is made once from a fixed seed and
 * stays const; each iteration copies it into a working array with the clock paused, because both
 * sorts work in place and would otherwise be handed their own sorted output the next time.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Engine/Dx8/DxGeo.h"

// The depth sort of a transparent geoset's 10,000 triangles (keys already
// computed, seeded depths with ties), beside the anchor: std::sort over the
// same keys with the same tie rule.
namespace {

constexpr u32 kTris = 10000;

struct Input {
    std::vector<float> keys;
    std::vector<u16> indices;
    Input() {
        std::mt19937 rng(11);
        for (u32 i = 0; i < kTris; ++i) {
            // Only 4,096 different keys for 10,000 triangles makes ties certain. Quarter steps
            // from 0 to 1023.75 are exact in a float, so equal keys compare equal.
            keys.push_back(float(rng() % 4096) * 0.25f);
            for (u32 k = 0; k < 3; ++k)
                indices.push_back(u16(rng() % 6000));
        }
    }
};

const Input& In() {
    static Input input;
    return input;
}

void BM_DxTriQuickSort(benchmark::State& state) {
    std::vector<DxTri> tris(kTris);
    for (auto _ : state) {
        state.PauseTiming();
        for (u32 i = 0; i < kTris; ++i)
            tris[i] = {In().keys[i], {In().indices[i * 3], In().indices[i * 3 + 1], In().indices[i * 3 + 2]}};
        state.ResumeTiming();
        DxTriQuickSort(tris.data(), kTris);
        benchmark::DoNotOptimize(tris.data());
    }
}
BENCHMARK(BM_DxTriQuickSort);

struct Tri {
    float key;
    u16 v[3];
};

void BM_StdSortAnchor(benchmark::State& state) {
    std::vector<Tri> tris(kTris);
    for (auto _ : state) {
        state.PauseTiming();
        for (u32 i = 0; i < kTris; ++i)
            tris[i] = {In().keys[i], {In().indices[i * 3], In().indices[i * 3 + 1], In().indices[i * 3 + 2]}};
        state.ResumeTiming();
        std::sort(tris.begin(), tris.end(), [](const Tri& a, const Tri& b) {
            if (a.key != b.key)
                return a.key > b.key;
            // On equal keys the smaller index triple goes first, {1, 5, 9} before {1, 6, 0}, so
            // the result does not depend on std::sort being unstable.
            return std::lexicographical_compare(a.v, a.v + 3, b.v, b.v + 3);
        });
        benchmark::DoNotOptimize(tris.data());
    }
}
BENCHMARK(BM_StdSortAnchor);

}  // namespace
