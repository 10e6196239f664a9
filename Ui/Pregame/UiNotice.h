#pragma once
// The agreement dialog and the message of the day of the login screen.
#include <string>
#include <vector>

#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

// ------------------------------------------------------------ agreement
// Creation value: pointer to the agreement number (0..6).
u32 ActDlgEulaProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// A row of the wrapped text; creation value: const FrTextLine*, copied.
u32 ActEulaLineProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
constexpr u32 ACT_EULA_LINE_MSG_GET = 64;  // wparam: FrTextLine* to fill
enum : u32 {
    ACT_EULA_TITLE = 0,
    ACT_EULA_TEXT = 1,
    ACT_EULA_ACCEPT = 2,
    ACT_EULA_DECLINE = 3,
};
constexpr u32 ACT_EULA_AGREEMENTS = 7;
constexpr float ACT_EULA_MARGIN = 20, ACT_EULA_MEASURE_HEIGHT = 100000;
// The archive file of an agreement's text in a text language (above 10:
// language 0's).
u32 ActDlgEulaFileId(u32 agreement, u32 language);
// Where the shown text begins in a mapped text of `units` units: after the
// byte-order marks that start it; *length gets the units up to the first
// terminator.
const char16_t* ActDlgEulaTextStart(const char16_t* text, u32 units, u32* length);

// ------------------------------------------------------------ message of the day
u32 ActMotdProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation value: const ActMotdEntry*.
u32 ActMotdEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum : u32 {
    ACT_MOTD_ANNOUNCE = 0,
    ACT_MOTD_LIST = 1,
};
enum : u32 {
    ACT_MOTD_ENTRY_EXPAND = 0,
    ACT_MOTD_ENTRY_HEADER = 1,
    ACT_MOTD_ENTRY_BODY = 2,
};
constexpr u32 ACT_MOTD_PROFILE_FILE = 10;
constexpr u32 ACT_MOTD_TEXT_LITERAL = 100267;
constexpr u32 ACT_MOTD_ROTATION_START = 222660, ACT_MOTD_WEEK = 10080;
constexpr u32 ACT_MOTD_TOKEN_CHARS = 255;
constexpr u32 ACT_MOTD_SOUND = 175330;
constexpr u32 ACT_MOTD_LINK_CHARS = 256;
constexpr u32 ACT_MOTD_HEADER_FONT = 7, ACT_MOTD_HEADER_COLOUR = 0xFFF0F0F0;
constexpr u32 ACT_MOTD_HEADER_FONT_CHT = 1, ACT_MOTD_HEADER_COLOUR_CHT = 0xFFFFFFFF;
constexpr u32 ACT_MOTD_LANGUAGE_CHT = 6;

struct ActMotdEntry {
    std::u16string header, body;
    u32 headerId, bodyId;  // ACT_MOTD_TEXT_LITERAL: the string is shown
    u32 first;
};

// 1 with the OR of the tokens' bits, or 0 after logging the first unknown
// token.
u32 ActMotdParseFlags(const char16_t* text, u32* bits);
u32 ActMotdMatch(u32 mask, u32 exact, u32 partial);
// Text language 0..10 and the login server's territory value (-1 counts as
// 0); values outside those ranges add no bit.
u32 ActMotdViewerMask(u32 language, i32 territory);
// The entries of one build in order: the profile's sections that the mask
// admits (text: the profile's text starting with 0xFEFF, or null), the
// dated announcements around `unixTime`, and the two weekly rotations of
// `minutes` (since 2001-01-01 00:00 UTC).
void ActMotdCollect(const char16_t* text, u32 length, u32 mask, i64 unixTime, u32 minutes,
                    std::vector<ActMotdEntry>* out);
// Only web addresses reach the browser; 1 when it was opened.
u32 ActMotdOpenLink(const char16_t* address);
