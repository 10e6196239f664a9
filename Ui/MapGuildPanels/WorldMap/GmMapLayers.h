#pragma once
// What the map window's layers share: the explored test over the character
// client's grid of 32-pixel cells.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapCamera.h"

constexpr float GM_MAP_EXPLORED_CELL = 32.0f;  // map pixels

struct GmMapLayerReaders {
    void (*exploredSize)(u32* columns, u32* rows);
    const TArray<u32>& (*exploredBits)();
};
const GmMapLayerReaders* GmMapLayerDefaultReaders();
void GmMapLayerSetReaders(const GmMapLayerReaders* readers);  // null: the defaults
const GmMapLayerReaders* GmMapLayerReadersInUse();

// Whether map pixel p lies in an explored cell: everything without a grid,
// nothing whose bit lies past the array (or left of or above the grid).
bool GmMapIsExplored(GmMapVec p);
