#pragma once
// The boxes around a lost connection: the reconnect question, whose yes
// may wait for a short countdown, and the dialog that logs the same account
// in again while a character is known.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

// ------------------------------------------------------------ reconnect
struct UiReconnectParams {
    i32 countdown;             // non-zero: yes waits for the countdown
    const TextWord* message;   // copied at creation
};
// Creation value: const UiReconnectParams*.
u32 UiReconnectProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum : u32 {
    UI_RECONNECT_ICON = 0,
    UI_RECONNECT_MESSAGE = 1,
    UI_RECONNECT_TIMER = 2,
    UI_RECONNECT_YES = 3,
    UI_RECONNECT_NO = 4,
};
constexpr float UI_RECONNECT_COUNTDOWN = -3.0f;
constexpr u32 UI_RECONNECT_TIME_TEXT = 1130;
constexpr u32 UI_RECONNECT_ICON_FILE = 144535;
// The remaining time of a countdown value as text 1130 shows it.
const TextWord* UiReconnectTimeText(float timer);

// ------------------------------------------------------------ re-authentication
u32 ActDlgAuthProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum : u32 {
    ACT_AUTH_TITLE = 0,
    ACT_AUTH_LOGIN_CTL = 1,
    ACT_AUTH_BTN_LOGIN = 2,
    ACT_AUTH_BTN_CANCEL = 3,
    ACT_AUTH_WAIT = 4,
    ACT_AUTH_ERROR_RETRY = 5,
    ACT_AUTH_ERROR = 6,
};
constexpr u32 ACT_AUTH_PREF_CHARACTER = 2;  // string preference: the last character played
constexpr u32 ACT_AUTH_STYLE_KNOWN = 0x1C00, ACT_AUTH_STYLE_UNKNOWN = 0x1400;

// What the dialog uses of the login layer and the character client beyond
// the login screens' neighbours; tests put recorders in.
struct UiAuthOps {
    void (*accountName)(char16_t* out, u32 chars);
    // The own player's name string; null when no player is known.
    const char16_t* (*playerName)();
    // Copies a player name without its trailing bracketed word (the chat
    // client's cut); null: the name as it is.
    char16_t (*stripNameSuffix)(char16_t* dst, const char16_t* src, u32 size);
};
const UiAuthOps* UiAuthDefaultOps();
void UiSetAuthOps(const UiAuthOps* ops);  // null: the defaults
const UiAuthOps& UiAuthN();
// The character name for the dialog (20 units with the terminator): the
// player's name without its bracketed suffix, else string preference 2.
// True when it came from the player.
bool ActDlgAuthCharacter(const char16_t* player, const char16_t* preference, char16_t out[20]);
