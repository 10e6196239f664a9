/*
 * Turns a terrain texture into a file that also carries 16 ready-made blend tiles and one colour,
 * and reads such a file back into a record. The layout is the main image, a RIFF trailer with the
 * low image and the colour, and a footer giving the main image's length. TrnTexFileLoad drives
 * this: it tries TrnTexFileRead, runs TrnTexFileBloat on content without a footer, and uses plain
 * white images when no usable result comes out. The low image is kept tile by tile, the order in
 * which TrnTexBlendLoStep indexes it.
 */
#include "Engine/Terrain/TrnTexFile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Str.h"
#include "Engine/Image/ImgFile.h"

// Indexed by corner mask, bit 0 for north-west up to bit 3 for south-east. The low two bits of an
// entry name a quadrant, the turned flag asks for it rotated by 180 degrees, and -1 means no
// second shape. Mask 8 uses quadrant 3, and mask 1, the opposite corner, the same quadrant turned.
// TrnTexBlendPasses and TrnTexFileBloat share the table, so a change also requires the low images
// to be rebuilt.
const i32 kTrnTexMaskTable[16][2] = {
    {0x8000, 0},  {0x8003, -1}, {1, -1},      {0x8000, -1}, {0x8001, -1}, {2, -1},
    {0x8001, 1},  {2, 1},       {3, -1},      {0x8003, 3},  {0x8002, -1}, {0x8000, 3},
    {0, -1},      {0, 0x8003},  {0, 1},       {0x8002, 2},
};

namespace {

constexpr u32 kBlockBytes = 16;
// The low image's source: the main image's third level (64 x 64).
constexpr u32 kSourceLevel = 2;
constexpr u32 kSourceSide = TRN_TEXFILE_MAIN_SIDE >> kSourceLevel;
// A quadrant of the source is exactly one low tile, 32 texels wide, so the blits below copy
// without scaling.
constexpr u32 kTileSide = kSourceSide / 2;

// Repeating the top bits in the low ones makes the range end exactly at 255: 31 gives 248 + 7.
u32 Expand5(u32 v) {
    return v * 8 + v / 4;
}
u32 Expand6(u32 v) {
    return v * 4 + v / 16;
}

// Reverses the order of `count` fields of `bits` bits in a row of `value`.
u32 ReverseFields(u32 value, u32 bits, u32 count) {
    const u32 mask = (1u << bits) - 1;
    u32 out = 0;
    // With four 4-bit fields, 0x1234 becomes 0x4321.
    for (u32 i = 0; i < count; ++i)
        out |= ((value >> (i * bits)) & mask) << ((count - 1 - i) * bits);
    return out;
}

// Rotates a DXT3 block by 180 degrees without decoding it: the rows swap top to bottom and the
// fields within each row are reversed, 4-bit alpha first and 2-bit colour indices after. The two
// end colours stay as they are. The buffers must not overlap, since out's first row is written
// before in's first row is read.
void TurnBlock(const u8* in, u8* out) {
    for (u32 row = 0; row < 4; ++row) {
        const u32 alpha = ImgFileRd16(in + (3 - row) * 2);
        ImgFileWr16(out + row * 2, ReverseFields(alpha, 4, 4));
    }
    std::memcpy(out + 8, in + 8, 4);
    for (u32 row = 0; row < 4; ++row)
        out[12 + row] = u8(ReverseFields(in[12 + 3 - row], 2, 4));
}

ImgLevelTable* CreateImage(u32 side, u32 levels) {
    return GrImageAlloc(IMG_FMT_DXT3, ImgSize{side, side}, levels, nullptr);
}

void FillWhite(ImgLevelTable* image, u32 side, u32 levels) {
    // Full alpha, a white first colour and a black second; the zero indices select the first for
    // all 16 texels.
    static const u8 kWhite[kBlockBytes] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0x00, 0x00, 0, 0, 0, 0};
    for (u32 l = 0; l < levels; ++l) {
        const u64 bytes = ImgCalcFormatLevelBytes(IMG_FMT_DXT3, ImgSize{side, side}, l);
        for (u64 at = 0; at < bytes; at += kBlockBytes)
            std::memcpy(image[l] + at, kWhite, kBlockBytes);
    }
}

// Call this once, after the last blit into the image, because the blits address it as ordinary
// rows.
void LowToTileMajor(ImgLevelTable* low) {
    for (u32 l = 0; l < TRN_TEXFILE_LOW_LEVELS; ++l)
        TrnTexFileTileMajor(low[l], (TRN_TEXFILE_LOW_SIDE >> l) / 4);
}

