#pragma once
// The edit box skins: frame art, selection and composition colours, the
// input-method mode icon, text colours, the Caps Lock tooltip and the
// skins of the box's input-method windows.
#include "Engine/Frame/Fr.h"

u32 UiCtlEditProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiCtlEditBoxProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Image of the mode-icon list for an input-method state word, -1 for a
// state this skin does not know (no icon is drawn).
i32 UiCtlEditModeIcon(u32 stateWord);
