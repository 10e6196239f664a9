/*
 * Holds the map-wide terrain arrays and converts cell bits and shadow records between stored and
 * in-memory form. TrnMapCreate sizes the grids and the shadow store; after that the height ranges
 * follow the heights only when TrnMapComputeRanges runs. Shadow records hold raw pointers into two
 * buffers of their store: cellShadow, laid out once at creation, and runs, which
 * TrnMapShadowDefault and TrnMapShadowRead refill before pointing each record into it again. Code
 * that resizes either buffer must therefore set the records' pointers anew.
 */
#include "Engine/Terrain/TrnMap.h"

#include <bit>
#include <limits>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Space.h"
#include "Engine/Terrain/TrnCodecShadow.h"

namespace {

constexpr u32 kMaxCells = 4096;
constexpr u32 kImageBits = TRN_SHADOW_ROW_BITS * TRN_SHADOW_ROWS;

// Grows the array by n bytes and copies data to the new end. The sum is checked in 64 bits, where
// it cannot wrap.
void Append(TArray<u8>* out, const void* data, u32 n) {
    u32 at = out->Count();
    ASSERT(u64(at) + n <= MEM_MAX_SIZE);
    out->GrowTo(at + n, at + n);
    // A record of size 0 can have null runs, so nothing is copied for it.
    if (n)
        MemCopy(out->Ptr() + at, data, n);
}

// Puts the value together low byte first, so the result does not depend on the machine's byte
// order and p needs no alignment.
u32 ReadU32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

// The ranges are half-open: adjacent ones do not overlap, and an empty one overlaps nothing.
// Addresses are compared as integers because the pointers may belong to different arrays.
bool Overlaps(const void* a, u32 aBytes, const void* b, u32 bBytes) {
    auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    return aBytes && bBytes && pa < pb + bBytes && pb < pa + aBytes;
}

}  // namespace

void TrnShadowStoreCreate(TrnShadowStore* store, u32 chunksX, u32 chunksY) {
    u32 n = chunksX * chunksY;
    store->chunksX = chunksX;
    store->chunksY = chunksY;
    // The buffer gets its full size before the records take addresses in it; chunk 3 starts at
    // byte 3 * 128 = 384.
    store->cellShadow.SetCapacity(n * TRN_CELL_SHADOW_BYTES, n * TRN_CELL_SHADOW_BYTES);
    MemZero(store->cellShadow.Ptr(), n * TRN_CELL_SHADOW_BYTES);
    store->records.SetCapacity(n, n);
    for (u32 k = 0; k < n; ++k)
        store->records[k] = {0, nullptr, store->cellShadow.Ptr() + k * TRN_CELL_SHADOW_BYTES};
    store->runs.SetChunk(256);
}

void TrnShadowStoreDestroy(TrnShadowStore* store) {
    store->runs.Free();
    store->cellShadow.Free();
    store->records.Free();
    store->chunksX = store->chunksY = 0;
}

void TrnMapCreate(TrnMap* map, u32 cellsX, u32 cellsY) {
    ASSERT(cellsX && cellsX % TRN_CHUNK_CELLS == 0 && cellsX <= kMaxCells);
    ASSERT(cellsY && cellsY % TRN_CHUNK_CELLS == 0 && cellsY <= kMaxCells);
    map->cellsX = cellsX;
    map->cellsY = cellsY;
    MapIterCreate(&map->heights, cellsX, cellsY, 4);
    // A chunk is 32 x 32 = 1024 cells, hence the shift by 10: 64 x 32 cells make 2 chunks.
    u32 chunks = (cellsX * cellsY) >> 10;
    map->ranges.SetCapacity(chunks, chunks);
    MemZero(map->ranges.Ptr(), chunks * sizeof(TrnHeightRange));
    MapIterCreate(&map->types, cellsX, cellsY, 1);
    MapIterCreate(&map->light, cellsX, cellsY, 1);
    TrnShadowStoreCreate(&map->shadows, cellsX / TRN_CHUNK_CELLS, cellsY / TRN_CHUNK_CELLS);
    map->cellBits.w = cellsX;
    map->cellBits.h = cellsY;
    // At 2 bits a cell four cells share a byte, so 64 x 32 cells take 512 bytes.
    u32 bitBytes = cellsX * cellsY / 4;
    map->cellBits.bytes.SetCapacity(bitBytes, bitBytes);
    MemZero(map->cellBits.bytes.Ptr(), bitBytes);
}

