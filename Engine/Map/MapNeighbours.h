#pragma once
// What the map code asks of the subsystems it cannot call directly: the
// model system's texture-map mode, the visibility cells, the sound system
// (above the map in the layer order) and the terrain's preferences and
// texture conversion. The program installs the real operations; until then
// the defaults do nothing (the terrain preference keeps its limits).
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct TerrainObject;

struct MapNeighbours {
    // Process-wide; switching it releases the model system's cached objects.
    void (*modelSetTextureMapMode)(u32 on);
    void (*visInvalidate)();
    // Releases the visibility debug model.
    void (*visReset)();
    void (*sndStopAll)(u32 fadeMs);
    // Kind 1 (water reflections) at most 3, kind 2 (terrain) at most 4.
    void (*terrainSetPreference)(u32 kind, u32 value);
    void (*terrainApplyPreferences)(TerrainObject* terrain);
    // A downloaded terrain texture file in its stored form.
    bool (*terrainConvertTexture)(u32 size, const u8* data, TArray<u8>* out);
};

const MapNeighbours* MapDefaultNeighbours();
// Every entry must be given; null restores the defaults.
void MapSetNeighbours(const MapNeighbours* neighbours);
const MapNeighbours* MapNeighboursInUse();
