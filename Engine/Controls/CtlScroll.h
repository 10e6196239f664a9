#pragma once
// The scroll bar: arrows, a track and a thumb. It never moves itself; every
// action of the player becomes a notification, and the owner sets the new
// position with CTL_SCROLL_MSG_SET_POS.
#include "Engine/Frame/Fr.h"

enum CtlScrollStyle : u32 {
    CTL_SCROLL_HORIZONTAL = 0x800,
    CTL_SCROLL_REVERSED = 0x1000,     // lines and pages swap direction
    CTL_SCROLL_ARROWS_ONLY = 0x2000,  // no track or thumb
};

enum CtlScrollMessage : u32 {
    CTL_SCROLL_MSG_METRICS = 64,      // lparam: CtlScrollMetrics*, answered by skins
    CTL_SCROLL_MSG_GET_PRESSED = 65,  // wparam: i32*
    CTL_SCROLL_MSG_GET_PAGE = 66,     // wparam: u32*
    CTL_SCROLL_MSG_GET_POS = 67,      // wparam: i32*
    CTL_SCROLL_MSG_GET_RANGE = 68,    // wparam: CtlScrollRange*
    CTL_SCROLL_MSG_SMOOTH = 69,       // wparam: delta (i32)
    CTL_SCROLL_MSG_MAKE_VISIBLE = 70, // wparam: const CtlScrollRange* {first, last}
    CTL_SCROLL_MSG_SET_PAGE = 71,     // wparam: page
    CTL_SCROLL_MSG_SET_POS = 72,      // wparam: position (i32)
    CTL_SCROLL_MSG_SET_RANGE = 73,    // wparam: const CtlScrollRange*
};

enum CtlScrollNotify : u32 {
    CTL_SCROLL_LINE_FORWARD = 6,
    CTL_SCROLL_LINE_BACK = 7,
    CTL_SCROLL_PAGE_FORWARD = 8,
    CTL_SCROLL_PAGE_BACK = 9,
    CTL_SCROLL_GOTO = 10,  // first: the clamped position
};

// Pressed parts.
enum CtlScrollPart : i32 {
    CTL_SCROLL_NONE = 0,
    CTL_SCROLL_FORWARD_ARROW = 1,
    CTL_SCROLL_BACK_ARROW = 2,
    CTL_SCROLL_TRACK_FORWARD = 3,
    CTL_SCROLL_TRACK_BACK = 4,
    CTL_SCROLL_THUMB = 5,
};

struct CtlScrollRange {
    i32 min, max;  // inclusive
};
struct CtlScrollMetrics {
    float thickness, arrow;  // 0: the skin gives none
};

u32 CtlScrollProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

void CtlScrollGetRange(FrHandle frame, CtlScrollRange* out);
// 1 when the page is smaller than the range count.
u32 CtlScrollIsNeeded(FrHandle frame);
