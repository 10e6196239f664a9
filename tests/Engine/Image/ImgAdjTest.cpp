/*
 * Builds colour matrices through the ImgAdj calls, applies them in place to small images and
 * compares bytes, decoded blocks or hand-computed values. A neutral matrix must leave the pixels
 * of each listed format as they were; further tests cover clamping, kept alpha, the order in which
 * calls compose, and the endpoint order by which a DXT block chooses its colour mode. Formats
 * without a kernel and invalid arguments must end the process with a message naming ImgAdj.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Image/ImgAdj.h"
#include "Engine/Image/ImgDxt.h"

namespace {

// Formats expected to have a kernel; a format that gains one belongs here and leaves the list in
// FormatsWithoutKernel.
const ImgPixelFormat kFormats[] = {
    IMG_FMT_ARGB8888, IMG_FMT_XRGB8888, IMG_FMT_ARGB4444, IMG_FMT_ARGB1555, IMG_FMT_RGB888,
    IMG_FMT_RGB565,   IMG_FMT_RGB555,   IMG_FMT_AL88,     IMG_FMT_AL44,     IMG_FMT_AL8,
    IMG_FMT_L8,       IMG_FMT_DXT1,     IMG_FMT_DXT2,     IMG_FMT_DXT3,     IMG_FMT_DXT4,
    IMG_FMT_DXT5,     IMG_FMT_DXTL,
};

bool IsBlock(ImgPixelFormat f) {
    return ImgFmtGetFlags(f) & IMG_FMT_FLAG_BLOCK;
}

// Decoded pixels of a block level, for comparing block images by content.
std::vector<u32> Pixels(ImgPixelFormat f, const u8* level, u32 blocks) {
    // Relies on the DXT formats being declared in ascending order: DXT2 and DXT3 give type 2,
    // DXT4, DXT5 and DXTL type 3. DXTL alone uses mode 2, matching the encoder call below.
    u32 type = f == IMG_FMT_DXT1 ? 1 : (f <= IMG_FMT_DXT3 ? 2 : 3);
    u32 mode = f == IMG_FMT_DXTL ? 2 : 0;
    u32 bytes = f == IMG_FMT_DXT1 ? 8 : 16;
    std::vector<u32> out(16 * blocks);
    for (u32 b = 0; b < blocks; ++b)
        ImgDxtDecodeBlock(out.data() + 16 * b, level + b * bytes, type, mode);
    return out;
}

TEST(ImgAdj, IdentityLeavesEveryFormatUnchanged) {
    ImgAdjMatrix m;
    ImgAdjMatrixInit(&m);
    // Neutral arguments must give the identity exactly, as the matrix is compared without
    // tolerance.
    ImgAdjBrightnessContrast(&m, 0.0f, 1.0f);
    ImgAdjChannelOffsets(&m, 0.0f, 0.0f, 0.0f, 1.0f);
    ImgAdjChannelScale(&m, 1.0f, 1.0f, 1.0f);
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 4; ++j)
            ASSERT_EQ(m.m[i][j], i == j ? 1.0f : 0.0f);
    // A height of 6 is not a multiple of four, so block formats also meet partly filled blocks.
    const ImgSize size = {8, 6};
    u32 seed = 3;
    for (ImgPixelFormat f : kFormats) {
        ImgLevelTable* img = ImgMemCreate(f, size, 0, nullptr);
        u32 levels = ImgCalcLevelCount(size);
        std::mt19937 rng(seed++);
        for (u32 k = 0; k < levels; ++k) {
            u64 n = ImgCalcFormatLevelBytes(f, size, k);
            for (u64 i = 0; i < n; ++i)
                img[k][i] = u8(rng());
            if (f == IMG_FMT_DXTL) {
                // Blocks the encoder reproduces: one colour and one level each.
                for (u64 b = 0; b < n / 16; ++b) {
                    u32 px[16], words[4], count;
                    u32 c = rng() | 0xFF000000u;
                    for (u32& p : px)
                        p = c;
                    ImgDxtEncodeBlock(words, &count, px, 3, 2);
                    std::memcpy(img[k] + 16 * b, words, 16);
                }
            }
            if (f >= IMG_FMT_DXT2 && f <= IMG_FMT_DXT5) {
                // Stored four-colour order, which these kernels keep.
                for (u64 b = 0; b < n / 16; ++b) {
                    // Bytes 8 to 11 hold the endpoints. Equal ones are first made different, then
                    // the larger goes first: 5, 5 becomes 4, 5 and then 5, 4.
                    u16 c[2];
                    std::memcpy(c, img[k] + 16 * b + 8, 4);
                    if (c[0] == c[1])
                        c[0] ^= 1;
                    if (c[0] < c[1])
                        std::swap(c[0], c[1]);
                    std::memcpy(img[k] + 16 * b + 8, c, 4);
                }
            }
            // The RGB555 kernel clears bit 15, so random data with it set would not compare equal.
            // It is the top bit of each pixel's second byte.
            if (f == IMG_FMT_RGB555) {
                for (u64 i = 1; i < n; i += 2)
                    img[k][i] &= 0x7F;
            }
        }
        std::vector<std::vector<u8>> before;
        for (u32 k = 0; k < levels; ++k)
            before.emplace_back(img[k], img[k] + ImgCalcFormatLevelBytes(f, size, k));
        ImgAdjApply(img, f, &size, levels, &m);
        for (u32 k = 0; k < levels; ++k) {
            u64 n = before[k].size();
            if (IsBlock(f)) {
                u32 blocks = u32(n / (f == IMG_FMT_DXT1 ? 8 : 16));
                // Endpoints and indices may be rewritten while the colours stay, so decoded pixels
                // are compared.
                EXPECT_EQ(Pixels(f, img[k], blocks), Pixels(f, before[k].data(), blocks))
                    << "format " << f << " level " << k;
            } else {
                EXPECT_EQ(0, std::memcmp(img[k], before[k].data(), n)) << "format " << f;
            }
        }
        MemFree(img);
    }
}

u32 Apply32(const ImgAdjMatrix& m, u32 px) {
    ImgLevelTable lv[1] = {reinterpret_cast<u8*>(&px)};
    ImgSize s = {1, 1};
    ImgAdjApply(lv, IMG_FMT_ARGB8888, &s, 1, &m);
    return px;
}

TEST(ImgAdj, BrightnessContrastAndScale) {
    ImgAdjMatrix m;
    ImgAdjMatrixInit(&m);
    ImgAdjBrightnessContrast(&m, 0.5f, 1.0f);
    EXPECT_EQ(Apply32(m, 0x7F102080), 0x7F90A0FFu);  // +128, clamped, alpha kept
    ImgAdjMatrixInit(&m);
    ImgAdjBrightnessContrast(&m, 0.0f, 0.0f);
    EXPECT_EQ(Apply32(m, 0x00FF0012), 0x00808080u);

    // AL 88: scale (1, 1, 0) on white gives the luminance without red.
    ImgAdjMatrixInit(&m);
    ImgAdjChannelScale(&m, 1.0f, 1.0f, 0.0f);
    u16 al = 0x80FF;
    ImgLevelTable lv[1] = {reinterpret_cast<u8*>(&al)};
    ImgSize s = {1, 1};
    ImgAdjApply(lv, IMG_FMT_AL88, &s, 1, &m);
    // 0xC7 is 199, so red accounts for 56 of white's 255. The third scale argument is red.
    EXPECT_EQ(al, 0x80C7);

    // Alpha bits survive, bit 15 of RGB 555 ends clear.
    u16 px[3] = {0xA5C3, 0x8001, 0xFFFF};
    lv[0] = reinterpret_cast<u8*>(px);
    ImgAdjApply(lv, IMG_FMT_ARGB4444, &s, 1, &m);
    EXPECT_EQ(px[0] & 0xF000, 0xA000);
    lv[0] = reinterpret_cast<u8*>(px + 1);
    ImgAdjApply(lv, IMG_FMT_ARGB1555, &s, 1, &m);
    EXPECT_EQ(px[1] & 0x8000, 0x8000);
    lv[0] = reinterpret_cast<u8*>(px + 2);
    ImgAdjApply(lv, IMG_FMT_RGB555, &s, 1, &m);
    EXPECT_EQ(px[2] & 0x8000, 0);
}

TEST(ImgAdj, CompositionOrderFollowsCalls) {
    // Brighten, then rotate the hue: the matrix equals the float product.
    ImgAdjMatrix m;
    ImgAdjMatrixInit(&m);
    ImgAdjBrightnessContrast(&m, 0.1f, 1.2f);
    ImgAdjHueSaturation(&m, 1.0f, 0.8f, 1.0f);
    // Blue, green, red: element 0 is the low byte of the pixel below.
    const double in[3] = {40, 90, 200};
    double bright[3], out[3];
    // Contrast turns about 128 and brightness 0.1 adds 0.1 * 256 = 25.6, taking 40, 90, 200 to 48,
    // 108, 240.
    for (int i = 0; i < 3; ++i)
        bright[i] = 1.2 * (in[i] - 128) + 128 + 25.6;
    // The rows are orthonormal and the last is the grey axis, so the transpose, used for out,
    // undoes the turn.
    const double t[3][3] = {{0.707107, 0, -0.707107},
                            {-0.408248, 0.816497, -0.408248},
                            {0.57735, 0.57735, 0.57735}};
    double u[3], r[3];
    for (int i = 0; i < 3; ++i)
        u[i] = t[i][0] * bright[0] + t[i][1] * bright[1] + t[i][2] * bright[2];
    // Hue turns the two components across the grey axis by 1 radian and saturation scales them by
    // 0.8; the grey component passes through.
    r[0] = 0.8 * (std::cos(1.0) * u[0] + std::sin(1.0) * u[1]);
    r[1] = 0.8 * (-std::sin(1.0) * u[0] + std::cos(1.0) * u[1]);
    r[2] = u[2];
    for (int i = 0; i < 3; ++i)
        out[i] = t[0][i] * r[0] + t[1][i] * r[1] + t[2][i] * r[2];
    u32 px = Apply32(m, 0xFF000000u | 200 << 16 | 90 << 8 | 40);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(double((px >> (8 * i)) & 0xFF), std::clamp(out[i], 0.0, 255.0), 1.0);
}

TEST(ImgAdj, BlockEndpointsKeepTheirMode) {
    ImgLevelTable lv[1];
    ImgSize s = {4, 4};
    ImgAdjMatrix invert;  // x -> 255 - x swaps the order of any two endpoints
    ImgAdjMatrixInit(&invert);
    ImgAdjChannelOffsets(&invert, 0.5f, 0.5f, 0.5f, -1.0f);
    {
        // Three-colour DXT1: endpoints swapped, indices 0 and 1 exchanged, 3 kept.
        u32 b[2] = {0xF8000000u | 0x0000, 0xE4E4E4E4u};  // c0 0, c1 0xF800; indices 0,1,2,3
        lv[0] = reinterpret_cast<u8*>(b);
        ImgAdjApply(lv, IMG_FMT_DXT1, &s, 1, &invert);
        EXPECT_LE(b[0] & 0xFFFF, b[0] >> 16);
        EXPECT_EQ(b[1], 0xE1E1E1E1u);
    }
    {
        // Four-colour DXT1 whose endpoints collapse: index word 0.
        ImgAdjMatrix flat;
        ImgAdjMatrixInit(&flat);
        ImgAdjBrightnessContrast(&flat, 0.0f, 0.0f);
        // Equal endpoints select the three-colour mode, where index 3 means transparent black;
        // clearing the indices keeps the block opaque.
        u32 b[2] = {0x0000F800u, 0xE4E4E4E4u};
        lv[0] = reinterpret_cast<u8*>(b);
        ImgAdjApply(lv, IMG_FMT_DXT1, &s, 1, &flat);
        EXPECT_EQ(b[0] & 0xFFFF, b[0] >> 16);
        EXPECT_EQ(b[1], 0u);
    }
    {
        // DXT3: swapped endpoints XOR the indices; the alpha half is untouched.
        u32 b[4] = {0x12345678u, 0x9ABCDEF0u, 0x0000F800u, 0xE4E4E4E4u};
        lv[0] = reinterpret_cast<u8*>(b);
        ImgAdjApply(lv, IMG_FMT_DXT3, &s, 1, &invert);
        EXPECT_EQ(b[0], 0x12345678u);
        EXPECT_EQ(b[1], 0x9ABCDEF0u);
        EXPECT_GT(b[2] & 0xFFFF, b[2] >> 16);
        EXPECT_EQ(b[3], 0xE4E4E4E4u ^ 0x55555555u);
    }
}

TEST(ImgAdjDeath, FormatsWithoutKernel) {
    ImgAdjMatrix m;
    ImgAdjMatrixInit(&m);
    u8 buf[16] = {};
    ImgLevelTable lv[1] = {buf};
    ImgSize s = {1, 1};
    for (ImgPixelFormat f : {IMG_FMT_A8, IMG_FMT_P8, IMG_FMT_VU88, IMG_FMT_DXTA, IMG_FMT_DXTN,
                             IMG_FMT_R32F})
        EXPECT_DEATH(ImgAdjApply(lv, f, &s, 1, &m), "ImgAdj") << f;
    // L8 has a kernel, so these two deaths come from the zero level count and the null matrix.
    EXPECT_DEATH(ImgAdjApply(lv, IMG_FMT_L8, &s, 0, &m), "ImgAdj");
    EXPECT_DEATH(ImgAdjApply(lv, IMG_FMT_L8, &s, 1, nullptr), "ImgAdj");
}

}  // namespace
