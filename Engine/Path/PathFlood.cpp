/*
 * Turns a height grid into wall segments for the ground by splitting each cell into two triangles
 * and classing each one by its slope. PathFloodTerrain fills the shared Flood state in a fixed
 * order: slopes, wall and seed marks, then a blocked border ring, because each step overwrites
 * flags set before it. For each seed, FloodFrom marks triangles as reached, MakeEdges hashes every
 * side between a reached and an unreached triangle, and Trace empties that hash by chaining the
 * sides into closed loops. Simplify thins each loop, AddSegment stores its sides, and the appended
 * segments are shuffled at the end.
 */
#include "Engine/Path/PathFlood.h"

#include <cmath>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Fifo.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Rand.h"
#include "Engine/Services/Partition.h"

namespace {

constexpr float kCell = PATH_FLOOD_CELL;
// A cell's diagonal squared is 2 * 96 * 96 = 18432, so a point one full diagonal away from a chord
// still passes. CutCorners uses the same bound to tell whether a side is short.
constexpr double kMaxChordDistSq = 18496.0;  // 136 units
constexpr double kMaxChordDistSum = 300.0;
constexpr u32 kMaxChordMisses = 7;

// Angles in radians. Above `blocked` a triangle can't be entered at all; between `steep` and
// `blocked` it can be entered only from a neighbour whose slope differs by less than `step`.
struct Thresholds {
    float steep, blocked, step;
};
// 30, 35 and 15 degrees here; 40, 45 and 10 degrees in the set below.
constexpr Thresholds kLowLevel = {0.5235988f, 0.6108652f, 0.2617994f};
constexpr Thresholds kHighLevel = {0.6981317f, 0.7853982f, 0.1745329f};

// A directed side of a reached triangle in lattice coordinates, where y grows southward. The
// reached triangle lies to the right of the direction of travel, so outer outlines run clockwise
// and holes run counterclockwise.
struct TraceEdge {
    i32 x0, y0, x1, y1;
    u32 kind;
    u32 triangle;
    HashNode node;
};

// Different edges may share a hash, and an edge hashes the same as its reverse, so a lookup must
// still compare all four coordinates.
u32 EdgeHash(i32 x0, i32 y0, i32 x1, i32 y1) {
    return (u32(y0 + y1) << 8) ^ u32(x0 + x1);
}

// The turn table: an edge of kind k at triangle T continues, around its end
// point, along the first triangle T + o[k][i] whose successor T + o[k][i + 1]
// lies outside the region.
struct Turn {
    // The six triangles around the edge's end point, starting with T itself. The last is the one
    // across the edge, which is unreached because otherwise the edge would not exist, so the
    // search in Trace ends by i = 4.
    i32 o[6];  // offsets in triangles; a stride term counts rows
    i32 rows[6];
    u32 kinds[5];
    i32 dx[5], dy[5];
};
// The row is the edge kind: 0 east, 1 west, 2 north, 3 south, 4 north-east, 5 south-west. Kinds 0,
// 2 and 5 belong to a cell's first triangle, the others to its second. For kind 0 with T + 1
// unreached, i stays 0 and the loop turns onto T's own diagonal: kind 5, step (-1, +1). These
// numbers must agree with the AddEdge calls in MakeEdges, and Trace asserts that they do.
constexpr Turn kTurns[6] = {
    {{0, 1, 2, 3, 2, 1}, {0, 0, 0, -1, -1, -1}, {5, 3, 0, 4, 2}, {-1, 0, 1, 1, 0}, {1, 1, 0, -1, -1}},
    {{0, -1, -2, -3, -2, -1}, {0, 0, 0, 1, 1, 1}, {4, 2, 1, 5, 3}, {1, 0, -1, -1, 0}, {-1, -1, 0, 1, 1}},
    {{0, 1, 0, -1, -2, -1}, {0, -1, -1, -1, 0, 0}, {0, 4, 2, 1, 5}, {1, 1, 0, -1, -1}, {0, -1, -1, 0, 1}},
    {{0, -1, 0, 1, 2, 1}, {0, 1, 1, 1, 0, 0}, {1, 5, 3, 0, 4}, {-1, -1, 0, 1, 1}, {0, 1, 1, 0, -1}},
    {{0, 1, 2, 1, 0, -1}, {0, 0, -1, -1, -1, 0}, {3, 0, 4, 2, 1}, {0, 1, 1, 0, -1}, {1, 0, -1, -1, 0}},
    {{0, -1, -2, -1, 0, 1}, {0, 0, 1, 1, 1, 0}, {2, 1, 5, 3, 0}, {0, -1, -1, 0, 1}, {-1, 0, 1, 1, 0}},
};

// Working state of one build. `tri` points at an array owned by PathFloodTerrain or its caller,
// and the edges in the hash live in `pool`.
struct Flood {
    u32 columns = 0, rows = 0;  // cells
    u32 stride = 0;             // triangles in a row
    float gx = 0, gy = 0;       // the grid's north-west corner
    TArray<PathFloodTriangle>* tri = nullptr;
    TNodePool pool;
    THash<TraceEdge> edges;

