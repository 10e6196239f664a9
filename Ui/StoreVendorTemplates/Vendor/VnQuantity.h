#pragma once
// The vendor windows' quantity spinner: an edit box, up and down arrows and
// a label. The value stays a multiple of the step between the step and the
// maximum; the parent hears of every change the user makes.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

enum VnQuantityChild : u32 {
    VN_QUANTITY_EDIT = 0,
    VN_QUANTITY_ARROWS = 1,
    VN_QUANTITY_LABEL = 2,
};
enum VnQuantityMsg : u32 {
    VN_QUANTITY_GET = 64,          // answers the value
    VN_QUANTITY_SET_STEP = 65,     // wparam: step (the value is kept)
    VN_QUANTITY_SET_MAXIMUM = 66,  // wparam: maximum; re-clamps silently
    VN_QUANTITY_SET_VALUE = 67,    // wparam: value; clamps silently
};
constexpr u32 VN_QUANTITY_CHANGED = 6;  // notification; first: the value

// Creation parameter (or null for step 1, maximum 1, value 1).
struct VnQuantityParam {
    u32 step;
    u32 maximum;
    u32 value;
};

// The maximum above it, the step below it, else the largest multiple of
// the step not above it.
u32 VnQuantityClamp(u32 v, u32 step, u32 maximum);
// The leading decimal digits, saturating at 0xFFFFFFFF; none read 0.
u32 VnQuantityParse(const char16_t* text);

u32 VnQuantityProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
