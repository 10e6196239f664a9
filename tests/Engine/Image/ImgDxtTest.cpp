#include <gtest/gtest.h>

#include <cstring>

#include "DxtTestUtil.h"
#include "Engine/Image/ImgDxt.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace imgdxttest {

namespace {

struct Block {
    u32 words[4];
    u32 count;
};

Block Encode(const u32 in[16], ImgDxtBlockType type, ImgDxtMode mode) {
    u32 pixels[16];
    std::memcpy(pixels, in, sizeof(pixels));
    Block b{};
    u32 n = ImgDxtEncodeBlock(b.words, &b.count, pixels, type, mode);
    EXPECT_EQ(n, b.count);
    return b;
}

void Fill16(u32 p[16], u32 v) {
    for (int i = 0; i < 16; ++i)
        p[i] = v;
}

u64 AlphaHalf(const Block& b) {
    return u64(b.words[0]) | u64(b.words[1]) << 32;
}

}  // namespace

TEST(ImgDxt, ColorSpaceRoundTrip) {
    EXPECT_EQ(ImgDxtRgbToYcc(255, 255, 255).y, 16777215u);
    EXPECT_EQ(ImgDxtRgbToYcc(0, 0, 0).u, 8388480u);
    // The reverse transform gives every colour back to within one step.
    for (u32 c = 0; c < 0x1000000; c += 0x10101 * 3 + 7) {
        u32 r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        u32 r2, g2, b2;
        ImgDxtYccToRgb(ImgDxtRgbToYcc(r, g, b), &r2, &g2, &b2);
        ASSERT_LE(r2 > r ? r2 - r : r - r2, 1u) << c;
        ASSERT_LE(g2 > g ? g2 - g : g - g2, 1u) << c;
        ASSERT_LE(b2 > b ? b2 - b : b - b2, 1u) << c;
    }
    u32 r, g, b;
    ImgDxtYccToRgb({0, 0xFFFFFFFFu, 0}, &r, &g, &b);  // clamps, no wrap
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(b, 255u);
}

TEST(ImgDxt, EncoderEdgeCases) {
    u32 p[16];
    // Opaque white: both endpoints quantise to 0xFFFF; the pair is split and
    // put in four-colour order.
    Fill16(p, 0xFFFFFFFF);
    Block white = Encode(p, IMG_DXT_BLOCK_INTERPOLATED, IMG_DXT_MODE_PLAIN);
    ASSERT_EQ(white.count, 4u);
    EXPECT_EQ(white.words[2], 0xFFFEFFFFu);
    EXPECT_EQ(white.words[3], 0u);
    EXPECT_EQ(AlphaHalf(white), 0xFFFFFFFFFFFFFFFEull);  // a0 254, a1 255, codes 7

    // All transparent in DXT1: pixel 0's colour, one below it, index 3 everywhere.
    Fill16(p, 0x10FF8040);
    p[5] = 0x00123456;
    Block clear = Encode(p, IMG_DXT_BLOCK_DXT1, IMG_DXT_MODE_PLAIN);
    ASSERT_EQ(clear.count, 2u);
    EXPECT_EQ(clear.words[0], 0xFC07u | 0xFC08u << 16);
    EXPECT_EQ(clear.words[1], 0xFFFFFFFFu);
    Fill16(p, 0x7F000000);
    EXPECT_EQ(Encode(p, IMG_DXT_BLOCK_DXT1, IMG_DXT_MODE_PLAIN).words[0], 0x00010000u);

    // Alpha only: two words, the alpha half.
    Fill16(p, 0x00FFFFFF);
    Block alphaOnly = Encode(p, IMG_DXT_BLOCK_INTERPOLATED, IMG_DXT_MODE_ALPHA_ONLY);
    EXPECT_EQ(alphaOnly.count, 2u);
    EXPECT_EQ(AlphaHalf(alphaOnly), 0xDB6DB6DB6DB6FFFEull);  // codes 6
}

