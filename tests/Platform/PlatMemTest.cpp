/*
 * Checks the heap size query, the system memory figures and the large page hint against blocks
 * from plain malloc. Exact values depend on the machine, so the tests assert bounds and relations
 * instead.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Platform/PlatMem.h"

TEST(PlatMem, UsableSizeCoversRequest) {
    for (size_t n : {1, 7, 24, 100, 4096, 100000}) {
        void* p = std::malloc(n);
        EXPECT_GE(PlatHeapUsableSize(p), n);
        std::free(p);
    }
    // Null is accepted and counts as a block of size 0.
    EXPECT_EQ(PlatHeapUsableSize(nullptr), 0u);
}

TEST(PlatMem, MemoryStatusIsPlausible) {
    // Starts zeroed, so a call that filled in nothing would fail the check on total memory.
    PlatMemoryStatus s{};
    PlatGetMemoryStatus(&s);
    EXPECT_GT(s.totalPhys, 0u);
    EXPECT_LE(s.availPhys, s.totalPhys);
    EXPECT_LE(s.memoryLoad, 100u);
}

// The hint may be refused; the block must stay whole and usable either way.
TEST(PlatMem, LargePageHintKeepsBlockIntact) {
    // One byte, 4096 bytes and 5 MiB, so the hint sees blocks both far below and above a 2 MiB
    // large page.
    for (size_t n : {size_t(1), size_t(4096), size_t(5) << 20}) {
        auto* p = static_cast<unsigned char*>(std::malloc(n));
        for (size_t i = 0; i < n; ++i)
            p[i] = static_cast<unsigned char>(i * 7);
        PlatHintLargePages(p, n);
        // Mismatches are counted and checked once, so a damaged block gives one failure instead of
        // millions.
        size_t bad = 0;
        for (size_t i = 0; i < n; ++i)
            bad += p[i] != static_cast<unsigned char>(i * 7);
        EXPECT_EQ(bad, 0u) << n;
        std::free(p);
    }
}
