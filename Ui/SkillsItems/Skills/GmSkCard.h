#pragma once
// The skill card: a skill's icon, name, optional tag, stat lines and full
// description in a scroll view; the skill can be dragged from it.
#include "Engine/Frame/Fr.h"

enum GmCtlSkCardMessage : u32 {
    GM_SKCARD_MSG_AGENT = 64,  // agent id, 0 none
    GM_SKCARD_MSG_FLAGS = 65,  // skill list flags: bit 0 the icon's look, bits 1 and 2 the tag
    GM_SKCARD_MSG_SKILL = 66,  // skill id, 0 clears
};
enum GmCtlSkCardChild : u32 {
    GM_SKCARD_ICON = 0,
    GM_SKCARD_STAT_FIRST = 1,  // slots 1 to 4
    GM_SKCARD_DESCRIPTION = 5,
    GM_SKCARD_TAG = 6,
    GM_SKCARD_NAME = 7,
};
// Notifications to the parent: 7 asks whether a drag may start (second
// argument: u32* flag, 0 until allowed); 6 the drag image size (second
// argument: float[2], 56 x 56 until changed).
constexpr u32 GM_SKCARD_NOTIFY_DRAG_ALLOWED = 7, GM_SKCARD_NOTIFY_DRAG_SIZE = 6;
constexpr u32 GM_SKCARD_DRAG_KIND = 8, GM_SKCARD_NOT_FROM_BAR = 8;
constexpr const char16_t* GM_SKCARD_FORM_NO_TAG = u"GmCtlSkList-Description-NoTag";
constexpr const char16_t* GM_SKCARD_FORM_TAG = u"GmCtlSkList-Description-Tag";

u32 GmCtlSkCardProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
