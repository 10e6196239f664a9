#pragma once
// Each component's own operations, as the rows of the component table call
// them. The per-frame and query operations after the handlers may be null:
// the component then answers nothing (no models, no hit). The row wrappers keep the table's rules (slot, level and kind checks,
// progress shares, the bloat context); a component plugs in by giving its
// operations here. Until a component exists its row runs the stand-in of
// MapStandIn.h.
#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapIter.h"

struct EnvLightState;
struct AgentPos;
using MapModelList = TArray<HandleRecord*>;  // graphics-model handles

struct MapTerrainOps {
    TerrainObject* (*create)(const MapRect& rect, u32 format);
    TerrainObject* (*import)(const MapRect& rect, u32 format, u32 size, const u8* data,
                             const char16_t* names, MsProgress* progress);
    void (*destroy)(TerrainObject* terrain);
    bool (*bloat)(MapBloatContext* context, u32 size, const u8* data, MsProgress* progress,
                  TArray<u8>* out);
    void (*lighting)(TerrainObject* terrain, const EnvLightState* light, const float sun[3]) = nullptr;
    // full 0: only what the visibility change asks for.
    void (*update)(TerrainObject* terrain, const float eye[3], const float target[3], u32 full) = nullptr;
    // Pass 0 the main view, 1 the reflection.
    void (*render)(TerrainObject* terrain, u32 pass, MapModelList* list) = nullptr;
    void (*setSuspended)(TerrainObject* terrain, u32 on) = nullptr;
    void (*refresh)(TerrainObject* terrain) = nullptr;
    void (*setAnimationSuspended)(TerrainObject* terrain, u32 on) = nullptr;
    // False when the terrain has no data there; `normal` may be null.
    bool (*queryAltitude)(TerrainObject* terrain, float x, float y, float radius, float* altitude,
                          float normal[3]) = nullptr;
    // A hit nearer than *reach shortens it.
    bool (*intersectRay)(TerrainObject* terrain, const float origin[3], const float direction[3],
                         float* reach) = nullptr;
    // The first hit on the segment, as its distance from `a`.
    bool (*intersectLine)(TerrainObject* terrain, const float a[3], const float b[3], float* distance) = nullptr;
    bool (*surfaceBits)(TerrainObject* terrain, float x, float y, u32* bits) = nullptr;
    // Of the chunk holding the cell (from the upper-left corner): a new
    // reference, or null.
    HandleRecord* (*lightTexture)(TerrainObject* terrain, u32 column, u32 row) = nullptr;
    // Kind 0 the chunk step, 1 the cell step.
    void (*gridStep)(u32 kind, float step[2]) = nullptr;
    // The developer views: an RGB 5:6:5 texture (the terrain takes a reference).
    void (*setDebugTexture)(TerrainObject* terrain, HandleRecord* texture) = nullptr;
    void (*showDebugTexture)(TerrainObject* terrain, u32 show) = nullptr;
    void (*toggleDebug)(TerrainObject* terrain) = nullptr;
    // 33 x 33 heights from vertex (column, row) of the 96-unit grid, row by
    // row (the visibility cells' blocks); false when it has none there.
    bool (*blockHeights)(TerrainObject* terrain, i32 column, i32 row, float* out) = nullptr;
    // The displayed triangles under a circle {x, y, radius} or a clockwise
    // quadrilateral, for the map overlays: *geoset and *key are the caller's
    // and replaced when the triangles differ (*changed 1); none closes the
    // geoset.
    void (*overlayCircle)(TerrainObject* terrain, const float circle[3], HandleRecord** geoset, u32* key,
                          u32* changed) = nullptr;
    void (*overlayQuad)(TerrainObject* terrain, const Vec2 quad[4], HandleRecord** geoset, u32* key,
                        u32* changed) = nullptr;
    // The displayed ground line from start to end appended to `points`, at
    // least its two ends.
    void (*profile)(TerrainObject* terrain, const float start[2], const float end[2],
                    TArray<Vec3>* points) = nullptr;
    // The height grid's vertices {x0, y0, x1, y1}, end-exclusive, columns
    // from the map's x0 and rows down from its y1, 96 units apart.
    TileGridRect (*heightGrid)(TerrainObject* terrain) = nullptr;
    // An iterator over the heights (f32) of a rectangle inside that grid.
    void (*heightIter)(TerrainObject* terrain, TileGridIter* it, TileGridRect rect) = nullptr;
    // Mode 0, 1 or 2: how far ahead the terrain loads.
    void (*setRange)(TerrainObject* terrain, u32 mode) = nullptr;
};

