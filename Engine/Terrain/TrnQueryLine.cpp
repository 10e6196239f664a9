#include "Engine/Terrain/TrnQueryLine.h"

#include <cmath>

#include "Base/rtl/Assert.h"
#include "Engine/Services/Partition.h"
#include "Engine/Terrain/TrnChunkLod.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnQueryAlt.h"
#include "Engine/Terrain/TrnTable.h"

namespace {

constexpr float kChunkUnits = 3072.0f;
constexpr u32 kStack = 64;
constexpr u32 kMaxSteps = 1000;
constexpr float kProbe = 1.0f / 256;
static_assert(2 * kStack * sizeof(u16) <= TRN_SCRATCH_BYTES);

TArray<Vec3> g_trace;

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

bool Finite2(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]);
}

// One edge crossing: the edge's parameter s and the ray's t.
struct Cross {
    float s, t;
};

// Where the ray p + t r (t in [0, 1]) crosses the edge v + s e; an edge
// the ray runs along gives the first and the last point they share.
bool SegmentCross2d(const Vec3& v, const Vec3& e, Vec2 p, Vec2 r, Cross* first, Cross* last) {
    const float d = e.x * r.y - e.y * r.x;
    const float wx = v.x - p.x, wy = v.y - p.y;
    if (d != 0) {
        const float s = (r.x * wy - r.y * wx) / d, t = (e.x * wy - e.y * wx) / d;
        if (!(s >= 0 && s <= 1 && t >= 0 && t <= 1))
            return false;
        *first = *last = {s, t};
        return true;
    }
    const float rr = r.x * r.x + r.y * r.y, ee = e.x * e.x + e.y * e.y;
    if (rr == 0 || ee == 0)
        return false;
    const float off = e.x != 0 ? std::fabs(wy + (p.x - v.x) * e.y / e.x) : std::fabs(wx);
    if (!(off <= 0.0001f))
        return false;
    // The ray's parameters of the edge's ends, ordered and kept to [0, 1].
    float t0 = Clamp((wx * r.x + wy * r.y) / rr, 0, 1);
    float t1 = Clamp(((wx + e.x) * r.x + (wy + e.y) * r.y) / rr, 0, 1);
    if (t1 < t0) {
        const float k = t0;
        t0 = t1;
        t1 = k;
    }
    auto at = [&](float t) {
        const float x = p.x + t * r.x - v.x, y = p.y + t * r.y - v.y;
        return Cross{Clamp((x * e.x + y * e.y) / ee, 0, 1), t};
    };
    *first = at(t0);
    *last = at(t1);
    return true;
}

// z of the plane through v0 with edges e0, e1 at (x, y), taken from v0:
// on steep planes the absolute form loses whole units to rounding.
float PlaneZAt(const Vec3& v0, const Vec3& e0, const Vec3& e1, float x, float y) {
    const double nx = double(e0.y) * e1.z - double(e0.z) * e1.y, ny = double(e0.z) * e1.x - double(e0.x) * e1.z;
    const double nz = double(e0.x) * e1.y - double(e0.y) * e1.x;
    return float(v0.z - (nx * (double(x) - v0.x) + ny * (double(y) - v0.y)) / nz);
}

struct Trace {
    TrnTerrain* t;
    const TrnChunk* chunk;
    const TrnChunkBox* set;
    float left, right, bottom, top;
    Vec2 p, r;
    u32 box, tri;
    u16* stack;
};

void Locate(const Trace& tr, Vec2 p, u32* box, u32* tri) {
    const float lx = Clamp(p.x - tr.left, 0, kChunkUnits), ly = Clamp(tr.top - p.y, 0, kChunkUnits);
    *box = TrnLocateBox(tr.set, lx, ly, tr.stack);
    *tri = TrnLocateTriangle(tr.set, *box, lx, ly, tr.stack + kStack);
}

bool InChunk(const Trace& tr, Vec2 p) {
    return p.x >= tr.left && p.x <= tr.right && p.y >= tr.bottom && p.y <= tr.top;
}

// The current triangle's corners in world units.
void Frame(const Trace& tr, u32 box, u32 tri, Vec3 v[3]) {
    const u32 gx = tr.chunk->column * TRN_CHUNK_CELLS, gy = tr.chunk->row * TRN_CHUNK_CELLS;
    for (u32 k = 0; k < 3; ++k) {
        const TrnUV at = TrnLodNodeVertex(box, tri, k);
        v[k] = {tr.left + 96.0f * float(at.u), tr.top - 96.0f * float(at.v), TrnMapHeight(&tr.t->map, gx + at.u, gy + at.v)};
    }
}

Vec3 OnPlane(const Vec3 v[3], Vec2 p) {
    const Vec3 e0 = {v[1].x - v[0].x, v[1].y - v[0].y, v[1].z - v[0].z};
    const Vec3 e1 = {v[2].x - v[1].x, v[2].y - v[1].y, v[2].z - v[1].z};
    return {p.x, p.y, PlaneZAt(v[0], e0, e1, p.x, p.y)};
}

