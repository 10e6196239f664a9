/*
 * Reads and writes single PCX pages and the multi-page container built from them. Recognition
 * checks header fields and sizes; both readers run it again and compare its answer with what the
 * caller expects before a page is decoded. ReadPage does the decoding for both kinds, and
 * ImgDcxWrite appends its pages through ImgPcxWrite. Container pages are mip levels, each half the
 * one before, found through a table of offsets counted from the container's start.
 */
#include "Engine/Image/ImgPcx.h"

#include <vector>

#include "Base/rtl/Mem.h"

namespace {

constexpr u32 kHeader = 128;
constexpr u32 kPaletteBlock = 769;

u32 Planes(ImgPixelFormat f) {
    return f == IMG_FMT_RGB888 ? 3 : 1;
}

// Plane p of a pixel: red, green, blue are bytes 2, 1, 0.
u32 PlaneByte(u32 planes, u32 p) {
    return planes == 3 ? 2 - p : 0;
}

// Next mip size, never below 1 per side: 8x2 goes to 4x1, 2x1 and 1x1.
ImgSize Half(const ImgSize& s) {
    return {s.width > 1 ? s.width / 2 : 1, s.height > 1 ? s.height / 2 : 1};
}

// Decodes one page into `out` (level bytes); false when the page is not a one-level PCX of that shape.
u32 ReadPage(const u8* data, u32 bytes, ImgPixelFormat format, const ImgSize& size, u8* out,
             u32* palette) {
    ImgPixelFormat f;
    ImgSize s;
    u32 l;
    if (!ImgPcxRecognise(data, bytes, &f, &s, &l) || f != format || s.width != size.width ||
        s.height != size.height)
        return 0;
    u32 planes = Planes(format);
    // The palette block closes the page, so the runs of a P8 page must stop 769 bytes early;
    // recognition has made sure that many exist.
    u64 end = format == IMG_FMT_P8 ? bytes - kPaletteBlock : bytes;
    u64 pos = kHeader;
    // Past the end this yields zeros, so a cut-off page decodes with zero pixels at its tail
    // instead of failing. The line loops still finish, as a zero code writes one pixel.
    auto next = [&]() -> u32 { return pos < end ? data[pos++] : (pos++, 0u); };
    for (u32 y = 0; y < size.height; ++y) {
        u8* row = out + u64(y) * size.width * planes;
        for (u32 p = 0; p < planes; ++p) {
            u32 byteAt = PlaneByte(planes, p);
            for (u32 x = 0; x < size.width;) {
                u32 code = next();
                u32 count = 1;
                // The top two bits set mean a run: 0xC5 0x07 is five pixels of 7. 0xC0 has a count
                // of 0 and uses up its value byte without writing.
                if (code >= 0xC0) {
                    count = code & 0x3F;
                    code = next();
                }
                // A run never continues into the next plane line.
                for (u32 i = 0; i < count && x < size.width; ++i, ++x)
                    row[u64(x) * planes + byteAt] = u8(code);
            }
        }
    }
    if (format == IMG_FMT_P8 && palette) {
        const u8* pal = data + bytes - kPaletteBlock + 1;
        for (u32 i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u | u32(pal[i * 3]) << 16 | u32(pal[i * 3 + 1]) << 8 | pal[i * 3 + 2];
    }
    return 1;
}

}  // namespace

// The outputs are written only on success. Three planes give RGB888; one plane gives P8 or L8,
// depending on the palette word at byte 68.
u32 ImgPcxRecognise(const u8* data, u32 bytes, ImgPixelFormat* format, ImgSize* size, u32* levels) {
    if (!data || bytes < kHeader)
        return 0;
    if (data[0] != 10 || data[1] < 5 || data[2] != 1 || data[3] != 8 || data[64] != 0)
        return 0;
    u32 xmin = ImgFileRd16(data + 4), ymin = ImgFileRd16(data + 6);
    u32 xmax = ImgFileRd16(data + 8), ymax = ImgFileRd16(data + 10);
    if (xmax < xmin || ymax < ymin)
        return 0;
    u32 planes = data[65];
    u32 info = ImgFileRd16(data + 68);
    u32 w = xmax - xmin + 1, h = ymax - ymin + 1;
    // Bytes per line must equal the width, since ReadPage skips no padding.
    if ((planes != 1 && planes != 3) || ImgFileRd16(data + 66) != w || (info != 1 && info != 2))
        return 0;
    if (w > IMG_FILE_MAX_SIDE || h > IMG_FILE_MAX_SIDE)
        return 0;
    bool palBlock = planes == 1 && info == 1;
    if (palBlock && (bytes < 897 || data[bytes - kPaletteBlock] != 12))
        return 0;
    // A cheap lower bound: each plane line takes at least one coded byte. A 3-plane page 100 lines
    // high needs 300 + 128 = 428 bytes.
    if (u64(bytes) < u64(planes) * h + (palBlock ? 897 : 128))
        return 0;
    *format = planes == 3 ? IMG_FMT_RGB888 : info == 1 ? IMG_FMT_P8 : IMG_FMT_L8;
    *size = {w, h};
    *levels = 1;
    return 1;
}

u32 ImgPcxRead(const u8* data, u32 bytes, ImgPixelFormat format, const ImgSize& size, u32 levels,
               ImgLevelTable* block, u32* palette) {
    if (levels != 1)
        return 0;
    return ReadPage(data, bytes, format, size, block[0], palette);
}

u32 ImgPcxWrite(ImgLevelTable const* levels, const u32* palette, ImgPixelFormat format,
                const ImgSize& size, u32 levelCount, ImgByteArray* out) {
    if (levelCount != 1 || (format != IMG_FMT_RGB888 && format != IMG_FMT_L8 && format != IMG_FMT_P8))
        return 0;
    // The line length is a 16-bit field, hence the side limit.
    if ((format == IMG_FMT_P8 && !palette) || !size.width || !size.height || size.width > 65535 ||
        size.height > 65535)
        return 0;
    u32 planes = Planes(format);
    std::vector<u8> file(kHeader, 0);
    file[0] = 10;
    file[1] = 5;
    file[2] = 1;
    file[3] = 8;
    ImgFileWr16(&file[8], size.width - 1);
    ImgFileWr16(&file[10], size.height - 1);
    ImgFileWr16(&file[12], 72);
    ImgFileWr16(&file[14], 72);
    file[65] = u8(planes);
    ImgFileWr16(&file[66], size.width);
    ImgFileWr16(&file[68], format == IMG_FMT_L8 ? 2 : 1);
    const u8* px = levels[0];
    for (u32 y = 0; y < size.height; ++y) {
        const u8* row = px + u64(y) * size.width * planes;
        for (u32 p = 0; p < planes; ++p) {
            u32 at = PlaneByte(planes, p);
            for (u32 x = 0; x < size.width;) {
                u8 v = row[u64(x) * planes + at];
                u32 run = 1;
                while (run < 63 && x + run < size.width && row[u64(x + run) * planes + at] == v)
                    ++run;
                // A lone value of 0xC0 or more would read as a run code, so it gets a count of 1:
                // 0xC5 is stored as 0xC1 0xC5. Smaller lone values go out bare.
                if (run > 1 || v >= 0xC0)
                    file.push_back(u8(0xC0 | run));
                file.push_back(v);
                x += run;
            }
        }
    }
    if (planes == 1) {
        size_t block = file.size();
        file.push_back(12);
        for (u32 i = 0; i < 256; ++i) {
            u32 c = format == IMG_FMT_P8 ? palette[i] : i * 0x010101u;
            file.push_back(u8(c >> 16));
            file.push_back(u8(c >> 8));
            file.push_back(u8(c));
        }
        // The header's 16-colour table repeats the last 16 entries, 240 to 255.
        MemCopy(&file[16], &file[block + 1 + 240 * 3], 48);
    }
    if (file.size() > 0x7FFFFFFFu)
        return 0;
    MemCopy(ImgFileAppend(out, u32(file.size())), file.data(), u32(file.size()));
    return 1;
}

u32 ImgDcxRecognise(const u8* data, u32 bytes, ImgPixelFormat* format, ImgSize* size, u32* levels) {
    if (!data || bytes <= 11 || ImgFileRd32(data) != IMG_DCX_MAGIC)
        return 0;
    std::vector<u32> offsets;
    // Collects offsets up to the zero terminator or the page limit. They must rise strictly, which
    // lets each page end where the next begins.
    for (u32 i = 0; i < IMG_DCX_MAX_PAGES; ++i) {
        if (4 + u64(i) * 4 + 4 > bytes)
            return 0;
        u32 off = ImgFileRd32(data + 4 + i * 4);
        if (!off)
            break;
        if (!offsets.empty() && off <= offsets.back())
            return 0;
        offsets.push_back(off);
    }
    if (offsets.empty())
        return 0;
    ImgPixelFormat first = IMG_FMT_COUNT;
    ImgSize firstSize{0, 0}, prev{0, 0};
    u32 count = 0;
    for (size_t i = 0; i < offsets.size(); ++i) {
        u64 start = offsets[i], end = i + 1 < offsets.size() ? offsets[i + 1] : bytes;
        if (start < 4 + 4 * u64(offsets.size()) || end > bytes || start > end)
            return 0;
        ImgPixelFormat f;
        ImgSize s;
        u32 l;
        if (!ImgPcxRecognise(data + start, u32(end - start), &f, &s, &l) || l != 1)
            return 0;
        if (i == 0) {
            first = f;
            firstSize = s;
        } else {
            ImgSize half = Half(prev);
            if (f != first || s.width != half.width || s.height != half.height)
                return 0;
        }
        prev = s;
        // Pages past the size's chain are not levels of it.
        if (++count == ImgCalcLevelCount(firstSize))
            break;
    }
    *format = first;
    *size = firstSize;
    *levels = count;
    return 1;
}

u32 ImgDcxRead(const u8* data, u32 bytes, ImgPixelFormat format, const ImgSize& size, u32 levels,
               ImgLevelTable* block, u32* palette) {
    ImgPixelFormat f;
    ImgSize s;
    u32 l;
    if (!ImgDcxRecognise(data, bytes, &f, &s, &l) || f != format || s.width != size.width ||
        s.height != size.height || levels > l)
        return 0;
    ImgSize level = size;
    u32 pages = 0;
    // Counts all pages, not just the levels asked for, so that the last level read still ends at
    // the next page's start. A P8 page needs the exact end, as its palette is located from there.
    while (pages < IMG_DCX_MAX_PAGES && ImgFileRd32(data + 4 + pages * 4))
        ++pages;
    for (u32 i = 0; i < levels; ++i) {
        u32 start = ImgFileRd32(data + 4 + i * 4);
        u32 end = i + 1 < pages ? ImgFileRd32(data + 8 + i * 4) : bytes;
        // Each P8 page overwrites palette, leaving that of the last level read.
        if (!ReadPage(data + start, end - start, format, level, block[i], palette))
            return 0;
        level = Half(level);
    }
    return 1;
}

u32 ImgDcxWrite(ImgLevelTable const* levels, const u32* palette, ImgPixelFormat format,
                const ImgSize& size, u32 levelCount, ImgByteArray* out) {
    if (!levelCount || levelCount > IMG_DCX_MAX_PAGES)
        return 0;
    // Three levels take 4 + 12 + 4 = 20 bytes, so the first page starts at 20. The last 4 are the
    // zero terminator, which a full table omits; nothing here writes it, so ImgFileAppend has to
    // hand out zeroed bytes.
    u32 table = 4 + 4 * levelCount + (levelCount < IMG_DCX_MAX_PAGES ? 4 : 0);
    u32 base = out->Count();
    u8* head = ImgFileAppend(out, table);
    ImgFileWr32(head, IMG_DCX_MAGIC);
    ImgSize level = size;
    for (u32 i = 0; i < levelCount; ++i) {
        u32 offset = out->Count() - base;
        // Ptr() is fetched for each page because appending may move the array and leave head
        // stale.
        ImgFileWr32(out->Ptr() + base + 4 + i * 4, offset);
        ImgLevelTable one[2] = {levels[i], nullptr};
        if (!ImgPcxWrite(one, palette, format, level, 1, out))
            return 0;
        level = Half(level);
    }
    return 1;
}
