#pragma once
// The path component as the map sees it: the handlers of the component
// table and the queries the map asks of the current map's path data.
#include "Base/rtl/Array.h"
#include "Base/rtl/IdCache.h"
#include "Base/rtl/PriQ.h"
#include "Base/rtl/Types.h"
#include "Engine/Services/AgentPos.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Path/PathData.h"

#include <cstddef>

// The open list keeps the largest key on top; keys are -(g + h).
struct PathSearchLink {
    void* queue = nullptr;
    u32 index = 0;
    float key = 0;

    static bool Precedes(const PathSearchLink& a, const PathSearchLink& b) { return a.key > b.key; }
    using OrderKey = float;
    static float Order(const PathSearchLink& l) { return l.key; }
    static bool PrecedesKey(float a, float b) { return a > b; }
};

// A record of the path search, at most one per trapezoid.
struct PathSearchNode {
    u32 closed;  // 0 while open, then the order of closing (from 1)
    float g;
    PathSearchLink link;
    AgentPos entry;          // where the path enters the trapezoid
    PathSearchNode* parent;  // after the search: the successor
};

// A portal window the funnel passed since its apex.
struct PathCrossing {
    float x, y;    // window start
    float dx, dy;  // to the window end
    u32 plane;     // beyond the portal
    const PathTrapezoid* trapezoid;
};

// One per loaded map: the data and all per-query state, so that no query
// writes the data itself.
struct PathContext {
    PathMapData* data;                     // owned
    TArray<u32> planeFlags;                // bit 0: closed to searches through portals
    TArray<PathSearchNode*> searchRecords;  // by trapezoid id
    IdCache visited;                       // query-node ids of point location
    TArray<const PathQueryNode*> stack;    // point location's node stack
    TArray<u8> trapezoidMarks;             // by trapezoid id, for the walks
    TPriQ<PathSearchNode, PathSearchLink> open{i32(offsetof(PathSearchNode, link))};
    TArray<PathSearchNode*> nodeBlocks;  // the pool, owned: PATH_NODE_BLOCK records each
    TArray<PathSearchNode*> usedNodes;   // handed out by the running search, in pool order
    TArray<PathCrossing> crossings;
};

constexpr u32 PATH_PLANE_CLOSED = 1;
constexpr u32 PATH_NODE_BLOCK = 256;

// Component handlers.
PathContext* PathCreate(const u32 guid[4], const MapPathEntry* seeds, u32 count);
// Null when the sized form does not read.
PathContext* PathImport(const u32 guid[4], u32 size, const u8* data, MsProgress* progress);
void PathDestroy(PathContext* path);
// Appends the sized form of the packed `data`; false when it cannot.
bool PathBloat(u32 generation, MapBloatContext* context, u32 format, u32 size, const u8* data,
               TerrainObject* terrain, Props* props, ZonesObject* zones, MapCollision* collision,
               MsProgress* progress, TArray<u8>* out);

extern const MapPathOps g_pathMapOps;

// Queries.
u32 PathIsCurrent(const PathContext* path);
// The plane of surface `ordinal` of the prop, 0 when there is none.
u32 PathFindPropPlane(const PathContext* path, u32 propIndex, u32 ordinal);
void PathClosePlane(PathContext* path, u32 plane);
void PathOpenPlane(PathContext* path, u32 plane);
// PATH_NO_PROP twice for the ground. A plane past the last is logged and
// answered like the ground.
void PathGetProp(const PathContext* path, u32 plane, u32* propIndex, u32* ordinal);
// 1 when the point lies on its plane's walkable area as it is and inside
// no obstacle circle.
u32 PathIsPathable(PathContext* path, const MapRect& bounds, float x, float y, u32 plane);
// The fraction of `dir` at which a circle of `radius` moving from `start`
// first touches an obstacle inside `search`: 0 when it starts inside one it
// moves towards, infinity when none; the obstacle's centre and radius.
float PathCastObstacles(const PathContext* path, const MapRect& bounds, Vec2 start, Vec2 dir, float radius,
                        const MapRect& search, Vec2* centre, float* obstacleRadius);
// The ground's 96-unit cells over the bounds, row 0 at the top: 1 blocked,
// 0 walkable. False (nothing written) without a ground plane.
bool PathBuildWalkGrid(const PathContext* path, const MapRect& bounds, u32* width, u32* height,
                       TArray<u8>* grid);

// The builders the bloat and the walkability test call: the path maps from
// the terrain, collision and props (PathDataBuild.h); obstacles from the
// zones' placements (PathObstacle.h).
struct PathBuildHooks {
    // Appends chunk 8's body (u32 plane count, then each path map) and gives
    // the prop index of every plane (entry 0 for the ground).
    bool (*buildMaps)(u32 generation, const MapBloatContext* context, u32 format, const Vec2* seeds,
                      u32 seedCount, TerrainObject* terrain, Props* props, MapCollision* collision,
                      MsProgress* progress, TArray<u8>* out, TArray<u16>* planeProps);
    // Appends chunk 13's body for the zones' placements with a collision radius.
    bool (*buildObstacles)(const MapRect& bounds, ZonesObject* zones, TArray<u8>* out);
    bool (*obstacleContains)(const PathObstacleGrid* grid, const MapRect& bounds, float x, float y);
};
// Null restores the defaults.
void PathSetBuildHooks(const PathBuildHooks* hooks);
