#pragma once
// The tournament window: a list page with every tournament the mission
// client knows and the selected one's details, and a view page with one
// tournament's rounds; the shown round is asked for every 5 seconds.
#include "Base/rtl/Types.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

// A tournament record as the windows read it, from the mission client's
// message fields. Times are seconds since 2001-01-01 UTC.
struct AtnRecord {
    u32 id;
    u32 kind;
    u32 nameText, scheduleText;
    u32 startTime, scheduleTime, phase1Time;
    u32 partyLimit, phaseKind, partyCount;
    u32 valueA, valueB, valueC, valueE, indexE;
    u32 phase;
    u32 roundCount;
};
AtnRecord AtnRecordFrom(const MsCliTournFields& f);

// What the windows read and ask of the game; tests replace them.
struct AtnNeighbours {
    u32 (*tournamentCount)();
    const MsCliTournFields* (*nextTournament)(u32* cursor);
    const MsCliTournFields* (*getTournament)(u32 id);
    u32 (*ownRound)(u32 tournament);  // 0 when the player takes no part
    void (*requestRound)(u32 tournament, u32 round);
    u32 (*agentIsActive)(u32 agent);
    const TextWord* (*agentName)(u32 agent);
    u32 (*viewMode)();  // the party view mode preference
    FrMsgProc viewPageProc;
    // A round's party records (null when none arrived) and party i of them.
    const MsCliMatchRecord* (*round)(u32 tournament, u32 round);
    const MsCliMatchParty* (*party)(u32 tournament, u32 round, u32 i);
    void (*setViewMode)(u32 mode);
    // The collapsed state of a party category, by flag preference.
    u32 (*collapsed)(u32 preference);
    void (*setCollapsed)(u32 preference, u32 value);
};
const AtnNeighbours* AtnDefaultNeighbours();
void AtnSetNeighbours(const AtnNeighbours* n);  // null: the defaults
const AtnNeighbours& AtnN();

// Broadcasts the window follows and sends.
enum : u32 {
    ATN_EVENT_TABLE = MSCLI_EVENT_TOURN_LIST,
    ATN_EVENT_DATA = MSCLI_EVENT_TOURN_CHANGED,
    ATN_EVENT_ROUND = MSCLI_EVENT_MATCH_PARTIES,  // {tournament, round}
    ATN_EVENT_QUERY = 0x10000184,                 // lparam: u32* set to 1
    ATN_EVENT_OPEN = 0x10000186,                  // const u32* {open}
};

// Window: children, messages, the refresh timer.
enum : u32 {
    ATN_MAIN_VIEW = 0,
    ATN_MAIN_LIST = 1,
    ATN_MAIN_MSG_SHOW = 64,  // wparam: const u32* {tournament id}
    ATN_MAIN_TIMER = 0,
    ATN_TEXT_TITLE = 63120,
};
constexpr float ATN_REFRESH_SECONDS = 5.0f;
enum : u32 {
    ATN_PAGE_VIEW = 0,
    ATN_PAGE_LIST = 1,
    ATN_PAGE_NONE = 2,
};
// The window's state, for tests: page, shown tournament and round.
struct AtnMainState {
    u32 page, tournament, round;
};
bool AtnMainGetState(FrHandle window, AtnMainState* out);

// View page messages (from the window) and its notifications.
enum : u32 {
    ATN_VIEW_MSG_BACK = 64,     // wparam: Back enabled
    ATN_VIEW_MSG_REDRAW = 65,
    ATN_VIEW_MSG_ROUND = 66,    // wparam: round
    ATN_VIEW_MSG_MODE = 67,     // wparam: view mode
    ATN_VIEW_MSG_UPDATE = 68,
    ATN_VIEW_MSG_TOURNAMENT = 69,  // wparam: tournament id
    ATN_VIEW_NOTE_BACK = 6,
    ATN_VIEW_NOTE_CLOSE = 7,
    ATN_VIEW_NOTE_ROUND = 8,  // first: round
    ATN_VIEW_NOTE_MODE = 9,   // first: view mode
};

// List page: children, messages, notifications.
enum : u32 {
    ATN_LIST_CLOSE = 0,
    ATN_LIST_VIEW_BUTTON = 1,
    ATN_LIST_TEXT = 2,
    ATN_LIST_TOURNAMENTS = 3,
    ATN_LIST_MSG_REBUILD = 64,
    ATN_LIST_MSG_MARK = 65,
    ATN_LIST_NOTE_CLOSE = 6,
    ATN_LIST_NOTE_VIEW = 7,  // first: tournament id
    ATN_TEXT_LIST_CLOSE = 40,
    ATN_TEXT_LIST_VIEW = 59774,
    ATN_TEXT_LIST_INTRO = 59773,
};

// Tournament list: children and notifications (its messages are the page's).
enum : u32 {
    ATN_TLIST_VIEW = 0,
    ATN_TLIST_DETAIL = 1,
    ATN_TLIST_NOTE_ACTIVATE = 6,
    ATN_TLIST_NOTE_SELECTED = 7,  // first: tournament id or 0
};

// Tournament entry: children, messages and its notes to the list.
enum : u32 {
    ATN_ENTRY_HIGHLIGHT = 0,
    ATN_ENTRY_TEXT = 1,
    ATN_ENTRY_MARKER = 2,
    ATN_ENTRY_MSG_RECORD = 83,  // wparam: const MsCliTournFields*
    ATN_ENTRY_MSG_MARK = 84,    // wparam: 1 set, 0 clear
    ATN_ENTRY_NOTE_SELECT = 7,
    ATN_ENTRY_NOTE_ACTIVATE = 9,
    ATN_TEXT_ENTRY = 61756,
    ATN_TEXT_MARKER = 65453,
};
constexpr u32 ATN_ENTRY_COLOUR = 0xFFF0F0F0;
constexpr u32 ATN_ENTRY_COLOUR_SELECTED = 0xFFFFEAB8;
constexpr float ATN_ENTRY_HEIGHT = 32;

// Detail pane: children and messages.
enum : u32 {
    ATN_DETAIL_SCHEDULE = 0,
    ATN_DETAIL_VALUE_C = 1,
    ATN_DETAIL_VALUE_E = 2,
    ATN_DETAIL_HEADER = 3,
    ATN_DETAIL_KIND = 4,
    ATN_DETAIL_PHASE = 5,
    ATN_DETAIL_CHILDREN = 6,
    ATN_DETAIL_MSG_REFRESH = 64,
    ATN_DETAIL_MSG_SET = 65,  // wparam: tournament id
    ATN_NO_SCHEDULE = 100267,
};

// The detail lines' texts, built from a record. A line that is not shown
// is null; `why` names a line hidden for a field out of range.
struct AtnDetailTexts {
    const TextWord* line[ATN_DETAIL_CHILDREN];
};
void AtnDetailBuild(const AtnRecord& r, AtnDetailTexts* out);
// Pieces of the lines, for their tests.
const TextWord* AtnScheduleText(const AtnRecord& r);
const TextWord* AtnPhaseKindText(const AtnRecord& r);
struct AtnScheduleWords {
    u32 a, q[3], p;
};
AtnScheduleWords AtnScheduleMonth(u32 month);  // 1-12, anything else "other"
u32 AtnMonthOf(u32 secondsSince2001);            // 1-12, UTC

// Sort order of the list: 1 when a comes after b.
u32 AtnCompareRecords(const AtnRecord& a, const AtnRecord& b);

u32 AtnMainProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 AtnListPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 AtnTournamentListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 AtnTournamentEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 AtnTournamentDetailProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
