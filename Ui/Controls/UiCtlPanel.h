#pragma once
// Frames around other controls: the animated selection border, the titled
// panel and the edit box with a label at its left.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

// A texture running round the border of a selected item, in texture widths
// per second: 0.2 with style 0x400 (a thinner border), else 0.5.
constexpr u32 UI_ANIMSEL_THIN = 0x400;
constexpr u32 UI_ANIMSEL_TEXTURE = 164397;
constexpr float UI_ANIMSEL_STEP = 0.01666f;  // timer 0
u32 UiCtlAnimSelectionProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
float UiCtlAnimSelectionSpeed(u32 style);
float UiCtlAnimSelectionBorder(u32 style);

// A panel whose top band shows the frame's title.
constexpr u32 UI_PANEL_BAND_ART = 134732;
constexpr u32 UI_PANEL_TITLE_COLOUR = 0xFFDCDCDCu;
u32 UiCtlTitledPanelProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Creation parameter of the labelled edit box.
struct UiLabelledEdit {
    u32 style;  // of the edit box
    const TextWord* label;
};
enum UiLabelledEditMessage : u32 {
    UI_LEDIT_MSG_EDIT_FIRST = 64,  // 64 to 75 go to the edit box
    UI_LEDIT_MSG_EDIT_LAST = 75,
    UI_LEDIT_MSG_LABEL_SIZE = 76,    // wparam: float[2]
    UI_LEDIT_MSG_LABEL_COLOUR = 77,  // wparam: ARGB
};
constexpr u32 UI_LEDIT_EDIT = 0, UI_LEDIT_LABEL = 1;  // child ids
u32 UiCtlLabelledEditProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
