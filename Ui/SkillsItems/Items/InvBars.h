#pragma once
// The inventory window's bag bar (the five carried bags as inventory slots
// and the trash place) and the trash, which destroys an item after asking.
#include "Engine/Frame/Fr.h"

constexpr u32 INV_BARS_PLACES = 5, INV_BARS_TRASH = 5;
constexpr u32 INV_BARS_STATE = 0x7;
constexpr u32 INV_BARS_OPEN_KIND = 13, INV_BARS_NONE = 16;
constexpr u32 INV_TRASH_BOX = 0, INV_TRASH_BOX_STYLE = 0xA2410;
constexpr u32 INV_TRASH_FILE = 122676, INV_TRASH_LAYER = 7;
constexpr u32 INV_TRASH_TEXT = 793, INV_TRASH_YES = 23, INV_TRASH_NO = 24;

enum InvBarsMsg : u32 {
    INV_BARS_MSG_OPEN = 64,  // wparam: the open bag index, 16 for none
};
enum InvBarsNotify : u32 {
    INV_BARS_CLICK = 6,  // first: the bag index
    INV_BARS_HOVER = 7,  // first: the bag index
};

// The slot kind (empty-place picture) of a bag place.
u32 InvBarsKind(u32 place);

u32 InvBagsProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 InvTrashProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
