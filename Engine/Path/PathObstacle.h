#pragma once
// Round obstacles (trees, rocks, posts placed by the zones) kept as circles
// in a coarse grid over the map: the walkability test and the cast of a
// moving circle against them.
#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapObject.h"
#include "Engine/Path/PathData.h"

struct ZonesObject;

// A zone model placement as the zones export it.
struct ZnPlacement {
    const char16_t* modelName;
    Vec3 position;
    Vec3 other;
    Vec3 up;
    float collisionRadius;
    float scale;
};

// The zones' export of their model placements for a detail level with a
// flag. None is installed until the zones component installs one: a map
// then has no obstacles.
using PathPlacementExport = void (*)(ZonesObject* zones, u32 level, u32 flags, TArray<ZnPlacement>* out);
void PathSetPlacementExport(PathPlacementExport exporter);  // null: none

// The grid over the bounds from the placements with a collision radius.
// False (with a log line) when the bounds give no grid that can be stored.
bool PathObstacleBuild(const MapRect& bounds, u32 count, const ZnPlacement* placements,
                       PathObstacleGrid* grid);
// Appends chunk 13's body; false (with a log line) when a cell holds more
// than 255 circles or the grid more than 65,535.
bool PathObstacleWrite(const PathObstacleGrid& grid, TArray<u8>* out);
// The placements of the zones (detail 2, flag 1) as chunk 13's body.
bool PathObstacleBuildFromZones(const MapRect& bounds, ZonesObject* zones, TArray<u8>* out);

bool PathObstacleContains(const PathObstacleGrid* grid, const MapRect& bounds, float x, float y);

struct PathObstacleHit {
    Vec2 centre;
    float radius;
};
// The fraction of `dir` at which a circle of `radius` moving from `start`
// first touches a circle of the cells the ray crosses inside `search`
// (cell by cell, stopping after the first cell with a contact): 0 when it
// starts inside one it moves towards, infinity when none.
float PathObstacleCast(const PathObstacleGrid* grid, const MapRect& bounds, Vec2 start, Vec2 dir,
                       float radius, const MapRect& search, PathObstacleHit* hit);