// One triangle further: 1 to go on in this chunk, 0 when the line ended
// or left the chunk.
int LineStep(Trace* tr) {
    Vec3 v[3], e[3];
    Frame(*tr, tr->box, tr->tri, v);
    for (u32 k = 0; k < 3; ++k) {
        const Vec3& b = v[(k + 1) % 3];
        e[k] = {b.x - v[k].x, b.y - v[k].y, b.z - v[k].z};
    }
    int entry = -1, exit = -1;
    Cross in = {}, out = {};
    for (int k = 2; k >= 0; --k) {
        Cross first, last;
        if (!SegmentCross2d(v[k], e[k], tr->p, tr->r, &first, &last))
            continue;
        if (entry < 0 || first.t < in.t) {
            entry = k;
            in = first;
        }
        if (exit < 0 || last.t > out.t) {
            exit = k;
            out = last;
        }
    }
    if (entry < 0) {
        g_trace.Push(OnPlane(v, {tr->p.x + tr->r.x, tr->p.y + tr->r.y}));
        tr->r = {0, 0};
        return 0;
    }
    auto edgePoint = [&](int k, float s) {
        return Vec3{v[k].x + s * e[k].x, v[k].y + s * e[k].y, v[k].z + s * e[k].z};
    };
    g_trace.Push(edgePoint(entry, in.s));
    // Entered on an edge (at a chunk's border, or along an edge): the exit
    // is a vertex of the line too.
    if (out.t > in.t)
        g_trace.Push(edgePoint(exit, out.s));
    // The line goes on from the exit. The next triangle is the one just
    // past it (a unit past it when rounding kept that point in this
    // triangle), so no triangle the line crosses is passed over.
    const Vec3 leave = edgePoint(exit, out.s);
    tr->p = {leave.x, leave.y};
    tr->r = {tr->r.x * (1 - out.t), tr->r.y * (1 - out.t)};
    float inv = tr->r.x * tr->r.x + tr->r.y * tr->r.y;
    if (inv > 0)
        MathFastRsqrt(&inv);
    u32 box = tr->box, tri = tr->tri;
    for (float reach : {kProbe, 1.0f}) {
        const Vec2 probe = {tr->p.x + tr->r.x * inv * reach, tr->p.y + tr->r.y * inv * reach};
        if (!InChunk(*tr, probe))
            return 0;
        Locate(*tr, probe, &box, &tri);
        if (box != tr->box || tri != tr->tri) {
            tr->box = box;
            tr->tri = tri;
            return 1;
        }
    }
    // Still in the same triangle: the end lies in it (or as good as).
    const Vec2 end = {tr->p.x + tr->r.x, tr->p.y + tr->r.y};
    if (InChunk(*tr, end)) {
        Locate(*tr, end, &box, &tri);
        Frame(*tr, box, tri, v);
        g_trace.Push(OnPlane(v, end));
    }
    tr->p = end;
    tr->r = {0, 0};
    return 1;
}

void TraceChunk(TrnTerrain* t, TrnChunk* chunk, const GridWalk& walk, u16* stack) {
    TrnRunUntilReady(t, chunk, 0);
    if (!TrnChunkShowsLod(chunk))
        return;
    Trace tr = {};
    tr.t = t;
    tr.chunk = chunk;
    tr.set = chunk->boxesCurrent;
    tr.left = chunk->originX;
    tr.right = tr.left + kChunkUnits;
    tr.top = chunk->originY;
    tr.bottom = tr.top - kChunkUnits;
    tr.p = walk.position;
    tr.r = {walk.direction.x * walk.remaining, walk.direction.y * walk.remaining};
    tr.stack = stack;
    Locate(tr, tr.p, &tr.box, &tr.tri);
    u32 steps = 0;
    int more;
    do {
        ++steps;
        ASSERT(steps <= kMaxSteps);
        more = LineStep(&tr);
    } while (more && tr.r.x * tr.r.x + tr.r.y * tr.r.y >= 10);
}

int LineTrace(TrnTerrain* t, Vec2 start, Vec2 end) {
    GridWalk walk;
    GridWalkInit(&walk, t->bounds, t->chunksX, t->chunksY);
    if (!GridWalkStartTo(&walk, start, end))
        return 0;
    const float first[3] = {walk.position.x, walk.position.y, 0};
    float z = 0;
    TrnQueryLodAltitude(t, first, &z);
    g_trace.SetCount(0);
    g_trace.Push({first[0], first[1], z});
    u16* stack = static_cast<u16*>(TrnScratchTake(0));
    do {
        if (TrnChunk* chunk = TrnChunkTableGet(&t->chunks, u32(walk.column), u32(walk.row)))
            TraceChunk(t, chunk, walk, stack);
    } while (GridWalkStep(&walk));
    TrnScratchGive(0);
    return 1;
}

