#pragma once
// A button that opens a popup list of entries, and the entry it uses by
// default: an optional icon and a text.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

// Creation parameter: the menu button's class and parameter.
struct UiDropMenuButton {
    FrMsgProc proc;
    FrParam param;
};
// wparam of messages 64 and 65. proc null: UiCtlDropMenuEntryProc, whose
// parameter is a UiDropMenuEntry.
struct UiDropMenuAdd {
    FrParam value;
    FrMsgProc proc;
    FrParam param;
};

enum UiDropMenuMessage : u32 {
    UI_DROPMENU_MSG_ADD = 64,           // wparam: const UiDropMenuAdd*; lparam: FrHandle* or null
    UI_DROPMENU_MSG_ADD_DISABLED = 65,  // the same, the entry disabled
    UI_DROPMENU_MSG_ADD_SEPARATOR = 66, // wparam: class or null (the divider); lparam: FrHandle* or null
    UI_DROPMENU_MSG_GET_BUTTON = 67,    // wparam: FrHandle*
    UI_DROPMENU_MSG_CLEAR = 68,         // an open popup is emptied, notification 6
    UI_DROPMENU_MSG_BUTTON_VALUE = 69,  // wparam: passed to the button as its message 65
};
// The menu button's own messages and notifications the menu relies on.
enum UiDropMenuButtonProtocol : u32 {
    UI_MENUBTN_MSG_VALUE = 65,
    UI_MENUBTN_MSG_CLOSED = 66,  // the popup is gone: show closed, no notification
    UI_MENUBTN_CLOSE = 6,
    UI_MENUBTN_OPEN = 7,
};
enum UiDropMenuNotify : u32 {
    UI_DROPMENU_OPENED = 6,
    UI_DROPMENU_CHOSEN = 7,  // first: the entry's value
};
constexpr u32 UI_DROPMENU_POPUP_STYLE = 0x1028;

u32 UiCtlDropMenuProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// What a menu button owes the drop menu, for a class over any picture or
// text: it takes the left button, a press opens and the next closes, and
// message 66 forgets that it is open; the class's instance word holds that.
// True, with *result, when the message was handled.
bool UiDropMenuButtonMessage(const FrMessage* msg, FrParam wparam, FrParam lparam, u32* result);

// What a frame owes the drop menu it holds as child `child`: the menu's
// opened notification fills it, its chosen notification acts on the value,
// and the owner measures as the menu. True, with *result, when the message
// was handled.
struct UiDropMenuOwner {
    u32 child;
    const void* owner;
    void (*fill)(const void* owner, FrHandle menu);
    void (*choose)(const void* owner, u32 value);
};
bool UiDropMenuOwnerMessage(const FrMessage* msg, FrParam wparam, const UiDropMenuOwner& o, u32* result);

// Creation record of an entry.
struct UiDropMenuEntry {
    u32 flags;
    FrMsgProc iconProc;  // null: no icon
    FrParam iconParam;
    const TextWord* text;  // null: no text
};
constexpr u32 UI_DROPENTRY_CHOSEN = 6;
constexpr u32 UI_DROPENTRY_ICON_LIT = 64;  // to the icon: wparam 1 while enabled and hovered
constexpr u32 UI_DROPENTRY_TEXT_NORMAL = 0xFFF0F0F0u;
constexpr u32 UI_DROPENTRY_TEXT_HOVER = 0xFFFFEAB8u;
constexpr u32 UI_DROPENTRY_TEXT_DISABLED = 0xFFA0A0A0u;

u32 UiCtlDropMenuEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
