#pragma once
// The merchant sell page: the character's inventory, a detail of the
// selected item with how many of its stack to sell and the price, and the
// sale; equipped, customised or marked items ask first.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum VnSellChild : u32 {
    VN_SELL_EXIT = 0,
    VN_SELL_BUTTON = 1,
    VN_SELL_DETAIL = 2,
    VN_SELL_INVENTORY = 3,
    VN_SELL_HELP = 4,
    VN_SELL_ERROR = 5,
    VN_SELL_CONFIRM = 6,
};
// The sell entry's own children and messages, beyond the item entry's.
constexpr u32 VN_SELL_ENTRY_GOLD = 4, VN_SELL_ENTRY_QUANTITY_TEXT = 5, VN_SELL_ENTRY_QUANTITY = 6;
constexpr u32 VN_SELL_ENTRY_GET_QUANTITY = 71;
constexpr u32 VN_SELL_SOUND = 144761;
// Answers 1 while a sale waits for its answer.
constexpr u32 VN_SELL_GET_PENDING = 0x7F000305;

u32 VnSellProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 VnSellEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// What the sell page reads of the item client to decide whether to ask;
// null restores the real calls.
struct VnSellOps {
    u32 (*customised)(u32 item);
    u32 (*equipSlot)(u32 item);  // 9: none
    u32 (*mark)(u32 item);
    const TextWord* (*name)(u32 item);  // with flags 255
};
void VnSellSetOps(const VnSellOps* ops);
