#pragma once
// Broadcasts between the agent and pet commander panels and the windows
// that open them (the party window's hero and team-agent entries among
// them). Queries carry the agent in the first payload word and the answer
// word in lparam.
#include "Base/rtl/Types.h"

enum GmCommanderEvent : u32 {
    GM_COMMANDER_CLOSED = 0x1000017F,     // {agent}: a panel showing the agent closed
    GM_COMMANDER_QUERY = 0x10000180,      // {agent}; lparam: u32* open, a panel showing the agent writes 1
    GM_COMMANDER_AGENT_SET = 0x10000181,  // {agent}: a panel took the agent
    GM_COMMANDER_RETITLE = 0x10000182,    // {agent}: the hero's window number changed
    GM_PET_COMMANDER_NUMBER = 0x100001A2,  // {pet}; lparam: u32* number of the panel's title
    GM_PET_COMMANDER_CLOSED = 0x100001A9,  // {pet}: a pet panel closed
    GM_PET_COMMANDER_OPENED = 0x100001AC,  // {pet}: a pet panel opened
};
