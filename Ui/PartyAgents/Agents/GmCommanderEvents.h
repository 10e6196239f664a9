#pragma once
// Broadcasts between the agent commander panels and the windows that open
// them (the party window's hero entries among them).
#include "Base/rtl/Types.h"

enum GmCommanderEvent : u32 {
    GM_COMMANDER_CLOSED = 0x1000017F,     // {agent}: a panel showing the agent closed
    GM_COMMANDER_QUERY = 0x10000180,      // GmCommanderQuery
    GM_COMMANDER_AGENT_SET = 0x10000181,  // {agent}: a panel took the agent
    GM_COMMANDER_RETITLE = 0x10000182,    // {agent}: the hero's window number changed
};

// wparam of the query: a panel showing the agent writes 1 into *open.
struct GmCommanderQuery {
    u32 agent;
    u32* open;
};
