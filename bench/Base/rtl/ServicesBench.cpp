/*
 * Times the B-tree beside std::multiset, the fast reciprocal square root beside the library's,
 * rounding to an integer, and borrowing and returning a block of scratch memory. The two
 * containers get the same keys and are emptied again within each iteration, so each pass starts
 * from the same state.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "Base/rtl/BTree.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Space.h"

namespace {

// Compares instead of subtracting: 0xFFFFFFFF - 0 read as an int would be -1 and sort the largest
// key first.
int U32Cmp(const void* a, const void* b) {
    u32 x = *static_cast<const u32*>(a), y = *static_cast<const u32*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// This generator does not repeat a value within its period of about two billion, so the keys are
// distinct.
std::vector<u32> Keys(size_t n) {
    std::minstd_rand rng(1);
    std::vector<u32> k(n);
    for (u32& v : k)
        v = u32(rng());
    return k;
}

// Fill and empty again: the allocator's free-extent index churns like this.
void BM_BTreeInsertRemove(benchmark::State& state) {
    std::vector<u32> keys = Keys(size_t(state.range(0)));
    BTree t;
    BTreeInit(&t, U32Cmp, 4);
    for (auto _ : state) {
        for (u32 k : keys)
            BTreeInsert(&t, &k);
        for (u32 k : keys)
            BTreeRemove(&t, &k);
    }
    BTreeDestroy(&t);
    // Each key counts twice, once for its insertion and once for its removal.
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_BTreeInsertRemove)->Arg(1000)->Arg(100000);

void BM_MultisetInsertRemove(benchmark::State& state) {
    std::vector<u32> keys = Keys(size_t(state.range(0)));
    std::multiset<u32> s;
    for (auto _ : state) {
        for (u32 k : keys)
            s.insert(k);
        for (u32 k : keys)
            s.erase(s.find(k));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_MultisetInsertRemove)->Arg(1000)->Arg(100000);

void BM_FastRsqrt(benchmark::State& state) {
    float x = 1.0f;
    for (auto _ : state) {
        // The function works in place, so it gets a copy and x keeps its own course.
        float y = x;
        MathFastRsqrt(&y);
        benchmark::DoNotOptimize(y);
        x += 0.25f;
    }
}
BENCHMARK(BM_FastRsqrt);

void BM_LibraryRsqrt(benchmark::State& state) {
    float x = 1.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(1.0f / std::sqrt(x));
        x += 0.25f;
    }
}
BENCHMARK(BM_LibraryRsqrt);

void BM_RoundToInt(benchmark::State& state) {
    float x = -1000.5f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MathRoundToInt(x));
        x += 0.25f;
        // The input sweeps from -1000.5 to 1000 in steps of 0.25, which floats hold exactly here,
        // so both signs and exact halves come up.
        if (x > 1000.0f)
            x = -1000.5f;
    }
}
BENCHMARK(BM_RoundToInt);

void BM_SpaceBorrowReturn(benchmark::State& state) {
    for (auto _ : state) {
        void* p = SpaceAlloc(4096, false);
        benchmark::DoNotOptimize(p);
        SpaceFree(p);
    }
}
BENCHMARK(BM_SpaceBorrowReturn);

}  // namespace
