#pragma once
// How high the ground is under a disc {x, y, radius}: the highest ground
// (least z) any part of the disc touches and, optionally, the averaged
// surface normal under it. TrnQueryAltitude reads the full-resolution grid
// (cells split along their top-right to bottom-left diagonal),
// TrnQueryLodAltitude the triangles each chunk currently displays.
// Triangle helpers work relative to the disc's centre, which is the origin.
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Types.h"
#include "Engine/Terrain/TrnTable.h"

struct TrnTerrain;
struct TrnChunk;

// The cells [c0, c1) x [r0, r1) and chunks [cx0, cx1) x [cy0, cy1) under the
// disc's bounding square clipped to the terrain.
struct TrnCircleRect {
    u32 c0, r0, c1, r1;
    u32 cx0, cy0, cx1, cy1;
};
// False when the square misses the terrain. radius > 0.
bool TrnQueryCircleRect(const TrnTerrain* terrain, float x, float y, float radius, TrnCircleRect* out);

// Mode bits of the triangle test.
constexpr u32 TRN_ALT_HEIGHT = 1, TRN_ALT_NORMAL = 2;

// The least height of the plane n.p + d = 0 on the circle of `radius` (its
// rim peak); `at` (optional) receives where on the rim. n is a unit normal
// with a horizontal part.
float TrnPlaneRimPeak(const Vec3& n, float d, float radius, Vec2* at);
// The edge p .. p + d against the disc: lowers *least to the heights where
// it crosses the rim, or to its ends when it lies wholly inside. 1 when it
// touched.
int TrnEdgeCircleAltitude(const Vec3& p, const Vec3& d, float radius, float* least);
// Triangle a, b, c (clockwise seen from above) against the disc: 1 when it
// touches. With TRN_ALT_HEIGHT lowers *altitude to its highest point under
// the disc, with TRN_ALT_NORMAL adds its unit normal to *normal.
int TrnTriangleCircleAltitude(const Vec3& a, const Vec3& b, const Vec3& c, float radius, u32 mode, float* altitude,
                              Vec3* normal);

// point: x, y, radius (below 1 counts as 1). 1 when the disc touched the
// terrain (or the floor rule gave 0); else 0 with altitude 0. Null outputs
// are not written.
int TrnQueryAltitude(const TrnTerrain* terrain, const float point[3], float* altitude, float normal[3]);
// The same on the displayed triangles, without a normal; may run the
// terrain's pending tasks for the chunks under the disc.
int TrnQueryLodAltitude(TrnTerrain* terrain, const float point[3], float* altitude);

// Whether the chunk shows its level-of-detail triangles (a decimated box
// set); otherwise the queries read its full grid.
bool TrnChunkShowsLod(const TrnChunk* chunk);
// Chunk-local grid vertex of corner k (0 the apex, 1 and 2 the long edge's
// ends) of bintree node `node` in box `box`.
TrnUV TrnLodNodeVertex(u32 box, u32 node, u32 k);
