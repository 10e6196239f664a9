#pragma once
// The PvP item window's rules: its eight pages (slot, listed item types,
// the upgrade type assumed without an item), which upgrades fit which item
// type, the page a weapon opens on, the template the server keeps, and what
// Create sends or asks first.
#include "Base/rtl/Types.h"

constexpr u32 PVP_PAGES = 8;
constexpr u32 PVP_FIRST_ARMOUR_PAGE = 3;
constexpr u32 PVP_NO_SLOT = 9;
constexpr u32 PVP_ANY_TYPE = 46;
constexpr u32 PVP_NO_PROFESSION = 11;
constexpr u32 PVP_ITEM_ROWS = 340, PVP_UPGRADE_ROWS = 390;

// 9 for a page outside 0-7.
u32 PvpPageSlot(u32 page);
u32 PvpPageTabText(u32 page);
// Whether the page's item list offers items of `itemType`.
bool PvpPageListsType(u32 page, u32 itemType);
// The upgrade lists' item type without a chosen item: 7, 19, 16, 4 or 13
// for slots 2 to 6, else 46 (any).
u32 PvpSlotDefaultType(u32 slot);
bool PvpUpgradeFits(u32 upgradeType, u32 itemType);
// The page a weapon of this type opens on; 3 without one (type 0xFFFFFFFF).
u32 PvpInitialPage(u32 weaponType);
// A profession read from hero data: above 10 it is none (11).
u32 PvpProfession(u32 value);
// Swatch s of every page's colour picker gives this colour value.
u32 PvpSwatchColour(u32 swatch);

// The agent's PvP template as the item client keeps it: a count and seven
// entries of seven words, 200 bytes.
struct PvpTemplateEntry {
    u32 slot, item, upgradeCount, upgrades[3], unused;
};
struct PvpTemplate {
    u32 count;
    PvpTemplateEntry entries[7];
};
static_assert(sizeof(PvpTemplate) == 200);
// The first entry (of at most seven, whatever the count says) for the
// page's slot whose item is 0 or of a type the page lists; null when none.
using PvpItemTypeFn = u32 (*)(u32 pvpItem);
const PvpTemplateEntry* PvpTemplateFind(const PvpTemplate& t, u32 page, PvpItemTypeFn typeOf);

// A page's choice: item, upgrades from lists 5, 6 and 3, colour.
struct PvpSelection {
    u32 item, upgrade[3], colour;
};
// Equipped item flags that make the slot's item a PvP one kept on create.
constexpr u32 PVP_FLAG_PVP = 0x10000000, PVP_FLAG_KEPT = 0x10;
// What Create does: ask one of the two questions, or send.
enum : u32 {
    PVP_CREATE_SEND = 0,
    PVP_CREATE_ASK_REPLACE = 55532,  // message box 7
    PVP_CREATE_ASK_KEPT = 70164,     // message box 6
};
struct PvpCreateRequest {
    u32 action;
    u32 slot, equip;
    u32 count, upgrades[3];
};
// toggleEquips: the equip toggle disabled or checked.
PvpCreateRequest PvpCreateDecide(const PvpSelection& s, u32 page, bool toggleEquips, bool confirmed,
                                 u32 equippedFlags);
