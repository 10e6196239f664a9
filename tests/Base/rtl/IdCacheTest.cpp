/*
 * Checks a set of nonzero u32 ids held in a probed table with a power-of-two slot count. The tests
 * pin the sizes chosen for small capacities, the rebuild set off by a bulk add, and agreement with
 * a std::unordered_set over many random single adds. A cache starts zeroed and ends with
 * IdCacheDestroy.
 */
#include <gtest/gtest.h>

#include <random>
#include <unordered_set>
#include <vector>

#include "Base/rtl/IdCache.h"

TEST(IdCache, SizesAndMembership) {
    // The expected size is the smallest power of two not below 2 * n: 5 needs 10 and so gets 16,
    // while 0 still gets one slot.
    for (auto [n, slots] : std::vector<std::pair<u32, u32>>{{3, 8}, {4, 8}, {5, 16}, {1, 2}, {0, 1}}) {
        IdCache c{};
        IdCacheInit(&c, n);
        EXPECT_EQ(c.slotCount, slots) << n;
        IdCacheDestroy(&c);
    }
    IdCache c{};
    IdCacheInit(&c, 4);
    EXPECT_EQ(IdCacheAdd(&c, 42), 1);
    EXPECT_EQ(IdCacheAdd(&c, 42), 0);
    EXPECT_EQ(c.count, 1u);
    EXPECT_EQ(IdCacheAdd(&c, 0), 0);  // 0 marks empty slots
    EXPECT_EQ(IdCacheContains(&c, 0), 0);
    EXPECT_EQ(IdCacheAdd(&c, 42 + 8), 1);  // collides and probes on
    EXPECT_EQ(IdCacheContains(&c, 50), 1);
    // 42, 50 and 58 all leave 2 modulo 8, so an absent id must also be told apart from the two
    // stored ones.
    EXPECT_EQ(IdCacheContains(&c, 58), 0);

    IdCacheInit(&c, 100);  // ignored while not empty
    EXPECT_EQ(c.slotCount, 8u);
    IdCacheClear(&c);
    EXPECT_EQ(c.slotCount, 8u);
    for (u32 id : {42u, 50u, 1u})
        EXPECT_EQ(IdCacheContains(&c, id), 0);
    IdCacheDestroy(&c);
}

TEST(IdCache, BulkAddRebuildsAtTwoThirds) {
    IdCache c{};
    IdCacheInit(&c, 4);  // 8 slots
    const u32 first[] = {1, 2, 3, 4};
    EXPECT_EQ(IdCacheAddMany(&c, 4, first), 4u);  // 4 * 3 < 16
    EXPECT_EQ(c.slotCount, 8u);
    const u32 more[] = {5, 4, 9};
    // The duplicate 4 counts towards the size check but not towards the result; 2 * 7 = 14 then
    // rounds up to 16 slots.
    EXPECT_EQ(IdCacheAddMany(&c, 3, more), 2u);  // 7 * 3 >= 16: rebuild from 7
    EXPECT_EQ(c.slotCount, 16u);
    for (u32 id : {1u, 2u, 3u, 4u, 5u, 9u})
        EXPECT_EQ(IdCacheContains(&c, id), 1);
    EXPECT_EQ(c.count, 6u);
    IdCacheDestroy(&c);
}

// Single adds grow like bulk adds instead of filling up; checked against a
// reference set.
TEST(IdCache, SingleAddsGrowAndAgreeWithReference) {
    // There is no IdCacheInit here: a zeroed cache has to make its table on the first add.
    IdCache c{};
    std::unordered_set<u32> ref;
    std::minstd_rand rng(3);
    for (int i = 0; i < 50000; ++i) {
        u32 id = 1 + rng() % 40000;
        EXPECT_EQ(IdCacheAdd(&c, id), ref.insert(id).second ? 1 : 0);
        ASSERT_LT(u64(c.count) * 3, u64(c.slotCount) * 2);
    }
    EXPECT_EQ(c.count, ref.size());
    for (u32 id = 1; id <= 40000; ++id)
        ASSERT_EQ(IdCacheContains(&c, id), ref.count(id) ? 1 : 0) << id;
    IdCacheDestroy(&c);
}
