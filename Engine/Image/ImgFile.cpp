/*
 * Moves images between file bytes and image blocks, and converts blocks to other formats and
 * sizes. Loading offers the content to a table of codecs, while saving looks a writer up by the
 * name's extension, so the two directions share no table. A load clears its outputs, detects into
 * locals, reads into a fresh block and then hands that block over or frees it. The conversion
 * calls check their arguments before passing the work to the blitter or the scaler.
 */
#include "Engine/Image/ImgFile.h"

#include <algorithm>
#include <bit>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Image/ImgAtex.h"
#include "Engine/Image/ImgBmp.h"
#include "Engine/Image/ImgDds.h"
#include "Engine/Image/ImgJpeg.h"
#include "Engine/Image/ImgPal.h"
#include "Engine/Image/ImgPcx.h"
#include "Engine/Image/ImgPsd.h"
#include "Engine/Image/ImgScale.h"
#include "Engine/Image/ImgTga.h"

namespace {

// Drops the reported kind to fit ImgRecogniseFn; GrImageLoadCube calls ImgDdsRecognise itself
// because it needs that kind.
u32 DdsRecognise2d(const u8* data, u32 bytes, ImgPixelFormat* format, ImgSize* size, u32* levels) {
    u32 kind = 0;
    return ImgDdsRecognise(data, bytes, format, size, levels, &kind);
}

u32 DdsWrite(ImgLevelTable const* levels, const u32*, ImgPixelFormat format, const ImgSize& size,
             u32 levelCount, ImgByteArray* out) {
    return ImgDdsWrite(levels, format, size, levelCount, out);
}

// Recognition order: the first codec that accepts decides.
const ImgCodec kCodecs[] = {
    {ImgAtexRecognise, ImgAtexRead},
    {DdsRecognise2d, ImgDdsRead},
    {ImgBmpRecognise, ImgBmpRead},
    {ImgDcxRecognise, ImgDcxRead},
    {ImgPcxRecognise, ImgPcxRead},
    {ImgPsdRecognise, ImgPsdRead},
    {ImgTgaRecognise, ImgTgaRead},
};

struct WriterEntry {
    const char16_t* extension;
    ImgWriteFn writer;
};

const WriterEntry kWriters[] = {
    {u"atex", ImgAtexWrite},
    {u"attx", ImgAttxWrite},
    {u"bmp", ImgBmpWrite},
    {u"dcx", ImgDcxWrite},
    {u"dds", DdsWrite},
    {u"jpg", ImgJpegWrite},
    {u"pcx", ImgPcxWrite},
    {u"psd", ImgPsdWrite},
    {u"raw", ImgRawWrite},
    {u"rle", ImgRleWrite},
    {u"tga", ImgTgaWrite},
};

bool IsPaletted(ImgPixelFormat format) {
    return ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE;
}

// Zero asks for the whole chain and a larger request is cut to it: with a chain of 9 levels,
// maxLevels 0 or 12 gives 9 and 3 gives 3.
u32 LevelsToConvert(const ImgSize& size, u32 maxLevels) {
    u32 levels = ImgCalcLevelCount(size);
    return maxLevels && maxLevels < levels ? maxLevels : levels;
}

// The extension of a file name: after the last dot of its last component.
const char16_t* ExtensionOf(const char16_t* name) {
    const char16_t* ext = nullptr;
    // A separator cancels a dot seen in a directory name: art.v2/rock has no extension, while
    // rock.old.dds gives dds.
    for (const char16_t* p = name; *p; ++p) {
        if (*p == u'.')
            ext = p + 1;
        else if (*p == u'/' || *p == u'\\')
            ext = nullptr;
    }
    return ext ? ext : u"";
}

// An unknown extension returns 0 before the array is touched. Otherwise the old content is
// discarded and the caller's chunk setting replaced.
u32 Encode(ImgByteArray* out, const char16_t* name, ImgLevelTable const* levels, const u32* palette,
           ImgPixelFormat format, const ImgSize& size, u32 maxLevels) {
    ImgWriteFn writer = ImageWriterForExtension(ExtensionOf(name));
    if (!writer)
        return 0;
    out->SetCount(0);
    out->SetChunk(65536);
    return writer(levels, palette, format, size, LevelsToConvert(size, maxLevels), out);
}

}  // namespace

