#pragma once
// The character sheet window: the own character's name, professions, doll
// and experience bar above three pages (factions, titles, tournament).
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum AttribFrameChild : u32 {
    ATTRIB_CHILD_STATS = 0,
    ATTRIB_CHILD_DOLL = 1,
    ATTRIB_CHILD_PAGES = 2,
    ATTRIB_CHILD_NAME = 3,
    ATTRIB_CHILD_PROFESSIONS = 4,
};
enum AttribPageId : u32 {
    ATTRIB_PAGE_TOURNAMENT = 0,
    ATTRIB_PAGE_FACTIONS = 1,
    ATTRIB_PAGE_TITLES = 2,
};
enum AttribStatsChild : u32 {
    ATTRIB_STATS_BAR = 0,
    ATTRIB_STATS_STAT_A = 1,
    ATTRIB_STATS_STAT_B = 2,
};
enum : u32 {
    ATTRIB_SHEET_EVENT_PROFESSIONS = 0x1000001D,  // {agent}
    ATTRIB_EVENT_PROGRESS = 0x10000066,     // null: the progress counters changed
};

struct AttribRankInfo {
    u32 known, flags, value;
};

// What the window reads; the defaults are the character client and the
// game tables.
struct AttribSheetReaders {
    u32 (*ownAgent)();
    const char16_t* (*ownName)();
    u32 (*primary)(u32 agent);    // 0 or 11 and above: none
    u32 (*secondary)(u32 agent);  // 0 or 11 and above: none
    u32 (*progress)(u32 index);
    void (*levelRange)(u32 xp, u64* start, u64* next);  // next ~0 at the last level
    u32 (*factionMax)(u32 faction);                       // 0 to 3
    u32 (*mapWorld)();                                    // of the current map, 0 unknown
    // Title tracks: the next one with points after `cursor` (~0 at the
    // end), a track's eight words (false: none), a rank's titled value and
    // its name with the value (null: none), the own displayed title, and
    // the requests to show one or none.
    u32 (*nextTitle)(u32* cursor);
    bool (*titleWords)(u32 title, u32 words[8]);
    AttribRankInfo (*titleRank)(u32 rank);
    const TextWord* (*rankName)(u32 rank);
    u32 (*ownPlayer)();
    u32 (*displayedTitle)();
    void (*showTitle)(u32 title);
    void (*hideTitle)();
    // The name at the head of the tournament summaries (null: none) and
    // the tournament entry control.
    const char16_t* (*tournamentHead)();
    FrMsgProc tournamentEntryProc;
    FrMsgProc dollProc;
    FrMsgProc factionsProc;
    FrMsgProc titlesProc;
    FrMsgProc tournamentProc;
    // A title track's name and tip as the server sent them, and a rank's
    // name alone: valid coded strings, null for none.
    const TextWord* (*titleName)(u32 title);
    const TextWord* (*titleTip)(u32 title);
    const TextWord* (*rankTitle)(u32 rank);
};
const AttribSheetReaders* AttribSheetDefaultReaders();
void AttribSheetSetReaders(const AttribSheetReaders* readers);  // null: the defaults
const AttribSheetReaders* AttribSheetReadersInUse();

// The tab chosen last, for the whole run (1, the factions, at first).
u32 AttribLastPage();
void AttribResetLastPage();  // back to the factions, for tests

// The professions line's coded text, null for a character without one.
const TextWord* AttribProfessionText(u32 primary, u32 secondary);

u32 AttribFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 AttribStatsProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
