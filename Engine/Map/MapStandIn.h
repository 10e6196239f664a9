#pragma once
// Stand-in components for the rows whose component does not exist yet:
// small objects that honour the handler contract (create and import make an
// object, destroy frees it, bloat keeps the source bytes). Tests record
// their calls and make chosen operations fail.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapCompOps.h"

enum MapStandInOp : u32 {
    MAP_STANDIN_CREATE,
    MAP_STANDIN_IMPORT,
    MAP_STANDIN_DESTROY,
    MAP_STANDIN_BLOAT,
    MAP_STANDIN_SET_TERRAIN,
    MAP_STANDIN_SET_ENVIRONMENT,
    MAP_STANDIN_APPLY,
    MAP_STANDIN_RESET,
};

struct MapStandInCall {
    u32 component;  // MapComponentId
    u32 op;         // MapStandInOp
    u32 size;       // data bytes handed in
    bool hasData;
    bool hasNames;
    u32 names;  // names in the list handed in
};

// Bits are (1 << component).
struct MapStandInSettings {
    TArray<MapStandInCall>* record = nullptr;  // calls are appended when given
    u32 failImport = 0;                        // import gives null (or false)
    u32 failBloat = 0;                         // bloat returns false
    u32 convertBloat = 0;                      // bloat appends its converted form
};
// Null restores the defaults: nothing recorded, nothing fails, nothing converted.
void MapStandInConfigure(const MapStandInSettings* settings);

// A converting stand-in's output: this byte followed by the source bytes.
constexpr u8 MapStandInMark(u32 component) {
    return u8(0xA0 + component);
}

// Map Parameters stand-in: the 41-byte record {u32 magic, u8 version 2,
// rectangle, format word, identifier}; the file name is not used.
constexpr u32 MAP_STANDIN_PARAMS_MAGIC = 0x5943EEEF;
constexpr u32 MAP_STANDIN_PARAMS_SIZE = 41;

extern const MapTerrainOps g_mapStandInTerrain;
extern const MapZonesOps g_mapStandInZones;
extern const MapPropsOps g_mapStandInProps;
extern const MapWaterOps g_mapStandInWater;
extern const MapMissionOps g_mapStandInMission;
extern const MapPathOps g_mapStandInPath;
extern const MapEnvironmentOps g_mapStandInEnvironment;
extern const MapLocationsOps g_mapStandInLocations;
extern const MapParamsOps g_mapStandInParams;
extern const MapCollisionOps g_mapStandInCollision;
extern const MapLightOps g_mapStandInLight;
extern const MapShoreOps g_mapStandInShore;
extern const MapSightOps g_mapStandInSight;
extern const MapSoundOps g_mapStandInSound;
extern const MapCubeMapOps g_mapStandInCubeMap;
extern const MapVisDataOps g_mapStandInVisData;
extern const MapOccludersOps g_mapStandInOccluders;
extern const MapPathMeshOps g_mapStandInPathMesh;

// Every row a stand-in, for tests of the drivers alone.
extern const MapComponentOps g_mapStandInComponentOps;
