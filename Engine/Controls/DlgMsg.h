#pragma once
// The message box: an optional icon, a scrollable markup text, one to three
// push buttons along the bottom and an optional check box, built from
// controls. The style picks the icon and the buttons; the owner learns the
// outcome from a notification, after which the box destroys itself unless
// it is told to stay. A modal window and a focus group.
#include "Engine/Frame/FrGraphics.h"
#include "Text/TextCoded.h"

enum DlgMsgStyle : u32 {
    DLG_MSG_THREE = 0x400,        // with 0x2000 or 0x5000: a cancel button beside
    DLG_MSG_CHECK = 0x800,        // a check box above the buttons
    DLG_MSG_TWO_OF_THREE = 0x1000,
    DLG_MSG_OK = 0x2000,
    DLG_MSG_CHOICE = 0x4000,
    DLG_MSG_ICON_2 = 0x8000,
    DLG_MSG_ICON_1 = 0x10000,
    DLG_MSG_ICON_0 = 0x20000,
    DLG_MSG_STAY = 0x40000,   // not destroyed after an outcome
    DLG_MSG_WIDE = 0x100000,  // text laid out 560 wide instead of 360
};

enum DlgMsgChild : u32 {
    DLG_MSG_ICON = 0,
    DLG_MSG_TEXT = 1,  // a scroll view holding a markup text
    DLG_MSG_BUTTON_2 = 2,
    DLG_MSG_CHECK_BOX = 3,
    DLG_MSG_BUTTON_4 = 4,
    DLG_MSG_BUTTON_5 = 5,
    DLG_MSG_BUTTON_6 = 6,
};

enum DlgMsgMessage : u32 {
    DLG_MSG_MSG_SKIN = 64,         // asked of its own chain; lparam: DlgMsgSkin*, zeroed
    DLG_MSG_MSG_GET_CHECK = 65,    // lparam: u32*
    DLG_MSG_MSG_SET_TEXT = 66,     // wparam: coded markup
    DLG_MSG_MSG_LABEL_2 = 67,      // wparam: coded string
    DLG_MSG_MSG_SET_CHECK = 68,    // wparam: 0 or 1
    DLG_MSG_MSG_LABEL_CHECK = 69,  // wparam: coded string
    DLG_MSG_MSG_LABEL_4 = 70,
    DLG_MSG_MSG_LABEL_5 = 71,
    DLG_MSG_MSG_LABEL_6 = 72,
    DLG_MSG_MSG_SET_ICON = 73,  // wparam: const CtlImgRecord*
};

enum DlgMsgNotify : u32 {
    DLG_MSG_LINK = 6,  // first: the link id
    DLG_MSG_CLICKED_2 = 7,
    DLG_MSG_CHECKED = 8,  // first: 1 checked, 0 unchecked; the box stays
    DLG_MSG_CLICKED_4 = 9,
    DLG_MSG_CLICKED_5 = 10,
    DLG_MSG_CLICKED_6 = 11,
};

// lparam of message 64: procedures pushed onto the buttons and check box,
// and onto the text view.
struct DlgMsgSkin {
    FrMsgProc button;
    FrMsgProc text;
};

// Creation parameter: the message text as a coded markup string, or null.
u32 DlgMsgProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The icons of every box: cells 0 to 2 of this list. A duplicate is kept
// until the next call or the interactive context's shut-down.
void DlgMsgSetIconList(HFrameImageList list);
