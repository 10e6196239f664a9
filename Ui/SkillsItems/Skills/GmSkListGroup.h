#pragma once
// One group of a skill list: a collapsible header with the group's title and
// entry count over a selectable list of entries, laid out as an icon grid or
// as rows; and one entry: a skill as a large icon, a small icon or a detailed
// row with its name, stat columns or tag, its tooltip and its drag.
#include "Base/rtl/Array.h"
#include "Ui/SkillsItems/Skills/GmSkList.h"

// Creation record of a group; the title may be null (no header).
struct GmSkListGroupCreate {
    u32 category;
    const TextWord* title;
    GmSkListCompareFn compare;
};

enum GmSkListGroupMsg : u32 {
    GM_SKGROUP_MSG_CLEAR_SELECTION = 64,
    GM_SKGROUP_MSG_SELECT_FIRST = 65,
    GM_SKGROUP_MSG_ADD = 66,         // wparam: const GmSkListItem*
    GM_SKGROUP_MSG_REMOVE = 67,      // wparam: skill id; its last copy goes
    GM_SKGROUP_MSG_IS_EMPTY = 68,    // wparam: u32*
    GM_SKGROUP_MSG_TEXT = GM_SKLIST_GROUP_MSG_TEXT,  // wparam: TArray<char16_t>*
    GM_SKGROUP_MSG_SELECTED = 70,    // wparam: GmSkListItem*
    GM_SKGROUP_MSG_COPIES = 71,      // wparam: skill id; lparam: u32*
    GM_SKGROUP_MSG_ITEMS = 72,       // wparam: TArray<GmSkListItem>*
    GM_SKGROUP_MSG_CATEGORY = GM_SKLIST_GROUP_MSG_CATEGORY,  // wparam: u32*
    GM_SKGROUP_MSG_SELECT = 74,      // wparam: skill id
    GM_SKGROUP_MSG_AGENT = 75,
    GM_SKGROUP_MSG_LAYOUT = 76,      // 0 large icons, 1 small icons, 2 rows
    GM_SKGROUP_MSG_OPEN = 77,
};
enum GmSkListGroupNotify : u32 {
    GM_SKGROUP_WANTS_SELECTION = 7,
    GM_SKGROUP_DESELECTED = 8,
    GM_SKGROUP_DRAG_SIZE = 9,      // an entry's arguments
    GM_SKGROUP_DRAG_ALLOWED = 10,  // an entry's arguments
    GM_SKGROUP_TOGGLE = 11,
    GM_SKGROUP_TEXT_SHOWN = 12,
    GM_SKGROUP_ENTRY_SELECTED = 13,  // first: const GmSkListItem*
};
constexpr u32 GM_SKGROUP_HEADER = 0, GM_SKGROUP_ENTRIES = 1;
constexpr u32 GM_SKGROUP_HEADER_TEXT = 59833;
constexpr u32 GM_SKGROUP_COPY_STEP = 0x10000;
constexpr float GM_SKGROUP_INDENT = 10.0f;

enum GmSkListEntryMsg : u32 {
    GM_SKENTRY_MSG_UNSELECTED = 64,
    GM_SKENTRY_MSG_SELECTED = 65,
    GM_SKENTRY_MSG_NAME = GM_SKLIST_ENTRY_MSG_NAME,  // wparam: TArray<char16_t>*
    GM_SKENTRY_MSG_ITEM = 67,    // wparam: GmSkListItem*
    GM_SKENTRY_MSG_AGENT = 68,
    GM_SKENTRY_MSG_LAYOUT = 69,  // 0..2
};
enum GmSkListEntryNotify : u32 {
    GM_SKENTRY_PRESSED = 7,
    GM_SKENTRY_DRAG_SIZE = 8,     // second: float[2]
    GM_SKENTRY_DRAG_ALLOWED = 9,  // second: u32*, left 0 to refuse
    GM_SKENTRY_NAME_READY = 10,
};
// Children of an entry.
enum : u32 {
    GM_SKENTRY_HIGHLIGHT = 0,
    GM_SKENTRY_ICON = 1,
    GM_SKENTRY_COST = 2,
    GM_SKENTRY_ACTIVATION = 3,
    GM_SKENTRY_RECHARGE = 4,
    GM_SKENTRY_UPKEEP = 5,
    GM_SKENTRY_NAME = 6,
    GM_SKENTRY_TAG = 7,
};
constexpr u32 GM_SKENTRY_TAG_TEXT_1 = 903, GM_SKENTRY_TAG_TEXT_2 = 904, GM_SKENTRY_NAME_AND_TAG = 31485;
constexpr float GM_SKENTRY_STAT_WIDTH = 35.0f;
constexpr u32 GM_SKENTRY_ELITE_COLOUR = 0xFFE6B932;
constexpr u32 GM_SKENTRY_DRAG_KIND = 8, GM_SKENTRY_NOT_FROM_BAR = 8;

u32 GmCtlSkListGroupProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmCtlSkListEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The icon grid the frame list is handed for layouts 0 and 1.
void GmSkListGridLayout(const TArray<FrHandle>* items, const FrSizeRecord* size);
void GmSkListGridMeasure(const TArray<FrHandle>* items, const FrMeasureRecord* measure);
