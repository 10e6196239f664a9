#pragma once
// The party roster: the members of one party in lists (players, henchmen,
// pets, other team agents) and, in towns and outposts, the parties asking
// to join or asked by the own party. It keeps the selection and tells its
// parent when it becomes empty or not.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Ui/PartyAgents/Party/PtButtons.h"

enum PtRosterChild : u32 {
    PT_ROSTER_PLAYERS = 0,
    PT_ROSTER_HENCHMEN = 1,
    PT_ROSTER_JOIN = 2,
    PT_ROSTER_PETS = 3,
    PT_ROSTER_AGENTS = 4,
    PT_ROSTER_OWN_REQUESTS = 5,
    PT_ROSTER_AGENTS_HEADER = 7,
    PT_ROSTER_PETS_HEADER = 8,
    PT_ROSTER_NAME = 9,
};
enum PtRosterStyle : u32 {
    PT_ROSTER_FLAGGED_ONLY = 0x400,  // team agents with character flag 0x400 only
    PT_ROSTER_NAME_FAINT = 0x1000,
    PT_ROSTER_REQUEST_MODE = 0x2000,
    PT_ROSTER_NAME_LINE = 0x4000,
    PT_ROSTER_ENTRY_STYLES = 0x1FFF,
};
constexpr u32 PT_ROSTER_MSG_CHANGED = 65;  // wparam: u32* out, the changed flag (cleared)
constexpr u32 PT_ROSTER_PETS_TEXT = 51862, PT_ROSTER_AGENTS_TEXT = 56559;
constexpr u32 PT_ROSTER_TOTAL = 10;

// Creation parameter: the party index (0 the own party). Class message
// PT_ROSTER_MSG_SELECTION (64) writes the selection and answers its kind.
u32 PtRosterProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The roster's count of a selection kind (PT_ROSTER_TOTAL: all of them).
u32 PtRosterCount(FrHandle roster, u32 kind);
