// Block sources decoded inline into the uncompressed formats.
#include <cstring>

#include "Engine/Image/ImgConvKernels.h"
#include "Engine/Image/ImgDxt.h"

namespace {

using namespace imgconv;

// Reads exactly the six index bytes. An 8-byte load from offset 2 would run two bytes past an
// 8-byte block, which could be the last one in the image.
inline u64 Load48(const u8* p) {
    u64 v = 0;
    std::memcpy(&v, p, 6);
    return v;
}

// Colour entries in the low 24 bits; returns true in the three-colour mode.
inline bool ColorPalette(const u8* half, u32 pal[4]) {
    u32 c0 = ImgPxLoad<2>(half), c1 = ImgPxLoad<2>(half + 2);
    // The 5- and 6-bit fields are widened to eight bits before interpolation, so the in-between
    // colours are computed and rounded at full precision.
    u32 r0 = Prec(IMG_PREC_5_TO_8, c0 >> 11), g0 = Prec(IMG_PREC_6_TO_8, (c0 >> 5) & 63),
        b0 = Prec(IMG_PREC_5_TO_8, c0 & 31);
    u32 r1 = Prec(IMG_PREC_5_TO_8, c1 >> 11), g1 = Prec(IMG_PREC_6_TO_8, (c1 >> 5) & 63),
        b1 = Prec(IMG_PREC_5_TO_8, c1 & 31);
    pal[0] = r0 << 16 | g0 << 8 | b0;
    pal[1] = r1 << 16 | g1 << 8 | b1;
    // Endpoint order selects the mode. The comparison uses the raw 16-bit words, because two
    // different words need not order the same way channel by channel.
    if (c0 > c1) {
        // Entries 2 and 3 lie one third and two thirds of the way from the first colour to the
        // second, and the added 1 rounds to nearest. Channels 255 and 0 give 170 and 85.
        pal[2] = (2 * r0 + r1 + 1) / 3 << 16 | (2 * g0 + g1 + 1) / 3 << 8 | (2 * b0 + b1 + 1) / 3;
        pal[3] = (r0 + 2 * r1 + 1) / 3 << 16 | (g0 + 2 * g1 + 1) / 3 << 8 | (b0 + 2 * b1 + 1) / 3;
        return false;
    }
    pal[2] = (r0 + r1 + 1) / 2 << 16 | (g0 + g1 + 1) / 2 << 8 | (b0 + b1 + 1) / 2;
    // Index 3 repeats the midpoint colour. Formats with a separate first half use it as an
    // ordinary colour, while Dxt1Palette marks it transparent by leaving its alpha at 0.
    pal[3] = pal[2];
    return true;
}

// Adds alpha to the entries, which come from ColorPalette with a zero top byte. In three-colour
// mode entry 3 keeps alpha 0, so a transparent pixel still carries the midpoint colour.
inline void Dxt1Palette(const u8* half, u32 pal[4]) {
    bool three = ColorPalette(half, pal);
    pal[0] |= 0xFF000000u;
    pal[1] |= 0xFF000000u;
    pal[2] |= 0xFF000000u;
    if (!three)
        pal[3] |= 0xFF000000u;
}

// Divides each colour channel by alpha with rounding. 0x80400000 becomes 0x80800000, since (64 *
// 255 + 64) / 128 is 128.
inline u32 Unpremultiply(u32 c) {
    u32 a = c >> 24;
    // Zero alpha would divide by zero, so the pixel is returned with its stored colour unchanged.
    if (a == 0)
        return c;
    u32 out = c & 0xFF000000u;
    for (u32 shift = 0; shift < 24; shift += 8) {
        // Endpoint precision and interpolation can leave a channel larger than alpha. The clamp
        // stops such a result from spilling into the next channel.
        u32 v = (((c >> shift) & 0xFF) * 255 + a / 2) / a;
        out |= (v > 255 ? 255 : v) << shift;
    }
    return out;
}

// Formats, each decoding one block into 16 ARGB 8888 words in raster order.
struct Dxt1 {
    static constexpr u32 kBytes = 8;
    static void Decode(const u8* b, u32* px) {
        u32 pal[4];
        Dxt1Palette(b, pal);
        // The lowest two bits belong to the first pixel, so shifting right by two per step walks
        // the block in raster order.
        u32 idx = ImgPxLoad<4>(b + 4);
        for (u32 i = 0; i < 16; ++i, idx >>= 2)
            px[i] = pal[idx & 3];
    }
};

// Eight bytes of four-bit alpha followed by a colour half. The flag decides whether the colours
// are divided by alpha on the way out.
template <bool Premultiplied>
struct Explicit {
    static constexpr u32 kBytes = 16;
    static void Decode(const u8* b, u32* px) {
        u32 pal[4];
        ColorPalette(b + 8, pal);
        u64 alpha;
        std::memcpy(&alpha, b, 8);
        u32 idx = ImgPxLoad<4>(b + 12);
        for (u32 i = 0; i < 16; ++i, idx >>= 2, alpha >>= 4) {
            // Multiplying by 17 spreads 0..15 evenly over 0..255, so 8 becomes 136. The OR works
            // because ColorPalette leaves the top byte clear.
            u32 c = pal[idx & 3] | u32(alpha & 15) * 17 << 24;
            px[i] = Premultiplied ? Unpremultiply(c) : c;
        }
    }
};

// A lone interpolated half: two endpoint bytes, then sixteen 3-bit indices. The pixels come out
// white, with the level as alpha.
struct Dxta {
    static constexpr u32 kBytes = 8;
    static void Decode(const u8* b, u32* px) {
        u32 a[8];
        ImgDxtAlphaPalette(b[0], b[1], a);
        u64 bits = Load48(b + 2);
        for (u32 i = 0; i < 16; ++i, bits >>= 3)
            px[i] = a[bits & 7] << 24 | 0xFFFFFFu;
    }
};

// An interpolated half followed by a colour half; `Combine` makes a pixel
// of a colour entry and the level of the first half.
template <u32 (*Combine)(u32 color, u32 level)>
struct Interpolated {
    static constexpr u32 kBytes = 16;
    static void Decode(const u8* b, u32* px) {
        u32 pal[4], a[8];
        // The returned mode is ignored, since transparency in these formats does not come from the
        // colour half. In three-colour mode index 3 just yields the midpoint again.
        ColorPalette(b + 8, pal);
        ImgDxtAlphaPalette(b[0], b[1], a);
        u64 bits = Load48(b + 2);
        u32 idx = ImgPxLoad<4>(b + 12);
        for (u32 i = 0; i < 16; ++i, idx >>= 2, bits >>= 3)
            px[i] = Combine(pal[idx & 3], a[bits & 7]);
    }
};

// These combiners expect a colour entry with a zero top byte and a level from 0 to 255, which is
// what Interpolated passes them.
inline u32 WithAlpha(u32 c, u32 a) { return c | a << 24; }
inline u32 WithAlphaUnpremultiplied(u32 c, u32 a) { return Unpremultiply(c | a << 24); }
// Scales each channel by the level, rounds, and makes the pixel opaque. A channel of 200 at level
// 128 gives (25600 + 128) / 255 = 100.
inline u32 Lit(u32 c, u32 l) {
    u32 out = 0xFF000000u;
    for (u32 shift = 0; shift < 24; shift += 8)
        out |= ((((c >> shift) & 0xFF) * l + 128) / 255) << shift;
    return out;
}
// The level is the normal's X (red); G and B come from the colour.
inline u32 Normal(u32 c, u32 x) { return 0xFF000000u | x << 16 | (c & 0xFFFF); }

// DXT1 with its four entries narrowed once per block.
template <u32 (*Narrow)(u32)>
struct Dxt1Narrowed {
    static constexpr u32 kBytes = 8;
    static void Decode(const u8* b, u32* px) {
        u32 pal[4];
        Dxt1Palette(b, pal);
        // The pixels produced here are already in the target format, so DecodeBlocks must be given
        // Same as its own narrowing step, or they would be converted twice.
        for (u32& c : pal)
            c = Narrow(c);
        u32 idx = ImgPxLoad<4>(b + 4);
        for (u32 i = 0; i < 16; ++i, idx >>= 2)
            px[i] = pal[idx & 3];
    }
};

// The identity conversion. DecodeBlocks also compares against it to detect that whole rows can be
// copied.
inline u32 Same(u32 c) { return c; }

// Blocks in raster order; rows and pixels beyond the size are skipped.
template <class Fmt, u32 DB, u32 (*Narrow)(u32)>
IMG_KERNEL(DecodeBlocks) {
    (void)dstPal;
    (void)dstIndex;
    (void)srcPal;
    u32 w = size->width, h = size->height;
    u32 px[16];
    // The source advances by one pitch per row of blocks, whereas the destination pitch counts
    // pixel rows, four for each step of `by`.
    for (u32 by = 0; by * 4 < h; ++by, src += srcPitch) {
        u32 rowCount = h - by * 4 < 4 ? h - by * 4 : 4;
        // Only the first rowCount pointers are set, and the loops below stay within that count, so
        // nothing is written past the last image row.
        u8* rows[4];
        for (u32 r = 0; r < rowCount; ++r)
            rows[r] = dst + (i64(by) * 4 + r) * dstPitch;
        for (u32 bx = 0; bx * 4 < w; ++bx) {
            // A block is decoded in full even at an edge, and clipping happens when it is stored.
            // An image 6 pixels wide takes 2 columns from its second block.
            Fmt::Decode(src + bx * Fmt::kBytes, px);
            u32 cols = w - bx * 4 < 4 ? w - bx * 4 : 4;
            for (u32 r = 0; r < rowCount; ++r) {
                u8* out = rows[r] + bx * 4 * DB;
                // The row copy requires four-byte pixels, a full block width and no narrowing. The
                // size test matters because narrowed DXT1 pixels also arrive with Same, but occupy
                // one or two bytes in the destination.
                if (DB == 4 && cols == 4 && Narrow == Same) {
                    std::memcpy(out, px + 4 * r, 16);
                    continue;
                }
                for (u32 x = 0; x < cols; ++x)
                    ImgPxStore<DB>(out + x * DB, Narrow(px[4 * r + x]));
            }
        }
    }
}

// Maps a source format to its decoder. The primary template has no definition, so using a format
// without a specialisation fails at compile time.
template <ImgPixelFormat Src>
struct BlockOf;
// DXT2 and DXT4 share their layouts with DXT3 and DXT5 and differ in dividing the colour by alpha,
// so callers receive plain ARGB from all four.
template <> struct BlockOf<IMG_FMT_DXT1> { using T = Dxt1; };
template <> struct BlockOf<IMG_FMT_DXT2> { using T = Explicit<true>; };
template <> struct BlockOf<IMG_FMT_DXT3> { using T = Explicit<false>; };
template <> struct BlockOf<IMG_FMT_DXT4> { using T = Interpolated<WithAlphaUnpremultiplied>; };
template <> struct BlockOf<IMG_FMT_DXT5> { using T = Interpolated<WithAlpha>; };
template <> struct BlockOf<IMG_FMT_DXTA> { using T = Dxta; };
template <> struct BlockOf<IMG_FMT_DXTL> { using T = Interpolated<Lit>; };
template <> struct BlockOf<IMG_FMT_DXTN> { using T = Interpolated<Normal>; };

// Maps a destination format to its pixel size B and its narrowing function N. The two must agree,
// because ImgPxStore keeps just the low B bytes of what N returns.
template <ImgPixelFormat Dst>
struct TargetOf;
template <>
struct TargetOf<IMG_FMT_ARGB8888> {
    static constexpr u32 B = 4;
    static constexpr u32 (*N)(u32) = Same;
};
template <>
struct TargetOf<IMG_FMT_RGB565> {
    static constexpr u32 B = 2;
    static constexpr u32 (*N)(u32) = To565;
};
template <>
struct TargetOf<IMG_FMT_ARGB1555> {
    static constexpr u32 B = 2;
    static constexpr u32 (*N)(u32) = To1555;
};
template <>
struct TargetOf<IMG_FMT_ARGB4444> {
    static constexpr u32 B = 2;
    static constexpr u32 (*N)(u32) = To4444;
};
template <>
struct TargetOf<IMG_FMT_L8> {
    static constexpr u32 B = 1;
    static constexpr u32 (*N)(u32) = ToLum;
};
template <>
struct TargetOf<IMG_FMT_A8> {
    static constexpr u32 B = 1;
    static constexpr u32 (*N)(u32) = ToA8;
};

}  // namespace

