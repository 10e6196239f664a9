#pragma once
// The customiser page: the player's inventory with only customisable items
// usable, a detail of the chosen item with the fixed price, and the
// Customize button; items already customised are greyed and marked.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

enum VnCustomizeChild : u32 {
    VN_CUSTOMIZE_EXIT = 0,
    VN_CUSTOMIZE_BUTTON = 1,
    VN_CUSTOMIZE_DETAIL = 2,
    VN_CUSTOMIZE_INVENTORY = 3,
    VN_CUSTOMIZE_HELP = 4,
    VN_CUSTOMIZE_ERROR = 5,
    VN_CUSTOMIZE_CONFIRM = 6,
};
// The customise entry's children beyond the item entry's: the price in
// the detail form, the mark in the list form.
constexpr u32 VN_CUSTOMIZE_ENTRY_GOLD = 4, VN_CUSTOMIZE_ENTRY_MARK = 5;
constexpr u32 VN_CUSTOMIZE_ENTRY_PRICE = 71;     // wparam: the price
constexpr u32 VN_CUSTOMIZE_ENTRY_CHANGED = 9;   // the detail's notification; first: 0 or 1
constexpr u32 VN_CUSTOMIZE_ENTRY_GET = 0x7F000311;  // answers customizable
constexpr u32 VN_CUSTOMIZE_GET_PENDING = 0x7F000312;
constexpr u32 VN_CUSTOMIZE_SOUND = 144762;
constexpr u32 VN_CUSTOMIZE_ITEM_FLAG = 0x2000000;  // item flag of items the service may take
constexpr u32 VN_CUSTOMIZE_GREY = 0xFFA0A0A0u, VN_CUSTOMIZE_WHITE = 0xFFF0F0F0u;

u32 VnCustomizeProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 VnCustomizeEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The inventory pane's filter: non-zero for an item shown disabled.
u32 VnCustomizeFilter(u32 item, FrParam data);

// What the page reads of the item client beyond the merchant pages' calls;
// null restores the real calls.
struct VnCustomizeOps {
    u32 (*customized)(u32 item);
    u32 (*canCustomize)(u32 item);
    u32 (*flagsWord)(u32 item);  // the item's flags word; 0 for an item the client lacks
    FrMsgProc confirm;           // the removal confirmation, creation parameter MarpConfirmParam*
};
void VnCustomizeSetOps(const VnCustomizeOps* ops);
