/*
 * Builds ground overlays, which are geosets of the terrain triangles under a circle or quad, and
 * computes surface normals for a point or averaged over a disc. An overlay query describes its
 * area as a Shape, Collect walks the chunks under it and appends triangles to the shared list
 * g_vertices, and Finish makes a geoset of the list or keeps the caller's old one when the key is
 * unchanged. Because the list is shared, one overlay query has to finish before another begins.
 * The normal queries read the height grid directly and leave the list alone.
 */
#include "Engine/Terrain/TrnQueryGeo.h"

#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Terrain/TrnChunkLod.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnQueryAlt.h"
#include "Engine/Terrain/TrnTable.h"

namespace {

constexpr float kChunkUnits = 3072.0f;
constexpr float kInvChunk = 0.00032552084f;
// A depth-first walk starts with two roots, and each split takes one node off and puts two on, so
// a level adds at most one entry.
constexpr u32 kNodeStack = 2 * TRN_TRI_LEVELS + 2;
// LodChunk keeps two lists of TRN_BOXES entries in one scratch block: the box stack, then the
// leaves found.
static_assert(2 * TRN_BOXES * sizeof(u16) <= TRN_SCRATCH_BYTES);
static_assert(kNodeStack * sizeof(u16) <= TRN_SCRATCH_BYTES);

TArray<Vec3> g_vertices;

// When a is NaN the comparison fails and b comes back, as in Min. Clipping a NaN coordinate thus
// yields the terrain's own edge, which is why the queries test for finite input separately.
template <class T>
T Max(T a, T b) {
    return a > b ? a : b;
}

template <class T>
T Min(T a, T b) {
    return a < b ? a : b;
}

// Stops collecting once the overlay is past the limit: it comes out empty.
void Put(const Vec3& v) {
    // The count can reach the limit plus one, which is how Finish tells too many vertices from
    // exactly full.
    if (g_vertices.Count() <= TRN_GEO_MAX_VERTICES)
        g_vertices.Push(v);
}

// A circle (x, y, r) or a quad q; rect: the bounds it covers, clipped to the
// terrain (left, bottom, right, top).
struct Shape {
    bool circle;
    float x, y, r;
    // Clockwise with y up; InQuad depends on that order.
    Vec2 q[4];
    float rect[4];
};

// Negative when p lies to the right of a -> b: a = (0, 0), b = (1, 0), p = (0, -1) gives -1.
float Side(Vec2 a, Vec2 b, Vec2 p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

bool InQuad(const Vec2 q[4], Vec2 p) {
    for (u32 k = 0; k < 4; ++k)
        if (!(Side(q[k], q[(k + 1) & 3], p) < 0))
            return false;
    return true;
}

// Whether p + t d, t in [0, 1], meets the box (borders included).
bool SegmentMeetsBox(Vec2 p, Vec2 d, const float box[4]) {
    // [t0, t1] is the part of the segment left after cutting by each axis. From (0, 5) with step
    // (10, 0) and box {2, 0, 4, 10}, x leaves 0.2 to 0.4; y has no step to divide by, so 5 only
    // has to lie within 0 to 10.
    float t0 = 0, t1 = 1;
    const float from[2] = {p.x, p.y}, step[2] = {d.x, d.y};
    for (u32 a = 0; a < 2; ++a) {
        const float lo = box[a], hi = box[a + 2];
        if (step[a] == 0) {
            if (from[a] < lo || from[a] > hi)
                return false;
            continue;
        }
        float ta = (lo - from[a]) / step[a], tb = (hi - from[a]) / step[a];
        if (ta > tb) {
            const float k = ta;
            ta = tb;
            tb = k;
        }
        t0 = Max(t0, ta);
        t1 = Min(t1, tb);
        if (t0 > t1)
            return false;
    }
    return true;
}

// A box or cell square (world units) against the shape; the circle is
// taken by its bounding square.
bool SquareTouches(const Shape& s, float left, float top, float side) {
    if (s.circle) {
        // Relative to the circle's centre its square spans -r to r. The comparisons are strict, so
        // sharing only a border does not count.
        const float l = left - s.x, t = top - s.y, r = l + side, b = t - side;
        return Min(s.r, r) > Max(l, -s.r) && Min(s.r, t) > Max(b, -s.r);
    }
    const float box[4] = {left, top - side, left + side, top};
    for (u32 k = 0; k < 4; ++k) {
        const Vec2 a = s.q[k], b = s.q[(k + 1) & 3];
        if (SegmentMeetsBox(a, {b.x - a.x, b.y - a.y}, box))
            return true;
    }
    // No edge meets the square, so it is wholly inside or wholly outside the quad and one corner
    // settles it.
    return InQuad(s.q, {left + side, top});
}

// A displayed triangle (clockwise, world units) against the shape itself.
bool TriangleTouches(const Shape& s, const Vec3 v[3]) {
    if (s.circle) {
        Vec3 p[3];
        for (u32 k = 0; k < 3; ++k)
            p[k] = {v[k].x - s.x, v[k].y - s.y, v[k].z};
        // Mode 0 asks for neither height nor normal, only for contact, hence the dummy and the
        // null.
        float unused = 0;
        return TrnTriangleCircleAltitude(p[0], p[1], p[2], s.r, 0, &unused, nullptr);
    }
    Vec2 t[3];
    for (u32 k = 0; k < 3; ++k)
        t[k] = {v[k].x, v[k].y};
    for (u32 k = 0; k < 4; ++k) {
        const Vec2 a = s.q[k], b = s.q[(k + 1) & 3];
        for (u32 j = 0; j < 3; ++j) {
            const Vec2 c = t[j], d = t[(j + 1) % 3];
            if (MathSegmentsIntersect2d(a, {b.x - a.x, b.y - a.y}, c, {d.x - c.x, d.y - c.y}))
                return true;
        }
    }
    // Without crossing edges the two are apart or one holds the other, so one corner of each is
    // enough: quad in triangle, then triangle in quad.
    if (Side(t[0], t[1], s.q[0]) < 0 && Side(t[1], t[2], s.q[0]) < 0 && Side(t[2], t[0], s.q[0]) < 0)
        return true;
    return InQuad(s.q, t[0]);
}

float Height(const TrnTerrain* t, u32 c, u32 r) {
    return TrnMapHeight(&t->map, c, r);
}

// Cells of chunk (cx, cy) under the shape's bounds: two triangles each.
void FullChunk(const TrnTerrain* t, const Shape& s, u32 cx, u32 cy, u16* stack) {
    // Cells are chosen by their squares, so for a circle this includes cells that meet only its
    // bounding square. LodChunk tests the triangles themselves.
    const TrnTable& table = TrnTableGet();
    const float chunkLeft = t->bounds[0] + kChunkUnits * float(cx), chunkTop = t->bounds[3] - kChunkUnits * float(cy);
    u32 n = 0;
    // Box b has the children 4b + 1 to 4b + 4, so box 3 has 13 to 16. Pushing them backwards makes
    // the lowest number come off first.
    for (u32 b = 4; b >= 1; --b)
        stack[n++] = u16(b);
    while (n) {
        const u32 b = stack[--n], size = table.boxSize[b];
        const TrnUV o = table.boxOrigin[b];
        const float left = chunkLeft + 96.0f * float(o.u), top = chunkTop - 96.0f * float(o.v);
        if (!SquareTouches(s, left, top, 96.0f * float(size)))
            continue;
        if (size >= 2) {
            for (u32 k = 4; k >= 1; --k)
                stack[n++] = u16(4 * b + k);
            continue;
        }
        const u32 c = cx * TRN_CHUNK_CELLS + o.u, r = cy * TRN_CHUNK_CELLS + o.v;
        const Vec3 tl = {left, top, Height(t, c, r)}, tr = {left + 96.0f, top, Height(t, c + 1, r)};
        const Vec3 bl = {left, top - 96.0f, Height(t, c, r + 1)};
        const Vec3 br = {left + 96.0f, top - 96.0f, Height(t, c + 1, r + 1)};
        for (const Vec3& v : {tl, tr, bl, br, tr, bl})
            Put(v);
    }
}

// The chunk's displayed triangles meeting the shape, in box order.
void LodChunk(const TrnTerrain* t, const TrnChunk* chunk, const Shape& s, u16* boxes, u16* nodes) {
    const TrnTable& table = TrnTableGet();
    const TrnChunkBox* set = chunk->boxesCurrent;
    u16* leaves = boxes + TRN_BOXES;
    u32 n = 0, count = 0;
    // An unsplit chunk is the single leaf 0; it needs no square test because its triangles are
    // tested below.
    if (TrnChunkBoxIsSplit(set, 0))
        for (u32 b = 4; b >= 1; --b)
            boxes[n++] = u16(b);
    else
        leaves[count++] = 0;
    while (n) {
        const u32 b = boxes[--n];
        const TrnUV o = table.boxOrigin[b];
        if (!SquareTouches(s, chunk->originX + 96.0f * float(o.u), chunk->originY - 96.0f * float(o.v),
                           96.0f * float(table.boxSize[b])))
            continue;
        if (TrnChunkBoxIsSplit(set, b)) {
            for (u32 k = 4; k >= 1; --k)
                boxes[n++] = u16(4 * b + k);
        } else {
            leaves[count++] = u16(b);
        }
    }
    const u32 gx = chunk->column * TRN_CHUNK_CELLS, gy = chunk->row * TRN_CHUNK_CELLS;
    for (u32 i = 0; i < count; ++i) {
        // Nodes 0 and 1 are the roots of two binary trees, and node n has the children 2n + 2 and
        // 2n + 3. The finest level has 2 * size * size triangles and there are two fewer inner
        // nodes: size 4 gives 32 and 30, so node 29 is the last with children, 60 and 61. Size 1
        // gives 0, so both roots are leaves.
        const u32 b = leaves[i], size = table.boxSize[b], interior = 2 * size * size - 2;
        n = 0;
        nodes[n++] = 1;
        nodes[n++] = 0;
        while (n) {
            const u32 node = nodes[--n];
            Vec3 v[3];
            for (u32 k = 0; k < 3; ++k) {
                const TrnUV at = TrnLodNodeVertex(b, node, k);
                v[k] = {chunk->originX + 96.0f * float(at.u), chunk->originY - 96.0f * float(at.v),
                        Height(t, gx + at.u, gy + at.v)};
            }
            // Children stay within their parent's outline seen from above, so a miss discards the
            // whole subtree.
            if (!TriangleTouches(s, v))
                continue;
            // One marked child is enough to split, and both are then visited; otherwise half of
            // the parent's ground would be left out.
            if (node < interior && (TrnLodTriBit(set, b, 2 * node + 2) || TrnLodTriBit(set, b, 2 * node + 3))) {
                ASSERT(n + 2 <= kNodeStack);
                nodes[n++] = u16(2 * node + 3);
                nodes[n++] = u16(2 * node + 2);
                continue;
            }
            for (const Vec3& p : v)
                Put(p);
        }
    }
}

// Collects the triangles of the loaded chunks under s.rect.
void Collect(TrnTerrain* t, const Shape& s) {
    g_vertices.SetChunk(21);
    g_vertices.SetCount(0);
    const float* b = t->bounds;
    const TrnArea window = TrnUpdateWindow(t);
    // s.rect is already clipped to the terrain, so the differences are not negative and can become
    // unsigned. Edges 4000 and 7000 units from b[0] give columns floor(1.30) = 1 to ceil(2.28) =
    // 3, end excluded, before the window narrows them.
    const u32 cx0 = Max(MathFloorToUInt((s.rect[0] - b[0]) * kInvChunk), window.x0);
    const u32 cy0 = Max(MathFloorToUInt((b[3] - s.rect[3]) * kInvChunk), window.y0);
    const u32 cx1 = Min(MathCeilToUInt((s.rect[2] - b[0]) * kInvChunk), window.x1);
    const u32 cy1 = Min(MathCeilToUInt((b[3] - s.rect[1]) * kInvChunk), window.y1);
    if (cx0 >= cx1 || cy0 >= cy1)
        return;
    // Taken after the early return, so each take is matched by a give below, in reverse order.
    u16* boxes = static_cast<u16*>(TrnScratchTake(0));
    u16* nodes = static_cast<u16*>(TrnScratchTake(1));
    for (u32 cy = cy0; cy < cy1; ++cy)
        for (u32 cx = cx0; cx < cx1; ++cx) {
            TrnChunk* chunk = TrnChunkTableGet(&t->chunks, cx, cy);
            // Pending work runs before the chunk's boxes are read. A place without a chunk falls
            // back to the full grid.
            if (chunk)
                TrnRunUntilReady(t, chunk, 0);
            if (chunk && TrnChunkShowsLod(chunk))
                LodChunk(t, chunk, s, boxes, nodes);
            else
                FullChunk(t, s, cx, cy, boxes);
        }
    TrnScratchGive(1);
    TrnScratchGive(0);
}

void Empty(HandleRecord** geoset, u32* key, u32* changed) {
    *key = 0;
    HandleCloseSafe(*geoset);
    *geoset = nullptr;
    *changed = 1;
}

void Finish(HandleRecord** geoset, u32* key, u32* changed) {
    const u32 n = g_vertices.Count();
    if (n == 0) {
        Empty(geoset, key, changed);
        return;
    }
    // Past 16-bit indices (with the spare one of an odd count) the
    // overlay would wrap onto other triangles.
    if (n > TRN_GEO_MAX_VERTICES) {
        LOG_ONCE(2, "Terrain: A ground overlay needs more than %u vertices; it is not drawn.", TRN_GEO_MAX_VERTICES);
        Empty(geoset, key, changed);
        return;
    }
    u32 hash;
    HashBytes(&hash, g_vertices.Ptr(), n * u32(sizeof(Vec3)));
    // An equal key is taken to mean equal triangles and the geoset stays, so the caller has to
    // keep key and geoset together between calls.
    const u32 newKey = n ^ hash;
    if (newKey == *key) {
        *changed = 0;
        return;
    }
    *key = newKey;
    HandleCloseSafe(*geoset);
    // Rounds up to whole pairs of 16-bit indices: 9 vertices give 5 pairs, 20 bytes and indices 0
    // to 9, of which the geoset is told to use 9.
    const u32 pairs = (n + 1) / 2;
    auto* indices = static_cast<u16*>(MEMALLOC(pairs * 4, 0));
    for (u32 i = 0; i < 2 * pairs; ++i)
        indices[i] = u16(i);
    *geoset = GrGeosetCreate(n, GR_FVF_POSITION, g_vertices.Ptr(), n, indices, GR_GEOSET_OWN_INDICES);
    *changed = 1;
}

bool Finite(const float* v, u32 n) {
    for (u32 i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

void Up(float normal[3]) {
    normal[0] = 0;
    normal[1] = 0;
    normal[2] = -1;
}

void Store(const Vec3& v, float normal[3]) {
    Vec3 unit;
    Vec3UnitRsqrt(&unit, v);
    normal[0] = unit.x;
    normal[1] = unit.y;
    normal[2] = unit.z;
}

}  // namespace

void TrnQueryGeoCircle(TrnTerrain* terrain, const float circle[3], HandleRecord** geoset, u32* key, u32* changed) {
    ASSERT(terrain && circle && geoset && key && changed);
    ASSERT(terrain->kind == 0);
    ASSERT(!(circle[2] < 0));
    // Emptied here too, since Collect may be skipped and Finish would then build the previous
    // query's triangles.
    g_vertices.SetCount(0);
    Shape s = {};
    s.circle = true;
    s.x = circle[0];
    s.y = circle[1];
    s.r = circle[2];
    const float* b = terrain->bounds;
    s.rect[0] = Max(s.x - s.r, b[0]);
    s.rect[1] = Max(s.y - s.r, b[1]);
    s.rect[2] = Min(s.x + s.r, b[2]);
    s.rect[3] = Min(s.y + s.r, b[3]);
    // Places that are no number cover no ground.
    if (s.r > 0 && std::isfinite(s.x) && std::isfinite(s.y) && s.rect[0] < s.rect[2] && s.rect[3] > s.rect[1])
        Collect(terrain, s);
    Finish(geoset, key, changed);
}

void TrnQueryGeoQuad(TrnTerrain* terrain, const Vec2 quad[4], HandleRecord** geoset, u32* key, u32* changed) {
    ASSERT(terrain && quad && geoset && key && changed);
    ASSERT(terrain->kind == 0);
    g_vertices.SetCount(0);
    Shape s = {};
    bool finite = true;
    s.rect[0] = s.rect[2] = quad[0].x;
    s.rect[1] = s.rect[3] = quad[0].y;
    for (u32 k = 0; k < 4; ++k) {
        s.q[k] = quad[k];
        finite = finite && std::isfinite(quad[k].x) && std::isfinite(quad[k].y);
        s.rect[0] = Min(s.rect[0], quad[k].x);
        s.rect[1] = Min(s.rect[1], quad[k].y);
        s.rect[2] = Max(s.rect[2], quad[k].x);
        s.rect[3] = Max(s.rect[3], quad[k].y);
    }
    const float* b = terrain->bounds;
    s.rect[0] = Max(s.rect[0], b[0]);
    s.rect[1] = Max(s.rect[1], b[1]);
    s.rect[2] = Min(s.rect[2], b[2]);
    s.rect[3] = Min(s.rect[3], b[3]);
    if (finite && s.rect[2] > s.rect[0] && s.rect[3] > s.rect[1])
        Collect(terrain, s);
    Finish(geoset, key, changed);
}

int TrnQueryCellNormal(const TrnTerrain* terrain, const float point[2], float normal[3]) {
    ASSERT(terrain && point && normal);
    ASSERT(terrain->kind == 0);
    const float x = point[0], y = point[1];
    const float* b = terrain->bounds;
    if (!(x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3])) {
        Up(normal);
        return 0;
    }
    // The far edges belong to the last chunk and cell.
    const u32 cx = Min(MathFloorToUInt((x - b[0]) / kChunkUnits), terrain->chunksX - 1);
    const u32 cy = Min(MathFloorToUInt((b[3] - y) / kChunkUnits), terrain->chunksY - 1);
    // Rounding could put the chunk's corner just past the point; Min and Max keep both differences
    // from going negative before the unsigned floor.
    const float left = Min(b[0] + kChunkUnits * float(cx), x), top = Max(b[3] - kChunkUnits * float(cy), y);
    const u32 r = Min(MathFloorToUInt((top - y) / 96.0f), u32(TRN_CHUNK_CELLS - 1));
    const u32 c = Min(MathFloorToUInt((x - left) / 96.0f), u32(TRN_CHUNK_CELLS - 1));
    const float fx = x - (left + 96.0f * float(c)), fy = (top - 96.0f * float(r)) - y;
    const u32 gc = cx * TRN_CHUNK_CELLS + c, gr = cy * TRN_CHUNK_CELLS + r;
    const float tl = Height(terrain, gc, gr), tr = Height(terrain, gc + 1, gr);
    const float bl = Height(terrain, gc, gr + 1), br = Height(terrain, gc + 1, gr + 1);
    // fx + fy = 96 is the diagonal, so fx = 50, fy = 60 lies in the bottom right triangle. Either
    // vector is (dz/dx, dz/dy, -1) times 96 * 96 = 9216; it points up because least z is highest.
    // tr - tl = 96 with tl = bl gives (9216, 0, -9216), a 45 degree slope.
    const Vec3 v = fx + fy > 96.0f ? Vec3{(br - bl) * 96.0f, (tr - br) * 96.0f, -9216.0f}
                                    : Vec3{(tr - tl) * 96.0f, (tl - bl) * 96.0f, -9216.0f};
    Store(v, normal);
    return 1;
}

int TrnQueryAreaNormal(const TrnTerrain* terrain, const float point[3], float normal[3]) {
    ASSERT(terrain && point && normal);
    ASSERT(terrain->kind == 0);
    ASSERT(!(point[2] < 0));
    const float x = point[0], y = point[1], radius = point[2];
    // Only x and y must be finite: an infinite radius clips to the whole terrain and gives each
    // vertex taken the weight 1.
    if (!Finite(point, 2) || std::isnan(radius)) {
        Up(normal);
        return 0;
    }
    if (radius < 96)
        return TrnQueryCellNormal(terrain, point, normal);
    const float* b = terrain->bounds;
    const float left = Max(x - radius, b[0]), right = Min(x + radius, b[2]);
    const float bottom = Max(y - radius, b[1]), top = Min(y + radius, b[3]);
    if (!(left < right && bottom < top)) {
        Up(normal);
        return 0;
    }
    // Every vertex taken has its four neighbours on the grid.
    u32 c0 = MathFloorToUInt((left - b[0]) / 96.0f), r0 = MathFloorToUInt((b[3] - top) / 96.0f);
    u32 c1 = Min(MathCeilToUInt((right - b[0]) / 96.0f), terrain->cellsX);
    u32 r1 = Min(MathCeilToUInt((b[3] - bottom) / 96.0f), terrain->cellsY);
    c0 = c0 > 1 ? c0 : 1;
    r0 = r0 > 1 ? r0 : 1;
    c1 -= c1 == terrain->cellsX;
    r1 -= r1 == terrain->cellsY;
    Vec3 sum = {0, 0, 0};
    const float r2 = radius * radius;
    for (u32 r = r0; r < r1; ++r)
        for (u32 c = c0; c < c1; ++c) {
            const float dx = b[0] + 96.0f * float(c) - x, dy = y - (b[3] - 96.0f * float(r));
            // The weight falls from 1 at the centre to 0 on the rim: radius 192 and a vertex 96
            // away give 1 - 9216 / 36864 = 0.75. Vertices beyond the rim come out negative and are
            // skipped.
            const float w = 1 - (dx * dx + dy * dy) / r2;
            if (w < 0)
                continue;
            Vec3 unit;
            // Height differences across two cells, so the vector is (dz/dx, dz/dy, -1) times 192 *
            // 192 = 36864. Made unit length before summing, so that steep spots count no more than
            // flat ones.
            Vec3UnitRsqrt(&unit, {192.0f * (Height(terrain, c + 1, r) - Height(terrain, c - 1, r)),
                                  192.0f * (Height(terrain, c, r - 1) - Height(terrain, c, r + 1)), -36864.0f});
            sum = {sum.x + w * unit.x, sum.y + w * unit.y, sum.z + w * unit.z};
        }
    // No vertex inside the disc carried weight: the cell under its centre.
    const float len2 = sum.x * sum.x + sum.y * sum.y + sum.z * sum.z;
    // This can still return 0 with a straight up normal when the centre itself is off the terrain.
    if (!(len2 > 0 && std::isfinite(len2)))
        return TrnQueryCellNormal(terrain, point, normal);
    Store(sum, normal);
    return 1;
}

// The queries only reset the list's count; this frees its storage.
void TrnGeoScratchFree() {
    g_vertices.Free();
}
