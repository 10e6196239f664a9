#pragma once
// The visibility cells' debug view (map detail 0 = 1): the cell columns
// around the camera coloured by what the sweep marked, and a 256 x 256
// picture of the window's ground and masks on a screen quad.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

constexpr u32 MAP_VIS_DEBUG_CELLS = 32;     // columns a side around the camera cell
constexpr u32 MAP_VIS_DEBUG_PICTURE = 256;  // texture side, one window cell a pixel

// Column colours by marks: hidden, seen, water seen.
constexpr u32 MAP_VIS_DEBUG_HIDDEN = 0xFFC03030u;
constexpr u32 MAP_VIS_DEBUG_SEEN = 0xFF30C030u;
constexpr u32 MAP_VIS_DEBUG_WATER = 0xFF3060E0u;

// Rebuilds the columns and the picture from the last query; nothing before one.
void MapVisDebugDraw();
// Pass 0 adds the column models (bound with the world); pass 1 adds the
// picture's quad, bound to a screen view of its own.
void MapVisDebugRender(u32 pass, TArray<HandleRecord*>* list);
// Closes the models and the texture.
void MapVisDebugFree();

// What the last build holds, for tests: column models by colour (null when
// no column has it), their column counts, the quad and the picture's pixels.
struct MapVisDebugView {
    HandleRecord* columns[3];
    u32 columnCounts[3];
    HandleRecord* quad;
    HandleRecord* texture;
    TArray<u16> pixels;  // RGB 5:6:5, row by row from the window's north edge
};
const MapVisDebugView* MapVisDebugGet();
