#pragma once
// The walls of the ground plane, found by flooding the terrain's height grid
// from the ground seeds over triangles flat enough to walk, then tracing and
// simplifying the outline of every flooded region.
#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Types.h"

// One wall of one plane as the path-map builder takes it: upper end first
// (larger y; for equal y the larger x).
struct PathBuildSegment {
    double x0, y0;
    double x1, y1;
    double dx, dy;
    u16 plane;
    i16 portal;  // -1 for a wall, else the portal's index among its plane's
};

struct PathBuildSeed {
    double x, y;
    u16 plane;
};

struct PathBuildPortal {
    u16 plane;
    u16 otherPlane;
    u16 id;
    u8 sides;  // bit 0, bit 1: which side of the segment opens
    float reserved[2];
};

constexpr float PATH_FLOOD_CELL = 96.0f;

enum : u32 {
    PATH_TRI_BLOCKED = 1,
    PATH_TRI_STEEP = 2,
    PATH_TRI_REACHED = 4,
    PATH_TRI_WALL = 16,
    PATH_TRI_NEAR_WALL = 32,
    PATH_POINT_LOOP_END = 64,
};

struct PathFloodTriangle {
    float slope;  // radians
    u32 flags;
};

struct PathOutlinePoint {
    float x, y;
    u32 flags;  // the flags of the triangle it came from; PATH_POINT_LOOP_END ends a loop
};

// What the flood saw, for checks: the triangles (row stride 2 * (w + 2)),
// every traced loop before simplification (lattice points turned into world
// points, the first point repeated at the end) and the simplified outline.
struct PathFloodTrace {
    u32 columns = 0, rows = 0;  // cells
    TArray<PathFloodTriangle> triangles;
    TArray<PathOutlinePoint> raw;
    TArray<PathOutlinePoint> outline;
};

// Appends the ground's walls (plane 0, portal -1) in their shuffled order.
// `size` is the height grid's {w, h} (both at least 1), heights row by row
// from the map's north-west corner `origin` (x0, y1); walls come in pairs
// (start, end). `trace` may be null.
void PathFloodTerrain(u32 level, const u32 size[2], const float* heights, Vec2 origin, u32 paramBit0,
                      u32 seedCount, const Vec2* seeds, u32 wallPointCount, const Vec2* walls,
                      TArray<PathBuildSegment>* out, PathFloodTrace* trace = nullptr);

// The largest flood grid the build accepts: the triangles of (w + 2) x (h + 2)
// cells must fit this many bytes.
constexpr u64 PATH_FLOOD_MAX_BYTES = u64(1) << 30;
