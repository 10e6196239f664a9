#pragma once
// The help guide: a wiki search bar over groups of topic links built from
// what the player is doing, and the lists of recently met missions and
// skills that live for the whole time in the game.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

constexpr u32 GM_HELP_EVENT_MISSIONS = 0x10000192;
constexpr u32 GM_HELP_EVENT_SKILLS = 0x10000193;
constexpr u32 GM_HELP_MAX_MISSIONS = 5;
constexpr u32 GM_HELP_MAX_SKILLS = 18;
constexpr u32 GM_HELP_GROUP_KINDS = 6;
constexpr u32 GM_HELP_KIND3_LIMIT = 10;
constexpr u32 GM_HELP_GROUP_MARKED = 6;  // notification; first: 1 marked, 0 not
constexpr u32 GM_HELP_GROUP_MSG_MARKED = 64;  // wparam: i32*
constexpr u32 GM_HELP_GROUPED = 1024;   // style of a group with a header
constexpr u32 GM_HELP_WIKI_PAGE = 20;

struct GmHelpMission {
    u32 map;
    u32 flag;  // 1 the mission map, 0 the outpost
};

// Lives from the interface context's creation to the game context's end.
void GmHelpGuideContextCreate();
void GmHelpGuideContextDestroy();
void GmHelpGuideContextClear();
u32 GmHelpGuideContextExists();
// Ids from the server beyond the tables are left out with a log line.
void GmHelpGuideNoteMission(u32 map, u32 flag);
void GmHelpGuideNoteSkill(u32 skill);
// Newest first; the count.
u32 GmHelpGuideRecentMissions(GmHelpMission out[GM_HELP_MAX_MISSIONS]);
u32 GmHelpGuideRecentSkills(u32 out[GM_HELP_MAX_SKILLS]);

// Whether groups of a kind are open; the bit words kept (trailing zero words
// dropped). Both hold across windows while the group class is registered.
u32 GmHelpGuideGroupOpen(u32 kind);
u32 GmHelpGuideGroupWords();

// The type text of a mission label; 3 (logged) for a pair without one.
u32 GmHelpGuideMissionTypeText(u32 mapType, u32 flag);
const TextWord* GmHelpGuideMissionLabel(u32 map, u32 flag);

// What the groups read of the game; the defaults are the client modules.
struct GmHelpGuideNeighbours {
    u32 (*nextQuest)(u32* cursor);  // 0xFFFFFFFF at the end
    const char16_t* (*questLabel)(u32 quest);  // null: none
    u32 (*nextNamedId)(u32* cursor);  // 0xFFFFFFFF at the end
    u32 (*mapId)();
    u32 (*instanceType)();
    // Guild names: the client's records by index, then the guild names of
    // its invitations; null at the end.
    const char16_t* (*nextGuildName)(u32* cursor);
    const char16_t* (*nextInviteName)(u32* cursor);
    u32 (*playerAgent)();  // 0 without one
    u32 (*primary)(u32 agent);    // 0 or 11: none
    u32 (*secondary)(u32 agent);
    u32 (*skillbarSkill)(u32 agent, u32 slot);  // 0: empty
};
const GmHelpGuideNeighbours* GmHelpGuideDefaultNeighbours();
void GmHelpGuideSetNeighbours(const GmHelpGuideNeighbours* n);  // null: the defaults

// The window's content (search button, edit box, divider, scroll view).
u32 GmHelpGuideProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum GmHelpGuideChild : u32 {
    GM_HELP_SEARCH = 0,
    GM_HELP_EDIT = 1,
    GM_HELP_DIVIDER = 2,
    GM_HELP_VIEW = 3,
};
// The view's content: lists 0 and 1 of groups under texts 2 and 3.
u32 GmHelpGuideListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// A group of topic links. Creation parameter: the kind (0-5).
u32 GmHelpEntryGroupProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum GmHelpGroupChild : u32 {
    GM_HELP_GROUP_HEADER = 0,
    GM_HELP_GROUP_LIST = 1,
};
// Inspection: the entries of a group and its answer to message 64.
u32 GmHelpGroupEntryCount(FrHandle group);
u32 GmHelpGroupMarked(FrHandle group);
