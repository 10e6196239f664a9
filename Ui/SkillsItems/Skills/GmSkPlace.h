#pragma once
// The skill placement dialog: a skill was learned or offered; the player
// picks one of the eight bar slots for it, or declines.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Services/AgentPos.h"

enum : u32 {
    GM_SKPLACE_TITLE = 0,
    GM_SKPLACE_LEARNED = 1,
    GM_SKPLACE_CARD = 2,
    GM_SKPLACE_NO_ROOM = 3,
    GM_SKPLACE_LATER = 4,
    GM_SKPLACE_EQUIP = 5,
    GM_SKPLACE_CANCEL = 6,
    GM_SKPLACE_BORDER = 7,
    GM_SKPLACE_NEW_ICON = 8,
    GM_SKPLACE_SLOT_FIRST = 9,  // 9..16: bar slots 0..7
};
constexpr i32 GM_SKPLACE_NO_SLOT = -1;
// Creation record: {skill, a word the dialog does not read, not-owned flag}.
struct GmSkPlaceRecord {
    u32 skill, unused, notOwned;
};
static_assert(sizeof(GmSkPlaceRecord) == 12);

// What the dialog reads and sends outside the frames; the defaults are the
// character client's.
struct GmSkPlaceNeighbours {
    AgentId (*playerAgent)();
    u32 (*barSkill)(AgentId agent, u32 slot, u32* skill, u32* copy);
    void (*answer)(i32 slot);  // 0..7, or -1 for none
};
const GmSkPlaceNeighbours* GmSkPlaceDefaultNeighbours();
void GmSkPlaceSetNeighbours(const GmSkPlaceNeighbours* n);  // null: the defaults

// Creation parameter: const GmSkPlaceRecord*.
u32 GmSkPlaceProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// A bar slot's icon: the skill icon with a skill tooltip, drawn 10 % larger
// on every side and above its neighbours while hovered.
u32 GmSkPlaceSlotProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The rectangle a hovered slot icon draws in.
FrRect GmSkPlaceHoverRect(const FrRect& r);
