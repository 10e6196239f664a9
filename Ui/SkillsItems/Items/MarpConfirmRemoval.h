#pragma once
// The dialog that asks the player to confirm an item operation the server
// may remove something by; it hands the answer and the opener's context
// back to the opener, which sends the request.
#include "Engine/Frame/Fr.h"

enum MarpConfirmChild : u32 {
    MARP_CONFIRM_YES = 0,
    MARP_CONFIRM_NO = 1,
    MARP_CONFIRM_MESSAGE = 2,
};

enum MarpConfirmMessage : u32 {
    MARP_CONFIRM_MSG_GET_ITEM = 64,  // result: the item
    MARP_CONFIRM_MSG_GET_WORD = 65,  // result: the context word (must be stored)
    MARP_CONFIRM_MSG_GET_PAIR = 66,  // lparam: u32[2] (the pair must be stored)
    MARP_CONFIRM_MSG_SET_WORD = 67,  // wparam: the word
    MARP_CONFIRM_MSG_SET_PAIR = 68,  // wparam: const u32[2]
};

// Notifications to the opener, first the item.
enum MarpConfirmNotify : u32 {
    MARP_CONFIRM_CONFIRMED = 6,
    MARP_CONFIRM_DECLINED = 7,
};

constexpr u32 MARP_CONFIRM_VARIANTS = 7;  // 0-6; 1 has no text

// Creation parameter (required).
struct MarpConfirmParam {
    u32 item;
    u32 variant;
};

u32 MarpConfirmRemovalProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
