/*
 * Pins the pixel format descriptors, channel masks, pixel conversion, packers and lookup tables to
 * known numbers. Several tests walk a table of cases holding an input and its expected result,
 * with the format streamed into the message so a failure names its case. Conversion and packing
 * are also swept over many values, which sets two routes to the same result against each other.
 * The death tests hand damaged tables or unusable formats to functions that end the process, and
 * match the name printed on the way out.
 */
#include <gtest/gtest.h>

#include <string>

#include "Engine/Image/ImgAlpha.h"
#include "Engine/Image/ImgFmt.h"

TEST(ImgFmt, DescriptorsFollowTheFlagRules) {
    // Flag bits that other code tests must agree with the descriptors.
    for (ImgPixelFormat f = 0; f < IMG_FMT_COUNT; ++f) {
        u32 flags = ImgFmtGetFlags(f);
        ImgSize b = ImgFmtGetBlockSize(f);
        EXPECT_EQ(b.width, (flags & IMG_FMT_FLAG_BLOCK) ? 4u : 1u) << f;
        EXPECT_EQ(b.width, b.height);
        if (flags & IMG_FMT_FLAG_BLOCK) {
            // A block covers 4x4 = 16 pixels. DXT1 at 4 bits per pixel gives 4 * 16 / 8 = 8 bytes,
            // and 8 bits per pixel gives 16.
            u32 blockBytes = ImgFmtGetBitsPerPixel(f) * 16 / 8;
            EXPECT_TRUE(blockBytes == 8 || blockBytes == 16) << f;
        }
        ImgChannelWidths w = ImgFmtGetChannelWidths(f);
        if (flags & IMG_FMT_FLAG_MASKS) {
            // The sum may fall short of the pixel size, which leaves room for formats with padding
            // bits.
            EXPECT_LE(w.b + w.g + w.r + w.a, ImgFmtGetBitsPerPixel(f)) << f;
        }
    }
    EXPECT_EQ(std::u16string(ImgFmtGetName(IMG_FMT_ARGB8888)), u"ARGB 8888");
    EXPECT_EQ(std::u16string(ImgFmtGetName(IMG_FMT_DXTN)), u"DXTN");
    // The top byte of XRGB 8888 counts as 8 alpha bits here, although conversion to that format
    // writes it as 0. A non-zero count therefore does not prove that alpha is kept.
    EXPECT_EQ(ImgFmtGetAlphaBits(IMG_FMT_XRGB8888), 8u);
    EXPECT_EQ(ImgFmtGetAlphaBits(IMG_FMT_RGB888), 0u);
    EXPECT_EQ(ImgFmtGetBitsPerPixel(IMG_FMT_DXT1), 4u);
    EXPECT_EQ(ImgFmtGetFlags(IMG_FMT_DXT1), 0x071u);
}