    // k = 0 is the north-west half of a cell and k = 1 the south-east half; the diagonal between
    // them runs from the north-east to the south-west corner.
    u32 At(u32 c, u32 r, u32 k) const { return r * stride + 2 * c + k; }
    PathFloodTriangle& T(u32 i) { return (*tri)[i]; }
    bool Reached(u32 i) const { return ((*tri)[i].flags & PATH_TRI_REACHED) != 0; }
    Vec2 World(i32 x, i32 y) const { return {gx + kCell * float(x), gy - kCell * float(y)}; }
    void GridRect(float rect[4]) const {
        rect[0] = gx;
        rect[1] = gy - kCell * float(rows);
        rect[2] = gx + kCell * float(columns);
        rect[3] = gy;
    }
};

// The angle between the triangle and the horizontal. The z part of the normal is a nonzero
// constant, so the length can't be zero.
float Slope(Vec3 n) {
    float len = n.x * n.x + n.y * n.y + n.z * n.z;
    MathFastRsqrt(&len);
    float c = std::fabs(n.z * len);
    // Rounding in the reciprocal root can push the cosine just past 1, where acos would return
    // NaN.
    if (c > 1.0f)
        c = 1.0f;
    return float(std::acos(double(c)));
}

void BuildGrid(Flood* f, const Thresholds& th, const u32 size[2], const float* heights, u32 paramBit0) {
    const u32 w = size[0], h = size[1];
    for (u32 j = 0; j < h; ++j) {
        // The last row and column of cells have no heights beyond them and
        // repeat their neighbours.
        const u32 j0 = j + 1 < h ? j : (h >= 2 ? h - 2 : 0);
        // With a single row j1 falls back to j0, so the cell is level in that direction instead of
        // reading past the heights.
        const u32 j1 = j0 + 1 < h ? j0 + 1 : j0;
        for (u32 i = 0; i < w; ++i) {
            const u32 i0 = i + 1 < w ? i : (w >= 2 ? w - 2 : 0);
            const u32 i1 = i0 + 1 < w ? i0 + 1 : i0;
            const float a = heights[u64(j0) * w + i0], b = heights[u64(j0) * w + i1];
            const float c = heights[u64(j1) * w + i0], d = heights[u64(j1) * w + i1];
            const float corners[2][3] = {{a, b, c}, {b, d, c}};
            const Vec3 normals[2] = {{kCell * (b - a), -kCell * (c - a), -kCell * kCell},
                                     {kCell * (d - c), -kCell * (d - b), -kCell * kCell}};
            for (u32 k = 0; k < 2; ++k) {
                // The offset of one skips the border ring, which has no heights of its own.
                PathFloodTriangle& t = f->T(f->At(i + 1, j + 1, k));
                t.slope = Slope(normals[k]);
                const float* z = corners[k];
                // The order of these tests matters: with paramBit0 set, a first corner at or above
                // zero clears the triangle whatever its slope. The height test needs all three
                // corners above 40; one corner at 40 leaves the decision to the slope.
                if (paramBit0 && z[0] >= 0.0f)
                    t.flags = 0;
                else if ((z[0] > 40.0f && z[1] > 40.0f && z[2] > 40.0f) || t.slope > th.blocked)
                    t.flags = PATH_TRI_BLOCKED;
                else if (t.slope > th.steep)
                    t.flags = PATH_TRI_STEEP;
                else
                    t.flags = 0;
            }
        }
    }
}

// Marks a wall or seed cell and the surrounding block of up to 5 x 5 cells, cut off at the grid's
// edge. The neighbours only gain a flag, so a WALL mark from an earlier call survives there.
void MarkCell(Flood* f, u32 c, u32 r) {
    const u32 c0 = c >= 2 ? c - 2 : 0, r0 = r >= 2 ? r - 2 : 0;
    const u32 c1 = c + 2 < f->columns ? c + 2 : f->columns - 1;
    const u32 r1 = r + 2 < f->rows ? r + 2 : f->rows - 1;
    for (u32 y = r0; y <= r1; ++y)
        for (u32 x = c0; x <= c1; ++x) {
            f->T(f->At(x, y, 0)).flags |= PATH_TRI_NEAR_WALL;
            f->T(f->At(x, y, 1)).flags |= PATH_TRI_NEAR_WALL;
        }
    // Plain assignment drops BLOCKED and STEEP, so the flood may enter this cell even on steep
    // ground. Its slope stays and still counts in the step test towards steep neighbours.
    f->T(f->At(c, r, 0)).flags = PATH_TRI_WALL | PATH_TRI_NEAR_WALL;
    f->T(f->At(c, r, 1)).flags = PATH_TRI_WALL | PATH_TRI_NEAR_WALL;
}

void MarkWall(Flood* f, Vec2 a, Vec2 b) {
    float rect[4];
    f->GridRect(rect);
    GridWalk walk;
    GridWalkInit(&walk, rect, f->columns, f->rows);
    if (!GridWalkStartTo(&walk, a, b))
        return;
    do {
        if (walk.column >= 0 && walk.row >= 0 && u32(walk.column) < f->columns && u32(walk.row) < f->rows)
            MarkCell(f, u32(walk.column), u32(walk.row));
    } while (GridWalkStep(&walk));
}

// The cell under a point, clamped into the grid; the fractions within it.
void CellOf(const Flood* f, Vec2 p, u32* c, u32* r, float* fx, float* fy) {
    // x runs east and y south from the grid's corner. The fractions come from the unclamped cell,
    // so they stay within the cell even for a point outside the grid.
    const double x = (double(p.x) - f->gx) / kCell, y = (f->gy - double(p.y)) / kCell;
    const double cx = std::floor(x), cy = std::floor(y);
    const double maxC = f->columns - 1, maxR = f->rows - 1;
    // NaN fails both comparisons and lands on column 0.
    *c = cx >= 0 ? u32(cx < maxC ? cx : maxC) : 0;
    *r = cy >= 0 ? u32(cy < maxR ? cy : maxR) : 0;
    *fx = float(x - cx);
    *fy = float(y - cy);
}

// Breadth-first flood over shared sides. The queue is empty again on return, so one queue serves
// all seeds. A seed outside the map is clamped into the border ring and stops at the first test.
void FloodFrom(Flood* f, const Thresholds& th, u32 start, Fifo<u32>* queue) {
    if (f->T(start).flags & PATH_TRI_BLOCKED)
        return;
    queue->Push(start);
    const i32 s = i32(f->stride);
    while (queue->Count()) {
        const u32 t = queue->Pop();
        PathFloodTriangle& cur = f->T(t);
        // Several neighbours can queue a triangle before it is popped; the repeats end here.
        if (cur.flags & PATH_TRI_REACHED)
            continue;
        cur.flags |= PATH_TRI_REACHED;
        const bool second = (t & 1) != 0;
        // The west or own-cell neighbour, the own-cell or east neighbour, then the one across the
        // horizontal side: north for a first triangle, south for a second.
        const i32 next[3] = {-1, 1, second ? s - 1 : 1 - s};
        for (i32 o : next) {
            // Reached triangles are never in the border ring, so their
            // neighbours lie in the grid.
            const u32 n = u32(i32(t) + o);
            const PathFloodTriangle& nb = f->T(n);
            if (nb.flags & (PATH_TRI_BLOCKED | PATH_TRI_REACHED))
                continue;
            // The test depends on where the flood comes from, so a steep triangle refused from one
            // side may be entered from another. With the low thresholds, a slope of 0.55 is
            // refused from 0.10 but accepted from 0.45.
            if ((nb.flags & PATH_TRI_STEEP) && !(std::fabs(nb.slope - cur.slope) < th.step))
                continue;
            queue->Push(n);
        }
    }
}

void AddEdge(Flood* f, u32 triangle, u32 kind, i32 x0, i32 y0, i32 x1, i32 y1) {
    auto* e = new (PoolAlloc(&f->pool, sizeof(TraceEdge), TL_FILE)) TraceEdge{x0, y0, x1, y1, kind, triangle, {}};
    f->edges.Add(e, EdgeHash(x0, y0, x1, y1));
}

void MakeEdges(Flood* f) {
    const u32 s = f->stride;
    // The ring is left out because it is never reached, and this keeps every neighbour index below
    // inside the grid.
    for (u32 r = 1; r + 1 < f->rows; ++r)
        for (u32 c = 1; c + 1 < f->columns; ++c) {
            const i32 x = i32(c), y = i32(r);
            const u32 t0 = f->At(c, r, 0), t1 = t0 + 1;
            if (f->Reached(t0)) {
                if (!f->Reached(t1))
                    AddEdge(f, t0, 5, x + 1, y, x, y + 1);
                if (!f->Reached(t0 - 1))
                    AddEdge(f, t0, 2, x, y + 1, x, y);
                if (!f->Reached(t0 - s + 1))
                    AddEdge(f, t0, 0, x, y, x + 1, y);
            }
            if (f->Reached(t1)) {
                if (!f->Reached(t1 + 1))
                    AddEdge(f, t1, 3, x + 1, y, x + 1, y + 1);
                if (!f->Reached(t0))
                    AddEdge(f, t1, 4, x, y + 1, x + 1, y);
                if (!f->Reached(t1 + s - 1))
                    AddEdge(f, t1, 1, x + 1, y + 1, x, y + 1);
            }
        }
}

struct LoopPoint {
    double x, y;
    u32 flags;
};

double Cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// Whether the straight line a -> b crosses a cell on a wall or seed.
bool CrossesWallCell(const Flood* f, const LoopPoint& a, const LoopPoint& b) {
    float rect[4];
    f->GridRect(rect);
    GridWalk walk;
    GridWalkInit(&walk, rect, f->columns, f->rows);
    if (!GridWalkStartTo(&walk, {float(a.x), float(a.y)}, {float(b.x), float(b.y)}))
        return false;
    do {
        // MarkCell sets WALL on both halves of a cell, so testing the first is enough.
        if (walk.column >= 0 && walk.row >= 0 && u32(walk.column) < f->columns && u32(walk.row) < f->rows &&
            ((*f->tri)[f->At(u32(walk.column), u32(walk.row), 0)].flags & PATH_TRI_WALL))
            return true;
    } while (GridWalkStep(&walk));
    return false;
}

// Whether the points strictly between a and e may be replaced by the straight line a -> e. With
// none between them, any chord of nonzero length fits.
bool ChordFits(const Flood* f, const TArray<LoopPoint>& pts, u32 a, u32 e) {
    const LoopPoint& pa = pts[a];
    const LoopPoint& pe = pts[e];
    const double vx = pe.x - pa.x, vy = pe.y - pa.y;
    const double len2 = vx * vx + vy * vy;
    // A loop may pass a pinch point twice; a chord back to it has no length.
    if (len2 == 0)
        return false;
    double sum = 0;
    bool nearWall = false;
    for (u32 i = a + 1; i < e; ++i) {
        const double px = pts[i].x - pa.x, py = pts[i].y - pa.y;
        // World y points north, so a negative cross product means the point lies right of the
        // chord, on the reached side. Refusing it lets a chord cut ground off the region but not
        // add any.
        if (Cross(vx, vy, px, py) < 0)
            return false;
        double t = (px * vx + py * vy) / len2;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        const double qx = px - t * vx, qy = py - t * vy;
        const double d2 = qx * qx + qy * qy;
        if (d2 > kMaxChordDistSq)
            return false;
        // The sum limits the total deviation of a long chord: three points 96 units off give 288
        // and pass, a fourth gives 384 and fails.
        sum += std::sqrt(d2);
        if (sum > kMaxChordDistSum)
            return false;
        nearWall |= (pts[i].flags & PATH_TRI_NEAR_WALL) != 0;
    }
    // Walking the grid is needed only when a skipped point came from a triangle near a wall or
    // seed.
    return !nearWall || !CrossesWallCell(f, pa, pe);
}

// From each anchor, takes the farthest point whose chord fits and makes it the next anchor. The
// search goes on past failures and gives up after seven in a row, since a longer chord may fit
// where a shorter one did not.
void GreedyChords(const Flood* f, const TArray<LoopPoint>& pts, TArray<LoopPoint>* kept) {
    const u32 n = pts.Count();
    kept->Push(pts[0]);
    u32 anchor = 0;
    while (anchor + 1 < n) {
        u32 best = anchor + 1;
        u32 misses = 0;
        for (u32 e = anchor + 1; e < n && misses < kMaxChordMisses; ++e) {
            if (ChordFits(f, pts, anchor, e)) {
                best = e;
                misses = 0;
            } else {
                ++misses;
            }
        }
        const LoopPoint& p = pts[best];
        const u32 k = kept->Count();
        if (k >= 2) {
            const LoopPoint& u = (*kept)[k - 2];
            const LoopPoint& v = (*kept)[k - 1];
            // The new point continues the last side exactly, so it replaces that side's end. The
            // loop's first point is never replaced, even in the middle of a straight side.
            if (Cross(v.x - u.x, v.y - u.y, p.x - u.x, p.y - u.y) == 0) {
                (*kept)[k - 1] = p;
                anchor = best;
                continue;
            }
        }
        const LoopPoint& last = (*kept)[k - 1];
        ASSERT_MSG(last.x != p.x || last.y != p.y, "PathFlood");
        kept->Push(p);
        anchor = best;
    }
}

// Blunts sharp corners in place, so each corner sees its predecessor already moved, except the
// first.
void CutCorners(TArray<LoopPoint>* pts) {
    const u32 n = pts->Count();
    for (u32 i = 0; i < n; ++i) {
        const LoopPoint& u = (*pts)[(i + n - 1) % n];
        const LoopPoint& v = (*pts)[(i + 1) % n];
        LoopPoint& p = (*pts)[i];
        const double ux = u.x - p.x, uy = u.y - p.y, vx = v.x - p.x, vy = v.y - p.y;
        const double dot = ux * vx + uy * vy;
        const double lu = ux * ux + uy * uy, lv = vx * vx + vy * vy;
        if (!(dot > 0) || lu == 0 || lv == 0)
            continue;
        const double cos2 = dot * dot / (lu * lv);
        const bool shortEdge = lu <= kMaxChordDistSq || lv <= kMaxChordDistSq;
        // Corners under 30 degrees are cut, and those up to 45 degrees when a side is short; the
        // bound just below one half lets an exact 45 through. With p = (0, 0), u = (96, 0) and v =
        // (192, 192), cos2 is 0.5, t is 18432 / 73728 = 0.25 and p moves to (48, 48).
        if (!(cos2 > 0.75 || (cos2 > 0.49999997 && shortEdge)))
            continue;
        // Slide along the edge to the farther neighbour, to the foot of the
        // perpendicular from the nearer one.
        const double nx = lu <= lv ? ux : vx, ny = lu <= lv ? uy : vy;
        const double fx = lu <= lv ? vx : ux, fy = lu <= lv ? vy : uy;
        const double t = (nx * fx + ny * fy) / (fx * fx + fy * fy);
        p.x = double(MathRoundToInt(float(p.x + t * fx)));
        p.y = double(MathRoundToInt(float(p.y + t * fy)));
    }
}

// Keeps the loop when at least 4 distinct points remain.
bool Simplify(const Flood* f, const TArray<LoopPoint>& loop, TArray<LoopPoint>* out) {
    out->Truncate(0);
    if (loop.Count() < 3)
        return false;
    GreedyChords(f, loop, out);
    // The walk ends on the loop's first point again.
    if (out->Count() > 1 && (*out)[0].x == out->Last().x && (*out)[0].y == out->Last().y)
        out->Pop();
    CutCorners(out);
    TArray<LoopPoint> kept;
    // A cut corner can land on its neighbour, and AddSegment doesn't accept sides of zero length.
    for (const LoopPoint& p : *out)
        if (!kept.Count() || p.x != kept.Last().x || p.y != kept.Last().y)
            kept.Push(p);
    while (kept.Count() > 1 && kept[0].x == kept.Last().x && kept[0].y == kept.Last().y)
        kept.Pop();
    *out = std::move(kept);
    // A region of a single triangle has only three corners, so it yields no walls.
    return out->Count() >= 4;
}

void AddSegment(const LoopPoint& a, const LoopPoint& b, TArray<PathBuildSegment>* out) {
    ASSERT_MSG(a.x != b.x || a.y != b.y, "PathFlood");
    // Ordering the ends discards the loop's direction. A level side from (0, 0) to (96, 0) is
    // stored from (96, 0) with dx = -96, and dy is never positive.
    const bool aUpper = a.y > b.y || (a.y == b.y && a.x > b.x);
    const LoopPoint& u = aUpper ? a : b;
    const LoopPoint& l = aUpper ? b : a;
    out->Push({u.x, u.y, l.x, l.y, l.x - u.x, l.y - u.y, 0, -1});
}

void Trace(Flood* f, TArray<PathBuildSegment>* segments, PathFloodTrace* trace) {
    TArray<LoopPoint> loop, simple;
    const i32 s = i32(f->stride);
    while (!f->edges.IsEmpty()) {
        TraceEdge* start = f->edges.Head();
        // The start edge leaves the hash at once but stays allocated, because the loop's end is
        // found by comparing coordinates with it.
        f->edges.Remove(start);
        loop.Truncate(0);
        const Vec2 p0 = f->World(start->x0, start->y0);
        loop.Push({p0.x, p0.y, f->T(start->triangle).flags});
        TraceEdge cur = *start;
        for (;;) {
            const Vec2 p = f->World(cur.x1, cur.y1);
            loop.Push({p.x, p.y, f->T(cur.triangle).flags});
            const Turn& turn = kTurns[cur.kind];
            u32 i = 0;
            // Turns around the end point through connected reached triangles and stops before the
            // first unreached one. Regions that touch only at this point are therefore not joined
            // here.
            while (i < 5 && f->Reached(u32(i32(cur.triangle) + turn.o[i + 1] + turn.rows[i + 1] * s)))
                ++i;
            ASSERT_MSG(i < 5, "No adjacent edge");
            const u32 triangle = u32(i32(cur.triangle) + turn.o[i] + turn.rows[i] * s);
            const i32 x0 = cur.x1, y0 = cur.y1, x1 = x0 + turn.dx[i], y1 = y0 + turn.dy[i];
            if (x0 == start->x0 && y0 == start->y0 && x1 == start->x1 && y1 == start->y1)
                break;
            // Two edges can start at the same pinch point, so both ends have to match.
            TraceEdge* next = f->edges.Find(EdgeHash(x0, y0, x1, y1), [&](const TraceEdge* e) {
                return e->x0 == x0 && e->y0 == y0 && e->x1 == x1 && e->y1 == y1;
            });
            ASSERT_MSG(next && next->triangle == triangle && next->kind == turn.kinds[i], "PathFlood");
            f->edges.Remove(next);
            cur = *next;
            next->~TraceEdge();
            PoolFree(&f->pool, next);
        }
        start->~TraceEdge();
        PoolFree(&f->pool, start);
        if (trace) {
            for (const LoopPoint& p : loop)
                trace->raw.Push({float(p.x), float(p.y), p.flags});
            trace->raw.Push({0, 0, PATH_POINT_LOOP_END});
        }
        // A loop dropped here still appears in trace->raw, but not in trace->outline or the
        // segments.
        if (!Simplify(f, loop, &simple))
            continue;
        if (trace) {
            for (const LoopPoint& p : simple)
                trace->outline.Push({float(p.x), float(p.y), p.flags});
            trace->outline.Push({0, 0, PATH_POINT_LOOP_END});
        }
        for (u32 k = 0; k < simple.Count(); ++k)
            AddSegment(simple[k], simple[(k + 1) % simple.Count()], segments);
    }
}

}  // namespace

