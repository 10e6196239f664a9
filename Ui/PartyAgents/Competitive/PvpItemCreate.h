#pragma once
// The PvP item window: a roster of the own character and heroes, eight
// pages (weapons and armour) each with an item list, up to three upgrade
// lists and a colour picker, and Create, which asks the server for the
// chosen item.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/ConstItem.h"
#include "Text/TextCoded.h"
#include "Ui/PartyAgents/Competitive/PvpItemRules.h"

// What the window reads and asks of the game; tests replace them. The
// roster and the upgrade slot names live above this library: the program
// hands them in.
struct PvpNeighbours {
    u32 (*pvpCharacter)();  // the controlled player's flag 11
    u32 (*ownAgent)();
    u32 (*inventoryOf)(u32 agent);  // 0 for none
    void (*requestTemplate)(u32 inventory);
    u32 (*hasTemplate)(u32 inventory);
    void (*getTemplate)(u32 inventory, PvpTemplate* out);  // zeroed when none
    u32 (*equipped)(u32 inventory, u32 slot);              // item or 0
    u32 (*itemFlags)(u32 item);
    u32 (*itemType)(u32 item);
    u32 (*typeSlot)(u32 itemType);
    void (*create)(u32 inventory, u32 item, u32 count, const u32* upgrades, u32 colour, u32 slot, u32 equip);
    u32 (*unlocksLoaded)();
    u32 (*unlocked)(u32 upgrade);
    u32 (*ownProfession)(u32 agent);   // the own character's primary profession
    u32 (*heroProfession)(u32 agent);  // an own hero's, from its hero data; 0xFFFFFFFF for no hero
    u32 (*attributeLevel)(u32 agent, u32 attribute);
    const ConstItemPvpRecord* (*item)(u32 index);
    const ConstItemPvpUpgradeRecord* (*upgrade)(u32 index);
    void (*itemTexts)(u32 index, const TextWord** name, const TextWord** description);
    void (*upgradeTexts)(u32 index, const TextWord** name, const TextWord** description);
    void (*slotItemTexts)(u32 item, const TextWord** name, const TextWord** description);
    TextId (*upgradeSlotText)(u32 itemType, u32 mask);  // null: no header
    void (*playSound)(u32 file);
    FrMsgProc rosterProc;  // null: no roster (the own character only)
    FrMsgProc colourPickProc;
    FrMsgProc itemImageProc;
};
const PvpNeighbours* PvpDefaultNeighbours();
void PvpSetNeighbours(const PvpNeighbours* n);  // null: the defaults
const PvpNeighbours& PvpN();

// Broadcasts.
enum : u32 {
    PVP_EVENT_TEMPLATE = 0x100000F7,
    PVP_EVENT_UNLOCKS = 0x100000F9,
    PVP_EVENT_UNLOCKED = 0x100000BD,
    PVP_EVENT_ATTRIBUTE = 0x10000030,
    PVP_EVENT_EQUIPPED = 0x100000EC,  // {inventory, item, slot, ..}
    PVP_EVENT_REMOVED = 0x100000EE,   // {inventory, item, ..}
    PVP_EVENT_UNEQUIPPED = 0x100000EF,
};

// Window children and texts.
enum : u32 {
    PVP_ROSTER = 0,
    PVP_CREATE = 1,
    PVP_TOGGLE = 2,
    PVP_PAGES_CHILD = 3,
    PVP_TOGGLE_TEXT = 4,
    PVP_BOX_KEPT = 6,
    PVP_BOX_REPLACE = 7,
    PVP_TEXT_CREATE = 50505,
    PVP_TEXT_TOGGLE = 50504,
    PVP_TEXT_TOGGLE_OFF = 70165,
    PVP_TEXT_YES = 50505,
    PVP_TEXT_NO = 26,
    PVP_TEXT_OK = 23,
};

// Page children, messages and notifications.
enum : u32 {
    PVP_PAGE_HEADER = 0,
    PVP_PAGE_UPGRADE_3 = 3,
    PVP_PAGE_ITEMS = 4,
    PVP_PAGE_UPGRADE_1 = 5,
    PVP_PAGE_UPGRADE_2 = 6,
    PVP_PAGE_PICKER = 7,
    PVP_PAGE_MSG_REBUILD = 64,
    PVP_PAGE_MSG_SELECTION = 65,  // wparam: PvpSelection*
    PVP_PAGE_MSG_AGENT = 66,
    PVP_PAGE_MSG_SWATCH = 67,
    PVP_PAGE_NOTE_SWATCH = 6,  // first: swatch
    PVP_PAGE_NOTE_CHANGED = 7,
};
struct PvpPageParams {
    u32 agent, page;
};

