#pragma once
// What the other subsystems ask of the current map: altitudes, path
// distances and walks, line of sight, ray hits and the surface under a
// position, and the one-line forwarders to its components. They never hold
// the component objects themselves. Each needs a current map. A component
// that has no answer (not built, or no data) answers "nothing": no hit, no
// path, no obstacle, altitude 0.
#include "Base/rtl/Handle.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Types.h"
#include "Engine/Services/AgentPos.h"
#include "Engine/Map/MapIter.h"
#include "Engine/Map/MapObject.h"

// The fast square root of a squared length; exactly 0 for 0.
float MapFastLength(float squared);

constexpr float MAP_RAY_REACH = 25000.0f;
constexpr u32 MAP_PATH_DISTANCE_POINTS = 20;
constexpr float MAP_PATH_DISTANCE_SLACK = 500.0f;  // added to the search's limit
constexpr u32 MAP_SIGHT_TERRAIN = 0x10;            // MapLineOfSight: the terrain blocks too

// A point outside the map's rectangle is moved 1 unit inside it (logged).
// On a prop plane the normal is {0, 0, -1} and the altitude the higher of
// the terrain's and the prop surface's. `altitude` and `normal` may be null.
bool MapQueryAltitude(const AgentPos& position, float* altitude, float radius, float normal[3]);
float MapAltitudeAt(const AgentPos& position, float radius);
// The terrain alone. False, with `altitude` left as it was, where the
// terrain has no answer (off the terrain, no terrain).
bool MapTerrainAltitude(float x, float y, float radius, float* altitude);

// At most limit + 1; straight (or within 1 unit on one plane) without a search.
float MapPathDistance(const AgentPos& a, const AgentPos& b, float limit, bool straightOnly);
// `capacity`, `count` and `out` must be given; mode 1 walks straight only.
void MapPathTrace(const AgentPos& start, const float direction[2], u32 mode, u32 capacity, u32* count,
                  AgentPos* out);
// Ends exactly on the target when a straight walk reaches it, else searches.
void MapPathTraceTo(const AgentPos& start, const AgentPos& target, u32 mode, u32 capacity, u32* count,
                    AgentPos* out);
// Doors and the like: nothing when the prop or its surface is unknown.
void MapSetPropPlaneOpen(u32 propKey, u32 ordinal, bool open);

// False for identical points. `distance` may be null.
bool MapLineOfSight(const float a[3], const float b[3], u32 flags, float* distance);
// Props, then the terrain, within MAP_RAY_REACH times the direction. A miss
// gives the point {0, 0, 0} and plane 0.
bool MapRayHit(const float origin[3], const float direction[3], float point[3], u32* plane);
// The nearest prop whose model the ray hits within *reach (shortened).
bool MapPickProp(const float origin[3], const float direction[3], float* reach, u32* index);
// The footstep surface code under the position.
u32 MapSurfaceType(const AgentPos& position);
// Of the cube-map sample nearest the point; null when the map has none to give.
HandleRecord* MapGetCubeMapTexture(const float point[3]);

// Forwarders.
float MapCastObstacles(Vec2 start, Vec2 movement, float radius, const MapRect& search, Vec2* centre,
                       float* obstacleRadius);
u32 MapIsOnPath(const AgentPos& position);
u32 MapIsPathable(const AgentPos& position);
u32 MapPathIsEnabled();
void MapSetSightBlocker(u32 key, u32 state);
// {0, 0, -1} on a prop plane and where the terrain cannot answer.
void MapSurfaceNormal(const AgentPos& position, float normal[3]);
void MapTerrainSetAnimationSuspended(u32 on);
void MapTerrainRefresh();
// The terrain's light texture of the chunk holding the cell (counted from
// the map's upper-left corner): a new reference, or null.
HandleRecord* MapGetTerrainLightTexture(u32 column, u32 row);
// The terrain's grid step: kind 0 its chunks, 1 its cells; {0, 0} when the
// terrain row has none. Needs no current map.
Vec2 MapGetCellSize(u32 kind);

// The terrain's displayed ground line from `from` to `to` (x, y) appended
// to `points`, ordered from `from`, at least its two ends; without a map or
// terrain just the two ends at altitude 0.
void MapTerrainProfile(const float from[2], const float to[2], TArray<Vec3>* points);
// The terrain's view-range mode (0 the usual, 1 farther, 2 farthest); a
// mode above 2 is fatal. Nothing without a map or terrain.
void MapSetTerrainRange(u32 mode);
// The terrain's height grid, one vertex every 96 units from the map's x0,
// y1 corner, rows toward smaller y: its valid vertex rectangle.
struct MapHeightGrid {
    u32 column, row;    // the lowest valid indices
    u32 columns, rows;  // vertex counts
};
// False, with an empty grid, without a map or terrain.
bool MapHeightGridOpen(MapHeightGrid* out);
// Positions `it` at the first vertex of `rect` (end-exclusive, inside the
// grid); TileGridGetFloat then reads any vertex of it. False without a map
// or terrain.
bool MapHeightGridIter(TileGridIter* it, const TileGridRect& rect);

// By prop key; nothing when no prop has it.
void MapPropRestoreTexture(u32 key, u32 slot);
void MapPropPlaySequence(u32 key, u32 sequence, u32 flags);
void MapPropSetColour(u32 key, const u32 values[5]);
void MapPropSetTextureCallback(u32 key, u32 callbackKey,
                               void (*callback)(HandleRecord* texture, u32 key, u32 fromSlot2));
u32 MapPropCount();
const char16_t* MapPropModelFileName(u32 index);
HandleRecord* MapPropModel(u32 index);

struct EnvLightState;
void MapEnvFade(u32 from, u32 to, float seconds);
// 0 the blend, 1 the default environment; other values are fatal.
void MapEnvGetLightState(u32 which, EnvLightState* out);
void MapEnvSetLightMode(u32 mode);
u32 MapEnvGetFogColour();
float MapEnvGetFogEnd();
float MapGetWaterLevel();
// The characters' cube map of a kind (a reference for the caller), or null.
HandleRecord* MapGetCubeMap(u32 index);
