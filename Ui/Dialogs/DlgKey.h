#pragma once
// The key-binding page of the options window: pick an action, see its keys,
// press a key in the capture field and assign it. Every change is stored in
// the preferences at once. Only one page exists at a time.
#include "Engine/Frame/Fr.h"

u32 DlgKeyProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The capture field over the skinned edit box: names the pressed key and
// raises DLG_KEY_CAPTURED with it (-1 when cleared).
u32 DlgKeyCaptureProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

enum DlgKeyChild : u32 {
    DLG_KEY_TITLE = 0,
    DLG_KEY_ACTIONS_LABEL = 1,
    DLG_KEY_ACTIONS = 2,  // scroll view over the action frame list
    DLG_KEY_DESCRIPTION = 3,
    DLG_KEY_KEYS_LABEL = 4,
    DLG_KEY_KEYS = 5,  // list of the selected action's keys
    DLG_KEY_CAPTURE_LABEL = 6,
    DLG_KEY_STATUS = 7,
    DLG_KEY_CAPTURE = 8,
    DLG_KEY_ASSIGN = 9,
    DLG_KEY_REMOVE = 10,
    DLG_KEY_DEFAULTS = 11,
    DLG_KEY_REVERT = 12,
};
constexpr u32 DLG_KEY_CAPTURED = 12;  // notification; first: the key, or -1
constexpr u32 DLG_KEY_FIRST_ACTION = 128;
constexpr u32 DLG_KEY_LAST_ACTION = 261;

// The page's working table (117 words) and captured key (-1 none).
const u32* DlgKeyWorkingTable();
i32 DlgKeySelectedKey();
