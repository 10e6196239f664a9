#pragma once
// The skill list control: the skills its owner hands it in collapsible
// groups, a card for the selected skill, option menus for the grouping and
// the entry layout (shared by every open list through two value
// preferences) and a label. The option menu and its icons serve other
// owners too.
#include "Ui/SkillsItems/Skills/GmSkList.h"

enum GmSkListCtlMsg : u32 {
    GM_SKLISTCTL_MSG_CLEAR = 64,
    GM_SKLISTCTL_MSG_ADD = 65,       // wparam: const GmSkListItem*
    GM_SKLISTCTL_MSG_REMOVE = 66,    // wparam: skill id; one copy goes
    GM_SKLISTCTL_MSG_IS_EMPTY = 67,  // wparam: u32*
    GM_SKLISTCTL_MSG_SELECTED = 68,  // wparam: GmSkListItem*, zeros for none
    GM_SKLISTCTL_MSG_COPIES = 69,    // wparam: skill id; lparam: u32*
    GM_SKLISTCTL_MSG_SELECT = 70,    // wparam: skill id
    GM_SKLISTCTL_MSG_AGENT = 71,
    GM_SKLISTCTL_MSG_FILTER = 72,
    GM_SKLISTCTL_MSG_KIND = 73,      // 0..5
    GM_SKLISTCTL_MSG_LABEL = 74,     // wparam: const TextWord*
};
enum GmSkListCtlNotify : u32 {
    GM_SKLISTCTL_DRAG_SIZE = 6,      // second: float[2]
    GM_SKLISTCTL_DRAG_ALLOWED = 7,   // second: u32*, left 0 to refuse
    GM_SKLISTCTL_SELECTION = 8,      // first: const GmSkListItem*, skill 0 for none
};
enum : u32 {
    GM_SKLISTCTL_VIEW = 0,
    GM_SKLISTCTL_SKILL_SET = 1,
    GM_SKLISTCTL_GROUPING = 2,
    GM_SKLISTCTL_LAYOUT = 3,
    GM_SKLISTCTL_CARD = 4,
    GM_SKLISTCTL_LABEL = 5,
};
constexpr u32 GM_SKLISTCTL_NO_CARD = 0x400;  // list style: no card, no selection look
constexpr float GM_SKLISTCTL_CARD_HEIGHT = 145.0f, GM_SKLISTCTL_MIN_GROUPS_HEIGHT = 60.0f;
// {seed, count, five pool flags, the picked option's value}
constexpr u32 GM_SKLISTCTL_EVENT_SKILL_SET = 0x1000018D;
constexpr u32 GM_SKLISTCTL_PREF_GROUPING = 17, GM_SKLISTCTL_PREF_LAYOUT = 18;
constexpr u32 GM_SKLISTCTL_PREF_SEED = 34, GM_SKLISTCTL_PREF_COUNT = 35, GM_SKLISTCTL_PREF_POOL_FLAG = 73;

u32 GmCtlSkListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// What the list reads and sends outside the frames; the defaults are the
// preferences', the mission client's and the frame broadcast.
struct GmSkListCtlNeighbours {
    u32 (*prefValue)(u32 index);
    u32 (*setPrefValue)(u32 index, u32 value);
    u32 (*prefFlag)(u32 index);
    u32 (*mapUsesSkillSet)();
    void (*broadcast)(u32 id, const u32* words);
};
const GmSkListCtlNeighbours* GmSkListCtlDefaultNeighbours();
void GmSkListCtlSetNeighbours(const GmSkListCtlNeighbours* n);  // null: the defaults

// ---------------------------------------------------------------- option menu

enum GmSkListOptionMsg : u32 {
    GM_SKOPTION_MSG_KIND_FIRST = 64,  // 64..68 set kind 1..5 with wparam the value
    GM_SKOPTION_MSG_KIND_LAST = 68,
};
constexpr u32 GM_SKOPTION_MENU = 0;  // the drop menu
constexpr u32 GM_SKOPTION_TIP_OPEN = 58762, GM_SKOPTION_TIP_OTHER = 3;
constexpr u32 GM_SKOPTION_NO_ICON = 17, GM_SKOPTION_NO_TEXT = 100267;

struct GmSkListOption {
    u32 value, icon, title, description;
};
// The kind's options in menu order and the code it notifies picks with;
// null for a kind beyond 1..5.
const GmSkListOption* GmSkListOptions(u32 kind, u32* count, u32* code);

u32 GmCtlSkListOptionProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// ---------------------------------------------------------------- option icon

constexpr u32 GM_SKOPTICON_FILE_BUTTON = 293022, GM_SKOPTICON_FILE_ICONS = 277156, GM_SKOPTICON_FILE_SINGLE = 152636;
enum : u32 { GM_SKOPTICON_SHEET_BUTTON = 0, GM_SKOPTICON_SHEET_ICONS = 1, GM_SKOPTICON_SHEET_SINGLE = 2 };
constexpr u32 GM_SKOPTICON_LIT = 4, GM_SKOPTICON_UNLIT = 5;
struct GmSkListOptionCell {
    u32 sheet;
    i32 cell;  // -1: nothing drawn
};
GmSkListOptionCell GmSkListOptionCellOf(u32 state, u32 icon, bool hidden);

// Creation parameter: (state << 8) | icon; a drop-menu entry's picture
// (state 5, lit as 4 while hovered). Message 70 sets the icon.
constexpr u32 GM_SKOPTICON_MSG_ICON = 70;
u32 GmCtlSkListOptionIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
