#pragma once
// The entries of the party lists: a player with the heroes he brought, his
// assist button and (own player, towns) the ready menu and the add-hero
// list; a hero with its commander button; a henchman; a party of the
// request lists with its leader, member count and member tooltip.
#include "Base/rtl/Types.h"
#include "Client/Char/ChCliTypes.h"
#include "Client/Party/PyCli.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"
#include "Ui/PartyAgents/Party/PtButtons.h"

// Creation parameter of the player, hero and henchman entries; the entry is
// the party client's record of that member.
struct PtEntryParam {
    u32 party;
    const void* entry;
};

// Class message of every entry: the roster's selection (wparam: const PtSelection*).
constexpr u32 PT_ENTRY_MSG_SELECT = 64;
constexpr u32 PT_ENTRY_NOTE_SELECT = 7;  // first: const PtSelection*
constexpr u32 PT_HERO_MSG_SLOT = 66;
// What the readers below ask an entry (wparam: the player's slot).
constexpr u32 PT_ENTRY_MSG_QUERY = 0x7FFFFFE8;
constexpr u32 PT_HERO_SLOTS = 7;

enum PtPlayerChild : u32 {
    PT_PLAYER_BAR = 0,
    PT_PLAYER_READY = 1,
    PT_PLAYER_ASSIST = 2,
    PT_PLAYER_ADD_HERO = 3,
    PT_PLAYER_HERO_BASE = 4,  // + hero agent id
};
enum PtHeroChild : u32 { PT_HERO_BAR = 0, PT_HERO_COMMANDER = 1 };
enum PtPartyEntryChild : u32 { PT_PARTY_NAME = 0, PT_PARTY_HIGHLIGHT = 1, PT_PARTY_COUNT = 2 };
constexpr u32 PT_PARTY_COUNT_TEXT = 1221, PT_PARTY_TIP_LINE = 1222, PT_PARTY_TIP_HERO_LINE = 50540;
constexpr u32 PT_ADD_HERO_PLACEHOLDER = 50539;
constexpr u32 PT_REQUEST_STYLE = 0x2000;  // entries of the join-request list

// What the entries read beyond the party controls' operations; the
// defaults are the real ones.
struct PtEntryOps {
    u32 (*instanceType)();
    u32 (*observing)();
    u32 (*mapFlags)();
    u32 (*heroCount)(u32 party);
    const PyCliHeroEntry* (*hero)(u32 party, u32 i);
    u32 (*playerCount)(u32 party);
    const PyCliPlayerEntry* (*player)(u32 party, u32 i);
    u32 (*henchmanCount)(u32 party);
    const PyCliHenchmanEntry* (*henchman)(u32 party, u32 i);
    const HeroData* (*heroDataNext)(u32* cursor);
    u32 (*heroAgentCount)();
    u32 (*heroSlots)();  // how many heroes the character may bring
    u32 (*partySize)(u32 party);
    u32 (*maxPartySize)();
    u32 (*playerAgent)(u32 player);
    u32 (*agentPlayer)(u32 agent);  // 0 for a non-player
    const TextWord* (*playerName)(u32 player);
    const TextWord* (*agentName)(u32 agent);
    const TextWord* (*professions)(u32 agent);
    u32 (*petPosition)(u32 agent);  // in the character client's pet list from 1; 0 without a pet record
    u32 (*minionCount)(u32 party);
    const u32* (*minion)(u32 party, u32 i);
    u32 (*agentFlags)(u32 agent);  // the character record's flags; 0 without one
    // The party indexes of the join-request (incoming) or own-request list, at most max.
    u32 (*requests)(bool incoming, u32* out, u32 max);
};
const PtEntryOps* PtEntryDefaultOps();
void PtEntrySetOps(const PtEntryOps* ops);  // null: the defaults
const PtEntryOps& PtEntryN();

u32 PtPlayerProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 PtHeroProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 PtHenchmanProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 PtPartyEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);  // parameter: the party index
u32 PtAddHeroListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// A pet or another agent fighting for the party; its entry record is the
// party client's team-agent word. Raises 6 with the agent when a pet
// change refreshed it.
u32 PtTeamAgentProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum PtTeamAgentChild : u32 { PT_TEAM_BAR = 0, PT_TEAM_COMMANDER = 1 };
constexpr u32 PT_TEAM_NOTE_PET = 6;
// The entries' agent status bar: 4 units taller when a screen pixel is
// larger than a unit, its measured height on the pixel grid.
u32 PtEntryBarProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Reading an entry's state, for the roster and the tests.
u32 PtPlayerHeroSlot(FrHandle player, u32 slot);  // the hero agent, 0 when free
i32 PtHeroSlotOf(FrHandle hero);
u32 PtTeamAgentNumber(FrHandle entry);  // the pet's commander number, 0 for none
// The party entry's tooltip text (the lines of every member).
const TextWord* PtPartyTipText(u32 party);
// Whether the party entry shows its count (form "PartyEntry") or not ("PartyEntry-NoCount").
bool PtPartyEntryHasCount(FrHandle entry);
// The tooltip's anchor the last placement chose: 10 right of the middle, 12 else (0 before).
u32 PtPartyEntryTipAnchor(FrHandle entry);
