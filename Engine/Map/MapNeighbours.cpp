#include "Engine/Map/MapNeighbours.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"

namespace {

const MapNeighbours kDefaults = {
    [](u32) {},
    [] {},
    [] {},
    [](u32) {},
    // The terrain's own limits.
    [](u32 kind, u32 value) { ASSERT(kind == 1 ? value <= 3 : kind == 2 && value <= 4); },
    [](TerrainObject*) {},
    [](u32, const u8*, TArray<u8>*) {
        LogPrintfA(2, "Map: no terrain to convert a terrain texture");
        return false;
    },
};

MapNeighbours s_neighbours = kDefaults;

}  // namespace

const MapNeighbours* MapDefaultNeighbours() {
    return &kDefaults;
}

void MapSetNeighbours(const MapNeighbours* n) {
    if (!n) {
        s_neighbours = kDefaults;
        return;
    }
    ASSERT(n->modelSetTextureMapMode && n->visInvalidate && n->visReset && n->sndStopAll);
    ASSERT(n->terrainSetPreference && n->terrainApplyPreferences && n->terrainConvertTexture);
    s_neighbours = *n;
}

const MapNeighbours* MapNeighboursInUse() {
    return &s_neighbours;
}
