#pragma once
// The observable game list: games grouped into collapsible categories by kind
// and event, one row per game, and above them a card for the selected game
// (teams, tabards, mission, time running). One selection across categories.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

// What the list and the game selection window read and ask of the game;
// tests replace them.
struct ObGameNeighbours {
    u32 (*count)();
    u32 (*idAt)(u32 i);
    const MsCliMatchFields* (*at)(u32 i);
    const MsCliMatchFields* (*find)(u32 id);
    void (*requestList)();      // 147, answered from the last list within 15 s
    void (*observe)(u32 id);    // 145
    u32 (*nowMs)();
    u32 (*prefFlag)(u32 index);
    void (*setPrefFlag)(u32 index, u32 value);
    u32 (*random)();
};
const ObGameNeighbours* ObGameDefaultNeighbours();
void ObGameSetNeighbours(const ObGameNeighbours* n);  // null: the defaults
const ObGameNeighbours& ObGameN();

// A game as the list takes it (message 64, a row's creation parameter).
struct ObGame {
    u32 id;
    const MsCliMatchFields* f;  // value1 map, value2 minutes, value3 kind, value4 event
};

constexpr u32 OB_CATEGORIES = 14;
constexpr u32 OB_NO_ICON = 0xFFFFFFFF;
constexpr u32 OB_ICON_FILE = 158156;
u32 ObGameCategoryOf(u32 kind, u32 event);
// Flag preference keeping a category collapsed, 0 for none.
u32 ObGameCategoryFlag(u32 category);
const TextWord* ObGameHeaderText(u32 category, u32 kind, u32 event);
// Icon cell of a row; maps the map table does not hold give no map-based icon.
u32 ObGameIcon(u32 map, u32 event);

// ObGameList class messages and notifications.
enum : u32 {
    OB_LIST_VIEW = 0,
    OB_LIST_CARD = 1,
    OB_LIST_MSG_ADD = 64,     // wparam: const ObGame*
    OB_LIST_MSG_IDS = 66,     // wparam: kind (1 collapsed, 2 open, 3 all); lparam: TArray<u32>*
    OB_LIST_MSG_REMOVE = 67,  // wparam: game id
    OB_LIST_MSG_FIRST = 68,   // lparam: u32* game id or 0
    OB_LIST_NOTE_TOGGLED = 6,
    OB_LIST_NOTE_ACTIVATE = 7,
    OB_LIST_NOTE_SELECTED = 8,  // first: game id or 0
    OB_IDS_COLLAPSED = 1,
    OB_IDS_OPEN = 2,
    OB_IDS_ALL = 3,
};
u32 ObGameListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The categories list inside the view, for tests.
FrHandle ObGameListCategories(FrHandle list);

// ObGameCategory: child 0 header, child 1 rows.
enum : u32 {
    OB_CAT_HEADER = 0,
    OB_CAT_ROWS = 1,
};
u32 ObGameCategoryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// ObGameCard: children by form name; message 65 {game id or 0}; timer 0.
enum : u32 {
    OB_CARD_TEAM1 = 0,
    OB_CARD_TEAM2 = 1,
    OB_CARD_VERSUS = 2,
    OB_CARD_MISSION = 3,
    OB_CARD_TIME = 4,
    OB_CARD_TABARD1 = 5,
    OB_CARD_TABARD2 = 6,
    OB_CARD_PICTURE = 7,
    OB_CARD_MSG_SHOW = 65,
};
constexpr float OB_CARD_TIMER_SECONDS = 30.0f;
u32 ObGameCardProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The minutes the card shows, for tests; false without a card.
bool ObGameCardMinutes(FrHandle card, u32* out);

// ObGameEntry: one row.
enum : u32 {
    OB_ENTRY_ICON = 0,
    OB_ENTRY_SELECT = 1,
    OB_ENTRY_EVENT = 2,
    OB_ENTRY_TITLE = 3,
};
u32 ObGameEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Texts.
enum : u32 {
    OB_TEXT_NO_TEAM = 834,
    OB_TEXT_TITLE = 835,
    OB_TEXT_TIME = 829,
    OB_TEXT_VERSUS = 833,
    OB_TEXT_UNNAMED_EVENT = 2670,
    OB_TEXT_INVALID = 3,
};
