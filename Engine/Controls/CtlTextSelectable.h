#pragma once
// The selectable text row, the item of lists: hovered, selected and
// activated with the mouse, with an optional number label before its text
// (a coded string decoded on demand, or plain text). Who hears the select
// request (notification 7) decides whether the row becomes selected.
#include "Base/rtl/Array.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum CtlTextSelectableStyle : u32 {
    CTL_TEXTSEL_ACTIVATE_ON_RELEASE = 0x800,
    CTL_TEXTSEL_SINGLE_LINE = 0x1000,
    CTL_TEXTSEL_HOVER_SELECT = 0x2000,
};

enum CtlTextSelectableMessage : u32 {
    CTL_TEXTSEL_MSG_UNSELECT = 64,
    CTL_TEXTSEL_MSG_SELECT = 65,
    CTL_TEXTSEL_MSG_GET_LABEL = 66,       // lparam: CtlTextSelectableLabel*
    CTL_TEXTSEL_MSG_GET_SELECTABLE = 67,  // lparam: u32*
    CTL_TEXTSEL_MSG_GET_SELECTED = 68,    // lparam: u32*
    CTL_TEXTSEL_MSG_GET_TEXT = 69,        // lparam: TArray<char16_t>*, terminated
    CTL_TEXTSEL_MSG_SET_LABEL = 70,       // wparam: const CtlTextSelectableLabel*
    CTL_TEXTSEL_MSG_SET_SELECTABLE = 71,  // wparam: flag
    CTL_TEXTSEL_MSG_SET_TEXT = 72,        // wparam: coded string or null
    CTL_TEXTSEL_MSG_SET_PLAIN = 73,       // wparam: UTF-16 string or null
    CTL_TEXTSEL_MSG_DRAW_TEXT = 74,       // wparam: const FrTextDrawRecord*, answered by skins
    CTL_TEXTSEL_MSG_DRAW_LABEL = 75,      // wparam: const FrTextDrawRecord*, answered by skins
    CTL_TEXTSEL_MSG_DRAW_STATE = 76,      // wparam: const FrPaintRecord* of message 8
};

enum CtlTextSelectableNotify : u32 {
    CTL_TEXTSEL_LOST = 6,       // disabled or made unselectable while selected
    CTL_TEXTSEL_REQUEST = 7,    // asks to be selected
    CTL_TEXTSEL_ACTIVATED = 8,  // first: const FrMouseMsg*
    CTL_TEXTSEL_DECODED = 9,    // first: the request's tag
};

struct CtlTextSelectableLabel {
    i32 number;  // -1: no label
    float width;
};

// Creation parameter: the text as a coded string, or null.
u32 CtlTextSelectableProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

void CtlTextSelectableGetText(FrHandle frame, TArray<char16_t>* out);
void CtlTextSelectableSetLabel(FrHandle frame, i32 number, float width);
u32 CtlTextSelectableIsSelectable(FrHandle frame);
u32 CtlTextSelectableIsSelected(FrHandle frame);

// Natural order: digit runs compare as numbers, everything else by code
// unit. -1, 0 or 1; positive when `a` sorts after `b`.
int CtlTextCompareNatural(const char16_t* a, const char16_t* b);
// Frame-list comparator over the rows' shown texts.
u32 CtlTextSelectableCompare(FrHandle a, FrHandle b);
