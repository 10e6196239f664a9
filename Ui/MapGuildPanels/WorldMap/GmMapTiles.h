#pragma once
// The map view's full-resolution tiles and its fog of war: tiles of grid A
// stream in from the archive while they lie near the visible rectangle, fade
// in, and go again 10 s after they were last near it; their vertex weights
// and the fog textures of grid C carry the character's explored cells.
#include <vector>

#include "Ui/MapGuildPanels/WorldMap/GmMapView.h"

constexpr u32 GM_MAP_TILE_PIXELS = 512;
constexpr u32 GM_MAP_TILE_CELLS = 16;  // explored cells a tile side
constexpr u32 GM_MAP_TILE_VERTICES = GM_MAP_TILE_CELLS * GM_MAP_TILE_CELLS * 4;
constexpr u32 GM_MAP_TILE_INDICES = GM_MAP_TILE_CELLS * GM_MAP_TILE_CELLS * 6;
constexpr u32 GM_MAP_TILE_FORMAT = 0x301;  // {x, y, z, u, v, w, w}
constexpr u32 GM_MAP_TILE_FLOATS = 7;
constexpr float GM_MAP_TILE_FADE = 0.25f;   // seconds
constexpr float GM_MAP_TILE_EVICT = 10.0f;  // seconds after the last touch
constexpr u32 GM_MAP_TILE_FOG_FILE = 52024;
constexpr u32 GM_MAP_FOG_TEXEL = 8;  // map pixels
constexpr u32 GM_MAP_FOG_MARGIN = 16;  // texels around a refreshed rectangle

// Whether tiles may be made: untried until the first tile material meets
// the device, then accepted or refused for good.
enum : u32 {
    GM_MAP_TILES_REFUSED = 0,
    GM_MAP_TILES_UNTRIED = 1,
    GM_MAP_TILES_ACCEPTED = 2,
};

// The 9-bit neighbourhood of explored cell (x, y): bit k for the cell at
// (x + k mod 3 - 1, y + k / 3 - 1); cells off the grid, past the bit array
// or without one count as unexplored.
u32 GmMapExploredMask(i64 x, i64 y);
// The corner weights of a cell by its mask: top left, top right, bottom
// left, bottom right, each a count of four bits over 4.
void GmMapCornerWeights(u32 mask, float out[4]);
// The geometry of the tile at (column, row): 16 x 16 quads of one explored
// cell each, GM_MAP_TILE_FLOATS floats a vertex.
void GmMapTileGeometry(u32 column, u32 row, float* vertices, u16* indices);
// One DXT3 block row after row for the explored cells from (cellX, cellY),
// `across` x `down` blocks; colour halves are left as they are.
void GmMapFogFillBlocks(i64 cellX, i64 cellY, u32 across, u32 down, u8* blocks);

// Where one fog refresh writes: fog texture `texture` (column + row x grid
// C columns) at texel (x, y), a sub-image of width x height.
struct GmMapFogPatch {
    u32 texture;
    u32 x, y, width, height;
};
// The patches a refresh of map-pixel rectangle (x0, y0, x1, y1) writes.
std::vector<GmMapFogPatch> GmMapFogPatches(const CMapView* view, float x0, float y0, float x1, float y1);

// The hooks the view runs by default.
void GmMapTilesStep(CMapView* view, float dt);
void GmMapTilesTouch(CMapView* view);
void GmMapTilesAdd(CMapView* view, float x);
void GmMapFogCompute(CMapView* view);
// Tile geometry and fog around the rectangle after the explored cells grew.
void GmMapTilesRefresh(CMapView* view, float x0, float y0, float x1, float y1);
// Releases the cache with every model and file; the view may build again.
void GmMapTilesDestroy(CMapView* view);

// What a test may read of the cache.
struct GmMapTileInfo {
    i32 column, row;
    float fade, lastTouch;
    bool file, model, loading, fading;
};
std::vector<GmMapTileInfo> GmMapTilesList(const CMapView* view);
u32 GmMapTilesState(const CMapView* view);    // GM_MAP_TILES_*; untried without a cache
u32 GmMapTilesBuckets(const CMapView* view);  // 0 without a cache
HGrModel GmMapTileModel(const CMapView* view, i32 column, i32 row);
