/*
 * Exercises the allocator that hands out extents of a file, with 512-byte blocks throughout. Tests
 * drive one ArchiveSpace through allocate, free and the begin/finish commit pair, then check the
 * returned offsets, the free list and the allocation end. The central rule is that a freed extent
 * waits for the next begin and then for the finish after it, and can be handed out again only from
 * there on. Fixed cases cover merging, best fit, sizes past 32 bits and rebuilding from a list,
 * and a seeded random run checks the reuse rule against plain maps.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "Archive/ArchiveSpace.h"

namespace {

class ArchiveSpaceTest : public ::testing::Test {
protected:
    void SetUp() override { ArchiveSpaceInit(&space, 512); }
    void TearDown() override { ArchiveSpaceDestroy(&space); }

    // Begin and finish run back to back, so whatever was freed before the call is free after it.
    void Commit() {
        ArchiveSpaceBeginCommit(&space);
        ArchiveSpaceFinishCommit(&space);
    }
    // Copies the list back to front, so a result reads in the reverse of the order in which the
    // allocator filled the array.
    std::vector<std::pair<u64, u64>> Free() {
        ArchiveSpaceItem items[64];
        u32 n = ArchiveSpaceFreeExtents(&space, items, 64);
        std::vector<std::pair<u64, u64>> v;
        for (u32 i = n; i-- > 0;)
            v.emplace_back(items[i].offset, items[i].size);
        return v;
    }
    using Extents = std::vector<std::pair<u64, u64>>;

    ArchiveSpace space;
};

TEST_F(ArchiveSpaceTest, AllocationRoundsToBlocksAndExtendsTheEnd) {
    EXPECT_EQ(ArchiveSpaceAllocate(&space, 1), 0u);
    EXPECT_EQ(ArchiveSpaceAllocEnd(&space), 512u);
    // 513 bytes need two blocks, so the extent covers 512 to 1536 and the end moves by 1024.
    EXPECT_EQ(ArchiveSpaceAllocate(&space, 513), 512u);
    EXPECT_EQ(ArchiveSpaceAllocEnd(&space), 1536u);
}

TEST_F(ArchiveSpaceTest, FreedSpaceWaitsForTheCommitThatFollowsTheFree) {
    u64 a = ArchiveSpaceAllocate(&space, 512);
    ArchiveSpaceAllocate(&space, 512);
    ArchiveSpaceFree(&space, a, 512);
    // Pending: not handed out again.
    EXPECT_EQ(ArchiveSpaceAllocate(&space, 512), 1024u);
    ArchiveSpaceBeginCommit(&space);
    // A free during the commit waits for the next one.
    ArchiveSpaceFree(&space, 1024, 512);
    // Both freed blocks are still held back: 0 belongs to the running commit and 1024 to the next
    // one, so the end has to grow.
    EXPECT_EQ(ArchiveSpaceAllocate(&space, 512), 1536u);
    ArchiveSpaceFinishCommit(&space);
    EXPECT_EQ(Free(), (Extents{{0, 512}}));
    EXPECT_EQ(ArchiveSpaceAllocate(&space, 512), 0u);
    // This begin takes up the block at 1024, freed during the previous commit, and the finish
    // releases it.
    ArchiveSpaceBeginCommit(&space);
    ArchiveSpaceFinishCommit(&space);
    EXPECT_EQ(Free(), (Extents{{1024, 512}}));
}

TEST_F(ArchiveSpaceTest, NeighboursMergeInAnyOrderAndTheEndShrinks) {
    // Orders in which blocks 0 to 2 are freed. In the last one the middle block comes last and has
    // to join a free neighbour on both sides.
    const u32 orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {0, 2, 1}};
    for (auto& order : orders) {
        ArchiveSpaceReset(&space, 512);
        // Block 3 stays allocated and holds the end at 2048, so the freed blocks must show up as
        // one free extent and not as a lower end.
        for (int i = 0; i < 4; ++i)
            ArchiveSpaceAllocate(&space, 512);
        for (u32 i : order)
            ArchiveSpaceFree(&space, u64(i) * 512, 512);
        Commit();
        EXPECT_EQ(Free(), (Extents{{0, 1536}}));
        EXPECT_EQ(ArchiveSpaceAllocEnd(&space), 2048u);
        // The last extent drops the end, and the free extent below it too.
        ArchiveSpaceFree(&space, 1536, 512);
        Commit();
        EXPECT_EQ(ArchiveSpaceAllocEnd(&space), 0u);
        EXPECT_TRUE(Free().empty());
    }
}

TEST_F(ArchiveSpaceTest, BestFitTakesSmallestThenLowest) {
    // Free extents of 2, 1, 3 and 1 blocks with used blocks between them.
    const u64 sizes[] = {2, 1, 3, 1};
    std::vector<u64> at;
    // The one-block separators keep the freed extents from merging. The extents land at 0, 1536,
    // 2560 and 4608, and the end is 5632.
    for (u64 s : sizes) {
        at.push_back(ArchiveSpaceAllocate(&space, s * 512));
        ArchiveSpaceAllocate(&space, 512);
    }
    for (size_t i = 0; i < at.size(); ++i)
        ArchiveSpaceFree(&space, at[i], sizes[i] * 512);
    Commit();
    EXPECT_EQ(ArchiveSpaceAllocate(&space, 100), at[1]);  // exact, lower of two
    EXPECT_EQ(ArchiveSpaceAllocate(&space, 512), at[3]);
    EXPECT_EQ(ArchiveSpaceAllocate(&space, 600), at[0]);  // whole 2-block extent
    EXPECT_EQ(ArchiveSpaceAllocate(&space, 512), at[2]);  // splits the 3-block one
    // One block at 2560 is taken from the three, which leaves 1024 bytes at 3072.
    EXPECT_EQ(Free(), (Extents{{at[2] + 512, 1024}}));
}

TEST_F(ArchiveSpaceTest, FreeExtentsBeyondFourGigabytesMerge) {
    // The largest multiple of 512 that fits in 32 bits. Two of them merged need a 64-bit size.
    const u64 big = 0xFFFFFE00;
    u64 a = ArchiveSpaceAllocate(&space, big);
    u64 b = ArchiveSpaceAllocate(&space, big);
    ArchiveSpaceAllocate(&space, 512);
    ArchiveSpaceFree(&space, a, big);
    ArchiveSpaceFree(&space, b, big);
    Commit();
    EXPECT_EQ(Free(), (Extents{{0, 2 * big}}));
    EXPECT_EQ(ArchiveSpaceAllocate(&space, big), 0u);
    EXPECT_EQ(ArchiveSpaceAllocate(&space, big), big);
}

TEST_F(ArchiveSpaceTest, RebuildFromTableExtents) {
    // Sizes round up to blocks: {0, 32} occupies 0 to 512 and {2048, 1} ends at 2560. A zero-sized
    // extent occupies nothing, so in the third case the gap from 512 to 2048 is one free extent.
    // 1024 + 513 is 1537, one byte past a file of 1536.
    struct Case {
        std::vector<ArchiveSpaceRange> extents;
        u64 fileSize;
        bool ok;
        Extents free;
        u64 end;
    } cases[] = {
        {{{0, 32}, {512, 512}, {1024, 100}}, 2048, true, {}, 1536},
        {{{0, 32}, {1024, 512}}, 2048, true, {{512, 512}}, 1536},
        {{{0, 32}, {512, 0}, {2048, 1}}, 4096, true, {{512, 1536}}, 2560},
        {{{0, 600}, {512, 512}}, 4096, false, {}, 0},   // overlap
        {{{0, 32}, {1024, 513}}, 1536, false, {}, 0},   // past the end
    };
    for (const Case& c : cases) {
        bool ok = ArchiveSpaceRebuild(&space, 512, c.extents.data(), u32(c.extents.size()), c.fileSize);
        EXPECT_EQ(ok, c.ok);
        // For a refused list only the result is compared; the free and end values of those cases
        // are not looked at.
        if (ok) {
            EXPECT_EQ(Free(), c.free);
            EXPECT_EQ(ArchiveSpaceAllocEnd(&space), c.end);
        }
    }
}

// Random traffic: no allocation overlaps a live extent or one whose free
// has not yet passed a full commit, and every block below the end is
// accounted for exactly once.
TEST_F(ArchiveSpaceTest, RandomTrafficNeverReusesUncommittedSpace) {
    // The fixed seed makes a failing run repeatable.
    std::mt19937 rng(7);
    std::map<u64, u64> live;     // offset -> rounded size
    std::map<u64, u64> waiting;  // freed, commit not yet finished
    std::map<u64, u64> pending;  // freed since the last begin
    bool committing = false;
    // Extents are half-open ranges, so two that merely touch do not overlap.
    auto overlaps = [](const std::map<u64, u64>& m, u64 off, u64 size) {
        for (auto& [o, s] : m) {
            if (off < o + s && o < off + size)
                return true;
        }
        return false;
    };
    for (int step = 0; step < 4000; ++step) {
        // Half of the steps allocate, three in ten free, and two in ten begin or finish a commit.
        // With nothing live the step allocates, so the modulo by live.size() below never sees
        // zero.
        u32 r = rng() % 10;
        if (r < 5 || live.empty()) {
            u64 size = 1 + rng() % 3000;
            u64 off = ArchiveSpaceAllocate(&space, size);
            // Same rounding as the allocator: 1 gives 512 and 3000 gives 3072.
            u64 rounded = (size + 511) / 512 * 512;
            ASSERT_EQ(off % 512, 0u);
            ASSERT_FALSE(overlaps(live, off, rounded));
            ASSERT_FALSE(overlaps(waiting, off, rounded));
            ASSERT_FALSE(overlaps(pending, off, rounded));
            live[off] = rounded;
        } else if (r < 8) {
            auto it = std::next(live.begin(), rng() % live.size());
            ArchiveSpaceFree(&space, it->first, it->second);
            // Must come before the erase, which invalidates the iterator.
            pending.insert(*it);
            live.erase(it);
        } else if (!committing) {
            ArchiveSpaceBeginCommit(&space);
            // The model's begin: everything freed so far moves to the running commit, and later
            // frees collect in the emptied map.
            waiting.insert(pending.begin(), pending.end());
            pending.clear();
            committing = true;
        } else {
            ArchiveSpaceFinishCommit(&space);
            waiting.clear();
            committing = false;
            // With waiting empty, live, pending and free extents together must fill the space from
            // 0 to the end, so a lost or doubly counted block changes the sum.
            u64 total = 0;
            for (auto& m : {live, pending})
                for (auto& [o, s] : m)
                    total += s;
            for (auto& [o, s] : Free())
                total += s;
            ASSERT_EQ(total, ArchiveSpaceAllocEnd(&space));
        }
    }
}

}  // namespace
