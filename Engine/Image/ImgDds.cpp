/*
 * Recognises, reads and writes DDS images held in memory. ImgDdsRecognise checks the header and
 * derives the format, size, usable level count and kind, and both readers call it again before
 * they copy, so they depend on no state from an earlier call. A caller would normally recognise
 * first, allocate the levels from the result, and then pass the same values to a reader. Pixel
 * data is copied without conversion, which is why a header that matches no format exactly is
 * refused. The writer sets the fields that recognition tests.
 */
#include "Engine/Image/ImgDds.h"

#include "Base/rtl/Mem.h"

namespace {

// Bits of the header flags at offset 8. The pitch and linear-size bits tell which meaning the
// value at offset 20 has.
constexpr u32 kFlagCaps = 0x1, kFlagHeight = 0x2, kFlagWidth = 0x4, kFlagPitch = 0x8;
constexpr u32 kFlagPixelFormat = 0x1000, kFlagMipCount = 0x20000, kFlagLinearSize = 0x80000;
constexpr u32 kPfAlphaPixels = 0x1, kPfAlpha = 0x2, kPfFourCc = 0x4, kPfRgb = 0x40;
constexpr u32 kPfLuminance = 0x20000, kPfSigned = 0x80000;
constexpr u32 kCaps2Cube = 0x200, kCaps2AllFaces = 0xFC00, kCaps2Volume = 0x200000;

// Runs parallel to kFourCcs, so an entry's position links a format with its code. The loops over
// both arrays use a literal count of 8, which has to change along with them.
constexpr ImgPixelFormat kFourCcFormats[] = {IMG_FMT_DXT1, IMG_FMT_DXT2, IMG_FMT_DXT3,
                                             IMG_FMT_DXT4, IMG_FMT_DXT5, IMG_FMT_DXTA,
                                             IMG_FMT_DXTL, IMG_FMT_DXTN};
constexpr char kFourCcs[][5] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "DXTA", "DXTL", "DXTN"};

// Byte size of one mip chain, for a single face. The 64-bit sum lets callers compare it with a
// 32-bit file size without wrapping.
u64 ChainBytes(ImgPixelFormat format, const ImgSize& size, u32 levels) {
    u64 total = 0;
    for (u32 i = 0; i < levels; ++i)
        total += ImgCalcFormatLevelBytes(format, size, i);
    return total;
}

u32 FileBitsOf(const u8* d) {
    return ImgFileRd32(d + 88);
}

}  // namespace

