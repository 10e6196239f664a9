/*
 * Creates and destroys zone sets and connects them to the map. ZnNewSet builds a set from its
 * parts and ZnDestroy takes it apart again; the setters and per-frame calls between them store a
 * value or hand the whole set to the grid. The Map functions at the end convert the map's
 * rectangles, handle type and argument order, and g_znMapZonesOps offers them to the map as a
 * table.
 */
#include "Engine/Terrain/ZnApi.h"

#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Map/MapCompOps.h"

// The set is constructed in place in MemAlloc memory, so it must be released through ZnDestroy and
// not with delete. The partition flag reaches both the zone store and the grid. Terrain and
// environment stay null until their setters run.
ZoneSet* ZnNewSet(const float bounds[4], u32 mapFlags, bool partition) {
    auto* zones = new (MemAlloc(sizeof(ZoneSet), 0, __FILE__, __LINE__)) ZoneSet();
    for (u32 i = 0; i < 4; ++i)
        zones->bounds[i] = bounds[i];
    zones->mapFlags = mapFlags;
    zones->terrain = nullptr;
    zones->environment = nullptr;
    zones->fadeEnabled = 1;
    ZnDefInit(&zones->defs);
    ZnModelInit(&zones->models);
    ZnZoneStoreInit(&zones->store, bounds, partition);
    // The bloat's scratch set has no windows.
    ZnGridInit(&zones->grid, bounds, partition);
    ZnPopInit(&zones->pop);
    return zones;
}

ZoneSet* ZnCreate(const float bounds[4], u32 mapFlags) {
    return ZnNewSet(bounds, mapFlags, true);
}

// Zones are destroyed while the definitions still exist, because ZnZoneDestroyAll works with the
// definition table; that table therefore goes last. The destructor is called by hand to match the
// placement new, and only then is the memory returned. The terrain and environment pointers are
// not released here.
void ZnDestroy(ZoneSet* zones) {
    ASSERT(zones);
    ZnGridFree(&zones->grid);
    ZnPopFree(&zones->pop);
    ZnZoneDestroyAll(&zones->store, &zones->defs);
    ZnZoneStoreFree(&zones->store);
    ZnModelDestroy(&zones->models);
    ZnDefDestroyAll(&zones->defs);
    zones->~ZoneSet();
    MemFree(zones);
}

void ZnSetTerrain(ZoneSet* zones, TerrainObject* terrain) {
    ASSERT(zones);
    zones->terrain = terrain;
}

void ZnSetEnvironment(ZoneSet* zones, EnvState* environment) {
    ASSERT(zones);
    zones->environment = environment;
}

void ZnSetFadeEnabled(ZoneSet* zones, u32 enable) {
    ASSERT(zones);
    // Stored as exactly 0 or 1, so a caller passing 4 still leaves 1.
    zones->fadeEnabled = enable ? 1 : 0;
}

void ZnUpdateCamera(ZoneSet* zones, const float camera[3], const float target[3]) {
    ASSERT(zones);
    ZnGridUpdateCamera(zones, camera, target);
}

void ZnGatherModels(ZoneSet* zones, u32 pass, float seconds, float swayRate, i32 stamp,
                    TArray<HandleRecord*>* list) {
    ASSERT(zones && list);
    ZnGridGather(zones, pass, seconds, swayRate, stamp, list);
}

void ZnExportPlacements(ZonesObject* zones, u32 firstLevel, u32 dropZero, TArray<ZnPlacement>* out) {
    ZnEnumerateAll(reinterpret_cast<ZoneSet*>(zones), firstLevel, dropZero, out);
}

namespace {

// ZonesObject is the map's opaque name for a ZoneSet. The cast checks nothing, so it holds only
// for pointers that ToMap handed out.
ZoneSet* FromMap(ZonesObject* zones) {
    return reinterpret_cast<ZoneSet*>(zones);
}

ZonesObject* ToMap(ZoneSet* zones) {
    return reinterpret_cast<ZonesObject*>(zones);
}

ZonesObject* MapCreate(const MapRect& rect, u32 format) {
    const float bounds[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
    return ToMap(ZnCreate(bounds, format));
}

// The map passes size before data while ZnImport takes data first. A null result for unreadable
// data goes back to the map as null.
ZonesObject* MapImport(const MapRect& rect, u32 format, u32 size, const u8* data, const char16_t* names) {
    const float bounds[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
    return ToMap(ZnImport(bounds, format, data, size, names));
}

void MapDestroy(ZonesObject* zones) {
    ZnDestroy(FromMap(zones));
}

// Needs no existing zones object: the bounds come from the rectangle in the context, and the
// result goes to out.
bool MapBloat(MapBloatContext* context, u32 format, u32 size, const u8* data, TArray<u8>* out) {
    const MapRect& rect = context->params.rect;
    const float bounds[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
    return ZnBloat(bounds, format, data, size, out);
}

void MapSetTerrain(ZonesObject* zones, TerrainObject* terrain) {
    ZnSetTerrain(FromMap(zones), terrain);
}

void MapSetEnvironment(ZonesObject* zones, EnvState* environment) {
    ZnSetEnvironment(FromMap(zones), environment);
}

void MapUpdate(ZonesObject* zones, const float eye[3], const float target[3]) {
    ZnUpdateCamera(FromMap(zones), eye, target);
}

void MapRender(ZonesObject* zones, u32 pass, float seconds, float sway, u32 frame, MapModelList* list) {
    // The unsigned frame number becomes the signed stamp, so frames from 0x80000000 on arrive as
    // negative values.
    ZnGatherModels(FromMap(zones), pass, seconds, sway, i32(frame), list);
}

// The map's own modes switch the camera-occlusion fade off.
void MapSetUpdates(ZonesObject* zones, u32 on) {
    ZnSetFadeEnabled(FromMap(zones), on);
}

}  // namespace

// Designated initialisers must follow the order in which MapZonesOps declares its members, and a
// member left out would be null.
const MapZonesOps g_znMapZonesOps = {.create = MapCreate,
                                     .import = MapImport,
                                     .destroy = MapDestroy,
                                     .bloat = MapBloat,
                                     .setTerrain = MapSetTerrain,
                                     .setEnvironment = MapSetEnvironment,
                                     .update = MapUpdate,
                                     .render = MapRender,
                                     .setUpdates = MapSetUpdates};
