#pragma once
// The store account pages: the account choice ("LinkExisting"), linking an
// existing store account with its login or going on to create a new one,
// and the two pages that collect the new account.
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

// The personal details page ("CreateNew").
enum : u32 {
    STORE_NEW_BACKGROUND = 0,
    STORE_NEW_COUNTRY = 1,
    STORE_NEW_BIRTH_MONTH = 2,
    STORE_NEW_BIRTH_DAY = 3,
    STORE_NEW_BIRTH_YEAR = 4,
    STORE_NEW_STATE = 5,
    STORE_NEW_CHECK_SENT = 6,
    STORE_NEW_CHECK_KEPT = 7,
    STORE_NEW_FIRST_NAME = 8,
    STORE_NEW_LAST_NAME = 9,
    STORE_NEW_STREET1 = 10,
    STORE_NEW_STREET2 = 11,
    STORE_NEW_CITY = 12,
    STORE_NEW_POSTAL = 13,
    STORE_NEW_STATE_NAME = 14,
    STORE_NEW_PHONE = 15,
    STORE_NEW_EMAIL = 16,
    STORE_NEW_LABEL_FIRST = 17,
    STORE_NEW_LABEL_STATE = 22,
    STORE_NEW_MARKER_FIRST = 23,  // one per section bit 1, 2, 4, 8, 16
    STORE_NEW_COMPLETE = 31,
};

// The login details page ("CreateLogin").
enum : u32 {
    STORE_LOGIN_BACKGROUND = 0,
    STORE_LOGIN_CHECK = 1,
    STORE_LOGIN_NAME = 2,
    STORE_LOGIN_PASSWORD = 3,
    STORE_LOGIN_PASSWORD_AGAIN = 4,
    STORE_LOGIN_QUESTION = 5,
    STORE_LOGIN_ANSWER = 6,
    STORE_LOGIN_LABEL_FIRST = 7,
    STORE_LOGIN_MARKER_FIRST = 11,  // one per section bit 1, 2, 4
    STORE_LOGIN_COMPLETE = 7,
};

// Both new-account pages fill their fields of the StoreAccountRecord that
// message 64 hands them and report code 6 with 1 once every section holds.
u32 StoreNewAccountPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StoreLoginDetailsPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The section rules, for the pages and their tests.
struct StoreDate {
    u32 year, month, day;
};
bool StoreOldEnough(StoreDate birth, StoreDate today);  // 13 years or more
// Removes what a phone number may not hold; returns the digits kept.
u32 StorePhoneFilter(const char16_t* in, char16_t* out, u32 outChars, bool* removed);
bool StoreLoginNameValid(const char16_t* name);
bool StorePasswordValid(const char16_t* password, const char16_t* again);
