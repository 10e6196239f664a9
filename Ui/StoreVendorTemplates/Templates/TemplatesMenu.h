#pragma once
// The templates drop menu that skill and equipment windows carry: load,
// save, manage and code entries for one type and agent, each opening its
// template window by broadcast.
#include "Engine/Frame/Fr.h"

enum TemplatesMenuMessage : u32 {
    TEMPLATES_MENU_MSG_AGENT = 64,  // wparam: agent id
    TEMPLATES_MENU_MSG_TYPE = 65,   // wparam: type 0-2
};
// Action values of the entries.
enum TemplatesMenuAction : u32 {
    TEMPLATES_ACTION_CODE = 0,
    TEMPLATES_ACTION_LOAD = 1,
    TEMPLATES_ACTION_MANAGE = 2,
    TEMPLATES_ACTION_SAVE = 3,
};
constexpr u32 TEMPLATES_MENU_CHILD = 0;  // the drop menu

// Creation parameter: a const UiDropMenuButton* for the menu's button, or
// null for the default icon button.
u32 TemplatesStorageMenu(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Entry creation record: the window kind and the state word (0-4) that
// picks the code entry's image.
struct TemplatesMenuEntryParam {
    u32 kind;
    u32 state;
};
u32 TemplatesMenuEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
constexpr u32 TEMPLATES_MENU_LIST_A = 265577, TEMPLATES_MENU_LIST_B = 265579, TEMPLATES_MENU_LIST_C = 152636;
// The entry's text, image list file and image for a window kind.
struct TemplatesMenuEntryLook {
    u32 text;
    u32 listFile;
    u32 image;
    u32 action;
};
TemplatesMenuEntryLook TemplatesMenuEntryLookOf(u32 kind, u32 state);
