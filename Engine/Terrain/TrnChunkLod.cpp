/*
 * Picks how finely a chunk is drawn for a viewer and turns that choice into triangle indices.
 * TrnLodUpdateChunk selects the quadtree boxes and queues chunks affected by a change;
 * TrnLodDecimateChunk then rebuilds the bintrees of the leaf boxes so that edges meet without
 * cracks, and records what neighbours must match; TrnLodApplyNeighbourRequests refines those
 * neighbours; TrnLodBuildIndices walks the finished triangles last. The request nodes, the
 * deferred queue and the index and leaf buffers are static and shared by all chunks, so these
 * steps cannot run at the same time.
 */
#include "Engine/Terrain/TrnChunkLod.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Terrain/TrnChunk.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnPrefs.h"
#include "Engine/Terrain/TrnTable.h"

namespace {

// 32 cells of 96 units, as TrnChunkPlace lays chunks out.
constexpr float kChunk = 3072.0f;
constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kFullHash = 0xFFFFFFFFu;
constexpr u32 kMaxIndices = TRN_QUAD_INDICES;  // two triangles a cell at most

const TrnTable& T() {
    return TrnTableGet();
}

// ---- Request lists: nodes {value, next} of one pool for every chunk.

struct EdgeNode {
    u32 value, next;
};

struct EdgePool {
    TArray<EdgeNode> nodes;  // node 0 stands for none
    u32 freeHead = 0;
    u32 live = 0;
};

EdgePool g_pool;

// A list fits one u64: the head index in the low half, the count in the high half. Zero is the
// empty list, so moving a list aside is a copy and an assignment of 0.
u32 EdgeHead(u64 e) {
    return u32(e);
}
u32 EdgeCount(u64 e) {
    return u32(e >> 32);
}

bool EdgeHas(u64 e, u32 value) {
    for (u32 i = EdgeHead(e); i; i = g_pool.nodes[i].next)
        if (g_pool.nodes[i].value == value)
            return true;
    return false;
}

// Keeps values unique, which Withdrawn relies on when it compares counts. The first use creates
// node 0, so no real node gets the index that ends a list.
void EdgeAdd(u64* e, u32 value) {
    if (EdgeHas(*e, value))
        return;
    if (g_pool.nodes.Count() == 0) {
        g_pool.nodes.SetChunk(32);
        g_pool.nodes.Add();
    }
    u32 i = g_pool.freeHead;
    if (i) {
        g_pool.freeHead = g_pool.nodes[i].next;
    } else {
        i = g_pool.nodes.Count();
        g_pool.nodes.Add();
    }
    g_pool.nodes[i] = {value, EdgeHead(*e)};
    ++g_pool.live;
    *e = u64(i) | u64(EdgeCount(*e) + 1) << 32;
}

void EdgeFree(u64* e) {
    for (u32 i = EdgeHead(*e); i;) {
        ASSERT(i < g_pool.nodes.Count());
        const u32 next = g_pool.nodes[i].next;
        g_pool.nodes[i].next = g_pool.freeHead;
        g_pool.freeHead = i;
        --g_pool.live;
        i = next;
    }
    *e = 0;
}

// Whether the new list lacks something the old one asked.
bool Withdrawn(u64 before, u64 now) {
    // Values are unique, so a shorter list must lack one. With equal counts the values decide: {5,
    // 6} before and {6, 7} now means 5 was withdrawn. A list that only grew gives false.
    if (EdgeCount(now) < EdgeCount(before))
        return true;
    for (u32 i = EdgeHead(before); i; i = g_pool.nodes[i].next)
        if (!EdgeHas(now, g_pool.nodes[i].value))
            return true;
    return false;
}

// ---- Triangle bits.

bool Bit(const u8* bits, u32 i) {
    return (bits[i >> 3] >> (i & 7)) & 1;
}
void SetBit(u8* bits, u32 i) {
    bits[i >> 3] |= u8(1 << (i & 7));
}

// A leaf box and its bintree: node n is the chunk-wide node n scaled down to
// the box.
struct Leaf {
    const TrnTable* t;  // fetched once: the walks below read it per node
    u8* bits;   // the box's first bit is bits[off]
    u32 off;
    u32 box;
    u32 size;   // cells
    u32 shift;  // 5 - log2 size
    u32 u, v;   // origin in cells
    u32 interior;  // nodes below it have children
};

Leaf MakeLeaf(TrnChunkBox* set, u32 box) {
    const TrnTable& t = T();
    Leaf l;
    l.t = &t;
    l.bits = set->triBits;
    // A box uses 4 * size * size bits. The leaves together cover the chunk's 1024 cells, so they
    // need 4096 bits, exactly the 512 triangle bytes.
    l.off = t.boxBitOffset[box];
    l.box = box;
    l.size = t.boxSize[box];
    l.shift = 5 - u32(std::countr_zero(l.size));
    l.u = t.boxOrigin[box].u;
    l.v = t.boxOrigin[box].v;
    // Nodes 0 and 1 are the box's two halves, and n has children 2n + 2 and 2n + 3. Size 2 gives 2
    // * 4 - 2 = 6: nodes 0..5 can split, 6..13 are the eight finest triangles.
    l.interior = 2 * l.size * l.size - 2;
    return l;
}

bool Present(const Leaf& l, u32 n) {
    return Bit(l.bits, l.off + n);
}
// Splitting leaves the node's own bit set, so a drawn triangle is one that is present but not
// split.
bool Split(const Leaf& l, u32 n) {
    return n < l.interior && Bit(l.bits, l.off + 2 * n + 2) && Bit(l.bits, l.off + 2 * n + 3);
}
void SetChildren(const Leaf& l, u32 n) {
    ASSERT(n < l.interior);
    SetBit(l.bits, l.off + 2 * n + 2);
    SetBit(l.bits, l.off + 2 * n + 3);
}

struct Point {
    u32 u, v;
};

// Corner (0 apex, 1 and 2 the hypotenuse) of node n in chunk cells.
Point Corner(const Leaf& l, u32 n, u32 k) {
    const TrnTriangle& tri = l.t->triangle[n];
    const TrnUV& p = l.t->latticeVertex[k == 0 ? tri.apex : k == 1 ? tri.b : tri.c];
    return {l.u + (p.u >> l.shift), l.v + (p.v >> l.shift)};
}

// The side of the box the node's hypotenuse lies on, else kNone.
u32 HypSide(u32 n) {
    const TrnTriangle& tri = T().triangle[n];
    const TrnUV& b = T().latticeVertex[tri.b];
    const TrnUV& c = T().latticeVertex[tri.c];
    if (b.u == c.u && (b.u == 0 || b.u == 32))
        return b.u == 0 ? TRN_WEST : TRN_EAST;
    if (b.v == c.v && (b.v == 0 || b.v == 32))
        return b.v == 0 ? TRN_NORTH : TRN_SOUTH;
    return kNone;
}

// The line of a box side: fixed coordinate, and whether it is u.
u32 SideLine(const Leaf& l, u32 side) {
    switch (side) {
    case TRN_WEST:
        return l.u;
    case TRN_EAST:
        return l.u + l.size;
    case TRN_NORTH:
        return l.v;
    default:
        return l.v + l.size;
    }
}
bool SideIsU(u32 side) {
    return side == TRN_WEST || side == TRN_EAST;
}

// The box of the given size whose top-left cell is (u, v).
u32 BoxAt(u32 u, u32 v, u32 size) {
    ASSERT(size >= 1 && std::has_single_bit(size) && u % size == 0 && v % size == 0 && u < 32 && v < 32);
    // Descends from the whole chunk, adding 1 for the east half and 2 for the south. For (16, 8)
    // at size 8 it goes east, k = 2, then south, k = 4 * 2 + 1 + 2 = 11.
    u32 k = 0, s = 32, ou = 0, ov = 0;
    while (s > size) {
        s /= 2;
        const u32 east = u >= ou + s, south = v >= ov + s;
        k = 4 * k + 1 + east + 2 * south;
        ou += east * s;
        ov += south * s;
    }
    return k;
}

// ---- Decimation.

struct Deferred {
    u16 box;
    u16 side;
};

TArray<Deferred> g_deferred;
u16 g_indices[kMaxIndices];

struct Ctx {
    TrnChunk* chunk;
    TrnChunkBox* set;
    u32 chunksX, chunksY;
    TArray<TrnSeam>* requests;
};

void ForceSplit(const Ctx& x, const Leaf& l, u32 n);

// The vertex in the middle of a split hypotenuse on the box's side must be
// there across the side too: the box of half its length across asks for it.
void Propagate(const Ctx& x, const Leaf& l, u32 n, u32 side) {
    // Example: a west hypotenuse on column 8 from row 0 to 8 has h = 4 and midpoint (8, 4). The
    // box across starts at (4, 4) with size 4; its east side begins at (8, 4), so asking for that
    // side's corners creates the missing vertex.
    const Point b = Corner(l, n, 1), c = Corner(l, n, 2);
    const u32 h = (b.u == c.u ? (b.v > c.v ? b.v - c.v : c.v - b.v) : (b.u > c.u ? b.u - c.u : c.u - b.u)) / 2;
    ASSERT(h >= 1);
    const Point m = {(b.u + c.u) / 2, (b.v + c.v) / 2};
    const u32 line = SideLine(l, side);
    bool border = false;
    Point across{};
    switch (side) {
    case TRN_WEST:
        // On the chunk's edge the coordinates switch to the neighbour's frame: left of column 0
        // lies its column 32 - h.
        border = line == 0;
        across = {border ? 32 - h : line - h, m.v};
        break;
    case TRN_EAST:
        border = line == 32;
        across = {border ? 0 : line, m.v};
        break;
    case TRN_NORTH:
        border = line == 0;
        across = {m.u, border ? 32 - h : line - h};
        break;
    default:
        border = line == 32;
        across = {m.u, border ? 0 : line};
        break;
    }
    const u32 box = BoxAt(across.u, across.v, h);
    if (!border) {
        // Deferred because the leaf across may not have been reset yet, and ResetLeaf would wipe a
        // split made there now.
        if (!TrnChunkBoxIsSplit(x.set, box))
            g_deferred.Push({u16(box), u16(side ^ 1)});
        return;
    }
    TrnChunk* c0 = x.chunk;
    const bool terrainEdge = (side == TRN_WEST && c0->column == 0) ||
                             (side == TRN_EAST && c0->column + 1 >= x.chunksX) || (side == TRN_NORTH && c0->row == 0) ||
                             (side == TRN_SOUTH && c0->row + 1 >= x.chunksY);
    if (terrainEdge)
        return;
    // Recorded even when no neighbour is linked, so that the request is there if one appears. The
    // box number is the neighbour's.
    EdgeAdd(&c0->edges[side], box);
    if (TrnChunk* n = c0->neighbours[side]) {
        n->neighbourRequests |= u8(1 << (side ^ 1));
        // The bit stops a second seam for this side from being queued while one waits;
        // TrnLodApplyNeighbourRequests clears it.
        if (!(c0->sentRequests & (1 << side))) {
            x.requests->Push({c0->column, c0->row, side});
            c0->sentRequests |= u8(1 << side);
        }
    }
}

// Makes node m present by splitting its ancestors as needed.
void EnsurePresent(const Ctx& x, const Leaf& l, u32 m) {
    ASSERT_MSG(m >= 2, "no present ancestor");
    // Inverts the child rule: 9 / 2 - 1 = 3, whose children are 8 and 9. The climb ends at the
    // halves 0 and 1, which ResetLeaf sets.
    const u32 p = m / 2 - 1;
    if (!Present(l, p))
        EnsurePresent(x, l, p);
    if (!Split(l, p))
        ForceSplit(x, l, p);
}

// Splits a present node and, to keep the box free of cracks, the node across
// its hypotenuse (first its ancestors where it is not there yet).
void ForceSplit(const Ctx& x, const Leaf& l, u32 n) {
    ASSERT(n < l.interior && Present(l, n) && !Split(l, n));
    const u32 side = HypSide(n);
    // A hypotenuse on the box's side has no partner inside the box; Propagate takes the new vertex
    // to what lies across.
    if (side != kNone) {
        SetChildren(l, n);
        Propagate(x, l, n, side);
        return;
    }
    // Inside the box the two nodes sharing the hypotenuse split together, so its midpoint is a
    // vertex of both.
    const u32 m = T().hypNeighbour[n];
    if (!Present(l, m))
        EnsurePresent(x, l, m);
    if (!Split(l, n))
        SetChildren(l, n);
    if (!Split(l, m))
        SetChildren(l, m);
}

// The drawn triangle of the leaf with an edge on `side` that holds p inside
// it, else kNone.
u32 BorderTriangle(const Leaf& l, Point p, u32 side) {
    const u32 line = SideLine(l, side);
    const bool isU = SideIsU(side);
    if ((isU ? p.u : p.v) != line)
        return kNone;
    const u32 along = isU ? p.v : p.u;
    u32 stack[2 * TRN_TRI_LEVELS + 2];
    u32 top = 0;
    stack[top++] = 1;
    stack[top++] = 0;
    while (top) {
        const u32 n = stack[--top];
        const Point a = Corner(l, n, 0), b = Corner(l, n, 1), c = Corner(l, n, 2);
        const u32 lo = isU ? std::min({a.v, b.v, c.v}) : std::min({a.u, b.u, c.u});
        const u32 hi = isU ? std::max({a.v, b.v, c.v}) : std::max({a.u, b.u, c.u});
        const u32 near = isU ? std::min({a.u, b.u, c.u}) : std::min({a.v, b.v, c.v});
        const u32 far = isU ? std::max({a.u, b.u, c.u}) : std::max({a.v, b.v, c.v});
        if (along < lo || along > hi || line < near || line > far)
            continue;
        if (Split(l, n)) {
            stack[top++] = 2 * n + 3;
            stack[top++] = 2 * n + 2;
            continue;
        }
        const Point e[3][2] = {{a, b}, {b, c}, {c, a}};
        for (const auto& s : e) {
            const u32 f0 = isU ? s[0].u : s[0].v, f1 = isU ? s[1].u : s[1].v;
            if (f0 != line || f1 != line)
                continue;
            const u32 g0 = isU ? s[0].v : s[0].u, g1 = isU ? s[1].v : s[1].u;
            // Strictly inside: a p at an end of the edge is a vertex already. A finest triangle
            // gives kNone too, which ends the loop in MakeVertex.
            if (along > std::min(g0, g1) && along < std::max(g0, g1))
                return n < l.interior ? n : kNone;
        }
    }
    return kNone;
}

// Refines the leaf until p, on its side, is a vertex of its triangles.
void MakeVertex(const Ctx& x, const Leaf& l, Point p, u32 side) {
    // A split halves the hypotenuse. If the edge on the side is a leg, the split just makes it a
    // child's hypotenuse, and the next round halves it. For p at 2 on an edge 0..8 the edge
    // shrinks to 0..4, then 2 is its midpoint.
    for (u32 n; (n = BorderTriangle(l, p, side)) != kNone;)
        ForceSplit(x, l, n);
}

// The leaf holding box a gets the corners of a's side as vertices.
void EdgeSplit(const Ctx& x, u32 a, u32 side) {
    ASSERT(a < TRN_BOXES);
    ASSERT_MSG(side < 4, "Unknown edge type.");
    const u32 c = TrnChunkBoxDeepestPresent(x.set, a);
    // If a itself is present, its corners are vertices already.
    if (c == a || TrnChunkBoxIsSplit(x.set, c))
        return;
    const Leaf l = MakeLeaf(x.set, c);
    const TrnTable& t = T();
    const u32 u = t.boxOrigin[a].u, v = t.boxOrigin[a].v, s = t.boxSize[a];
    Point p0, p1;
    switch (side) {
    case TRN_WEST:
        p0 = {u, v}, p1 = {u, v + s};
        break;
    case TRN_EAST:
        p0 = {u + s, v}, p1 = {u + s, v + s};
        break;
    case TRN_NORTH:
        p0 = {u, v}, p1 = {u + s, v};
        break;
    default:
        p0 = {u, v + s}, p1 = {u + s, v + s};
        break;
    }
    MakeVertex(x, l, p0, side);
    MakeVertex(x, l, p1, side);
}

void RunDeferred(const Ctx& x) {
    // Count is read anew on each pass because EdgeSplit can push more entries; the entry is copied
    // out for the same reason.
    for (u32 i = 0; i < g_deferred.Count(); ++i) {
        const Deferred d = g_deferred[i];
        EdgeSplit(x, d.box, d.side);
    }
}

u32 Across(u32 box, u32 side) {
    const TrnTable& t = T();
    switch (side) {
    case TRN_WEST:
        return t.boxWest[box];
    case TRN_EAST:
        return t.boxEast[box];
    case TRN_NORTH:
        return t.boxNorth[box];
    default:
        return t.boxSouth[box];
    }
}

bool OnBorder(u32 box, u32 side) {
    return (T().boxSides[box] >> side) & 1;
}

// Whether the box of g's size across g's side is split, in this chunk or
// the neighbour.
bool AcrossSplit(const Ctx& x, u32 g, u32 side) {
    if (!OnBorder(g, side))
        return TrnChunkBoxIsSplit(x.set, Across(g, side));
    // With no neighbour linked, the far side counts as unsplit. The neighbour's newest selection
    // is read, even if it has not been decimated yet.
    const TrnChunk* n = x.chunk->neighbours[side];
    return n && TrnChunkBoxIsSplit(&n->boxesNew, Across(g, side));
}

// The two children of box g along a side, in the order the side runs.
void ChildrenAlong(u32 g, u32 side, u32 out[2]) {
    // Children are numbered north-west, north-east, south-west, south-east; the sides run
    // clockwise around the box.
    static constexpr u32 kQuads[4][2] = {{2, 0}, {1, 3}, {0, 1}, {3, 2}};
    out[0] = 4 * g + 1 + kQuads[side][0];
    out[1] = 4 * g + 1 + kQuads[side][1];
}

Point Midpoint(u32 g, u32 side) {
    const TrnTable& t = T();
    const u32 u = t.boxOrigin[g].u, v = t.boxOrigin[g].v, s = t.boxSize[g], h = s / 2;
    switch (side) {
    case TRN_WEST:
        return {u, v + h};
    case TRN_EAST:
        return {u + s, v + h};
    case TRN_NORTH:
        return {u + h, v};
    default:
        return {u + h, v + s};
    }
}

// Where the box across a stretch of the leaf's side is finer, the leaf gets
// the stretch's midpoint, and so on down the finer boxes.
void MatchSide(const Ctx& x, const Leaf& l, u32 g, u32 side) {
    // Example: a leaf of 8 beside boxes of 4 gets the vertex at 4; where one of those is split
    // into boxes of 2, the leaf gets 2 or 6 as well.
    if (!AcrossSplit(x, g, side))
        return;
    MakeVertex(x, l, Midpoint(g, side), side);
    if (T().boxSize[g] <= 2)
        return;
    u32 kids[2];
    ChildrenAlong(g, side, kids);
    MatchSide(x, l, kids[0], side);
    MatchSide(x, l, kids[1], side);
}

// The leaf's triangles from its two halves.
void ResetLeaf(const Ctx& x, u32 box) {
    const Leaf l = MakeLeaf(x.set, box);
    const u32 bits = 4 * l.size * l.size;
    // A box of one cell owns half a byte; the other half can belong to another leaf and must stay.
    if (l.size == 1)
        l.bits[l.off >> 3] &= u8(~(0xF << (l.off & 7)));
    else
        MemZero(l.bits + (l.off >> 3), bits / 8);
    SetBit(l.bits, l.off);
    SetBit(l.bits, l.off + 1);
    if (l.size == 1)
        return;
    for (u32 side : {TRN_WEST, TRN_NORTH, TRN_EAST, TRN_SOUTH})
        MatchSide(x, l, box, side);
}

bool IsFull(const TrnChunkBox* set) {
    return set->hash == kFullHash && set->count == TRN_BOX_LEAVES_MAX;
}

void Enqueue(TrnChunk* c, TArray<TrnChunkXY>* toDecimate) {
    // The flag keeps a chunk in the queue once; TrnLodDecimateChunk clears it.
    if (c->flags & TRN_CHUNK_DECIMATE_QUEUED)
        return;
    c->flags |= TRN_CHUNK_DECIMATE_QUEUED;
    toDecimate->Push({c->column, c->row});
}

float CornerMetric(float x, float y, float z, const float viewer[3]) {
    const float dx = viewer[0] - x, dy = viewer[1] - y, dz = viewer[2] - z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    float d = d2;
    MathFastSqrt(&d);
    // Grows faster than the distance far out: at d = 10000 the second term adds 1e-13 * 1e16 =
    // 1000, giving 0.0002 * 11000 = 2.2.
    return 0.0002f * (d + 1e-13f * (d2 * d2));
}

}  // namespace

