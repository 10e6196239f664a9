/*
 * Compares finding a child in the frame system with finding the same key in a hash map. One tree,
 * built on first use, supplies the parent and a fixed random list of ids; both loops walk that
 * list in the same order, so they differ only in the lookup.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "Engine/Frame/FrRecord.h"

// Child lookup by {parent, id} over 10,000 children of one parent, beside the
// anchor: std::unordered_map lookups of the same 8-byte keys.
namespace {

constexpr u32 kFrames = 10000;

u32 NullProc(const FrMessage* msg, FrParam w, FrParam l) {
    return FrFrameDefProc(msg, w, l);
}

struct Tree {
    FrHandle parent = 0;
    std::vector<u32> probes;  // ids in a random order
    Tree() {
        FrFrameRecordCreate(nullptr, 0, 0, NullProc, 0, nullptr);
        parent = FrFrameCreate(0, 0, 1, NullProc, 0, nullptr);
        for (u32 i = 0; i < kFrames; ++i)
            FrFrameCreate(parent, 0, i * 7 + 3, NullProc, 0, nullptr);
        std::mt19937 rng(5);
        // The formula matches the children's ids, so each probe is a hit. The 4,096 entries are a
        // power of two, which lets the loops wrap with & 4095.
        for (u32 i = 0; i < 4096; ++i)
            probes.push_back((rng() % kFrames) * 7 + 3);
    }
};

Tree& T() {
    static Tree tree;
    return tree;
}

void BM_FrFrameGetChild(benchmark::State& state) {
    Tree& t = T();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FrFrameGetChild(t.parent, t.probes[i]));
        i = (i + 1) & 4095;
    }
}
BENCHMARK(BM_FrFrameGetChild);

void BM_UnorderedMapAnchor(benchmark::State& state) {
    Tree& t = T();
    std::unordered_map<u64, u32> map;
    for (u32 i = 0; i < kFrames; ++i)
        map[(u64(t.parent) << 32) | (i * 7 + 3)] = i + 3;
    size_t i = 0;
    for (auto _ : state) {
        // The iterator is used without a check against end() because each probed key was inserted
        // above.
        auto it = map.find((u64(t.parent) << 32) | t.probes[i]);
        benchmark::DoNotOptimize(it->second);
        i = (i + 1) & 4095;
    }
}
BENCHMARK(BM_UnorderedMapAnchor);

}  // namespace
