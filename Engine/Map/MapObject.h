#pragma once
// The map object: one pointer per component plus the embedded map parameters
// and mission lists. The drivers of MapData allocate it zero-filled.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Types.h"

// Component objects; each component defines its own.
struct TerrainObject;
struct ZonesObject;
struct Props;
struct MapWater;
struct PathContext;
struct EnvState;
struct MapLocations;
struct MapCollision;
struct MapLight;
struct MapShores;
struct MapSight;
struct MapSounds;
struct MapCubeMaps;
struct MapVisData;
struct MapOccluders;
struct PmBridge;  // the path mesh
using MapPathMesh = PmBridge;
struct MapOverlay;

struct MapRect {
    float x0, y0, x1, y1;
};

struct MapSize {
    float width, height;
};

struct MapParams {
    MapRect rect;
    u32 format;  // top byte: the format generation; bit 5 set from generation 3 on
    u32 identifier[4];
};

// Lists 0 and 1: {x, y, angle in radians, value}; list 2: {x, y, 0, 0}.
struct MissionPoint {
    float x, y, angle;
    u32 value;
};

constexpr u32 MISSION_LISTS = 3;

struct MapMission {
    TArray<MissionPoint> points[MISSION_LISTS];
    float eye[3] = {};     // the overview camera behind the loading screen
    float target[3] = {};
};

enum : u32 {
    MAP_UPDATE_FIRST_RUN = 1,      // the first update has run
    MAP_UPDATE_DEVICE_RESET = 2,   // the graphics device was reset once for this map
};

enum : u32 {
    MAP_FLAG_OVERLAYS = 1,        // overlays are drawn
    MAP_FLAG_WATER_VISIBLE = 2,   // water is visible from the camera
};

struct MapObject {
    i32 kind = 0;
    MapParams params = {};
    MapLocations* locations = nullptr;
    MapMission mission;
    PathContext* path = nullptr;
    MapPathMesh* pathMesh = nullptr;
    Props* props = nullptr;
    MapSight* sight = nullptr;
    TerrainObject* terrain = nullptr;
    MapCollision* collision = nullptr;
    i32 missionId = 0;
    u32 frameCounter = 0;  // one per map update
    // The camera of the last update that changed it.
    float eye[3] = {};
    float target[3] = {};
    float up[3] = {};
    u32 suspended = 0;
    u32 updateFlags = 0;  // MAP_UPDATE_*
    MapCubeMaps* cubeMaps = nullptr;
    u32 walkGridShown = 0;
    EnvState* environment = nullptr;
    MapLight* light = nullptr;
    TList<MapOverlay> overlays;
    double overlayClock = 0;  // seconds of overlay animation; 0 while there are none
    u32 overlaysDirty = 0;    // the camera changed: every drawn overlay is rebuilt
    u32 flags = ~0u;  // MAP_FLAG_*
    TArray<HandleRecord*> reflections;  // model handles, empty between frames
    MapOccluders* occluders = nullptr;
    MapShores* shore = nullptr;
    MapSounds* sounds = nullptr;
    MapVisData* visData = nullptr;
    MapWater* water = nullptr;
    ZonesObject* zones = nullptr;

    MapObject();
};

// Zero-filled and constructed.
MapObject* MapObjectCreate();
// The object's own arrays and the object; the components are gone already.
void MapObjectFree(MapObject* map);
