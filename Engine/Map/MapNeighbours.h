#pragma once
// What the map code asks of the subsystems it cannot call directly: the
// model system's texture-map mode, the visibility cells, the sound system
// (above the map in the layer order) and the terrain's preferences and
// texture conversion. The program installs the real operations; until then
// the defaults do nothing (the terrain preference keeps its limits), and the
// visibility is the map's own (MapVis.h).
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

struct TerrainObject;
struct MapObject;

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

    // The frame's neighbours; a null entry takes the default.
    void (*sndSetListener)(const float position[3], const float forward[3]) = nullptr;
    void (*sndUpdate)() = nullptr;
    void (*modelViewChanged)(const float eye[3], const float direction[3]) = nullptr;
    // Nesting counter: 1 enters, 0 leaves.
    void (*modelSuspendImpostors)(u32 enter) = nullptr;
    void (*modelStillPicture)(u32 on) = nullptr;
    // The cells around the eye, with the water level in the map's downward
    // z; returns whether the visibility changed, *water whether water shows.
    u32 (*visQuery)(const float eye[3], float waterZ, u32* water) = nullptr;
    // Every mask bit set: this frame treats every cell as visible.
    void (*visFillAll)() = nullptr;
    void (*visDebugDraw)() = nullptr;
    void (*visDebugRender)(u32 pass, TArray<HandleRecord*>* list) = nullptr;
    void (*visToggleDebug)() = nullptr;
    void (*overlaysInvalidate)(MapObject* map) = nullptr;
    void (*overlaysRender)(MapObject* map, float seconds, TArray<HandleRecord*>* list) = nullptr;
};

const MapNeighbours* MapDefaultNeighbours();
// The entries above the frame's must be given; null restores the defaults.
void MapSetNeighbours(const MapNeighbours* neighbours);
const MapNeighbours* MapNeighboursInUse();
