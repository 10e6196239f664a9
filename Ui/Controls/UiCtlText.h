#pragma once
// Skins of texts: static text, selectable rows and the input-method
// windows, and the background panel they stand on.
#include "Engine/Frame/Fr.h"

enum UiCtlBackgroundFlag : u32 {
    UI_BACK_OVERLAY = 0x01,
    UI_BACK_PRESSED = 0x02,
    UI_BACK_DARK = 0x04,
    UI_BACK_FRAMED = 0x08,
    UI_BACK_LIGHT = 0x10,
    UI_BACK_HALF = 0x20,
};

u32 UiCtlTextProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiCtlSelTextProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiCtlBackgroundProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The inset panel: the background panel's art in layer 0 inside margins of
// 8, 14, 16 and 10 (left, bottom, right, top); lists stand on it.
u32 UiCtlInsetPanelProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiCtlImeCandProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiCtlImeReadingProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
