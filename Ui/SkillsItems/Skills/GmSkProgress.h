#pragma once
// The skill progress bar: a skill icon with a bar that fills over the
// skill's activation time, and glows when it stops or finishes.
#include "Engine/Frame/Fr.h"

enum GmCtlSkProgressMessage : u32 {
    GM_SKPROG_MSG_STOP = 64,
    GM_SKPROG_MSG_STOP_FULL = 65,
    GM_SKPROG_MSG_FINISH = 66,
    GM_SKPROG_MSG_GET_SKILL = 67,  // wparam: u32* out
    GM_SKPROG_MSG_SKILL = 68,      // skill id
    GM_SKPROG_MSG_START = 69,      // wparam: const float* seconds
};
enum GmCtlSkProgressChild : u32 {
    GM_SKPROG_ICON = 0,
    GM_SKPROG_GLOW_STOP = 1,
    GM_SKPROG_GLOW_FINISH = 2,
    GM_SKPROG_GLOW_FINISH_LATE = 3,
    GM_SKPROG_BAR = 4,
};
constexpr u32 GM_SKPROG_STYLE_NO_ICON = 0x400;
// The longest activation the bar takes, seconds (a maximum in milliseconds).
constexpr float GM_SKPROG_LONGEST = 4294967.0f;

struct GmCtlSkGlowRecord {
    const char16_t* image;  // file-id name of the texture
    u32 cellWidth, cellHeight;
    float insets[4];
    float fadeIn, peak, fadeOut;
};

// The bar maximum (milliseconds) for a start message; outside data is
// clamped into [0, GM_SKPROG_LONGEST] seconds, NaN as 0, with a log line.
u32 GmCtlSkProgressMaximum(float seconds);

u32 GmCtlSkProgressProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmCtlSkGlowProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