// Low byte first: 0x1234 is stored as 34 12. Bits above 16 are dropped.
void ImgFileWr16(u8* p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}

void ImgFileWr32(u8* p, u32 v) {
    for (u32 i = 0; i < 4; ++i)
        p[i] = u8(v >> (8 * i));
}

u8* ImgFileAppend(ImgByteArray* out, u32 n) {
    u32 at = out->Count();
    // Widened because a 32-bit sum could wrap and pass: 0x7FFFFFF0 + 0x90000000 would become
    // 0x0FFFFFF0.
    ASSERT(u64(at) + n <= 0x7FFFFFFFu);
    out->SetCount(at + n);
    // Taken after SetCount, since growing can move the storage; pointers from earlier appends may
    // be stale for the same reason.
    u8* p = out->Ptr() + at;
    MemZero(p, n);
    return p;
}

const ImgCodec* ImageFormatDetect(const u8* data, u32 bytes, ImgPixelFormat* format, ImgSize* size,
                                  u32* levels) {
    for (const ImgCodec& codec : kCodecs)
        if (codec.recognise(data, bytes, format, size, levels))
            return &codec;
    return nullptr;
}

ImgWriteFn ImageWriterForExtension(const char16_t* extension) {
    for (const WriterEntry& entry : kWriters)
        if (StrCmpIW(extension, entry.extension) == 0)
            return entry.writer;
    return nullptr;
}

ImgLevelTable* GrImageAlloc(ImgPixelFormat format, const ImgSize& size, u32 maxLevels,
                            u32** palette) {
    return ImgMemCreate(format, size, maxLevels, palette);
}

void GrImageFree(ImgLevelTable* block) {
    MemFree(block);
}

u32 GrImageLevelCount(const ImgSize& size) {
    return ImgCalcLevelCount(size);
}

// One size serves both sides, so this changes the format but not the scale. With maxLevels 0 both
// tables must hold the full chain.
void GrImageBlt(ImgLevelTable* dstLevels, const u32* dstPal, ImgPixelFormat dstFormat,
                ImgLevelTable const* srcLevels, const u32* srcPal, ImgPixelFormat srcFormat,
                const ImgSize& size, u32 maxLevels, ImgBltFlags flags) {
    if ((IsPaletted(dstFormat) && !dstPal) || (IsPaletted(srcFormat) && !srcPal)) {
        AssertFatal("palette missing", TL_FILE, __LINE__);
        return;
    }
    ImgBltLevels(dstLevels, dstPal, dstFormat, nullptr, srcLevels, srcPal, srcFormat, nullptr, size,
                 LevelsToConvert(size, maxLevels), flags, nullptr);
}

