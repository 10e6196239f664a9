/*
 * Converts between one image level and a TGA file, raw or run-length coded. ImgTgaRecognise checks
 * the header, colour map and optional footer against the file size and picks the pixel format;
 * ImgTgaRead runs it again, unpacks the pixels, then flips them so that the level starts at the
 * top left. ImgTgaWrite stores rows bottom first, tries run-length coding and keeps it only when
 * it is smaller than the raw pixels.
 */
#include "Engine/Image/ImgTga.h"

#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Image/ImgPal.h"

namespace {

constexpr u32 kHeader = 18;
constexpr u32 kFooter = 26;
constexpr char kSignature[18] = "TRUEVISION-XFILE.";

struct TgaHeader {
    u32 idLength, hasMap, type, firstEntry, mapLength, entryBits, width, height, depth, descriptor;
};

TgaHeader Parse(const u8* d) {
    return {d[0],           d[1] & 1u,      d[2],  ImgFileRd16(d + 3), ImgFileRd16(d + 5),
            d[7],           ImgFileRd16(d + 12), ImgFileRd16(d + 14), d[16], d[17]};
}

// Matches the 18 closing bytes, the final NUL included, ignoring letter case.
bool HasFooter(const u8* d, u32 n) {
    if (n <= kFooter)
        return false;
    const u8* s = d + n - 18;
    for (u32 i = 0; i < 18; ++i) {
        u8 c = s[i];
        if (c >= 'a' && c <= 'z')
            c = u8(c - 'a' + 'A');
        if (c != u8(kSignature[i]))
            return false;
    }
    return true;
}

// Entries take whole bytes: 256 of 15 bits fill 512.
u64 MapBytes(const TgaHeader& h) {
    return h.hasMap ? u64(h.mapLength) * ((h.entryBits + 7) / 8) : 0;
}

u32 MapEntry(const u8* p, u32 bits) {
    if (bits == 24)
        return 0xFF000000u | u32(p[2]) << 16 | u32(p[1]) << 8 | p[0];
    if (bits == 32)
        return ImgFileRd32(p);
    u32 v = ImgFileRd16(p);
    // Repeats the top bits below, so 31 becomes 255 and 16 becomes 132.
    auto widen = [](u32 c) { return (c << 3) | (c >> 2); };
    u32 rgb = widen((v >> 10) & 31) << 16 | widen((v >> 5) & 31) << 8 | widen(v & 31);
    // 15-bit entries have no alpha and count as opaque; in 16-bit ones the top bit decides.
    u32 alpha = (bits == 15 || (v & 0x8000)) ? 0xFF000000u : 0;
    return alpha | rgb;
}

}  // namespace

u32 ImgTgaRecognise(const u8* data, u32 bytes, ImgPixelFormat* format, ImgSize* size, u32* levels) {
    if (!data || bytes < kHeader)
        return 0;
    TgaHeader h = Parse(data);
    // The low three bits give the kind: 1 mapped, 2 true colour, 3 grey. Bit 3 marks run-length
    // coding and is tested further down.
    switch (h.type & 7) {
    case 1:
        if (!h.hasMap || h.depth != 8)
            return 0;
        break;
    case 2:
        if (h.depth != 8 && h.depth != 15 && h.depth != 16 && h.depth != 24 && h.depth != 32)
            return 0;
        break;
    case 3:
        if (h.depth != 8)
            return 0;
        break;
    default: return 0;
    }
    // Checked for unmapped kinds too, as the map's size is needed to skip it. The 256 limit keeps
    // the palette writes in ImgTgaRead within bounds.
    if (h.hasMap) {
        if (!h.mapLength || h.firstEntry + h.mapLength > 256)
            return 0;
        if (h.entryBits != 15 && h.entryBits != 16 && h.entryBits != 24 && h.entryBits != 32)
            return 0;
    }
    if (!h.width || !h.height || h.width > IMG_FILE_MAX_SIDE || h.height > IMG_FILE_MAX_SIDE)
        return 0;
    u64 needed = kHeader + u64(h.idLength) + MapBytes(h);
    // The length of coded pixels is not known up front, so only raw ones count; ImgTgaRead copes
    // with packets that stop short.
    if (!(h.type & 8))
        needed += u64(h.width) * h.height * ((h.depth + 7) / 8);
    if (bytes < needed)
        return 0;
    if (HasFooter(data, bytes)) {
        if (bytes < needed + kFooter)
            return 0;
        // Offsets of the extension and developer areas: 0 means none, and others must lie past the
        // needed bytes and within the file.
        u32 ext = ImgFileRd32(data + bytes - kFooter);
        u32 dev = ImgFileRd32(data + bytes - kFooter + 4);
        if (ext > bytes || dev > bytes || (ext && ext < needed) || (dev && dev < needed))
            return 0;
    }
    ImgPixelFormat f;
    if ((h.type & 7) == 1)
        f = IMG_FMT_P8;
    else if (h.depth == 8)
        f = (h.descriptor & 15) == 8 ? IMG_FMT_A8 : IMG_FMT_L8;
    else if (h.depth == 15)
        f = IMG_FMT_RGB555;
    else if (h.depth == 16)
        f = (h.descriptor & 15) ? IMG_FMT_ARGB1555 : IMG_FMT_RGB555;  // alpha bits only
    else if (h.depth == 24)
        f = IMG_FMT_RGB888;
    else
        f = IMG_FMT_ARGB8888;
    *format = f;
    *size = {h.width, h.height};
    *levels = 1;
    return 1;
}

