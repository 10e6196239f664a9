#pragma once
// Small controls shared by the game windows: the collapsible group header,
// dividers, a text that fades while a sibling is hovered, the toggle box,
// bullets, a button in a tooltip frame and the auto-complete list's look.
#include "Engine/Frame/Fr.h"

// Group header. Creation parameter: the title as a coded string.
enum UiGroupHeaderMessage : u32 {
    UI_GROUP_MSG_IS_OPEN = 64,    // wparam: u32*
    UI_GROUP_MSG_GET_TITLE = 65,  // wparam: TArray<char16_t>*, terminated
    UI_GROUP_MSG_SET_OPEN = 66,   // wparam: 0 or 1; no notification
    UI_GROUP_MSG_SET_TITLE = 67,  // wparam: coded string
};
enum UiGroupHeaderStyle : u32 {
    UI_GROUP_LOCKED = 0x400,       // no open/close box, the title disabled
    UI_GROUP_TITLE_INERT = 0x800,  // the title takes no mouse buttons
};
constexpr u32 UI_GROUP_TOGGLED = 6;       // notification; first: 1 open, 0 closed
constexpr u32 UI_GROUP_TITLE_SHOWN = 7;   // the title's text arrived; first: its tag
u32 UiCtlGroupHeaderProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Divider: a horizontal rule, vertical with 0x1000, end caps with 0x800,
// the second plain art with 0x400.
enum UiDividerStyle : u32 {
    UI_DIVIDER_PLAIN_B = 0x400,
    UI_DIVIDER_CAPS = 0x800,
    UI_DIVIDER_VERTICAL = 0x1000,
};
u32 UiCtlDividerProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// A static text that fades to 0.2 while the pointer is over the sibling
// named by message 72 (its child id; -1 none).
constexpr u32 UI_SHY_MSG_WATCH = 72;
u32 UiCtlTextShyProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Toggle box, painted by the skin above it (parts 1 to 5). Creation
// parameter: the first paint parameter.
enum UiToggleMessage : u32 {
    UI_TOGGLE_MSG_HIGHLIGHT = 64,  // wparam: on/off (state bit 1)
    UI_TOGGLE_MSG_PAINT_VALUE = 65,
    UI_TOGGLE_MSG_CHECK = 66,      // wparam: on/off (state bit 2)
};
constexpr u32 UI_TOGGLE_INERT = 0x400;  // takes no mouse buttons, no frame part
enum UiToggleNotify : u32 {
    UI_TOGGLE_CLEARED = 6,
    UI_TOGGLE_SET = 7,
};
u32 UiCtlToggleProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Bullet: a 10 x 10 image, the filled one for a non-zero message 68.
constexpr u32 UI_BULLET_MSG_SET = 68;
u32 UiCtlBulletProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// A skinned button in a tooltip frame. Creation parameter: the button's
// label. Class messages go to the button; its notifications come from here.
u32 UiCtlTipButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The skinned auto-complete edit and the look of its list.
u32 UiCtlAutoCompleteProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiCtlAutoCompleteListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
