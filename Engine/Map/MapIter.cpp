/*
 * Stores a 2D grid of 1- or 4-byte elements in 32 x 32 tiles, with one extra column and row at the
 * far edges. All elements share one zeroed block, and a table of tile pointers leads into it. The
 * iterator walks a rectangle in runs that lie contiguous within a tile, finding each start through
 * MapIterElem.
 */
#include "Engine/Map/MapIter.h"

#include <bit>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"

namespace {

constexpr u32 kTile = 32;
constexpr u32 kTileElems = kTile * kTile;

u32 Pages(u32 tiles) {
    return (tiles + kTile - 1) / kTile;
}

}  // namespace

MapIter::~MapIter() {
    MapIterDestroy(this);
}

u64 MapIterBlockSize(u32 w, u32 h, u32 elemSize) {
    // A 64 x 64 grid has 4 full tiles plus Pages(2) + Pages(3) = 2 border pages, so 6 * 1024
    // elements.
    u64 full = u64(w / kTile) * (h / kTile);
    u64 pages = Pages(h / kTile) + Pages(w / kTile + 1);
    return (full + pages) * kTileElems * elemSize;
}

void MapIterCreate(MapIter* grid, u32 w, u32 h, u32 elemSize) {
    ASSERT(grid->tiles.Count() == 0);
    ASSERT(w % kTile == 0 && h % kTile == 0);
    ASSERT(elemSize == 4 || elemSize == 1);
    u64 bytes = MapIterBlockSize(w, h, elemSize);
    ASSERT(bytes <= MEM_MAX_SIZE);
    u8* block = static_cast<u8*>(MEMALLOC(u32(bytes), MEM_FLAG_ZERO));

    u32 across = w / kTile, down = h / kTile;
    grid->w = w;
    grid->h = h;
    grid->tilesX = across + 1;
    grid->tilesY = down + 1;
    grid->elemSize = elemSize;
    grid->tiles.SetCapacity(grid->tilesX * grid->tilesY, grid->tilesX * grid->tilesY);

    const u32 tileBytes = kTileElems * elemSize;
    u8* columnPages = block + u64(across) * down * tileBytes;
    u8* rowPages = columnPages + u64(Pages(down)) * tileBytes;
    for (u32 ty = 0; ty < down; ++ty) {
        for (u32 tx = 0; tx < across; ++tx)
            grid->tiles[ty * grid->tilesX + tx] = block + (u64(ty) * across + tx) * tileBytes;
        // A border tile uses one element per row, 32 apart, so 32 such tiles interleave in one
        // page, each shifted by one element. The extra row below packs its tiles as consecutive
        // 32-element rows instead.
        grid->tiles[ty * grid->tilesX + across] =
            columnPages + u64(ty / kTile) * tileBytes + (ty % kTile) * elemSize;
    }
    for (u32 tx = 0; tx <= across; ++tx)
        grid->tiles[down * grid->tilesX + tx] =
            rowPages + u64(tx / kTile) * tileBytes + (tx % kTile) * kTile * elemSize;
    // MapIterDestroy frees the block through tiles[0], so the first entry must be its start.
    ASSERT(grid->tiles[0] == block);
}

void MapIterDestroy(MapIter* grid) {
    if (grid->tiles.Count())
        MemFree(grid->tiles[0]);
    grid->tiles.Free();
    grid->w = grid->h = grid->tilesX = grid->tilesY = grid->elemSize = 0;
}

u8* MapIterElem(const MapIter* grid, u32 x, u32 y) {
    ASSERT(x <= grid->w && y <= grid->h);
    const u8* tile = grid->tiles[(y >> 5) * grid->tilesX + (x >> 5)];
    return const_cast<u8*>(tile) + (((y & 31) << 5) + (x & 31)) * grid->elemSize;
}

void TileGridIterInit(TileGridIter* it, const MapIter* grid, TileGridRect rect) {
    ASSERT(grid && grid->tiles.Count());
    ASSERT(rect.x0 <= rect.x1 && rect.x1 <= grid->w + 1);
    ASSERT(rect.y0 <= rect.y1 && rect.y1 <= grid->h + 1);
    it->grid = grid;
    it->rect = rect;
    TileGridIterRestart(it);
}

void TileGridIterRestart(TileGridIter* it) {
    TileGridIterBegin(it, it->rect.x0, it->rect.y0);
}

void TileGridIterBegin(TileGridIter* it, u32 x, u32 y) {
    const MapIter* grid = it->grid;
    // Stepping past row h lands back at the origin. TileGridIterNext gives no end signal, so the
    // caller has to count rows itself.
    if (x > grid->w || y > grid->h)
        x = y = 0;
    it->x = x;
    it->y = y;
    it->cur = MapIterElem(grid, x, y);
    // Never past the tile's edge, the rectangle or the grid's last column
    // (the extra column holds one element per row).
    u32 end = (x | 31) + 1;
    // From x = 40 the tile ends at 64; a rectangle ending at 50 cuts the run to 10 elements. If
    // the rectangle ends at or before x, the run is empty.
    if (end > it->rect.x1)
        end = it->rect.x1 > x ? it->rect.x1 : x;
    if (end > grid->w + 1)
        end = grid->w + 1;
    it->xEnd = end;
    it->runEnd = it->cur + (end - x) * grid->elemSize;
}

void TileGridIterNext(TileGridIter* it) {
    if (it->xEnd < it->rect.x1)
        TileGridIterBegin(it, it->xEnd, it->y);
    else
        TileGridIterBegin(it, it->rect.x0, it->y + 1);
}

u32 TileGridGet(const TileGridIter* it, u32 x, u32 y) {
    // Reads by grid coordinates, independent of the iterator's current position.
    ASSERT(it->grid->elemSize == 4);
    u32 v;
    MemCopy(&v, MapIterElem(it->grid, x, y), 4);
    return v;
}

float TileGridGetFloat(const TileGridIter* it, u32 x, u32 y) {
    return std::bit_cast<float>(TileGridGet(it, x, y));
}
