#pragma once
// Pieces of the skills windows' HUD: the skill monitor's per-agent
// controller with its icon ids, and the weapon bar's constants and the
// drawable item of a weapon-set slot.
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

// Child ids of a monitored agent's icons: the two ranges tell the kinds
// apart; each wraps to its first id after its last.
constexpr u32 GM_SK_USE_FIRST = 0x1000000, GM_SK_USE_LAST = 0x1FFFFFE;
constexpr u32 GM_SK_WARMUP_FIRST = 0x2000000, GM_SK_WARMUP_LAST = 0x2FFFFFE;

struct GmSkMonitorAgent {
    FrHandle frame;
    u32 agent;
    u32 warmupId;   // the current warm-up icon's child id
    u32 nextUseId;  // the next use icon's child id
    u32 nextSortKey;
};
// Sets every field: the storage comes unfilled.
GmSkMonitorAgent* GmSkMonitorAgentInit(GmSkMonitorAgent* controller, FrHandle frame);
// The id of a new use icon; the next one follows.
u32 GmSkMonitorAgentTakeUseId(GmSkMonitorAgent* controller);
// Ends the current warm-up icon: when the child with its id exists, sends
// it `message` (0: none) and moves the id on. Returns the id a new warm-up
// icon takes.
u32 GmSkMonitorAgentEndWarmup(GmSkMonitorAgent* controller, u32 message);
// The sibling sort key of the next icon; the next one follows.
u32 GmSkMonitorAgentTakeSortKey(GmSkMonitorAgent* controller);

struct GmWeaponBarSize {
    float width, height;
};
extern const GmWeaponBarSize GmWeaponBarCellSize;  // 52 x 52
extern const float GmWeaponBarIconOffset[3];      // texture-transform slot 3
constexpr u32 GM_WEAPON_BAR_LAYER = 4;

struct GmWeaponBarItem {
    HandleRecord* model;  // none until the weapon bar builds it
    float width, height;
};
GmWeaponBarItem* GmWeaponBarItemInit(GmWeaponBarItem* item, const GmWeaponBarSize* size);
// The model on content layer 4; nothing without one. Only while the
// frame's content is painted.
void GmWeaponBarItemDraw(const GmWeaponBarItem* item, FrHandle frame);
// Closes the model when set and frees the item (null: nothing).
void GmWeaponBarItemRelease(GmWeaponBarItem* item);
// A slot's item for a content pass of this size: a slot whose size changed
// releases its item first; a slot without one gets a new item.
GmWeaponBarItem* GmWeaponBarSlotItem(GmWeaponBarItem** slot, const GmWeaponBarSize& size);
