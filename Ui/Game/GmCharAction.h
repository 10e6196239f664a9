#pragma once
// The character action button: pressed, it opens a menu below itself of
// the actions allowed for one named character; a click on an entry, or a
// press on the button dragged onto an entry and released, chooses it. The
// parent gets notification 9 with the entry's index and gives it its
// meaning.
#include "Engine/Frame/Fr.h"

// Creation parameter of the button.
struct GmCharActionParam {
    u32 mask;  // bits 0-4: the entries offered
    const char16_t* name;
};

constexpr u32 GM_CHAR_ACTION_ENTRIES = 5;
constexpr u32 GM_CHAR_ACTION_NONE = 5;
constexpr u32 GM_CHAR_ACTION_CHOSEN = 9;  // notification; first: the entry's index
constexpr u32 GM_CHAR_ACTION_MENU = 0;    // the menu's child id
constexpr u32 GM_CHAR_ACTION_DRAG_UNITS = 4;

// Entries: {index, name}.
struct GmCharActionEntryParam {
    u32 index;
    const char16_t* name;
};
constexpr u32 GM_CHAR_ACTION_MSG_HIGHLIGHT = 64;  // wparam: 0 or 1

u32 GmCharActionButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmCharActionEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The text id of entry 0-4.
u32 GmCharActionEntryText(u32 index);
