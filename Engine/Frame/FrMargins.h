#pragma once
// Hand placement of child frames: a free rectangle from which each placed
// child cuts the space it used, and the same arrangement measured without
// moving anything. Nothing is kept between calls.
#include "Engine/Frame/Fr.h"

// Placement word; only bits 0x001-0x100 are looked at.
enum MarginsFlags : u32 {
    MARGINS_BOTTOM = 0x001,
    MARGINS_CENTER = 0x002,  // on each axis without a side bit of its own
    MARGINS_LEFT = 0x004,
    MARGINS_RIGHT = 0x008,
    MARGINS_TOP = 0x010,
    MARGINS_FILL_WIDTH = 0x020,
    MARGINS_FILL_HEIGHT = 0x040,
    MARGINS_CONSUME_WIDTH = 0x080,
    MARGINS_CONSUME_HEIGHT = 0x100,
};

// Size flags of a size record; the whole word must stay below 64.
enum MarginsSizeFlags : u32 {
    MARGINS_WIDTH_FIXED = 0x01,
    MARGINS_WIDTH_MAX = 0x02,
    MARGINS_WIDTH_MIN = 0x04,
    MARGINS_HEIGHT_FIXED = 0x08,
    MARGINS_HEIGHT_MAX = 0x10,
    MARGINS_HEIGHT_MIN = 0x20,
};

// The sizes asked for and, written by every placement, what it gave.
struct MarginsSizeSpec {
    u32 flags;
    float width, height;
    float x, y, resultWidth, resultHeight;  // out
};
static_assert(sizeof(MarginsSizeSpec) == 28);

// Sizes and positions `frame` in `rect` (offsets from the parent's left and
// bottom edges), applies it when `apply`, cuts consumed space off `rect`.
// Without a size record both sizes come from the frame's preferred size.
void MarginsLayout(FrHandle frame, u32 flags, FrRect* rect, MarginsSizeSpec* spec, bool apply);
void MarginsPlace(FrHandle frame, u32 flags, FrRect* rect, MarginsSizeSpec* spec);
// Consumes `rect` as MarginsPlace would; adds the result to `size` along the
// consumed axes and keeps the maximum across the others.
void MarginsMeasure(FrHandle frame, u32 flags, FrRect* rect, FrSize* size, MarginsSizeSpec* spec);
// Moves the sides named by 0x01 bottom, 0x04 left, 0x08 right, 0x10 top
// inwards by `amount`, never past the opposite side.
void MarginsInsetRect(u32 sides, FrRect* rect, float amount);
// MarginsInsetRect, then adds what was really removed to `size`.
void MarginsInsetRectSum(u32 sides, FrRect* rect, float amount, FrSize* size);
