#pragma once
// The map markers on the compass: each marker's icon copied once into a
// page of 16 icon cells, drawn as a quad where the marker lies (on the
// disc's edge beyond the range), where the player has explored the map.
#include <vector>

#include "Client/Char/ChCliQuest.h"
#include "Text/ConstItem.h"
#include "Ui/Game/Compass/CompassCanvas.h"
#include "Ui/Game/Compass/CompassLayers.h"

constexpr u32 COMPASS_MARKER_CELLS = 16;  // icon cells a page
constexpr float COMPASS_MARKER_PICK = 9.0f / 4096;

// What the markers read of the character client and the world map; the
// markers themselves come through the compass's neighbours (`marker`).
struct CompassMarkerSources {
    u32 (*next)(u32* cursor, ChCliMarkerInfo* out);  // 0 after the last
    void (*exploredSize)(u32* width, u32* height);
    const u32* (*exploredBits)(u32* words);
    bool (*revealed)();  // the world map shows the whole map
    void (*teamAdjust)(u32 team, ColorAdjust* out);
};
const CompassMarkerSources* CompassMarkerDefaultSources();
void CompassMarkerSetSources(const CompassMarkerSources* s);  // null: the defaults

CompassMarkers* CompassMarkerCreate(const CompassRect& disc);
// The marker for a flag pin at a world point (the last of equals), or 0.
u32 CompassMarkerNearWorld(CompassMarkers* layer, float x, float y);

// What a test reads of the layer.
struct CompassMarkerView {
    struct Entry {
        u32 number;
        bool visible;
        i32 slot;  // -1: none
        float drawnX, drawnY;
    };
    std::vector<Entry> entries;  // by marker number
    std::vector<std::vector<CompassLineVertex>> pages;  // the last update's vertices
    std::vector<HGrTexture> textures;                  // of the pages
    i64 grid[4];                                        // explored-grid rectangle
    u32 highlighted;
};
CompassMarkerView CompassMarkerInspect(CompassMarkers* layer);
