#pragma once
// The dialog that asks for an amount of gold: a gold edit whose maximum
// follows the deposit or withdrawal limit (or the character's gold), a Max
// button naming that maximum, OK and Cancel.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

// Dialog styles: the gold edit's maximum source.
enum GmGoldSplitStyle : u32 {
    GM_GOLDSPLIT_DEPOSIT = 0x400,
    GM_GOLDSPLIT_WITHDRAW = 0x800,
};

enum GmGoldSplitChild : u32 {
    GM_GOLDSPLIT_PROMPT = 0,
    GM_GOLDSPLIT_EDIT = 1,
    GM_GOLDSPLIT_MAX = 2,
    GM_GOLDSPLIT_OK = 3,
    GM_GOLDSPLIT_CANCEL = 4,
};

// Notification to the opener: the amount asked for (first), just before
// the dialog destroys itself.
constexpr u32 GM_GOLDSPLIT_CHOSEN = 6;

// Creation parameter (required).
struct GmGoldSplitParam {
    const TextWord* prompt;
    const TextWord* okLabel;
};

u32 GmGoldSplitProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