void GrImageBltEx(ImgLevelTable* dstLevels, const u32* dstPal, ImgPixelFormat dstFormat, u32 x,
                  u32 y, const ImgSize& dstSize, ImgLevelTable const* srcLevels, const u32* srcPal,
                  ImgPixelFormat srcFormat, const ImgRect& srcRect, const ImgSize& srcSize,
                  u32 maxLevels, ImgBltFlags flags) {
    if ((IsPaletted(dstFormat) && !dstPal) || (IsPaletted(srcFormat) && !srcPal)) {
        AssertFatal("palette missing", TL_FILE, __LINE__);
        return;
    }
    // Formats without blocks report 1x1, so the remainders below matter only for 4x4 formats. For
    // DXT1, x = 6 leaves 2 and is refused while x = 8 passes; a 2x2 destination is refused too.
    ImgSize db = ImgFmtGetBlockSize(dstFormat), sb = ImgFmtGetBlockSize(srcFormat);
    if (x % db.width || y % db.height || dstSize.width % db.width || dstSize.height % db.height) {
        AssertFatal("destination not block aligned", TL_FILE, __LINE__);
        return;
    }
    if (srcRect.left % sb.width || srcRect.right % sb.width || srcRect.top % sb.height ||
        srcRect.bottom % sb.height || srcSize.width % sb.width || srcSize.height % sb.height) {
        AssertFatal("source not block aligned", TL_FILE, __LINE__);
        return;
    }
    if (!std::has_single_bit(dstSize.width) || !std::has_single_bit(dstSize.height) ||
        !std::has_single_bit(srcSize.width) || !std::has_single_bit(srcSize.height)) {
        AssertFatal("size not a power of two", TL_FILE, __LINE__);
        return;
    }
    // The shorter chain sets the limit, so neither table is read past its end: chains of 9 and 7
    // levels give 7, and maxLevels 3 lowers that to 3.
    u32 levels = std::min(ImgCalcLevelCount(dstSize), ImgCalcLevelCount(srcSize));
    if (maxLevels && maxLevels < levels)
        levels = maxLevels;
    ImgBltRect(dstLevels, dstPal, dstFormat, x, y, dstSize, nullptr, srcLevels, srcPal, srcFormat,
               srcRect, srcSize, nullptr, levels, flags, nullptr);
}

void GrImageScale(ImgLevelTable* dstLevels, const u32* dstPal, ImgPixelFormat dstFormat,
                  const ImgSize& dstSize, ImgLevelTable const* srcLevels, const u32* srcPal,
                  ImgPixelFormat srcFormat, const ImgSize& srcSize, float filter) {
    if (dstFormat >= IMG_FMT_COUNT || srcFormat >= IMG_FMT_COUNT || !dstSize.width ||
        !dstSize.height || !srcSize.width || !srcSize.height) {
        AssertFatal("bad scale arguments", TL_FILE, __LINE__);
        return;
    }
    ImgLevelTable* srcTemp = nullptr;
    // ImgScale takes 32-bit pixels, so an ARGB 8888 source is read in place and other formats are
    // first converted into a one-level temporary.
    const u32* src = reinterpret_cast<const u32*>(srcLevels[0]);
    if (srcFormat != IMG_FMT_ARGB8888) {
        srcTemp = ImgMemCreate(IMG_FMT_ARGB8888, srcSize, 1, nullptr);
        GrImageBlt(srcTemp, nullptr, IMG_FMT_ARGB8888, srcLevels, srcPal, srcFormat, srcSize, 1, 0);
        src = reinterpret_cast<const u32*>(srcTemp[0]);
    }
    if (dstFormat == IMG_FMT_ARGB8888) {
        ImgScale(reinterpret_cast<u32*>(dstLevels[0]), dstSize, src, srcSize, filter);
    } else {
        ImgLevelTable* dstTemp = ImgMemCreate(IMG_FMT_ARGB8888, dstSize, 1, nullptr);
        ImgScale(reinterpret_cast<u32*>(dstTemp[0]), dstSize, src, srcSize, filter);
        GrImageBlt(dstLevels, dstPal, dstFormat, dstTemp, nullptr, IMG_FMT_ARGB8888, dstSize, 1, 0);
        MemFree(dstTemp);
    }
    MemFree(srcTemp);
}

