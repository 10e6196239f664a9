/*
 * Holds PlatGfxDecodeBlocks to libsquish's output byte for byte, for a whole level and for a
 * rectangle inside it, then checks its refusals. The first test feeds random blocks to both
 * decoders and compares the bytes. The second runs a table of calls in which the first must be
 * accepted and the rest refused.
 */
#include <gtest/gtest.h>
#include <squish.h>

#include <cstring>
#include <random>
#include <vector>

#include "Platform/PlatGfx9Device.h"
#include "Platform/PlatGfxTypes.h"

namespace {

// Random block bytes (so both DXT1 colour modes and both DXT5 alpha modes
// occur), decoded whole and as a rectangle, against libsquish: equal bytes.
TEST(PlatGfxBlocks, DecodeAsTheReferenceDecoder) {
    // DXT2 shares the block layout of DXT3, and DXT4 that of DXT5, so the pairs share a flag: the
    // decoder must hand back the stored colours without undoing the alpha premultiplication.
    const std::pair<uint32_t, int> formats[] = {{PLATGFX_FMT_DXT1, squish::kDxt1}, {PLATGFX_FMT_DXT2, squish::kDxt3},
                                                {PLATGFX_FMT_DXT3, squish::kDxt3}, {PLATGFX_FMT_DXT4, squish::kDxt5},
                                                {PLATGFX_FMT_DXT5, squish::kDxt5}};
    std::mt19937 rng(7);
    const uint32_t w = 10, h = 7;  // partial blocks at the right and bottom
    for (auto [format, flags] : formats) {
        SCOPED_TRACE(format);
        std::vector<uint8_t> blocks(squish::GetStorageRequirements(int(w), int(h), flags));
        for (int round = 0; round < 20; ++round) {
            for (uint8_t& b : blocks)
                b = uint8_t(rng());
            std::vector<uint8_t> want(w * h * 4), got(w * h * 4);
            squish::DecompressImage(want.data(), int(w), int(h), blocks.data(), flags);
            // The pitch counts bytes per row of blocks, not of pixels. DXT1 gives 3 x 2 blocks of
            // 8 bytes, so 48 / 2 = 24.
            const uint32_t pitch = uint32_t(blocks.size()) / ((h + 3) / 4);
            ASSERT_TRUE(PlatGfxDecodeBlocks(format, blocks.data(), blocks.size(), pitch, w, h, 0, 0, w, h, got.data()));
            ASSERT_EQ(got, want);
            // The rectangle from (4, 4) to the level's corner.
            std::vector<uint8_t> part(6 * 3 * 4);
            // The output is packed to the rectangle, 6 * 4 = 24 bytes a row, so row y here is
            // compared with row 4 + y of the whole picture, from pixel 4.
            ASSERT_TRUE(PlatGfxDecodeBlocks(format, blocks.data(), blocks.size(), pitch, w, h, 4, 4, 6, 3, part.data()));
            for (uint32_t y = 0; y < 3; ++y)
                ASSERT_EQ(0, std::memcmp(&part[y * 6 * 4], &want[((4 + y) * w + 4) * 4], 6 * 4)) << "row " << y;
        }
    }
}

TEST(PlatGfxBlocks, RejectsWhatItCannotDecode) {
    std::vector<uint8_t> blocks(4 * 16, 0x5A), out(8 * 8 * 4);
    struct Case {
        const char* what;
        uint32_t format, levelW, levelH, left, top, w, h;
        uint64_t size;
    } cases[] = {
        {"whole level", PLATGFX_FMT_DXT5, 8, 8, 0, 0, 8, 8, 64},
        {"not compressed", PLATGFX_FMT_A8R8G8B8, 8, 8, 0, 0, 8, 8, 64},
        {"left inside a block", PLATGFX_FMT_DXT5, 8, 8, 2, 0, 4, 4, 64},
        {"top inside a block", PLATGFX_FMT_DXT5, 8, 8, 0, 1, 4, 4, 64},
        {"wider than the level", PLATGFX_FMT_DXT5, 8, 8, 4, 0, 8, 4, 64},
        {"below the level", PLATGFX_FMT_DXT5, 8, 8, 0, 4, 4, 0xFFFFFFFFu, 64},
        {"bytes short of the last block", PLATGFX_FMT_DXT5, 8, 8, 0, 0, 8, 8, 63},
    };
    // In the "below the level" case top + h wraps to 3 in 32 bits, so a bounds check on the plain
    // sum would let it through.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = PlatGfxDecodeBlocks(c.format, blocks.data(), c.size, 32, c.levelW, c.levelH, c.left, c.top, c.w,
                                      c.h, out.data());
        // Compares addresses, so the accepted case has to stay first in the table.
        EXPECT_EQ(ok, &c == &cases[0]);
    }
}

}  // namespace