template <ImgPixelFormat Dst, ImgPixelFormat Src>
IMG_KERNEL(ImgDecodeBlocks) {
    constexpr u32 bytes = TargetOf<Dst>::B;
    constexpr u32 (*narrow)(u32) = TargetOf<Dst>::N;
    // DXT1 narrows its four entries once per block instead of every pixel.
    if constexpr (Src == IMG_FMT_DXT1 && Dst != IMG_FMT_ARGB8888)
        DecodeBlocks<Dxt1Narrowed<narrow>, bytes, Same>(dst, dstPal, dstIndex, dstPitch, src,
                                                        srcPal, srcPitch, size);
    else
        DecodeBlocks<typename BlockOf<Src>::T, bytes, narrow>(dst, dstPal, dstIndex, dstPitch,
                                                               src, srcPal, srcPitch, size);
}

// The template body is visible in this file alone, so other files can link only to the pairs
// instantiated here. Registering a new pair needs a line in this list, plus BlockOf and TargetOf
// entries if its formats have none.
template IMG_KERNEL(ImgDecodeBlocks<IMG_FMT_ARGB8888, IMG_FMT_DXT1>);
template IMG_KERNEL(ImgDecodeBlocks<IMG_FMT_ARGB8888, IMG_FMT_DXT2>);
template IMG_KERNEL(ImgDecodeBlocks<IMG_FMT_ARGB8888, IMG_FMT_DXT3>);
template IMG_KERNEL(ImgDecodeBlocks<IMG_FMT_ARGB8888, IMG_FMT_DXT4>);
template IMG_KERNEL(ImgDecodeBlocks<IMG_FMT_ARGB8888, IMG_FMT_DXT5>);
template IMG_KERNEL(ImgDecodeBlocks<IMG_FMT_ARGB8888, IMG_FMT_DXTA>);
template IMG_KERNEL(ImgDecodeBlocks<IMG_FMT_ARGB8888, IMG_FMT_DXTL>);
template IMG_KERNEL(ImgDecodeBlocks<IMG_FMT_ARGB8888, IMG_FMT_DXTN>);
template IMG_KERNEL(ImgDecodeBlocks<IMG_FMT_RGB565, IMG_FMT_DXT1>);
template IMG_KERNEL(ImgDecodeBlocks<IMG_FMT_L8, IMG_FMT_DXT1>);
template IMG_KERNEL(ImgDecodeBlocks<IMG_FMT_A8, IMG_FMT_DXT1>);
template IMG_KERNEL(ImgDecodeBlocks<IMG_FMT_ARGB1555, IMG_FMT_DXT1>);
template IMG_KERNEL(ImgDecodeBlocks<IMG_FMT_ARGB4444, IMG_FMT_DXT2>);
template IMG_KERNEL(ImgDecodeBlocks<IMG_FMT_ARGB4444, IMG_FMT_DXT3>);
template IMG_KERNEL(ImgDecodeBlocks<IMG_FMT_ARGB4444, IMG_FMT_DXT4>);
template IMG_KERNEL(ImgDecodeBlocks<IMG_FMT_ARGB4444, IMG_FMT_DXT5>);
template IMG_KERNEL(ImgDecodeBlocks<IMG_FMT_ARGB4444, IMG_FMT_DXTA>);
template IMG_KERNEL(ImgDecodeBlocks<IMG_FMT_RGB565, IMG_FMT_DXTL>);
