#pragma once
// The store account choice page ("LinkExisting"): link an existing store
// account with its login, or go on to create a new one.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

enum : u32 {
    STORE_LINK_BACKGROUND = 0,
    STORE_LINK_RADIO_LINK = 1,
    STORE_LINK_RADIO_CREATE = 2,
    STORE_LINK_NAME = 3,
    STORE_LINK_PASSWORD = 4,
    STORE_LINK_IMAGE = 5,
    STORE_LINK_TEXT = 6,
};

// Message 64 empties the password; 65 {char16_t[STORE_LINK_CHARS]} fills
// the link buffer: the login name from character 0 and the password from
// STORE_LINK_PASSWORD_AT, each terminated within its field.
u32 StoreLinkPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
