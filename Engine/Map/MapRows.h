#pragma once
// The current map and the operations of the rows that made its components,
// as the frame and the queries reach them. A null table or entry: the
// component answers nothing.
#include "Base/rtl/Assert.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCompOps.h"

// The current map, which must exist.
inline MapObject* MapNeed() {
    MapObject* map = MapGetCurrent();
    ASSERT(map != nullptr);
    return map;
}

inline const MapComponentOps& MapRows() {
    return *MapDataGetComponentOps();
}

inline const MapEnvFrameOps* MapRowEnv(const MapObject* map) {
    return map->environment ? MapRows().environment->frame : nullptr;
}

inline const MapPropsFrameOps* MapRowProps(const MapObject* map) {
    return map->props ? MapRows().props->frame : nullptr;
}

// Null when the map has no path data to ask.
inline const MapPathQueryOps* MapRowPath(const MapObject* map) {
    return map->path ? MapRows().path->queries : nullptr;
}

inline float MapWaterHeight(MapObject* map) {
    const MapWaterOps& water = *MapRows().water;
    return map->water && water.surfaceHeight ? water.surfaceHeight(map->water) : 0.0f;
}