void GrImageScaleMips(ImgLevelTable* levels, const u32* palette, ImgPixelFormat format,
                      const ImgSize& size, u32 first, u32 end, float filter) {
    if (format >= IMG_FMT_COUNT || first == 0) {
        AssertFatal("bad mip scale arguments", TL_FILE, __LINE__);
        return;
    }
    u32 chain = ImgCalcLevelCount(size);
    // With a chain of 9 levels, first 3 and end 0 rebuild levels 3 to 8. A first at or past the
    // end changes nothing.
    if (end == 0 || end > chain)
        end = chain;
    if (first >= end)
        return;
    auto levelSize = [&](u32 n) {
        return ImgSize{size.width >> n ? size.width >> n : 1, size.height >> n ? size.height >> n : 1};
    };
    // For ARGB 8888 this stays the caller's own table and scaling happens in place. Otherwise it
    // becomes a temporary chain, where level first - 1 seeds the loop below.
    ImgLevelTable* work = levels;
    if (format != IMG_FMT_ARGB8888) {
        work = ImgMemCreate(IMG_FMT_ARGB8888, size, end, nullptr);
        GrImageBlt(work, nullptr, IMG_FMT_ARGB8888, levels, palette, format, size, first, 0);
    }
    // Must run upwards, as each pass reads the level written before it. Reading from the work
    // chain rather than from re-encoded levels keeps the target format's losses from adding up.
    for (u32 n = first; n < end; ++n)
        ImgScale(reinterpret_cast<u32*>(work[n]), levelSize(n),
                 reinterpret_cast<const u32*>(work[n - 1]), levelSize(n - 1), filter);
    if (work != levels) {
        for (u32 n = first; n < end; ++n) {
            ImgLevelTable dst[2] = {levels[n], nullptr};
            ImgLevelTable src[2] = {work[n], nullptr};
            GrImageBlt(dst, palette, format, src, nullptr, IMG_FMT_ARGB8888, levelSize(n), 1, 0);
        }
        MemFree(work);
    }
}

u32 GrImageLoad(u32 bytes, const void* data, ImgLevelTable** pixels, u32** palette,
                ImgPixelFormat* format, ImgSize* size, u32* levels) {
    // The palette lies inside the pixel block, which is freed when the caller does not take it, so
    // the returned pointer would dangle.
    if (palette && !pixels) {
        AssertFatal("palette wanted without pixels", TL_FILE, __LINE__);
        return 0;
    }
    if (pixels)
        *pixels = nullptr;
    if (palette)
        *palette = nullptr;
    if (format)
        *format = IMG_FMT_COUNT;
    if (size)
        *size = {0, 0};
    if (levels)
        *levels = 0;
    if (!data || !bytes)
        return 0;

    ImgPixelFormat fmt = IMG_FMT_COUNT;
    ImgSize sz{0, 0};
    u32 count = 0;
    const u8* bytesIn = static_cast<const u8*>(data);
    const ImgCodec* codec = ImageFormatDetect(bytesIn, bytes, &fmt, &sz, &count);
    // Image blocks hold power-of-two sizes only.
    if (!codec || !std::has_single_bit(sz.width) || !std::has_single_bit(sz.height))
        return 0;

    bool paletted = IsPaletted(fmt);
    ImgLevelTable* block = nullptr;
    u32* pal = nullptr;
    // Size, level count and an unpaletted format come from recognition alone, so such a query
    // returns 1 without decoding the body. A paletted format must be decoded even for a query,
    // because the format reported depends on the palette's alpha.
    if (pixels || (format && paletted)) {
        // The block has room for the full chain but the codec fills only `count` levels;
        // GrImageScaleMips can build the rest, with first set to that count.
        block = ImgMemCreate(fmt, sz, 0, &pal);
        if (!codec->read(bytesIn, bytes, fmt, sz, count, block, pal)) {
            MemFree(block);
            return 0;
        }
    }
    // A caller that takes no palette could not interpret indices, so they are expanded: to ARGB
    // 8888 when the palette has alpha, else to RGB 888. A format query without pixels also comes
    // here and so reports what such a load would return.
    if (paletted && !palette && block) {
        ImgPixelFormat wide = ImgPalHasAlpha(pal) ? IMG_FMT_ARGB8888 : IMG_FMT_RGB888;
        if (pixels) {
            ImgLevelTable* expanded = ImgMemCreate(wide, sz, 0, nullptr);
            ImgBltLevels(expanded, nullptr, wide, nullptr, block, pal, fmt, nullptr, sz, count, 0,
                         nullptr);
            MemFree(block);
            block = expanded;
            // It pointed into the block just freed.
            pal = nullptr;
        }
        fmt = wide;
    }
    if (pixels)
        *pixels = block;
    else
        MemFree(block);
    if (palette)
        *palette = pal;
    if (format)
        *format = fmt;
    if (size)
        *size = sz;
    if (levels)
        *levels = count;
    return 1;
}

