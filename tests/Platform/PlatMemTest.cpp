#include <gtest/gtest.h>

#include <cstdlib>

#include "Platform/PlatMem.h"

TEST(PlatMem, UsableSizeCoversRequest) {
    for (size_t n : {1, 7, 24, 100, 4096, 100000}) {
        void* p = std::malloc(n);
        EXPECT_GE(PlatHeapUsableSize(p), n);
        std::free(p);
    }
    EXPECT_EQ(PlatHeapUsableSize(nullptr), 0u);
}

TEST(PlatMem, MemoryStatusIsPlausible) {
    PlatMemoryStatus s{};
    PlatGetMemoryStatus(&s);
    EXPECT_GT(s.totalPhys, 0u);
    EXPECT_LE(s.availPhys, s.totalPhys);
    EXPECT_LE(s.memoryLoad, 100u);
}
