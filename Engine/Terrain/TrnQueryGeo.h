#pragma once
// Things lying on the ground: the displayed terrain triangles under a
// circle or a rotated rectangle as one static geoset (ground overlays), and
// the surface normal under a point or smoothed over a disc.
#include "Base/rtl/Handle.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Types.h"

struct TrnTerrain;

// More vertices than 16-bit indices can number with one to spare: such an
// overlay comes out empty.
constexpr u32 TRN_GEO_MAX_VERTICES = 16383;

// The triangles of the loaded chunks under the shape, as displayed (the
// level-of-detail triangles meeting it; for a chunk without a record its
// cells under the shape's bounds). The caller keeps, per overlay, *geoset
// (may be null) and *key. Same triangles as the key says: *changed 0 and
// nothing else happens. Other triangles: a new geoset of positions (three
// a triangle, no shared vertices) replaces the old one. None: the geoset
// is closed and nulled, key 0. *changed is 1 in both cases.
// circle: x, y, radius (0 gives none).
void TrnQueryGeoCircle(TrnTerrain* terrain, const float circle[3], HandleRecord** geoset, u32* key, u32* changed);
// quad: four corners, clockwise (x right, y up); inside lies strictly right
// of each edge p[k] -> p[k + 1].
void TrnQueryGeoQuad(TrnTerrain* terrain, const Vec2 quad[4], HandleRecord** geoset, u32* key, u32* changed);
// The upward unit normal of the full-resolution triangle under (x, y) (a
// point on a cell's diagonal takes the upper-left one): 1, or 0 and
// (0, 0, -1) outside the terrain.
int TrnQueryCellNormal(const TrnTerrain* terrain, const float point[2], float normal[3]);
// point: x, y, radius. Below 96 the cell normal; otherwise the grid
// vertices' normals under the disc, weighted 1 - (d / radius)^2, made unit:
// 1, or 0 and (0, 0, -1) when the disc misses the terrain.
int TrnQueryAreaNormal(const TrnTerrain* terrain, const float point[3], float normal[3]);
// Releases the overlays' working array (terrain destruction).
void TrnGeoScratchFree();