// The record takes ownership of both images, so callers must not free them afterwards.
void ReplaceImages(TrnTexFileRecord* record, ImgLevelTable* low, ImgLevelTable* main, u16 colour) {
    GrImageFree(record->low);
    GrImageFree(record->main);
    record->low = low;
    record->main = main;
    record->colour = colour;
}

// A decoded image of the kind and size the bloat writes, else null.
ImgLevelTable* LoadDxt3(const void* data, u32 size, u32 side, u32 levels) {
    ImgLevelTable* px = nullptr;
    ImgPixelFormat format{};
    ImgSize dim{};
    u32 got = 0;
    if (!GrImageLoad(size, data, &px, nullptr, &format, &dim, &got))
        return nullptr;
    // Extra levels are accepted, but too few are refused, because callers index up to the count
    // they asked for. The caller owns the returned image.
    if (format != IMG_FMT_DXT3 || dim.width != side || dim.height != side || got < levels) {
        GrImageFree(px);
        return nullptr;
    }
    return px;
}

}  // namespace

std::string TrnTexFileLogName(const char16_t* name) {
    if (!name)
        return "(none)";
    if (const u32 id = FileNameToId(name)) {
        char text[16];
        std::snprintf(text, sizeof text, "%#08x", id);
        return text;
    }
    return OsWideToUtf8(name);
}

// Overwrites the record without freeing it, so a used one must go through TrnTexFileRecordRelease
// first. The name is the record's own copy.
void TrnTexFileRecordInit(TrnTexFileRecord* record, const char16_t* name) {
    *record = {};
    record->name = name ? StrDupW(name) : nullptr;
    record->colour = TRN_TEXFILE_FALLBACK_COLOUR;
}

void TrnTexFileRecordRelease(TrnTexFileRecord* record) {
    GrImageFree(record->low);
    GrImageFree(record->main);
    MemFree(record->name);
    *record = {};
}

// Decodes the block's first texel. The palette has four colours whatever the order of the two end
// colours, as DXT3 defines it.
u16 TrnTexFileBlockColour(const u8* block) {
    const u32 c0 = ImgFileRd16(block + 8);
    const u32 c1 = ImgFileRd16(block + 10);
    const u32 index = block[12] & 3;
    const u32 a[3] = {Expand5(c0 >> 11), Expand6((c0 >> 5) & 63), Expand5(c0 & 31)};
    const u32 b[3] = {Expand5(c1 >> 11), Expand6((c1 >> 5) & 63), Expand5(c1 & 31)};
    u32 rgb[3];
    for (u32 ch = 0; ch < 3; ++ch) {
        const u32 palette[4] = {a[ch], b[ch], (2 * a[ch] + b[ch] + 1) / 3,
                                (a[ch] + 2 * b[ch] + 1) / 3};
        rgb[ch] = palette[index];
    }
    // Undoes the expansion with rounding. Subtracting rgb / 32 first keeps the top value in range:
    // 255 gives (255 - 7 + 4) / 8 = 31, where plain rounding would give 32 and spill into the next
    // field.
    const u32 r5 = (rgb[0] - rgb[0] / 32 + 4) / 8;
    const u32 g6 = (rgb[1] - rgb[1] / 64 + 2) / 4;
    const u32 b5 = (rgb[2] - rgb[2] / 32 + 4) / 8;
    return u16(r5 << 11 | g6 << 5 | b5);
}

void TrnTexFileTurnQuadrants(u8* level, u32 blocksPerSide) {
    ASSERT(blocksPerSide % 2 == 0);
    const u32 q = blocksPerSide / 2;
    TArray<u8> copy;
    copy.SetCount(blocksPerSide * blocksPerSide * kBlockBytes);
    std::memcpy(copy.Ptr(), level, copy.Count());
    for (u32 y = 0; y < blocksPerSide; ++y) {
        for (u32 x = 0; x < blocksPerSide; ++x) {
            // Mirrors the block position inside its own quadrant, so quadrants keep their places.
            // With 16 blocks a side, row 0 reads row 7 and row 8 reads row 15. TurnBlock then
            // rotates the texels within each block.
            const u32 sy = (y / q) * q + (q - 1 - y % q);
            const u32 sx = (x / q) * q + (q - 1 - x % q);
            TurnBlock(copy.Ptr() + (sy * blocksPerSide + sx) * kBlockBytes,
                      level + (y * blocksPerSide + x) * kBlockBytes);
        }
    }
}

