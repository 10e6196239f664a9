#include <gtest/gtest.h>

#include <vector>

#include "Platform/PlatRandom.h"

TEST(PlatRandom, FillsWholeBufferWithFreshBytes) {
    // Large enough to need several reads; two draws must differ and every
    // byte value should show up in 64 KiB of real randomness.
    std::vector<unsigned char> a(65536, 0), b(65536, 0);
    ASSERT_TRUE(PlatRandomFill(a.data(), a.size()));
    ASSERT_TRUE(PlatRandomFill(b.data(), b.size()));
    EXPECT_NE(a, b);
    bool seen[256] = {};
    for (unsigned char c : a)
        seen[c] = true;
    for (int v = 0; v < 256; ++v)
        EXPECT_TRUE(seen[v]) << v;
    EXPECT_TRUE(PlatRandomFill(nullptr, 0));
}