void TrnMapDestroy(TrnMap* map) {
    map->cellBits.bytes.Free();
    TrnShadowStoreDestroy(&map->shadows);
    MapIterDestroy(&map->light);
    map->typeBytes.Free();
    map->typeValues.Free();
    MapIterDestroy(&map->types);
    map->ranges.Free();
    MapIterDestroy(&map->heights);
    map->cellsX = map->cellsY = 0;
}

// The copy reads the float out of byte storage without relying on its alignment or type.
float TrnMapHeight(const TrnMap* map, u32 x, u32 y) {
    float h;
    MemCopy(&h, MapIterElem(&map->heights, x, y), 4);
    return h;
}

// Leaves map->ranges as they were; TrnMapComputeRanges has to run after the last change.
void TrnMapSetHeight(TrnMap* map, u32 x, u32 y, float h) {
    MemCopy(MapIterElem(&map->heights, x, y), &h, 4);
}

void TrnMapComputeRanges(TrnMap* map) {
    const u32 chunksX = map->cellsX / TRN_CHUNK_CELLS, chunksY = map->cellsY / TRN_CHUNK_CELLS;
    // 33 vertices a side, so neighbouring chunks both count the border they share.
    const u32 side = TRN_CHUNK_CELLS + 1;
    for (u32 cy = 0; cy < chunksY; ++cy)
        for (u32 cx = 0; cx < chunksX; ++cx) {
            float least = std::numeric_limits<float>::infinity();
            float greatest = -least;
            TileGridIter it;
            TileGridIterInit(&it, &map->heights,
                             {cx * TRN_CHUNK_CELLS, cy * TRN_CHUNK_CELLS, cx * TRN_CHUNK_CELLS + side,
                              cy * TRN_CHUNK_CELLS + side});
            // The iterator hands out runs of adjacent vertices that can end inside a row. So n
            // counts to 33 across runs, and TileGridIterNext follows every run, the last of a row
            // included.
            for (u32 row = 0; row < side; ++row)
                for (u32 n = 0; n < side; TileGridIterNext(&it))
                    for (const u8* p = it.cur; p < it.runEnd; p += 4, ++n) {
                        float h;
                        MemCopy(&h, p, 4);
                        // A NaN height fails both comparisons and leaves the range alone.
                        if (h < least)
                            least = h;
                        if (h > greatest)
                            greatest = h;
                    }
            map->ranges[cx + cy * chunksX] = {least, greatest};
        }
}

void TrnMapSetTypeValues(TrnMap* map, u32 count, const u32* values) {
    // The whole capacity is checked, since SetCapacity may replace the old buffer before the copy
    // reads from values.
    ASSERT(!Overlaps(values, count * 4, map->typeValues.Ptr(), map->typeValues.Capacity() * 4));
    map->typeValues.SetCapacity(count, count);
    if (count)
        MemCopy(map->typeValues.Ptr(), values, count * 4);
}

void TrnMapSetTypeBytes(TrnMap* map, u32 count, const u8* bytes) {
    ASSERT(!Overlaps(bytes, count, map->typeBytes.Ptr(), map->typeBytes.Capacity()));
    map->typeBytes.SetCapacity(count, count);
    if (count)
        MemCopy(map->typeBytes.Ptr(), bytes, count);
}

int TrnMapReadCellBits(TrnCellBits* cellBits, const u8** cursor, const u8* end) {
    const u32 rowBytes = cellBits->w / 4;
    const u32 total = rowBytes * cellBits->h;
    const u8* in = *cursor;
    // The full size is checked before the first copy, so short input leaves both the grid and the
    // cursor unchanged.
    if (end < in || u64(end - in) < total)
        return 0;
    const u32 tileRowBytes = TRN_CHUNK_CELLS / 4;
    // With w = 64 a grid row has 16 bytes, and row r of tile (1, 0) lands at byte r * 16 + 8.
    for (u32 ty = 0; ty < cellBits->h / TRN_CHUNK_CELLS; ++ty)
        for (u32 tx = 0; tx < cellBits->w / TRN_CHUNK_CELLS; ++tx)
            for (u32 r = 0; r < TRN_CHUNK_CELLS; ++r, in += tileRowBytes)
                MemCopy(cellBits->bytes.Ptr() + (ty * TRN_CHUNK_CELLS + r) * rowBytes + tx * tileRowBytes, in,
                        tileRowBytes);
    *cursor = in;
    return 1;
}

