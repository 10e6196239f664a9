#pragma once
// The interface customisation page of the options window: one check box per
// movable window of the game view (does it keep the player's placement?),
// a placement handle over each, and buttons that restore the defaults or
// undo what changed since the page opened.
#include "Engine/Frame/Fr.h"

u32 DlgCustomizeProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Asked of the game view by broadcast, zeroed: it fills in its windows.
constexpr u32 DLG_CUSTOMIZE_ASK_WINDOWS = 0x10000167;
struct DlgCustomizeWindowList {
    FrHandle root;       // the windows' parent; the handles go under it
    u32 count;
    const u32* childIds;
    const u32* flags;    // bit 0: a handle but no check box
    const u32* placements;
    u32 firstFreeId;     // the handles take this id and the following ones
};
