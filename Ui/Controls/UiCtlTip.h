#pragma once
// Tooltip and hint frames: background art, an optional close box.
#include "Engine/Frame/Fr.h"

enum UiCtlTipFlag : u32 {
    UI_TIP_CLOSE = 0x1,
    UI_HINT_LOOK_B = 0x2,
    UI_HINT_LOOK_C = 0x4,
};
// Class message of the tooltip: wparam the instance colour (ARGB).
constexpr u32 UI_TIP_MSG_SET_COLOUR = 0x7FFFFFFF;

u32 UiCtlTipProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiCtlHintProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
