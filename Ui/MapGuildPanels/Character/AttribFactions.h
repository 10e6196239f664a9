#pragma once
// The character sheet's faction page: one row a faction with its standing
// as a bar, faction 2 first, the others only where they matter.
#include "Engine/Frame/Fr.h"

enum : u32 {
    ATTRIB_FACTIONS_VIEW = 0,
    ATTRIB_ROW_DIVIDER = 0,
    ATTRIB_ROW_ICON = 1,
    ATTRIB_ROW_BAR = 2,
    ATTRIB_ROW_NAME = 3,
    ATTRIB_MSG_POSITION = 64,  // wparam: position flags
};

u32 AttribFactionsProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: the faction, 0 to 3.
u32 AttribFactionRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