u32 ImgTgaRead(const u8* data, u32 bytes, ImgPixelFormat format, const ImgSize& size, u32 levels,
               ImgLevelTable* block, u32* palette) {
    ImgPixelFormat f;
    ImgSize s;
    u32 l;
    if (levels != 1 || !ImgTgaRecognise(data, bytes, &f, &s, &l) || f != format ||
        s.width != size.width || s.height != size.height)
        return 0;
    TgaHeader h = Parse(data);
    u64 pos = kHeader + h.idLength;
    if (h.hasMap && palette) {
        // Slots the map does not cover stay opaque black.
        for (u32 i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u;
        u32 entryBytes = (h.entryBits + 7) / 8;
        for (u32 i = 0; i < h.mapLength; ++i)
            palette[h.firstEntry + i] = MapEntry(data + pos + u64(i) * entryBytes, h.entryBits);
    }
    pos += MapBytes(h);

    u64 end = bytes;
    // Pixels end at the footer or at the nearest area before it, so those bytes are not decoded as
    // packets.
    if (HasFooter(data, bytes)) {
        end = bytes - kFooter;
        for (u32 off : {ImgFileRd32(data + bytes - kFooter), ImgFileRd32(data + bytes - 22)})
            if (off && off < end)
                end = off;
    }
    if (end < pos)
        end = pos;

    u32 b = ImgFmtGetBitsPerPixel(format) / 8;
    u32 w = size.width, ht = size.height;
    u64 total = u64(w) * ht;
    u8* out = block[0];
    if (!(h.type & 8)) {
        if (pos + total * b > end)
            return 0;
        MemCopy(out, data + pos, u32(total * b));
    } else {
        MemZero(out, u32(total * b));
        // Packets run over the whole image; stop at its last pixel or the data's end.
        u64 done = 0;
        while (done < total && pos < end) {
            u32 hdr = data[pos++];
            // 0x83 is a run of 4 pixels, 0x03 is 4 literal pixels. The count is cut to the space
            // left in the image.
            u64 count = (hdr & 0x7F) + 1;
            if (count > total - done)
                count = total - done;
            if (hdr & 0x80) {
                u8 value[4] = {};
                for (u32 k = 0; k < b && pos < end; ++k)
                    value[k] = data[pos++];
                for (u64 i = 0; i < count; ++i)
                    MemCopy(out + (done + i) * b, value, b);
                done += count;
            } else {
                u64 want = count * b;
                u64 have = end - pos < want ? end - pos : want;
                MemCopy(out + done * b, data + pos, u32(have));
                pos += have;
                // Advances by the full count even when bytes ran out; the rest stays zero, and pos
                // at end stops the loop.
                done += count;
            }
        }
    }

    u32 pitch = w * b;
    // Bit 0x20 clear means the bottom row comes first, so rows are swapped in place; an odd middle
    // row stays.
    if (!(h.descriptor & 0x20)) {
        std::vector<u8> tmp(pitch);
        for (u32 y = 0; y < ht / 2; ++y) {
            u8* a = out + u64(y) * pitch;
            u8* c = out + u64(ht - 1 - y) * pitch;
            MemCopy(tmp.data(), a, pitch);
            MemCopy(a, c, pitch);
            MemCopy(c, tmp.data(), pitch);
        }
    }
    // Bit 0x10 set means pixels run right to left.
    if (h.descriptor & 0x10) {
        u8 t[4];
        for (u32 y = 0; y < ht; ++y) {
            u8* row = out + u64(y) * pitch;
            for (u32 x = 0; x < w / 2; ++x) {
                MemCopy(t, row + x * b, b);
                MemCopy(row + x * b, row + (w - 1 - x) * b, b);
                MemCopy(row + (w - 1 - x) * b, t, b);
            }
        }
    }
    return 1;
}

u32 ImgTgaWrite(ImgLevelTable const* levels, const u32* palette, ImgPixelFormat format,
                const ImgSize& size, u32 levelCount, ImgByteArray* out) {
    if (levelCount != 1)
        return 0;
    switch (format) {
    case IMG_FMT_ARGB8888:
    case IMG_FMT_ARGB1555:
    case IMG_FMT_RGB888:
    case IMG_FMT_RGB555:
    case IMG_FMT_L8:
    case IMG_FMT_A8:
    case IMG_FMT_P8: break;
    default: return 0;
    }
    bool paletted = format == IMG_FMT_P8;
    if (paletted && !palette)
        return 0;
    u32 bpp = ImgFmtGetBitsPerPixel(format);
    u32 b = bpp / 8;
    u32 w = size.width, ht = size.height;
    u64 rawBytes = u64(w) * ht * b;
    if (rawBytes > 0x40000000u)
        return 0;

    // Fields not set below have to be zero, among them the origin bits, so ImgFileAppend must
    // return zeroed bytes. hdr is done with before the next append, which may move the array.
    u8* hdr = ImgFileAppend(out, kHeader);
    ImgFileWr16(hdr + 12, w);
    ImgFileWr16(hdr + 14, ht);
    hdr[16] = u8(bpp);
    u32 entryBytes = 0;
    if (paletted) {
        // 3-byte entries read back with alpha 255, so they serve only when all entries have it.
        entryBytes = ImgPalHasAlpha(palette) ? 4 : 3;
        hdr[1] = 1;
        hdr[2] = 1;
        ImgFileWr16(hdr + 5, 256);
        hdr[7] = u8(entryBytes * 8);
        hdr[17] = 8;
    } else {
        hdr[2] = b == 1 ? 3 : 2;
        // The alpha bit count is what lets ImgTgaRecognise tell A8 from L8 and ARGB1555 from
        // RGB555.
        hdr[17] = u8(format == IMG_FMT_ARGB8888 || format == IMG_FMT_A8 ? 8
                     : format == IMG_FMT_ARGB1555                       ? 1
                                                                        : 0);
    }
    if (paletted) {
        u8* map = ImgFileAppend(out, 256 * entryBytes);
        for (u32 i = 0; i < 256; ++i)
            for (u32 k = 0; k < entryBytes; ++k)
                map[i * entryBytes + k] = u8(palette[i] >> (8 * k));
    }

    // Pixels in file order: bottom row first.
    std::vector<u8> raw(rawBytes);
    u32 pitch = w * b;
    for (u32 y = 0; y < ht; ++y)
        MemCopy(raw.data() + u64(y) * pitch, levels[0] + u64(ht - 1 - y) * pitch, pitch);

    // Coding is dropped as soon as it passes this size, since raw would win anyway.
    u64 space = rawBytes + kFooter;
    std::vector<u8> rle;
    rle.reserve(space);
    u64 total = u64(w) * ht;
    // Index of the open literal packet's count byte, or -1. An index stays valid if rle
    // reallocates.
    i64 rawHeader = -1;
    bool fits = true;
    for (u64 i = 0; i < total && fits;) {
        const u8* p = raw.data() + i * b;
        u32 run = 0;
        // run counts the repeats after the first pixel, at most 127, which is also what the packet
        // stores: A A A A becomes 0x83 A. Runs may cross rows.
        while (run < 127 && i + 1 + run < total && MemCompare(p, p + u64(run + 1) * b, b) == 0)
            ++run;
        if (run) {
            rle.push_back(u8(0x80 | run));
            rle.insert(rle.end(), p, p + b);
            rawHeader = -1;
            i += run + 1;
        } else {
            // A new literal packet opens after a run or when the current one is full at 128
            // pixels; otherwise its count grows. A B C becomes 2 A B C.
            if (rawHeader < 0 || rle[rawHeader] == 127) {
                rawHeader = i64(rle.size());
                rle.push_back(0);
            } else {
                ++rle[rawHeader];
            }
            rle.insert(rle.end(), p, p + b);
            ++i;
        }
        fits = rle.size() <= space;
    }
    if (fits && rle.size() < rawBytes) {
        out->Ptr()[2] |= 8;
        MemCopy(ImgFileAppend(out, u32(rle.size())), rle.data(), u32(rle.size()));
    } else {
        MemCopy(ImgFileAppend(out, u32(rawBytes)), raw.data(), u32(rawBytes));
    }
    // The first 8 bytes are the two area offsets; they stay as appended and must be 0 for none.
    u8* footer = ImgFileAppend(out, kFooter);
    MemCopy(footer + 8, kSignature, 18);
    return 1;
}
