#pragma once
// The start-menu slots: one per game window or action the menu offers, with
// its title, show and enable conditions, key and icon; and the free icons a
// player drags out of the menu onto the game view, kept in placement records.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

constexpr u32 GM_START_MENU_SLOT_COUNT = 17;
constexpr u32 GM_START_MENU_NO_SLOT = 17;
// What an unbound action reports as its key (bound keys are 0 to 116).
constexpr u32 GM_START_MENU_NO_KEY = 117;

enum GmStartMenuCondition : u32 {
    GM_SM_SHOW_FLAG2 = 0x001,
    GM_SM_SHOW_FLAG2_OR_3 = 0x002,
    GM_SM_ENABLE_FIELD12_NOT_4 = 0x004,
    GM_SM_ENABLE_NOT_COMPETITIVE_TYPE5 = 0x008,
    GM_SM_SHOW_INSTANCE_1 = 0x010,
    GM_SM_ENABLE_NOT_OBSERVING = 0x040,
    GM_SM_SHOW_NOT_OBSERVING = 0x080,
    GM_SM_SHOW_OBSERVING = 0x100,
    GM_SM_SHOW_INSTANCE_0 = 0x200,
    GM_SM_ENABLE_INSTANCE_0 = 0x400,
    GM_SM_ENABLE_COMPETITIVE_40000 = 0x800,
    GM_SM_ENABLE_FIELD16_80000_CLEAR = 0x1000,
    GM_SM_ENABLE_0x800_OR_PROGRESS = 0x2000,
};

struct GmStartMenuSlotRow {
    TextId title;
    u32 conditions;
    u32 action;     // key-binding action
    u32 placement;  // preference placement record of the slot's icon
    u32 imageBase;  // images 4b to 4b + 3 of the icon sheet
};
extern const GmStartMenuSlotRow GmStartMenuSlotDef[GM_START_MENU_SLOT_COUNT];

// The game state the conditions read. The client readers fill it; tests
// script it through the source below.
struct GmStartMenuWorld {
    u32 instanceType = 0;
    u32 observing = 0;
    u32 missionFlag2 = 0, missionFlag3 = 0;
    u32 mapField12 = 0, mapField16 = 0;
    u32 mapType5 = 0;       // the map record's first field is 5
    u32 progressCheck = 0;  // the character's progress check with key 0
    u32 ownParty = 0;       // id of the own party, 0 without one
};
using GmStartMenuWorldSource = GmStartMenuWorld (*)();
GmStartMenuWorld GmStartMenuReadWorld();
// nullptr restores the client readers.
void GmStartMenuSetWorldSource(GmStartMenuWorldSource source);

// Whether every show / enable condition named in `flags` holds.
bool GmStartMenuShowHolds(u32 flags, const GmStartMenuWorld& world);
bool GmStartMenuEnableHolds(u32 flags, const GmStartMenuWorld& world);

// Slots above 16 are programming errors in every operation below.
const TextWord* GmStartMenuSlotTitle(u32 slot);
bool GmStartMenuSlotShown(u32 slot);
bool GmStartMenuSlotEnabled(u32 slot);
bool GmStartMenuSlotAvailable(u32 slot);
void GmStartMenuSlotKey(u32 slot, u32* action, u32* key);
// The (*count)-th slot of the action, counting from 0; *count then moves on.
// GM_START_MENU_NO_SLOT when there is none.
u32 GmStartMenuFindSlot(u32 action, u32* count);
bool GmStartMenuSlotHasIcon(u32 slot);

FrHandle GmStartMenuIconCreate(u32 slot, FrHandle parent, u32 childId);
FrHandle GmStartMenuIconRestore(u32 slot, FrHandle parent, u32 childId);
FrHandle GmStartMenuIconPlace(u32 slot, FrHandle parent, u32 childId, FrPoint point);
void GmStartMenuIconRemove(u32 slot, FrHandle parent, u32 childId);
