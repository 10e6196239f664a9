#pragma once
// The terrain of a map: a grid of 96-unit cells in 32 x 32-cell chunks,
// anchored at the top-left corner of its bounds. Cell columns count from
// the left bound x0, rows downward from the top bound y1; grid vertex
// (c, r) lies at (x0 + 96 c, y1 - 96 r).
#include "Base/rtl/Types.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Terrain/TrnChunk.h"
#include "Engine/Terrain/TrnMap.h"
#include "Engine/Terrain/TrnTask.h"
#include "Engine/Terrain/TrnTex.h"
#include "Engine/Terrain/TrnUpdate.h"

constexpr u32 TRN_MAX_CELLS = 4096;  // a side
constexpr float TRN_CELL_UNITS = 96.0f;
constexpr float TRN_BLANK_HEIGHT = -100.0f;

// Create flags of the map.
enum : u32 {
    TRN_CREATE_FLOOR = 0x01,          // nothing lies below z = 0
    TRN_CREATE_OVERLAY_NAME = 0x08,   // the first texture name is the overlay
    TRN_CREATE_OPTIONAL_MODE = 0x20,  // the texture state's optional mode
};

struct TrnTerrain {
    u32 kind;  // always 0
    u32 cellsX, cellsY;
    u32 chunksX, chunksY;
    u32 createFlags;
    float bounds[4];  // x0, y0, x1, y1, widened to whole chunks
    TrnMap map;
    TrnChunkTable chunks;
    TrnTaskQueue tasks;
    TrnTex texture;
    TrnUpdate update;
    u32 debugChunkLines;  // non-zero: chunks are drawn with their border walls
};

// Cells across and down for map bounds (x0, y0, x1, y1): the extent over 96
// rounded, then up to a multiple of 32 (64 for none); `adjusted` keeps x0
// and y1 and spans the cells. False for extents that are negative, not
// numbers or more than 4096 cells.
bool TrnSizeFromBounds(const float bounds[4], u32* cellsX, u32* cellsY, float adjusted[4]);

// A terrain with every member set up and no data in its grids; null (with a
// log line) for bounds TrnSizeFromBounds refuses.
TrnTerrain* TrnCreateObject(const float bounds[4], u32 createFlags);
// A blank terrain: flat at -100, type 0, clear shadows, lit as flat ground.
TrnTerrain* TrnCreate(const float bounds[4], u32 createFlags);
// A terrain from the sized form of its map component (TrnDataImport.h);
// null, with "Terrain: Failed to import data." logged, when it is refused.
// `textureNames`: zero-ended UTF-16 names ended by an empty one; with
// TRN_CREATE_OVERLAY_NAME the first is the overlay, the others name the
// layers.
TrnTerrain* TrnImport(const float mapBounds[4], u32 createFlags, const u8* data, u32 dataSize,
                      const char16_t* textureNames, MsProgress* progress);
// Runs the queued work once (unless paused), then frees everything.
void TrnDestroy(TrnTerrain* terrain);

// The terrain as the map's component table runs it (create, import,
// destroy, bloat then import); installed by the owner of the map's
// component operations.
struct MapTerrainOps;
extern const MapTerrainOps g_trnMapTerrainOps;
// The heights the environment's cloud alpha textures read: the vertex
// rectangle and one vertex's height; installed with the operations above.
struct EnvTerrainHeights;
extern const EnvTerrainHeights g_trnEnvTerrainHeights;
// The map component's height grid (TrnMapCopyHeights), for the path-map
// build; false when the terrain has no cells.
struct TerrainObject;
bool TrnMapObjectCopyHeights(TerrainObject* terrain, u32 size[2], TArray<float>* heights);
// TrnPrefsApply on the map component's terrain.
void TrnMapObjectApplyPrefs(TerrainObject* terrain);
