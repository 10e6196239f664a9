/*
 * Keeps one constant row of properties per pixel format and answers queries from it. Channel masks
 * are derived from the row's channel widths, and the reverse lookup searches the rows for equal
 * masks. Single pixels are converted by widening each channel to 8 bits, adjusting between colour
 * and luminance, and narrowing to the target widths; the pack functions go straight from a 32-bit
 * pixel to one fixed layout.
 */
#include "Engine/Image/ImgFmt.h"

#include "Base/rtl/Assert.h"

namespace {

struct FmtDesc {
    const char16_t* name;
    u32 bitsPerPixel;
    // Can differ from widths.a: AL 8 has 8 here but a width of 0, because its single byte serves
    // as both luminance and alpha.
    u32 alphaBits;
    u32 flags;
    ImgChannelWidths widths;
};

// Indexed by ImgPixelFormat, so the rows must stay in the order of that enumeration. Rows with
// four zero widths have no channels that ImgFmtConvertPixel could extract.
constexpr FmtDesc kFormats[IMG_FMT_COUNT] = {
    {u"ARGB 8888", 32, 8, 0x0B2, {8, 8, 8, 8}},
    {u"XRGB 8888", 32, 8, 0x012, {8, 8, 8, 0}},
    {u"ARGB 4444", 16, 4, 0x0B2, {4, 4, 4, 4}},
    {u"ARGB 1555", 16, 1, 0x072, {5, 5, 5, 1}},
    {u"RGB 888", 24, 0, 0x012, {8, 8, 8, 0}},
    {u"RGB 565", 16, 0, 0x012, {5, 6, 5, 0}},
    {u"RGB 555", 16, 0, 0x012, {5, 5, 5, 0}},
    {u"R 32F", 32, 0, 0x100, {0, 0, 32, 0}},
    {u"AL 88", 16, 8, 0x1A4, {0, 0, 8, 8}},
    {u"AL 44", 8, 4, 0x1A4, {0, 0, 4, 4}},
    {u"AL 8", 8, 8, 0x1A4, {0, 0, 8, 0}},
    {u"L 8", 8, 0, 0x104, {0, 0, 8, 0}},
    {u"A 8", 8, 8, 0x0A2, {0, 0, 0, 8}},
    {u"P 8", 8, 1, 0x078, {0, 0, 0, 0}},
    {u"VU 88", 16, 0, 0x400, {0, 0, 0, 0}},
    {u"DXT1", 4, 1, 0x071, {0, 0, 0, 0}},
    {u"DXT2", 8, 4, 0x0B1, {0, 0, 0, 0}},
    {u"DXT3", 8, 4, 0x0B1, {0, 0, 0, 0}},
    {u"DXT4", 8, 4, 0x0B1, {0, 0, 0, 0}},
    {u"DXT5", 8, 4, 0x0B1, {0, 0, 0, 0}},
    {u"DXTA", 4, 4, 0x0A1, {0, 0, 0, 0}},
    {u"DXTL", 8, 0, 0x011, {0, 0, 0, 0}},
    {u"DXTN", 8, 0, 0x201, {0, 0, 0, 0}},
};

// IMG_FMT_COUNT, which a failed load reports as its format, is out of range here and must not be
// passed on.
const FmtDesc& Desc(ImgPixelFormat format) {
    ASSERT(format >= 0 && format < IMG_FMT_COUNT);
    return kFormats[format];
}

u32 Mask(u32 width, u32 shift) {
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. A width of 5 at shift
    // 11 gives 0xF800.
    return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1) << shift;
}

// Widens a channel of 0, 1, 4, 5, 6 or 8 bits to 8 bits; a missing one is full.
u32 Widen(u32 value, u32 width) {
    switch (width) {
    case 0: return 255;
    case 1: return value ? 255 : 0;
    case 4: return ImgPrecTables[IMG_PREC_4_TO_8 + value];
    case 5: return ImgPrecTables[IMG_PREC_5_TO_8 + value];
    case 6: return ImgPrecTables[IMG_PREC_6_TO_8 + value];
    default: return value;
    }
}

u32 Narrow(u32 value, u32 width) {
    switch (width) {
    case 0: return 0;
    // Keeps the top bit, so 128 and above become 1 and 127 becomes 0.
    case 1: return value >> 7;
    case 4: return ImgPrecTables[IMG_PREC_8_TO_4 + value];
    case 5: return ImgPrecTables[IMG_PREC_8_TO_5 + value];
    case 6: return ImgPrecTables[IMG_PREC_8_TO_6 + value];
    default: return value;
    }
}

}  // namespace

u32 ImgFmtGetFlags(ImgPixelFormat format) {
    return Desc(format).flags;
}

u32 ImgFmtGetBitsPerPixel(ImgPixelFormat format) {
    return Desc(format).bitsPerPixel;
}

u32 ImgFmtGetAlphaBits(ImgPixelFormat format) {
    return Desc(format).alphaBits;
}

ImgSize ImgFmtGetBlockSize(ImgPixelFormat format) {
    return (Desc(format).flags & IMG_FMT_FLAG_BLOCK) ? ImgSize{4, 4} : ImgSize{1, 1};
}

ImgChannelWidths ImgFmtGetChannelWidths(ImgPixelFormat format) {
    return Desc(format).widths;
}

const char16_t* ImgFmtGetName(ImgPixelFormat format) {
    return Desc(format).name;
}

