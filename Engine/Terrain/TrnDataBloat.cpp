/*
 * Expands the packed form of a terrain's data into the sized form, whose chunks carry their byte
 * counts. TrnDataRunSteps walks a table of steps that share one read cursor and one Bloat context;
 * a step takes its chunk from the cursor, if it has one, and appends the sized one. Header must
 * run before the steps that need the grid size, and Heights before Light, which works from the
 * heights just written. A failing step may leave a half-written chunk, and TrnBloat then cuts the
 * output back to where it began. The last two functions reorder 4-byte items between tiles and
 * plain rows.
 */
#include "Engine/Terrain/TrnDataBloat.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Terrain/TrnBitStore.h"
#include "Engine/Terrain/TrnCodecHeight.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnTexIntensity.h"

namespace {

constexpr u32 kTile = TRN_CHUNK_CELLS;
constexpr u32 kTileSamples = kTile * kTile;

struct Bloat {
    const float* bounds;
    TArray<u8>* out;
    u32 cellsX, cellsY;
    float elevation;
    // An offset and not a pointer, because `out` may move as later chunks are appended.
    u32 heightsAt;  // where the sized heights start in `out`
};

Bloat& Context(void* p) {
    return *static_cast<Bloat*>(p);
}

u32 Samples(const Bloat& b) {
    // Zero until Header has run, which refuses grids above TRN_DATA_MAX_SAMPLES.
    return b.cellsX * b.cellsY;
}

// False, appending nothing, when the array would outgrow a heap block.
bool Append(TArray<u8>* out, const void* data, u32 n) {
    const u32 at = out->Count();
    // Added in 64 bits so that a large n cannot wrap round and pass the test.
    if (u64(at) + n > MEM_MAX_SIZE)
        return false;
    out->SetCount(at + n);
    if (n)
        MemCopy(out->Ptr() + at, data, n);
    return true;
}

bool AppendZeros(TArray<u8>* out, u32 n) {
    const u32 at = out->Count();
    if (u64(at) + n > MEM_MAX_SIZE)
        return false;
    out->SetCount(at + n);
    MemZero(out->Ptr() + at, n);
    return true;
}

bool Take(const u8** cursor, const u8* end, void* dst, u32 n) {
    if (u64(end - *cursor) < n)
        return false;
    MemCopy(dst, *cursor, n);
    *cursor += n;
    return true;
}

bool NextTagIs(const u8* cursor, const u8* end, u32 tag) {
    // Looks without moving, for the chunks that may be absent; a packed tag is one byte, so
    // callers step over it with ++*cursor.
    return cursor < end && *cursor == tag;
}

bool ReadTag(const u8** cursor, const u8* end, u32 tag) {
    return MsChunkRead(TRN_DATA_PACKED, cursor, end, tag, nullptr);
}

// A packed body of n bytes copied into a sized chunk.
bool CopyBody(const u8** cursor, const u8* end, u32 tag, u32 n, TArray<u8>* out) {
    if (!ReadTag(cursor, end, tag) || u64(end - *cursor) < n)
        return false;
    MsChunkBegin(TRN_DATA_SIZED, tag, n, nullptr, out);
    if (!Append(out, *cursor, n))
        return false;
    *cursor += n;
    return true;
}

bool Start(const u8** cursor, const u8* end, void* p) {
    TrnPackedStart in;
    if (!Take(cursor, end, &in, sizeof in) || in.magic != TRN_DATA_MAGIC || in.version != TRN_DATA_VERSION)
        return false;
    const TrnSizedStart sized = {TRN_DATA_MAGIC, TRN_DATA_VERSION};
    return Append(Context(p).out, &sized, sizeof sized);
}

bool Header(const u8** cursor, const u8* end, void* p) {
    Bloat& b = Context(p);
    TrnPackedHeader in;
    if (!ReadTag(cursor, end, TRN_TAG_HEADER) || !Take(cursor, end, &in, sizeof in))
        return false;
    if ((in.sizeWord >> 6 & 3) != 2 || (in.sizeWord >> 8 & 0xFF) != 96)
        return false;
    // A side is stored in one byte as chunks minus one: sizeWord 0x01006080 has 1 in the top byte
    // and 0 in the next, giving 64 x 32 cells. The largest byte, 255, means 8192 cells.
    b.cellsX = ((in.sizeWord >> 24) + 1) * kTile;
    b.cellsY = ((in.sizeWord >> 16 & 0xFF) + 1) * kTile;
    if (u64(b.cellsX) * b.cellsY > TRN_DATA_MAX_SAMPLES) {
        LogPrintfA(2, "Terrain: %u x %u cells are too many.", b.cellsX, b.cellsY);
        return false;
    }
    // The comparison is exact: 64 cells need an extent of 6144, with no rounding as in
    // TrnSizeFromBounds.
    if (b.bounds[2] - b.bounds[0] != TRN_CELL_UNITS * float(b.cellsX) ||
        b.bounds[3] - b.bounds[1] != TRN_CELL_UNITS * float(b.cellsY)) {
        LogPrintfA(2, "Terrain: Map bounds (%g, %g, %g, %g) do not hold %u x %u cells.", double(b.bounds[0]),
                   double(b.bounds[1]), double(b.bounds[2]), double(b.bounds[3]), b.cellsX, b.cellsY);
        return false;
    }
    // Kept in the context as well, because Light derives the sun vector from it.
    b.elevation = float(in.elevationCode) * 282.74335f * 0.000021872265f;
    // The low six bits of sizeWord are scaled by 3072, so 5 gives 15360; an ambient or diffuse
    // code of 255 gives about 2.
    const TrnSizedHeader out = {
        b.cellsX,
        b.cellsY,
        float((in.sizeWord & 0x3F) * 3072),
        b.elevation,
        in.shadeColour,
        float(in.ambientCode) * 0.007843138f,
        float(in.diffuseCode) * 0.007843138f,
    };
    MsChunkBegin(TRN_DATA_SIZED, TRN_TAG_HEADER, sizeof out, nullptr, b.out);
    return Append(b.out, &out, sizeof out);
}

bool Heights(const u8** cursor, const u8* end, void* p) {
    Bloat& b = Context(p);
    if (!ReadTag(cursor, end, TRN_TAG_HEIGHTS))
        return false;
    // The header limits this to 64 MB; decoded apart since the sized chunk
    // may lie anywhere in `out`.
    const u32 bytes = Samples(b) * 4;
    auto* heights = static_cast<float*>(MEMALLOC(bytes, 0));
    bool ok = TrnCodecHeightDecode(b.cellsX, b.cellsY, cursor, end, heights);
    if (ok) {
        MsChunkBegin(TRN_DATA_SIZED, TRN_TAG_HEIGHTS, bytes, nullptr, b.out);
        // Noted after MsChunkBegin, so that it marks the first height and not the chunk's head.
        b.heightsAt = b.out->Count();
        ok = Append(b.out, heights, bytes);
    }
    MemFree(heights);
    return ok;
}

bool Types(const u8** cursor, const u8* end, void* p) {
    Bloat& b = Context(p);
    return CopyBody(cursor, end, TRN_TAG_TYPES, Samples(b), b.out);
}

// u8 count n; for n > 0 a 3-bit width w and n values of w bits, then
// padding to a byte. Sized: u8 n and the values as bytes (also for none).
bool List(const u8** cursor, const u8* end, u32 tag, TArray<u8>* out) {
    if (!ReadTag(cursor, end, tag) || *cursor >= end)
        return false;
    // Room for the count and at most 255 values, as n is a byte.
    u8 values[256];
    const u32 n = *(*cursor)++;
    values[0] = u8(n);
    if (n > 0) {
        TrnBitReader r;
        TrnBitReaderInit(&r, *cursor, end);
        const u32 width = TrnBitReaderRead(&r, 3);
        // Asks for one byte beyond the packed bits: 5 values of 4 bits and the width take 23 bits,
        // 3 bytes, and the test wants (20 + 18) / 8 = 4. A complete stream has the next chunk's
        // tag there.
        if (u64(end - *cursor) < (width * n + 18) / 8)
            return false;
        for (u32 i = 0; i < n; ++i) {
            u32 v;
            if (!TrnBitReaderReadWidth(&r, width, &v)) {
                LogPrintfA(2, "Terrain: Table %u has values of no width.", tag);
                return false;
            }
            values[1 + i] = u8(v);
        }
        *cursor += TrnBitReaderBytesUsed(&r);
    }
    MsChunkBegin(TRN_DATA_SIZED, tag, n + 1, nullptr, out);
    return Append(out, values, n + 1);
}

bool TypeBytes(const u8** cursor, const u8* end, void* p) {
    return List(cursor, end, TRN_TAG_TYPE_BYTES, Context(p).out);
}

bool TypeValues(const u8** cursor, const u8* end, void* p) {
    return List(cursor, end, TRN_TAG_TYPE_VALUES, Context(p).out);
}

bool CellBits(const u8** cursor, const u8* end, void* p) {
    Bloat& b = Context(p);
    // Two bits per sample: a 32 x 32 chunk takes 256 bytes, a quarter of what Types copies.
    return CopyBody(cursor, end, TRN_TAG_CELL_BITS, Samples(b) / 4, b.out);
}

bool Light(const u8**, const u8*, void* p) {
    // Light has no packed chunk, hence the unnamed cursor: it is computed from the elevation kept
    // by Header and the heights at heightsAt.
    Bloat& b = Context(p);
    float sun[3];
    TrnSunVector(b.elevation, sun);
    MsChunkBegin(TRN_DATA_SIZED, TRN_TAG_LIGHT, Samples(b), nullptr, b.out);
    if (u64(b.out->Count()) + Samples(b) > MEM_MAX_SIZE)
        return false;
    TrnIntensityGenerate(b.cellsX, b.cellsY, sun, b.out->Ptr() + b.heightsAt, b.out);
    return true;
}

bool Shadows(const u8** cursor, const u8* end, void* p) {
    Bloat& b = Context(p);
    const u32 chunks = Samples(b) / kTileSamples;
    u32 sizeField = 0;
    // The records vary in length, so the chunk is opened with size 0 and MsChunkEnd settles the
    // size afterwards.
    MsChunkBegin(TRN_DATA_SIZED, TRN_TAG_SHADOWS, 0, &sizeField, b.out);
    if (NextTagIs(*cursor, end, TRN_TAG_SHADOWS)) {
        ++*cursor;
        for (u32 k = 0; k < chunks; ++k) {
            // A record is a u32 n, n run bytes and the fixed cell shadow bytes. It is copied
            // whole, its count included, without decoding the runs.
            const u8* record = *cursor;
            u32 n;
            if (!Take(cursor, end, &n, 4) || u64(end - *cursor) < u64(n) + TRN_CELL_SHADOW_BYTES)
                return false;
            *cursor += n + TRN_CELL_SHADOW_BYTES;
            if (!Append(b.out, record, 4 + n + TRN_CELL_SHADOW_BYTES))
                return false;
        }
    } else if (!AppendZeros(b.out, chunks * (4 + TRN_CELL_SHADOW_BYTES))) {
        return false;  // no records: every chunk without runs and clear
    }
    MsChunkEnd(TRN_DATA_SIZED, sizeField, b.out);
    return true;
}

bool Overlay(const u8** cursor, const u8* end, void* p) {
    Bloat& b = Context(p);
    // The chunk is optional: without it the step succeeds and the sized form gets no overlay chunk
    // either.
    if (!NextTagIs(*cursor, end, TRN_TAG_OVERLAY))
        return true;
    ++*cursor;
    if (u64(end - *cursor) < sizeof(TrnOverlayValues))
        return false;
    u32 sizeField = 0;
    MsChunkBegin(TRN_DATA_SIZED, TRN_TAG_OVERLAY, 0, &sizeField, b.out);
    if (!Append(b.out, *cursor, sizeof(TrnOverlayValues)))
        return false;
    *cursor += sizeof(TrnOverlayValues);
    MsChunkEnd(TRN_DATA_SIZED, sizeField, b.out);
    return true;
}

bool End(const u8** cursor, const u8* end, void* p) {
    if (!ReadTag(cursor, end, TRN_TAG_END))
        return false;
    MsChunkBegin(TRN_DATA_SIZED, TRN_TAG_END, 0, nullptr, Context(p).out);
    return true;
}

// The order is that of the chunks in the packed data, and it also puts Header and Heights ahead of
// the steps that use their results. The numbers are the progress weights.
const TrnDataStep kSteps[] = {
    {Start, 0.04f},     {Header, 0.1f},   {Heights, 0.1f}, {Types, 0.1f},   {TypeBytes, 0.1f}, {TypeValues, 0.1f},
    {CellBits, 0.1f},   {Light, 0.1f},    {Shadows, 0.1f}, {Overlay, 0.04f}, {End, 0.04f},
};

}  // namespace

