#pragma once
// Tiled grids: W x H elements of 4 or 1 bytes (W, H multiples of 32) kept in
// 32 x 32-element tiles, plus one extra column and one extra row of elements
// (x = W, y = H) so that a block's (n + 1) x (n + 1) window is addressable.
// Element (x, y) is element (x & 31, y & 31), row-major, of tile
// (x >> 5, y >> 5). The extra column's tiles only use their column 0 and the
// extra row's only their row 0: they are packed into shared pages, 32 tiles
// to a page, interleaved.
//
// Storage is one block: the W/32 x H/32 full tiles row-major, then the pages
// of the extra column, then those of the extra row, all zero-filled.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct MapIter {
    u32 w = 0, h = 0;
    u32 tilesX = 0, tilesY = 0;  // w / 32 + 1, h / 32 + 1
    TArray<u8*> tiles;           // row-major; tiles[0] is the block
    u32 elemSize = 0;            // 4 or 1

    MapIter() = default;
    MapIter(const MapIter&) = delete;
    MapIter& operator=(const MapIter&) = delete;
    ~MapIter();
};

void MapIterCreate(MapIter* grid, u32 w, u32 h, u32 elemSize);
void MapIterDestroy(MapIter* grid);
// Bytes of the block of a w x h grid.
u64 MapIterBlockSize(u32 w, u32 h, u32 elemSize);
// Address of element (x, y); x <= w and y <= h.
u8* MapIterElem(const MapIter* grid, u32 x, u32 y);

// Rectangles of elements, x1 and y1 exclusive.
struct TileGridRect {
    u32 x0, y0, x1, y1;
};

// Walks a rectangle in runs: `cur` .. `runEnd` are the contiguous elements
// of one row inside one tile, starting at (x, y). The caller counts the rows
// it reads; past the last one the iterator points outside the rectangle.
struct TileGridIter {
    const MapIter* grid;
    TileGridRect rect;
    u32 x, y;  // element at the start of the run
    u32 xEnd;  // column after the run
    u8* cur;
    u8* runEnd;
};

// The rectangle must lie within (w + 1) x (h + 1). Positions at (x0, y0).
void TileGridIterInit(TileGridIter* it, const MapIter* grid, TileGridRect rect);
// Back to (x0, y0) of the rectangle already set.
void TileGridIterRestart(TileGridIter* it);
// Positions at (x, y); the run ends at the tile's edge or at x1. An element
// that has no storage (x > w or y > h) positions at (0, 0) instead.
void TileGridIterBegin(TileGridIter* it, u32 x, u32 y);
// The next run along the row, else the start of the next row.
void TileGridIterNext(TileGridIter* it);
// The 4-byte element (x, y) of the iterator's grid.
u32 TileGridGet(const TileGridIter* it, u32 x, u32 y);
float TileGridGetFloat(const TileGridIter* it, u32 x, u32 y);
