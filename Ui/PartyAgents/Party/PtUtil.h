#pragma once
// What every party control and the party search share: party sizes, the
// current map's party rules, search types, packed id pairs, the party change
// set and the entries' status bar style.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

// Party index n: 0 the own party.
u32 PtPartySize(u32 n);            // additional count + players + heroes + henchmen
u32 PtPartySizeNoHenchmen(u32 n);  // additional count + players + heroes

// Player i of the own party's name; a missing entry is a programming error.
const TextWord* PtPartyPlayerName(u32 i);

// The current map's rules, from its record; a map outside the table has none.
struct PtMapRules {
    u32 kind;
    u32 flags;
    u32 maxPartySize;
};
PtMapRules PtCurrentMapRules();
u32 PtMapMaxPartySize();
bool PtIsFormationMap();   // map flag 19 clear
bool PtHasEnterButton();   // kinds of mask 0x9BF3, map flag 24 clear
bool PtIsBattleOutpost();  // kinds 4 and 15 in instance type 0
// The same rules over given values.
bool PtRulesFormation(const PtMapRules& r);
bool PtRulesEnterButton(const PtMapRules& r);
bool PtRulesBattleOutpost(const PtMapRules& r, u32 instanceType);

bool PtIsRegionTwo();  // the account's login region

// Whether the agent may be invited; writes its player number (0 for a
// non-player). A player is one outside the own party and outside every party
// the own party asked to join; any other agent one the character client
// marks recruitable that is not an own henchman.
bool PtIsInviteCandidate(u32 agent, u32* player);
struct PtInviteFacts {
    u32 player;
    bool inOwnParty;    // the player is among the own party's players
    bool inOwnRequest;  // the player is in a party of the own-request list
    bool recruitable;   // character record flag bit 4
    bool ownHenchman;
};
bool PtInviteRules(const PtInviteFacts& f);

// The team's name; with a team number text 2655 {1: number, 10: name}. Null
// when the mission client knows no such team (callers fall back).
const TextWord* PtTeamName(u32 teamKey);
const TextWord* PtTeamNameOf(const TextWord* name, u32 number);

u32 PtSearchTypeOrder(u32 type);  // 0-4 -> 1, 2, 0, 4, 3; others 5
u32 PtSearchTypeText(u32 type);   // others 100267

// Two ids of at most 0xFFFE in one word. Callers with server values test
// them with PtCanPackIds first: packing a larger one is a programming error.
constexpr u32 PT_PACK_MAX = 0xFFFE;
bool PtCanPackIds(u32 high, u32 low);
u32 PtPackIds(u32 high, u32 low);
void PtUnpackIds(u32 packed, u32* high, u32* low);  // either may be null

// The party change set: henchmen and heroes added and removed, players
// added and removed, the additional count.
bool PtIsPartyChangeCode(u32 code);
void PtSubscribePartyChanges(FrHandle frame);
// Sends the message to every item of the frame list that is the frame's
// child 0, first to last.
void PtSendToListItems(FrHandle frame, u32 message, FrParam wparam, FrParam lparam);
// The style of the entries' agent status bars, by the entry frame's style.
u32 PtAgentStatusStyle(FrHandle frame);
u32 PtAgentStatusStyleFor(u32 frameStyle);