ImgChannelMasks ImgFmtGetMasks(ImgPixelFormat format) {
    const FmtDesc& d = Desc(format);
    if (format == IMG_FMT_AL8)
        return {0, 0, 0xFF, 0xFF};
    if (format == IMG_FMT_VU88)
        return {0, 0xFF00, 0xFF, 0};
    if (format == IMG_FMT_R32F)
        return {0, 0, 0, 0};
    // Channels are stacked from bit 0 in the order B, G, R, A: RGB 565 gives 0x1F, 0x7E0 and
    // 0xF800, with no alpha mask.
    const ImgChannelWidths& w = d.widths;
    return {Mask(w.b, 0), Mask(w.g, w.b), Mask(w.r, w.b + w.g), Mask(w.a, w.b + w.g + w.r)};
}

ImgPixelFormat ImgFmtFromMasks(const ImgChannelMasks& masks, u32 luminance) {
    u32 family = luminance ? IMG_FMT_FLAG_LUMINANCE : IMG_FMT_FLAG_MASKS;
    for (ImgPixelFormat f = 0; f < IMG_FMT_COUNT; ++f) {
        if (!(kFormats[f].flags & family))
            continue;
        ImgChannelMasks m = ImgFmtGetMasks(f);
        // The first match wins. RGB 888 has the same flags and masks as XRGB 8888, which comes
        // earlier, so it is never returned; masks alone do not tell 24 bits from 32.
        if (m.b == masks.b && m.g == masks.g && m.r == masks.r && m.a == masks.a)
            return f;
    }
    return IMG_FMT_COUNT;
}

u32 ImgFmtConvertPixel(ImgPixelFormat dst, ImgPixelFormat src, u32 pixel) {
    const FmtDesc& d = Desc(dst);
    const FmtDesc& s = Desc(src);
    ASSERT(d.flags & (IMG_FMT_FLAG_MASKS | IMG_FMT_FLAG_LUMINANCE));
    ASSERT(s.flags & (IMG_FMT_FLAG_MASKS | IMG_FMT_FLAG_LUMINANCE));

    const u8 sw[4] = {s.widths.b, s.widths.g, s.widths.r, s.widths.a};
    u32 c[4];  // B, G, R, A
    u32 shift = 0;
    for (int i = 0; i < 4; ++i) {
        u32 bits = sw[i] ? (pixel >> shift) & ((1u << sw[i]) - 1) : 0;
        c[i] = Widen(bits, sw[i]);
        shift += sw[i];
    }
    // AL 8 has no alpha width, so the loop set alpha to 255; the shared byte replaces it.
    if (src == IMG_FMT_AL8)
        c[3] = c[2];

    bool srcLum = s.flags & IMG_FMT_FLAG_LUMINANCE;
    bool dstLum = d.flags & IMG_FMT_FLAG_LUMINANCE;
    if (srcLum && !dstLum) {
        // Luminance formats keep their value in the R slot.
        c[0] = c[1] = c[2];
    } else if (!srcLum && dstLum) {
        // A plain mean, unlike the weighted sum in ImgFmtPackAl88: pure green gives 85 here and
        // 181 there.
        c[0] = c[1] = c[2] = (c[0] + c[1] + c[2]) / 3;
    }

    const u8 dw[4] = {d.widths.b, d.widths.g, d.widths.r, d.widths.a};
    u32 out = 0;
    shift = 0;
    for (int i = 0; i < 4; ++i) {
        // A channel the target lacks leaves its bits at 0 and does not move the shift.
        if (dw[i])
            out |= Narrow(c[i], dw[i]) << shift;
        shift += dw[i];
    }
    return out;
}

u32 ImgFmtPackArgb4444(u32 x) {
    return ((x >> 12) & 0xF000) | ImgPrecTables[IMG_PREC_8_TO_4 + ((x >> 16) & 0xFF)] << 8 |
           ImgPrecTables[IMG_PREC_8_TO_4 + ((x >> 8) & 0xFF)] << 4 |
           ImgPrecTables[IMG_PREC_8_TO_4 + (x & 0xFF)];
}

u32 ImgFmtPackArgb1555(u32 x) {
    return ((x >> 9) & 0x8000) | ImgPrecTables[IMG_PREC_8_TO_5 + ((x >> 16) & 0xFF)] << 10 |
           ImgPrecTables[IMG_PREC_8_TO_5 + ((x >> 8) & 0xFF)] << 5 |
           ImgPrecTables[IMG_PREC_8_TO_5 + (x & 0xFF)];
}

// Green takes the 6-bit table and the other two the 5-bit one; the alpha byte is discarded.
u32 ImgFmtPackRgb565(u32 x) {
    return ImgPrecTables[IMG_PREC_8_TO_5 + ((x >> 16) & 0xFF)] << 11 |
           ImgPrecTables[IMG_PREC_8_TO_6 + ((x >> 8) & 0xFF)] << 5 |
           ImgPrecTables[IMG_PREC_8_TO_5 + (x & 0xFF)];
}

u32 ImgFmtPackRgb555(u32 x) {
    return ImgPrecTables[IMG_PREC_8_TO_5 + ((x >> 16) & 0xFF)] << 10 |
           ImgPrecTables[IMG_PREC_8_TO_5 + ((x >> 8) & 0xFF)] << 5 |
           ImgPrecTables[IMG_PREC_8_TO_5 + (x & 0xFF)];
}

u32 ImgFmtPackAl88(u32 x) {
    // The weights add up to 65793, so white gives 65793 * 255 = 16777215, which shifts down to
    // exactly 255 and cannot spill into the alpha byte.
    u32 l = (14443 * ((x >> 16) & 0xFF) + 46649 * ((x >> 8) & 0xFF) + 4701 * (x & 0xFF)) >> 16;
    return (x >> 24) << 8 | l;
}
