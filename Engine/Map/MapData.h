#pragma once
// The map file: one chunked file whose chunks each carry one component's
// data (or its file-name list) at one data level. The component table and
// the map kinds' component lists drive create, load, free and the
// Stripped-to-Bloated conversion ("bloat"); the drivers know no component's
// data and call each row's handlers.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapObject.h"
#include "Engine/Map/MsProgress.h"

enum MapComponentId : u32 {
    MAP_COMP_HEADER = 0,
    MAP_COMP_EDITOR_OLD = 1,
    MAP_COMP_TERRAIN = 2,
    MAP_COMP_ZONES = 3,
    MAP_COMP_PROPS = 4,
    MAP_COMP_OBSOLETE_1 = 5,
    MAP_COMP_WATER = 6,
    MAP_COMP_MISSION = 7,
    MAP_COMP_PATH = 8,
    MAP_COMP_ENVIRONMENT = 9,
    MAP_COMP_LOCATIONS = 10,
    MAP_COMP_OBSOLETE_2 = 11,
    MAP_COMP_PARAMS = 12,
    MAP_COMP_EDITOR = 13,
    MAP_COMP_COLLISION = 14,
    MAP_COMP_LIGHT = 15,
    MAP_COMP_SHORE = 16,
    MAP_COMP_SIGHT = 17,
    MAP_COMP_SOUND = 18,
    MAP_COMP_CUBEMAP = 19,
    MAP_COMP_VISDATA = 20,
    MAP_COMP_OCCLUDERS = 21,
    MAP_COMP_PATHMESH = 22,
    MAP_COMP_COUNT = 23,
};

enum MapLevel : u32 {
    MAP_LEVEL_RAW = 0,
    MAP_LEVEL_STRIPPED = 1,
    MAP_LEVEL_BLOATED = 2,
    MAP_LEVEL_COUNT = 3,
};

enum MapKind : u32 {
    MAP_KIND_CLIENT = 0,
    MAP_KIND_EDITOR_RAW = 1,
    MAP_KIND_SERVER = 2,
    MAP_KIND_EDITOR_BLOATED = 3,
    MAP_KIND_COUNT = 4,
};

constexpr u32 MAP_CHUNK_DEPENDENCIES = 0x1000000;

// The chunk of a component's data at a level; its file-name list is the
// same id with MAP_CHUNK_DEPENDENCIES added.
u32 MapChunkId(u32 component, u32 level);
inline u32 MapDependencyChunkId(u32 component, u32 level) {
    return MapChunkId(component, level) | MAP_CHUNK_DEPENDENCIES;
}

// The Header component's data.
constexpr u32 MAP_HEADER_MAGIC = 0x39871124;
constexpr u32 MAP_HEADER_VERSION = 3;
#pragma pack(push, 1)
struct MapHeader {
    u32 magic;
    u32 version;
};
#pragma pack(pop)
static_assert(sizeof(MapHeader) == 8);

// Shared by the bloat handlers of one run. The Map Parameters step fills the
// parameters; the others leave the objects they built from their own output
// for the later steps. The run destroys the objects when it ends.
struct MapBloatContext {
    MapParams params;
    Props* props;
    ZonesObject* zones;
    TerrainObject* terrain;
    MapCollision* collision;
};

// Handler contracts. `level` is the kind's data level (the target level for
// bloat); `names` a double-zero-terminated list of file names, or null.
// Create makes the component's default; false when it cannot be made for
// the map's parameters (the component has said why).
using MapCreateFn = bool (*)(MapSize size, u32 kind, u32 level, MsProgress* progress, MapObject* map);
using MapDestroyFn = void (*)(u32 level, MapObject* map);
using MapImportFn = bool (*)(u32 level, const char16_t* fileName, u32 kind, u32 size,
                             const u8* data, const char16_t* names, MsProgress* progress,
                             MapObject* map);
using MapWriteFn = void (*)(TArray<u8>* out);
// Success with nothing appended to `out` means: keep the source bytes.
using MapBloatFn = bool (*)(u32 level, u32 kind, u32 size, const u8* data, const char16_t* names,
                            MapBloatContext* context, MsProgress* progress, TArray<u8>* out);

struct MapComponent {
    MapCreateFn create;
    MapDestroyFn destroy;
    MapImportFn import;
    MapWriteFn write[3];  // never called by the drivers
    MapBloatFn bloat;
    void* spare;
    float weight;  // stored, not consulted: the drivers share ranges evenly
    const char16_t* name;
};

constexpr u32 MAP_KIND_NO_DEPENDENCIES = 1;  // the bloat skips the file-name list

struct MapKindEntry {
    u32 component;
    u32 flags;
};

struct MapKindDesc {
    u32 count;
    const MapKindEntry* list;  // load order, relied on
    u32 level;
    u32 outputVersion;  // chunked-file version of bloated output
};

extern const MapComponent g_mapComponents[MAP_COMP_COUNT];
extern const MapKindDesc g_mapKinds[MAP_KIND_COUNT];
extern const char16_t* const g_mapLevelNames[MAP_LEVEL_COUNT];

// The Header row's writer: the 8-byte record.
void MapHeaderWrite(TArray<u8>* out);

// `fileName` is a path or an archive pseudo file name; messages show it, the
// Map Parameters import hashes it into the identifier.
MapObject* MapDataCreate(u32 kind, MapSize size, MsProgress* progress);
MapObject* MapDataLoad(u32 kind, const char16_t* fileName, const u8* data, u32 size,
                       MsProgress* progress);
void MapDataFree(MapObject* map);

// Returns the name to store for `name` (never null), usually in `buffer`.
using MapNameResolver = const char16_t* (*)(const char16_t* name, u32 chars, char16_t* buffer,
                                            void* user);
// Appends the file converted to `level` (0..2) to `out`.
bool MapDataBloat(const char16_t* fileName, const u8* data, u32 size, u32 kind, u32 level,
                  MsProgress* progress, TArray<u8>* out, MapNameResolver resolver, void* user);
