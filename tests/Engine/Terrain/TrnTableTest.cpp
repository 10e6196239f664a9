/*
 * Tests the tables reached through TrnTableGet, which describe a 33 x 33 point terrain chunk as a
 * triangle bintree and as a quadtree of boxes. One test pins hand-worked entries, which fix the
 * numbering schemes; the other two walk the trees and check that the tables agree with each other.
 * The helpers turn lattice positions into vertex numbers and back, and box numbers into levels.
 * Nothing is modified, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "Engine/Terrain/TrnTable.h"

namespace {

// Boxes are numbered level by level, so the levels start at 0, 1, 5, 21, 85 and so on; the loop
// counts the starts after 0 that box has reached. Box 7 passes 1 and 5 but not 21, giving level 2.
u32 BoxLevel(u32 box) {
    u32 level = 0;
    for (u32 first = 1; box >= first; first = 4 * first + 1)
        ++level;
    return level;
}

u32 LatticeAt(const TrnTable& t, u32 u, u32 v) {
    return t.latticeIndex[u + 33 * v];
}

std::pair<u32, u32> Uv(const TrnTable& t, u32 vertex) {
    return {t.latticeVertex[vertex].u, t.latticeVertex[vertex].v};
}

}  // namespace

TEST(TrnTable, KnownEntries) {
    const TrnTable& t = TrnTableGet();
    // Both calls must return one shared table, not a fresh build.
    EXPECT_EQ(&t, &TrnTableGet());

    EXPECT_EQ(LatticeAt(t, 0, 0), 1u);
    EXPECT_EQ(LatticeAt(t, 32, 0), 2u);
    EXPECT_EQ(LatticeAt(t, 16, 16), 4u);
    EXPECT_EQ(Uv(t, 5), std::make_pair(0u, 16u));
    EXPECT_EQ(Uv(t, 6), std::make_pair(16u, 0u));
    EXPECT_EQ(Uv(t, 7), std::make_pair(32u, 16u));
    EXPECT_EQ(Uv(t, 8), std::make_pair(16u, 32u));

    auto tri = [&](u32 n) { return std::vector<u32>{t.triangle[n].apex, t.triangle[n].b, t.triangle[n].c}; };
    // Nodes 0 and 1 are the roots and the children of n are 2n + 2 and 2n + 3, so 5 belongs to 1,
    // and 6 and 7 belong to 2. A child's apex is the midpoint of its parent's b and c: vertex 5 at
    // (0, 16) halves the left edge, the hypotenuse of node 2.
    EXPECT_EQ(tri(0), (std::vector<u32>{1, 2, 0}));
    EXPECT_EQ(tri(1), (std::vector<u32>{3, 0, 2}));
    EXPECT_EQ(tri(5), (std::vector<u32>{4, 3, 0}));
    EXPECT_EQ(tri(6), (std::vector<u32>{5, 4, 0}));
    EXPECT_EQ(tri(7), (std::vector<u32>{5, 1, 4}));
    EXPECT_EQ(t.hypNeighbour[0], 1u);
    EXPECT_EQ(t.hypNeighbour[2], 4u);  // left edge against the western chunk's right edge
    EXPECT_EQ(t.hypNeighbour[7], 8u);
    EXPECT_EQ(t.orientation[0], TRN_ORIENT_TOP_LEFT);
    EXPECT_EQ(t.orientation[1], TRN_ORIENT_BOTTOM_RIGHT);
    EXPECT_EQ(t.orientation[2], TRN_ORIENT_WEST);
    EXPECT_EQ(t.orientation[5], TRN_ORIENT_SOUTH);
    // Two splits halve the span: node 6 lies two depths below the roots, and 4093, the last node
    // of depth 10, gets 32 / 2^5 = 1.
    EXPECT_EQ(t.span[1], 32u);
    EXPECT_EQ(t.span[6], 16u);
    EXPECT_EQ(t.span[4093], 1u);

    EXPECT_EQ(t.boxWest[5], 10u);  // u = 0 pairs with u = 24 of the western chunk
    EXPECT_EQ(t.boxWest[0], 0u);
    EXPECT_EQ(t.boxSides[0], 15u);
    EXPECT_EQ(t.boxSides[5], TRN_SIDE_WEST | TRN_SIDE_NORTH);
    // The four level-1 boxes start 1024 bits apart, at 0, 1024, 2048 and 3072.
    for (u32 q = 0; q < 4; ++q)
        EXPECT_EQ(t.boxBitOffset[1 + q], 1024u * q);
    EXPECT_EQ(t.boxDiamond[0][0], 0u);
    EXPECT_EQ(t.boxDiamond[0][1], 1u);
    EXPECT_EQ(t.boxDiamond[1][0], 7u);
    EXPECT_EQ(t.boxDiamond[1][1], 8u);
    EXPECT_EQ(t.curveEntry[0], 0);
    EXPECT_EQ(t.curveEntry[1], 2);

    // The level-2 curve in 8-unit boxes, from the top-left one.
    const std::pair<u32, u32> curve[16] = {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 0}, {3, 0}, {3, 1}, {3, 2},
                                           {3, 3}, {2, 3}, {2, 2}, {1, 2}, {1, 3}, {0, 3}, {0, 2}, {0, 1}};
    u32 box = 5;  // NW of NW
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(std::make_pair(t.boxOrigin[box].u / 8, t.boxOrigin[box].v / 8), curve[i]) << i;
        box = t.curveNext[box];
    }
    // Sixteen steps cover level 2, so the walk must be back where it began.
    EXPECT_EQ(box, 5u);

    // The ends are 1/2048 and 2047/2048 rather than 0 and 1.
    EXPECT_EQ(t.texCoord[0], 0.00048828125f);
    EXPECT_EQ(t.texCoord[32], 0.9995117f);
    EXPECT_EQ(t.texCoord[16], 0.00048828125f + 0.5f * (0.9995117f - 0.00048828125f));
    EXPECT_EQ(t.identity16[2047], 2047);
    // Quotients are rounded down, 256 / 3 to 85 and 65536 / 255 to 257; entry 0 holds 0 in place
    // of a division by zero.
    EXPECT_EQ(t.quotient256[0], 0u);
    EXPECT_EQ(t.quotient256[3], 85u);
    EXPECT_EQ(t.quotient65536[255], 257u);
}

// The bintree: every lattice point numbered once, children inside their
// parent, hypotenuse partners sharing the segment (mirrored at the edge).
TEST(TrnTable, BintreeIsConsistent) {
    const TrnTable& t = TrnTableGet();
    for (u32 v = 0; v < 33; ++v)
        for (u32 u = 0; u < 33; ++u) {
            u32 n = LatticeAt(t, u, v);
            // The range check must come first and stop the test, since n indexes latticeVertex on
            // the next line.
            ASSERT_LT(n, TRN_LATTICE_POINTS);
            ASSERT_EQ(Uv(t, n), std::make_pair(u, v));
        }
    for (u32 n = 0; n < TRN_TRI_NODES; ++n) {
        u32 h = t.hypNeighbour[n];
        ASSERT_EQ(t.hypNeighbour[h], n) << n;
        ASSERT_EQ(t.span[h], t.span[n]);
        auto [bu, bv] = Uv(t, t.triangle[n].b);
        auto [cu, cv] = Uv(t, t.triangle[n].c);
        // Taking coordinates modulo 32 folds the right edge onto the left and the bottom onto the
        // top, so (32, 16) matches (0, 16). Sets ignore the order of b and c; an edge 32 long
        // folds to the single point (0, 0).
        std::set<std::pair<u32, u32>> mine{{bu % 32, bv % 32}, {cu % 32, cv % 32}};
        auto [hbu, hbv] = Uv(t, t.triangle[h].b);
        auto [hcu, hcv] = Uv(t, t.triangle[h].c);
        std::set<std::pair<u32, u32>> theirs{{hbu % 32, hbv % 32}, {hcu % 32, hcv % 32}};
        ASSERT_EQ(mine, theirs) << n;
        // The roots have no parent, and n - 2 would wrap around for them.
        if (n >= 2) {
            const TrnTriangle& parent = t.triangle[(n - 2) / 2];
            TrnUV pb = t.latticeVertex[parent.b], pc = t.latticeVertex[parent.c];
            ASSERT_EQ(t.triangle[n].apex, LatticeAt(t, (pb.u + pc.u) / 2, (pb.v + pc.v) / 2));
        }
    }
}

// The quadtree: neighbours across each side come back, diamonds cover
// their box, each level's curve is one closed walk of side-sharing steps
// that starts east from the top-left box, and the next level visits a box's
// children one after another from its entry child.
TEST(TrnTable, QuadtreeAndCurvesAreConsistent) {
    const TrnTable& t = TrnTableGet();
    for (u32 b = 0; b < TRN_BOXES; ++b) {
        ASSERT_EQ(t.boxEast[t.boxWest[b]], b);
        ASSERT_EQ(t.boxSouth[t.boxNorth[b]], b);
        // The side bits are west 1, east 2, north 4 and south 8, so box 5 in the top-left corner
        // has 5.
        ASSERT_EQ(t.onWest[b] | t.onEast[b] << 1 | t.onNorth[b] << 2 | t.onSouth[b] << 3, t.boxSides[b]);
        for (u32 k = 0; k < 2; ++k) {
            u32 n = t.boxDiamond[b][k];
            ASSERT_EQ(t.span[n], t.boxSize[b]);
            ASSERT_EQ(t.spanOrigin[n].u, t.boxOrigin[b].u);
            ASSERT_EQ(t.spanOrigin[n].v, t.boxOrigin[b].v);
        }
        ASSERT_EQ(t.hypNeighbour[t.boxDiamond[b][0]], t.boxDiamond[b][1]);
    }
    for (u32 level = 1, first = 1, count = 4; level <= 5; ++level, first = 4 * first + 1, count *= 4) {
        u32 box = first, size = t.boxSize[first];
        ASSERT_EQ(t.boxOrigin[t.curveNext[box]].u, size);  // east first
        std::set<u32> seen;
        for (u32 i = 0; i < count; ++i, box = t.curveNext[box]) {
            ASSERT_EQ(BoxLevel(box), level);
            ASSERT_TRUE(seen.insert(box).second);
            u32 next = t.curveNext[box];
            // The origins are unsigned, so the smaller is taken from the larger. A sum of exactly
            // one box size means a shared side; a diagonal step would give twice that.
            u32 du = t.boxOrigin[box].u > t.boxOrigin[next].u ? t.boxOrigin[box].u - t.boxOrigin[next].u
                                                               : t.boxOrigin[next].u - t.boxOrigin[box].u;
            u32 dv = t.boxOrigin[box].v > t.boxOrigin[next].v ? t.boxOrigin[box].v - t.boxOrigin[next].v
                                                               : t.boxOrigin[next].v - t.boxOrigin[box].v;
            ASSERT_EQ(du + dv, size) << box;
        }
        ASSERT_EQ(box, first);
        if (level == 5)
            break;
        for (u32 parent = first; parent < first + count; ++parent) {
            // Box 1 has entry 2, so its walk starts at child 4 + 1 + 2 = 7, stays inside for four
            // boxes and must leave on the next step.
            u32 child = 4 * parent + 1 + t.curveEntry[parent];
            for (u32 i = 0; i < 4; ++i, child = t.curveNext[child])
                ASSERT_EQ((child - 1) / 4, parent);
            ASSERT_NE((child - 1) / 4, parent);
        }
    }
}
