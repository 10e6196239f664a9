// The current map and the map-wide settings.
#include "Base/rtl/Assert.h"
#include "Base/rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapNeighbours.h"
#include "Engine/Map/MapParams.h"

namespace {

// Indexed by kind, so the debug views start off, water at 2 and terrain at 3. The values belong to
// the process and outlast any one map.
u32 s_detail[MAP_DETAIL_KINDS] = {0, 2, 3};

MapObject* Current() {
    MapObject* map = MapGetCurrent();
    ASSERT(map);
    return map;
}

}  // namespace

MapObject* MapGetCurrent() {
    return static_cast<MapObject*>(PropGetSlot(MAP_PROP_SLOT));
}

// Takes ownership of `map`. Passing the map that is already current would free it and then store
// the dead pointer, hence the assert. The slot changes only after the free, so MapGetCurrent still
// returns the old map while its components are destroyed.
void MapSetCurrent(MapObject* map) {
    MapObject* old = MapGetCurrent();
    ASSERT(!map || map != old);
    // A map set in place of another unloads it as MapUnload does: its
    // looping sounds would play on with nobody left to stop them.
    if (old && map) {
        const MapNeighbours* n = MapNeighboursInUse();
        n->visReset();
        n->sndStopAll(MAP_UNLOAD_FADE_MS);
    }
    if (old)
        MapDataFree(old);
    PropSetSlot(MAP_PROP_SLOT, map);
}

// The resets run even when no map is set. MapSetCurrent skips its own pair for a null map, so they
// are not done twice.
void MapUnload() {
    const MapNeighbours* n = MapNeighboursInUse();
    n->visReset();
    n->sndStopAll(MAP_UNLOAD_FADE_MS);
    MapSetCurrent(nullptr);
}

bool MapIsLoaded() {
    return MapGetCurrent() != nullptr;
}

i32 MapGetMissionId() {
    return Current()->missionId;
}

void MapSetMissionId(i32 id) {
    Current()->missionId = id;
}

void MapGetBounds(MapRect* out) {
    *out = Current()->params.rect;
}

void MapGetMissionView(float eye[3], float target[3]) {
    const MapMission& m = Current()->mission;
    for (u32 i = 0; i < 3; ++i) {
        eye[i] = m.eye[i];
        target[i] = m.target[i];
    }
}

const MissionPoint* MapGetMissionPoint(u32 list, u32 index) {
    return MissionGetPoint(&Current()->mission, list, index);
}

u32 MapGetMissionPointCount(u32 list) {
    return MissionGetCount(&Current()->mission, list);
}

u32 MapGetDetail(u32 kind) {
    ASSERT(kind < MAP_DETAIL_KINDS);
    return s_detail[kind];
}

// The value is stored and passed on without a range check; the debug kind stays in this table
// only.
void MapSetDetail(u32 kind, u32 value) {
    if (kind >= MAP_DETAIL_KINDS)
        return;
    s_detail[kind] = value;
    if (kind != MAP_DETAIL_DEBUG)
        MapNeighboursInUse()->terrainSetPreference(kind, value);
}

void MapApplyTerrainDetail() {
    if (MapObject* map = MapGetCurrent())
        MapNeighboursInUse()->terrainApplyPreferences(map->terrain);
}
