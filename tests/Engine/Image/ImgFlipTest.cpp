/*
 * Checks ImgFlip on random images by looking up each pixel at its mirrored place and by comparing
 * whole blocks byte for byte. MakeRandom builds the same image again from the same seed, which
 * supplies the untouched reference; PixelAt reads one pixel from plain and block formats alike,
 * and Bytes joins all levels. Blocks have no owner object here, so each test releases its own with
 * MemFree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Engine/Image/ImgBlt.h"
#include "Engine/Image/ImgDxt.h"
#include "Engine/Image/ImgFlip.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace imgfliptest {

namespace {

struct Image {
    ImgLevelTable* block;
    u32 levels;
};

// No palette is requested, so P8 images are compared by index.
Image MakeRandom(ImgPixelFormat f, u32 w, u32 h, u32 levels, u32 seed) {
    ImgLevelTable* b = ImgMemCreate(f, ImgSize{w, h}, levels, nullptr);
    std::mt19937 rng(seed);
    for (u32 k = 0; k < levels; ++k) {
        u64 n = ImgCalcFormatLevelBytes(f, ImgSize{w, h}, k);
        for (u64 i = 0; i < n; ++i)
            b[k][i] = u8(rng());
    }
    return {b, levels};
}

std::vector<u8> Bytes(const Image& img, ImgPixelFormat f, u32 w, u32 h) {
    std::vector<u8> out;
    for (u32 k = 0; k < img.levels; ++k) {
        u64 n = ImgCalcFormatLevelBytes(f, ImgSize{w, h}, k);
        out.insert(out.end(), img.block[k], img.block[k] + n);
    }
    return out;
}

// Pixel (x, y) of a level as ARGB 8888 (block formats) or raw bytes.
u32 PixelAt(ImgPixelFormat f, const u8* level, u32 w, u32 x, u32 y) {
    if (ImgFmtGetFlags(f) & IMG_FMT_FLAG_BLOCK) {
        // A block has 16 pixels, so bits per pixel times 16 / 8 is its size in bytes: 8 for a
        // 4-bit format, 16 for an 8-bit one.
        u32 bytes = ImgFmtGetBitsPerPixel(f) * 2;
        // Blocks lie row by row, with the width rounded up to whole blocks. For width 20, pixel
        // (5, 6) is in block 1 * 5 + 1 = 6, and within it is entry 4 * 2 + 1 = 9.
        const u8* b = level + (u64(y / 4) * ((w + 3) / 4) + x / 4) * bytes;
        u32 px[16];
        // The comparison relies on DXT2 and DXT3 coming before the other block formats in the
        // enum.
        u32 type = f == IMG_FMT_DXT1 ? 1 : (f <= IMG_FMT_DXT3 ? 2 : 3);
        // Apart from DXTA every format is decoded in mode 0, so DXT2, DXT4 and DXTL give stored
        // values, not final colours. That is enough, as both sides of a comparison are read the
        // same way.
        u32 mode = f == IMG_FMT_DXTA ? 3 : 0;
        ImgDxtDecodeBlock(px, b, type, mode);
        return px[4 * (y % 4) + x % 4];
    }
    u32 bpp = ImgFmtGetBitsPerPixel(f) / 8;
    // Starts at zero because formats narrower than 32 bits fill only some of its bytes.
    u32 v = 0;
    std::memcpy(&v, level + (u64(y) * w + x) * bpp, bpp);
    return v;
}

// DXTN is absent because ImgFlip refuses it; see the death test at the end.
const ImgPixelFormat kFormats[] = {
    IMG_FMT_ARGB8888, IMG_FMT_XRGB8888, IMG_FMT_ARGB4444, IMG_FMT_ARGB1555, IMG_FMT_RGB888,
    IMG_FMT_RGB565,   IMG_FMT_RGB555,   IMG_FMT_R32F,     IMG_FMT_AL88,     IMG_FMT_AL44,
    IMG_FMT_AL8,      IMG_FMT_L8,       IMG_FMT_A8,       IMG_FMT_P8,       IMG_FMT_VU88,
    IMG_FMT_DXT1,     IMG_FMT_DXT2,     IMG_FMT_DXT3,     IMG_FMT_DXT4,     IMG_FMT_DXT5,
    IMG_FMT_DXTA,     IMG_FMT_DXTL,
};

// Every format, every direction, on sizes whose levels all flip exactly
// (whole blocks or a single block): each pixel moves to its mirror place, and
// flipping again restores every byte.
TEST(ImgFlip, MirrorsEveryFormatAndIsItsOwnInverse) {
    struct Size {
        u32 w, h, levels;
    };
    const Size sizes[] = {{16, 8, 5}, {12, 4, 1}, {4, 16, 5}, {3, 3, 1}, {1, 2, 1}};
    const u32 dirs[3][2] = {{1, 0}, {0, 1}, {1, 1}};
    u32 seed = 1;
    for (ImgPixelFormat f : kFormats) {
        for (const Size& s : sizes) {
            for (const auto& d : dirs) {
                // Level 1 of 4x16 is 2x8: two blocks tall, but only half a block wide, so it is
                // neither whole blocks nor a single one.
                if (s.w == 4 && s.h == 16 && d[0])
                    continue;  // a 2x8 level flipped across is not exact
                Image img = MakeRandom(f, s.w, s.h, s.levels, seed++);
                // The increment has already happened, so seed - 1 repeats the seed of the image
                // above.
                Image orig = MakeRandom(f, s.w, s.h, s.levels, seed - 1);
                ImgFlip(img.block, f, s.w, s.h, s.levels, d[0], d[1]);
                u32 w = s.w, h = s.h;
                for (u32 k = 0; k < s.levels; ++k) {
                    for (u32 y = 0; y < h; ++y) {
                        for (u32 x = 0; x < w; ++x) {
                            u32 sx = d[0] ? w - 1 - x : x, sy = d[1] ? h - 1 - y : y;
                            ASSERT_EQ(PixelAt(f, img.block[k], w, x, y),
                                      PixelAt(f, orig.block[k], w, sx, sy))
                                << "format " << f << " " << s.w << "x" << s.h << " level " << k
                                << " dir " << d[0] << d[1] << " at " << x << "," << y;
                        }
                    }
                    w = w > 1 ? w / 2 : 1;
                    h = h > 1 ? h / 2 : 1;
                }
                // The byte comparison is stricter than the pixel one: it also covers block entries
                // that lie outside a small level, such as 1x2.
                ImgFlip(img.block, f, s.w, s.h, s.levels, d[0], d[1]);
                EXPECT_EQ(Bytes(img, f, s.w, s.h), Bytes(orig, f, s.w, s.h)) << "format " << f;
                MemFree(img.block);
                MemFree(orig.block);
            }
        }
    }
}

TEST(ImgFlip, BothDirectionsIsHorizontalThenVertical) {
    for (ImgPixelFormat f : {IMG_FMT_RGB888, IMG_FMT_DXT1, IMG_FMT_DXT3, IMG_FMT_DXT5, IMG_FMT_DXTA}) {
        // 20x12 is 5 by 3 blocks. With odd counts the middle column and row of blocks stay in
        // place and only their contents are mirrored.
        Image a = MakeRandom(f, 20, 12, 1, 7);
        Image b = MakeRandom(f, 20, 12, 1, 7);
        ImgFlip(a.block, f, 20, 12, 1, 1, 1);
        ImgFlip(b.block, f, 20, 12, 1, 1, 0);
        ImgFlip(b.block, f, 20, 12, 1, 0, 1);
        EXPECT_EQ(Bytes(a, f, 20, 12), Bytes(b, f, 20, 12)) << "format " << f;
        MemFree(a.block);
        MemFree(b.block);
    }
}

TEST(ImgFlip, SingleBlockLevelKeepsFieldsOutsideTheLevel) {
    // DXT5 1x2 flipped vertically: only the alpha and colour indices of (0,0)
    // and (0,1) change places.
    Image img = MakeRandom(IMG_FMT_DXT5, 1, 2, 1, 3);
    u8 before[16];
    std::memcpy(before, img.block[0], 16);
    ImgFlip(img.block, IMG_FMT_DXT5, 1, 2, 1, 0, 1);
    u64 a0, a1;
    std::memcpy(&a0, before, 8);
    std::memcpy(&a1, img.block[0], 8);
    // After two endpoint bytes each pixel has a 3-bit alpha code, so pixel 0 sits at bit 16 and
    // pixel 4, which is (0,1), at 16 + 4 * 3 = 28.
    u64 expect = a0 & ~(u64(7) << 16) & ~(u64(7) << 28);
    expect |= ((a0 >> 28) & 7) << 16 | ((a0 >> 16) & 7) << 28;
    EXPECT_EQ(a1, expect);
    u32 i0, i1;
    std::memcpy(&i0, before + 12, 4);
    std::memcpy(&i1, img.block[0] + 12, 4);
    // Colour indices take 2 bits each, four to a row, so (0,1) is 8 bits above (0,0). The mask
    // 0x303 covers those two.
    EXPECT_EQ(i1, (i0 & ~0x303u) | (i0 >> 8 & 3) | (i0 & 3) << 8);
    // The colour endpoints in bytes 8 to 11 must not move, since their order has a meaning of its
    // own.
    EXPECT_EQ(0, std::memcmp(before + 8, img.block[0] + 8, 4));
    MemFree(img.block);
}

TEST(ImgFlip, LevelsThatCannotFlipInBlocksGoThroughArgb) {
    // 8x2 flipped vertically is larger than one block: decoded, flipped,
    // encoded. A solid-per-row image survives the re-encode exactly.
    ImgConvRegisterAll();
    ImgLevelTable* img = ImgMemCreate(IMG_FMT_ARGB8888, ImgSize{8, 2}, 1, nullptr);
    u32* px = reinterpret_cast<u32*>(img[0]);
    // The top row is black and the second white. Both are exact in 5:6:5, so they can be block
    // endpoints without loss.
    for (u32 i = 0; i < 16; ++i)
        px[i] = i < 8 ? 0xFF000000u : 0xFFFFFFFFu;
    ImgLevelTable* dxt = ImgMemCreate(IMG_FMT_DXT5, ImgSize{8, 2}, 1, nullptr);
    u32 result = 0;
    ImgBltLevels(dxt, nullptr, IMG_FMT_DXT5, nullptr, img, nullptr, IMG_FMT_ARGB8888, nullptr,
                 ImgSize{8, 2}, 1, 0, &result);
    ImgFlip(dxt, IMG_FMT_DXT5, 8, 2, 1, 0, 1);
    for (u32 x = 0; x < 8; ++x) {
        EXPECT_EQ(PixelAt(IMG_FMT_DXT5, dxt[0], 8, x, 0), 0xFFFFFFFFu);
        EXPECT_EQ(PixelAt(IMG_FMT_DXT5, dxt[0], 8, x, 1), 0xFF000000u);
    }
    MemFree(img);
    MemFree(dxt);
}

TEST(ImgFlipDeath, DxtnIsRejected) {
    ImgLevelTable* img = ImgMemCreate(IMG_FMT_DXTN, ImgSize{4, 4}, 1, nullptr);
    // The refusal happens in a child process, so img is still valid for the lines below.
    EXPECT_DEATH(ImgFlip(img, IMG_FMT_DXTN, 4, 4, 1, 1, 0), "");
    ImgFlip(img, IMG_FMT_DXTN, 4, 4, 1, 0, 0);  // nothing asked, nothing checked
    MemFree(img);
}

}  // namespace

}  // namespace imgfliptest
