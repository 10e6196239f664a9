/*
 * Builds, once, the constant lookup tables for a chunk of 32 by 32 cells. BuildBintree splits the
 * square into ever smaller right triangles and records their corners, orientation and neighbour
 * across the hypotenuse. BuildQuadtree then lays out the nested boxes, their neighbours, their
 * triangles and a closed curve through the boxes of each size; it reads the triangle tables, so it
 * must run second. TrnTableGet triggers the build on first use and hands out the finished table as
 * read-only.
 */
#include "Engine/Terrain/TrnTable.h"

#include <unordered_map>
#include <vector>

#include "Base/rtl/Assert.h"

namespace {

constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kSide = 32;

// Level k holds 2 << k nodes, so the levels start at 0, 2, 6, 14 and so on.
u32 LevelFirst(u32 level) {
    return (2u << level) - 2;
}

u32 LevelOf(u32 node) {
    u32 level = 0;
    while (LevelFirst(level + 1) <= node)
        ++level;
    return level;
}

// Inverse of the child numbers 2n + 2 and 2n + 3. Nodes 0 and 1 have no parent and would wrap
// around, so callers must keep to node 2 and up.
u32 Parent(u32 node) {
    return (node - 2) / 2;
}

u32 Min3(u32 a, u32 b, u32 c) {
    u32 m = a < b ? a : b;
    return m < c ? m : c;
}

// Ordering the ends first gives both triangles on a segment the same key, whichever way each one
// runs along it.
u32 SegmentKey(u32 p, u32 q) {
    return p < q ? p * TRN_LATTICE_POINTS + q : q * TRN_LATTICE_POINTS + p;
}

// Numbers lattice points in order of first use and returns the same index for a point met again,
// so triangles share their corners.
u32 Vertex(TrnTable* t, TrnUV p, u32* count) {
    u32& index = t->latticeIndex[p.u + TRN_LATTICE_SIDE * p.v];
    if (index == kNone) {
        ASSERT(*count < TRN_LATTICE_POINTS);
        index = (*count)++;
        t->latticeVertex[index] = p;
    }
    return index;
}

void BuildBintree(TrnTable* t) {
    for (u32& i : t->latticeIndex)
        i = kNone;
    u32 count = 0;
    // This order fixes indices 0 to 4, and the two root triangles below name their corners by
    // them.
    for (TrnUV p : {TrnUV{0, 32}, TrnUV{0, 0}, TrnUV{32, 0}, TrnUV{32, 32}, TrnUV{16, 16}})
        Vertex(t, p, &count);
    t->triangle[0] = {1, 2, 0};
    t->triangle[1] = {3, 0, 2};
    for (u32 level = 0; level + 1 < TRN_TRI_LEVELS; ++level) {
        for (u32 n = LevelFirst(level); n < LevelFirst(level + 1); ++n) {
            TrnTriangle tri = t->triangle[n];
            TrnUV pb = t->latticeVertex[tri.b], pc = t->latticeVertex[tri.c];
            ASSERT_MSG((pb.u + pc.u) % 2 == 0 && (pb.v + pc.v) % 2 == 0, "No hypotenuse found\n");
            // The midpoint of the hypotenuse becomes the right-angled corner of both halves. For
            // node 0, (32, 0) and (0, 32) give (16, 16), index 4, and the children {4, 0, 1} and
            // {4, 1, 2}.
            u32 m = Vertex(t, {(pb.u + pc.u) / 2, (pb.v + pc.v) / 2}, &count);
            if (level % 2 == 0) {
                t->triangle[2 * n + 2] = {m, tri.c, tri.apex};
                t->triangle[2 * n + 3] = {m, tri.apex, tri.b};
            } else {
                t->triangle[2 * n + 2] = {m, tri.apex, tri.b};
                t->triangle[2 * n + 3] = {m, tri.c, tri.apex};
            }
        }
    }
    ASSERT(count == TRN_LATTICE_POINTS);

    // Hypotenuses differ in length from level to level, so a segment names
    // the pair of nodes sharing it.
    std::unordered_map<u32, std::vector<u32>> bySegment;
    for (u32 n = 0; n < TRN_TRI_NODES; ++n)
        bySegment[SegmentKey(t->triangle[n].b, t->triangle[n].c)].push_back(n);

    for (u32 n = 0; n < TRN_TRI_NODES; ++n) {
        u32 level = LevelOf(n);
        const TrnTriangle& tri = t->triangle[n];
        TrnUV a = t->latticeVertex[tri.apex], b = t->latticeVertex[tri.b], c = t->latticeVertex[tri.c];
        u32 span = kSide >> (level / 2);
        t->span[n] = span;
        // Rounding down to a multiple of span finds the enclosing square even when the triangle
        // does not touch its left or top side. Node 4 spans u from 16 to 32, and 16 / 32 * 32
        // gives origin 0.
        TrnUV origin{Min3(a.u, b.u, c.u) / span * span, Min3(a.v, b.v, c.v) / span * span};
        t->spanOrigin[n] = origin;
        if (level % 2 == 0) {
            bool left = a.u == origin.u, top = a.v == origin.v;
            t->orientation[n] = top ? (left ? TRN_ORIENT_TOP_LEFT : TRN_ORIENT_TOP_RIGHT)
                                    : (left ? TRN_ORIENT_BOTTOM_LEFT : TRN_ORIENT_BOTTOM_RIGHT);
        } else if (b.u == c.u) {
            t->orientation[n] = b.u < a.u ? TRN_ORIENT_WEST : TRN_ORIENT_EAST;
        } else {
            t->orientation[n] = b.v < a.v ? TRN_ORIENT_NORTH : TRN_ORIENT_SOUTH;
        }

        // A hypotenuse on the chunk's edge pairs with the same segment on
        // the opposite edge.
        TrnUV mb = b, mc = c;
        // Node 2 has its hypotenuse on u = 0. Moved to u = 32 it is the hypotenuse of node 4,
        // which becomes its neighbour.
        bool edge = true;
        if (b.u == c.u && (b.u == 0 || b.u == kSide))
            mb.u = mc.u = kSide - b.u;
        else if (b.v == c.v && (b.v == 0 || b.v == kSide))
            mb.v = mc.v = kSide - b.v;
        else
            edge = false;
        u32 key = SegmentKey(t->latticeIndex[mb.u + TRN_LATTICE_SIDE * mb.v],
                             t->latticeIndex[mc.u + TRN_LATTICE_SIDE * mc.v]);
        auto it = bySegment.find(key);
        ASSERT_MSG(it != bySegment.end(), "Invalid branch path\n");
        const std::vector<u32>& sharing = it->second;
        // A segment on the border belongs to one triangle of this chunk, an inner one to two, of
        // which the other is wanted.
        if (edge) {
            ASSERT_MSG(sharing.size() == 1, "Invalid branch path\n");
            t->hypNeighbour[n] = sharing[0];
        } else {
            ASSERT_MSG(sharing.size() == 2, "Invalid branch path\n");
            t->hypNeighbour[n] = sharing[0] == n ? sharing[1] : sharing[0];
        }

        if (n < 6) {
            t->outerFlag[n] = 1;
        } else {
            // Parents have lower numbers, so their flag is already final. Once cleared, it stays
            // cleared for all descendants.
            t->outerFlag[n] = t->outerFlag[Parent(n)];
            u32 h = t->hypNeighbour[n];
            // Clears the flag where the hypotenuse lies between the two halves of one grandparent.
            // The h >= 6 test comes first because Parent applied twice would wrap around for lower
            // nodes.
            if (level % 2 == 1 && h >= 6 && Parent(Parent(h)) == Parent(Parent(n)) && Parent(h) != Parent(n))
                t->outerFlag[n] = 0;
        }
    }
}

// The box of edge `size` whose square holds (u, v).
u32 BoxAt(const TrnTable* t, u32 size, u32 u, u32 v) {
    u32 box = 0;
    while (t->boxSize[box] > size) {
        u32 half = t->boxSize[box] / 2;
        TrnUV o = t->boxOrigin[box];
        // Children are numbered west to east, then north to south: bit 0 of the quadrant means
        // east, bit 1 south. Size 16 at (16, 0) gives box 2.
        box = 4 * box + 1 + (u >= o.u + half ? 1 : 0) + (v >= o.v + half ? 2 : 0);
    }
    return box;
}

// The child of `box` at one of its corners.
u32 ChildAtCorner(const TrnTable* t, u32 box, TrnUV corner) {
    TrnUV o = t->boxOrigin[box];
    return 4 * box + 1 + (corner.u > o.u ? 1 : 0) + (corner.v > o.v ? 2 : 0);
}

TrnUV Mid(TrnUV p, TrnUV q) {
    return {(p.u + q.u) / 2, (p.v + q.v) / 2};
}

// Hilbert order of the boxes `depth` levels below `box`, entering at its
// corner a and leaving at the neighbouring corner b; notes for every box
// walked through the quadrant it is entered by.
void Walk(TrnTable* t, u32 box, TrnUV a, TrnUV b, u32 depth, std::vector<u32>* order) {
    // For box 1 with a = (0, 16) and b = (16, 16), d is (0, 0) and c is (16, 0), so the children
    // come as 7, 5, 6, 8. Each child leaves at the point where the next one enters, which keeps
    // the curve unbroken.
    if (depth == 0) {
        order->push_back(box);
        return;
    }
    u32 size = t->boxSize[box];
    TrnUV o = t->boxOrigin[box];
    TrnUV d, c;  // d next to a, c next to b, across from them
    if (a.v == b.v) {
        u32 across = a.v == o.v ? o.v + size : o.v;
        d = {a.u, across};
        c = {b.u, across};
    } else {
        u32 across = a.u == o.u ? o.u + size : o.u;
        d = {across, a.v};
        c = {across, b.v};
    }
    TrnUV centre{o.u + size / 2, o.v + size / 2};
    u32 first = ChildAtCorner(t, box, a);
    t->curveEntry[box] = u8(first - 4 * box - 1);
    Walk(t, first, a, Mid(a, d), depth - 1, order);
    Walk(t, ChildAtCorner(t, box, d), Mid(a, d), centre, depth - 1, order);
    Walk(t, ChildAtCorner(t, box, c), centre, Mid(b, c), depth - 1, order);
    Walk(t, ChildAtCorner(t, box, b), Mid(b, c), b, depth - 1, order);
}

void BuildQuadtree(TrnTable* t) {
    t->boxSize[0] = kSide;
    t->boxOrigin[0] = {0, 0};
    t->boxBitOffset[0] = 0;
    for (u32 box = 0; box < TRN_SPLIT_BOXES; ++box) {
        u32 half = t->boxSize[box] / 2;
        for (u32 q = 0; q < 4; ++q) {
            u32 child = 4 * box + 1 + q;
            t->boxSize[child] = half;
            t->boxOrigin[child] = {t->boxOrigin[box].u + (q & 1 ? half : 0), t->boxOrigin[box].v + (q & 2 ? half : 0)};
            // A box of edge s owns 4 * s * s bits, and its children divide that range into
            // quarters. Boxes 1 to 4 start at 0, 1024, 2048 and 3072; a first child shares its
            // parent's start.
            t->boxBitOffset[child] = t->boxBitOffset[box] + q * 4 * half * half;
        }
    }
    // Needs a loop of its own, since BoxAt reads sizes and origins that the loop above must have
    // filled in.
    for (u32 box = 0; box < TRN_BOXES; ++box) {
        u32 s = t->boxSize[box];
        TrnUV o = t->boxOrigin[box];
        t->onWest[box] = o.u == 0;
        t->onEast[box] = o.u + s == kSide;
        t->onNorth[box] = o.v == 0;
        t->onSouth[box] = o.v + s == kSide;
        t->boxSides[box] = (t->onWest[box] ? TRN_SIDE_WEST : 0) | (t->onEast[box] ? TRN_SIDE_EAST : 0) |
                           (t->onNorth[box] ? TRN_SIDE_NORTH : 0) | (t->onSouth[box] ? TRN_SIDE_SOUTH : 0);
        // Neighbours wrap to the opposite side of the chunk. Adding kSide keeps the unsigned
        // difference from going below zero: edge 8 at u = 0 gives 24.
        t->boxWest[box] = BoxAt(t, s, (o.u + kSide - s) % kSide, o.v);
        t->boxEast[box] = BoxAt(t, s, (o.u + s) % kSide, o.v);
        t->boxNorth[box] = BoxAt(t, s, o.u, (o.v + kSide - s) % kSide);
        t->boxSouth[box] = BoxAt(t, s, o.u, (o.v + s) % kSide);
        t->boxDiamond[box][0] = t->boxDiamond[box][1] = kNone;
    }

    // Every even bintree level halves the boxes: two triangles per box.
    for (u32 level = 0; level < TRN_TRI_LEVELS; level += 2) {
        for (u32 n = LevelFirst(level); n < LevelFirst(level + 1); ++n) {
            u32 box = BoxAt(t, t->span[n], t->spanOrigin[n].u, t->spanOrigin[n].v);
            ASSERT(t->boxSize[box] == t->span[n]);
            // Slot 0 takes the triangle with its right angle on the west side, slot 1 the one on
            // the east side.
            u32 slot = t->orientation[n] == TRN_ORIENT_TOP_LEFT || t->orientation[n] == TRN_ORIENT_BOTTOM_LEFT ? 0 : 1;
            ASSERT(t->boxDiamond[box][slot] == kNone);
            t->boxDiamond[box][slot] = n;
        }
    }

    // Closed curves, level by level: the four quarters clockwise from the
    // north-west, each walked between points of the horizontal centre line,
    // so that every box's children follow each other on the next level.
    struct Quarter {
        u32 box;
        TrnUV a, b;
    };
    static const Quarter kQuarters[4] = {
        {1, {0, 16}, {16, 16}}, {2, {16, 16}, {32, 16}}, {4, {32, 16}, {16, 16}}, {3, {16, 16}, {0, 16}}};
    t->curveNext[0] = 0;
    // Depth 0 links the 4 boxes of edge 16, depth 4 the 1024 boxes of edge 1. The modulo joins the
    // last box to the first.
    for (u32 depth = 0; depth < 5; ++depth) {
        std::vector<u32> order;
        for (const Quarter& q : kQuarters)
            Walk(t, q.box, q.a, q.b, depth, &order);
        for (size_t i = 0; i < order.size(); ++i)
            t->curveNext[order[i]] = order[(i + 1) % order.size()];
    }
    t->curveEntry[0] = 0;
}

void Build(TrnTable* t) {
    BuildBintree(t);
    BuildQuadtree(t);
    const float first = 0.00048828125f, last = 0.9995117f;
    for (u32 k = 0; k < 32; ++k)
        t->texCoord[k] = first + float(k) / 32.0f * (last - first);
    // Set directly, so the far edge gets exactly this value and not an interpolated one.
    t->texCoord[32] = last;
    for (u32 i = 0; i < 2048; ++i)
        t->identity16[i] = u16(i);
    // Division by 0 is left out and its entries are 0. The others are rounded down: for 3 they are
    // 85 and 21845.
    t->quotient256[0] = t->quotient65536[0] = 0;
    for (u32 i = 1; i < 256; ++i) {
        t->quotient256[i] = 256 / i;
        t->quotient65536[i] = 65536 / i;
    }
}

}  // namespace

const TrnTable& TrnTableGet() {
    // The language runs this initialiser once, even with several threads calling. Build and its
    // helpers take the table by pointer because calling TrnTableGet from inside them would
    // re-enter the unfinished initialisation.
    static const TrnTable* table = [] {
        static TrnTable t;
        Build(&t);
        return &t;
    }();
    return *table;
}
