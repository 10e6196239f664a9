#pragma once
// The quest log window: the character's quests and the mission's objectives
// in collapsible groups, the selected entry's details, choosing the active
// quest and abandoning one (in towns and outposts, after a confirmation).
#include "Base/rtl/Types.h"
#include "Client/Char/ChCliNotice.h"
#include "Client/Char/ChCliQuest.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum QuestKeyKind : u32 {
    QUEST_KEY_QUEST = 0,
    QUEST_KEY_MISSION = 1,
    QUEST_KEY_NONE = 2,
};
struct QuestKey {
    u32 kind;
    u32 id;  // the quest id; 0xFFFFFFFF for the mission and none
};

// Children of the window.
enum QuestLogChild : u32 {
    QUEST_LOG_ABANDON = 0,
    QUEST_LOG_CONFIRM = 1,
    QUEST_LOG_LIST = 3,
    QUEST_LOG_HEADING_LIST = 4,
    QUEST_LOG_HEADING_DETAILS = 5,
    QUEST_LOG_DETAILS = 6,
};
// Class messages of the list (also through the scroll view holding it).
enum QuestListMessage : u32 {
    QUEST_LIST_MSG_ADD = 64,       // wparam: const QuestKey*
    QUEST_LIST_MSG_SELECTED = 65,  // lparam: QuestKey*
    QUEST_LIST_MSG_REMOVE = 66,    // wparam: const QuestKey*
    QUEST_LIST_MSG_SELECT = 67,    // wparam: const QuestKey*
};
// Class messages of a group item.
enum QuestGroupMessage : u32 {
    QUEST_GROUP_MSG_CLEAR = 64,
    QUEST_GROUP_MSG_SELECT_FIRST = 65,
    QUEST_GROUP_MSG_ADD = 66,       // wparam: const QuestKey*
    QUEST_GROUP_MSG_IS_EMPTY = 67,  // lparam: u32*
    QUEST_GROUP_MSG_TITLE = 68,     // lparam: std::u16string*
    QUEST_GROUP_MSG_SELECTED = 69,  // lparam: QuestKey*
    QUEST_GROUP_MSG_ORDER = 70,     // lparam: u32*
    QUEST_GROUP_MSG_REMOVE = 71,    // wparam: const QuestKey*
    QUEST_GROUP_MSG_SELECT = 72,    // wparam: const QuestKey*
};
// Class messages of the abandon confirmation.
enum QuestAbandonMessage : u32 {
    QUEST_ABANDON_MSG_GET = 74,  // lparam: QuestKey*
    QUEST_ABANDON_MSG_SET = 75,  // wparam: const QuestKey*
};
// Class messages of a details pane: 64 writes its key (lparam: QuestKey*).
constexpr u32 QUEST_PANE_MSG_KEY = 64;
// Class messages of a task row.
enum QuestTaskMessage : u32 {
    QUEST_TASK_MSG_DONE = 64,  // wparam: 0 or 1
    QUEST_TASK_MSG_TEXT = 65,  // wparam: coded text
};
constexpr u32 QUEST_TASK_NO_BULLET = 0x400;

// Texts and colours.
constexpr u32 QUEST_TEXT_ABANDON = 1117, QUEST_TEXT_CONFIRM = 1118, QUEST_TIP_OUTSIDE_TOWN = 1119;
constexpr u32 QUEST_TIP_KEEP_HERE = 73947;
constexpr u32 QUEST_COLOUR_HEADING = 0xFFFFEAB8, QUEST_COLOUR_TEXT = 0xFFF0F0F0, QUEST_COLOUR_DONE = 0xFFA0A0A0;

// What the log reads and sends; tests install fakes.
struct QuestLogNeighbours {
    u32 (*nextQuest)(u32* cursor);  // 0xFFFFFFFF at the end
    u32 (*title)(u32 quest, ChCliQuestTitle* out);
    u32 (*details)(u32 quest, ChCliQuestDescription* out);  // 0 until the server sent them
    u32 (*active)(u32* quest, ChCliMarkerPos* marker, u32* map);
    void (*abandon)(u32 quest);         // 18
    void (*requestDetails)(u32 quest);  // 19
    void (*clearActive)();              // 20
    void (*setActive)(u32 quest);       // 22 (and the marker broadcast)
    u32 (*nextObjective)(u32* cursor);  // 0xFFFFFFFF at the end
    u32 (*objective)(u32 id, ChCliLabelledOut* out);
    u32 (*mapId)();
    u32 (*instanceType)();  // 0 a town or outpost
    u32 (*mapName)(u32 map);  // text id; 0 none
};
const QuestLogNeighbours* QuestLogDefaultNeighbours();
void QuestLogSetNeighbours(const QuestLogNeighbours* n);  // null: the defaults

// The abandon button's state for an entry (flags of a quest; ignored for
// the mission and nothing) in a map of the given instance type.
struct QuestAbandonState {
    u32 enabled, shown, tip;  // tip: text id, 0 none
};
QuestAbandonState QuestAbandonStateOf(u32 kind, u32 flags, u32 instanceType);

u32 QuestLogProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 QuestAbandonDialogProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 QuestListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 QuestEntryGroupProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 QuestEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 QuestChallengeEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 QuestMissionEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 QuestChallengeProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 QuestMissionProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 QuestTaskProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
