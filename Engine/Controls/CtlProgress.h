#pragma once
// A bar filled to a position between 0 and a maximum, with an optional text
// over it: a coded string, or the position as a percentage or as
// "position / maximum". The position can also run by itself towards either
// end at a set speed. A bar taller than wide fills upward and shows no
// text. Fill (paint part 1) and text (71) go through the bar's own chain so
// that skins draw them.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum CtlProgressStyle : u32 {
    CTL_PROGRESS_PERCENT = 0x800,
    CTL_PROGRESS_FRACTION = 0x1000,  // only without the percentage
};

enum CtlProgressMessage : u32 {
    CTL_PROGRESS_MSG_GET_POS = 64,     // lparam: u32*
    CTL_PROGRESS_MSG_GET_MAX = 65,     // lparam: u32*
    CTL_PROGRESS_MSG_SET_POS = 66,     // wparam: position
    CTL_PROGRESS_MSG_SET_SPEED = 67,   // wparam: const float*, units a second
    CTL_PROGRESS_MSG_SET_MAX = 68,     // wparam: maximum
    CTL_PROGRESS_MSG_SET_PERCENT = 69, // wparam: percent of the maximum
    CTL_PROGRESS_MSG_SET_TEXT = 70,    // wparam: coded string or null
    CTL_PROGRESS_MSG_DRAW_TEXT = 71,   // wparam: CtlBtnLabelRecord*
    CTL_PROGRESS_MSG_DRAW_BAR = 72,    // wparam: CtlProgressBarRecord*
    CTL_PROGRESS_MSG_REPAINT = 73,     // wparam: 1 or 2 the fill, 4 the text
};

// Notification: a running position reached 0 or the maximum.
constexpr u32 CTL_PROGRESS_END = 6;

// wparam of message 72.
struct CtlProgressBarRecord {
    u32 dirty;
    FrRect bar;
    FrRect client;
    u32 pos, max;
    const char16_t* text;  // null without a text
};

u32 CtlProgressProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

u32 CtlProgressGetPos(FrHandle frame);
u32 CtlProgressGetMax(FrHandle frame);
void CtlProgressSetSpeed(FrHandle frame, float speed);