TEST(ImgDxt, AlphaHalves) {
    struct Case {
        std::vector<u32> alphas;  // repeated to 16
        u32 a0, a1;
        std::vector<u32> decoded;  // expected decoded alphas of the first pixels
    } cases[] = {
        {{255}, 254, 255, {255}},
        {{0}, 254, 255, {0}},
        {{0, 128, 255}, 128, 129, {0, 128, 255}},
        {{0, 100, 200, 255}, 100, 200, {0, 100, 200, 255}},  // extremes too far: six values
        {{10, 100, 200, 240}, 240, 10, {10, 109, 207, 240}},  // eight values
        {{10, 20, 30}, 30, 10, {10, 19, 30}},
        {{50}, 50, 51, {50}},
        {{1, 254}, 254, 1, {1, 254}},
    };
    for (const Case& c : cases) {
        u32 p[16];
        for (u32 i = 0; i < 16; ++i)
            p[i] = c.alphas[i % c.alphas.size()] << 24 | 0x123456;
        u8 half[8];
        ImgDxtEncodeAlphaBlock(half, p);
        EXPECT_EQ(half[0], c.a0) << c.alphas.size();
        EXPECT_EQ(half[1], c.a1) << c.alphas.size();
        u32 out[16];
        Fill16(out, 0xAB123456);
        ImgDxtDecodeAlphaBlock(out, half);
        for (u32 i = 0; i < c.decoded.size(); ++i) {
            EXPECT_EQ(out[i] >> 24, c.decoded[i]) << i;
            EXPECT_EQ(out[i] & 0xFFFFFF, 0x123456u);  // colour bytes untouched
        }
    }

    // Explicit alpha: 4 bits, widened by 17.
    u32 p[16], out[16];
    for (u32 i = 0; i < 16; ++i)
        p[i] = Clamp255(i32(i * 17) + (i & 1 ? 8 : -8)) << 24;
    u8 half[8];
    ImgDxtEncodeExplicitAlpha(half, p);
    Fill16(out, 0);
    ImgDxtDecodeExplicitAlpha(out, half);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(out[i] >> 24, i * 17) << i;

    u8 solid[8];
    ImgDxtSolidAlphaBlock(solid, 77);
    ImgDxtDecodeAlphaBlock(out, solid);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(out[i] >> 24, 77u);
}

TEST(ImgDxt, PremultipliedColourUsesQuantisedAlpha) {
    // Alpha 0x80 stores as 8/15 (136) explicitly, 128 exactly when interpolated.
    u32 p[16];
    Fill16(p, 0x80FFFFFF);
    Block dxt2 = Encode(p, IMG_DXT_BLOCK_EXPLICIT, IMG_DXT_MODE_PREMULTIPLIED);
    u32 q[16];
    Fill16(q, 0x80888888);  // 255 * 136 / 255
    Block manual = Encode(q, IMG_DXT_BLOCK_EXPLICIT, IMG_DXT_MODE_PLAIN);
    EXPECT_EQ(dxt2.words[2], manual.words[2]);
    EXPECT_EQ(dxt2.words[3], manual.words[3]);
    Fill16(q, 0x80808080);
    EXPECT_NE(Encode(q, IMG_DXT_BLOCK_EXPLICIT, IMG_DXT_MODE_PLAIN).words[2], dxt2.words[2]);

    // Decoding undoes the premultiplication.
    u32 out[16];
    ImgDxtDecodeBlock(out, dxt2.words, IMG_DXT_BLOCK_EXPLICIT, IMG_DXT_MODE_PREMULTIPLIED);
    EXPECT_EQ(out[0] >> 24, 0x88u);
    EXPECT_GE(out[0] & 0xFF, 0xF8u);

    // Luminance mode: brightness in the alpha half, an opaque colour back.
    for (u32 i = 0; i < 16; ++i)
        p[i] = 0x00402010u * (1 + i % 3);
    u32 in[16];
    std::memcpy(in, p, sizeof(in));
    Block dxtl = Encode(p, IMG_DXT_BLOCK_INTERPOLATED, IMG_DXT_MODE_LUMINANCE);
    ImgDxtDecodeBlock(out, dxtl.words, IMG_DXT_BLOCK_INTERPOLATED, IMG_DXT_MODE_LUMINANCE);
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(out[i] >> 24, 255u);
        for (u32 s = 0; s < 24; s += 8) {
            i32 d = i32(out[i] >> s & 0xFF) - i32(in[i] >> s & 0xFF);
            EXPECT_LE(d < 0 ? -d : d, 12) << i << " " << s;
        }
    }
    Fill16(p, 0);  // black has no brightness to divide by
    Block black = Encode(p, IMG_DXT_BLOCK_INTERPOLATED, IMG_DXT_MODE_LUMINANCE);
    ImgDxtDecodeBlock(out, black.words, IMG_DXT_BLOCK_INTERPOLATED, IMG_DXT_MODE_LUMINANCE);
    EXPECT_EQ(out[7], 0xFF000000u);
}

