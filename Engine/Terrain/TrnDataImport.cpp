/*
 * Builds a terrain from the sized form of its map component by running a table of steps over one
 * read cursor. The header step creates the terrain and leaves it in a context shared by the steps,
 * and later steps fill its grids, tables and overlay, so their order matters as much as that of
 * the chunks. Grid bodies are checked for exact size before they are copied. The first step to
 * return false ends the run, and the entry function then destroys the half-built terrain.
 */
#include "Engine/Terrain/TrnDataImport.h"

#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnDataBloat.h"

namespace {

constexpr u32 kTile = TRN_CHUNK_CELLS;
constexpr float kMaxElevation = 1.5707964f;
constexpr float kLeastLevel = 0.01f;
// Wider than any grid from anywhere in it.
constexpr float kMaxRadius = 4096.0f;

// Reaches the steps through their context pointer. terrain stays null until Header creates it, so
// the steps that use it rely on Header having run.
struct Import {
    const float* bounds;
    u32 createFlags;
    TrnTerrain* terrain;
};

Import& Context(void* p) {
    return *static_cast<Import*>(p);
}

u64 Samples(const TrnTerrain* t) {
    return u64(t->cellsX) * t->cellsY;
}

// The next chunk with `tag`, its body within the data; the cursor moves
// past it.
bool ReadChunk(const u8** cursor, const u8* end, u32 tag, const u8** body, u32* size) {
    if (!MsChunkRead(TRN_DATA_SIZED, cursor, end, tag, size))
        return false;
    *body = *cursor;
    *cursor += *size;
    return true;
}

// As ReadChunk for a body of exactly `expected` bytes.
bool ReadChunkOf(const u8** cursor, const u8* end, u32 tag, u64 expected, const u8** body) {
    u32 size = 0;
    return ReadChunk(cursor, end, tag, body, &size) && size == expected;
}

// Tile-major data into a tiled grid; the extra column and row copy the last
// real ones.
void ImportGrid(MapIter* grid, const u8* body) {
    const u32 tileBytes = kTile * kTile * grid->elemSize;
    // The last tile column and row hold only the extra samples and are left out: with 3 x 2 tiles
    // the data supplies 2, and body moves on by 2 x tileBytes.
    for (u32 ty = 0; ty + 1 < grid->tilesY; ++ty)
        for (u32 tx = 0; tx + 1 < grid->tilesX; ++tx, body += tileBytes)
            MemCopy(grid->tiles[ty * grid->tilesX + tx], body, tileBytes);
    for (u32 y = 0; y < grid->h; ++y)
        MemCopy(MapIterElem(grid, grid->w, y), MapIterElem(grid, grid->w - 1, y), grid->elemSize);
    // Runs to x == w, so the corner is copied from the column filled just above; with the two
    // loops swapped it would take a value not yet set.
    for (u32 x = 0; x <= grid->w; ++x)
        MemCopy(MapIterElem(grid, x, grid->h), MapIterElem(grid, x, grid->h - 1), grid->elemSize);
}

// u8 n and n bytes, in a body of exactly n + 1 bytes.
bool ReadList(const u8** cursor, const u8* end, u32 tag, u32* count, const u8** values) {
    const u8* body;
    u32 size = 0;
    // The size is tested before body[0] is read, since an empty body has no count byte. A list of
    // 3 values needs a size of 4.
    if (!ReadChunk(cursor, end, tag, &body, &size) || size == 0 || size != u32(body[0]) + 1)
        return false;
    *count = body[0];
    *values = body + 1;
    return true;
}

bool Start(const u8** cursor, const u8* end, void*) {
    TrnSizedStart in;
    if (u64(end - *cursor) < sizeof in)
        return false;
    MemCopy(&in, *cursor, sizeof in);
    *cursor += sizeof in;
    return in.magic == TRN_DATA_MAGIC && in.version == TRN_DATA_VERSION;
}

bool Header(const u8** cursor, const u8* end, void* p) {
    Import& im = Context(p);
    const u8* body;
    if (!ReadChunkOf(cursor, end, TRN_TAG_HEADER, sizeof(TrnSizedHeader), &body))
        return false;
    TrnSizedHeader h;
    MemCopy(&h, body, sizeof h);
    // The product is taken in 64 bits so that it cannot wrap; 4096 x 4096 is the limit itself and
    // still passes. The negated comparisons also refuse values that are not numbers.
    if (u64(h.cellsX) * h.cellsY > TRN_DATA_MAX_SAMPLES || h.cellsX % kTile || h.cellsY % kTile ||
        !(h.viewDistance >= 0.0f) || !(h.elevation >= 0.0f && h.elevation <= kMaxElevation))
        return false;
    TrnTerrain* t = TrnCreateObject(im.bounds, im.createFlags);
    if (!t)
        return false;
    // Stored before the size check below, so that a refusal there or in a later step leaves it for
    // TrnImportSteps to destroy.
    im.terrain = t;
    // The grids are sized from the bounds; data of another size would not
    // fit them.
    if (t->cellsX != h.cellsX || t->cellsY != h.cellsY) {
        LogPrintfA(2, "Terrain: The data's %u x %u cells do not fit the map's %u x %u.", h.cellsX, h.cellsY,
                   t->cellsX, t->cellsY);
        return false;
    }
    float radius = h.viewDistance * 0.00032552084f;
    // An infinite view distance passes the check above and is capped here, before the conversion
    // to an integer.
    if (!(radius <= kMaxRadius))
        radius = kMaxRadius;
    const u32 rounded = MathRoundToUInt(radius);
    // A view distance of 30720 gives 10, while 3072 gives 1 and is raised to 3.
    t->update.radius = rounded > 3 ? rounded : 3;
    // Levels below the least (or not numbers) take the least.
    const float ambient = h.ambient, diffuse = h.diffuse;
    TrnTexSetAmbient(&t->texture, ambient >= kLeastLevel ? ambient : kLeastLevel);
    TrnTexSetElevation(&t->texture, h.elevation);
    TrnTexSetShadeColour(&t->texture, h.shadeColour);
    TrnTexSetDiffuse(&t->texture, diffuse >= kLeastLevel ? diffuse : kLeastLevel);
    return true;
}

bool Heights(const u8** cursor, const u8* end, void* p) {
    TrnTerrain* t = Context(p).terrain;
    const u8* body;
    if (!ReadChunkOf(cursor, end, TRN_TAG_HEIGHTS, Samples(t) * 4, &body))
        return false;
    // A height that is no number would reach the bounds of its chunk's model.
    for (u64 i = 0; i < Samples(t); ++i) {
        float h;
        // Copied out because nothing aligns the body for a float.
        MemCopy(&h, body + 4 * i, 4);
        if (!std::isfinite(h)) {
            LogPrintfA(2, "Terrain: Height %u of the data is not a finite number.", u32(i));
            return false;
        }
    }
    ImportGrid(&t->map.heights, body);
    TrnMapComputeRanges(&t->map);
    return true;
}

bool Types(const u8** cursor, const u8* end, void* p) {
    TrnTerrain* t = Context(p).terrain;
    const u8* body;
    // One byte a cell. ImportGrid takes its length from the grid's elemSize and has no end to
    // check against, so this size must agree with it.
    if (!ReadChunkOf(cursor, end, TRN_TAG_TYPES, Samples(t), &body))
        return false;
    ImportGrid(&t->map.types, body);
    return true;
}

bool TypeBytes(const u8** cursor, const u8* end, void* p) {
    u32 n;
    const u8* values;
    if (!ReadList(cursor, end, TRN_TAG_TYPE_BYTES, &n, &values))
        return false;
    TrnMapSetTypeBytes(&Context(p).terrain->map, n, values);
    return true;
}

bool TypeValues(const u8** cursor, const u8* end, void* p) {
    u32 n;
    const u8* bytes;
    if (!ReadList(cursor, end, TRN_TAG_TYPE_VALUES, &n, &bytes))
        return false;
    u32 values[255];
    // The top bit is dropped: 0x85 becomes 5. The array holds the largest count a u8 can give.
    for (u32 i = 0; i < n; ++i)
        values[i] = bytes[i] & 0x7F;
    TrnMapSetTypeValues(&Context(p).terrain->map, n, values);
    return true;
}

bool CellBits(const u8** cursor, const u8* end, void* p) {
    TrnTerrain* t = Context(p).terrain;
    const u8* body;
    // Two bits a cell, so 64 x 32 cells take 512 bytes. The cursor is already past the body and
    // serves as its end for the reader below.
    if (!ReadChunkOf(cursor, end, TRN_TAG_CELL_BITS, Samples(t) / 4, &body))
        return false;
    return TrnMapReadCellBits(&t->map.cellBits, &body, *cursor) != 0;
}

bool Light(const u8** cursor, const u8* end, void* p) {
    TrnTerrain* t = Context(p).terrain;
    const u8* body;
    if (!ReadChunkOf(cursor, end, TRN_TAG_LIGHT, Samples(t), &body))
        return false;
    ImportGrid(&t->map.light, body);
    return true;
}

bool Shadows(const u8** cursor, const u8* end, void* p) {
    TrnTerrain* t = Context(p).terrain;
    const u8* body;
    u32 size = 0;
    if (!ReadChunk(cursor, end, TRN_TAG_SHADOWS, &body, &size))
        return false;
    // The records fill the chunk exactly.
    return TrnMapShadowRead(&t->map.shadows, &body, *cursor) && body == *cursor;
}

bool Overlay(const u8** cursor, const u8* end, void* p) {
    const u8* const at = *cursor;
    // The chunk is optional: another tag rewinds the cursor and leaves the chunk to End. Starting
    // from TRN_TAG_END makes a read that sets no tag count as no overlay.
    u32 tag = TRN_TAG_END, size = 0;
    const bool fits = MsChunkReadAny(TRN_DATA_SIZED, cursor, end, &tag, &size);
    if (tag != TRN_TAG_OVERLAY) {
        *cursor = at;
        return true;
    }
    // Tested only once the tag is known, so that a damaged overlay is refused and not taken as
    // missing.
    if (!fits || size != sizeof(TrnOverlayValues))
        return false;
    TrnOverlayValues v;
    MemCopy(&v, *cursor, sizeof v);
    *cursor += sizeof v;
    TrnTexSetOverlay(&Context(p).terrain->texture, nullptr, v.strength, v.scale, v.nScale, v.height);
    return true;
}

bool End(const u8** cursor, const u8* end, void*) {
    const u8* body;
    return ReadChunkOf(cursor, end, TRN_TAG_END, 0, &body);
}

// In the order of the chunks. Header comes before the steps that use the terrain, and Overlay
// directly before End, which reads the chunk Overlay rewinds to.
const TrnDataStep kSteps[] = {
    {Start, 0.04f},     {Header, 0.1f},  {Heights, 0.1f},  {Types, 0.1f},    {TypeBytes, 0.1f}, {TypeValues, 0.1f},
    {CellBits, 0.1f},   {Light, 0.12f},  {Shadows, 0.12f}, {Overlay, 0.04f}, {End, 0.12f},
};

}  // namespace

// On success the caller owns the terrain. The texture names are not used here.
TrnTerrain* TrnImportSteps(const float mapBounds[4], u32 createFlags, const u8* data, u32 dataSize,
                           const char16_t*, MsProgress* progress) {
    ASSERT(mapBounds);
    Import im = {mapBounds, createFlags, nullptr};
    if (TrnDataRunSteps(kSteps, sizeof kSteps / sizeof kSteps[0], data, dataSize, &im, progress))
        return im.terrain;
    if (im.terrain)
        TrnDestroy(im.terrain);
    return nullptr;
}
