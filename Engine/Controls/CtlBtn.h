#pragma once
// Push, check, radio and toggle buttons with a coded or plain label and an
// optional image-list image. Skins derive from the class and answer the
// paint parts 0 (face) and 1 (check box), the label (73) and the check-box
// metrics (74).
#include "Base/rtl/Array.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"

enum CtlBtnStyle : u32 {
    CTL_BTN_TAB_STOP = 0x400,
    CTL_BTN_CANCEL = 0x800,    // Escape is a priority hotkey
    CTL_BTN_DEFAULT = 0x1000,  // Enter and numpad Enter priority, Space plain
    CTL_BTN_CHECK = 0x2000,
    CTL_BTN_CLICK_ON_PRESS = 0x4000,
    CTL_BTN_FACE = 0x8000,  // a check or radio button drawn as a toggle
    CTL_BTN_RADIO = 0x10000,
    CTL_BTN_GROUP_FIRST = 0x20000,
    CTL_BTN_WIDTH_3 = 0x40000,
    CTL_BTN_WIDTH_4_5 = 0x80000,
    CTL_BTN_WIDTH_6 = 0xC0000,
    CTL_BTN_ENTER_SPACE = 0x100000,
};

enum CtlBtnMessage : u32 {
    CTL_BTN_MSG_CLICK = 64,
    CTL_BTN_MSG_SET_CHECKED = 65,
    CTL_BTN_MSG_GET_CHECKED = 66,
    CTL_BTN_MSG_GET_PRESSED = 67,
    CTL_BTN_MSG_SET_IMAGE_INDEX = 68,
    CTL_BTN_MSG_SET_IMAGE_LIST = 69,
    CTL_BTN_MSG_SET_TEXT = 70,
    CTL_BTN_MSG_FLASH = 71,
    CTL_BTN_MSG_SET_LABEL = 72,
    CTL_BTN_MSG_DRAW_LABEL = 73,
    CTL_BTN_MSG_BOX_METRICS = 74,
};

enum CtlBtnNotify : u32 {
    CTL_BTN_CLICKED = 6,
    CTL_BTN_CHECKED = 7,
    CTL_BTN_UNCHECKED = 8,
};

// wparam of message 73.
struct CtlBtnLabelRecord {
    const char16_t* text;
    i32 length;  // -1: up to the terminator
    FrRect rect;
    u32 layoutFlags;
    u32 textFlags;
    u32 flash;  // the label is in its dimmed or hidden phase
    FrTextOutput* output;
    TArray<HGrModel>* models;
};

// lparam of message 74, zeroed by the sender.
struct CtlBtnBoxMetrics {
    float boxHeight, boxWidth, gap;
};

// Creation parameter: the label as a coded string, or null.
u32 CtlBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

void CtlBtnSetText(FrHandle frame, const TextWord* text);
void CtlBtnSetLabel(FrHandle frame, const char16_t* text);
u32 CtlBtnIsChecked(FrHandle frame);
u32 CtlBtnIsPressed(FrHandle frame);