struct MapZonesOps {
    ZonesObject* (*create)(const MapRect& rect, u32 format);
    ZonesObject* (*import)(const MapRect& rect, u32 format, u32 size, const u8* data,
                           const char16_t* names);
    void (*destroy)(ZonesObject* zones);
    bool (*bloat)(MapBloatContext* context, u32 format, u32 size, const u8* data, TArray<u8>* out);
    void (*setTerrain)(ZonesObject* zones, TerrainObject* terrain);
    void (*setEnvironment)(ZonesObject* zones, EnvState* environment);
    void (*update)(ZonesObject* zones, const float eye[3], const float target[3]) = nullptr;
    void (*render)(ZonesObject* zones, u32 pass, float seconds, float sway, u32 frame,
                   MapModelList* list) = nullptr;
    void (*setUpdates)(ZonesObject* zones, u32 on) = nullptr;
};

// Props by index in file order.
constexpr u32 MAP_PROP_NONE = ~0u;
struct MapPropsFrameOps {
    void (*setView)(Props* props, const float eye[3], const float target[3], float range) = nullptr;
    // Pass 0 the main view, 1 the reflection; `second` may be null.
    void (*render)(Props* props, u32 pass, float seconds, u32 frame, MapModelList* list,
                   MapModelList* second) = nullptr;
    void (*setFading)(Props* props, bool on) = nullptr;
    void (*cycleRenderMode)(Props* props) = nullptr;
    u32 (*count)(const Props* props) = nullptr;
    u32 (*findById)(const Props* props, u32 key) = nullptr;
    // The placed model, or null.
    HandleRecord* (*getModel)(Props* props, u32 index) = nullptr;
    const char16_t* (*getModelFileName)(const Props* props, u32 index) = nullptr;
    // The walkable surface `ordinal` (from 1) of the prop under {x, y, z}.
    bool (*queryAltitude)(Props* props, u32 index, u32 ordinal, const float point[3], float radius,
                          float* altitude) = nullptr;
    // A hit nearer than *reach shortens it; the prop and its surface (from 1).
    bool (*intersectRay)(Props* props, const float origin[3], const float direction[3], float* reach,
                         u32* index, u32* ordinal) = nullptr;
    bool (*intersectBounds)(Props* props, u32 index, const float origin[3], const float direction[3],
                            float reach) = nullptr;
    bool (*intersectModel)(Props* props, u32 index, const float origin[3], const float direction[3],
                           float* reach) = nullptr;
    void (*restoreTexture)(Props* props, u32 index, u32 slot) = nullptr;
    void (*playSequence)(Props* props, u32 index, u32 sequence, u32 flags) = nullptr;
    void (*setColour)(Props* props, u32 index, const u32 values[5]) = nullptr;
    void (*setTextureCallback)(Props* props, u32 index, u32 key,
                               void (*callback)(HandleRecord* texture, u32 key, u32 fromSlot2)) = nullptr;
};

struct MapPropsOps {
    Props* (*create)(const MapRect& rect);
    // flags 1: built from the bloat step's own output
    Props* (*import)(const MapRect& rect, u32 size, const u8* data, const char16_t* names, u32 flags);
    void (*destroy)(Props* props);
    bool (*bloat)(u32 size, const u8* data, const char16_t* names, MsProgress* progress,
                  TArray<u8>* out);
    const MapPropsFrameOps* frame = nullptr;
};


struct MapWaterOps {
    MapWater* (*create)();
    MapWater* (*import)(u32 size, const u8* data, const char16_t* names);
    void (*destroy)(MapWater* water);
    float (*surfaceHeight)(MapWater* water) = nullptr;
    // Its models of the main view.
    void (*render)(MapWater* water, MapModelList* list) = nullptr;
    // The mirrored view's models, drawn into the water's reflection.
    void (*reflect)(MapWater* water, u32 count, HandleRecord* const* models) = nullptr;
};

struct MapMissionOps {
    void (*init)(MapMission* mission);
    bool (*import)(MapMission* mission, u32 size, const u8* data);
};

// A flood seed of the ground; a new map's path data has the one (0, 0).
struct MapPathEntry {
    float x;
    float y;
};

