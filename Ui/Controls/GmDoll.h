#pragma once
// The 3D doll of the item and creation windows, as far as character
// creation uses it: the appearance word it shows, its opacity, a start
// phase for its idle motion and the view values its users pass. It draws
// nothing of its own yet.
#include "Engine/Frame/Fr.h"

u32 GmDollProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

enum : u32 {
    GM_DOLL_PHASE = 64,       // wparam: const float*, seconds
    GM_DOLL_APPEARANCE = 65,  // wparam: the appearance word
    GM_DOLL_ROTATION = 67,    // wparam: i32
    GM_DOLL_VIEW = 71,        // wparam: const u32[3]
    GM_DOLL_OPACITY = 72,     // wparam: const float*, 0..1
    GM_DOLL_PRESET = 76,      // wparam: view preset; lparam: flag
    GM_DOLL_QUERY = 90,       // wparam: GmDollState*
};

struct GmDollState {
    u32 appearance;
    u32 words;  // appearance words received
    float phase, opacity;
    i32 rotation;
    u32 preset;
};