u32 TrnLodDistanceClass(TrnChunk* chunk, TrnTerrain* terrain, const float viewer[2]) {
    ASSERT(chunk && terrain);
    static const float kThreshold[5] = {std::bit_cast<float>(0x44BFF62Cu), std::bit_cast<float>(0x44BFF62Cu),
                                        std::bit_cast<float>(0x453FFB16u), std::bit_cast<float>(0x453FFB16u),
                                        std::bit_cast<float>(0x453FFB16u)};
    const float x0 = chunk->originX, y0 = chunk->originY;
    const float vx = viewer[0], vy = viewer[1];
    // Distance to the chunk's square along the larger axis, 0 when the viewer is over it. originY
    // is the top edge, so the chunk spans down to y0 - kChunk.
    const float dx = vx > x0 + kChunk ? vx - (x0 + kChunk) : vx < x0 ? x0 - vx : 0.0f;
    const float dy = vy > y0 ? vy - y0 : vy < y0 - kChunk ? (y0 - kChunk) - vy : 0.0f;
    const float distance = dx > dy ? dx : dy;
    chunk->distance = distance;
    const u32 p = TrnPrefsGet(2);
    i32 cls = 0;
    if (distance != 0) {
        const float over = distance - kThreshold[p];
        const float steps = (over > 0 ? over : 0.0f) * 0.00032552084f;
        // The factor is 1 / 3072, so steps count chunk lengths beyond the threshold, rounded up:
        // 4000 over gives 1.30 and class 2. Classes end at 3, which NaN also gets.
        cls = steps >= 3 || steps != steps ? 3 : i32(std::ceil(steps));
    }
    const u32 before = chunk->flags;
    const bool wasFull = before & TRN_CHUNK_FULL;
    const u32 paths = TRN_CHUNK_NEAR | TRN_CHUNK_FULL | TRN_CHUNK_WANTS_DETAIL;
    u32 result = 0;
    // With p below 2 the NEAR bit stays off and a change of class gives TRN_CLASS_RETEXTURE; from
    // 2 up, gaining or losing the FULL bit gives TRN_CLASS_REBUILD.
    if (p < 2) {
        chunk->flags &= ~paths;
        if (cls == 0)
            chunk->flags |= TRN_CHUNK_FULL;
        result = cls != chunk->distanceClass ? u32(TRN_CLASS_RETEXTURE) : 0u;
    } else if (cls == 0) {
        if (!(before & TRN_CHUNK_NEAR))
            chunk->flags |= TRN_CHUNK_WANTS_DETAIL;
        chunk->flags |= TRN_CHUNK_NEAR | TRN_CHUNK_FULL;
        result = wasFull ? 0u : u32(TRN_CLASS_REBUILD);
    } else {
        chunk->flags &= ~paths;
        result = wasFull ? u32(TRN_CLASS_REBUILD) : cls != chunk->distanceClass ? u32(TRN_CLASS_RETEXTURE) : 0u;
    }
    chunk->distanceClass = cls;
    return result;
}