bool TrnDataRunSteps(const TrnDataStep* steps, u32 count, const u8* data, u32 dataSize, void* context,
                     MsProgress* progress) {
    ASSERT(progress);
    // A failing step may leave ranges of its own pushed, so the count at entry is restored and the
    // caller gets its stack back as it was.
    const u32 depth = progress->ranges.Count();
    const u8* cursor = data;
    const u8* const end = data + dataSize;
    for (u32 i = 0; i < count; ++i) {
        MsProgressPush(progress, steps[i].weight);
        if (!steps[i].run(&cursor, end, context)) {
            progress->ranges.Truncate(depth);
            return false;
        }
        MsProgressPop(progress);
    }
    return true;
}

bool TrnBloat(const float mapBounds[4], const u8* data, u32 dataSize, MsProgress* progress, TArray<u8>* out) {
    ASSERT(out);
    ASSERT(!data || dataSize);
    ASSERT(mapBounds);
    const u32 start = out->Count();
    Bloat b = {};
    b.bounds = mapBounds;
    b.out = out;
    if (TrnDataRunSteps(kSteps, sizeof kSteps / sizeof kSteps[0], data, dataSize, &b, progress))
        return true;
    out->Truncate(start);
    return false;
}

void TrnTilesToRows(u32 cellsX, u32 cellsY, const void* tiles, void* rows) {
    if (cellsY < kTile)
        return;
    const u8* in = static_cast<const u8*>(tiles);
    u8* outRows = static_cast<u8*>(rows);
    // Tiles are read front to back. For cellsX = 64, row r = 2 of tile tx = 1, ty = 1 goes to byte
    // (34 * 64 + 32) * 4 = 8832.
    for (u32 ty = 0; ty < cellsY / kTile; ++ty)
        for (u32 tx = 0; tx < cellsX / kTile; ++tx)
            for (u32 r = 0; r < kTile; ++r, in += kTile * 4)
                MemCopy(outRows + (u64(ty * kTile + r) * cellsX + tx * kTile) * 4, in, kTile * 4);
}

void TrnRowsToTiles(u32 cellsX, u32 cellsY, const void* rows, void* tiles) {
    if (cellsY < kTile)
        return;
    const u8* inRows = static_cast<const u8*>(rows);
    u8* out = static_cast<u8*>(tiles);
    // The same walk with source and destination swapped, so one undoes the other when both sides
    // are multiples of 32.
    for (u32 ty = 0; ty < cellsY / kTile; ++ty)
        for (u32 tx = 0; tx < cellsX / kTile; ++tx)
            for (u32 r = 0; r < kTile; ++r, out += kTile * 4)
                MemCopy(out, inRows + (u64(ty * kTile + r) * cellsX + tx * kTile) * 4, kTile * 4);
}
