#pragma once
// The sell-side vendor windows' view of what the character carries: the
// equipped items and the five bags as groups of one scrolling list, a row
// of bag buttons that shows or hides each group and remembers the choice,
// and one selected item across all groups.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

constexpr u32 VN_SLOT_EQUIPMENT = 16;
constexpr u32 VN_SLOT_COUNT = 6;
// Pane order: equipment, then bags 0-4.
constexpr u32 VN_SLOT_ORDER[VN_SLOT_COUNT] = {VN_SLOT_EQUIPMENT, 0, 1, 2, 3, 4};

// The list ids of a slot's header (k = 0) and item list (k = 7).
constexpr u32 VnInventoryListId(u32 slot, u32 k) { return slot == VN_SLOT_EQUIPMENT ? k : slot + k + 1; }
// The preference flag of bag slots 0-4; 0 for any other slot.
u32 VnBagSelectFlag(u32 slot);
// The art cell of a bag button: state + 4 x kind.
u32 VnBagSelectCell(u32 slot, bool hidden, bool pressed, bool checked);

enum VnPlayerInventoryChild : u32 {
    VN_INVENTORY_BAGS = 0,
    VN_INVENTORY_GOLD = 1,
    VN_INVENTORY_LIST = 2,
    VN_INVENTORY_GOLD_LABEL = 3,
};
enum VnPlayerInventoryMsg : u32 {
    VN_INVENTORY_GET_ENTRY = 64,    // wparam: item; lparam: FrHandle* (bags 0-4 only)
    VN_INVENTORY_IS_ENABLED = 65,   // wparam: item; lparam: u32*
};
enum VnPlayerInventoryNotify : u32 {
    VN_INVENTORY_DOUBLE_CLICKED = 6,  // first: the item
    VN_INVENTORY_ADDED = 7,           // first: the item
    VN_INVENTORY_SELECTION = 8,       // first: const u32* to the item, or null
};

// Non-zero for an item to be shown disabled.
using VnInventoryFilter = u32 (*)(u32 item, FrParam data);
// Creation parameter of the pane.
struct VnPlayerInventoryParam {
    u32 bagStyle;
    VnInventoryFilter filter;  // may be null
    FrParam filterData;
    FrMsgProc entryProc;  // a VnItem extension; null: plain entries
};

enum VnBagSelectStyle : u32 {
    VN_BAGS_EQUIPMENT_CHECKED = 0x400,
};
enum VnBagSelectMsg : u32 {
    VN_BAGS_IS_CHECKED = 64,  // wparam: slot
};
enum VnBagSelectNotify : u32 {
    VN_BAGS_SHOWN = 6,   // first: the slot
    VN_BAGS_HIDDEN = 7,  // first: the slot
};
enum VnBagButtonMsg : u32 {
    VN_BAG_BUTTON_SIZE = 74,  // lparam: FrSize*
    VN_BAG_BUTTON_SET_SLOT = 75,
};

u32 VnPlayerInventoryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 VnBagSelectProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 VnBagButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// What the pane and the bag row read of the item client and preferences;
// null restores the real calls.
struct VnInventoryOps {
    u32 (*inventory)();
    u32 (*bagItem)(u32 bag);               // the container item, 0 for none
    void (*bagItems)(u32 bag, TArray<u32>* ids);
    u32 (*equipped)(u32 equipSlot);        // 0 for none
    u32 (*itemType)(u32 item);             // 0xFFFFFFFF for an unknown item
    const TextWord* (*name)(u32 item);     // the item's name, flags 2
    u32 (*getFlag)(u32 index);
    void (*setFlag)(u32 index, u32 value);
};
void VnInventorySetOps(const VnInventoryOps* ops);