void TrnLodSelectBoxes(TrnChunk* chunk, const float viewer[3], u32* sideMask, u32* changed) {
    const TrnTable& t = T();
    TrnChunkBox* now = &chunk->boxesNew;
    const TrnChunkBox* before = &chunk->boxesOld;
    const u8* rough = chunk->nodeRoughness;
    const float x0 = chunk->originX, y0 = chunk->originY;
    const float* h = chunk->cornerAltitude;
    const float mNW = CornerMetric(x0, y0, h[0], viewer), mNE = CornerMetric(x0 + kChunk, y0, h[1], viewer);
    const float mSW = CornerMetric(x0, y0 - kChunk, h[2], viewer);
    const float mSE = CornerMetric(x0 + kChunk, y0 - kChunk, h[3], viewer);
    // The triangle bits stay, so if the selection comes out unchanged the earlier triangles still
    // fit it.
    TrnChunkBoxEmptySplits(now);
    u32 mask = 0;
    u16 stack[32];
    u32 top = 0;
    stack[top++] = 0;
    while (top) {
        const u32 c = stack[--top];
        const u32 s = t.boxSize[c];
        ASSERT(s >= 2);
        const float fu = float(t.boxOrigin[c].u) * 0.03125f, fv = float(t.boxOrigin[c].v) * 0.03125f;
        const float a = mNW + fu * (mNE - mNW), b = mSW + fu * (mSE - mSW);
        const float m = (a + (b - a) * fv) * 0.6666667f;
        // Far boxes, and metrics that are no number, stay whole.
        const u32 e = m < 1024.0f ? u32(std::floor(m > 0 ? m : 0.0f)) : 1024;
        // The wanted leaf size as a power of two: e = 0 gives 1, e = 1 gives 2, e = 2 or 3 gives
        // 4.
        u32 f = std::bit_floor(2 * e + 1);
        if (f > s)
            f = s;
        u32 q = c;
        // Goes down to the first box of the wanted size inside c; the loop below climbs again
        // while four siblings are flat.
        for (u32 g = s; g > f; g /= 2)
            q = 4 * q + 1;
        if (q % 4 == 1 || q == 0) {
            while (f < s) {
                const u32 parent = (q - 1) / 4;
                bool flat = true;
                for (u32 k = q; k < q + 4 && flat; ++k) {
                    const u32 r = k < TRN_SPLIT_BOXES ? rough[k] : 0;
                    // Up to 6 below the parent is flat: with parent 20 a child of 14 passes, while
                    // 21 becomes a huge number and fails.
                    flat = u32(rough[parent] - r) <= 6;  // a rougher child wraps
                }
                if (!flat)
                    break;
                f *= 2;
                q = parent;
            }
        }
        // A very rough box splits whatever the distance; q is c again at this point.
        if (f == s && rough[q] > 40)
            f = s / 2;
        if (f < s) {
            if (!TrnChunkBoxIsSplit(now, c)) {
                TrnChunkBoxSplit(now, c);
                if (!TrnChunkBoxIsSplit(before, c))
                    mask |= t.boxSides[c];
            }
            // Children of one cell cannot split and are not visited. Pushing 4 down to 1 keeps the
            // order of splits fixed, which the hash depends on.
            if (s > 2)
                for (u32 k = 4; k >= 1; --k)
                    stack[top++] = u16(4 * c + k);
        } else if (TrnChunkBoxIsSplit(before, c)) {
            mask |= t.boxSides[c];
        }
    }
    *sideMask = mask;
    *changed = !TrnChunkBoxSame(now, before);
}

