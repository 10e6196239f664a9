#pragma once
// The character sheet's tournament page: the two texts of the automated
// tournaments and one list of their entries.
#include "Engine/Frame/Fr.h"

enum : u32 {
    ATTRIB_TOURNAMENT_SUMMARY = 1,
    ATTRIB_TOURNAMENT_INTRO = 2,
    ATTRIB_TOURNAMENT_LIST = 4,
    ATTRIB_TLIST_HEADER = 0,
    ATTRIB_TLIST_ENTRIES = 1,
};

u32 AttribTournamentProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: the list kind (0 or 1; others show a header alone).
u32 AttribTournamentList(const FrMessage* msg, FrParam wparam, FrParam lparam);

// An empty tournament entry, for runs that leave the competitive windows out.
u32 AttribTournamentEntryStandIn(const FrMessage* msg, FrParam wparam, FrParam lparam);
