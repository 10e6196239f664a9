#pragma once
// The modifier key of skill use and clicks: any key bound to input action
// 148, never while observing.
#include "Base/rtl/Types.h"

constexpr u32 GM_ACTION_MODIFIER = 148;

bool GmModifierActionDown();