void TrnLodSplitAllBoxes(TrnChunk* chunk, u32* sideMask, u32* changed) {
    // boxesNew still carries the last hash here, since TrnChunkBoxMoveFrom leaves the source's
    // subdivision in place.
    const bool was = chunk->boxesNew.hash == kFullHash;
    TrnChunkBoxSetFull(&chunk->boxesNew);
    *sideMask = was ? 0 : 15;
    *changed = !was;
}

void TrnLodUpdateChunk(TrnChunk* chunk, const float viewer[3], TArray<TrnChunkXY>* toDecimate) {
    ASSERT(chunk && toDecimate);
    // The last selection must move first: the new one is compared with it, and its leaf list
    // serves boxesCurrent until the chunk is decimated.
    TrnChunkBoxMoveFrom(&chunk->boxesOld, &chunk->boxesNew);
    u32 mask = 0, changed = 0;
    if (chunk->flags & TRN_CHUNK_FULL)
        TrnLodSplitAllBoxes(chunk, &mask, &changed);
    else
        TrnLodSelectBoxes(chunk, viewer, &mask, &changed);
    ASSERT_MSG(chunk->sentRequests == 0, "requests pending at a new selection");
    if (chunk->flags & TRN_CHUNK_FORCE_LOD) {
        changed = 1;
        chunk->flags &= ~TRN_CHUNK_FORCE_LOD;
    }
    if (chunk->flags & TRN_CHUNK_NOT_DECIMATED)
        mask = 15;
    if (changed) {
        chunk->boxesCurrent = &chunk->boxesOld;
        Enqueue(chunk, toDecimate);
    } else {
        TrnChunkBoxMoveListFrom(&chunk->boxesNew, &chunk->boxesOld);
    }
    // Neighbours fit their edges to this chunk's boxes in MatchSide, so a change at a side queues
    // the neighbour there.
    for (u32 j = 0; j < 4; ++j)
        if ((mask >> j) & 1)
            if (TrnChunk* n = chunk->neighbours[j])
                Enqueue(n, toDecimate);
}

