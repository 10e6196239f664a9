#pragma once
// The game's buttons: framed and tab-style push buttons with a hover glow,
// check images, icon buttons, expand buttons and the tabs of pages.
#include "Engine/Frame/Fr.h"

enum UiCtlBtnFlag : u32 {
    UI_BTN_TAB_LOOK = 0x1,
    UI_BTN_MIN_100 = 0x2,
    UI_BTN_MIN_120 = 0x4,
};

u32 UiCtlBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiCtlIconBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiCtlBtnExpandProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiCtlTabProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
