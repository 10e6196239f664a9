#pragma once
// The stat control: a label at the left and a boxed value at the right, as
// the attribute and title panels show them, and the plain label text used
// beside it.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum UiStatMessage : u32 {
    UI_STAT_MSG_SET_LABEL = 64,   // wparam: coded string
    UI_STAT_MSG_SET_VALUE = 65,   // wparam: coded string
    UI_STAT_MSG_SET_NUMBER = 66,  // wparam: signed number (i32)
};
// The texts of a number: 4 for n >= 0, 5 for n < 0, each with |n| as its
// first number argument.
constexpr TextId UI_STAT_TEXT_PLUS = 4;
constexpr TextId UI_STAT_TEXT_MINUS = 5;
constexpr u32 UI_STAT_LABEL = 0, UI_STAT_VALUE = 1;  // child ids
constexpr float UI_STAT_GAP = 5.0f;
constexpr float UI_STAT_VALUE_MIN_WIDTH = 23.0f;

u32 UiCtlStatProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The value box: a static text on the skinned background.
u32 UiCtlStatValueProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The coded text of a number as the stat control shows it.
const TextWord* UiCtlStatNumberText(i32 n);

// Static text in font 8; style 0x8000 gives it half a line above and below.
constexpr u32 UI_LABEL_PADDED = 0x8000;
u32 UiCtlLabelProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