// The map's questions to its path data. Positions are on path planes
// (0 the ground); walks write at most `capacity` positions after the start.
struct MapPathQueryOps {
    void (*find)(PathContext* path, const AgentPos& start, const AgentPos& goal, float costLimit,
                 u32 capacity, u32* count, AgentPos* out);
    // Mode 1 walks straight only, 0 slides along walls.
    void (*trace)(PathContext* path, const AgentPos& start, Vec2 direction, float distance, u32 mode,
                  u32 capacity, u32* count, AgentPos* out);
    // The fraction of `movement` at which the circle first touches an
    // obstacle inside `search`, infinity for none.
    float (*castObstacles)(const PathContext* path, const MapRect& bounds, Vec2 start, Vec2 movement,
                           float radius, const MapRect& search, Vec2* centre, float* obstacleRadius);
    u32 (*isPathable)(PathContext* path, const MapRect& bounds, const AgentPos& position);
    // 1 when the point can be located in a trapezoid.
    u32 (*locate)(PathContext* path, const AgentPos& position);
    u32 (*isEnabled)(const PathContext* path);
    // The prop index and surface ordinal of a plane; ~0u twice for the ground.
    void (*getProp)(const PathContext* path, u32 plane, u32* propIndex, u32* ordinal);
    u32 (*findPropPlane)(const PathContext* path, u32 propIndex, u32 ordinal);  // 0: none
    void (*setPlaneOpen)(PathContext* path, u32 plane, u32 open);
    // The ground's 96-unit cells, row 0 at the top: 1 blocked, 0 walkable.
    bool (*buildWalkGrid)(const PathContext* path, const MapRect& bounds, u32* width, u32* height,
                          TArray<u8>* grid);
    // Both may be null.
    void (*debugRender)(PathContext* path, MapModelList* list);
    void (*debugToggle)(PathContext* path);
};

struct MapPathOps {
    PathContext* (*create)(const u32 identifier[4], const MapPathEntry* entries, u32 count);
    PathContext* (*import)(const u32 identifier[4], u32 size, const u8* data, MsProgress* progress);
    void (*destroy)(PathContext* path);
    bool (*bloat)(u32 generation, MapBloatContext* context, u32 format, u32 size, const u8* data,
                  TerrainObject* terrain, Props* props, ZonesObject* zones, MapCollision* collision,
                  MsProgress* progress, TArray<u8>* out);
    // Null: the map has no path data to ask (no path, no obstacle).
    const MapPathQueryOps* queries = nullptr;
};

struct MapEnvFrameOps {
    void (*update)(EnvState* env, MapWater* water, float seconds, const float focus[3], const float view[3]);
    void (*addSky)(EnvState* env, const float eye[3], MapModelList* list);
    // Colour word: blue, green, red from the low byte up.
    u32 (*fogColour)(const EnvState* env);
    void (*lightState)(const EnvState* env, u32 which, EnvLightState* out);
    void (*sunDirection)(const EnvState* env, float out[3]);
    float (*waterLevel)(const EnvState* env);
    float (*fogEnd)(const EnvState* env);
    float (*windSway)(const EnvState* env);
    u32 (*waterFlags)(const EnvState* env);
    i32 (*waterDrawn)(const EnvState* env);
    void (*selectLightZone)(EnvState* env, u32 n);
    void (*fade)(EnvState* env, u32 from, u32 to, float seconds);
};

struct MapEnvironmentOps {
    EnvState* (*create)(const MapRect& rect);
    EnvState* (*import)(const MapRect& rect, u32 size, const u8* data, const char16_t* names,
                        TerrainObject* terrain, MapWater* water);
    void (*destroy)(EnvState* environment);
    const MapEnvFrameOps* frame = nullptr;
};

struct MapLocationsOps {
    MapLocations* (*create)();
    MapLocations* (*import)(u32 size, const u8* data);
    void (*destroy)(MapLocations* locations);
    bool (*bloat)(u32 size, const u8* data, TArray<u8>* out);
};

struct MapParamsOps {
    void (*fromSize)(MapParams* params, MapSize size);
    bool (*import)(MapParams* params, const char16_t* fileName, u32 size, const u8* data);
    // The model system's map-dependent mode: set after a load, reset by the free.
    void (*apply)(const MapParams* params);
    void (*reset)();
};

struct MapCollisionOps {
    MapCollision* (*create)();
    // flags 1: built from the bloat step's own output
    MapCollision* (*import)(u32 size, const u8* data, u32 flags);
    void (*destroy)(MapCollision* collision);
};

struct MapLightOps {
    MapLight* (*create)();
    bool (*import)(MapLight* light, u32 size, const u8* data);
    void (*destroy)(MapLight* light);
};

