/*
 * Finds the least z of the terrain under a disc, which is the highest ground because z grows
 * downward, and on request a mean normal. TrnQueryCircleRect turns the disc into cell and chunk
 * ranges, the triangles of each chunk go through TrnTriangleCircleAltitude, and Finish settles
 * floor and misses. TrnQueryAltitude tests the full grid, while TrnQueryLodAltitude walks the
 * subdivision a chunk shows, first its boxes and then binary triangle trees. A Query gathers the
 * result over all chunks, and positions are taken relative to the disc's centre, so the geometry
 * tests work around the origin.
 */
#include "Engine/Terrain/TrnQueryAlt.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/Assert.h"
#include "Engine/Terrain/TrnChunkLod.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnTable.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kInvCell = 0.010416667f;

Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3 Cross(const Vec3& u, const Vec3& v) {
    return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

// A NaN b is ignored because b < a is then false; callers pass the running least as a.
float Min(float a, float b) {
    return b < a ? b : a;
}

// Distance in plan from the disc's centre; a point exactly on the rim is outside.
bool Inside(const Vec3& p, float r2) {
    return p.x * p.x + p.y * p.y < r2;
}

// z of (b - a) x (p - a): not above 0 on the inner side of a clockwise edge.
float Side(const Vec3& a, const Vec3& b, Vec2 p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// Corners must run clockwise seen with y up; the border counts as inside. For (0, 0), (96, 0), (0,
// -96) the point (10, -10) gives -960, -7296 and -960, so it is in.
bool InTriangle(const Vec3& a, const Vec3& b, const Vec3& c, Vec2 p) {
    return Side(a, b, p) <= 0 && Side(b, c, p) <= 0 && Side(c, a, p) <= 0;
}

float Height(const TrnTerrain* t, u32 c, u32 r) {
    return TrnMapHeight(&t->map, c, r);
}

// One query's input and running result: disc centre and radius, the TRN_ALT_ flags wanted, the
// least z so far (starting at infinity) and the sum of unit normals.
struct Query {
    float x, y, r;
    u32 mode;
    float altitude;
    Vec3 normal;
};

// The cells of chunk (cx, cy) under the disc, two triangles each.
int FullChunk(const TrnTerrain* t, const TrnCircleRect& rc, u32 cx, u32 cy, Query* q) {
    // The cell range is cut to this chunk's 32 x 32 block: with r0 = 40, chunk row 1 starts at row
    // 40 and ends at 64 or r1, whichever is less.
    const u32 rowEnd = rc.r1 < 32 * cy + 32 ? rc.r1 : 32 * cy + 32;
    const u32 colEnd = rc.c1 < 32 * cx + 32 ? rc.c1 : 32 * cx + 32;
    int touched = 0;
    for (u32 row = rc.r0 > 32 * cy ? rc.r0 : 32 * cy; row < rowEnd; ++row) {
        const float top = t->bounds[3] - 96.0f * float(row) - q->y;
        for (u32 c = rc.c0 > 32 * cx ? rc.c0 : 32 * cx; c < colEnd; ++c) {
            const float left = t->bounds[0] + 96.0f * float(c) - q->x;
            const Vec3 tl = {left, top, Height(t, c, row)}, tr = {left + 96.0f, top, Height(t, c + 1, row)};
            const Vec3 bl = {left, top - 96.0f, Height(t, c, row + 1)};
            const Vec3 br = {left + 96.0f, top - 96.0f, Height(t, c + 1, row + 1)};
            // The cell is cut along its tr-bl diagonal, both halves clockwise as InTriangle needs.
            // Using |= rather than || keeps every triangle contributing after the first hit.
            touched |= TrnTriangleCircleAltitude(tl, tr, bl, q->r, q->mode, &q->altitude, &q->normal);
            touched |= TrnTriangleCircleAltitude(tr, br, bl, q->r, q->mode, &q->altitude, &q->normal);
        }
    }
    return touched;
}

bool Finite(const float* v, u32 n) {
    for (u32 i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// Scratch stacks of the level-of-detail walk.
struct LodStacks {
    u16* boxes;   // slot 0: pending boxes, then the leaves
    u16* leaves;
    u16* nodes;   // slot 1
};
constexpr u32 kBoxStack = 64;
// A split takes one node off and puts two on, so from the two root triangles the stack grows by
// one per level.
constexpr u32 kNodeStack = 2 * TRN_TRI_LEVELS + 2;
// Pending boxes and leaves share one scratch slot and must fit it together.
static_assert((kBoxStack + TRN_BOX_LEAVES_MAX) * sizeof(u16) <= TRN_SCRATCH_BYTES);
static_assert(kNodeStack * sizeof(u16) <= TRN_SCRATCH_BYTES);

// The children of box b are 4b + 1 to 4b + 4, and one set bit among their four means b is split.
// For b = 3 these are the high four bits of splitBits[2], as 4b = 12 gives byte 1 + 1 and shift 4.
bool BoxSplit(const TrnChunkBox* set, u32 b) {
    return b < TRN_SPLIT_BOXES && ((set->splitBits[1 + (4 * b >> 3)] >> (4 * b & 7)) & 0xF) != 0;
}

// 0: the box misses the disc; 1: its triangles or children must be looked
// at; 2: it lies wholly inside and its lowest vertex was taken.
int BoxTest(const TrnTerrain* t, const TrnChunk* chunk, u32 b, Query* q) {
    const TrnTable& table = TrnTableGet();
    const u32 s = table.boxSize[b];
    const TrnUV o = table.boxOrigin[b];
    const float left = chunk->originX - q->x + 96.0f * float(o.u), top = chunk->originY - q->y - 96.0f * float(o.v);
    const float right = left + 96.0f * float(s), bottom = top - 96.0f * float(s);
    const float r2 = q->r * q->r;
    // Counts the corners under the disc. A disc is convex, so four corners inside put the whole
    // box inside.
    const u32 inside = u32(left * left + top * top < r2) + u32(right * right + top * top < r2) +
                       u32(left * left + bottom * bottom < r2) + u32(right * right + bottom * bottom < r2);
    const u32 gx = chunk->column * TRN_CHUNK_CELLS + o.u, gy = chunk->row * TRN_CHUNK_CELLS + o.v;
    if (inside == 4) {
        if (s == 1) {
            q->altitude = Min(q->altitude, Min(Min(Height(t, gx, gy), Height(t, gx + 1, gy)),
                                               Min(Height(t, gx, gy + 1), Height(t, gx + 1, gy + 1))));
        } else {
            // Larger boxes have one lattice vertex stored in nodeBuffer, two bytes a box, which
            // spares a walk over their triangles.
            u16 vertex;
            std::memcpy(&vertex, chunk->nodeBuffer + 2 * b, 2);
            ASSERT(vertex < TRN_LATTICE_POINTS);
            const TrnUV at = table.latticeVertex[vertex];
            q->altitude = Min(q->altitude, Height(t, chunk->column * TRN_CHUNK_CELLS + at.u,
                                                  chunk->row * TRN_CHUNK_CELLS + at.v));
        }
        return 2;
    }
    if (inside)
        return 1;
    // Compares with the square around the disc, so a near miss can still give 1: with r = 10 a box
    // whose nearest corner is (8, 8) passes although that corner is 11.3 away. The triangle tests
    // settle it later.
    return left <= q->r && right >= -q->r && bottom <= q->r && top >= -q->r;
}

int LodChunk(TrnTerrain* t, const TrnCircleRect& rc, u32 cx, u32 cy, const LodStacks& st, Query* q) {
    TrnChunk* chunk = TrnChunkTableGet(&t->chunks, cx, cy);
    // Has to come before the TrnChunkShowsLod test, since the chunk's pending work may change what
    // it shows.
    if (chunk)
        TrnRunUntilReady(t, chunk, 0);
    // Without a drawn subdivision the chunk shows its full grid.
    if (!chunk || !TrnChunkShowsLod(chunk)) {
        // Only the height is gathered here; the query's own mode is put back for the chunks that
        // follow.
        const u32 mode = q->mode;
        q->mode = TRN_ALT_HEIGHT;
        const int touched = FullChunk(t, rc, cx, cy, q);
        q->mode = mode;
        return touched;
    }
    const TrnTable& table = TrnTableGet();
    const TrnChunkBox* set = chunk->boxesCurrent;
    u32 top = 0, leaves = 0;
    int touched = 0;
    // Children are pushed from last to first so the first is popped first. An unsplit root becomes
    // a leaf without a BoxTest, as its triangles are tested against the disc anyway.
    if (BoxSplit(set, 0))
        for (u32 b = 4; b >= 1; --b)
            st.boxes[top++] = u16(b);
    else
        st.leaves[leaves++] = 0;
    while (top) {
        const u32 b = st.boxes[--top];
        const int test = BoxTest(t, chunk, b, q);
        // A box wholly under the disc is ground the disc touched.
        touched |= test == 2;
        if (test != 1)
            continue;
        if (BoxSplit(set, b)) {
            ASSERT(top + 4 <= kBoxStack);
            for (u32 k = 4; k >= 1; --k)
                st.boxes[top++] = u16(4 * b + k);
        } else {
            ASSERT(leaves < TRN_BOX_LEAVES_MAX);
            st.leaves[leaves++] = u16(b);
        }
    }
    const u32 gx = cx * TRN_CHUNK_CELLS, gy = cy * TRN_CHUNK_CELLS;
    for (u32 i = 0; i < leaves; ++i) {
        const u32 b = st.leaves[i], s = table.boxSize[b];
        const TrnUV o = table.boxOrigin[b];
        // Lattice coordinates span 32 cells and are shifted down to the box: s = 8 gives shift 2,
        // so 16 becomes 4. Of the triangle nodes the first 2 * s * s - 2 can split: for s = 2 that
        // is 6, with the 8 finest ones after them.
        const u32 shift = 5 - u32(std::countr_zero(s)), interior = 2 * s * s - 2;
        u32 n = 0;
        // Nodes 0 and 1 are the box's two root triangles; node n has the children 2n + 2 and 2n +
        // 3.
        st.nodes[n++] = 1;
        st.nodes[n++] = 0;
        while (n) {
            const u32 node = st.nodes[--n];
            const bool split =
                node < interior && (TrnLodTriBit(set, b, 2 * node + 2) || TrnLodTriBit(set, b, 2 * node + 3));
            const TrnTriangle& tri = table.triangle[node];
            Vec3 p[3];
            const u32 ids[3] = {tri.apex, tri.b, tri.c};
            for (u32 k = 0; k < 3; ++k) {
                const TrnUV lv = table.latticeVertex[ids[k]];
                const u32 u = o.u + (lv.u >> shift), v = o.v + (lv.v >> shift);
                p[k] = {chunk->originX - q->x + 96.0f * float(u), chunk->originY - q->y - 96.0f * float(v),
                        Height(t, gx + u, gy + v)};
            }
            // A split triangle is tested with mode 0, which changes no altitude: it only drops the
            // subtree when the disc misses. The null normal is fine because neither mode asks for
            // one.
            if (!TrnTriangleCircleAltitude(p[0], p[1], p[2], q->r, split ? 0 : TRN_ALT_HEIGHT, &q->altitude,
                                           nullptr))
                continue;
            if (!split) {
                touched = 1;
                continue;
            }
            ASSERT(n + 2 <= kNodeStack);
            st.nodes[n++] = u16(2 * node + 3);
            st.nodes[n++] = u16(2 * node + 2);
        }
    }
    return touched;
}

// Miss, floor and nothing-touched rules shared by both queries.
int Finish(const TrnTerrain* t, int touched, Query* q) {
    // An untouched query still has infinite altitude here, so over a terrain with a floor it also
    // ends as a hit at 0.
    if ((q->mode & TRN_ALT_HEIGHT) && q->altitude > 0 && (t->createFlags & TRN_CREATE_FLOOR)) {
        q->altitude = 0;
        q->normal = {0, 0, -1};
        return 1;
    }
    // Replaces the infinite start value so that callers get 0 on a miss.
    if (!touched)
        q->altitude = 0;
    return touched;
}

}  // namespace

// The box walk reads splitBits and nodeBuffer without further tests, so both must exist before a
// chunk is walked.
bool TrnChunkShowsLod(const TrnChunk* chunk) {
    return !(chunk->flags & TRN_CHUNK_NOT_DECIMATED) && chunk->boxesCurrent && chunk->boxesCurrent->splitBits &&
           chunk->nodeBuffer;
}

// Gives corner k of a triangle node (0 the apex, then b and c) in cells from the chunk's corner,
// with the same lattice shift as LodChunk.
TrnUV TrnLodNodeVertex(u32 box, u32 node, u32 k) {
    const TrnTable& table = TrnTableGet();
    ASSERT(box < TRN_BOXES && node < TRN_TRI_NODES && k < 3);
    const u32 shift = 5 - u32(std::countr_zero(table.boxSize[box]));
    const TrnTriangle& tri = table.triangle[node];
    const TrnUV lv = table.latticeVertex[k == 0 ? tri.apex : k == 1 ? tri.b : tri.c];
    const TrnUV o = table.boxOrigin[box];
    return {o.u + (lv.u >> shift), o.v + (lv.v >> shift)};
}

// Cuts the square around the disc to the terrain bounds. A NaN x or y would fail the comparisons
// and select the full extent, which is why both queries test Finite first.
bool TrnQueryCircleRect(const TrnTerrain* terrain, float x, float y, float radius, TrnCircleRect* out) {
    ASSERT(terrain && out);
    ASSERT(radius != 0);
    const float* b = terrain->bounds;
    const float left = x - radius > b[0] ? x - radius : b[0], right = x + radius < b[2] ? x + radius : b[2];
    const float bottom = y - radius > b[1] ? y - radius : b[1], top = y + radius < b[3] ? y + radius : b[3];
    if (!(left < right && top > bottom))
        return false;
    // Start indices round down and ends round up, giving half-open ranges; rows count down from
    // the top bound. With the left bound at 0, x = 200 and radius 50 give 150 to 250, so c0 = 1
    // and c1 = 3.
    out->c0 = MathFloorToUInt((left - b[0]) * kInvCell);
    out->r0 = MathFloorToUInt((b[3] - top) * kInvCell);
    out->c1 = MathCeilToUInt((right - b[0]) * kInvCell);
    out->r1 = MathCeilToUInt((b[3] - bottom) * kInvCell);
    // 1/96 as a float is a little too large: the far edge of a wide terrain
    // can round up past its last cell.
    out->c1 = out->c1 < terrain->cellsX ? out->c1 : terrain->cellsX;
    out->r1 = out->r1 < terrain->cellsY ? out->r1 : terrain->cellsY;
    out->cx0 = out->c0 >> 5;
    out->cy0 = out->r0 >> 5;
    out->cx1 = (out->c1 + 31) >> 5;
    out->cy1 = (out->r1 + 31) >> 5;
    return true;
}

// Least z on the rim for the plane n.p + d = 0. It needs a non-zero n.z, and with `at` given also
// a non-zero n.x or n.y. For n = (0.6, 0, 0.8), d = 0 and radius 4 the result is -3 at (4, 0).
float TrnPlaneRimPeak(const Vec3& n, float d, float radius, Vec2* at) {
    const float flat = std::sqrt(n.x * n.x + n.y * n.y), anz = std::fabs(n.z);
    if (at) {
        // Towards the side the plane rises to (least z).
        const float s = n.z > 0 ? radius : -radius;
        // Dividing by a component known to be non-zero yields the direction without normalising n;
        // the other branch serves planes that slope along y alone.
        if (n.x != 0) {
            const float k = n.y / n.x;
            at->x = (n.x > 0 ? s : -s) / std::sqrt(1 + k * k);
            at->y = at->x * k;
        } else {
            ASSERT(n.y != 0);
            const float k = n.x / n.y;
            at->y = (n.y > 0 ? s : -s) / std::sqrt(1 + k * k);
            at->x = at->y * k;
        }
    }
    return -d / n.z - radius * flat / anz;
}

// p is the segment's start and d the vector to its end. With both ends inside, the lower end z
// counts; otherwise z is taken where the segment crosses the rim. Without a hit `least` is left
// alone.
int TrnEdgeCircleAltitude(const Vec3& p, const Vec3& d, float radius, float* least) {
    const float r2 = radius * radius;
    const Vec3 e = {p.x + d.x, p.y + d.y, p.z + d.z};
    if (Inside(p, r2) && Inside(e, r2)) {
        *least = Min(*least, Min(p.z, e.z));
        return 1;
    }
    // Solves |p + t * d| = radius in plan. For radius 5, p = (-10, 0, 0) and d = (20, 0, 8) the
    // roots are 0.75 and 0.25, z there is 6 and 2, and 2 is kept.
    const float a = d.x * d.x + d.y * d.y, b = 2 * (p.x * d.x + p.y * d.y), c = p.x * p.x + p.y * p.y - r2;
    const float disc = b * b - 4 * a * c;
    if (disc < 0)
        return 0;
    const float q = std::sqrt(disc);
    float t1, t2;
    // With a at zero the usual formula would divide by it, so the other form of the root is used,
    // its sign chosen so that q and b add up. If b is zero too, the quotient is not finite and
    // fails the range test; t2 = -1 always fails it.
    if (a != 0) {
        t1 = (q - b) / (2 * a);
        t2 = (-b - q) / (2 * a);
    } else {
        t1 = 2 * c / ((b > 0 ? -q : q) - b);
        t2 = -1;
    }
    int hit = 0;
    for (float t : {t1, t2})
        if (t >= 0 && t <= 1) {
            *least = Min(*least, p.z + t * d.z);
            hit = 1;
        }
    return hit;
}

int TrnTriangleCircleAltitude(const Vec3& a, const Vec3& b, const Vec3& c, float radius, u32 mode, float* altitude,
                              Vec3* normal) {
    float local = kInf;
    // The bitwise | makes all three edges run, so `local` holds the least over every crossing.
    const int edges = TrnEdgeCircleAltitude(a, Sub(b, a), radius, &local) |
                      TrnEdgeCircleAltitude(b, Sub(c, b), radius, &local) |
                      TrnEdgeCircleAltitude(c, Sub(a, c), radius, &local);
    // For clockwise corners this points to negative z, which is up: a flat cell gives (0, 0,
    // -9216), the same direction as the floor's normal.
    const Vec3 cross = Cross(Sub(c, b), Sub(a, b));
    auto addNormal = [&] {
        if (mode & TRN_ALT_NORMAL) {
            Vec3 unit;
            Vec3UnitRsqrt(&unit, cross);
            normal->x += unit.x;
            normal->y += unit.y;
            normal->z += unit.z;
        }
    };
    if (!edges) {
        const float r2 = radius * radius;
        // A corner inside the disc implies an edge hit, so this branch is for roots that rounding
        // moved out of 0..1. The corners' own heights then stand in.
        if (Inside(a, r2) || Inside(b, r2) || Inside(c, r2)) {
            if (mode & TRN_ALT_HEIGHT)
                *altitude = Min(*altitude, Min(a.z, Min(b.z, c.z)));
            addNormal();
            return 1;
        }
        // With no edge hit and no corner inside, the disc lies either wholly within the triangle
        // or wholly outside, and its centre tells which.
        if (!InTriangle(a, b, c, {0, 0}))
            return 0;
    }
    if (mode & TRN_ALT_HEIGHT) {
        *altitude = Min(*altitude, local);
        const float len = std::sqrt(cross.x * cross.x + cross.y * cross.y + cross.z * cross.z);
        const Vec3 n = {cross.x / len, cross.y / len, cross.z / len};
        const float d = -(n.x * a.x + n.y * a.y + n.z * a.z);
        // A level plane has the same z everywhere, so a corner's z will do, and TrnPlaneRimPeak
        // would have no slope direction to work with.
        float candidate = a.z;
        if (n.x != 0 || n.y != 0) {
            Vec2 at;
            candidate = TrnPlaneRimPeak(n, d, radius, &at);
            // The plane's peak counts only if it lies on the triangle. Without edge hits the whole
            // disc does, so the test is skipped.
            if (edges && !InTriangle(a, b, c, at))
                candidate = kInf;
        }
        *altitude = Min(*altitude, candidate);
    }
    addNormal();
    return 1;
}

// The third coordinate is the disc's radius, raised to at least 1. Either output may be null.
// Where the disc misses the terrain bounds the floor rule does not apply, and normal is left as it
// was.
int TrnQueryAltitude(const TrnTerrain* terrain, const float point[3], float* altitude, float normal[3]) {
    ASSERT(terrain && point);
    ASSERT(!(point[2] < 0));
    Query q = {point[0], point[1], point[2] > 1 ? point[2] : 1.0f, 0, kInf, {0, 0, 0}};
    TrnCircleRect rc;
    // A place that is no number lies on no terrain.
    if (!Finite(point, 3) || !TrnQueryCircleRect(terrain, q.x, q.y, q.r, &rc)) {
        if (altitude)
            *altitude = 0;
        return 0;
    }
    q.mode = (altitude ? TRN_ALT_HEIGHT : 0) | (normal ? TRN_ALT_NORMAL : 0);
    int touched = 0;
    for (u32 cy = rc.cy0; cy < rc.cy1; ++cy)
        for (u32 cx = rc.cx0; cx < rc.cx1; ++cx)
            touched |= FullChunk(terrain, rc, cx, cy, &q);
    const float sum = q.normal.x * q.normal.x + q.normal.y * q.normal.y + q.normal.z * q.normal.z;
    // The summed normals are scaled back to unit length; a zero or non-finite sum gives the zero
    // vector instead.
    if (touched && sum > 0 && std::isfinite(sum))
        Vec3UnitRsqrt(&q.normal, q.normal);
    else
        q.normal = {0, 0, 0};
    touched = Finish(terrain, touched, &q);
    if (altitude)
        *altitude = q.altitude;
    if (normal) {
        normal[0] = q.normal.x;
        normal[1] = q.normal.y;
        normal[2] = q.normal.z;
    }
    return touched;
}

// The terrain is not const because LodChunk may run a chunk's pending work.
int TrnQueryLodAltitude(TrnTerrain* terrain, const float point[3], float* altitude) {
    ASSERT(terrain && point && altitude);
    ASSERT(!(point[2] < 0));
    ASSERT(terrain->kind == 0);
    Query q = {point[0], point[1], point[2] > 1 ? point[2] : 1.0f, TRN_ALT_HEIGHT, kInf, {0, 0, 0}};
    TrnCircleRect rc;
    if (!Finite(point, 3) || !TrnQueryCircleRect(terrain, q.x, q.y, q.r, &rc)) {
        *altitude = 0;
        return 0;
    }
    // Taken after the early return above, so each path that takes the scratch slots also gives
    // them back. The leaves start right behind the 64 pending boxes.
    u16* boxes = static_cast<u16*>(TrnScratchTake(0));
    const LodStacks st = {boxes, boxes + kBoxStack, static_cast<u16*>(TrnScratchTake(1))};
    int touched = 0;
    for (u32 cy = rc.cy0; cy < rc.cy1; ++cy)
        for (u32 cx = rc.cx0; cx < rc.cx1; ++cx)
            touched |= LodChunk(terrain, rc, cx, cy, st, &q);
    TrnScratchGive(1);
    TrnScratchGive(0);
    touched = Finish(terrain, touched, &q);
    *altitude = q.altitude;
    return touched;
}
