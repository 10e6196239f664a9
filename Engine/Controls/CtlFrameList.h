#pragma once
// A frame whose children are the items of a list: stacked from the top at
// the list's width (or placed by the owner), kept in the owner's order, and
// found relative to each other. The selectable list adds one selected item.
#include "Base/rtl/Array.h"
#include "Engine/Frame/Fr.h"

enum CtlFrameListStyle : u32 {
    CTL_FRAMELIST_KEEP_HIDDEN = 0x800,     // hidden items keep their space
    CTL_FRAMELIST_WIDEST = 0x1000,         // measured width = the widest item
    CTL_FRAMELIST_SELECT_NEIGHBOUR = 0x2000,
    CTL_FRAMELIST_SELECT_FIRST = 0x4000,
};

enum CtlFrameListMessage : u32 {
    CTL_FRAMELIST_MSG_CLEAR = 64,
    CTL_FRAMELIST_MSG_ADD = 65,           // wparam: const CtlFrameListItem*; lparam: FrHandle* or null
    CTL_FRAMELIST_MSG_REMOVE = 66,        // wparam: id
    CTL_FRAMELIST_MSG_RELATIVE = 67,      // wparam: CtlFrameListRelative*
    CTL_FRAMELIST_MSG_RELATIVE_SHOWN = 68,
    CTL_FRAMELIST_MSG_GET_ITEM = 69,      // wparam: id; lparam: FrHandle*
    CTL_FRAMELIST_MSG_GET_RECT = 70,      // wparam: id; lparam: FrRect* in root coordinates
    CTL_FRAMELIST_MSG_IS_EMPTY = 71,      // lparam: u32*
    CTL_FRAMELIST_MSG_IS_SHOWN = 72,      // wparam: id; lparam: u32*
    CTL_FRAMELIST_MSG_MOVE = 73,          // wparam: const CtlFrameListMove*
    CTL_FRAMELIST_MSG_SORT = 74,
    CTL_FRAMELIST_MSG_RESORT = 75,        // wparam: id
    CTL_FRAMELIST_MSG_SET_LAYOUT = 76,    // wparam: CtlFrameListLayoutFn
    CTL_FRAMELIST_MSG_SET_MEASURE = 77,   // wparam: CtlFrameListMeasureFn
    CTL_FRAMELIST_MSG_SET_COMPARE = 78,   // wparam: CtlFrameListCompareFn
    CTL_FRAMELIST_MSG_SHOW_ITEM = 79,     // wparam: const CtlFrameListShow*
    CTL_FRAMELIST_MSG_CLEAR_SELECTION = 80,
    CTL_FRAMELIST_MSG_GET_SELECTION = 81,  // lparam: CtlFrameListSelection*
    CTL_FRAMELIST_MSG_SELECT = 82,         // wparam: id
};

// Messages to the items of a selectable list.
enum CtlFrameListItemMessage : u32 {
    CTL_FRAMELIST_ITEM_DESELECTED = 64,
    CTL_FRAMELIST_ITEM_SELECTED = 65,
};

// Notifications. Items of a selectable list raise 7 to ask for the
// selection and 6 (when selected) to give it up.
enum CtlFrameListNotify : u32 {
    CTL_FRAMELIST_ITEM_NOTE = 6,  // first: const CtlFrameListNote*
    CTL_FRAMELIST_DESELECTED = 7,  // first: the id
    CTL_FRAMELIST_SELECTED = 8,    // first: the id
};

struct CtlFrameListItem {
    u32 style;
    u32 id;
    FrMsgProc proc;
    FrParam param;
};

enum CtlFrameListMode : u32 {
    CTL_FRAMELIST_AFTER = 0,
    CTL_FRAMELIST_BEFORE = 1,
    CTL_FRAMELIST_FIRST = 2,
    CTL_FRAMELIST_LAST = 3,
};

struct CtlFrameListRelative {
    u32 mode;
    u32 id;
    FrHandle* item;  // may be null
    u32* itemId;     // may be null
};
struct CtlFrameListMove {
    u32 id;
    u32 mode;
    u32 other;
};
struct CtlFrameListShow {
    u32 id;
    u32 shown;
};
struct CtlFrameListSelection {
    u32 has;
    u32 id;
};
// The first five fields of an item's notification.
struct CtlFrameListNote {
    FrHandle item;
    u32 id;
    u32 code;
    FrParam first;
    FrParam second;
};

using CtlFrameListLayoutFn = void (*)(const TArray<FrHandle>* items, const FrSizeRecord* size);
using CtlFrameListMeasureFn = void (*)(const TArray<FrHandle>* items,
                                       const FrMeasureRecord* measure);
// Non-zero when `a` must come after `b`.
using CtlFrameListCompareFn = u32 (*)(FrHandle a, FrHandle b);

u32 CtlFrameListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 CtlFrameListSelectProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

FrHandle CtlFrameListAddItem(FrHandle list, const CtlFrameListItem* item);
void CtlFrameListGetRelative(FrHandle list, u32 mode, u32 id, FrHandle* item, u32* itemId);
void CtlFrameListGetRelativeShown(FrHandle list, u32 mode, u32 id, FrHandle* item, u32* itemId);
FrHandle CtlFrameListGetItem(FrHandle list, u32 id);
void CtlFrameListGetItemRect(FrHandle list, u32 id, FrRect* out);
u32 CtlFrameListIsEmpty(FrHandle list);
u32 CtlFrameListIsItemShown(FrHandle list, u32 id);
void CtlFrameListMoveItem(FrHandle list, u32 id, u32 mode, u32 other);
void CtlFrameListSort(FrHandle list);
void CtlFrameListResortItem(FrHandle list, u32 id);
void CtlFrameListSetLayoutProc(FrHandle list, CtlFrameListLayoutFn fn);
void CtlFrameListSetComparator(FrHandle list, CtlFrameListCompareFn fn);
void CtlFrameListShowItem(FrHandle list, u32 id, u32 shown);
void CtlFrameListClearSelection(FrHandle list);
u32 CtlFrameListGetSelection(FrHandle list, u32* id);
void CtlFrameListSelect(FrHandle list, u32 id);