void TrnTexFileTileMajor(u8* level, u32 blocksPerSide) {
    ASSERT(blocksPerSide % 4 == 0);
    const u32 t = blocksPerSide / 4;
    TArray<u8> copy;
    copy.SetCount(blocksPerSide * blocksPerSide * kBlockBytes);
    std::memcpy(copy.Ptr(), level, copy.Count());
    u8* out = level;
    for (u32 ty = 0; ty < 4; ++ty)
        for (u32 tx = 0; tx < 4; ++tx)
            for (u32 by = 0; by < t; ++by)
                for (u32 bx = 0; bx < t; ++bx) {
                    // With 32 blocks a side a tile is 8 x 8. Tile 5 begins at source block 8 * 32
                    // + 8 = 264 and lands at position 5 * 64 = 320.
                    const u32 src = (ty * t + by) * blocksPerSide + tx * t + bx;
                    std::memcpy(out, copy.Ptr() + src * kBlockBytes, kBlockBytes);
                    out += kBlockBytes;
                }
}

void TrnTexFileMakeFallback(TrnTexFileRecord* record) {
    ImgLevelTable* low = CreateImage(TRN_TEXFILE_LOW_SIDE, TRN_TEXFILE_LOW_LEVELS);
    ImgLevelTable* main = CreateImage(TRN_TEXFILE_MAIN_SIDE, TRN_TEXFILE_MAIN_LEVELS);
    FillWhite(low, TRN_TEXFILE_LOW_SIDE, TRN_TEXFILE_LOW_LEVELS);
    FillWhite(main, TRN_TEXFILE_MAIN_SIDE, TRN_TEXFILE_MAIN_LEVELS);
    // Keeps the fallback in the same block order as a loaded low image.
    LowToTileMajor(low);
    ReplaceImages(record, low, main, TRN_TEXFILE_FALLBACK_COLOUR);
}

bool TrnTexFileIsBloated(const void* data, u32 size) {
    if (!data || size < sizeof(TrnTexFileFooter))
        return false;
    TrnTexFileFooter footer;
    // Copied out because the footer may lie at any byte offset, unaligned for its fields.
    std::memcpy(&footer, static_cast<const u8*>(data) + size - sizeof footer, sizeof footer);
    return footer.tag == TRN_TEXFILE_FOOTER_TAG && footer.zero == 0;
}

