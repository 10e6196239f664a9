/*
 * Handles the merged image at the end of a PSD file, which stores whole colour planes one after
 * another, while level memory holds interleaved pixels. Locate walks the big-endian header and
 * three length-prefixed sections to find the palette and the image data. ImgPsdRecognise uses it
 * to check that the data the reader will touch is present, and ImgPsdRead repeats that check
 * before decoding raw or PackBits rows. ImgPsdWrite emits raw planes and leaves the optional
 * sections empty.
 */
#include "Engine/Image/ImgPsd.h"

#include <vector>

#include "Base/rtl/Mem.h"

namespace {

u32 Be16(const u8* p) {
    return u32(p[0]) << 8 | p[1];
}
u32 Be32(const u8* p) {
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}
// Keeps only the low 16 bits, which PutBe32 relies on for its second half.
void PutBe16(std::vector<u8>* v, u32 x) {
    v->push_back(u8(x >> 8));
    v->push_back(u8(x));
}
void PutBe32(std::vector<u8>* v, u32 x) {
    PutBe16(v, x >> 16);
    PutBe16(v, x);
}

// Byte of channel `ch` in a pixel of `stride` bytes.
u32 ChannelByte(u32 stride, u32 ch) {
    // File planes come as red, green, blue, alpha, while pixels hold blue at byte 0, so planes 0,
    // 1, 2, 3 map to bytes 2, 1, 0, 3.
    return stride == 1 ? 0 : ch < 3 ? 2 - ch : 3;
}

struct PsdLayout {
    u32 channels, used, width, height, compression;
    u64 paletteAt, paletteLength, dataAt;
};

// Walks the sections; false when any runs past the data.
bool Locate(const u8* d, u32 n, PsdLayout* l) {
    // The caller must have checked that n is at least 26.
    l->channels = Be16(d + 12);
    l->height = Be32(d + 14);
    l->width = Be32(d + 18);
    // 64-bit, so section lengths near 4 GiB cannot wrap the position back under n.
    u64 pos = 26;
    for (u32 section = 0; section < 3; ++section) {
        if (pos + 4 > n)
            return false;
        u64 len = Be32(d + pos);
        if (section == 0) {
            l->paletteAt = pos + 4;
            l->paletteLength = len;
        }
        pos += 4 + len;
    }
    if (pos + 2 > n)
        return false;
    l->compression = Be16(d + pos);
    l->dataAt = pos + 2;
    return l->compression <= 1;
}

}  // namespace

u32 ImgPsdRecognise(const u8* data, u32 bytes, ImgPixelFormat* format, ImgSize* size, u32* levels) {
    if (!data || bytes <= 25 || MemCompare(data, "8BPS", 4) != 0 || Be16(data + 4) != 1 ||
        Be16(data + 22) != 8)
        return 0;
    u32 channels = Be16(data + 12);
    ImgPixelFormat f;
    switch (Be16(data + 24)) {
    case 1: f = IMG_FMT_L8; break;
    case 2:
        if (channels != 1)
            return 0;
        f = IMG_FMT_P8;
        break;
    case 3:
        if (channels < 3)
            return 0;
        // The fourth channel becomes alpha; channels past it are ignored.
        f = channels == 3 ? IMG_FMT_RGB888 : IMG_FMT_ARGB8888;
        break;
    default: return 0;
    }
    if (!channels)
        return 0;
    PsdLayout l;
    if (!Locate(data, bytes, &l))
        return 0;
    if (!l.width || !l.height || l.width > IMG_FILE_MAX_SIDE || l.height > IMG_FILE_MAX_SIDE)
        return 0;
    if (f == IMG_FMT_P8 && l.paletteLength != 768)
        return 0;
    u32 used = ImgFmtGetBitsPerPixel(f) / 8;
    u64 plane = u64(l.width) * l.height;
    if (l.compression == 0) {
        if (l.dataAt + plane * used > bytes)
            return 0;
    } else {
        // The row table, and the packed rows of the channels read.
        u64 table = u64(channels) * l.height * 2;
        if (l.dataAt + table > bytes)
            return 0;
        // The table lists the rows of all file channels, but only those read count here: an RGB
        // file with 5 channels and 10 rows has a 100-byte table, of which the first 40 lengths are
        // summed.
        u64 packed = 0;
        for (u64 r = 0; r < u64(used) * l.height; ++r)
            packed += Be16(data + l.dataAt + r * 2);
        if (l.dataAt + table + packed > bytes)
            return 0;
    }
    *format = f;
    *size = {l.width, l.height};
    *levels = 1;
    return 1;
}

