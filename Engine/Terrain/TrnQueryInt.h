#pragma once
// Where a ray or a segment first meets the full-resolution terrain surface:
// the chunks it crosses in order (skipped when their height range is out of
// reach), and in each the cells in order, the upper-left triangle of a cell
// first. Surfaces are one-sided: a segment rising through them passes.
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Types.h"

struct TrnTerrain;

constexpr float TRN_RAY_REACH = 40000.0f;

// 1 and the fraction along start -> end where the segment reaches the plane
// from its front (a point on the plane counts), not below `least`.
int TrnSegmentPlaneHit(const Plane& plane, const Vec3& start, const Vec3& end, const Vec3& unit, float least,
                       float* fraction);
// The floor at z = 0, where the terrain has one, inside the bounds.
int TrnFloorPlaneHit(const TrnTerrain* terrain, const Vec3& start, const Vec3& end, const Vec3& unit,
                     float* fraction);
// Whether the segment's box meets box {x0, y0, z0, x1, y1, z1} (touching
// counts).
int TrnSegmentBoxOverlap(const Vec3& start, const Vec3& end, const float box[6]);
// Cell corners as world points: tl, tr, bl for the upper-left triangle,
// tr, br, bl for the lower-right one.
int TrnUpperTriangleHit(const Vec3& tl, const Vec3& tr, const Vec3& bl, const Vec3& start, const Vec3& end,
                        const Vec3& unit, float* fraction);
int TrnLowerTriangleHit(const Vec3& tr, const Vec3& br, const Vec3& bl, const Vec3& start, const Vec3& end,
                        const Vec3& unit, float* fraction);
// The first hit in chunk (cx, cy).
int TrnChunkSegmentHit(const TrnTerrain* terrain, u32 cx, u32 cy, const Vec3& start, const Vec3& end,
                       const Vec3& unit, float* fraction);

// The ray origin + s direction for s up to *distance (at most
// TRN_RAY_REACH); on a hit *distance becomes s there (the distance along a
// unit direction). On a miss 0, *distance as it was.
int TrnQueryRay(const TrnTerrain* terrain, const float origin[3], const float direction[3], float* distance);
// 1 and the fraction of start -> end at the first hit, else 0 and 0.
int TrnQuerySegment(const TrnTerrain* terrain, const float start[3], const float end[3], float* fraction);