TEST(ImgFmt, Masks) {
    // Masks are listed in the order b, g, r, a. Luminance sits in the r mask, and in AL 8 it
    // shares its byte with alpha, so masks may overlap. Formats without integer channel fields,
    // such as R32F and DXT5, give four zeros.
    struct Case {
        ImgPixelFormat f;
        ImgChannelMasks m;
    } cases[] = {
        {IMG_FMT_ARGB8888, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
        {IMG_FMT_ARGB1555, {0x1F, 0x3E0, 0x7C00, 0x8000}},
        {IMG_FMT_RGB565, {0x1F, 0x7E0, 0xF800, 0}},
        {IMG_FMT_R32F, {0, 0, 0, 0}},
        {IMG_FMT_AL88, {0, 0, 0xFF, 0xFF00}},
        {IMG_FMT_AL44, {0, 0, 0xF, 0xF0}},
        {IMG_FMT_AL8, {0, 0, 0xFF, 0xFF}},
        {IMG_FMT_A8, {0, 0, 0, 0xFF}},
        {IMG_FMT_VU88, {0, 0xFF00, 0xFF, 0}},
        {IMG_FMT_DXT5, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ImgChannelMasks m = ImgFmtGetMasks(c.f);
        EXPECT_EQ(m.b, c.m.b) << c.f;
        EXPECT_EQ(m.g, c.m.g) << c.f;
        EXPECT_EQ(m.r, c.m.r) << c.f;
        EXPECT_EQ(m.a, c.m.a) << c.f;
    }
}

TEST(ImgFmt, FromMasks) {
    // The lum argument picks the family to search: masks 0xFF and 0xFF00 in r and a mean AL 88
    // with lum 1 and nothing with lum 0. IMG_FMT_COUNT is the answer for no match. All-zero masks
    // must end there too, even though R32F and DXT5 report exactly those masks.
    struct Case {
        ImgChannelMasks m;
        u32 lum;
        ImgPixelFormat want;
    } cases[] = {
        {{0xFF, 0xFF00, 0xFF0000, 0}, 0, IMG_FMT_XRGB8888},  // never RGB 888
        {{0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0, IMG_FMT_ARGB8888},
        {{0x1F, 0x7E0, 0xF800, 0}, 0, IMG_FMT_RGB565},
        {{0, 0, 0, 0xFF}, 0, IMG_FMT_A8},
        {{0, 0, 0xFF, 0xFF}, 1, IMG_FMT_AL8},
        {{0, 0, 0xFF, 0}, 1, IMG_FMT_L8},
        {{0, 0, 0xFF, 0xFF00}, 1, IMG_FMT_AL88},
        {{0, 0, 0xFF, 0xFF00}, 0, IMG_FMT_COUNT},  // wrong family
        {{0, 0, 0, 0}, 0, IMG_FMT_COUNT},
        {{0, 0, 0, 0}, 1, IMG_FMT_COUNT},
        {{0, 0xFF00, 0xFF, 0}, 0, IMG_FMT_COUNT},  // VU 88 is in neither family
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImgFmtFromMasks(c.m, c.lum), c.want) << c.m.b << " " << c.m.r << " " << c.lum;
}

TEST(ImgFmt, ConvertPixel) {
    // Narrowing keeps the top bits: 0x80 becomes 16 in five bits and 32 in six, so grey 0x808080
    // packs as 16 << 11 | 32 << 5 | 16 = 0x8410. One-bit alpha is set from 0x80 upwards. Luminance
    // is the plain average, so red 255 alone gives 85 = 0x55. A source without alpha reads as
    // opaque, and one without colour as white.
    struct Case {
        ImgPixelFormat dst, src;
        u32 in, out;
    } cases[] = {
        {IMG_FMT_RGB565, IMG_FMT_ARGB8888, 0xFF808080, 0x8410},
        {IMG_FMT_ARGB8888, IMG_FMT_A8, 0x40, 0x40FFFFFF},
        {IMG_FMT_L8, IMG_FMT_ARGB8888, 0x00FF0000, 0x55},
        {IMG_FMT_ARGB8888, IMG_FMT_L8, 0x7F, 0xFF7F7F7F},
        {IMG_FMT_ARGB8888, IMG_FMT_AL8, 0x7F, 0x7F7F7F7F},
        {IMG_FMT_ARGB1555, IMG_FMT_ARGB8888, 0x80000000, 0x8000},
        {IMG_FMT_ARGB1555, IMG_FMT_ARGB8888, 0x7F000000, 0x0000},
        {IMG_FMT_ARGB8888, IMG_FMT_ARGB1555, 0x801F, 0xFF0000FF},
        {IMG_FMT_ARGB8888, IMG_FMT_RGB565, 0xF800, 0xFFFF0000},
        {IMG_FMT_ARGB4444, IMG_FMT_ARGB8888, 0x12345678, 0x1357},
        {IMG_FMT_AL88, IMG_FMT_ARGB8888, 0x80306090, 0x8060},  // (48+96+144)/3
        {IMG_FMT_ARGB8888, IMG_FMT_AL44, 0xA5, 0xAA555555},
        {IMG_FMT_XRGB8888, IMG_FMT_ARGB8888, 0x12345678, 0x00345678},
        {IMG_FMT_RGB565, IMG_FMT_ARGB8888, 0xFFFFFFFF, 0xFFFF},  // bits above stay 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImgFmtConvertPixel(c.dst, c.src, c.in), c.out)
            << c.dst << " <- " << c.src << " " << std::hex << c.in;

    // Widening then narrowing gives every 4-, 5- and 6-bit code back.
    for (u32 v = 0; v < 0x10000; ++v) {
        // The loop runs through all 65536 codes, so each combination of channel values is tried. A
        // widening table that rounded the wrong way would come back one code off.
        EXPECT_EQ(ImgFmtConvertPixel(IMG_FMT_RGB565, IMG_FMT_ARGB8888,
                                     ImgFmtConvertPixel(IMG_FMT_ARGB8888, IMG_FMT_RGB565, v)),
                  v);
        // Here alpha makes the round trip as well. A 4-bit 0xA widens to 0xAA, and the top four
        // bits of that are 0xA again.
        EXPECT_EQ(ImgFmtConvertPixel(IMG_FMT_ARGB4444, IMG_FMT_ARGB8888,
                                     ImgFmtConvertPixel(IMG_FMT_ARGB8888, IMG_FMT_ARGB4444, v)),
                  v);
    }
}

TEST(ImgFmt, Packers) {
    // Pure red gives luminance 0x38 = 56, not the 85 of the plain average in ImgFmtConvertPixel.
    // The two are not interchangeable, and the sweep below leaves this packer out.
    EXPECT_EQ(ImgFmtPackAl88(0x80FF0000), 0x8038u);
    EXPECT_EQ(ImgFmtPackAl88(0xFFFFFFFF), 0xFFFFu);
    // Alpha is taken from the low four bits of the top byte, so 0x0A becomes 0xA. The general
    // conversion would keep the high four bits and give 0.
    EXPECT_EQ(ImgFmtPackArgb4444(0x0A336699), 0xA369u);
    // An alpha of 1 already sets bit 15, where the general conversion needs 0x80. Red 31 << 10
    // adds 0x7C00, which makes 0xFC00.
    EXPECT_EQ(ImgFmtPackArgb1555(0x01FF0000), 0xFC00u);
    EXPECT_EQ(ImgFmtPackRgb555(0xFFFFFFFF), 0x7FFFu);
    // The colour packers agree with the general conversion.
    for (u32 x = 0; x < 0x1000000; x += 0x010203) {
        // The step moves red, green and blue by different amounts, so 255 varied colours are
        // compared. The top byte stays 0 throughout.
        EXPECT_EQ(ImgFmtPackRgb565(x), ImgFmtConvertPixel(IMG_FMT_RGB565, IMG_FMT_ARGB8888, x));
        EXPECT_EQ(ImgFmtPackRgb555(x), ImgFmtConvertPixel(IMG_FMT_RGB555, IMG_FMT_ARGB8888, x));
    }
}

TEST(ImgFmt, PrecisionTablesHoldTheirRules) {
    // Spot values from the table layout, then the start-up checks themselves.
    EXPECT_EQ(ImgPrecTables[IMG_PREC_4_TO_8 + 15], 255u);
    EXPECT_EQ(ImgPrecTables[IMG_PREC_5_TO_8 + 31], 255u);
    EXPECT_EQ(ImgPrecTables[IMG_PREC_6_TO_8 + 63], 255u);
    EXPECT_EQ(ImgPrecTables[IMG_PREC_8_TO_6 + 255], 63u);
    EXPECT_EQ(ImgPrecTables[IMG_PREC_8_TO_5 + 128], 16u);
    // Both checks report a bad entry by ending the process, so coming back from them is the whole
    // result.
    ImgPrecCheckTables();
    ImgAlphaCheckTables();
    EXPECT_EQ(ImgBlendTable[15][200], 200u);
    // Row k scales a value by k / 15: 255 * 7 / 15 = 119, and row 15 leaves values as they are.
    EXPECT_EQ(ImgBlendTable[7][255], 119u);
}

// The checks are run on altered copies, so the real tables stay intact for the other tests.
// EXPECT_DEATH runs its statement in a child process and matches what that prints to stderr.
TEST(ImgFmtDeathTest, SelfChecksEndTheProcessOnAWrongEntry) {
    struct Hit {
        u32 index;
        const char* where;
    } hits[] = {{IMG_PREC_4_TO_5 + 3, "ImgPrec"}, {IMG_PREC_8_TO_6 + 255, "ImgPrec"}};
    for (const Hit& h : hits) {
        u32 copy[IMG_PREC_ENTRIES];
        for (u32 i = 0; i < IMG_PREC_ENTRIES; ++i)
            copy[i] = ImgPrecTables[i];
        // Flipping the lowest bit is the smallest possible error: the last 8-to-6 entry goes from
        // 63 to 62.
        copy[h.index] ^= 1;
        EXPECT_DEATH(ImgPrecCheckTablesOf(copy), h.where);
    }
    static u32 blend[16][256];
    for (int k = 0; k < 16; ++k)
        for (int v = 0; v < 256; ++v)
            blend[k][v] = ImgBlendTable[k][v];
    blend[9][77] += 1;  // a row 15 - k entry
    // The alpha table passed here is the real one, so the altered blend entry alone can cause the
    // exit. The next check swaps the roles.
    EXPECT_DEATH(ImgAlphaCheckTablesOf(blend, ImgDxtAlpha4Expanded), "ImgAlpha");
    u32 alpha4[16];
    for (int n = 0; n < 16; ++n)
        alpha4[n] = ImgDxtAlpha4Expanded[n];
    alpha4[15] = 0xFF0000FF;
    EXPECT_DEATH(ImgAlphaCheckTablesOf(ImgBlendTable, alpha4), "ImgAlpha");
}

TEST(ImgFmtDeathTest, FormatOutOfRangeIsFatal) {
    EXPECT_DEATH(ImgFmtGetFlags(23), "ImgFmt");
    EXPECT_DEATH(ImgFmtGetMasks(-1), "ImgFmt");
    // DXT1 is a valid format, but its pixels exist only inside 4x4 blocks, so a conversion of one
    // pixel has to refuse it.
    EXPECT_DEATH(ImgFmtConvertPixel(IMG_FMT_DXT1, IMG_FMT_ARGB8888, 0), "ImgFmt");
}
