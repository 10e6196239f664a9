#pragma once
// Nonclient zones of the frame under the pointer (title bar, close box,
// borders and corners), moving and resizing frames by them, and the title
// texts of frames.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

struct FrFrameRecord;
struct FrMouseEvent;

// Hit codes a frame may answer for parts of its rectangle.
enum FrZone : u32 {
    FR_ZONE_NONE = 0,
    FR_ZONE_CLOSE = 2,
    FR_ZONE_TOP_LEFT = 4,
    FR_ZONE_TOP_RIGHT = 5,
    FR_ZONE_BOTTOM_RIGHT = 6,
    FR_ZONE_BOTTOM_LEFT = 7,
    FR_ZONE_TOP = 8,
    FR_ZONE_RIGHT = 9,
    FR_ZONE_BOTTOM = 10,
    FR_ZONE_LEFT = 11,
    FR_ZONE_TITLE = 12,
};

// wparam of message 35.
struct FrZoneMsg {
    u32 flags;    // the mouse event's flags (bit 0 double click)
    u32 changed;  // bit (1 << zone) of every zone whose state changed
    u32 pressed;
    u32 hover;
};
static_assert(sizeof(FrZoneMsg) == 16);

// Titles: coded strings decoded in the current language; empty until the
// text has arrived. The frame's layers are repainted when it does.
void FrFrameSetTitle(FrHandle frame, const TextWord* coded);
void FrFrameSetTitleHotkey(FrHandle frame, const TextWord* coded);
const char16_t* FrFrameGetTitle(FrHandle frame);
const char16_t* FrFrameGetTitleHotkey(FrHandle frame);
void FrTitlesRedecode();
u32 FrTitleCount();  // frames with a title entry

// Hooks of the mouse part, the content layers and frame destruction.
void FrNcSetPointer(FrFrameRecord* rec);
void FrNcMove(const FrMouseEvent* e, u32 code);
void FrNcDown(const FrMouseEvent* e, u32 code);
void FrNcUp(const FrMouseEvent* e, u32 code);
void FrNcPaintZones(const FrFrameRecord* rec, u32* pressed, u32* hover);
void FrNcDestroy(FrFrameRecord* rec);