u32 GrImageLoadFile(const char16_t* name, ImgLevelTable** pixels, u32** palette,
                    ImgPixelFormat* format, ImgSize* size, u32* levels) {
    HFile file = FileOpen(name, FILE_READ, nullptr);
    // Loading no data clears the outputs and returns 0, as for an unrecognised file.
    if (!file)
        return GrImageLoad(0, nullptr, pixels, palette, format, size, levels);
    u32 bytes = 0;
    const void* content = FileLock(file, &bytes);
    // A failed lock counts as zero bytes. Unlocking waits until decoding is done, because the
    // codecs read the locked content directly.
    u32 ok = GrImageLoad(content ? bytes : 0, content, pixels, palette, format, size, levels);
    if (content)
        FileUnlock(file, content);
    HandleClose(file);
    return ok;
}

u32 GrImageLoadCube(u32 bytes, const void* data, ImgLevelTable*** pixels, ImgPixelFormat* format,
                    ImgSize* size, u32* levels) {
    if (pixels)
        *pixels = nullptr;
    if (format)
        *format = IMG_FMT_COUNT;
    if (size)
        *size = {0, 0};
    if (levels)
        *levels = 0;
    if (!data || !bytes)
        return 0;
    const u8* in = static_cast<const u8*>(data);
    ImgPixelFormat fmt = IMG_FMT_COUNT;
    ImgSize sz{0, 0};
    u32 count = 0, kind = 0;
    if (!ImgDdsRecognise(in, bytes, &fmt, &sz, &count, &kind) || kind != IMG_DDS_CUBE ||
        !std::has_single_bit(sz.width) || !std::has_single_bit(sz.height))
        return 0;
    // Unlike GrImageLoad, this decodes even when pixels is null, so a result of 1 means the faces
    // were read.
    ImgLevelTable** cube = ImgMemCreateCube(fmt, sz, 0);
    if (!ImgDdsReadCube(in, bytes, fmt, sz, count, cube)) {
        MemFree(cube);
        return 0;
    }
    if (pixels)
        *pixels = cube;
    else
        MemFree(cube);
    if (format)
        *format = fmt;
    if (size)
        *size = sz;
    if (levels)
        *levels = count;
    return 1;
}

u32 GrImageLoadAtex(u32 bytes, const void* data, ImgByteArray* out, ImgAtexBloatState** holder) {
    // The length test comes first because the comparison reads four bytes.
    if (bytes < 4 || !data || MemCompare(data, "ATEX", 4) != 0)
        return 0;
    return ImgAtexBloat(bytes, data, out, holder);
}

u32 GrImageEncode(ImgByteArray* out, const char16_t* name, ImgLevelTable const* levels,
                  const u32* palette, ImgPixelFormat format, const ImgSize& size, u32 maxLevels) {
    if (!out) {
        AssertFatal("no output array", TL_FILE, __LINE__);
        return 0;
    }
    return Encode(out, name, levels, palette, format, size, maxLevels);
}

u32 GrImageSaveFile(const char16_t* path, ImgLevelTable const* levels, const u32* palette,
                    ImgPixelFormat format, const ImgSize& size, u32 maxLevels) {
    if (IsPaletted(format) && !palette) {
        AssertFatal("palette missing", TL_FILE, __LINE__);
        return 0;
    }
    ImgByteArray out;
    out.SetChunk(256);
    // Encoding finishes in memory before the file is opened for writing, so an unknown extension
    // or a refusing writer leaves an existing file at that path as it was.
    if (!Encode(&out, path, levels, palette, format, size, maxLevels))
        return 0;
    HFile file = FileOpen(path, FILE_WRITE, nullptr);
    if (!file)
        return 0;
    FileWrite(file, out.Ptr(), out.Count());
    HandleClose(file);
    return 1;
}
