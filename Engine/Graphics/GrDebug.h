#pragma once
// Debug views: modes 2-5 attach a view to a device; with one, the render
// list lights every part, and in modes 2 and 3 clears go to dark blue so
// undrawn areas show. Mode 1 only turns on the back end's performance HUD.
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

constexpr u32 GR_DEBUG_MODES = 6;

struct GrDebugView : RefObject {
    u32 clearOverride = 0;
};

// Null for modes 0 and 1. Every call tells the default device's back end
// whether the HUD is on.
GrDebugView* GrDebugViewCreate(u32 mode);
void GrDebugClearHook(const GrDebugView* view, u32* flags, u32* color);