struct MapShoreOps {
    MapShores* (*create)(const MapRect& rect);
    MapShores* (*import)(const MapRect& rect, u32 size, const u8* data, const char16_t* names);
    void (*destroy)(MapShores* shores);
    void (*update)(MapShores* shores, const float eye[3], float seconds, float waterHeight) = nullptr;
    void (*lighting)(MapShores* shores, const EnvLightState* light, const float sun[3]) = nullptr;
    void (*render)(MapShores* shores, MapModelList* list) = nullptr;
};

struct MapSightOps {
    MapSight* (*create)(const u32 identifier[4], const MapRect& rect);
    MapSight* (*import)(const u32 identifier[4], const MapRect& rect, u32 size, const u8* data);
    void (*destroy)(MapSight* sight);
    bool (*bloat)(MapBloatContext* context, u32 format, u32 size, const u8* data, Props* props,
                  ZonesObject* zones, MsProgress* progress, TArray<u8>* out);
    // The first blocker on the segment, as its distance from `a`.
    bool (*lineOfSight)(MapSight* sight, const float a[3], const float b[3], u32 flags,
                        float* distance) = nullptr;
    void (*setBlocker)(MapSight* sight, u32 key, u32 state) = nullptr;
};

struct MapSoundOps {
    MapSounds* (*create)(const MapRect& rect, EnvState* environment);
    MapSounds* (*import)(const MapRect& rect, u32 size, const u8* data, const char16_t* names);
    void (*destroy)(MapSounds* sounds);
    void (*update)(MapSounds* sounds, const float point[3]) = nullptr;
    void (*setEnabled)(MapSounds* sounds, u32 mixerB, u32 mixerA) = nullptr;
};

struct MapCubeMapOps {
    MapCubeMaps* (*create)();
    MapCubeMaps* (*import)(u32 size, const u8* data, const char16_t* names);
    void (*destroy)(MapCubeMaps* cubeMaps);
    // Of the sample nearest the point, or the object's grey cube without any.
    HandleRecord* (*texture)(MapCubeMaps* cubeMaps, const float point[3]) = nullptr;
    HandleRecord* (*byIndex)(MapCubeMaps* cubeMaps, u32 index) = nullptr;
};

struct MapVisDataOps {
    MapVisData* (*import)(const MapRect& rect, u32 size, const u8* data);
    void (*destroy)(MapVisData* visData);
};

struct MapOccludersOps {
    MapOccluders* (*create)();
    MapOccluders* (*import)(u32 size, const u8* data, const char16_t* names);
    void (*destroy)(MapOccluders* occluders);
    // Appends four points of 3 floats per occluder seen from the eye.
    void (*planes)(MapOccluders* occluders, const float eye[3], TArray<float>* quads) = nullptr;
    void (*render)(MapOccluders* occluders, MapModelList* list) = nullptr;
};

struct MapPathMeshOps {
    MapPathMesh* (*create)();
    MapPathMesh* (*import)(u32 size, const u8* data);
    void (*destroy)(MapPathMesh* mesh);
    // 1 when a mesh is loaded: the map's altitude and walks then ask the
    // operations below instead of the path map.
    u32 (*hasMesh)(const MapPathMesh* mesh) = nullptr;
    bool (*queryAltitude)(MapPathMesh* mesh, const AgentPos& position, float* altitude) = nullptr;
    void (*trace)(MapPathMesh* mesh, const AgentPos& start, const float direction[2], u32 mode, u32 capacity,
                  u32* count, AgentPos* out) = nullptr;
    void (*traceTo)(MapPathMesh* mesh, const AgentPos& start, const AgentPos& target, u32 mode,
                    u32 capacity, u32* count, AgentPos* out) = nullptr;
};

// One entry per component with operations; the Header's are the table's own.
struct MapComponentOps {
    const MapTerrainOps* terrain;
    const MapZonesOps* zones;
    const MapPropsOps* props;
    const MapWaterOps* water;
    const MapMissionOps* mission;
    const MapPathOps* path;
    const MapEnvironmentOps* environment;
    const MapLocationsOps* locations;
    const MapParamsOps* params;
    const MapCollisionOps* collision;
    const MapLightOps* light;
    const MapShoreOps* shore;
    const MapSightOps* sight;
    const MapSoundOps* sound;
    const MapCubeMapOps* cubeMap;
    const MapVisDataOps* visData;
    const MapOccludersOps* occluders;
    const MapPathMeshOps* pathMesh;
};

// The operations every row starts with.
extern const MapComponentOps g_mapDefaultComponentOps;
// Every entry must be given. Null restores the defaults.
void MapDataSetComponentOps(const MapComponentOps* ops);
const MapComponentOps* MapDataGetComponentOps();
