/*
 * Tests the set of boxes that subdivides a terrain chunk as a quadtree, where box k has the
 * children 4k + 1 to 4k + 4. Splitting changes only the subdivision; the ordered list of leaves
 * exists after a separate build call. The first four leaves are kept in the box set itself and the
 * others in a chain of 16-value entries from a shared pool. Moving a list hands over its chain, so
 * both sets have to use the same pool.
 */
#include "Engine/Terrain/TrnChunkBox.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "Engine/Terrain/TrnTable.h"

namespace {

struct TrnChunkBoxTest : ::testing::Test {
    TrnChainPool pool;
    TrnChunkBox a, b;
    void SetUp() override {
        TrnChainPoolInit(&pool);
        TrnChunkBoxCreate(&a);
        TrnChunkBoxCreate(&b);
        TrnChunkBoxReset(&a, &pool);
        TrnChunkBoxReset(&b, &pool);
    }
    void TearDown() override {
        TrnChunkBoxDestroy(&a);
        TrnChunkBoxDestroy(&b);
        TrnChainPoolDestroy(&pool);
    }
    static std::vector<u16> Leaves(const TrnChunkBox& box) {
        // The buffer has room for the largest list; the call fills it and returns the count before
        // resize cuts it down.
        std::vector<u16> out(TRN_BOX_LEAVES_MAX);
        out.resize(TrnChunkBoxLeaves(&box, out.data()));
        return out;
    }
    // Entries of the box's chain.
    u32 ChainLength(const TrnChunkBox& box) const {
        u32 n = 0;
        // Index 0 ends a chain, which works because entry 0 of the pool is never handed out: an
        // empty pool already counts one entry.
        for (u16 e = box.chainHead; e; e = pool.entries[e].next)
            ++n;
        return n;
    }
};

TEST_F(TrnChunkBoxTest, AnUnsplitSetListsBoxZeroWithoutAChain) {
    TrnChunkBoxBuildList(&a);
    EXPECT_EQ(Leaves(a), std::vector<u16>{0});
    EXPECT_EQ(a.chainHead, 0);
    EXPECT_EQ(pool.entries.Count(), 1u);
    EXPECT_EQ(TrnChunkBoxDeepestPresent(&a, 100), 0);
    EXPECT_EQ(TrnChunkBoxDeepestPresent(&a, 0), 0);
}

TEST_F(TrnChunkBoxTest, SplitsCountHashAndLeafOrder) {
    TrnChunkBoxSplit(&a, 0);
    EXPECT_EQ(a.count, 4u);
    EXPECT_EQ(a.hash, 4u);  // (0 ^ 4) | 0
    EXPECT_EQ(a.splitBits[1], 0x0F);
    TrnChunkBoxSplit(&a, 1);
    EXPECT_EQ(a.count, 7u);
    // The second term uses the count after the split, 7: (1 ^ 7) | 0x10000 is 65542, making the
    // hash 65546.
    EXPECT_EQ(a.hash, 4u + ((1u ^ 7u) | 1u << 16));
    EXPECT_TRUE(TrnChunkBoxIsSplit(&a, 0));
    EXPECT_TRUE(TrnChunkBoxIsSplit(&a, 1));
    EXPECT_FALSE(TrnChunkBoxIsSplit(&a, 2));
    TrnChunkBoxBuildList(&a);
    // Box 1's children in curve order, entering at its south-west child.
    EXPECT_EQ(Leaves(a), (std::vector<u16>{7, 5, 6, 8, 2, 4, 3}));
    EXPECT_EQ(ChainLength(a), 1u);
    // The chain continues after the four leaves kept inline, so its first value is the fifth leaf.
    EXPECT_EQ(pool.entries[a.chainHead].values[0], 2);
    EXPECT_EQ(pool.entries[a.chainHead].values[2], 3);

    // The nearest present box up the tree: box 100's parent 24 is not
    // present, its grandparent 5 is.
    struct Case {
        u32 box;
        u16 deepest;
    } cases[] = {{0, 0}, {3, 3}, {21, 5}, {100, 5}, {340, 4}, {1364, 4}};
    // The parent of box k is (k - 1) / 4. Box 1364 climbs through 340, 84 and 20 before it meets
    // 4, which is present.
    for (const Case& c : cases)
        EXPECT_EQ(TrnChunkBoxDeepestPresent(&a, c.box), c.deepest) << c.box;

    // The same splits in another set compare equal; one more does not.
    TrnChunkBoxSplit(&b, 0);
    TrnChunkBoxSplit(&b, 1);
    EXPECT_TRUE(TrnChunkBoxSame(&a, &b));
    TrnChunkBoxSplit(&b, 6);
    EXPECT_FALSE(TrnChunkBoxSame(&a, &b));
}

TEST_F(TrnChunkBoxTest, SplittingNeedsAPresentBoxOfTwoCellsOrMore) {
    EXPECT_DEATH(TrnChunkBoxSplit(&a, 1), "");  // not present
    // Makes box 341 present, so the next death can only come from its size.
    TrnChunkBoxSetFull(&a);
    EXPECT_DEATH(TrnChunkBoxSplit(&a, 341), "");  // a single cell
}

// Leaves of random subdivisions: every present box without present
// children, once, covering the chunk, each next to the one before.
TEST_F(TrnChunkBoxTest, LeafListsFollowTheCurveOverRandomSplits) {
    const TrnTable& table = TrnTableGet();
    std::mt19937 rng(7);
    for (u32 round = 0; round < 60; ++round) {
        // The chain of the round before must go back to the pool while chainHead still names it,
        // so this comes before the reset.
        TrnChunkBoxFreeChain(&a);
        TrnChunkBoxReset(&a, &pool);
        // The last round splits all 341 boxes that can be split; the others stop at a random
        // number.
        const u32 splits = round == 59 ? 341 : rng() % 120;
        u32 done = 0;
        std::vector<u32> open = {0};
        while (done < splits && !open.empty()) {
            const u32 i = rng() % open.size(), k = open[i];
            open.erase(open.begin() + i);
            TrnChunkBoxSplit(&a, k);
            ++done;
            // Boxes from TRN_SPLIT_BOXES on are single cells and never enter the open list.
            for (u32 c = 4 * k + 1; c <= 4 * k + 4; ++c)
                if (c < TRN_SPLIT_BOXES)
                    open.push_back(c);
        }
        // A split replaces one leaf by four, a gain of three.
        ASSERT_EQ(a.count, 1 + 3 * done);
        TrnChunkBoxBuildList(&a);
        const std::vector<u16> leaves = Leaves(a);
        ASSERT_EQ(leaves.size(), a.count);
        // Rounds up to whole entries: 7 leaves need one, 1024 leaves need 1020 / 16 rounded up, or
        // 64.
        EXPECT_EQ(ChainLength(a), leaves.size() > 4 ? (leaves.size() - 4 + 15) / 16 : 0);
        std::set<u16> seen;
        u32 area = 0;
        for (size_t i = 0; i < leaves.size(); ++i) {
            const u16 k = leaves[i];
            ASSERT_TRUE(TrnChunkBoxPresent(&a, k));
            ASSERT_FALSE(TrnChunkBoxIsSplit(&a, k));
            ASSERT_TRUE(seen.insert(k).second);
            const u32 s = table.boxSize[k];
            area += s * s;
            if (i == 0)
                continue;
            // Consecutive leaves share a piece of an edge.
            const TrnUV p = table.boxOrigin[leaves[i - 1]], q = table.boxOrigin[k];
            const u32 ps = table.boxSize[leaves[i - 1]];
            // Touching on one axis is not enough: the strict overlap on the other axis rules out
            // boxes that meet only at a corner.
            const bool xTouch = p.u + ps == q.u || q.u + s == p.u;
            const bool yTouch = p.v + ps == q.v || q.v + s == p.v;
            const bool xOverlap = p.u < q.u + s && q.u < p.u + ps;
            const bool yOverlap = p.v < q.v + s && q.v < p.v + ps;
            EXPECT_TRUE((xTouch && yOverlap) || (yTouch && xOverlap)) << "leaves " << leaves[i - 1] << ", " << k;
        }
        // Together with the uniqueness check, the full 32 x 32 area shows that no cell is left
        // out.
        EXPECT_EQ(area, 1024u);
    }
    EXPECT_EQ(a.count, 1024u);  // the last round split everything
}

TEST_F(TrnChunkBoxTest, AFullSetHasEveryBitAndTheFullHash) {
    TrnChunkBoxSetFull(&a);
    EXPECT_EQ(a.count, 1024u);
    EXPECT_EQ(a.hash, 0xFFFFFFFFu);
    for (u32 i = 0; i < TRN_BOX_BLOCK_BYTES; ++i)
        ASSERT_EQ(a.splitBits[i], 0xFF) << i;
    EXPECT_TRUE(TrnChunkBoxIsSplit(&a, 340));
    TrnChunkBoxBuildList(&a);
    EXPECT_EQ(Leaves(a).size(), 1024u);
    EXPECT_EQ(ChainLength(a), 64u);
}

TEST_F(TrnChunkBoxTest, MovesHandTheListOver) {
    TrnChunkBoxSplit(&a, 0);
    TrnChunkBoxSplit(&a, 2);
    TrnChunkBoxBuildList(&a);
    const std::vector<u16> leaves = Leaves(a);
    const u16 chain = a.chainHead;
    TrnChunkBoxSplit(&b, 0);
    TrnChunkBoxBuildList(&b);  // four leaves: no chain to return
    // Compared at the end to show that the pool did not grow.
    const u32 entries = pool.entries.Count();

    TrnChunkBoxMoveFrom(&b, &a);
    EXPECT_EQ(Leaves(b), leaves);
    EXPECT_EQ(b.chainHead, chain);
    EXPECT_EQ(b.count, 7u);
    EXPECT_EQ(b.hash, a.hash);
    EXPECT_TRUE(TrnChunkBoxIsSplit(&b, 2));
    EXPECT_EQ(a.chainHead, 0);
    EXPECT_EQ(a.leafCount, 0);
    EXPECT_EQ(a.count, 7u);  // a keeps its subdivision

    // Back again, the list only: b's chain returns to the pool first.
    TrnChunkBoxReset(&a, &pool);
    TrnChunkBoxBuildList(&a);
    TrnChunkBoxMoveListFrom(&b, &a);
    EXPECT_EQ(Leaves(b), std::vector<u16>{0});
    // Only the list moved, so b now lists box 0 alone while its subdivision still has 7 leaves.
    // The two agree again after the rebuild below.
    EXPECT_EQ(b.count, 7u);
    EXPECT_EQ(pool.freeHead, chain);
    TrnChunkBoxBuildList(&b);  // the freed entry serves again
    EXPECT_EQ(b.chainHead, chain);
    EXPECT_EQ(pool.entries.Count(), entries);
    EXPECT_DEATH(TrnChunkBoxMoveFrom(&a, &a), "");
}

}  // namespace