void TrnLodDecimateChunk(TrnChunk* chunk, u32 chunksX, u32 chunksY, TArray<TrnChunkXY>* toDecimate,
                         TArray<TrnSeam>* requests) {
    ASSERT(chunk && toDecimate && requests);
    ASSERT_MSG(chunk->flags & TRN_CHUNK_DECIMATE_QUEUED, "decimating a chunk not queued");
    TrnChunkBox* set = &chunk->boxesNew;
    TrnChunkBoxBuildList(set);
    // Old requests are set aside and the neighbours' marks cleared; Propagate records both anew,
    // and the comparison below finds what was dropped.
    u64 before[4];
    for (u32 i = 0; i < 4; ++i) {
        before[i] = chunk->edges[i];
        chunk->edges[i] = 0;
        if (TrnChunk* n = chunk->neighbours[i])
            n->neighbourRequests &= u8(~(1 << (i ^ 1)));
    }
    // A full set keeps every triangle: nothing to refine, nothing to ask.
    if (!IsFull(set)) {
        const Ctx x = {chunk, set, chunksX, chunksY, requests};
        g_deferred.SetChunk(32);
        g_deferred.Truncate(0);
        static u16 leaves[TRN_BOX_LEAVES_MAX];
        const u32 n = TrnChunkBoxLeaves(set, leaves);
        // All leaves are reset before the deferred splits run, as a reset erases earlier splits in
        // its leaf.
        for (u32 i = 0; i < n; ++i)
            ResetLeaf(x, leaves[i]);
        RunDeferred(x);
    }
    for (u32 i = 0; i < 4; ++i) {
        TrnChunk* n = chunk->neighbours[i];
        // Splits made for a request stay until the neighbour is decimated again, so dropping one
        // queues it.
        if (n && !(n->flags & TRN_CHUNK_DECIMATE_QUEUED) && Withdrawn(before[i], chunk->edges[i]))
            Enqueue(n, toDecimate);
        EdgeFree(&before[i]);
    }
    chunk->boxesCurrent = set;
    chunk->flags &= ~(TRN_CHUNK_NOT_DECIMATED | TRN_CHUNK_DECIMATE_QUEUED);
    TrnChunkBoxFreeChain(&chunk->boxesOld);
}