TEST(ImgDxt, DecodeThreeColourKeepsMidpointUnderTransparency) {
    // c0 = red 0xF800 <= c1 = 0xF81F: entries red, magenta, midpoint, transparent.
    const u32 block[2] = {0xF800u | 0xF81Fu << 16, 0xE4E4E4E4u};  // indices 0,1,2,3
    u32 out[16];
    ImgDxtDecodeBlock(out, block, IMG_DXT_BLOCK_DXT1, IMG_DXT_MODE_PLAIN);
    EXPECT_EQ(out[0], 0xFFFF0000u);
    EXPECT_EQ(out[1], 0xFFFF00FFu);
    EXPECT_EQ(out[2], 0xFFFF0080u);
    EXPECT_EQ(out[3], 0x00FF0080u);
    // The same colour half in a four-colour order has no transparency.
    const u32 four[2] = {0xF81Fu | 0xF800u << 16, 0xE4E4E4E4u};
    ImgDxtDecodeBlock(out, four, IMG_DXT_BLOCK_DXT1, IMG_DXT_MODE_PLAIN);
    EXPECT_EQ(out[2], 0xFFFF00AAu);
    EXPECT_EQ(out[3], 0xFFFF0055u);
    // Alpha-only blocks decode to alpha over black.
    u8 dxta[16] = {200, 100};
    ImgDxtDecodeBlock(out, dxta, IMG_DXT_BLOCK_INTERPOLATED, IMG_DXT_MODE_ALPHA_ONLY);
    EXPECT_EQ(out[9], 0xC8000000u);
}

// Every endpoint pair per channel: entries 2 and 3 round as (2 P0 + P1 + 1) / 3
// and (P0 + 2 P1 + 1) / 3, or both (P0 + P1 + 1) / 2 when c0 <= c1.
TEST(ImgDxt, DecodePaletteRounding) {
    auto w5 = [](u32 v) { return 8 * v + v / 4; };
    auto w6 = [](u32 v) { return 4 * v + v / 16; };
    for (u32 a = 0; a < 64; ++a) {
        for (u32 b = 0; b < 64; ++b) {
            u32 c0 = (a & 31) << 11 | a << 5 | (31 - (a & 31));
            u32 c1 = (b & 31) << 11 | b << 5 | (31 - (b & 31));
            const u32 block[2] = {c0 | c1 << 16, 0xE4E4E4E4u};
            u32 out[16];
            ImgDxtDecodeBlock(out, block, IMG_DXT_BLOCK_DXT1, IMG_DXT_MODE_PLAIN);
            u32 p0[3] = {w5(31 - (a & 31)), w6(a), w5(a & 31)}, p1[3] = {w5(31 - (b & 31)), w6(b), w5(b & 31)};
            for (u32 ch = 0; ch < 3; ++ch) {
                u32 e2 = c0 > c1 ? (2 * p0[ch] + p1[ch] + 1) / 3 : (p0[ch] + p1[ch] + 1) / 2;
                u32 e3 = c0 > c1 ? (p0[ch] + 2 * p1[ch] + 1) / 3 : e2;
                ASSERT_EQ(out[0] >> 8 * ch & 0xFF, p0[ch]);
                ASSERT_EQ(out[1] >> 8 * ch & 0xFF, p1[ch]);
                ASSERT_EQ(out[2] >> 8 * ch & 0xFF, e2) << a << " " << b << " " << ch;
                ASSERT_EQ(out[3] >> 8 * ch & 0xFF, e3) << a << " " << b << " " << ch;
            }
        }
    }
}

