/*
 * Pins down two random generators: one kept in a slot of the thread's context and one whose state
 * the caller holds. Exact sequences guard the algorithms, while range tests settle which ends can
 * occur. Tests that draw from the context's generator first install a fresh context, whose
 * generator starts from the default seeds, so their results do not depend on what ran before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Rand.h"

namespace {
// A context of its own, so the tests leave the static generator alone.
struct OwnGenerator {
    PropContext* previous = PropGetContext();
    PropContext* c;
    OwnGenerator() {
        // Registration must come before the context is created, because creation is what fills the
        // registered slots.
        RandRegisterSlot();
        c = PropContextCreate(0);
        PropSetContext(c);
    }
    ~OwnGenerator() {
        // Switches back first, so the context being destroyed is no longer the thread's current
        // one.
        PropSetContext(previous);
        PropContextDestroy(c);
    }
};
}  // namespace

TEST(Rand, KnownSequences) {
    OwnGenerator own;
    // A new context's generator starts from the defaults...
    EXPECT_EQ(RandU32(), 0x30ED45A2u);
    EXPECT_EQ(RandU32(), 0x8AF31F06u);
    EXPECT_EQ(RandU32(), 0xF0696900u);
    // ...and seeding with zeros restores them.
    RandSeed(0, 0);
    EXPECT_EQ(RandU32(), 0x30ED45A2u);
    EXPECT_EQ(RandU32(), 0x8AF31F06u);
    EXPECT_EQ(RandU32(), 0xF0696900u);

    RandSeed(0, 0);
    u32 a = RandU32();
    RandSeed(0, 0);
    // The float is the 32-bit draw divided by 2^32: 0x30ED45A2 gives about 0.191.
    EXPECT_EQ(RandFloat(), float(std::ldexp(double(a), -32)));
    RandSeed(12345, 678);
    for (int i = 0; i < 10000; ++i) {
        float f = RandFloatRange(-2.0f, 3.0f);
        // The upper end is allowed, since rounding the largest draws to float gives exactly 1.
        ASSERT_TRUE(f >= -2.0f && f <= 3.0f);
    }
}

TEST(Rand, LcgSequences) {
    RandLcg g;
    RandLcgSeed(&g, 1);
    // Each step multiplies by 48271 modulo 2^31 - 1: 48271 squared is 2330089441, less 2147483647
    // leaves 182605794.
    for (u32 want : {48271u, 182605794u, 1291394886u, 1914720637u, 2078669042u})
        EXPECT_EQ(RandLcgNext(&g), want);
    // Goes back to the seed last given, here 1.
    RandLcgReset(&g);
    EXPECT_EQ(RandLcgNext(&g), 48271u);

    // From the default seed the steps match the plain remainder until the 39th.
    RandLcgSeed(&g, 0);
    EXPECT_EQ(g.state, RAND_LCG_DEFAULT_SEED);
    // 64 bits wide, because the product exceeds 32 bits before the remainder is taken.
    u64 plain = RAND_LCG_DEFAULT_SEED;
    for (int step = 1; step <= 38; ++step) {
        plain = plain * 48271 % 2147483647;
        ASSERT_EQ(RandLcgNext(&g), plain) << step;
    }
    EXPECT_EQ(RandLcgNext(&g), 2099406802u);

    RandLcgSeed(&g, 99);
    for (int i = 0; i < 1000; ++i) {
        float f = RandLcgFloat(&g);
        ASSERT_TRUE(f >= 0.0f && f <= 1.0f);
    }
}

TEST(Rand, RangesAndTheirEnds) {
    OwnGenerator own;
    RandLcg g;
    RandLcgSeed(&g, 7);
    std::set<i32> lcg, mwc;
    for (int i = 0; i < 2000; ++i) {
        lcg.insert(RandLcgRange(&g, 1, 6));
        mwc.insert(RandRange(1, 6));
    }
    EXPECT_EQ(lcg, (std::set<i32>{1, 2, 3, 4, 5, 6}));
    // RandRange leaves out its upper end, while RandLcgRange includes it.
    EXPECT_EQ(mwc, (std::set<i32>{1, 2, 3, 4, 5}));
    for (int i = 0; i < 100; ++i) {
        i32 v = RandRange(-10, -5);
        ASSERT_TRUE(v >= -10 && v < -5);
    }
}

TEST(RandDeath, ThreadWithoutGeneratorIsFatal) {
    PropContext* c = PropContextCreate(PROP_FLAG_NO_SLOTS);
    PropSetContext(c);
    EXPECT_EXIT(RandU32(), testing::ExitedWithCode(1), "random generator");
    PropSetContext(nullptr);
    PropContextDestroy(c);
    // With the upper end left out, 3 to 3 is an empty range.
    EXPECT_EXIT(RandRange(3, 3), testing::ExitedWithCode(1), "max > min");
}