// Returns 1 if the data can be read, otherwise 0. The outputs are written after the last check, so
// a refusal leaves them untouched; `kind` may be null, the others may not.
u32 ImgDdsRecognise(const u8* data, u32 bytes, ImgPixelFormat* format, ImgSize* size, u32* levels,
                    u32* kind) {
    // 128 bytes cover the 4-byte magic and a 124-byte header, so all the fixed offsets read below
    // are in range.
    if (!data || bytes < 128 || MemCompare(data, "DDS ", 4) != 0)
        return 0;
    u32 headerSize = ImgFileRd32(data + 4);
    // A header size of 120 is accepted besides 124 and above. The size also locates the pixels, at
    // headerSize + 4, so 120 places them at offset 124.
    if (headerSize < 124 && headerSize != 120)
        return 0;
    u32 flags = ImgFileRd32(data + 8);
    u32 need = kFlagHeight | kFlagWidth | kFlagPixelFormat;
    if ((flags & need) != need)
        return 0;
    u32 mipCount = ImgFileRd32(data + 28);
    if ((flags & kFlagMipCount) && !mipCount)
        return 0;
    if (ImgFileRd32(data + 76) != 32)
        return 0;
    u32 pf = ImgFileRd32(data + 80);
    u32 fourCc = ImgFileRd32(data + 84);
    // The four-character-code flag and the code itself must agree; either one without the other is
    // refused.
    if (bool(pf & kPfFourCc) != (fourCc != 0))
        return 0;
    u32 caps2 = ImgFileRd32(data + 112);
    u32 k = IMG_DDS_2D;
    if (caps2 & kCaps2Cube) {
        // All six face bits must be set, because ImgDdsReadCube fills six faces.
        if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces)
            return 0;
        k = IMG_DDS_CUBE;
    } else if (caps2 & kCaps2Volume) {
        k = IMG_DDS_VOLUME;
    }

    u32 bits = FileBitsOf(data);
    ImgPixelFormat f = IMG_FMT_COUNT;
    if (pf & kPfFourCc) {
        // An unknown code leaves the format at IMG_FMT_COUNT, which is refused below.
        for (u32 i = 0; i < 8; ++i)
            if (MemCompare(data + 84, kFourCcs[i], 4) == 0)
                f = kFourCcFormats[i];
    } else if (pf & kPfSigned) {
        // The one signed layout accepted is 16 bits with the first channel in the low byte and the
        // second in the high byte.
        if (bits == 16 && ImgFileRd32(data + 92) == 0xFF && ImgFileRd32(data + 96) == 0xFF00)
            f = IMG_FMT_VU88;
    } else {
        // Masks that do not apply to the pixel kind stay zero, so leftover values in unused header
        // fields cannot affect the format match.
        ImgChannelMasks m{0, 0, 0, 0};
        if (pf & kPfAlpha) {
            m.a = ImgFileRd32(data + 104);
        } else if (pf & kPfLuminance) {
            m.r = ImgFileRd32(data + 92);
            if (pf & kPfAlphaPixels)
                m.a = ImgFileRd32(data + 104);
        } else {
            m.r = ImgFileRd32(data + 92);
            m.g = ImgFileRd32(data + 96);
            m.b = ImgFileRd32(data + 100);
            if (pf & kPfAlphaPixels)
                m.a = ImgFileRd32(data + 104);
        }
        f = ImgFmtFromMasks(m, (pf & kPfLuminance) ? 1 : 0);
        // 8-8-8 masks in 24 bits are packed RGB, not the padded 32-bit form.
        if (f == IMG_FMT_XRGB8888 && bits == 24)
            f = IMG_FMT_RGB888;
        // Levels are copied as they are: the file's pixel width must be the format's.
        if (f != IMG_FMT_COUNT && ImgFmtGetBitsPerPixel(f) != bits)
            f = IMG_FMT_COUNT;
    }
    if (f == IMG_FMT_COUNT)
        return 0;

    u32 width = ImgFileRd32(data + 16), height = ImgFileRd32(data + 12);
    if (!width || !height || width > IMG_FILE_MAX_SIDE || height > IMG_FILE_MAX_SIDE)
        return 0;
    ImgSize s{width, height};
    u32 full = ImgCalcLevelCount(s);
    u32 count = (flags & kFlagMipCount) ? mipCount : 1;
    // A header may claim more levels than the size allows, so the count is cut to the full chain.
    if (count > full)
        count = full;
    u64 start = u64(headerSize) + 4;
    // Drops trailing levels until the rest fits, so a truncated file still yields its complete
    // levels. A 16x16 DXT1 image has levels of 128, 32, 8, 8 and 8 bytes; with data starting at
    // 128, a file of 300 bytes keeps three, ending at 296.
    while (count && start + ChainBytes(f, s, count) > bytes)
        --count;
    if (!count)
        return 0;
    // Every face of a cube map must be present.
    if (k == IMG_DDS_CUBE && start + 6 * ChainBytes(f, s, count) > bytes)
        return 0;
    *format = f;
    *size = s;
    *levels = count;
    if (kind)
        *kind = k;
    return 1;
}

// Copies the first `levels` levels into buffers the caller has already sized. The header is
// checked again, and format and size must match it exactly. A non-null palette is refused, as this
// reader fills none.
u32 ImgDdsRead(const u8* data, u32 bytes, ImgPixelFormat format, const ImgSize& size, u32 levels,
               ImgLevelTable* block, u32* palette) {
    ImgPixelFormat f;
    ImgSize s;
    u32 l, k;
    // Keeping `levels` within the recognised count is what holds the copies below inside the data,
    // since recognition has measured that many levels against `bytes`.
    if (palette || !ImgDdsRecognise(data, bytes, &f, &s, &l, &k) || f != format ||
        s.width != size.width || s.height != size.height || levels > l)
        return 0;
    u64 pos = u64(ImgFileRd32(data + 4)) + 4;
    for (u32 i = 0; i < levels; ++i) {
        u64 n = ImgCalcFormatLevelBytes(format, size, i);
        MemCopy(block[i], data + pos, u32(n));
        pos += n;
    }
    return 1;
}

