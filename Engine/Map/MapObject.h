#pragma once
// The map object: one pointer per component plus the embedded map parameters
// and mission lists. The drivers of MapData allocate it zero-filled.
#include "Base/rtl/Array.h"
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
struct MapPathMesh;

struct MapRect {
    float x0, y0, x1, y1;
};

struct MapSize {
    float width, height;
};

struct MapParams {
    MapRect rect;
    u32 format;  // top byte: the format generation
    u32 identifier[4];
};

struct MissionPoint {
    float x, y, angle;
    u32 value;
};

struct MapMission {
    TArray<MissionPoint> points[3];
    float eye[3] = {};
    float target[3] = {};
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
    MapCubeMaps* cubeMaps = nullptr;
    EnvState* environment = nullptr;
    MapLight* light = nullptr;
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
