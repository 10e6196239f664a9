#pragma once
// The crafter page: the items an NPC crafts, each with its gold, skill-point
// and material costs against what the character holds, a detail with the
// quantity those allow, and the craft request handing over gold and stacks.
#include <cstddef>

#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"

enum VnCraftChild : u32 {
    VN_CRAFT_BUTTON = 0,
    VN_CRAFT_EXIT = 1,
    VN_CRAFT_LIST = 2,
    VN_CRAFT_GOLD = 3,
    VN_CRAFT_DETAIL = 4,
    VN_CRAFT_HELP = 5,
    VN_CRAFT_GOLD_LABEL = 6,
    VN_CRAFT_ERROR = 7,
};
// The craft entry's children beyond the item entry's.
enum VnCraftEntryChild : u32 {
    VN_CRAFT_ENTRY_FORMULA = 4,
    VN_CRAFT_ENTRY_GOLD = 5,
    VN_CRAFT_ENTRY_QUANTITY = 6,
    VN_CRAFT_ENTRY_POINTS = 7,
};
enum VnCraftEntryMsg : u32 {
    VN_CRAFT_ENTRY_GET_QUANTITY = 71,
    VN_CRAFT_ENTRY_MATERIAL = 72,  // wparam: material kind, 41 for any
};
constexpr u32 VN_CRAFT_ENTRY_GET_AFFORDABLE = 0x7F000309;
constexpr u32 VN_CRAFT_AFFORDABLE = 9;  // the detail's notification; first: 0 or 1
constexpr u32 VN_CRAFT_GET_PENDING = 0x7F00030A;
constexpr u32 VN_CRAFT_SOUND = 144760;
constexpr u32 VN_CRAFT_MAX_STACKS = 16;
constexpr u32 VN_CRAFT_SINGLE = 0x2;  // item record flag: one at a time

// A material icon's message 64 and the formula's.
struct VnCraftIconState {
    u32 kind;
    u32 needed;
    u32 held;
};
struct VnCraftFormulaState {
    u32 recipe;
    u32 factor;
    u32 quantity;
};
constexpr u32 VN_CRAFT_SET = 64;
// Reads back an icon's state (lparam: VnCraftIconState*).
constexpr u32 VN_CRAFT_ICON_GET = 0x7F00030B;

// The offer of a crafter: the header, a word the page does not read, the
// count and the items. The character client hands it over zeroed to this size.
struct VnCraftOffer {
    VnServiceOffer h;
    u32 word4;
    u32 count;
    const u32* items;
};
static_assert(offsetof(VnCraftOffer, count) == 20 && offsetof(VnCraftOffer, items) == 24);

u32 VnCraftProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 VnCraftEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 VnCraftFormulaProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 VnCraftIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 VnCraftPointsProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// How many of the item the character can craft now: gold, skill points and
// held materials, then 1 for single items, at most 250 for stackables and
// 10 for the rest. 0 for an item whose recipe fields the server sent
// broken (no recipe, an id beyond the table, factor 0).
u32 VnCraftMaximum(u32 item);

// What the page reads beyond the merchant pages' calls; null restores the
// real calls.
struct VnCraftOps {
    u32 (*recipeId)(u32 item);      // 1513: none
    u32 (*recipeFactor)(u32 item);  // 0: none
    u32 (*skillPoints)();           // progress counter 13
    u32 (*materialKind)(u32 item);  // 41: no material
};
void VnCraftSetOps(const VnCraftOps* ops);