// The seam pushed names the asking neighbour and its side towards this chunk, so that its requests
// are applied here, unless one is already waiting.
void TrnLodQueueEdgeNeighbours(TrnChunk* chunk, TArray<TrnSeam>* requests) {
    for (u32 j = 0; j < 4; ++j) {
        TrnChunk* n = chunk->neighbours[j];
        const u32 back = j ^ 1;
        if (!n || !((chunk->neighbourRequests >> j) & 1) || ((n->sentRequests >> back) & 1))
            continue;
        requests->Push({n->column, n->row, back});
        n->sentRequests |= u8(1 << back);
    }
}

void TrnLodApplyNeighbourRequests(TrnChunk* chunk, u32 chunksX, u32 chunksY, TrnChunk* neighbour, u32 side,
                                  TArray<TrnSeam>* requests) {
    ASSERT(chunk && neighbour && side < 4);
    // Cleared even on the early return below, so the seam can be queued again.
    chunk->sentRequests &= u8(~(1 << side));
    // A neighbour still to be decimated reads the requests then.
    if (neighbour->flags & (TRN_CHUNK_NOT_DECIMATED | TRN_CHUNK_DECIMATE_QUEUED))
        return;
    // The neighbour is now the chunk being refined: splits that reach its borders are recorded as
    // its own requests and may queue further seams.
    const Ctx x = {neighbour, &neighbour->boxesNew, chunksX, chunksY, requests};
    g_deferred.SetChunk(32);
    g_deferred.Truncate(0);
    // Walked by index, because EdgeSplit may add nodes to the same pool on the way.
    for (u32 i = EdgeHead(chunk->edges[side]); i; i = g_pool.nodes[i].next)
        EdgeSplit(x, g_pool.nodes[i].value, side ^ 1);
    RunDeferred(x);
}