void TrnMapShadowDefault(TrnMap* map) {
    TrnShadowStore* store = &map->shadows;
    u8* image = static_cast<u8*>(SpaceAlloc(TRN_SHADOW_IMAGE_BYTES, true));
    // The encoder writes straight into the store's buffer, which first gets room for a whole image
    // and is then cut to the n bytes used.
    store->runs.GrowTo(TRN_SHADOW_IMAGE_BYTES, TRN_SHADOW_IMAGE_BYTES);
    u8* runs = store->runs.Ptr();
    u32 n = TrnCodecShadowEncode(image, TRN_SHADOW_ROW_BITS, TRN_SHADOW_ROW_STRIDE, TRN_SHADOW_ROWS, runs,
                                 runs + TRN_SHADOW_IMAGE_BYTES);
    SpaceFree(image);
    ASSERT(n <= TRN_SHADOW_IMAGE_BYTES);
    store->runs.SetCount(n);
    MemZero(store->cellShadow.Ptr(), store->cellShadow.Count());
    // All records point at the same n bytes. TrnMapShadowWrite still writes them out once per
    // record, so reading that back gives each chunk its own run bytes.
    for (TrnShadowRecord& r : store->records) {
        r.size = n;
        r.runs = runs;
    }
}

bool TrnMapShadowDecode(const TrnMap* map, u32 cx, u32 cy, u8* image) {
    const TrnShadowStore* store = &map->shadows;
    ASSERT(cx < store->chunksX && cy < store->chunksY);
    const TrnShadowRecord& r = store->records[cx + cy * store->chunksX];
    if (r.size == 0) {
        // The conversion's blank record, for components stored without shadows.
        MemZero(image, TRN_SHADOW_IMAGE_BYTES);
        return true;
    }
    return TrnCodecShadowDecode(r.runs, r.size, image, TRN_SHADOW_ROW_BITS, TRN_SHADOW_ROW_STRIDE, TRN_SHADOW_ROWS);
}

int TrnMapShadowWrite(const TrnShadowStore* store, TArray<u8>* out) {
    for (const TrnShadowRecord& r : store->records) {
        // Low byte first, the order ReadU32 expects.
        u8 size[4] = {u8(r.size), u8(r.size >> 8), u8(r.size >> 16), u8(r.size >> 24)};
        Append(out, size, 4);
        Append(out, r.runs, r.size);
        Append(out, r.cellShadow, TRN_CELL_SHADOW_BYTES);
    }
    return 1;
}

int TrnMapShadowRead(TrnShadowStore* store, const u8** cursor, const u8* end) {
    const u8* const start = *cursor;
    if (end < start)
        return 0;
    // Everything is checked before the store changes: a bad record leaves
    // the previous records (and what points into them) intact.
    u64 total = 0;
    const u8* in = start;
    for (u32 k = 0; k < store->records.Count(); ++k) {
        if (end - in < 4)
            return 0;
        u32 n = ReadU32(in);
        in += 4;
        // The sum is taken in 64 bits, as a size near 2^32 would wrap in 32 and pass.
        if (u64(end - in) < u64(n) + TRN_CELL_SHADOW_BYTES)
            return 0;
        u64 bits = 0;
        // Adds up the image bits the runs cover: a byte of 255 counts as 254, others as
        // themselves, so 255, 10 cover 264 bits. The limit is 272 * 272 = 73984.
        for (u32 i = 0; i < n; ++i)
            bits += in[i] == 255 ? 254 : in[i];
        if (bits > kImageBits)
            return 0;
        total += n;
        in += n + TRN_CELL_SHADOW_BYTES;
    }
    // All runs go into one buffer, so their sum must fit as well as each record.
    if (total > MEM_MAX_SIZE)
        return 0;

    store->runs.SetCapacity(u32(total), 0);
    in = start;
    for (u32 k = 0; k < store->records.Count(); ++k) {
        TrnShadowRecord& r = store->records[k];
        r.size = ReadU32(in);
        // Null while the buffer fills; the next loop sets the pointers from its final address.
        r.runs = nullptr;
        Append(&store->runs, in + 4, r.size);
        MemCopy(r.cellShadow, in + 4 + r.size, TRN_CELL_SHADOW_BYTES);
        in += 4 + r.size + TRN_CELL_SHADOW_BYTES;
    }
    const u8* runs = store->runs.Ptr();
    // Runs lie back to back in record order: sizes 10, 0, 5 start at bytes 0, 10, 10.
    // TrnMapShadowDecode knows the empty record by its size, not its pointer.
    for (TrnShadowRecord& r : store->records) {
        r.runs = runs;
        runs += r.size;
    }
    *cursor = in;
    return 1;
}
