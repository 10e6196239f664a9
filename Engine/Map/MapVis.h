#pragma once
// Which 192-unit cells around the camera can be seen at all: a horizon sweep
// over a 272 x 272 window of cell heights, kept as bit masks at five
// resolutions for terrain, props, zones, shores and the agent view.
// Layer 0 holds the visible cells, layer 1 those where the line of sight
// reaches the water. Process-wide; interactive thread only.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct MapRect;
struct MapVisData;

constexpr u32 MAP_VIS_CELLS = 272;
constexpr u32 MAP_VIS_LEVELS = 5;
constexpr u32 MAP_VIS_LAYERS = 2;
constexpr float MAP_VIS_CELL_SIZE = 192.0f;
constexpr float MAP_VIS_DEFAULT_BIAS = 240.0f;
constexpr u32 MAP_VIS_BLOCK_VERTICES = 33;  // a 3072-unit block's terrain vertices a side

struct MapVisSpan {
    i32 first;
    i32 end;  // columns first <= c < end can be seen
};

// Where a query's heights and view come from.
struct MapVisSource {
    const MapRect* rect;
    // 33 x 33 terrain heights from vertex (column, row) of the map's 96-unit
    // grid, row by row; false (or none) reads as flat ground at 0.
    bool (*blockHeights)(void* user, i32 column, i32 row, float* out);
    void* user;
    const MapVisData* visData;  // refines the blocks' tops; may be null
    // The view's column span of each window row, for cells whose corner
    // (west, north) is `corner`; none: every column.
    void (*cull)(void* user, const float corner[2], MapVisSpan spans[MAP_VIS_CELLS]);
};

// The window and sweep state tests look into.
struct MapVisState {
    i32 originColumn, originRow;  // 96-unit cells
    i32 cameraColumn, cameraRow;  // 192-unit cells of the window
    float cameraHeight;
    float waterThreshold;
    float highestTop;
    float bias;
    float mapWest, mapNorth;  // the last query's map corner the window counts from
};

// Returns whether water can be seen; *changed when the masks' sweep changed.
u32 MapVisQueryFrom(const MapVisSource& source, float x, float y, float z, float waterZ, u32* changed);
// The current map's: its terrain row, visibility data and the view's grid culling.
u32 MapVisQuery(float x, float y, float z, float waterZ, u32* changed);
// Level k has 272 >> k rows of ((272 >> k) + 31) >> 5 words.
const TArray<u32>* MapVisGetMask(u32 layer, u32 level);
void MapVisInvalidate();
void MapVisFillAll();
void MapVisSetHeightBias(float bias);
// Frees the masks and the cache; the next query starts afresh.
void MapVisReset();
// Bit 0 visible, bit 1 water seen, for cell (column, row) of a map grid of
// 192 << level units (rows from the north edge); 0 outside the window.
u32 MapVisCellMarks(u32 level, u32 column, u32 row);
// Whether a query has built the masks since the last reset.
bool MapVisHasMasks();
// The refinement by the visibility data (on by default); invalidates.
void MapVisToggleRefinement();
const MapVisState* MapVisGetState();
// The window's cell {top, bottom} at (column, row), for tests.
void MapVisGetCell(u32 column, u32 row, float* top, float* bottom);
// Whether bit (column, row) of a level-0 layer is set before frustum clipping.
bool MapVisLayerBit(u32 layer, u32 column, u32 row);