bool Split(const TrnChunkBox* set, u32 box, u32 node) {
    const u32 s = TrnTableGet().boxSize[box];
    return node < 2 * s * s - 2 && (TrnLodTriBit(set, box, 2 * node + 2) || TrnLodTriBit(set, box, 2 * node + 3));
}

}  // namespace

bool TrnTriangleContainsPoint(u32 box, u32 node, float lx, float ly) {
    const TrnTable& table = TrnTableGet();
    ASSERT(box < TRN_BOXES && node < TRN_TRI_NODES);
    // In doubles every difference and sum below is exact, so the halves of
    // a triangle always cover it and a located point is never lost.
    const double scale = double(table.boxSize[box]) / 32;
    const double m = 96 * scale * table.span[node];
    const double o = double(lx) - 96 * (table.boxOrigin[box].u + scale * table.spanOrigin[node].u);
    const double f = double(ly) - 96 * (table.boxOrigin[box].v + scale * table.spanOrigin[node].v);
    if (o < 0 || f < 0 || o > m || f > m)
        return false;
    switch (table.orientation[node]) {
    case TRN_ORIENT_TOP_LEFT: return o + f <= m;
    case TRN_ORIENT_BOTTOM_RIGHT: return o + f >= m;
    case TRN_ORIENT_BOTTOM_LEFT: return o <= f;
    case TRN_ORIENT_TOP_RIGHT: return o >= f;
    case TRN_ORIENT_WEST: return o + f <= m && o <= f;
    case TRN_ORIENT_NORTH: return o + f <= m && o >= f;
    case TRN_ORIENT_EAST: return o + f >= m && o >= f;
    case TRN_ORIENT_SOUTH: return o + f >= m && o <= f;
    default: ASSERT_MSG(false, "bad triangle orientation"); return false;
    }
}

u32 TrnLocateBox(const TrnChunkBox* set, float lx, float ly, u16* stack) {
    if (!TrnChunkBoxIsSplit(set, 0))
        return 0;
    const TrnTable& table = TrnTableGet();
    u32 n = 0;
    for (u32 b = 1; b <= 4; ++b)
        stack[n++] = u16(b);
    while (n) {
        const u32 b = stack[--n];
        const float side = 96.0f * float(table.boxSize[b]);
        const float dx = lx - 96.0f * float(table.boxOrigin[b].u), dy = ly - 96.0f * float(table.boxOrigin[b].v);
        if (!(dx >= 0 && dx <= side && dy >= 0 && dy <= side))
            continue;
        if (!TrnChunkBoxIsSplit(set, b))
            return b;
        ASSERT(n + 4 <= kStack);
        for (u32 k = 1; k <= 4; ++k)
            stack[n++] = u16(4 * b + k);
    }
    ASSERT_MSG(false, "no box holds the point");
    return 0;
}

u32 TrnLocateTriangle(const TrnChunkBox* set, u32 box, float lx, float ly, u16* stack) {
    u32 n = 0;
    stack[n++] = 0;
    stack[n++] = 1;
    while (n) {
        const u32 t = stack[--n];
        if (!TrnTriangleContainsPoint(box, t, lx, ly))
            continue;
        if (!Split(set, box, t))
            return t;
        ASSERT(n + 2 <= kStack);
        stack[n++] = u16(2 * t + 3);
        stack[n++] = u16(2 * t + 2);
    }
    ASSERT_MSG(false, "no triangle holds the point");
    return 0;
}

void TrnLineAppendDistinct(const Vec3* points, u32 n, TArray<Vec3>* out) {
    ASSERT(out && (points || n == 0));
    for (u32 i = 0; i < n; ++i) {
        if (n > 2 && i + 1 < n) {
            const Vec3 &a = points[i], &b = points[i + 1];
            if (!(std::fabs(a.x - b.x) > 0.1f || std::fabs(a.y - b.y) > 0.1f || std::fabs(a.z - b.z) > 0.1f))
                continue;
        }
        out->Push(points[i]);
    }
}

int TrnQueryLine(TrnTerrain* terrain, const float start[2], const float end[2], TArray<Vec3>* points) {
    ASSERT(terrain && start && end && points);
    ASSERT(terrain->kind == 0);
    const u32 before = points->Count();
    // Places that are no number lie on no terrain.
    const int ran = Finite2(start) && Finite2(end) && LineTrace(terrain, {start[0], start[1]}, {end[0], end[1]});
    if (ran)
        TrnLineAppendDistinct(g_trace.Ptr(), g_trace.Count(), points);
    if (points->Count() - before < 2) {
        points->SetCount(before + 2);
        (*points)[before] = {start[0], start[1], 0};
        (*points)[before + 1] = {end[0], end[1], 0};
    }
    return ran;
}

void TrnLineScratchFree() {
    g_trace.Free();
}
