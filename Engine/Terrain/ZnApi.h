#pragma once
// The zones of a map: polygons that scatter models over the terrain from
// their definitions. The map creates, imports, bloats and destroys them
// through its component table.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Terrain/ZnDef.h"
#include "Engine/Terrain/ZnMap.h"
#include "Engine/Terrain/ZnModel.h"
#include "Engine/Terrain/ZnZone.h"
#include "Engine/Terrain/ZnZonePop.h"

struct TerrainObject;
struct EnvState;
struct MapZonesOps;
struct ZonesObject;

constexpr u32 ZN_DATA_MAGIC = 0x59220320;
constexpr u32 ZN_DATA_VERSION = 10;

enum ZnDataTag : u32 {
    ZN_TAG_DEFS = 1,
    ZN_TAG_GROUND_COVER = 2,
    ZN_TAG_ZONES = 3,
    ZN_TAG_COVERAGE = 4,
    ZN_TAG_END = 255,
};

// Packed and sized per-layer and per-model bytes of a definition record.
constexpr u32 ZN_LAYER_BYTES = 25;
constexpr u32 ZN_MODEL_BYTES = 8;

// Packed zone altitude: code x 50000 / 65536 - 25000.
constexpr float ZN_ALTITUDE_STEP = 0.762939453125f;
constexpr float ZN_ALTITUDE_BASE = -25000.0f;

struct ZoneSet {
    ZnDefTable defs;
    ZnModelTables models;
    ZnZoneStore store;
    ZnGrid grid;
    ZnPop pop;
    float bounds[4];
    u32 mapFlags;
    TerrainObject* terrain;
    EnvState* environment;
    u32 fadeEnabled;
};

ZoneSet* ZnCreate(const float bounds[4], u32 mapFlags);
// Null when the sized data cannot be read. `names` is the map's list of
// zero-terminated file names ending with an empty one, or null.
ZoneSet* ZnImport(const float bounds[4], u32 mapFlags, const u8* data, u32 size, const char16_t* names);
// Appends the sized form of packed data; false (and nothing usable) when it
// cannot be read.
bool ZnBloat(const float bounds[4], u32 mapFlags, const u8* data, u32 size, TArray<u8>* out);
void ZnDestroy(ZoneSet* zones);
void ZnSetTerrain(ZoneSet* zones, TerrainObject* terrain);
void ZnSetEnvironment(ZoneSet* zones, EnvState* environment);
void ZnSetFadeEnabled(ZoneSet* zones, u32 enable);
// Moves the level windows and rebuilds the draw lists when the camera or
// the target moved.
void ZnUpdateCamera(ZoneSet* zones, const float camera[3], const float target[3]);
// Pass 0 the main view, 1 the reflection: appends the graphics models to
// draw and advances animation and sway.
void ZnGatherModels(ZoneSet* zones, u32 pass, float seconds, float swayRate, i32 stamp,
                    TArray<HandleRecord*>* list);
// Every model of the whole map at levels first..4, without making models,
// one record each (those of scale x obstacle radius 0 dropped with
// `dropZero`). The windows are refilled afterwards.
void ZnEnumerateAll(ZoneSet* zones, u32 firstLevel, u32 dropZero, TArray<ZnPlacement>* out);
// The same on the map's object: the path and sight builders' export.
void ZnExportPlacements(ZonesObject* zones, u32 firstLevel, u32 dropZero, TArray<ZnPlacement>* out);

// The map's Zones row.
extern const MapZonesOps g_znMapZonesOps;

// Shared by the import and the bloat.
ZoneSet* ZnNewSet(const float bounds[4], u32 mapFlags, bool partition);
