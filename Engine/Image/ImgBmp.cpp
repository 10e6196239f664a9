/*
 * Reads and writes BMP images held in memory. The recogniser validates the headers and reports
 * format and size; the reader runs it again, compares the answer with what the caller passed, and
 * only then decodes plain, bit-field or run-length coded rows. Header fields come from one parser
 * that does no checks, so the size checks must precede it. Pixels in memory lie top-down without
 * row padding, while files are usually bottom-up with padded rows, so reading and writing both
 * flip and repack. The two public writers share one routine and differ only in whether run-length
 * coding is tried.
 */
#include "Engine/Image/ImgBmp.h"

#include <vector>

#include "Base/rtl/Mem.h"

namespace {

struct BmpInfo {
    u32 infoSize, offset, bits, compression, imageSize, colorsUsed, width, height;
    bool topDown;
};

// Checks nothing itself: the caller must have at least 30 bytes, and infoSize + 14 of them. Info
// blocks under 40 bytes need not reach the later fields, so those become 0, which reads as
// uncompressed.
BmpInfo Parse(const u8* d) {
    BmpInfo b{};
    b.offset = ImgFileRd32(d + 10);
    b.infoSize = ImgFileRd32(d + 14);
    b.width = ImgFileRd32(d + 18);
    i32 height = i32(ImgFileRd32(d + 22));
    b.topDown = height < 0;
    b.height = b.topDown ? u32(-i64(height)) : u32(height);
    b.bits = ImgFileRd16(d + 28);
    b.compression = b.infoSize >= 40 ? ImgFileRd32(d + 30) : 0;
    b.imageSize = b.infoSize >= 40 ? ImgFileRd32(d + 34) : 0;
    b.colorsUsed = b.infoSize >= 40 ? ImgFileRd32(d + 46) : 0;
    return b;
}

u64 Stride(u32 width, u32 bits) {
    // Rounds up to 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so
    // 16 bytes.
    return ((u64(width) * bits + 31) / 32) * 4;
}

// Where the palette starts: after both headers and any bit-field masks.
u64 PaletteStart(const BmpInfo& b) {
    return 14 + u64(b.infoSize) + (b.compression == 3 && b.infoSize == 40 ? 12 : 0);
}

}  // namespace

// Writes the outputs only on success, as the last step. ImgBmpRead relies on the bounds proved
// here and does not repeat them for uncompressed rows.
u32 ImgBmpRecognise(const u8* data, u32 bytes, ImgPixelFormat* format, ImgSize* size, u32* levels) {
    if (!data || bytes < 30 || data[0] != 'B' || data[1] != 'M')
        return 0;
    // The info block must be present before any of it is read.
    u32 infoSize = ImgFileRd32(data + 14);
    if (infoSize < 16 || u64(infoSize) + 14 > bytes)
        return 0;
    BmpInfo b = Parse(data);
    if (ImgFileRd32(data + 2) != bytes ||
        ImgFileRd32(data + 6) != 0 || u64(b.offset) < u64(b.infoSize) + 14 ||
        ImgFileRd16(data + 26) != 1)
        return 0;
    if (b.bits != 8 && b.bits != 16 && b.bits != 24 && b.bits != 32)
        return 0;
    if (b.infoSize >= 40 && !(b.compression == 0 || b.compression == 3 ||
                              (b.compression == 1 && b.bits == 8)))
        return 0;
    // A top-down file cannot be run-length coded.
    if (b.topDown && b.compression == 1)
        return 0;
    if (!b.width || !b.height || b.width > IMG_FILE_MAX_SIDE || b.height > IMG_FILE_MAX_SIDE)
        return 0;

    ImgPixelFormat f;
    // The three masks end at byte 65. The alpha mask at 66 is read only for info blocks of 56
    // bytes or more, which the check above already places within at least 70 bytes.
    if (b.compression == 3 && b.infoSize >= 40 && bytes > 65) {
        ImgChannelMasks m{ImgFileRd32(data + 62), ImgFileRd32(data + 58), ImgFileRd32(data + 54),
                          b.infoSize >= 56 ? ImgFileRd32(data + 66) : 0};
        if (b.bits == 8 && b.colorsUsed && !m.r && !m.g && !m.b && !m.a)
            f = IMG_FMT_P8;
        else
            f = ImgFmtFromMasks(m, 0);
        if (f == IMG_FMT_COUNT)
            return 0;
        // Pixels are copied as they are: the file's width must be the format's.
        if (ImgFmtGetBitsPerPixel(f) != b.bits)
            return 0;
    } else if (b.compression == 3) {
        return 0;
    } else {
        // Unmasked 32-bit files also report RGB888; ImgBmpRead drops their fourth byte.
        f = b.bits == 8 ? IMG_FMT_P8 : b.bits == 16 ? IMG_FMT_RGB555 : IMG_FMT_RGB888;
    }
    if (f == IMG_FMT_P8) {
        if (b.infoSize < 40 || PaletteStart(b) > b.offset ||
            b.offset - PaletteStart(b) < u64(b.colorsUsed) * 4)
            return 0;
    }
    u64 stride = Stride(b.width, b.bits);
    // The size field equals bytes by now, so this keeps offset inside the data as well, which the
    // palette read depends on.
    if (ImgFileRd32(data + 2) < u64(b.imageSize) + b.offset)
        return 0;
    if (!(b.compression == 1 || b.imageSize == 0 || b.imageSize >= stride * b.height))
        return 0;
    // Uncompressed rows must all be present.
    if (b.compression != 1 && u64(b.offset) + stride * b.height > bytes)
        return 0;
    *format = f;
    *size = {b.width, b.height};
    *levels = 1;
    return 1;
}

