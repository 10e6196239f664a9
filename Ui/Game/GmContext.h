#pragma once
// The in-game UI context: interface state that outlives maps, from the
// pre-game layer's context creation to its destruction, emptied between
// characters. Windows of the game view, party, skills and panels read and
// write it.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct GmHeroCommanderEntry {
    i32 partyPosition;  // among the own character's heroes, -1 until known
    u32 slot;           // commander slot 0 to 6
    u32 heroId;
};

constexpr u32 GM_COMMANDER_SLOTS = 7;
constexpr u32 GM_BATTLE_GUIDE_DEFAULT_ENTRY = 11;

struct GmContext {
    u32 deckState[8];                          // own character, then heroes
    TArray<GmHeroCommanderEntry> heroEntries;  // sorted by hero id
    u32 commanderSlots[GM_COMMANDER_SLOTS];    // hero id, 0 = free
    float worldMapZoom;
    u32 battleGuideEntry;
    TArray<char16_t> battleGuideTextA;  // terminated
    TArray<char16_t> battleGuideTextB;
    u32 partySearchTab;
};

// The other contexts that the game context resets and destroys with it,
// each owned by its own window family.
struct GmContextNeighbours {
    void (*tournamentReset)();
    void (*guildReset)();
    void (*helpGuideClear)();
    void (*observerReset)();
    void (*personReset)();
    void (*skillListsReset)();
    void (*tournamentDestroy)();
    void (*guildDestroy)();
    void (*helpGuideDestroy)();
    void (*observerDestroy)();
    void (*personDestroy)();
};
const GmContextNeighbours* GmContextDefaultNeighbours();
void GmContextSetNeighbours(const GmContextNeighbours* neighbours);  // null: the defaults

GmContext* GmContextCreate();
void GmContextClear(GmContext* context);  // storage kept
void GmContextReset();
void GmContextDestroy();
GmContext* GmContextGet();
