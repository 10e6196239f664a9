/*
 * Checks conversions and blends between uncompressed formats against a plain per-pixel model, and
 * checks that kernels stay inside their rectangle. The model widens a pixel to ARGB with
 * `RefWiden`, mixes it with `RefBlend` if blending, and packs it again with `RefNarrow`, taking
 * bit positions from the format's masks. `Blit` sends the same pixels through `ImgBltLevels`,
 * which may use one kernel or go through ARGB, so both routes must agree with the model.
 * Generators have fixed seeds, so failures can be repeated. P8 destinations also need an index
 * table, built from the palette and freed at the end of the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Image/ImgBlt.h"

namespace {

// Holds for formats of whole bytes per pixel. A 4-bit block format would give 0.
u32 BytesOf(ImgPixelFormat f) {
    return ImgFmtGetBitsPerPixel(f) / 8;
}

// Copies the pixel into the low bytes of a zeroed word, which relies on a little-endian machine.
// `StorePx` is the reverse and drops the bytes above `bytes`.
u32 LoadPx(const u8* p, u32 bytes) {
    u32 v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}

void StorePx(u8* p, u32 bytes, u32 v) {
    std::memcpy(p, &v, bytes);
}

// Runs one blit of a w x h rectangle through the registry (direct or two-step).
u32 Blit(ImgPixelFormat dst, const u32* dstPal, u8* dstPx, i32 dstPitch, ImgPixelFormat src,
         const u32* srcPal, const u8* srcPx, i32 srcPitch, u32 w, u32 h, u32 flags) {
    // The blit takes one pointer and one pitch per mip level, so a single image is passed as
    // arrays of one. The cast is needed because the source array holds non-const pointers, and the
    // result says which route was taken.
    u8* dl[1] = {dstPx};
    u8* sl[1] = {const_cast<u8*>(srcPx)};
    u32 dp[1] = {u32(dstPitch)}, sp[1] = {u32(srcPitch)};
    u32 result = 0;
    ImgBltLevels(dl, dstPal, dst, dp, sl, srcPal, src, sp, ImgSize{w, h}, 1, flags, &result);
    return result;
}

u32 One(ImgPixelFormat dst, ImgPixelFormat src, u32 srcPixel, u32 dstPixel = 0, u32 flags = 0,
        const u32* dstPal = nullptr, const u32* srcPal = nullptr) {
    // Four bytes hold the widest pixel here. The destination is loaded before the call because a
    // blend reads it, while a plain conversion overwrites it.
    u8 s[4] = {}, d[4] = {};
    StorePx(s, BytesOf(src), srcPixel);
    StorePx(d, BytesOf(dst), dstPixel);
    Blit(dst, dstPal, d, 4, src, srcPal, s, 4, 1, 1, flags);
    return LoadPx(d, BytesOf(dst));
}

u32 FloatBits(float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

// ---- an independent per-pixel reference, from the format masks ----

u32 WidenBits(u32 v, u32 n) {
    // A channel the format lacks reads as 255, so RGB565 is opaque and A8 is white. Other widths
    // repeat their top bits at the bottom: 4 bits 0x9 becomes 0x99, and 5 bits 16 becomes 132.
    // Widths of 2 and 3 would need a negative shift and are not covered.
    switch (n) {
    case 0: return 255;
    case 1: return v ? 255 : 0;
    case 8: return v;
    default: return (v << (8 - n)) | (v >> (2 * n - 8));
    }
}

// Widths 8 and 1 are handled first: 8 would make the shift `7 - n` negative, and one bit is a
// threshold at 128. In 4 bits, 0x7F gives (127 - 7 + 8) >> 4 = 8, rounding up.
u32 NarrowBits(u32 v, u32 n) {
    if (n == 8)
        return v;
    if (n == 1)
        return v >= 128;
    return (v - (v >> n) + (1u << (7 - n))) >> (8 - n);
}

// An empty mask has 32 trailing zeros, and shifting a 32-bit value by 32 is undefined, so absent
// channels return 0 early. `Place` has the same guard.
u32 Field(u32 p, u32 mask) {
    return mask ? (p & mask) >> std::countr_zero(mask) : 0;
}

u32 Place(u32 v, u32 mask) {
    return mask ? (v << std::countr_zero(mask)) & mask : 0;
}

// The weights add up to 65793, so white gives 0xFFFFFF >> 16 = 255. With a sum of 65536 it would
// also be 255, but the slight excess fixes where grey levels land: each grey v stays v.
u32 Luma(u32 c) {
    return (14443 * ((c >> 16) & 255) + 46649 * ((c >> 8) & 255) + 4701 * (c & 255)) >> 16;
}

u32 RefWiden(ImgPixelFormat f, u32 p, const u32* pal) {
    ImgChannelMasks m = ImgFmtGetMasks(f);
    u32 flags = ImgFmtGetFlags(f);
    if (f == IMG_FMT_R32F) {
        // Valid for 0 to 1 only, because a negative float has no defined conversion to unsigned.
        // The fraction is cut, so 0.5 gives 127. Values outside that range are left to
        // `EdgeTable`.
        float v;
        std::memcpy(&v, &p, 4);
        u32 l = u32(255.0f * v);
        return 0xFF000000u | l * 0x010101u;
    }
    if (f == IMG_FMT_P8)
        return pal[p];
    // The two channels are signed, and flipping the top bit moves zero to the middle: 0x00 becomes
    // 0x80 and 0x7F becomes 0xFF. Blue is set to 255.
    if (f == IMG_FMT_VU88)
        return 0xFF0000FFu | (Field(p, m.r) ^ 0x80) << 16 | (Field(p, m.g) ^ 0x80) << 8;
    u32 a = WidenBits(Field(p, m.a), std::popcount(m.a));
    // Luminance formats keep their one value in the red mask, and multiplying by 0x010101 copies
    // it into all three channels.
    if (flags & IMG_FMT_FLAG_LUMINANCE) {
        u32 l = WidenBits(Field(p, m.r), std::popcount(m.r));
        return a << 24 | l * 0x010101u;
    }
    return a << 24 | WidenBits(Field(p, m.r), std::popcount(m.r)) << 16 |
           WidenBits(Field(p, m.g), std::popcount(m.g)) << 8 |
           WidenBits(Field(p, m.b), std::popcount(m.b));
}

u32 RefNarrow(ImgPixelFormat f, u32 c, const u8* index) {
    ImgChannelMasks m = ImgFmtGetMasks(f);
    u32 a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    // The top byte passes through unchanged on the way in. Widening XRGB8888 sets it to 255, so
    // the two directions are not mirror images.
    if (f == IMG_FMT_XRGB8888)
        return c;
    if (f == IMG_FMT_P8) {
        // The nearest palette entry is looked up by the colour rounded to 565. Slot 65536, one
        // past the last key, holds the entry used for alpha below 128, whatever the colour.
        u32 key = NarrowBits(r, 5) << 11 | NarrowBits(g, 6) << 5 | NarrowBits(b, 5);
        return a >= 128 ? index[key] : index[65536];
    }
    if (f == IMG_FMT_VU88)
        return Place(r ^ 0x80, m.r) | Place(g ^ 0x80, m.g);
    u32 out = 0;
    // Where alpha and red share one mask, the field can hold a single value and takes the colour,
    // so alpha is left out.
    if (m.a && m.a != m.r)
        out |= Place(NarrowBits(a, std::popcount(m.a)), m.a);
    if (ImgFmtGetFlags(f) & IMG_FMT_FLAG_LUMINANCE)
        return out | Place(NarrowBits(Luma(c), std::popcount(m.r)), m.r);
    if (m.r)
        out |= Place(NarrowBits(r, std::popcount(m.r)), m.r);
    if (m.g)
        out |= Place(NarrowBits(g, std::popcount(m.g)), m.g);
    if (m.b)
        out |= Place(NarrowBits(b, std::popcount(m.b)), m.b);
    return out;
}

// A share of k fifteenths, rounded. The upper half is defined as what the lower half leaves over,
// so RefM(k, v) + RefM(15 - k, v) is exactly v: for v = 255, k = 7 gives 119 and k = 8 gives 136.
// Blending a colour with itself thus leaves it unchanged, and a sum cannot exceed 255 and carry
// into the next channel.
u32 RefM(u32 k, u32 v) {
    return k < 8 ? (k * v + 8) / 15 : v - ((15 - k) * v + 8) / 15;
}

u32 RefBlend(u32 s, u32 d) {
    u32 as = s >> 24, ad = d >> 24;
    // Alpha is reduced to 16 steps: 0x80 gives 2048 / 255 = 8, and 0x08 gives 248 / 255 = 0, which
    // leaves the destination's colour as it was. The resulting alpha is the larger of the two, not
    // a mix.
    u32 k = (as * 15 + 128) / 255;
    u32 out = (as > ad ? as : ad) << 24;
    for (u32 sh = 0; sh < 24; sh += 8)
        out |= (RefM(k, (s >> sh) & 255) + RefM(15 - k, (d >> sh) & 255)) << sh;
    return out;
}

// The uncompressed formats.
constexpr ImgPixelFormat kLast = IMG_FMT_VU88;

// Shared random input with a fixed seed. Each call to `Random` advances the same generator, so
// adding or reordering calls changes the data of all later ones.
struct Images {
    std::mt19937 rng{1234};
    u32 srcPal[256], dstPal[256];
    Images() {
        for (u32 i = 0; i < 256; ++i) {
            // The first 200 entries get alpha of at least 128. The rest keep random alpha, so the
            // table has both opaque colours and candidates for the transparent entry.
            srcPal[i] = rng();
            dstPal[i] = rng() | (i < 200 ? 0x80000000u : 0);
        }
    }
    u32 Random(ImgPixelFormat f) {
        // Floats are drawn from 0 to 1 in thousandths, because random bits could give NaN or
        // values the model cannot convert.
        if (f == IMG_FMT_R32F)
            return FloatBits(float(rng() % 1001) / 1000.0f);
        u32 bits = ImgFmtGetBitsPerPixel(f);
        // 32 bits is a separate case because `1u << 32` is undefined.
        return bits == 32 ? rng() : rng() & ((1u << bits) - 1);
    }
};

class ImgConv : public ::testing::Test {
protected:
    void SetUp() override { ImgConvRegisterAll(); }
};

TEST_F(ImgConv, EdgeTable) {
    u32 grey[256];
    for (u32 i = 0; i < 256; ++i)
        grey[i] = 0xFF000000u | i * 0x010101u;
    // `in` is the source pixel and `dstIn` what the destination held before, which matters when
    // `flags` is 1. As an example, RGB565 0x8410 has fields 16, 32 and 16, which widen to 0x84,
    // 0x82 and 0x84. The float rows pin the clamping: -3 gives black and 7 gives white. In the
    // blends, alpha 0x08 is too small to move the colour yet still raises the stored alpha to 8.
    struct Case {
        ImgPixelFormat dst, src;
        u32 in, want, dstIn, flags;
    } cases[] = {
        {IMG_FMT_ARGB8888, IMG_FMT_RGB565, 0xF800, 0xFFFF0000, 0, 0},
        {IMG_FMT_ARGB8888, IMG_FMT_RGB565, 0x8410, 0xFF848284, 0, 0},
        {IMG_FMT_ARGB8888, IMG_FMT_RGB565, 0x07E0, 0xFF00FF00, 0, 0},
        {IMG_FMT_ARGB8888, IMG_FMT_ARGB1555, 0x7FFF, 0x00FFFFFF, 0, 0},
        {IMG_FMT_ARGB8888, IMG_FMT_ARGB1555, 0x8000, 0xFF000000, 0, 0},
        {IMG_FMT_ARGB8888, IMG_FMT_ARGB4444, 0xF369, 0xFF336699, 0, 0},
        {IMG_FMT_ARGB4444, IMG_FMT_ARGB8888, 0xFF336699, 0xF369, 0, 0},
        {IMG_FMT_ARGB4444, IMG_FMT_ARGB8888, 0x80FF7F08, 0x8F81, 0, 0},
        {IMG_FMT_ARGB4444, IMG_FMT_ARGB8888, 0x7F000000, 0x8000, 0, 0},
        {IMG_FMT_RGB565, IMG_FMT_ARGB8888, 0xFF808080, 0x8410, 0, 0},
        {IMG_FMT_RGB565, IMG_FMT_ARGB8888, 0xFF7F7F7F, 0x8410, 0, 0},
        {IMG_FMT_L8, IMG_FMT_ARGB8888, 0xFFFF0000, 56, 0, 0},
        {IMG_FMT_L8, IMG_FMT_ARGB8888, 0xFF00FF00, 181, 0, 0},
        {IMG_FMT_L8, IMG_FMT_ARGB8888, 0xFF0000FF, 18, 0, 0},
        {IMG_FMT_L8, IMG_FMT_ARGB8888, 0xFFFFFFFF, 255, 0, 0},
        {IMG_FMT_AL8, IMG_FMT_ARGB8888, 0x00FFFFFF, 255, 0, 0},
        {IMG_FMT_AL44, IMG_FMT_ARGB8888, 0x80FFFFFF, 0x8F, 0, 0},
        {IMG_FMT_VU88, IMG_FMT_ARGB8888, 0xFF808080, 0x0000, 0, 0},
        {IMG_FMT_VU88, IMG_FMT_ARGB8888, 0xFFFF0000, 0x807F, 0, 0},
        {IMG_FMT_ARGB8888, IMG_FMT_VU88, 0x0000, 0xFF8080FF, 0, 0},
        {IMG_FMT_ARGB8888, IMG_FMT_VU88, 0x807F, 0xFFFF00FF, 0, 0},
        {IMG_FMT_ARGB8888, IMG_FMT_AL8, 0x7F, 0x7F7F7F7F, 0, 0},
        {IMG_FMT_ARGB8888, IMG_FMT_L8, 0x7F, 0xFF7F7F7F, 0, 0},
        {IMG_FMT_ARGB8888, IMG_FMT_A8, 0x7F, 0x7FFFFFFF, 0, 0},
        {IMG_FMT_ARGB8888, IMG_FMT_R32F, FloatBits(0.5f), 0xFF7F7F7F, 0, 0},
        {IMG_FMT_ARGB8888, IMG_FMT_R32F, FloatBits(1.0f), 0xFFFFFFFF, 0, 0},
        {IMG_FMT_ARGB8888, IMG_FMT_R32F, FloatBits(-3.0f), 0xFF000000, 0, 0},
        {IMG_FMT_ARGB8888, IMG_FMT_R32F, FloatBits(7.0f), 0xFFFFFFFF, 0, 0},
        {IMG_FMT_XRGB8888, IMG_FMT_ARGB8888, 0x12345678, 0x12345678, 0, 0},
        {IMG_FMT_ARGB8888, IMG_FMT_XRGB8888, 0x12345678, 0xFF345678, 0, 0},
        {IMG_FMT_ARGB4444, IMG_FMT_A8, 0x7F, 0x8FFF, 0, 0},
        {IMG_FMT_RGB565, IMG_FMT_L8, 0x80, 0x8410, 0, 0},
        // Blends.
        {IMG_FMT_ARGB8888, IMG_FMT_ARGB8888, 0x80FF0000, 0xFF880077, 0xFF0000FF, 1},
        {IMG_FMT_ARGB8888, IMG_FMT_ARGB8888, 0x00FFFFFF, 0x40123456, 0x40123456, 1},
        {IMG_FMT_ARGB8888, IMG_FMT_ARGB8888, 0x08FFFFFF, 0x08123456, 0x00123456, 1},
        {IMG_FMT_XRGB8888, IMG_FMT_ARGB8888, 0x80FF0000, 0xFF880077, 0xFF0000FF, 1},
        {IMG_FMT_ARGB1555, IMG_FMT_ARGB1555, 0x7FFF, 0x1234, 0x1234, 1},
        {IMG_FMT_ARGB1555, IMG_FMT_ARGB1555, 0x801F, 0x801F, 0x7C00, 1},
        {IMG_FMT_A8, IMG_FMT_A8, 0x40, 0x90, 0x90, 1},
        {IMG_FMT_A8, IMG_FMT_A8, 0x90, 0x90, 0x40, 1},
        {IMG_FMT_RGB565, IMG_FMT_RGB565, 0x1234, 0x1234, 0xFFFF, 1},
        {IMG_FMT_A8, IMG_FMT_ARGB8888, 0x30FFFFFF, 0x40, 0x40, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(One(c.dst, c.src, c.in, c.dstIn, c.flags, grey, grey), c.want)
            << c.dst << " <- " << c.src << " " << std::hex << c.in;
    }
}

TEST_F(ImgConv, PalettedSourceAndDestination) {
    u32 pal[256];
    // Entry i has red i and green 255 - i, so each colour is distinct and a looked-up index can be
    // told from its colour.
    for (u32 i = 0; i < 256; ++i)
        pal[i] = 0xFF000000u | i << 16 | (255 - i) << 8;
    pal[9] = 0x10ABCDEF;  // the least opaque entry
    pal[0] = 0xFF0000FF;
    EXPECT_EQ(One(IMG_FMT_ARGB8888, IMG_FMT_P8, 9, 0, 0, nullptr, pal), 0x10ABCDEFu);
    EXPECT_EQ(One(IMG_FMT_RGB888, IMG_FMT_P8, 9, 0, 0, nullptr, pal), 0xABCDEFu);
    // Alpha 0x7F writes the transparent entry whatever the colour; 0x80 the nearest.
    EXPECT_EQ(One(IMG_FMT_P8, IMG_FMT_ARGB8888, 0x7F0000FF, 0, 0, pal), 9u);
    // 0xFF0000FF is exactly entry 0. Alpha 0x80 is just enough to count as opaque, and only then
    // does the colour matter.
    EXPECT_EQ(One(IMG_FMT_P8, IMG_FMT_ARGB8888, 0x800000FF, 0, 0, pal), 0u);
    EXPECT_EQ(One(IMG_FMT_P8, IMG_FMT_ARGB8888, 0xFFFF0000, 0, 0, pal), 0xFFu);
    // P 8 over P 8: the source colour where it is opaque, else the destination's.
    u32 srcPal[256];
    // The source palette is the destination's in reverse, so index i must come out as 255 - i:
    // 0x10 becomes 0xEF. A kernel that copied indices would leave 0x10.
    for (u32 i = 0; i < 256; ++i)
        srcPal[i] = pal[255 - i];
    srcPal[3] = 0x00FFFFFF;
    // Entry 3 has alpha 0, so the destination keeps index 8.
    EXPECT_EQ(One(IMG_FMT_P8, IMG_FMT_P8, 3, 8, 1, pal, srcPal), 8u);
    EXPECT_EQ(One(IMG_FMT_P8, IMG_FMT_P8, 0x10, 0x40, 1, pal, srcPal), 0xEFu);
    // Same palette copies indices; another palette remaps through colours.
    u8 s = 9, d = 0;
    // Index 9 is the transparent entry, and the direct route must still copy it as it stands. The
    // return value proves that no colour lookup took place.
    EXPECT_EQ(Blit(IMG_FMT_P8, pal, &d, 1, IMG_FMT_P8, pal, &s, 1, 1, 1, 0), IMG_BLT_DIRECT);
    EXPECT_EQ(d, 9);
    s = 0x10;
    EXPECT_EQ(Blit(IMG_FMT_P8, pal, &d, 1, IMG_FMT_P8, srcPal, &s, 1, 1, 1, 0),
              IMG_BLT_THROUGH_ARGB);
    EXPECT_EQ(d, 0xEF);
}

// Every pair of uncompressed formats, flags 0, against the reference.
TEST_F(ImgConv, UncompressedPairsMatchReference) {
    Images img;
    // The model and the kernels should resolve a colour to the same index, so the table is built
    // from the very palette that is passed as `dstPal`.
    ImgPalIndexTable* index = ImgPalBuildIndexTable(img.dstPal);
    // Seven pixels a row is fewer than eight, so this test covers short rows. `ExhaustivePass`
    // covers the long ones.
    const u32 w = 7, h = 5;
    for (ImgPixelFormat src = 0; src <= kLast; ++src) {
        std::vector<u32> in(w * h);
        std::vector<u8> srcBytes(w * h * 4);
        for (u32 i = 0; i < w * h; ++i) {
            in[i] = img.Random(src);
            StorePx(&srcBytes[i * BytesOf(src)], BytesOf(src), in[i]);
        }
        for (ImgPixelFormat dst = 0; dst <= kLast; ++dst) {
            // R32F is written only from R32F; the other sources are left out.
            if (dst == IMG_FMT_R32F && src != IMG_FMT_R32F)
                continue;
            SCOPED_TRACE(::testing::Message() << dst << " <- " << src);
            std::vector<u8> out(w * h * 4, 0xCD);
            bool samePal = src == dst;
            const u32* sp = src == IMG_FMT_P8 ? img.srcPal : nullptr;
            // P8 to P8 gets the same palette on both sides, since the expected result is a copy of
            // the indices. Other sources use the separate destination palette.
            const u32* dp = dst == IMG_FMT_P8 ? (samePal ? img.srcPal : img.dstPal) : nullptr;
            Blit(dst, dp, out.data(), i32(w * BytesOf(dst)), src, sp, srcBytes.data(),
                 i32(w * BytesOf(src)), w, h, 0);
            for (u32 i = 0; i < w * h; ++i) {
                // Equal formats must come back bit for bit. Going through the model would lose
                // bits it does not carry, such as XRGB8888's top byte.
                u32 want = src == dst ? in[i]
                                      : RefNarrow(dst, RefWiden(src, in[i], img.srcPal),
                                                  index->index);
                ASSERT_EQ(LoadPx(&out[i * BytesOf(dst)], BytesOf(dst)), want)
                    << "pixel " << i << " in " << std::hex << in[i];
            }
        }
    }
    ImgPalFreeIndexTable(index);
}

// Covers the value ranges once for whichever vector path is switched on. It returns void because
// the assertions need that, and a failure ends this pass alone.
void ExhaustivePass() {
    Images img;
    ImgPalIndexTable* index = ImgPalBuildIndexTable(img.dstPal);
    // 259 is 32 groups of eight plus 3, so each row runs the wide path and its tail. 259 x 256 =
    // 66304 pixels are more than the 65536 possible values, and the last 768 start over from 0.
    const u32 w = 256 + 3, h = 256;
    std::vector<u8> in(w * h * 4);
    std::vector<u8> out(w * h * 4);
    for (ImgPixelFormat f = 0; f <= kLast; ++f) {
        if (BytesOf(f) != 2)
            continue;
        for (u32 i = 0; i < w * h; ++i)
            StorePx(&in[i * 2], 2, i & 0xFFFF);
        Blit(IMG_FMT_ARGB8888, nullptr, out.data(), i32(w * 4), f, nullptr, in.data(),
             i32(w * 2), w, h, 0);
        for (u32 i = 0; i < w * h; ++i)
            ASSERT_EQ(LoadPx(&out[i * 4], 4), RefWiden(f, i & 0xFFFF, nullptr)) << f << " " << i;
    }
    // Each channel takes all 256 values. Blue counts along, red changes every 256 pixels, and
    // green and alpha step by 7 and 13, which are odd and so reach every value modulo 256. Blue
    // and red meet in every combination.
    for (u32 i = 0; i < w * h; ++i)
        StorePx(&in[i * 4], 4, (i & 255) | ((i * 7) & 255) << 8 | ((i >> 8) & 255) << 16 |
                                   ((i * 13 + (i >> 8)) & 255) << 24);
    for (ImgPixelFormat f = 0; f <= kLast; ++f) {
        // ARGB8888 from itself is a copy, and R32F takes no other source.
        if (f == IMG_FMT_R32F || f == IMG_FMT_ARGB8888)
            continue;
        Blit(f, img.dstPal, out.data(), i32(w * BytesOf(f)), IMG_FMT_ARGB8888, nullptr,
             in.data(), i32(w * 4), w, h, 0);
        for (u32 i = 0; i < w * h; ++i) {
            ASSERT_EQ(LoadPx(&out[i * BytesOf(f)], BytesOf(f)),
                      RefNarrow(f, LoadPx(&in[i * 4], 4), index->index))
                << f << " " << i;
        }
    }
    ImgPalFreeIndexTable(index);
}

// Every 16-bit value widened, and every channel value narrowed, on rows long
// enough for the eight-pixel paths.
TEST_F(ImgConv, ExhaustiveWideningAndNarrowing) {
    for (u32 plain : {0u, 1u}) {
        SCOPED_TRACE(plain ? "plain vectors" : "widest vectors");
        // The switch is global and outlives the test, so it is set back to 0 after the loop. A
        // failed assertion inside `ExhaustivePass` does not skip that.
        ImgConvTestForcePlainVectors(plain);
        ExhaustivePass();
    }
    ImgConvTestForcePlainVectors(0);
}

// Blends into every uncompressed destination that takes one.
TEST_F(ImgConv, BlendsMatchReference) {
    Images img;
    ImgPalIndexTable* index = ImgPalBuildIndexTable(img.dstPal);
    const u32 n = 64;
    for (ImgPixelFormat dst = 0; dst <= kLast; ++dst) {
        if (dst == IMG_FMT_R32F)
            continue;
        // Each destination is blended from ARGB8888 and from its own format, because the latter
        // often has rules of its own. The cast gives both list elements one type.
        for (ImgPixelFormat src : {ImgPixelFormat(IMG_FMT_ARGB8888), dst}) {
            if (dst == IMG_FMT_VU88 && src != dst)
                continue;
            SCOPED_TRACE(::testing::Message() << dst << " over " << src);
            std::vector<u8> s(n * 4), d(n * 4);
            std::vector<u32> sv(n), dv(n);
            for (u32 i = 0; i < n; ++i) {
                sv[i] = img.Random(src);
                dv[i] = img.Random(dst);
                // Pixels 0 and 1 get alpha 0, and 2 and 3 get 255. Random bytes would seldom hit
                // these ends, where a blend must keep one side's colour exactly.
                if (i < 4 && src == IMG_FMT_ARGB8888)  // the alpha extremes
                    sv[i] = (sv[i] & 0xFFFFFF) | (i < 2 ? 0 : 0xFF000000u);
                StorePx(&s[i * BytesOf(src)], BytesOf(src), sv[i]);
                StorePx(&d[i * BytesOf(dst)], BytesOf(dst), dv[i]);
            }
            const u32* dp = dst == IMG_FMT_P8 ? img.dstPal : nullptr;
            const u32* sp = src == IMG_FMT_P8 ? img.srcPal : nullptr;
            Blit(dst, dp, d.data(), i32(n * BytesOf(dst)), src, sp, s.data(),
                 i32(n * BytesOf(src)), n, 1, 1);
            for (u32 i = 0; i < n; ++i) {
                u32 want;
                // XRGB 8888 blends its top byte as an alpha.
                u32 wd = dst == IMG_FMT_XRGB8888 ? dv[i] : RefWiden(dst, dv[i], img.dstPal);
                u32 ws = src == IMG_FMT_XRGB8888 ? sv[i] : RefWiden(src, sv[i], img.srcPal);
                // A format without alpha has nothing to weigh by when it is blended onto itself,
                // so the source replaces the destination. XRGB8888 is excepted.
                if (src == dst && dst != IMG_FMT_XRGB8888 &&
                    (ImgFmtGetFlags(dst) & IMG_FMT_FLAG_ALPHA) == 0) {
                    want = sv[i];  // nothing to blend by: a copy
                } else if (dst == IMG_FMT_A8) {
                    // A8 stores no colour, so the blend comes down to the larger alpha: 0x30 over
                    // 0x40 stays 0x40.
                    want = std::max(ws >> 24, dv[i]);
                } else if (src == dst && dst == IMG_FMT_ARGB1555) {
                    // One alpha bit makes an all-or-nothing choice, so whole pixels are taken
                    // unchanged and never mixed.
                    want = (sv[i] & 0x8000) ? sv[i] : dv[i];
                } else if (src == dst && dst == IMG_FMT_P8) {
                    // The chosen colour goes back through the destination's index table, even when
                    // it is the destination's own. The index may therefore change, for instance
                    // where an entry has alpha below 128.
                    want = RefNarrow(dst, (ws >> 24) >= 128 ? ws : wd, index->index);
                } else {
                    want = RefNarrow(dst, RefBlend(ws, wd), index->index);
                }
                ASSERT_EQ(LoadPx(&d[i * BytesOf(dst)], BytesOf(dst)), want)
                    << "pixel " << i << std::hex << " src " << sv[i] << " dst " << dv[i];
            }
        }
    }
    ImgPalFreeIndexTable(index);
}

// Each kernel that runs here writes exactly its rectangle: rows are padded
// and the buffers fenced with sentinel bytes.
TEST_F(ImgConv, KernelsTouchOnlyTheirRectangle) {
    std::mt19937 rng(99);
    u32 pal[256];
    // Every entry gets alpha of at least 128, so the colours count as opaque.
    for (u32& p : pal)
        p = rng() | 0x80000000u;
    ImgPalIndexTable* index = ImgPalBuildIndexTable(pal);
    const u8 kFence = 0xA5;
    // Neither side is a multiple of four, so block formats have a cut column and a cut row.
    const u32 w = 5, h = 6;
    u32 ran = 0;
    for (const ImgConverter* c : ImgConverterRegistry()) {
        ImgPixelFormat df = ImgPixelFormat(c->dstFormat), sf = ImgPixelFormat(c->srcFormat);
        bool dstBlock = ImgFmtGetFlags(df) & IMG_FMT_FLAG_BLOCK;
        // Writers into blocks come with the block encoders; only copies run here.
        if (dstBlock && !(sf == df && (c->flags == 0 || df == IMG_FMT_DXTA ||
                                       df == IMG_FMT_DXTL ||
                                       (c->flags == 4 && df != IMG_FMT_DXT1))))
            continue;
        SCOPED_TRACE(::testing::Message() << df << " <- " << sf << " flags " << c->flags);
        // Bytes in one row of blocks, rounding the width up to whole blocks. For DXT1 at width 5
        // that is 8 x 4 pixels at 4 bits, 16 bytes. With 1 x 1 blocks it is simply the packed row.
        auto rowBytes = [](ImgPixelFormat f, u32 width) {
            ImgSize b = ImgFmtGetBlockSize(f);
            return (width + b.width - 1) / b.width * b.width * b.height *
                   ImgFmtGetBitsPerPixel(f) / 8;
        };
        auto rows = [](ImgPixelFormat f, u32 height) {
            ImgSize b = ImgFmtGetBlockSize(f);
            return (height + b.height - 1) / b.height;
        };
        u32 sRow = rowBytes(sf, w), dRow = rowBytes(df, w);
        // The two pitches have different gaps, so a kernel that used one for the other would step
        // onto fence bytes or past the source.
        u32 sPitch = sRow + 8, dPitch = dRow + 12;
        // Sized exactly, so that the sanitiser sees any read past the last row.
        std::vector<u8> s(sPitch * (rows(sf, h) - 1) + sRow);
        for (u8& b : s)
            b = u8(rng());
        // Random bytes as floats include NaN and huge values, so the R32F source is filled again
        // with values from 0 to 1. The row length and the gap are both multiples of four, which
        // keeps the floats aligned to the rows.
        if (sf == IMG_FMT_R32F) {
            for (size_t i = 0; i + 4 <= s.size(); i += 4) {
                u32 f = FloatBits(float(rng() % 256) / 255.0f);
                std::memcpy(&s[i], &f, 4);
            }
        }
        std::vector<u8> d(64 + dPitch * rows(df, h) + 64, kFence);
        u8* dst = d.data() + 64;
        ImgSize sz{w, h};
        // Palettes and index table are passed to each kernel, whether or not its formats are
        // paletted, so that one call fits the whole registry.
        c->Convert(dst, pal, index, i32(dPitch), s.data(), pal, i32(sPitch), &sz);
        for (size_t i = 0; i < d.size(); ++i) {
            // For the first 64 bytes this wraps to a huge number. The test `i >= 64` comes first
            // in `inside`, so the wrapped value does not count.
            size_t off = i - 64;
            bool inside = i >= 64 && off / dPitch < rows(df, h) && off % dPitch < dRow;
            if (!inside) {
                ASSERT_EQ(d[i], kFence) << "byte " << i;
            }
        }
        // Empty rectangles write nothing.
        std::vector<u8> e(64, kFence);
        // Zero width and zero height are tried separately, since a loop may guard one and still
        // run once for the other. The target starts 16 bytes in, which leaves fence on both sides.
        ImgSize zero[2] = {{0, h}, {w, 0}};
        for (const ImgSize& z : zero) {
            c->Convert(e.data() + 16, pal, index, 8, s.data(), pal, 8, &z);
            for (u8 b : e)
                ASSERT_EQ(b, kFence);
        }
        ++ran;
    }
    // With an empty registry the loop would check nothing and pass, so at least one kernel must
    // have run.
    EXPECT_GT(ran, 0u);
    ImgPalFreeIndexTable(index);
}

}  // namespace