u32 ImgBmpRead(const u8* data, u32 bytes, ImgPixelFormat format, const ImgSize& size, u32 levels,
               ImgLevelTable* block, u32* palette) {
    ImgPixelFormat f;
    ImgSize s;
    u32 l;
    if (levels != 1 || !ImgBmpRecognise(data, bytes, &f, &s, &l) || f != format ||
        s.width != size.width || s.height != size.height)
        return 0;
    BmpInfo b = Parse(data);
    if (palette) {
        u64 start = PaletteStart(b);
        u64 gap = b.offset > start ? b.offset - start : 0;
        // The gap before the pixels sets the count, not colorsUsed: 64 bytes give 16 entries, and
        // the other 240 become opaque black.
        u64 count = gap > 1027 ? 256 : gap / 4;
        for (u32 i = 0; i < 256; ++i) {
            const u8* p = data + start + u64(i) * 4;
            palette[i] = i < count ? 0xFF000000u | u32(p[2]) << 16 | u32(p[1]) << 8 | p[0]
                                   : 0xFF000000u;
        }
    }
    u32 w = b.width, h = b.height;
    u8* out = block[0];
    if (b.compression == 1) {
        if (ImgFmtGetBitsPerPixel(format) != 8)
            return 0;
        u64 pos = b.offset;
        // Past the end this yields 0, so a cut-off stream looks like repeated end-of-line codes.
        // These keep finishing rows, so the decode loop still terminates.
        auto next = [&]() -> u32 { return pos < bytes ? data[pos++] : 0; };
        u32 row = 0, x = 0;  // row counts from the bottom
        // Past the row end: the row is full and waits for its end-of-line code.
        bool pastEnd = false, lastWasEol = true;
        auto put = [&](u8 v) {
            out[u64(h - 1 - row) * w + x++] = v;
            if (x == w)
                pastEnd = true;
        };
        auto fillRow = [&]() {
            while (x < w)
                out[u64(h - 1 - row) * w + x++] = 255;
            ++row;
            x = 0;
        };
        // A full last row ends decoding even without an end-of-line or end-of-bitmap code.
        while (row < h && !(pastEnd && row + 1 == h)) {
            u32 n = next();
            u32 code = next();
            if (n) {
                for (u32 i = 0; i < n && !pastEnd; ++i)
                    put(u8(code));
                lastWasEol = false;
            } else if (code == 0) {
                // A full row only needs stepping past. With x at 0, the code makes a blank row
                // when it opens the stream or follows another end-of-line; after a delta that
                // moved nothing it is swallowed.
                if (pastEnd) {
                    pastEnd = false;
                    ++row;
                    x = 0;
                } else if (x > 0 || lastWasEol) {
                    fillRow();
                }
                lastWasEol = true;
            } else if (code == 1) {
                if (pastEnd) {
                    pastEnd = false;
                    ++row;
                    x = 0;
                }
                while (row < h)
                    fillRow();
            } else if (code == 2) {
                u32 dx = next();
                u32 dy = next();
                lastWasEol = false;
                // Moves down would leave the row order; they are ignored.
                if (!dy)
                    for (u32 i = 0; i < dx && !pastEnd; ++i)
                        put(0);
            } else {
                lastWasEol = false;
                if (pastEnd)
                    continue;  // skipped without consuming its bytes
                // The stored count is read in full even when the row fills up midway, so the
                // stream stays in step; an odd count is followed by one pad byte.
                for (u32 i = 0; i < code; ++i) {
                    u8 v = u8(next());
                    if (!pastEnd)
                        put(v);
                }
                if (code & 1)
                    next();
            }
        }
        return 1;
    }
    u64 stride = Stride(w, b.bits);
    u32 fb = b.bits / 8, mb = ImgFmtGetBitsPerPixel(format) / 8;
    for (u32 y = 0; y < h; ++y) {
        const u8* src = data + b.offset + stride * (b.topDown ? y : h - 1 - y);
        u8* dst = out + u64(y) * w * mb;
        if (fb == mb) {
            MemCopy(dst, src, w * mb);
        } else {
            for (u32 x = 0; x < w; ++x)
                MemCopy(dst + u64(x) * mb, src + u64(x) * fb, mb);
        }
    }
    return 1;
}