u32 ImgPsdRead(const u8* data, u32 bytes, ImgPixelFormat format, const ImgSize& size, u32 levels,
               ImgLevelTable* block, u32* palette) {
    ImgPixelFormat f;
    ImgSize s;
    u32 lv;
    if (levels != 1 || !ImgPsdRecognise(data, bytes, &f, &s, &lv) || f != format ||
        s.width != size.width || s.height != size.height)
        return 0;
    PsdLayout l;
    // The result can be ignored: recognition has just succeeded on the same bytes.
    Locate(data, bytes, &l);
    // Passing palette demands a 768-byte table in the file, whatever the pixel format.
    if (palette) {
        if (l.paletteLength != 768)
            return 0;
        const u8* p = data + l.paletteAt;
        // Stored as 256 reds, then 256 greens, then 256 blues.
        for (u32 i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u | u32(p[i]) << 16 | u32(p[256 + i]) << 8 | p[512 + i];
    }
    // A grey file with extra channels keeps only the first.
    u32 stride = ImgFmtGetBitsPerPixel(format) / 8;
    u32 w = size.width, h = size.height;
    u8* out = block[0];
    u64 plane = u64(w) * h;
    if (l.compression == 0) {
        for (u32 ch = 0; ch < stride; ++ch) {
            const u8* src = data + l.dataAt + ch * plane;
            u32 at = ChannelByte(stride, ch);
            for (u64 i = 0; i < plane; ++i)
                out[i * stride + at] = src[i];
        }
        return 1;
    }
    MemZero(out, u32(plane * stride));  // short rows leave zeros
    const u8* table = data + l.dataAt;
    // Packed rows start after the table entries of every channel in the file, including channels
    // not read.
    u64 pos = l.dataAt + u64(l.channels) * h * 2;
    for (u32 ch = 0; ch < stride; ++ch) {
        u32 at = ChannelByte(stride, ch);
        for (u32 y = 0; y < h; ++y) {
            // The reads below are all guarded by end, so pos stands exactly at end when the row is
            // done, and the next row starts there.
            u64 end = pos + Be16(table + (u64(ch) * h + y) * 2);
            u8* row = out + u64(y) * w * stride;
            u32 x = 0;
            while (pos < end) {
                u32 hdr = data[pos++];
                if (hdr == 0x80)
                    continue;  // no packet: writers may pad rows with it
                // 0x00 to 0x7F: hdr + 1 literal bytes follow. Those beyond the row's width are
                // still consumed, to keep pos in step.
                if (hdr < 0x80) {
                    for (u32 i = 0; i <= hdr; ++i) {
                        if (pos >= end)
                            return 0;
                        u8 v = data[pos++];
                        if (x < w)
                            row[u64(x++) * stride + at] = v;
                    }
                } else {
                    // 0x81 to 0xFF: one byte repeated 257 - hdr times, so 0xFE gives 3 copies.
                    if (pos >= end)
                        return 0;
                    u8 v = data[pos++];
                    for (u32 i = 0; i < 257 - hdr && x < w; ++i)
                        row[u64(x++) * stride + at] = v;
                }
            }
        }
    }
    return 1;
}

u32 ImgPsdWrite(ImgLevelTable const* levels, const u32* palette, ImgPixelFormat format,
                const ImgSize& size, u32 levelCount, ImgByteArray* out) {
    if (levelCount != 1)
        return 0;
    u32 mode;
    switch (format) {
    case IMG_FMT_ARGB8888:
    case IMG_FMT_RGB888: mode = 3; break;
    case IMG_FMT_L8: mode = 1; break;
    case IMG_FMT_P8: mode = 2; break;
    default: return 0;
    }
    if (format == IMG_FMT_P8 && !palette)
        return 0;
    u32 stride = ImgFmtGetBitsPerPixel(format) / 8;
    u64 plane = u64(size.width) * size.height;
    // The limit also keeps the file size within the u32 casts at the end.
    if (plane * stride > 0x40000000u)
        return 0;
    std::vector<u8> file{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    PutBe16(&file, stride);
    PutBe32(&file, size.height);
    PutBe32(&file, size.width);
    PutBe16(&file, 8);
    PutBe16(&file, mode);
    if (format == IMG_FMT_P8) {
        PutBe32(&file, 768);
        for (u32 shift : {16u, 8u, 0u})
            for (u32 i = 0; i < 256; ++i)
                file.push_back(u8(palette[i] >> shift));
    } else {
        PutBe32(&file, 0);
    }
    // Empty resource and layer sections, then compression 0 for raw planes.
    PutBe32(&file, 0);
    PutBe32(&file, 0);
    PutBe16(&file, 0);
    const u8* px = levels[0];
    for (u32 ch = 0; ch < stride; ++ch) {
        u32 at = ChannelByte(stride, ch);
        for (u64 i = 0; i < plane; ++i)
            file.push_back(px[i * stride + at]);
    }
    MemCopy(ImgFileAppend(out, u32(file.size())), file.data(), u32(file.size()));
    return 1;
}