void TrnLodBuildIndices(TrnChunk* chunk) {
    ASSERT(chunk);
    ASSERT_MSG(chunk->flags & TRN_CHUNK_IN_DECIMATED, "index build of a chunk not listed");
    ASSERT_MSG(!chunk->indices, "index build over a list not taken");
    chunk->flags &= ~TRN_CHUNK_IN_DECIMATED;
    if (chunk->flags & TRN_CHUNK_NEAR) {
        chunk->indexCount = TRN_NEAR_VERTICES;
        return;
    }
    const TrnTable& t = T();
    const TrnChunkBox* set = &chunk->boxesNew;
    static u16 leaves[TRN_BOX_LEAVES_MAX];
    const u32 count = TrnChunkBoxLeaves(set, leaves);
    u32 n = 0, top = 0, highest = 0;
    u32 stack[2 * TRN_TRI_LEVELS + 2];
    for (u32 i = 0; i < count; ++i) {
        const Leaf l = MakeLeaf(const_cast<TrnChunkBox*>(set), leaves[i]);
        stack[top++] = 1;
        stack[top++] = 0;
        while (top) {
            const u32 node = stack[--top];
            // Descends to the drawn nodes; those without children are drawn whatever their bit. A
            // full set has its bits all set and so ends in two triangles per cell.
            if (node < l.interior && (Split(l, node) || !Present(l, node))) {
                stack[top++] = 2 * node + 3;
                stack[top++] = 2 * node + 2;
                continue;
            }
            ASSERT(n + 3 <= kMaxIndices);
            for (u32 k = 0; k < 3; ++k) {
                const Point p = Corner(l, node, k);
                const u32 vertex = t.latticeIndex[p.u + TRN_LATTICE_SIDE * p.v];
                g_indices[n++] = u16(vertex);
                highest = vertex > highest ? vertex : highest;
            }
        }
    }
    chunk->indices = static_cast<u16*>(MEMALLOC(n * 2, 0));
    MemCopy(chunk->indices, g_indices, n * 2);
    chunk->indexCount = n;
    chunk->indexLimit = highest + 1;
}

