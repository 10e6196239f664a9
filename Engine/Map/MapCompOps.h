#pragma once
// Each component's own operations, as the rows of the component table call
// them. The row wrappers keep the table's rules (slot, level and kind checks,
// progress shares, the bloat context); a component plugs in by giving its
// operations here. Until a component exists its row runs the stand-in of
// MapStandIn.h.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapData.h"

struct MapTerrainOps {
    TerrainObject* (*create)(const MapRect& rect, u32 format);
    TerrainObject* (*import)(const MapRect& rect, u32 format, u32 size, const u8* data,
                             const char16_t* names, MsProgress* progress);
    void (*destroy)(TerrainObject* terrain);
    bool (*bloat)(MapBloatContext* context, u32 size, const u8* data, MsProgress* progress,
                  TArray<u8>* out);
};

struct MapZonesOps {
    ZonesObject* (*create)(const MapRect& rect, u32 format);
    ZonesObject* (*import)(const MapRect& rect, u32 format, u32 size, const u8* data,
                           const char16_t* names);
    void (*destroy)(ZonesObject* zones);
    bool (*bloat)(MapBloatContext* context, u32 format, u32 size, const u8* data, TArray<u8>* out);
    void (*setTerrain)(ZonesObject* zones, TerrainObject* terrain);
    void (*setEnvironment)(ZonesObject* zones, EnvState* environment);
};

struct MapPropsOps {
    Props* (*create)(const MapRect& rect);
    // flags 1: built from the bloat step's own output
    Props* (*import)(const MapRect& rect, u32 size, const u8* data, const char16_t* names, u32 flags);
    void (*destroy)(Props* props);
    bool (*bloat)(u32 size, const u8* data, const char16_t* names, MsProgress* progress,
                  TArray<u8>* out);
};

struct MapWaterOps {
    MapWater* (*create)();
    MapWater* (*import)(u32 size, const u8* data, const char16_t* names);
    void (*destroy)(MapWater* water);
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

struct MapPathOps {
    PathContext* (*create)(const u32 identifier[4], const MapPathEntry* entries, u32 count);
    PathContext* (*import)(const u32 identifier[4], u32 size, const u8* data, MsProgress* progress);
    void (*destroy)(PathContext* path);
    bool (*bloat)(u32 generation, MapBloatContext* context, u32 format, u32 size, const u8* data,
                  TerrainObject* terrain, Props* props, ZonesObject* zones, MapCollision* collision,
                  MsProgress* progress, TArray<u8>* out);
};

struct MapEnvironmentOps {
    EnvState* (*create)(const MapRect& rect);
    EnvState* (*import)(const MapRect& rect, u32 size, const u8* data, const char16_t* names,
                        TerrainObject* terrain, MapWater* water);
    void (*destroy)(EnvState* environment);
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
};

struct MapSightOps {
    MapSight* (*create)(const u32 identifier[4], const MapRect& rect);
    MapSight* (*import)(const u32 identifier[4], const MapRect& rect, u32 size, const u8* data);
    void (*destroy)(MapSight* sight);
    bool (*bloat)(MapBloatContext* context, u32 format, u32 size, const u8* data, Props* props,
                  ZonesObject* zones, MsProgress* progress, TArray<u8>* out);
};

struct MapSoundOps {
    MapSounds* (*create)(const MapRect& rect, EnvState* environment);
    MapSounds* (*import)(const MapRect& rect, u32 size, const u8* data, const char16_t* names);
    void (*destroy)(MapSounds* sounds);
};

struct MapCubeMapOps {
    MapCubeMaps* (*create)();
    MapCubeMaps* (*import)(u32 size, const u8* data, const char16_t* names);
    void (*destroy)(MapCubeMaps* cubeMaps);
};

struct MapVisDataOps {
    MapVisData* (*import)(const MapRect& rect, u32 size, const u8* data);
    void (*destroy)(MapVisData* visData);
};

struct MapOccludersOps {
    MapOccluders* (*create)();
    MapOccluders* (*import)(u32 size, const u8* data, const char16_t* names);
    void (*destroy)(MapOccluders* occluders);
};

struct MapPathMeshOps {
    MapPathMesh* (*create)();
    MapPathMesh* (*import)(u32 size, const u8* data);
    void (*destroy)(MapPathMesh* mesh);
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
