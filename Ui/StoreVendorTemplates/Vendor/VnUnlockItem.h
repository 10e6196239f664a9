#pragma once
// The item unlock page: twelve category buttons, the unlockable items of the
// chosen category grouped by profession under collapsible headers, a detail
// of the selected item with its cost in reward points, and the unlock.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum VnUnlockItemChild : u32 {
    VN_UITEM_BUTTON = 1,
    VN_UITEM_CANCEL = 2,
    VN_UITEM_ERROR = 3,
    VN_UITEM_DETAIL = 4,
    VN_UITEM_LIST = 5,
    VN_UITEM_BALANCE = 6,
    VN_UITEM_COST = 7,
    VN_UITEM_HELP = 8,
    VN_UITEM_CATEGORY_FIRST = 9,
    VN_UITEM_CATEGORY_LAST = 20,
};
constexpr u32 VN_UITEM_CATEGORIES = 12;
constexpr u32 VN_UITEM_SOUND = 144759;
constexpr u32 VN_UITEM_NO_PROFESSION = 11;
constexpr u32 VN_UITEM_UPGRADE_TYPE = 8;
constexpr float VN_UITEM_LIST_MIN = 60;
constexpr u32 VN_UITEM_GET_PENDING = 0x7F000315;

// The category of a category button child (9-20).
u32 VnUnlockItemCategory(u32 childId);
// The art cell of a category (a category outside the twelve is fatal).
u32 VnUnlockItemCell(u32 category);
// The cost kind handed to the cost display; a type-8 category outside the
// known ones is read as no cost (kind 4).
u32 VnUnlockItemCostKind(u32 itemType, u32 category, u32 cost);
// The tooltip of a category button.
const TextWord* VnUnlockItemCategoryTip(u32 category);
// The group an item joins, and the group's parameter (11: no header).
u32 VnUnlockItemGroup(u32 category, u32 profession, u32* parameter);

// Category button: 75 answers the category, 76 sets it.
enum VnUnlockCategoryMsg : u32 {
    VN_UITEM_CATEGORY_GET = 75,
    VN_UITEM_CATEGORY_SET = 76,
};
constexpr u32 VN_UITEM_CATEGORY_SHEET = 152635, VN_UITEM_CATEGORY_CHECKED = 152641, VN_UITEM_CATEGORY_HOVER = 152636;

// Profession group: list id = group id; creation parameter: its parameter.
enum VnUnlockGroupMsg : u32 {
    VN_UGROUP_CLEAR_SELECTION = 64,
    VN_UGROUP_ADD = 66,        // wparam: item
    VN_UGROUP_SELECTION = 68,  // answers the selected item, 0 none
};
enum VnUnlockGroupChild : u32 {
    VN_UGROUP_HEADER = 0,
    VN_UGROUP_LIST = 1,
};
enum VnUnlockGroupNotify : u32 {
    VN_UGROUP_ASK = 7,         // asks its own list for the selection
    VN_UGROUP_DOUBLE = 8,
    VN_UGROUP_CLEARED = 9,
    VN_UGROUP_SELECTED = 10,  // first: the item
};
constexpr u32 VN_UITEM_ENTRY_TAG = 4;

u32 VnUnlockItemProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 VnUnlockCategoryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 VnUnlockGroupProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 VnUnlockItemEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// What the page reads and sends beyond the merchant pages' calls; null
// restores the real calls.
struct VnUnlockItemOps {
    u32 (*cost)(u32 item);        // modifier 614, 0 for an item the client lacks
    u32 (*itemType)(u32 item);    // 0xFFFFFFFF for an item the client lacks
    u32 (*category)(u32 item);    // modifier 603 (46 for an item not of type 8)
    u32 (*profession)(u32 item);  // 11 for none
    u32 (*ownProfession)();
    TextId (*categoryText)(u32 category, u32 mask);  // 100267: none
    void (*request)(u32 code);
};
void VnUnlockItemSetOps(const VnUnlockItemOps* ops);
