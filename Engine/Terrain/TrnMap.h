#pragma once
// Everything the terrain knows per grid vertex or cell for the whole map,
// loaded chunks or not: heights, vertex types and their two tables, light
// bytes, a 2-bit value per cell and every chunk's shadow record. The vertex
// grids are tiled (Engine/Map/MapIter.h) with column W and row H copying
// column W - 1 and row H - 1.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapIter.h"

constexpr u32 TRN_CHUNK_CELLS = 32;
constexpr u32 TRN_CELL_SHADOW_BYTES = 128;  // 32 x 32 bits, 4 bytes a cell row
constexpr u32 TRN_SHADOW_BLANK_SIZE = 544;  // runs of an all-clear image

struct TrnHeightRange {
    float least, greatest;
};

struct TrnShadowRecord {
    u32 size;         // run bytes
    const u8* runs;   // into the store's run buffer
    u8* cellShadow;   // TRN_CELL_SHADOW_BYTES
};

struct TrnShadowStore {
    TArray<TrnShadowRecord> records;  // row-major by chunk
    u32 chunksX = 0, chunksY = 0;
    TArray<u8> cellShadow;            // 128 bytes a chunk
    TArray<u8> runs;                  // every chunk's run bytes
};

struct TrnCellBits {
    u32 w = 0, h = 0;
    TArray<u8> bytes;  // row-major, w / 4 bytes a row, 4 cells a byte
};

struct TrnMap {
    u32 cellsX = 0, cellsY = 0;
    MapIter heights;                 // f32
    TArray<TrnHeightRange> ranges;   // per chunk, row-major
    MapIter types;                   // u8: the vertex's layer number
    TArray<u32> typeValues;          // per type
    TArray<u8> typeBytes;            // per type; its length is the type count
    MapIter light;                   // u8
    TrnShadowStore shadows;
    TrnCellBits cellBits;
};

// Cells multiples of 32; grids zeroed, records {0, null}.
void TrnMapCreate(TrnMap* map, u32 cellsX, u32 cellsY);
void TrnMapDestroy(TrnMap* map);

float TrnMapHeight(const TrnMap* map, u32 x, u32 y);
void TrnMapSetHeight(TrnMap* map, u32 x, u32 y, float h);

// Least and greatest of each chunk's 33 x 33 vertex heights.
void TrnMapComputeRanges(TrnMap* map);

// The tables become copies of the entries given (which must not lie in them).
void TrnMapSetTypeValues(TrnMap* map, u32 count, const u32* values);
void TrnMapSetTypeBytes(TrnMap* map, u32 count, const u8* bytes);

// W x H / 4 bytes stored tile by tile (32 rows of 8 bytes a tile, tiles
// row-major) into the row-major grid; 0 (nothing read) when fewer remain.
int TrnMapReadCellBits(TrnCellBits* cellBits, const u8** cursor, const u8* end);

void TrnShadowStoreCreate(TrnShadowStore* store, u32 chunksX, u32 chunksY);
void TrnShadowStoreDestroy(TrnShadowStore* store);

// Every chunk shares one encoded blank image; cell shadows cleared.
void TrnMapShadowDefault(TrnMap* map);
// The chunk's 272 x 272-bit image, 34 bytes a row; false when its runs are
// damaged. A record without runs is a clear image.
bool TrnMapShadowDecode(const TrnMap* map, u32 cx, u32 cy, u8* image);
// Per record: u32 size, the run bytes, the 128 cell-shadow bytes.
int TrnMapShadowWrite(const TrnShadowStore* store, TArray<u8>* out);
// The records back from that form. 0, with the store and the cursor left as
// they were, when a record runs past `end` or its runs cover more than a
// whole image.
int TrnMapShadowRead(TrnShadowStore* store, const u8** cursor, const u8* end);
