#pragma once
// The salvage window (what a salvaged item yields: up to three upgrades or
// its materials, one to pick and confirm) with its option control, and the
// upgrade window that asks before an upgrade is applied. Both only answer
// the server; the item client applies what it reports.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

// Creation record of the salvage window, laid out as the game view makes
// it: the salvaged item (also the one named), the three upgrades offered
// (0 = none), the kit and its kind, and a word the window does not read.
struct InvSalvageRecord {
    u32 item;
    u32 upgrades[3];
    u32 kit;
    u32 kitKind;
    u32 flag;
};
static_assert(sizeof(InvSalvageRecord) == 28);

// Creation record of the upgrade window.
struct InvUpgradeRecord {
    u32 target;
    u32 kind;
    u32 shown;
    u32 upgrade;
};
static_assert(sizeof(InvUpgradeRecord) == 16);

enum InvSalvageChild : u32 {
    INV_SALVAGE_BOX = 0,
    INV_SALVAGE_CANCEL = 1,
    INV_SALVAGE_OK = 2,
    INV_SALVAGE_DESCRIPTION = 3,
    INV_SALVAGE_PROMPT = 4,
    INV_SALVAGE_OPTIONS = 5,
    INV_SALVAGE_KIT = 6,
};
constexpr u32 INV_SALVAGE_MATERIALS = 3;  // option id of the materials
constexpr u32 INV_SALVAGE_KIT_NO_CHANCE = 6;

enum InvUpgradeChild : u32 {
    INV_UPGRADE_CANCEL = 0,
    INV_UPGRADE_APPLY = 1,
    INV_UPGRADE_QUESTION = 2,
    INV_UPGRADE_DESCRIPTION = 3,
    INV_UPGRADE_ICON = 4,
    INV_UPGRADE_NAME = 5,
};

enum InvSalvageOptionMsg : u32 {
    INV_OPTION_MSG_DESELECT = 64,  // as the selectable list sends them
    INV_OPTION_MSG_SELECT = 65,
    INV_OPTION_MSG_SET_ITEM = 67,
    INV_OPTION_MSG_GET_SELECTED = 68,
};

// The item removed broadcast {word, item} and the icon update {item}.
constexpr u32 INV_SALVAGE_EVENT_REMOVED = 0x100000EE;
constexpr u32 INV_SALVAGE_EVENT_ICON = 0x10000170;

// What the two windows read and send; the defaults are the item and
// character clients.
struct InvSalvageOps {
    u32 (*itemHeld)(u32 item);  // held and named: never fatal
    u32 (*itemQuantity)(u32 item);
    u32 (*itemFlags)(u32 item);
    u32 (*itemValue16)(u32 item);
    u32 (*itemEquipSlot)(u32 item);  // 9 and up: not equipped
    u32 (*itemInventory)(u32 item);
    u32 (*ownInventory)();
    const TextWord* (*itemName)(u32 item, u32 form);
    void (*composeName)(u32 item, u32 form, const TextWord** name, const TextWord** description);
    u32 (*trackedValue)(u32 entry);  // 0 when absent
    void (*cancel)();                // 123
    void (*salvageMaterials)();      // 125
    void (*salvageUpgrade)(u32 i);   // 126 {i}
    void (*decline)();               // 132
    void (*accept)();                // 133
};
void InvSalvageInstall(const InvSalvageOps* ops);  // null: the defaults
const InvSalvageOps& InvSalvageDefaults();
const InvSalvageOps& InvSalvageInUse();

// The upgrade chance shown for an upgrade: 0 with a kit of kind 6, else
// 100 x (0.5 - 0.03 x (e45 + e46)) in single precision, truncated toward
// zero and not clamped; beyond 32 bits it saturates.
i32 InvSalvageChance(u32 kitKind, u32 e45, u32 e46);

u32 InvSalvageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 InvSalvageOptionProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 InvUpgradeProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The salvage window's chosen option (0-2 an upgrade, 3 the materials) and
// whether it stays hidden because more items are left; false for a frame
// that is not one.
struct InvSalvageInspect {
    u32 chosen;
    u32 severalLeft;
    i32 chance;
};
bool InvSalvageGetInspect(FrHandle window, InvSalvageInspect* out);
