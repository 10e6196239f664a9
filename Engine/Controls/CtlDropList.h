#pragma once
// The drop-down choice: a one-line field showing the selected item and, when
// opened, a popup list of every item below it (above when there is no room).
// Item texts are coded strings the control decodes itself.
#include "Engine/Frame/FrGraphics.h"
#include "Text/TextCoded.h"

enum CtlDropListStyle : u32 {
    CTL_DROP_KEYBOARD = 0x400,  // character hook, focus and type-ahead while open
    CTL_DROP_CENTRED = 0x800,   // item texts centred in the popup
};

enum CtlDropListMessage : u32 {
    CTL_DROP_MSG_ADD = 64,           // wparam: const CtlDropListItem*
    CTL_DROP_MSG_ADD_DISABLED = 65,  // wparam: const CtlDropListItem*
    CTL_DROP_MSG_CLEAR = 66,
    CTL_DROP_MSG_CLOSE = 67,
    CTL_DROP_MSG_GET_COUNT = 68,     // wparam: u32*
    CTL_DROP_MSG_METRICS = 69,       // lparam: CtlDropListMetrics*, answered by skins
    CTL_DROP_MSG_GET_SELECTED = 70,  // wparam: u32*
    CTL_DROP_MSG_GET_TEXT = 71,      // wparam: const CtlDropListText*
    CTL_DROP_MSG_GET_DATA = 72,      // wparam: CtlDropListData*
    CTL_DROP_MSG_OPEN = 73,
    CTL_DROP_MSG_SET_HEIGHT = 74,    // wparam: const float*
    CTL_DROP_MSG_SELECT = 75,        // wparam: index, -1 the last item
    CTL_DROP_MSG_SET_COMPARE = 76,   // wparam: CtlDropListCompare or null
    CTL_DROP_MSG_SET_DATA = 77,      // wparam: const CtlDropListData*
    CTL_DROP_MSG_DRAW_TEXT = 78,     // wparam: const FrTextDrawRecord*
};

enum CtlDropListNotify : u32 {
    CTL_DROP_SELECTED = 6,  // first: the new index
    CTL_DROP_CLOSED = 7,
    CTL_DROP_OPENED = 8,
};

struct CtlDropListItem {
    const TextWord* text;
    u32 data;
};
struct CtlDropListText {
    i32 index;
    u32 capacity;  // characters
    char16_t* buffer;
};
struct CtlDropListData {
    i32 index;  // -1: the last item (message 77)
    u32 data;
};
// The popup's procedure (0: the plain one), its placement against the field.
struct CtlDropListMetrics {
    FrMsgProc popupProc;
    float dx, dw, below, above;
};
// Non-zero when the first text sorts before the second.
using CtlDropListCompare = u32 (*)(const char16_t* a, u32 lengthA, const char16_t* b,
                                   u32 lengthB);

u32 CtlDropListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

void CtlDropListAddItem(FrHandle frame, const TextWord* text, u32 data);
void CtlDropListAddDisabledItem(FrHandle frame, const TextWord* text, u32 data);
u32 CtlDropListGetCount(FrHandle frame);
i32 CtlDropListGetSelection(FrHandle frame);
u32 CtlDropListIsOpen(FrHandle frame);
void CtlDropListGetItemText(FrHandle frame, i32 index, u32 capacity, char16_t* buffer);
void CtlDropListOpen(FrHandle frame);
void CtlDropListClose(FrHandle frame);
void CtlDropListSetPopupHeight(FrHandle frame, float height);
u32 CtlDropListGetItemData(FrHandle frame, i32 index);
void CtlDropListSetItemData(FrHandle frame, i32 index, u32 data);