// Lists: creation record, kinds, masks, messages and notifications.
enum : u32 {
    PVP_LIST_ITEMS = 0,
    PVP_LIST_UPGRADES = 1,
    PVP_MASK_ITEMS = 0xFFFFFFFF,
    PVP_MASK_UPGRADE_1 = 0x10000,
    PVP_MASK_UPGRADE_2 = 0x100000,
    PVP_MASK_UPGRADE_3 = 0x4000000,
    PVP_LIST_HEADER = 0,
    PVP_LIST_VIEW = 1,
    PVP_LIST_MSG_GET = 64,      // wparam: i32*
    PVP_LIST_MSG_HAS = 65,      // wparam: u32*
    PVP_LIST_MSG_SELECT = 66,   // wparam: id
    PVP_LIST_MSG_FILTER = 67,   // wparam: const PvpFilter*
    PVP_LIST_MSG_REFRESH = 68,
    PVP_LIST_NOTE_SELECTED = 6,  // first: id
    PVP_TEXT_ITEMS = 394,
    PVP_TEXT_UPGRADES = 54505,
    PVP_NO_SLOT_TEXT = 100267,
};
struct PvpListParams {
    u32 agent, mask, kind;
};
struct PvpFilter {
    u32 agent, page, itemType, profession, slot;
};
constexpr u32 PVP_NO_PAGE = 8;
constexpr i32 PVP_NONE_SELECTED = -1;

// Entries: creation record, messages, notifications, looks.
struct PvpEntryParams {
    u32 agent, id, slotItem, slot;
};
enum : u32 {
    PVP_ENTRY_ICON = 0,
    PVP_ENTRY_NAME = 1,
    PVP_ENTRY_TEXT = 2,
    PVP_ENTRY_MSG_ID = 64,  // wparam: u32*
    PVP_ENTRY_MSG_HIGHLIGHT = 65,
    PVP_ENTRY_MSG_REFRESH = 66,
    PVP_ENTRY_NOTE_CLICK = 6,
    PVP_ENTRY_NOTE_ACTIVATE = 7,
    PVP_ENTRY_NOTE_TEXTS = 8,
    PVP_ENTRY_NOTE_AGENT = 9,  // first: u32* to fill
    PVP_TEXT_NONE = 410,
    PVP_CLICK_SOUND = 175330,
};
constexpr u32 PVP_COLOUR_NAME = 0xFFFFEAB8, PVP_COLOUR_TEXT = 0xFFF0F0F0, PVP_COLOUR_UNMET = 0xFFACACAC;
constexpr u32 PVP_COLOUR_LOCKED_NAME = 0xFFB4B4B4, PVP_COLOUR_LOCKED_TEXT = 0xFFA0A0A0;
constexpr float PVP_SCROLL_DELAY = 0.25f;

// The requirement of a PvP item: the first modifier coded 0x279 in bits
// 20-29 gives attribute (bits 8-17) and level (bits 0-7).
bool PvpItemRequirement(const ConstItemPvpRecord& r, u32* attribute, u32* level);
// Whether an upgrade list of `mask` offers upgrade row i for the filter.
bool PvpListsUpgrade(const ConstItemPvpUpgradeRecord& r, u32 mask, const PvpFilter& f);
bool PvpListsItem(const ConstItemPvpRecord& r, const PvpFilter& f, u32 (*typeSlot)(u32));

// The page's layout: rectangles of the header, the item list, lists 5, 6
// and 3 and the picker (width 0: not placed), from the page's size, half a
// line m, the header's and the picker's heights.
struct PvpPageLayout {
    FrRect header, items, upgrade[3], picker;
};
PvpPageLayout PvpLayoutPage(float width, float height, float m, float headerHeight, bool picker,
                            float pickerHeight, const bool lists[3]);

u32 PvpItemCreateProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 PvpItemCreatePageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 PvpItemListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 PvpItemEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 PvpUpgradeEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// For tests: how many entries lists made in all (a rebuild counts its own).
u32 PvpEntriesMade();
