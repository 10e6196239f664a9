#pragma once
// The path maps of a map, built when its path component is bloated: the
// walls, seeds and portals of every plane gathered from the terrain's flood,
// the collision outlines and the props' pathing records, then one path map
// written per plane in plane order.
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Path/PathFlood.h"

struct MsProgress;

// Flags of a pathing record, for the piece from it to the next record.
enum : u32 {
    PATH_REC_SEED = 1,
    PATH_REC_END = 2,
    PATH_REC_PORTAL = 4,
    PATH_REC_OPEN_FORWARD = 8,
    PATH_REC_OPEN_BACKWARD = 16,
};

// A portal side one plane registered, for the planes on its other side;
// allocated with MEMALLOC by the plane builder, freed with the table.
struct PathPortalWindow {
    u32 key;  // portal id | plane << 16
    double top, bottom;
    double xTop, xBottom;
    HashNode node;
};
using PathPortalWindows = THash<PathPortalWindow>;

// The terrain's height grid as the flood reads it: {w, h} and w x h heights,
// one every 96 units, row by row from the map's north-west corner. False
// when the terrain has none. Installed by the program; without it no map
// floods.
struct PathTerrainHeights {
    bool (*get)(TerrainObject* terrain, u32 size[2], TArray<float>* heights);
};
// Null restores the default (no heights).
void PathSetTerrainHeights(const PathTerrainHeights* heights);

// Builds and appends the path map of one plane; the runs hold that plane's
// records only.
using PathBuildPlaneFn = bool (*)(u32 mode, u32 plane, const PathBuildSegment* segments, u32 segmentCount,
                                  const PathBuildPortal* portals, u32 portalCount, const PathBuildSeed* seeds,
                                  u32 seedCount, MsProgress* progress, PathPortalWindows* windows, TArray<u8>* out);
// Null restores the default, PathBuildPlane.
void PathSetPlaneBuilder(PathBuildPlaneFn build);

// Gathers the walls, portals and seeds of every plane (each list ordered by
// plane) and the prop index of every plane. False, with a log line, when the
// ground does not flood.
bool PathDataBuild(u32 level, const MapRect& bounds, const Vec2* groundSeeds, u32 groundSeedCount, u32 params,
                   TerrainObject* terrain, Props* props, MapCollision* collision, MsProgress* progress,
                   TArray<PathBuildSegment>* segments, TArray<PathBuildPortal>* portals,
                   TArray<PathBuildSeed>* seeds, TArray<u16>* planeProps);

// Appends the plane count and every plane's path map; `expected` is the
// number of planes the props listed.
bool PathDataWriteMaps(u32 mode, u32 expected, const TArray<PathBuildSegment>& segments,
                       const TArray<PathBuildPortal>& portals, const TArray<PathBuildSeed>& seeds,
                       MsProgress* progress, TArray<u8>* out);

// The bloat's path-map build (PathBuildHooks::buildMaps).
bool PathBuildMaps(u32 generation, const MapBloatContext* context, u32 format, const Vec2* seeds, u32 seedCount,
                   TerrainObject* terrain, Props* props, MapCollision* collision, MsProgress* progress,
                   TArray<u8>* out, TArray<u16>* planeProps);
