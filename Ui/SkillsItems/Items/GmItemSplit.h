#pragma once
// The dialog that asks how many items of a stack to move: a number box with
// a spinner between 1 and the stack's quantity, Max, OK and Cancel.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum GmItemSplitChild : u32 {
    GM_ITEMSPLIT_PROMPT = 0,
    GM_ITEMSPLIT_EDIT = 1,
    GM_ITEMSPLIT_SPINNER = 2,
    GM_ITEMSPLIT_OK = 3,
    GM_ITEMSPLIT_MAX = 4,
    GM_ITEMSPLIT_CANCEL = 5,
};

enum GmItemSplitMessage : u32 {
    GM_ITEMSPLIT_MSG_GET_CONTEXT = 64,  // lparam: u32[2] (required)
    GM_ITEMSPLIT_MSG_SET_CONTEXT = 65,  // wparam: word a; lparam: word b
};

// Notification to the opener: first the item, second the count chosen,
// just before the dialog destroys itself.
constexpr u32 GM_ITEMSPLIT_CHOSEN = 6;

// Creation parameter (required; the item too).
struct GmItemSplitParam {
    u32 item;
    const TextWord* okLabel;
    const TextWord* prompt;
};

u32 GmItemSplitProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
