#pragma once
// A grid of colour swatches, each a radio button tinted with one colour;
// the active swatch grows to full size and comes to the front. Picking one
// notifies the parent with code 6 and the index.
#include "Engine/Frame/Fr.h"
#include "Engine/Frame/FrGraphics.h"
#include "Text/ConstItem.h"

u32 GmCtlColorPickProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmCtlColorSwatchProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Creation record of the picker.
struct GmColorPickParams {
    const u32* colours;
    u32 dyeMode;    // 0: item colour values, else packed colours (hue x 16 + brightness)
    u32 firstBare;  // swatch 0 shows no tinted shape
    u32 count;
    u32 rows;
    i32 selected;
};

struct GmColorPickColours {
    const u32* colours;  // `count` of them
    i32 selected;
};

enum : u32 {
    GM_COLOR_PICK_MSG_GET = 64,     // wparam: i32* out; returns the index
    GM_COLOR_PICK_MSG_CLICK = 65,   // wparam: index
    GM_COLOR_PICK_MSG_COLOURS = 66, // wparam: const GmColorPickColours*
    GM_COLOR_PICK_NOTE_PICKED = 6,
    GM_COLOR_SWATCH_MSG_ART = 75,
    GM_COLOR_PICK_MAX = 64,
};

constexpr float GM_COLOR_SWATCH_REST = 0.85f;
constexpr float GM_COLOR_SWATCH_TIME = 0.075f;

// The picker's swatch rectangles (bottom-left origin) for n swatches in r
// rows inside w x h; false for an empty size.
bool GmColorPickLayout(float w, float h, u32 n, u32 rows, u32 index, FrRect* out);

// The colour step of a swatch picture; tests record it.
using GmColorPickAdjustFn = void (*)(HGrTexture texture, const ColorAdjust& adjust);
// Null restores the graphics layer's.
void GmColorPickSetAdjust(GmColorPickAdjustFn fn);
// A swatch's current scale.
float GmColorSwatchScale(FrHandle swatch);
