#pragma once
// The minion window: the own party's minions and other summoned agents (team
// agents with character flag 0x100 or 0x4000), which the party roster leaves
// out, in two lists under their group headers.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

enum PtMinionChild : u32 {
    PT_MINION_VIEW = 0,           // of the window: the scroll view over the roster
    PT_MINION_LIST_MINIONS = 1,   // flag 0x100 without 0x4000
    PT_MINION_LIST_SUMMONED = 2,  // flag 0x4000
    PT_MINION_HEADER_MINIONS = 4,
    PT_MINION_HEADER_SUMMONED = 5,
    PT_MINION_NAME = 6,
};
constexpr u32 PT_MINION_TEXT_MINIONS = 88052, PT_MINION_TEXT_SUMMONED = 94075;
constexpr u32 PT_MINION_FLAG = 0x100, PT_MINION_FLAG_SUMMONED = 0x4000;
// The list a team agent of these character flags goes to; 0 for none.
u32 PtMinionListOf(u32 flags);
constexpr float PT_MINION_OFFSET = 5;  // each header and list sits this much lower

// Creation parameter: the party index (0 the own party). Class messages 64
// (wparam: PtSelection* out; answers its kind) and 65 (wparam: u32* out, the
// changed flag, which is cleared). Notification 7 with the selection.
u32 PtMinionRosterProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The game view's "PartyMinions" window.
u32 PtMinionWindowProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
