#pragma once
// The interface customisation page of the options window: one check box per
// movable window of the game view (does it keep the player's placement?),
// a placement handle over each, and buttons that restore the defaults or
// undo what changed since the page opened.
#include "Engine/Frame/Fr.h"

u32 DlgCustomizeProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The scrolling list of check boxes; creation parameter: the window list.
u32 DlgCustomizeListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

enum DlgCustomizeChild : u32 {
    DLG_CUSTOMIZE_RESTORE = 0,
    DLG_CUSTOMIZE_UNDO = 1,
    DLG_CUSTOMIZE_LABEL1 = 2,
    DLG_CUSTOMIZE_LABEL2 = 3,
    DLG_CUSTOMIZE_TOP_TEXT = 4,
    DLG_CUSTOMIZE_LIST = 5,
};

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