u32 TrnLodEdgeCount(const TrnChunk* chunk, u32 side) {
    ASSERT(side < 4);
    return EdgeCount(chunk->edges[side]);
}

// Newest request first, as EdgeAdd puts new nodes in front; values beyond `max` are left out.
u32 TrnLodEdgeValues(const TrnChunk* chunk, u32 side, u16* out, u32 max) {
    ASSERT(side < 4);
    u32 n = 0;
    for (u32 i = EdgeHead(chunk->edges[side]); i && n < max; i = g_pool.nodes[i].next)
        out[n++] = u16(g_pool.nodes[i].value);
    return n;
}

void TrnLodFreeEdges(TrnChunk* chunk) {
    for (u64& e : chunk->edges)
        EdgeFree(&e);
}

void TrnLodReleaseScratch() {
    g_deferred.Free();
    // Nodes can go just when no chunk holds a list, since lists keep indices into them. EdgeAdd
    // then starts again with node 0.
    if (g_pool.live == 0) {
        g_pool.nodes.Free();
        g_pool.freeHead = 0;
    }
}

bool TrnLodTriBit(const TrnChunkBox* box, u32 k, u32 n) {
    ASSERT(k < TRN_BOXES && n < 4 * T().boxSize[k] * T().boxSize[k]);
    return Bit(box->triBits, T().boxBitOffset[k] + n);
}
