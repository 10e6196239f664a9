#pragma once
// The game view's windows: one row per window kind (child id = kind + 17)
// with its procedure, form name, dialog flags, style, whether its open state
// is remembered, title, the input action whose key is shown beside the
// title, start-menu slot and placement record; opening, toggling, closing,
// re-opening remembered windows and keeping placements and key names.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

constexpr u32 GM_VIEW_WINDOW_KINDS = 57;
constexpr u32 GM_VIEW_WINDOW_FIRST_ID = 17;
constexpr u32 GM_VIEW_WINDOW_LAST_ID = GM_VIEW_WINDOW_FIRST_ID + GM_VIEW_WINDOW_KINDS - 1;
constexpr u32 GM_VIEW_NO_VALUE = 0xFFFFFFFF;  // a column without a value

enum : u32 {
    GM_WINDOW_ATTRIBUTES = 8,
    GM_WINDOW_AUTO_TOURN = 9,
    GM_WINDOW_DECK_BUILDER = 10,
    GM_WINDOW_DYE = 11,
    GM_WINDOW_FEAT_BOARD = 12,
    GM_WINDOW_FRIENDS = 13,
    GM_WINDOW_GUILD = 14,
    GM_WINDOW_HAIR_STYLE = 15,
    GM_WINDOW_HELP_GUIDE = 16,
    GM_WINDOW_INVENTORY = 17,
    GM_WINDOW_INV_ACCOUNT = 18,
    GM_WINDOW_INV_AGGREGATE = 19,
    GM_WINDOW_INV_AUXILIARY = 20,
    GM_WINDOW_INV_EQUIP_SET = 21,
    GM_WINDOW_INV_UPGRADE = 22,
    GM_WINDOW_MAP = 23,
    GM_WINDOW_NPC_INTERACT = 25,
    GM_WINDOW_OBSERVE_SELECT = 26,
    GM_WINDOW_PARTY_MINIONS = 28,
    GM_WINDOW_PARTY_SEARCH = 29,
    GM_WINDOW_PVP_ITEM_CREATE = 38,
    GM_WINDOW_QUEST = 39,
    GM_WINDOW_SALVAGE = 40,
    GM_WINDOW_SCORE_CHART = 41,
    GM_WINDOW_SKILL_CAPTURE = 43,
    GM_WINDOW_SKILL_PLACE = 44,
    GM_WINDOW_SKILL_TOME = 45,
    GM_WINDOW_TEMPLATE_FIRST = 46,
    GM_WINDOW_TRADE = 53,
    GM_WINDOW_VENDOR = 54,
    GM_WINDOW_NPC_SERVICE = 55,
    GM_WINDOW_VOTE = 56,
};
// Placement records of the two windows kept outside the table's own.
constexpr u32 GM_VIEW_VENDOR_PLACEMENT = 91;
constexpr u32 GM_VIEW_PARTY_WINDOW_PLACEMENT = 71;
constexpr u32 GM_VIEW_CHAT = 12;

struct GmViewWindowRow {
    FrMsgProc proc;
    const char16_t* name;  // also the form name
    u32 dialogFlags;       // bit 3 keeps the stored width, bit 4 the height
    u32 style;
    u32 remember;
    u32 title;      // text id
    u32 action;     // input action
    u32 slot;       // start-menu slot
    u32 placement;  // preference placement record
};
extern const GmViewWindowRow GmViewWindowDef[GM_VIEW_WINDOW_KINDS];

// Kinds above 56 are programming errors in all of these.
FrHandle GmViewShowWindow(FrHandle view, u32 kind, u32 open, FrParam param);
void GmViewToggleWindow(FrHandle view, u32 kind);
void GmViewCloseAllWindows(FrHandle view);
void GmViewRestoreWindows(FrHandle view);
void GmViewRefreshWindowTitles(FrHandle view);
void GmViewApplyPlacement(FrHandle frame, u32 keepWidth, u32 keepHeight, u32 placement);
// A dialog of the view was moved or resized.
void GmViewSavePlacement(FrHandle view, FrHandle frame);

// The procedure a window kind opens with: the table's, unless the program
// installed the owner's (null goes back to the table's).
void GmViewSetWindowProc(u32 kind, FrMsgProc proc);
FrMsgProc GmViewWindowProc(u32 kind);

// Stands in for the procedures of windows whose owners are not built yet:
// answers the close request, keeps its creation parameter as its user
// value and closes itself on the message below (the parent sees code 1).
u32 GmViewStandInWindowProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
constexpr u32 GM_VIEW_STANDIN_ASK_CLOSE = 0x7FFFFFF0;
// Sees every class message a stand-in window receives (tests).
using GmViewStandInObserver = void (*)(FrHandle frame, u32 id, FrParam wparam);
void GmViewSetStandInObserver(GmViewStandInObserver observer);
// The names of keys beside the titles; null restores the key table's.
using GmViewKeyNameSource = const TextWord* (*)(u32 key);
void GmViewSetKeyNameSource(GmViewKeyNameSource source);