// Appends the whole file to out. On failure out is cut back to the length it came with, so the
// caller's earlier content survives.
bool TrnTexFileBloat(const void* data, u32 size, TArray<u8>* out) {
    const ImgSize mainSize{TRN_TEXFILE_MAIN_SIDE, TRN_TEXFILE_MAIN_SIDE};
    ImgLevelTable* main = LoadDxt3(data, size, TRN_TEXFILE_MAIN_SIDE, 1);
    if (!main)
        return false;
    // The lower levels must be ready here: they are encoded next, and the third one is the source
    // of the blend tiles.
    GrImageScaleMips(main, nullptr, IMG_FMT_DXT3, mainSize, 1, 0, 1.0f);
    const u32 start = out->Count();
    if (!GrImageEncode(out, u"layer.attx", main, nullptr, IMG_FMT_DXT3, mainSize,
                       TRN_TEXFILE_MAIN_LEVELS)) {
        GrImageFree(main);
        out->SetCount(start);
        return false;
    }
    const u32 attxBytes = out->Count() - start;

    // The third level and its chain as an image of its own, plain and turned.
    const ImgSize srcSize{kSourceSide, kSourceSide};
    const u32 srcLevels = TRN_TEXFILE_MAIN_LEVELS - kSourceLevel;
    ImgLevelTable* plain = CreateImage(kSourceSide, srcLevels);
    ImgLevelTable* turned = CreateImage(kSourceSide, srcLevels);
    for (u32 l = 0; l < srcLevels; ++l) {
        const u64 bytes = ImgCalcFormatLevelBytes(IMG_FMT_DXT3, srcSize, l);
        std::memcpy(plain[l], main[kSourceLevel + l], bytes);
        std::memcpy(turned[l], main[kSourceLevel + l], bytes);
    }
    // Each quadrant is turned in place, so a turned pattern uses the same rectangle as a plain one
    // and just reads from the other image.
    for (u32 l = 0; l < TRN_TEXFILE_LOW_LEVELS; ++l)
        TrnTexFileTurnQuadrants(turned[l], (kSourceSide >> l) / 4);

    const ImgSize lowSize{TRN_TEXFILE_LOW_SIDE, TRN_TEXFILE_LOW_SIDE};
    ImgLevelTable* low = CreateImage(TRN_TEXFILE_LOW_SIDE, TRN_TEXFILE_LOW_LEVELS);
    // The blit blends into 32-bit colour only: a tile with a second shape is
    // composed there and encoded back.
    const ImgSize tileSize{kTileSide, kTileSide};
    const ImgRect tileRect{0, 0, kTileSide, kTileSide};
    ImgLevelTable* blend = GrImageAlloc(IMG_FMT_ARGB8888, tileSize, TRN_TEXFILE_LOW_LEVELS, nullptr);
    for (u32 k = 0; k < 16; ++k) {
        const u32 x = (k % 4) * kTileSide, y = (k / 4) * kTileSide;
        for (u32 pass = 0; pass < 2; ++pass) {
            const i32 entry = kTrnTexMaskTable[k][pass];
            if (entry < 0)
                continue;
            const u32 q = u32(entry) & 3;
            const u32 left = (q & 1) * kTileSide, top = (q >> 1) * kTileSide;
            const ImgRect rect{left, top, left + kTileSide, top + kTileSide};
            ImgLevelTable* from = (entry & TRN_TEXFILE_TURNED) ? turned : plain;
            // The first shape overwrites its tile. A second one is blended over it in the 32-bit
            // image and copied back, so the first pass has to run before it.
            if (pass == 0) {
                GrImageBltEx(low, nullptr, IMG_FMT_DXT3, x, y, lowSize, from, nullptr, IMG_FMT_DXT3,
                             rect, srcSize, TRN_TEXFILE_LOW_LEVELS, 0);
                continue;
            }
            const ImgRect lowRect{x, y, x + kTileSide, y + kTileSide};
            GrImageBltEx(blend, nullptr, IMG_FMT_ARGB8888, 0, 0, tileSize, low, nullptr, IMG_FMT_DXT3,
                         lowRect, lowSize, TRN_TEXFILE_LOW_LEVELS, 0);
            GrImageBltEx(blend, nullptr, IMG_FMT_ARGB8888, 0, 0, tileSize, from, nullptr, IMG_FMT_DXT3,
                         rect, srcSize, TRN_TEXFILE_LOW_LEVELS, IMG_BLT_BLEND);
            GrImageBltEx(low, nullptr, IMG_FMT_DXT3, x, y, lowSize, blend, nullptr, IMG_FMT_ARGB8888,
                         tileRect, tileSize, TRN_TEXFILE_LOW_LEVELS, 0);
        }
    }
    GrImageFree(blend);
    LowToTileMajor(low);
    GrImageFree(plain);
    GrImageFree(turned);

    // Taken from the smallest main level, before that image is freed.
    const u16 colour = TrnTexFileBlockColour(main[TRN_TEXFILE_MAIN_LEVELS - 1]);
    GrImageFree(main);

    HRiff riff = RiffCreate(TRN_TEXFILE_RIFF_VERSION);
    TArray<u8>* chunk = RiffChunkBeginWrite(riff, TRN_TEXFILE_CHUNK_LOW);
    const u32 lowOk = GrImageEncode(chunk, u"low.dds", low, nullptr, IMG_FMT_DXT3, lowSize,
                                    TRN_TEXFILE_LOW_LEVELS);
    RiffChunkEndWrite(riff, TRN_TEXFILE_CHUNK_LOW);
    GrImageFree(low);
    chunk = RiffChunkBeginWrite(riff, TRN_TEXFILE_CHUNK_COLOUR);
    ImgFileWr16(ImgFileAppend(chunk, 2), colour);
    RiffChunkEndWrite(riff, TRN_TEXFILE_CHUNK_COLOUR);
    if (lowOk)
        RiffWrite(riff, out);
    RiffClose(riff);
    if (!lowOk) {
        out->SetCount(start);
        return false;
    }
    // The length is counted from start, so a reader must be given the data from there on and not
    // the whole of out.
    const TrnTexFileFooter footer{attxBytes, 0, TRN_TEXFILE_FOOTER_TAG};
    std::memcpy(ImgFileAppend(out, sizeof footer), &footer, sizeof footer);
    return true;
}