// Expects out to be empty: the header is patched at out->Ptr() and the file size is taken from
// out->Count().
u32 ImgBmpWriteCommon(ImgLevelTable const* levels, const u32* palette, ImgPixelFormat format,
                      const ImgSize& size, u32 levelCount, u32 rle, ImgByteArray* out) {
    if (levelCount != 1)
        return 0;
    bool bitFields = format == IMG_FMT_XRGB8888 || format == IMG_FMT_RGB565;
    bool paletted = format == IMG_FMT_P8;
    if (!bitFields && !paletted && format != IMG_FMT_RGB888 && format != IMG_FMT_RGB555)
        return 0;
    if (paletted && !palette)
        return 0;
    u32 bits = ImgFmtGetBitsPerPixel(format);
    u32 w = size.width, h = size.height;
    u64 stride = Stride(w, bits);
    // One gigabyte at most, so the u32 casts of the pixel size below lose nothing.
    if (stride * h > 0x40000000u)
        return 0;
    u32 mb = bits / 8;
    const u8* pixels = levels[0];

    // Offsets 2, 10, 30 and 34 are filled in once the layout is known. ImgBmpRecognise wants zero
    // at offset 6, which is never assigned here, so the appended bytes must come zeroed.
    u8* hdr = ImgFileAppend(out, 54);
    hdr[0] = 'B';
    hdr[1] = 'M';
    ImgFileWr32(hdr + 14, 40);
    ImgFileWr32(hdr + 18, w);
    ImgFileWr32(hdr + 22, h);
    ImgFileWr16(hdr + 26, 1);
    ImgFileWr16(hdr + 28, bits);
    if (paletted) {
        ImgFileWr32(hdr + 46, 256);
        ImgFileWr32(hdr + 50, 256);
    }
    u32 compression = 0;
    if (bitFields) {
        ImgChannelMasks m = ImgFmtGetMasks(format);
        u8* masks = ImgFileAppend(out, 12);
        ImgFileWr32(masks, m.r);
        ImgFileWr32(masks + 4, m.g);
        ImgFileWr32(masks + 8, m.b);
        compression = 3;
    }
    if (paletted) {
        u8* pal = ImgFileAppend(out, 1024);
        for (u32 i = 0; i < 256; ++i) {
            pal[i * 4] = u8(palette[i]);
            pal[i * 4 + 1] = u8(palette[i] >> 8);
            pal[i * 4 + 2] = u8(palette[i] >> 16);
        }
    }
    bool coded = false;
    if (rle && bits == 8) {
        // Compared as whole files: plain pixels start on a multiple of 4 (1078 becomes 1080),
        // coded ones directly after the palette.
        u64 uncompressed = ((u64(out->Count()) + 3) & ~u64(3)) + stride * h;
        u64 space = stride * h;
        std::vector<u8> code;
        auto emit = [&](u32 v) { code.push_back(u8(v)); };
        std::vector<u8> pending;
        // Literal counts 1 and 2 would read as end-of-bitmap and delta, so fewer than 3 pixels go
        // out as runs of one: 9, 8 becomes 1 9 1 8, while 9, 8, 7 becomes 0 3 9 8 7 0.
        auto flush = [&]() {
            if (pending.size() >= 3) {
                emit(0);
                emit(u32(pending.size()));
                code.insert(code.end(), pending.begin(), pending.end());
                if (pending.size() & 1)
                    emit(0);
            } else {
                for (u8 v : pending) {
                    emit(1);
                    emit(v);
                }
            }
            pending.clear();
        };
        for (u32 r = 0; r < h && code.size() <= space; ++r) {
            const u8* row = pixels + u64(h - 1 - r) * w;
            for (u32 x = 0; x < w;) {
                u32 run = 1;
                while (run < 255 && x + run < w && row[x + run] == row[x])
                    ++run;
                if (run < 4) {
                    pending.push_back(row[x]);
                    ++x;
                    // 254 fits the count byte and, being even, needs no pad. Flushing at the row
                    // end keeps literals from crossing rows.
                    if (pending.size() >= 254 || x == w)
                        flush();
                } else {
                    flush();
                    emit(run);
                    emit(row[x]);
                    x += run;
                }
            }
            emit(0);
            emit(r + 1 == h ? 1 : 0);
        }
        if (code.size() <= space && out->Count() + code.size() < uncompressed) {
            ImgFileWr32(out->Ptr() + 10, out->Count());
            MemCopy(ImgFileAppend(out, u32(code.size())), code.data(), u32(code.size()));
            compression = 1;
            coded = true;
        }
    }
    if (!coded) {
        // Aligns the pixel start to 4 bytes, for example 54 to 56 or 66 to 68.
        ImgFileAppend(out, ((out->Count() + 3) & ~3u) - out->Count());
        ImgFileWr32(out->Ptr() + 10, out->Count());
        u8* dst = ImgFileAppend(out, u32(stride * h));
        for (u32 r = 0; r < h; ++r)
            MemCopy(dst + stride * r, pixels + u64(h - 1 - r) * w * mb, w * mb);
    }
    u8* head = out->Ptr();
    ImgFileWr32(head + 2, out->Count());
    ImgFileWr32(head + 34, out->Count() - ImgFileRd32(head + 10));
    ImgFileWr32(head + 30, compression);
    return 1;
}

u32 ImgBmpWrite(ImgLevelTable const* levels, const u32* palette, ImgPixelFormat format,
                const ImgSize& size, u32 levelCount, ImgByteArray* out) {
    return ImgBmpWriteCommon(levels, palette, format, size, levelCount, 0, out);
}

// Only P8 has 8 bits among the accepted formats; the others come out as from ImgBmpWrite, and so
// does P8 when coding does not pay.
u32 ImgRleWrite(ImgLevelTable const* levels, const u32* palette, ImgPixelFormat format,
                const ImgSize& size, u32 levelCount, ImgByteArray* out) {
    return ImgBmpWriteCommon(levels, palette, format, size, levelCount, 1, out);
}
