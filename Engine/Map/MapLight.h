#pragma once
// The map's placed point lights, and the visibility data: per 3072-unit
// block of the map a run-length coded profile of cell tops that refines the
// visibility cells.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Graphics/GrLight.h"
#include "Engine/Map/MapCompOps.h"

constexpr u32 MAP_LIGHT_MAGIC = 0x4554494C;  // "LITE"
constexpr u8 MAP_LIGHT_VERSION = 2;
constexpr u32 MAP_VISDATA_MAGIC = 0x44534956;  // "VISD"
constexpr u32 MAP_VISDATA_VERSION = 0;
constexpr u32 MAP_VISDATA_NONE = 0xFFFFFFFF;
constexpr u32 MAP_VISDATA_ENTRIES = 256;  // 16 x 16 cells of a block

#pragma pack(push, 1)
struct MapLightHeader {
    u32 magic;
    u8 version;
    u16 count;
};
struct MapLightRecord {
    i32 x, y, z;
    u32 rangeNear, rangeFar;
    u8 color[3];  // blue, green, red
    u8 intensity;
};
struct MapVisDataHeader {
    u32 magic;
    u32 version;
    u32 bias;
    u32 bodySize;
};
struct MapVisDataProfileHead {
    float base;
    float scale;
};
#pragma pack(pop)
static_assert(sizeof(MapLightHeader) == 7);
static_assert(sizeof(MapLightRecord) == 24);
static_assert(sizeof(MapVisDataHeader) == 16);
static_assert(sizeof(MapVisDataProfileHead) == 8);

struct MapLightDef {
    float x, y, z;
    u32 color;  // a colour word: blue, green, red, alpha 0
    float intensity;
    float rangeNear, rangeFar;
};

struct MapLight {
    TArray<MapLightDef> defs;
    TArray<HGrLight> lights;
};

// The intensity a record's byte stands for: -30 to 29.77.
float MapLightIntensity(u8 byte);
MapLight* MapLightCreate();
// False when the header is wrong or the records do not fit; the set is then
// left as it was.
bool MapLightImport(MapLight* set, u32 size, const u8* data);
void MapLightDestroy(MapLight* set);

struct MapVisData {
    u32 width = 0;  // blocks
    u32 height = 0;
    TArray<u8> body;
};

// One entry of a block's cells as the visibility keeps it; only `top` is
// refined.
struct MapVisDataEntry {
    float top;
    u32 other;
};
static_assert(sizeof(MapVisDataEntry) == 8);

// Null when the data is wrong or any profile is broken (logged); hands the
// header's bias to the visibility only for usable data.
MapVisData* MapVisDataImport(const MapRect& rect, u32 size, const u8* data);
void MapVisDataDestroy(MapVisData* set);
// Lowers the tops of `entries` to the block's profile; a block outside the
// data or without a profile leaves them as they are.
void MapVisDataQuery(const MapVisData* set, i32 cx, i32 cy, MapVisDataEntry entries[MAP_VISDATA_ENTRIES]);

extern const MapLightOps g_mapLightOps;
extern const MapVisDataOps g_mapVisDataOps;