TEST(ImgDxt, SolidColourBlocks) {
    struct Case {
        u32 colour, dxt1;
        u16 c0, c1;
        u32 index;
    } cases[] = {
        {0x808080, 1, 0x7BEF, 0x8410, 2},
        {0x808080, 0, 0x8410, 0x7BEF, 3},
        {0x00FF0000, 1, 0xF800, 0xF800, 2},  // exact in 5:6:5
        {0x00FF0000, 0, 0xF801, 0xF800, 1},
        {0xFF000000, 0, 0x0001, 0x0000, 1},  // alpha byte ignored: black
        {0xFFFFFF, 0, 0xFFFF, 0xFFFE, 0},
        {0xFFFFFF, 1, 0xFFFF, 0xFFFF, 2},
    };
    for (const Case& c : cases) {
        u32 words[2];
        ImgDxtSolidColorBlock(words, c.colour, c.dxt1);
        EXPECT_EQ(words[0] & 0xFFFF, c.c0) << std::hex << c.colour << " " << c.dxt1;
        EXPECT_EQ(words[0] >> 16, c.c1) << std::hex << c.colour << " " << c.dxt1;
        EXPECT_EQ(words[1], c.index * 0x55555555u) << std::hex << c.colour;
    }
}

// Every solid colour: decoded within 3 per channel, and re-encoding what a
// decoder shows settles within 3 rounds.
TEST(ImgDxt, SolidColourSweep) {
    const u32 stride = 1;
    auto decode = [](u32 colour, u32 dxt1) {
        u32 words[2], out[16];
        ImgDxtSolidColorBlock(words, colour, dxt1);
        ImgDxtDecodeBlock(out, words, IMG_DXT_BLOCK_DXT1, IMG_DXT_MODE_PLAIN);
        return out[0];
    };
    u32 worst = 0;
    // Sixteen million colours each way: plain checks, the framework's only
    // on a fault (its assertions cost as much as the coder here).
    for (u32 dxt1 = 0; dxt1 < 2; ++dxt1) {
        for (u32 c = 0; c < 0x1000000; c += stride) {
            u32 d = decode(c, dxt1);
            if (d >> 24 != 255u)
                FAIL() << "alpha " << (d >> 24) << " at " << std::hex << c << " flag " << dxt1;
            for (u32 s = 0; s < 24; s += 8) {
                i32 e = i32(d >> s & 0xFF) - i32(c >> s & 0xFF);
                u32 err = u32(e < 0 ? -e : e);
                worst = err > worst ? err : worst;
                if (err > 3u)
                    FAIL() << "error " << err << " at " << std::hex << c << " flag " << dxt1;
            }
            u32 cur = d & 0xFFFFFF;
            int rounds = 0;
            for (u32 next; (next = decode(cur, dxt1) & 0xFFFFFF) != cur; cur = next)
                if (++rounds >= 3)
                    FAIL() << "no fixed point after 3 rounds from " << std::hex << c << " flag " << dxt1;
        }
    }
    EXPECT_GE(worst, 1u);
}

TEST(ImgDxtDeathTest, Misuse) {
    u32 out[16];
    u8 block[16] = {};
    EXPECT_DEATH(ImgDxtDecodeBlock(out, block, 0, IMG_DXT_MODE_PLAIN), "ImgDxt");
    EXPECT_DEATH(ImgDxtDecodeBlock(out, block, 4, IMG_DXT_MODE_PLAIN), "ImgDxt");
    EXPECT_DEATH(ImgDxtSolidAlphaBlock(block, 256), "ImgDxt");
}

}  // namespace imgdxttest
