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

// The map's own picture is cut into DXT1 tiles of 256 x 256 pixels (64 x 64
// blocks of 8 bytes, block rows of 4 pixels).
constexpr u32 GM_MAP_IMAGE_TILE = 256;
constexpr u32 GM_MAP_DXT1_TILE_BYTES = (GM_MAP_IMAGE_TILE / 4) * (GM_MAP_IMAGE_TILE / 4) * 8;
// Tile (column, row), counted from the top left, of a DXT1 picture of
// width x height pixels whose blocks are `source` (`size` bytes) into `out`
// (GM_MAP_DXT1_TILE_BYTES): zero bytes past the picture's right and bottom
// edges. False, with `out` zero, when the source is shorter than the picture.
bool GmMapCutDxt1Tile(const u8* source, u64 size, u32 width, u32 height, u32 column, u32 row, u8* out);
