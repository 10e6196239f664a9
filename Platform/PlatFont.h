#pragma once
// The built-in bitmap font of the headless dialog windows: 5x7 glyphs in
// 6x8 cells, scaled by whole pixels to the asked height, so measures are
// exact and the same on every machine.
#include <cstdint>

// Pixels of one line of text of that height (at least 8).
uint32_t PlatFontScale(uint32_t height);
uint32_t PlatFontCharWidth(uint32_t height, char16_t ch);
// Draws into a 24-bit top-down buffer (width x rows, blue-green-red) with
// the glyph cell's top-left at (x, y); only pixels inside the clip box
// [left, right) x [top, bottom) are touched.
struct PlatFontTarget {
    uint8_t* pixels;
    uint32_t width;
    uint32_t rows;
    int32_t left, top, right, bottom;
};
void PlatFontDrawChar(const PlatFontTarget& target, int32_t x, int32_t y, uint32_t height,
                      bool bold, bool underline, char16_t ch, uint32_t colour);

// Size of the stand-in screen the dialogs are centred on.
constexpr uint32_t PLAT_SCREEN_WIDTH = 1024;
constexpr uint32_t PLAT_SCREEN_HEIGHT = 768;
