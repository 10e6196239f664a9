/*
 * Samples the alpha of DXT5 levels at given coordinates and compares it with a known pattern, with
 * the block decoder, and with one hand-made block where the two round differently. MakeLevel
 * encodes the levels and DecodedAlpha looks up the decoder's value for one pixel. Death tests
 * cover refused arguments.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "Engine/Image/ImgDxt.h"
#include "Engine/Image/ImgSample.h"

namespace {

// A DXT5 level of w x h pixels with the given alphas.
std::vector<u8> MakeLevel(u32 w, u32 h, u32 (*alphaAt)(u32, u32)) {
    // Partial blocks count as whole ones: 13 pixels take 4 block columns, and alphaAt is also
    // asked for columns 13 to 15.
    u32 bw = (w + 3) / 4, bh = (h + 3) / 4;
    std::vector<u8> level(size_t(bw) * bh * 16);
    for (u32 by = 0; by < bh; ++by) {
        for (u32 bx = 0; bx < bw; ++bx) {
            u32 p[16], words[4], count;
            for (u32 i = 0; i < 16; ++i)
                p[i] = alphaAt(bx * 4 + i % 4, by * 4 + i / 4) << 24;
            ImgDxtEncodeBlock(words, &count, p, IMG_DXT_BLOCK_INTERPOLATED, IMG_DXT_MODE_PLAIN);
            std::memcpy(&level[(size_t(by) * bw + bx) * 16], words, 16);
        }
    }
    return level;
}

u32 DecodedAlpha(const std::vector<u8>& level, u32 w, u32 x, u32 y) {
    u32 out[16] = {};
    // For w = 8, pixel (6, 5) is in block 1 * 2 + 1 = 3, at byte 48, and is entry 4 * 1 + 2 = 6
    // there.
    ImgDxtDecodeAlphaBlock(out, &level[(size_t(y / 4) * ((w + 3) / 4) + x / 4) * 16]);
    return out[4 * (y % 4) + x % 4] >> 24;
}

}  // namespace

TEST(ImgSample, PicksThePixelUnderTheCoordinates) {
    // Alpha 0 or 255 by pixel: every sample is exact and names its pixel.
    auto pattern = [](u32 x, u32 y) -> u32 { return ((x * 7 + y * 3) % 5) < 2 ? 255 : 0; };
    // x and y name the expected pixel, which is u * (w - 1) and v * (h - 1) cut to whole numbers:
    // 0.99 * 12 = 11.88 gives 11, and 0.5 * 5 = 2.5 gives 2.
    struct Case {
        u32 w, h;
        float u, v;
        u32 x, y;
    } cases[] = {
        {16, 16, 0.0f, 0.0f, 0, 0},   {16, 16, 1.0f, 1.0f, 15, 15}, {2, 8, 1.0f, 1.0f, 1, 7},
        {2, 8, 0.0f, 0.6f, 0, 4},     {13, 6, 0.5f, 0.5f, 6, 2},    {13, 6, 0.99f, 0.2f, 11, 1},
        {1, 1, 0.7f, 0.3f, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<u8> level = MakeLevel(c.w, c.h, pattern);
        ImgSize size{c.w, c.h};
        float uv[2] = {c.u, c.v};
        EXPECT_EQ(ImgSampleAlpha(level.data(), IMG_FMT_DXT5, &size, uv), pattern(c.x, c.y))
            << c.w << "x" << c.h << " at " << c.u << "," << c.v;
    }
}

TEST(ImgSample, ValuesMatchTheDecoderExceptSixValueRounding) {
    // Eight-value blocks agree with the decoder everywhere.
    auto ramp = [](u32 x, u32 y) -> u32 { return 20 + (x * 37 + y * 11) % 200; };
    const u32 w = 8, h = 8;
    std::vector<u8> level = MakeLevel(w, h, ramp);
    for (u32 y = 0; y < h; ++y) {
        for (u32 x = 0; x < w; ++x) {
            ImgSize size{w, h};
            // Dividing by the side less one puts the last pixel at exactly 1.
            float uv[2] = {float(x) / float(w - 1), float(y) / float(h - 1)};
            ASSERT_EQ(ImgSampleAlpha(level.data(), IMG_FMT_DXT5, &size, uv), DecodedAlpha(level, w, x, y));
        }
    }
    // a0 = 10, a1 = 22, code 2 on pixel 0: the sample rounds up where the
    // decoder does not.
    u8 block[16] = {10, 22, 2};
    // As a0 is not above a1, the block is in six-value mode, where code 2 means (4 * 10 + 22) / 5
    // = 12.4. The sample gives 13, the decoder 12.
    ImgSize one{1, 1};
    float uv[2] = {0, 0};
    EXPECT_EQ(ImgSampleAlpha(block, IMG_FMT_DXT5, &one, uv), 13u);
    u32 out[16] = {};
    ImgDxtDecodeAlphaBlock(out, block);
    EXPECT_EQ(out[0] >> 24, 12u);
}

TEST(ImgSampleDeathTest, Misuse) {
    u8 block[16] = {};
    ImgSize size{4, 4}, empty{0, 4};
    float ok[2] = {0.5f, 0.5f};
    // NaN compares false with both bounds, so a check that only looks for values below 0 or above
    // 1 would let it pass.
    float nan[2] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
    float over[2] = {0.0f, 1.0001f};
    EXPECT_DEATH(ImgSampleAlpha(nullptr, IMG_FMT_DXT5, &size, ok), "ImgSample");
    EXPECT_DEATH(ImgSampleAlpha(block, IMG_FMT_DXT1, &size, ok), "ImgSample");
    EXPECT_DEATH(ImgSampleAlpha(block, IMG_FMT_DXT5, &empty, ok), "ImgSample");
    EXPECT_DEATH(ImgSampleAlpha(block, IMG_FMT_DXT5, &size, nan), "ImgSample");
    EXPECT_DEATH(ImgSampleAlpha(block, IMG_FMT_DXT5, &size, over), "ImgSample");
}
