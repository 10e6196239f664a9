/*
 * Exercises a uniform grid that records which cells a member's bounding box overlaps. Setting the
 * bounds builds the cells, updating a member's circle links one tag per covered cell into both the
 * member's list and the cell's list, and gathering collects the non-empty cells of a range. Bounds
 * must be set before cells are gathered or members removed. Ranges are half-open in the order c0,
 * r0, c1, r1, and rows count down from the top edge.
 */
#include "Engine/Services/Partition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <set>
#include <utility>
#include <vector>

namespace {

struct Member {
    u32 id = 0;
    PartitionMember entry;
};

struct PartitionFixture : ::testing::Test {
    Partition p;
    void SetUp() override {
        PartitionInit(&p);
        // The tests pass the whole Member, so the grid needs this offset to reach the entry inside
        // it. Because id comes first, the offset is not zero, and code that ignored it would fail
        // here.
        p.memberOffset = i32(offsetof(Member, entry));
    }
    std::vector<std::pair<u32, u32>> Cells(Member& m) {
        std::vector<std::pair<u32, u32>> out;
        for (PartitionTag* t : m.entry.tags)
            out.push_back({t->column, t->row});
        return out;
    }
    std::vector<PartitionTag*> Tags(Member& m) {
        std::vector<PartitionTag*> out;
        for (PartitionTag* t : m.entry.tags)
            out.push_back(t);
        return out;
    }
};

TEST_F(PartitionFixture, BoundsCheckTheCellSizeAndCount) {
    const float wide[4] = {0, 0, 24576, 192};
    PartitionSetBounds(&p, wide, 2);
    EXPECT_EQ(p.columns, 128u);
    EXPECT_EQ(p.rows, 1u);
    EXPECT_FLOAT_EQ(p.cells[5].rect[0], 5 * 192.0f);
    EXPECT_FLOAT_EQ(p.cells[5].rect[3], 192.0f);
    EXPECT_FLOAT_EQ(p.cells[5].rect[1], 0.0f);
    // Each death statement runs in a child process, so p keeps its grid. The accepted width above
    // gives 24576 / 192 = 128 columns; the refused one below would give 256.
    for (u32 n : {1u, 3u, 64u, 0u})
        EXPECT_DEATH(PartitionSetBounds(&p, wide, n), "") << n;
    const float huge[4] = {0, 0, 256 * 192.0f, 192};
    EXPECT_DEATH(PartitionSetBounds(&p, huge, 2), "");
}

TEST_F(PartitionFixture, CellRangesClipAndCountRowsDown) {
    const float r[4] = {0, 0, 768, 384};  // 4 x 2 cells of 192
    PartitionSetBounds(&p, r, 2);
    struct Case {
        float rect[4];
        PartitionRange want;
    } cases[] = {
        {{10, 10, 20, 20}, {0, 1, 1, 2}},          // bottom-left cell is row 1
        {{10, 200, 20, 210}, {0, 0, 1, 1}},        // top row
        {{-50, -50, 1000, 1000}, {0, 0, 4, 2}},    // clipped to the grid
        {{190, 100, 390, 300}, {0, 0, 3, 2}},
        {{800, 0, 900, 10}, {0, 0, 0, 0}},         // outside
        {{192, 0, 384, 192}, {1, 1, 2, 2}},        // exactly one cell
    };
    for (const Case& c : cases) {
        PartitionRange got = PartitionCellRange(&p, c.rect);
        EXPECT_EQ(got, c.want) << c.rect[0] << "," << c.rect[1];
    }
}

TEST_F(PartitionFixture, MovesKeepTagsOfCellsInBothRanges) {
    const float r[4] = {0, 0, 1920, 1920};  // 10 x 10
    PartitionSetBounds(&p, r, 2);
    Member a;
    // The circle's box spans x 330 to 430 and y 250 to 350. That y range lies in the second row
    // from the bottom, which is row 9 - 1 = 8.
    PartitionUpdateCircle(&p, &a, 380, 300, 50);  // columns 1 and 2, row 8
    auto before = Tags(a);
    ASSERT_EQ(before.size(), 2u);
    // Within a cell: the same tags, nothing from the pool.
    void* freeBefore = p.pool.free;
    PartitionUpdateCircle(&p, &a, 378, 305, 50);
    EXPECT_EQ(Tags(a), before);
    EXPECT_EQ(p.pool.free, freeBefore);
    // Growing keeps the old tags (same nodes) and adds the new cells.
    PartitionUpdateCircle(&p, &a, 380, 300, 200);
    auto grown = Tags(a);
    for (PartitionTag* t : before)
        EXPECT_NE(std::find(grown.begin(), grown.end(), t), grown.end());
    std::set<std::pair<u32, u32>> cells;
    // A second tag for the same cell would make the insertion fail.
    for (auto c : Cells(a))
        EXPECT_TRUE(cells.insert(c).second);
    // The box of the radius 200 circle covers columns 0 to 3 and rows 7 to 9, so 12 cells. The
    // temporary array lives until the end of this full expression, long enough for the call.
    PartitionRange want = PartitionCellRange(&p, std::array<float, 4>{180, 100, 580, 500}.data());
    EXPECT_EQ(cells.size(), u32(want.c1 - want.c0) * (want.r1 - want.r0));
    for (auto [c, row] : cells) {
        EXPECT_TRUE(c >= want.c0 && c < want.c1 && row >= want.r0 && row < want.r1);
        // Every tag sits in its cell's list too.
        bool found = false;
        for (PartitionTag* t : p.cells[row * p.columns + c].tags)
            found |= t->member == &a;
        EXPECT_TRUE(found);
    }
    // Shrinking back drops the extra cells only.
    PartitionUpdateCircle(&p, &a, 380, 300, 50);
    // The comparison is by node address and order, so freeing the old tags and taking new ones
    // could fail it.
    EXPECT_EQ(Tags(a), before);
    // Leaving the rectangle: no tags, range 0, owner words -1.
    a.entry.owner[0] = a.entry.owner[1] = 7;
    PartitionUpdateCircle(&p, &a, -500, 300, 50);
    EXPECT_TRUE(a.entry.tags.IsEmpty());
    EXPECT_EQ(a.entry.range[0] | a.entry.range[1] | a.entry.range[2] | a.entry.range[3], 0);
    EXPECT_EQ(a.entry.owner[0], 0xFFFFFFFFu);
    EXPECT_EQ(a.entry.owner[1], 0xFFFFFFFFu);
}

TEST_F(PartitionFixture, GatherListsNonEmptyCellsAndForgetsOldResults) {
    const float r[4] = {0, 0, 768, 768};  // 4 x 4
    PartitionSetBounds(&p, r, 2);
    Member a, b;
    PartitionUpdateCircle(&p, &a, 100, 100, 10);  // column 0, row 3
    PartitionUpdateCircle(&p, &b, 500, 700, 10);  // column 2, row 0
    EXPECT_EQ(PartitionGatherCells(&p, {0, 0, 4, 4}), 2u);
    EXPECT_EQ(p.result[0], &p.cells[2]);  // row 0 first
    // Cells are stored row by row: 3 * 4 + 0 = 12.
    EXPECT_EQ(p.result[1], &p.cells[12]);
    EXPECT_EQ(PartitionGatherCells(&p, {0, 0, 0, 0}), 0u);
    EXPECT_EQ(p.result.Count(), 0u);
    EXPECT_EQ(PartitionGatherCells(&p, {0, 0, 200, 200}), 2u);  // clipped to the grid
    // Clearing resets every member; new bounds clear too.
    PartitionClear(&p);
    EXPECT_TRUE(a.entry.tags.IsEmpty());
    EXPECT_EQ(a.entry.owner[0], 0xFFFFFFFFu);
    EXPECT_EQ(PartitionGatherCells(&p, {0, 0, 4, 4}), 0u);
    // Puts a back after the clear, so that the new bounds have a tag to drop.
    PartitionUpdateCircle(&p, &a, 100, 100, 10);
    PartitionSetBounds(&p, r, 4);
    EXPECT_TRUE(a.entry.tags.IsEmpty());
    Partition fresh;
    PartitionInit(&fresh);
    EXPECT_DEATH(PartitionGatherCells(&fresh, {0, 0, 1, 1}), "");
    EXPECT_DEATH(PartitionRemove(&fresh, &a), "");
}

}  // namespace
