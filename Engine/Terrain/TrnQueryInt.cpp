/*
 * Finds where a ray or segment meets the full-resolution ground, working from coarse to fine.
 * TrnQueryRay turns its ray into a segment for TrnQuerySegment, which walks the chunks under it
 * and hands them in order to TrnChunkSegmentHit. There a second grid walk visits the cells, and
 * two triangle tests built on TrnSegmentPlaneHit decide. The whole segment is passed down, so a
 * fraction found in a cell already refers to the caller's start and end. Both walks run from start
 * to end, which lets the first ground hit end the search.
 */
#include "Engine/Terrain/TrnQueryInt.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "Base/rtl/Assert.h"
#include "Engine/Services/Partition.h"
#include "Engine/Terrain/TrnCreate.h"

namespace {

Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The plane through p with the fast-unit normal of u x v.
Plane PlaneOf(const Vec3& u, const Vec3& v, const Vec3& p) {
    Plane plane;
    Vec3UnitRsqrt(&plane.n, {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x});
    // With d = -n.p, Dot(n, q) + d is 0 for a point q of the plane and its signed distance
    // elsewhere, the form TrnSegmentPlaneHit evaluates.
    plane.d = -Dot(plane.n, p);
    return plane;
}

Vec2 At(const Vec3& start, const Vec3& end, float t) {
    return {start.x + t * (end.x - start.x), start.y + t * (end.y - start.y)};
}

// Vertex (x, y) of the height grid, which the caller keeps on the grid.
float Height(const MapIter* g, u32 x, u32 y) {
    // Tiles hold 32 by 32 floats. Vertex (70, 33) lies in tile column 2, row 1, at entry 1 * 32 +
    // 6 = 38, which is byte 152.
    const u8* tile = g->tiles.Ptr()[(y >> 5) * g->tilesX + (x >> 5)];
    float h;
    std::memcpy(&h, tile + (((y & 31) << 5) + (x & 31)) * 4, 4);
    return h;
}

// A segment's heights: z0 + dz t at the ground distance t x flat; a walk
// along it from t0 on.
struct Span {
    double z0, dz, flat, t0;
    // Whether its heights from `walked` along the ground, and for `reach`
    // further, all lie outside [least, greatest].
    bool Misses(float walked, double reach, float least, float greatest) const {
        // A vertical segment covers no ground and flat is a divisor below, so nothing is ruled out
        // for it.
        if (!(flat > 0))
            return false;
        const double a = z0 + (t0 + walked / flat) * dz, b = a + reach / flat * dz;
        const double lo = a < b ? a : b, hi = a < b ? b : a;
        // The slack grows with the heights, so that rounding cannot rule out a cell the segment
        // just touches: near height 1000 it is about 2 units.
        const double slack = 1e-3 * (1 + std::fabs(lo) + std::fabs(hi));
        return hi < least - slack || lo > greatest + slack;
    }
};

bool Finite(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

int TrnSegmentPlaneHit(const Plane& plane, const Vec3& start, const Vec3& end, const Vec3& unit, float least,
                       float* fraction) {
    if (Dot(plane.n, unit) > 0)
        return 0;
    const float g = Dot(plane.n, start) + plane.d, l = Dot(plane.n, end) + plane.d;
    if ((g > 0 && l > 0) || (g < 0 && l < 0))
        return 0;
    // Past the sign test, equal distances can only both be 0: the segment lies in the plane and
    // its start counts as the hit. Otherwise g = 3 and l = -1 give 3 / 4 = 0.75.
    const float t = g == l ? 0.0f : g / (g - l);
    if (t < least)
        return 0;
    *fraction = t;
    return 1;
}

int TrnFloorPlaneHit(const TrnTerrain* terrain, const Vec3& start, const Vec3& end, const Vec3& unit,
                     float* fraction) {
    static const Plane kFloor = {{0, 0, -1}, 0};
    float t;
    if (!TrnSegmentPlaneHit(kFloor, start, end, unit, 0, &t))
        return 0;
    const Vec2 p = At(start, end, t);
    const float* b = terrain->bounds;
    // The left and bottom borders count as inside, the right and top ones do not. The negated form
    // also turns away a point that is no number.
    if (!(p.x >= b[0] && p.x < b[2] && p.y >= b[1] && p.y < b[3]))
        return 0;
    *fraction = t;
    return 1;
}

int TrnSegmentBoxOverlap(const Vec3& start, const Vec3& end, const float box[6]) {
    const float a[3] = {start.x, start.y, start.z}, e[3] = {end.x, end.y, end.z};
    // Compares extents axis by axis, so a slanted segment may pass and still miss the box. That is
    // enough for a quick rejection; the cell tests decide.
    for (u32 k = 0; k < 3; ++k) {
        const float lo = a[k] < e[k] ? a[k] : e[k], hi = a[k] < e[k] ? e[k] : a[k];
        if (hi < box[k] || lo > box[k + 3])
            return 0;
    }
    return 1;
}

int TrnUpperTriangleHit(const Vec3& tl, const Vec3& tr, const Vec3& bl, const Vec3& start, const Vec3& end,
                        const Vec3& unit, float* fraction) {
    float t;
    // The edges are ordered so that a level cell gets the normal (0, 0, -1), the same as kFloor;
    // swapping them would flip the side that is hit.
    if (!TrnSegmentPlaneHit(PlaneOf(Sub(bl, tr), Sub(tl, tr), tl), start, end, unit, 0, &t))
        return 0;
    const Vec2 p = At(start, end, t);
    // The plane has no borders, so the point is checked against the two cell sides and the
    // diagonal from bl to tr. The diagonal counts here and in the lower triangle, leaving no gap
    // between them.
    if (!(p.x >= tl.x && p.y <= tl.y && p.x - tr.x <= p.y - tr.y))
        return 0;
    *fraction = t;
    return 1;
}

int TrnLowerTriangleHit(const Vec3& tr, const Vec3& br, const Vec3& bl, const Vec3& start, const Vec3& end,
                        const Vec3& unit, float* fraction) {
    float t;
    if (!TrnSegmentPlaneHit(PlaneOf(Sub(bl, br), Sub(tr, br), tr), start, end, unit, 0, &t))
        return 0;
    const Vec2 p = At(start, end, t);
    if (!(p.x <= tr.x && p.y >= br.y && p.x - bl.x >= p.y - bl.y))
        return 0;
    *fraction = t;
    return 1;
}

int TrnChunkSegmentHit(const TrnTerrain* terrain, u32 cx, u32 cy, const Vec3& start, const Vec3& end,
                       const Vec3& unit, float* fraction) {
    ASSERT(cx < terrain->chunksX && cy < terrain->chunksY);
    const TrnHeightRange& range = terrain->map.ranges[cx + cy * terrain->chunksX];
    // Chunk rows count down from the terrain's top edge, so y falls as cy grows.
    const float left = terrain->bounds[0] + 3072.0f * float(cx), top = terrain->bounds[3] - 3072.0f * float(cy);
    const float box[6] = {left, top - 3072.0f, range.least, left + 3072.0f, top, range.greatest};
    if (!TrnSegmentBoxOverlap(start, end, box))
        return 0;
    // Cells are looked at only along the part of the segment within the
    // chunk's height range, and only when the segment's heights over the
    // cell (from where it enters, for a cell's diagonal) meet the cell's.
    const double dx = double(end.x) - start.x, dy = double(end.y) - start.y, dz = double(end.z) - start.z;
    double ta = 0, tb = 1;
    if (dz != 0) {
        // Falling from z = 500 to -500 through heights 0 to 100 gives t0 = 0.5 and t1 = 0.4 before
        // slack. They are swapped, and only the stretch from 0.4 to 0.5 is walked.
        const double slack = 1e-3 * (1 + std::fabs(range.least) + std::fabs(range.greatest));
        double t0 = (range.least - slack - start.z) / dz, t1 = (range.greatest + slack - start.z) / dz;
        if (t0 > t1)
            std::swap(t0, t1);
        ta = t0 > 0 ? t0 : 0;
        tb = t1 < 1 ? t1 : 1;
        if (!(ta <= tb))
            return 0;
    }
    const Vec2 a = ta > 0 ? Vec2{float(start.x + ta * dx), float(start.y + ta * dy)} : Vec2{start.x, start.y};
    const Vec2 b = tb < 1 ? Vec2{float(start.x + tb * dx), float(start.y + tb * dy)} : Vec2{end.x, end.y};
    GridWalk walk;
    const float rect[4] = {box[0], box[1], box[3], box[4]};
    GridWalkInit(&walk, rect, TRN_CHUNK_CELLS, TRN_CHUNK_CELLS);
    if (!GridWalkStartTo(&walk, a, b))
        return 0;
    // The walk begins at a, not at start, so the span takes ta as its offset while z0, dz and flat
    // still describe the whole segment.
    const Span span = {start.z, dz, std::sqrt(dx * dx + dy * dy), ta};
    do {
        const u32 c = cx * TRN_CHUNK_CELLS + u32(walk.column), r = cy * TRN_CHUNK_CELLS + u32(walk.row);
        const float htl = Height(&terrain->map.heights, c, r), htr = Height(&terrain->map.heights, c + 1, r);
        const float hbl = Height(&terrain->map.heights, c, r + 1);
        const float hbr = Height(&terrain->map.heights, c + 1, r + 1);
        // 136 is just over a cell's diagonal, 96 * sqrt(2) = 135.8. In a do-while loop, continue
        // still runs GridWalkStep, so the walk moves on.
        if (span.Misses(walk.length - walk.remaining, 136, std::fmin(std::fmin(htl, htr), std::fmin(hbl, hbr)),
                        std::fmax(std::fmax(htl, htr), std::fmax(hbl, hbr))))
            continue;
        float cell[4];
        GridWalkCellRect(&walk, cell);
        const Vec3 tl = {cell[0], cell[3], htl}, tr = {cell[2], cell[3], htr}, bl = {cell[0], cell[1], hbl};
        if (TrnUpperTriangleHit(tl, tr, bl, start, end, unit, fraction))
            return 1;
        const Vec3 br = {cell[2], cell[1], hbr};
        if (TrnLowerTriangleHit(tr, br, bl, start, end, unit, fraction))
            return 1;
    } while (GridWalkStep(&walk));
    return 0;
}

int TrnQuerySegment(const TrnTerrain* terrain, const float start[3], const float end[3], float* fraction) {
    ASSERT(terrain && start && end && fraction);
    *fraction = 0;
    // Points that are no number cross no terrain.
    if (!Finite(start) || !Finite(end))
        return 0;
    const Vec3 p0 = {start[0], start[1], start[2]}, p1 = {end[0], end[1], end[2]};
    GridWalk walk;
    GridWalkInit(&walk, terrain->bounds, terrain->chunksX, terrain->chunksY);
    if (!GridWalkStartTo(&walk, {p0.x, p0.y}, {p1.x, p1.y}))
        return 0;
    const Vec3 d = Sub(p1, p0);
    // Stays zero for a segment without length, which has no direction to normalise.
    Vec3 unit = {0, 0, 0};
    if (Dot(d, d) > 0)
        Vec3UnitRsqrt(&unit, d);
    float floor = 0;
    // The floor is tested once for the whole segment, but ground in a chunk may come first: with
    // the floor at 0.6 and ground at 0.4, the result is 0.4.
    const int onFloor = (terrain->createFlags & TRN_CREATE_FLOOR) && TrnFloorPlaneHit(terrain, p0, p1, unit, &floor);
    do {
        float t;
        if (TrnChunkSegmentHit(terrain, u32(walk.column), u32(walk.row), p0, p1, unit, &t)) {
            *fraction = onFloor && floor < t ? floor : t;
            return 1;
        }
    } while (GridWalkStep(&walk));
    if (onFloor)
        *fraction = floor;
    return onFloor;
}

int TrnQueryRay(const TrnTerrain* terrain, const float origin[3], const float direction[3], float* distance) {
    ASSERT(terrain && origin && direction && distance);
    // A *distance that is no number fails the comparison and gets the full reach.
    const float reach = *distance < TRN_RAY_REACH ? *distance : TRN_RAY_REACH;
    const float end[3] = {origin[0] + reach * direction[0], origin[1] + reach * direction[1],
                          origin[2] + reach * direction[2]};
    float t;
    if (!TrnQuerySegment(terrain, origin, end, &t))
        return 0;
    *distance = reach * t;
    return 1;
}
