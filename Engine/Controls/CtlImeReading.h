#pragma once
// The input method's reading string in a frame of the game: up to 20
// units side by side or one under the other, the unit under the cursor
// marked. The edit box forwards the input method's records as message 64.
#include "Engine/Frame/Fr.h"

constexpr u32 CTL_IME_READING_MAX = 20;

enum CtlImeReadingMessage : u32 {
    CTL_IME_READING_MSG_SET = 64,        // wparam: const CtlImeReadingRecord*
    CTL_IME_READING_MSG_DRAW_TEXT = 65,  // wparam: const FrTextDrawRecord*, answered by skins
};

// Paint part of the unit under the cursor (message 1).
constexpr u32 CTL_IME_READING_PART_CURSOR = 1;

// units: `count` terminated units one after another in `size` bytes.
struct CtlImeReadingRecord {
    u32 horizontal;
    u32 count;
    u32 cursor;  // 0xFFFFFFFF: none
    u32 size;
    const char16_t* units;
};

u32 CtlImeReadingProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
