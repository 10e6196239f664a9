#pragma once
// The Locations component: two lists of placed map locations. The map file
// delivers them packed (Stripped level); the bloat step expands them to the
// records the import copies straight into the lists.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapCompOps.h"

constexpr u32 LOC_MAGIC = 0x090923F8;
constexpr u32 LOC_LISTS = 2;
constexpr u32 LOC_TAG_END = 255;

#pragma pack(push, 1)
struct LocHeader {
    u32 magic;
    u32 zero;
};
// Bloated data and memory.
struct LocRecord {
    float x, y;
    float value;    // the packed u16 x 65535 / 65536
    float heading;  // radians
};
// Stripped data.
struct LocPackedRecord {
    float x, y;
    u8 heading;  // x 2 pi / 256
    u16 value;
};
#pragma pack(pop)
static_assert(sizeof(LocHeader) == 8);
static_assert(sizeof(LocRecord) == 16);
static_assert(sizeof(LocPackedRecord) == 11);

struct MapLocations {
    TArray<LocRecord> lists[LOC_LISTS];
};

MapLocations* LocCreate();
// Bloated data; null when it is broken.
MapLocations* LocImport(u32 size, const u8* data);
void LocDestroy(MapLocations* locations);
// Stripped data to Bloated data, appended to `out`.
bool LocBloat(u32 size, const u8* data, TArray<u8>* out);

extern const MapLocationsOps g_mapLocationsOps;