void PathFloodTerrain(u32 level, const u32 size[2], const float* heights, Vec2 origin, u32 paramBit0,
                      u32 seedCount, const Vec2* seeds, u32 wallPointCount, const Vec2* walls,
                      TArray<PathBuildSegment>* out, PathFloodTrace* trace) {
    ASSERT_MSG(size && size[0] >= 1 && size[1] >= 1 && heights && out, "PathFlood");
    ASSERT_MSG((wallPointCount & 1) == 0 && (walls || !wallPointCount) && (seeds || !seedCount), "PathFlood");
    // Computed in 64 bits so that a huge size can't wrap before the check; within the limit the
    // count fits the u32 indices used later. A 1 x 1 map gives 3 x 3 cells and 18 triangles.
    const u64 triangles = (u64(size[0]) + 2) * (u64(size[1]) + 2) * 2;
    ASSERT_MSG(triangles * sizeof(PathFloodTriangle) <= PATH_FLOOD_MAX_BYTES, "PathFlood");
    const Thresholds& th = level < 2 ? kLowLevel : kHighLevel;

    PathFloodTrace local;
    PathFloodTrace* t = trace ? trace : &local;
    Flood f;
    f.columns = t->columns = size[0] + 2;
    f.rows = t->rows = size[1] + 2;
    f.stride = 2 * f.columns;
    // One cell outward on each axis, so that cell (1, 1) starts at the map's corner.
    f.gx = origin.x - kCell;
    f.gy = origin.y + kCell;
    f.tri = &t->triangles;
    t->triangles.SetCount(u32(triangles));
    MemZero(t->triangles.Ptr(), u32(triangles * sizeof(PathFloodTriangle)));

    // 1. Slopes and flags, 2. walls, 3. seeds, 4. the border ring.
    BuildGrid(&f, th, size, heights, paramBit0);
    for (u32 i = 0; i < wallPointCount; i += 2)
        MarkWall(&f, walls[i], walls[i + 1]);
    for (u32 i = 0; i < seedCount; ++i) {
        u32 c, r;
        float fx, fy;
        CellOf(&f, seeds[i], &c, &r, &fx, &fy);
        MarkCell(&f, c, r);
    }
    // This has to follow the wall and seed marks, since MarkCell could unblock a ring cell. The
    // flood relies on the ring instead of bounds checks.
    for (u32 r = 0; r < f.rows; ++r)
        for (u32 c = 0; c < f.columns; ++c)
            if (r == 0 || c == 0 || r + 1 == f.rows || c + 1 == f.columns)
                for (u32 k = 0; k < 2; ++k)
                    f.T(f.At(c, r, k)) = {1.5707964f, PATH_TRI_BLOCKED};

    // 5. Flood, edge and trace every seed's region in turn.
    const u32 first = out->Count();
    Fifo<u32> queue;
    f.edges.Initialize(u32(offsetof(TraceEdge, node)), 256);
    for (u32 i = 0; i < seedCount; ++i) {
        u32 c, r;
        float fx, fy;
        CellOf(&f, seeds[i], &c, &r, &fx, &fy);
        // A fraction sum above 1 lies south-east of the diagonal, in the cell's second triangle.
        FloodFrom(&f, th, f.At(c, r, fx + fy > 1.0f ? 1 : 0), &queue);
        MakeEdges(&f);
        Trace(&f, out, trace);
    }
    ASSERT_MSG(f.edges.IsEmpty(), "PathFlood");
    f.edges.Destroy();
    PoolFreeAll(&f.pool);

    // 6. The insertion order of the trapezoid builder.
    const u32 n = out->Count() - first;
    RandLcg lcg;
    // The fixed seed gives the same order for the same input on every run.
    RandLcgSeed(&lcg, 0);
    for (u32 i = n; i-- > 0;) {
        // j is drawn from all n places, not just those up to i; changing that range would change
        // the resulting order. With n = 0 the loop doesn't run, so there is no division by zero.
        const u32 j = RandLcgNext(&lcg) % n;
        PathBuildSegment tmp = (*out)[first + i];
        (*out)[first + i] = (*out)[first + j];
        (*out)[first + j] = tmp;
    }
}
