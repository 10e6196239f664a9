#pragma once
// The dialog frame skin, pushed on a dialog's frame with the flags below:
// frame art, title bar and text, close box, resize corners, Escape.
#include "Engine/Frame/Fr.h"

enum UiCtlDlgFlag : u32 {
    UI_DLG_CLOSE = 0x01,
    UI_DLG_NO_ESCAPE = 0x02,
    UI_DLG_NO_PLACEMENT = 0x04,
    UI_DLG_RESIZE_X = 0x08,
    UI_DLG_RESIZE_Y = 0x10,
    UI_DLG_THIN = 0x20,
    UI_DLG_TITLE = 0x40,
    UI_DLG_DIM = 0x80,
};

// Class message: wparam the new look value (a colour; 0 for none).
constexpr u32 UI_DLG_MSG_SET_LOOK = 0x7FFFFFFF;
// Broadcast after a skinned dialog was moved or resized: wparam the frame.
constexpr u32 UI_DLG_PLACED = 0x10000083;
// Preference flag that keeps Escape from closing skinned dialogs.
constexpr u32 UI_DLG_PREF_NO_ESCAPE = 69;

u32 UiCtlDlgProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Binds the close-window key (9) to the frame when both flags are set and
// preference flag 69 is clear, else removes it; the frame then gets message
// 24 with key 9.
void UiDlgBindCloseKey(FrHandle frame, u32 flag, u32 flag2);
