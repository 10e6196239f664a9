/*
 * Checks the in-place alpha remapping over mip levels, for plain ARGB pixels and for DXT5 blocks,
 * and that other input ends the process. Each test lays its levels out in a local buffer, hands
 * over a table of level pointers and inspects the same buffer afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Image/ImgDxt.h"
#include "Engine/Image/ImgUnpack.h"

namespace {

TEST(ImgUnpack, ArgbAlphaMappingsOverLevels) {
    // Level 0 is 4x1, level 1 2x1, level 2 1x1.
    const u32 in[5] = {0x00123456, 0x40123456, 0x7F123456, 0x80123456, 0xFF123456};
    // Selector 1 doubles alpha and stops at 255: 0x40 gives 0x80, and 0x80 gives 0xFF.
    const u32 sel1[5] = {0x00123456, 0x80123456, 0xFE123456, 0xFF123456, 0xFF123456};
    // Selector 0 keeps the upper half: alpha up to 0x80 becomes 0, above that 2 * (a - 128), so
    // 0xFF gives 0xFE.
    const u32 sel0[5] = {0x00123456, 0x00123456, 0x00123456, 0x00123456, 0xFE123456};
    for (u32 selector : {0u, 1u}) {
        u32 px[7];
        // Sixteen bytes fill the four pixels of level 0; px[4] and px[5] are level 1, px[6] is
        // level 2.
        std::memcpy(px, in, 16);
        px[4] = in[4];
        px[5] = in[1];
        px[6] = in[3];
        ImgLevelTable lv[3] = {reinterpret_cast<u8*>(px), reinterpret_cast<u8*>(px + 4),
                               reinterpret_cast<u8*>(px + 6)};
        ImgSize size = {4, 1};
        ImgUnpackLevels(lv, IMG_FMT_ARGB8888, &size, 3, selector);
        const u32* want = selector ? sel1 : sel0;
        for (u32 i = 0; i < 5; ++i)
            EXPECT_EQ(px[i], want[i]) << "selector " << selector << " pixel " << i;
        EXPECT_EQ(px[5], want[1]);
        EXPECT_EQ(px[6], want[3]);
    }
    u32 one = 0x40000000;
    ImgLevelTable lv[1] = {reinterpret_cast<u8*>(&one)};
    ImgSize size = {1, 1};
    ImgUnpackLevels(lv, IMG_FMT_ARGB8888, &size, 1, 1);
    ImgUnpackLevels(lv, IMG_FMT_ARGB8888, &size, 1, 1);
    EXPECT_EQ(one, 0xFF000000u);  // not reversible: 64 -> 128 -> 255
}

TEST(ImgUnpack, Dxt5RewritesOnlyTheAlphaHalf) {
    u8 blocks[32];
    u32 px[16];
    for (u32 i = 0; i < 16; ++i)
        px[i] = (i * 8) << 24;
    ImgDxtEncodeAlphaBlock(blocks, px);
    std::memset(blocks + 8, 0xA5, 8);
    // Second block: a0 = 0 is left alone even though its codes are not zero.
    const u8 zeroA0[8] = {0, 200, 0x24, 0x92, 0x49, 0x24, 0x92, 0x49};
    std::memcpy(blocks + 16, zeroA0, 8);
    std::memset(blocks + 24, 0x5A, 8);
    u8 before[32];
    std::memcpy(before, blocks, 32);
    ImgLevelTable lv[1] = {blocks};
    // Height 2 still occupies a full row of 4x4 blocks, so 8x2 is two blocks of 16 bytes.
    ImgSize size = {8, 2};
    ImgUnpackLevels(lv, IMG_FMT_DXT5, &size, 1, 1);
    // These 24 bytes are the first block's colour half and the whole second block.
    EXPECT_EQ(0, std::memcmp(blocks + 8, before + 8, 24));
    u32 orig[16], out[16];
    ImgDxtDecodeAlphaBlock(orig, before);
    ImgDxtDecodeAlphaBlock(out, blocks);
    for (u32 i = 0; i < 16; ++i) {
        // The expectation starts from the decoded original, not from px, so loss in the encoder
        // does not count against the remapping.
        u32 a = orig[i] >> 24, want = a < 128 ? 2 * a : 255;
        EXPECT_NEAR(double(out[i] >> 24), double(want), 10.0) << i;
    }
}

TEST(ImgUnpackDeath, OtherFormatsAndSelectors) {
    u8 buf[16] = {};
    ImgLevelTable lv[1] = {buf};
    ImgSize size = {1, 1};
    // Each death statement runs in a child process, so buf and size are unchanged for the next
    // one. The first uses a valid selector and the second a valid format, so each has one reason
    // to die.
    EXPECT_DEATH(ImgUnpackLevels(lv, IMG_FMT_DXT3, &size, 1, 1), "ImgUnpack");
    EXPECT_DEATH(ImgUnpackLevels(lv, IMG_FMT_ARGB8888, &size, 1, 2), "ImgUnpack");
}

}  // namespace
