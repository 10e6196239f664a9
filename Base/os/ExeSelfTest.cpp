// Built without fast-math and without contraction: the expected values fix
// every rounding of the double arithmetic below.
#include "Base/os/ExeSelfTest.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/rtl/Assert.h"

namespace {

constexpr u32 kBlock = 65536;
constexpr u32 kBlocks = 8;
constexpr u32 kCycles = 1024;
// Any cycle at or above kCycles means "fill the blocks", so this start value makes the first eight
// passes build the table.
constexpr u32 kFill = 0xFFFFFFFFu;

struct SelfTest {
    double* table = nullptr;
    u32 block = 0;
    u32 cycle = kFill;
    u32 seeds[kBlocks] = {};
    bool malfunction = false;
    u32 steps = 0;
    u32 ms = 0;
    char name[256] = "The application";
    u32 word = 0;
} s_test;

std::atomic<u32> s_firstCall{1};

// Reads the upper half of the bit pattern (sign, exponent and top 20 mantissa bits), so a rounding
// difference there changes the seed.
u32 Hi(double x) {
    u64 bits;
    std::memcpy(&bits, &x, sizeof(bits));
    return static_cast<u32>(bits >> 32);
}

void FillBlock(double* t) {
    for (u32 i = kBlock; i-- > 0;)
        t[i] = i + 1.0;
}

// One cycle over one block; returns the final seed.
u32 RunBlock(double* t, u32 c) {
    for (u32 n = 0; n < 1024; ++n) {
        c += 0x10293841u;
        // The low 16 bits cover exactly the 65536 entries of a block, so no index can leave it.
        const u32 i1 = c & 0xFFFF;
        c *= Hi(t[i1]);
        const u32 i2 = c & 0xFFFF;
        c ^= Hi(t[i2]);
        const u32 i3 = c & 0xFFFF;
        const u32 d = Hi(t[i3]);
        // The four indexes may coincide, so the order of these loads and stores is part of the
        // expected result and must not change.
        t[i1] = t[i2] + t[i1];
        t[i2] = t[i3] + t[i2];
        c -= d;
        const u32 i4 = c & 0xFFFF;
        t[i3] = t[i3] + t[i3];
        t[i4] = t[i4] + t[i1];
        t[i4] = (t[i2] * t[i1]) / (((t[i3] + t[i2]) + t[i4]) + t[i1]);
        // An infinite result would never shrink below the bound.
        while (t[i4] > 4294967295.0 && !std::isinf(t[i4]))
            t[i4] = t[i4] * (1.0 / 65536.0);
    }
    return c;
}

// One pass either fills one block or runs one cycle on one block. All eight blocks finish a cycle
// before the next begins, so a full round takes 8 + 1024 * 8 = 8200 passes.
void Pass() {
    double* t = s_test.table + static_cast<size_t>(s_test.block) * kBlock;
    if (s_test.cycle >= kCycles) {
        FillBlock(t);
        if (++s_test.block == kBlocks) {
            s_test.block = 0;
            s_test.cycle = 0;
            std::memset(s_test.seeds, 0, sizeof(s_test.seeds));
        }
        return;
    }
    const u32 c = RunBlock(t, s_test.seeds[s_test.block]);
    s_test.seeds[s_test.block] = c;
    // Every block starts with the same contents and seed 0, so one expected value per cycle serves
    // all eight.
    if (c != g_exeSelfTestExpected[s_test.cycle]) {
        s_test.malfunction = true;
        return;
    }
    if (++s_test.block == kBlocks) {
        s_test.block = 0;
        ++s_test.cycle;  // after the last cycle the next pass refills
    }
}

void FreeTable() {
    std::free(s_test.table);
    s_test.table = nullptr;
}

u32 NowMs() {
    using namespace std::chrono;
    return static_cast<u32>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

u32 ExeSelfTestStep(u32 budgetMs) {
    if (s_firstCall.exchange(0) == 1) {
        s_test.table = static_cast<double*>(std::malloc(sizeof(double) * kBlock * kBlocks));
        ASSERT_MSG(s_test.table, "Out of memory");
        s_test.block = 0;
        s_test.cycle = kFill;
        std::atexit(FreeTable);
    }
    if (s_test.malfunction)
        return 0;
    const u32 t0 = NowMs();
    u64 n = 1;
    // Scales the budget by the measured rate: 200 passes in 50 ms and a budget of 5 ms give 5 *
    // 200 / 50 = 20 passes. Until a millisecond has been measured, one pass runs.
    if (s_test.ms != 0)
        n = static_cast<u64>(budgetMs) * s_test.steps / s_test.ms;
    if (n == 0)
        n = 1;
    u32 passes = 0;
    while (passes < n && !s_test.malfunction) {
        Pass();
        ++passes;
    }
    // Unsigned subtraction stays right when the millisecond clock wraps.
    const u32 elapsed = NowMs() - t0;
    // When either total would overflow, both restart from this call alone, so that the rate stays
    // consistent.
    if (static_cast<u64>(s_test.steps) + passes > 0xFFFFFFFFu ||
        static_cast<u64>(s_test.ms) + elapsed > 0xFFFFFFFFu) {
        s_test.steps = passes;
        s_test.ms = elapsed;
    } else {
        s_test.steps += passes;
        s_test.ms += elapsed;
    }
    return s_test.malfunction ? 0 : 1;
}

void ExeSelfTestReport() {
    // The web page of the hardware notes opens here once that service exists.
    char text[512];
    std::snprintf(text, sizeof(text),
                  "%s detected a possible hardware malfunction. This may be due to a faulty or "
                  "overheating processor or memory chip. The application will now terminate.",
                  s_test.name);
    std::fprintf(stderr, "%s: %s\n", s_test.name, text);
    std::fflush(stderr);
    // _Exit skips the atexit handlers, so neither the table release nor the I/O shutdown runs on a
    // machine that computes wrongly.
    std::_Exit(1);
}

void ExeSelfTestSetName(const char* name, u32 reportWord) {
    std::snprintf(s_test.name, sizeof(s_test.name), "%s", name ? name : "");
    s_test.word = reportWord;
}

u32 ExeSelfTestGetWord() {
    return s_test.word;
}

void ExeSelfTestComputeReference(u32* out) {
    std::vector<double> t(kBlock);
    FillBlock(t.data());
    u32 c = 0;
    // The seed carries over from cycle to cycle, as it does for each block in Pass.
    for (u32 r = 0; r < kCycles; ++r)
        out[r] = c = RunBlock(t.data(), c);
}