// Returns 1 when the record has new images, 0 when the data has no footer and can still be
// bloated, and -1 when a footer is present but the rest does not hold up. The record changes only
// on 1.
i32 TrnTexFileRead(TrnTexFileRecord* record, const void* data, u32 size) {
    if (!TrnTexFileIsBloated(data, size))
        return 0;
    const u8* bytes = static_cast<const u8*>(data);
    TrnTexFileFooter footer;
    std::memcpy(&footer, bytes + size - sizeof footer, sizeof footer);
    const u32 trailerEnd = size - u32(sizeof footer);
    // Keeps the trailer length below from wrapping around; an equal value leaves an empty trailer.
    if (footer.attxBytes > trailerEnd)
        return -1;
    HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, trailerEnd - footer.attxBytes,
                          bytes + footer.attxBytes);
    if (!riff)
        return -1;
    ImgLevelTable* low = nullptr;
    ImgLevelTable* main = nullptr;
    u16 colour = 0;
    u32 lowBytes = 0;
    if (const u8* p = RiffChunkLock(riff, TRN_TEXFILE_CHUNK_LOW, &lowBytes)) {
        low = LoadDxt3(p, lowBytes, TRN_TEXFILE_LOW_SIDE, TRN_TEXFILE_LOW_LEVELS);
        RiffChunkUnlock(riff, TRN_TEXFILE_CHUNK_LOW);
    }
    u32 colourBytes = 0;
    bool haveColour = false;
    if (const u8* p = RiffChunkLock(riff, TRN_TEXFILE_CHUNK_COLOUR, &colourBytes)) {
        haveColour = colourBytes == 2;
        if (haveColour)
            colour = u16(ImgFileRd16(p));
        RiffChunkUnlock(riff, TRN_TEXFILE_CHUNK_COLOUR);
    }
    RiffClose(riff);
    // The main image is decoded last, and only once both trailer parts are good.
    if (low && haveColour)
        main = LoadDxt3(bytes, footer.attxBytes, TRN_TEXFILE_MAIN_SIDE, TRN_TEXFILE_MAIN_LEVELS);
    if (!low || !main) {
        GrImageFree(low);
        GrImageFree(main);
        return -1;
    }
    ReplaceImages(record, low, main, colour);
    return 1;
}

// Returns 1 with the file's own images and 0 with the white fallback, so the record has images to
// draw with in either case.
u32 TrnTexFileLoad(TrnTexFileRecord* record, HFile file, bool writable) {
    if (!file) {
        TrnTexFileMakeFallback(record);
        return 0;
    }
    // At most one rewrite: a store that keeps the old content must not loop.
    for (u32 attempt = 0;; ++attempt) {
        u32 size = 0;
        const void* content = FileLock(file, &size);
        // Content that cannot be locked counts as damaged. Past the next test the read gave 0, so
        // content is not null when it is bloated.
        const i32 read = content ? TrnTexFileRead(record, content, size) : -1;
        if (read != 0 || attempt > 0) {
            if (content)
                FileUnlock(file, content);
            if (read == 1)
                return 1;
            LogPrintfA(1, "Terrain texture '%s' is damaged", TrnTexFileLogName(record->name).c_str());
            TrnTexFileMakeFallback(record);
            return 0;
        }
        LogPrintfA(1, "Bloating terrain texture: '%s'", TrnTexFileLogName(record->name).c_str());
        TArray<u8> bloated;
        const bool ok = TrnTexFileBloat(content, size, &bloated);
        // The lock is held until the bloat has finished reading, and released before the file is
        // written.
        FileUnlock(file, content);
        if (!ok) {
            TrnTexFileMakeFallback(record);
            return 0;
        }
        if (!writable) {
            // A file that may not be written is read from the new bytes in memory.
            if (TrnTexFileRead(record, bloated.Ptr(), bloated.Count()) == 1)
                return 1;
            TrnTexFileMakeFallback(record);
            return 0;
        }
        // The next round locks the file again and reads what was stored. Anything but a good read
        // then ends in the fallback.
        FileWrite(file, bloated.Ptr(), bloated.Count());
    }
}

// Appends the bloated form of the data to out. Nothing is added when the data already has a footer
// or cannot be bloated.
void TrnTexFileBloatHook(u32 size, const void* data, TArray<u8>* out) {
    if (TrnTexFileIsBloated(data, size))
        return;
    TArray<u8> bloated;
    if (!TrnTexFileBloat(data, size, &bloated)) {
        LogPrintfA(1, "Terrain texture of %u bytes cannot be bloated", size);
        return;
    }
    std::memcpy(ImgFileAppend(out, bloated.Count()), bloated.Ptr(), bloated.Count());
}
