/*
 * Checks character widths at several heights and that drawing never writes outside the clip
 * rectangle.
 */
#include "Platform/PlatFont.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PlatFont, WidthsScaleByWholePixels) {
    // The widths are 6 times the height divided by 8, rounded down, with at least one step: 31
    // gives 3 steps, so 18.
    const struct {
        uint32_t height, width;
    } cases[] = {{1, 6}, {12, 6}, {15, 6}, {16, 12}, {24, 18}, {31, 18}, {32, 24}};
    for (const auto& c : cases) {
        EXPECT_EQ(PlatFontCharWidth(c.height, u'A'), c.width) << c.height;
        EXPECT_EQ(PlatFontCharWidth(c.height, u'\x4E2D'), c.width) << c.height;
    }
}

TEST(PlatFont, DrawingStaysInsideTheClipAndTheBuffer) {
    // The 0x11 fill marks untouched bytes.
    std::vector<uint8_t> pixels(8 * 8 * 3, 0x11);
    PlatFontTarget target{pixels.data(), 8, 8, 2, 2, 5, 5};
    // Bold and underlined, partly off the buffer on every side.
    for (int32_t at : {-3, 0, 4})
        PlatFontDrawChar(target, at, at, 40, true, true, u'#', 0x123456);
    bool inside = false;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const uint8_t* p = &pixels[(y * 8 + x) * 3];
            const bool in = x >= 2 && x < 5 && y >= 2 && y < 5;
            if (!in)
                EXPECT_EQ(p[0], 0x11) << x << "," << y;
            else if (p[0] == 0x56) {
                inside = true;
                EXPECT_EQ(p[1], 0x34);
                EXPECT_EQ(p[2], 0x12);
            }
        }
    EXPECT_TRUE(inside);
}

}  // namespace