// The cube counterpart of ImgDdsRead, with one level table per face. Files of any other kind are
// refused.
u32 ImgDdsReadCube(const u8* data, u32 bytes, ImgPixelFormat format, const ImgSize& size,
                   u32 levels, ImgLevelTable** cube) {
    ImgPixelFormat f;
    ImgSize s;
    u32 l, k;
    if (!ImgDdsRecognise(data, bytes, &f, &s, &l, &k) || k != IMG_DDS_CUBE || f != format ||
        s.width != size.width || s.height != size.height || levels > l)
        return 0;
    u64 pos = u64(ImgFileRd32(data + 4)) + 4;
    for (u32 face = 0; face < IMG_MEM_CUBE_FACES; ++face) {
        for (u32 i = 0; i < levels; ++i) {
            u64 n = ImgCalcFormatLevelBytes(format, size, i);
            MemCopy(cube[face][i], data + pos, u32(n));
            pos += n;
        }
    }
    return 1;
}

// Appends a complete file to `out`. Each levels[i] must hold the full byte size of that level, as
// it is copied without a check.
u32 ImgDdsWrite(ImgLevelTable const* levels, ImgPixelFormat format, const ImgSize& size,
                u32 levelCount, ImgByteArray* out) {
    if (format < 0 || format >= IMG_FMT_COUNT || !levelCount)
        return 0;
    u32 fmtFlags = ImgFmtGetFlags(format);
    if (fmtFlags & IMG_FMT_FLAG_PALETTE)
        return 0;
    u64 total = 128 + ChainBytes(format, size, levelCount);
    // The size limit is tested before the first append, so a refused image leaves `out` as it was.
    if (total > 0x7FFFFFFFu)
        return 0;
    u8* d = ImgFileAppend(out, 128);
    MemCopy(d, "DDS ", 4);
    ImgFileWr32(d + 4, 124);
    ImgFileWr32(d + 12, size.height);
    ImgFileWr32(d + 16, size.width);
    u32 flags, caps = 0x1000;
    bool block = fmtFlags & IMG_FMT_FLAG_BLOCK;
    if (block) {
        flags = kFlagCaps | kFlagHeight | kFlagWidth | kFlagPixelFormat | kFlagLinearSize;
        // Offset 20 holds the byte size of the whole top level for block formats, but the bytes in
        // one pixel row for the others.
        ImgFileWr32(d + 20, u32(ImgCalcFormatLevelBytes(format, size, 0)));
    } else {
        flags = kFlagCaps | kFlagHeight | kFlagWidth | kFlagPitch | kFlagPixelFormat;
        ImgFileWr32(d + 20, size.width * ImgFmtGetBitsPerPixel(format) / 8);
    }
    // The count and its flag are written together, because recognition refuses the flag with a
    // zero count. With one level both are left out, and the reader then assumes 1.
    if (levelCount > 1) {
        ImgFileWr32(d + 28, levelCount);
        flags |= kFlagMipCount;
        caps |= 0x400008;
    }
    ImgFileWr32(d + 8, flags);
    ImgFileWr32(d + 108, caps);
    ImgFileWr32(d + 76, 32);
    if (block) {
        ImgFileWr32(d + 80, kPfFourCc);
        for (u32 i = 0; i < 8; ++i)
            if (kFourCcFormats[i] == format)
                MemCopy(d + 84, kFourCcs[i], 4);
    } else {
        u32 pf;
        if (fmtFlags & IMG_FMT_FLAG_SIGNED) {
            pf = kPfSigned;
        } else {
            bool color = fmtFlags & IMG_FMT_FLAG_COLOR;
            bool alpha = fmtFlags & IMG_FMT_FLAG_ALPHA;
            bool single = fmtFlags & IMG_FMT_FLAG_LUMINANCE;
            pf = (color ? kPfRgb : 0) | (alpha ? kPfAlphaPixels : 0) | (single ? kPfLuminance : 0);
            // Alpha without colour or luminance gets its own flag, which makes ImgDdsRecognise
            // read the alpha mask alone.
            if (alpha && !color && !single)
                pf = kPfAlpha;
        }
        ImgChannelMasks m = ImgFmtGetMasks(format);
        ImgFileWr32(d + 80, pf);
        // The bit count lets the reader tell 24-bit RGB from the padded 32-bit form, whose colour
        // masks are the same.
        ImgFileWr32(d + 88, ImgFmtGetBitsPerPixel(format));
        ImgFileWr32(d + 92, m.r);
        ImgFileWr32(d + 96, m.g);
        ImgFileWr32(d + 100, m.b);
        ImgFileWr32(d + 104, m.a);
    }
    for (u32 i = 0; i < levelCount; ++i) {
        // The narrowing to 32 bits loses nothing, because the total of all levels was limited to
        // 0x7FFFFFFF above.
        u32 n = u32(ImgCalcFormatLevelBytes(format, size, i));
        MemCopy(ImgFileAppend(out, n), levels[i], n);
    }
    return 1;
}
