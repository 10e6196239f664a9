#pragma once
// The hero commander's entries in the game context (one per hero of the own
// character in the party, with the commander window slot that shows it), the
// posse roster's doll tints, and the vote windows' shared image list.
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrGraphics.h"
#include "Ui/Game/GmContext.h"

constexpr u32 GmPosseRosterMemberColor = 0xFF100060;
constexpr u32 GmPosseRosterEmptyColor = 0xFF000000;

// The hero's place among the own player's heroes in the own party, or -1.
i32 GmHeroCommanderPartyPosition(u32 heroId);
// The lowest free commander slot, or -1.
i32 GmHeroCommanderFreeSlot();
// The hero's entry, added with the lowest free slot when it has none; valid
// until the entries change. With all seven slots taken a new hero gets none
// (logged): the party list comes from the server, so callers must expect it.
GmHeroCommanderEntry* GmHeroCommanderFindOrAdd(u32 heroId);

// At the vote window class's registration and unregistration.
HFrameImageList GmVoteImageListCreate();
void GmVoteImageListRelease();
HFrameImageList GmVoteImageList();

// Broadcasts of the agent commanders that the party windows follow too.
enum : u32 {
    GM_COMMANDER_EVENT_CLOSED = 0x1000017F,  // wparam: const u32* {agent}
    GM_COMMANDER_EVENT_ASK = 0x10000180,     // wparam: const u32* {agent}; lparam: u32* open
    GM_COMMANDER_EVENT_AGENT = 0x10000181,   // wparam: const u32* {agent}
    GM_COMMANDER_EVENT_RETITLE = 0x10000182, // wparam: const u32* {agent}
};
