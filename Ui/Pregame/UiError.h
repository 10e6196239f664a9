#pragma once
// Error texts of login-server requests and map connections, and the boxes
// that show them: the one-button error box with help links, the two-button
// box and the re-authentication box.
#include "Base/os/ExeAddr.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

// What the failed request reported. Addresses that are all zero are absent.
struct UiErrorEvent {
    u32 code;
    u32 subCode;
    u32 flags;
    const char16_t* text;  // the name or value the message mentions; may be null
    i32 region;
    u32 minutes;  // suspension length
    u32 reason;   // suspension reason
    ExeSockAddr address[2];
};

// Error kinds with finer tables; any other kind uses the general table.
enum : u32 {
    UI_ERROR_KIND_CREATE_ACCOUNT = 13,
    UI_ERROR_KIND_LOGIN = 14,
    UI_ERROR_KIND_CHANGE_EMAIL = 16,
    UI_ERROR_KIND_ACCOUNT_TEXT = 18,
    UI_ERROR_KIND_CONNECT = 22,
    UI_ERROR_KIND_TRAVEL = 29,
    UI_ERROR_KIND_GAME = 30,
    UI_ERROR_KIND_SELECT = 35,
    UI_ERROR_KIND_RENAME = 37,
    UI_ERROR_KIND_RENAME2 = 203,
};

constexpr u32 UI_ERROR_GENERAL_TEXT = 1272;
constexpr u32 UI_ERROR_BOX_TEXT = 1240;
constexpr u32 UI_ERROR_NUMBER_REAUTH = 14;
constexpr u32 UI_ERROR_NUMBER_TWO_BUTTONS = 104;
constexpr u32 UI_ERROR_NUMBER_WIDE = 227;
constexpr u32 UI_ERROR_STYLE = 0xA0;
constexpr u32 UI_ERROR_STYLE_WIDE = 0x8A0;
constexpr u32 UI_ERROR_STYLE_MODAL = 0x4A0;
constexpr u32 UI_ERROR_STYLE_NAMED = 0x80;
constexpr u32 UI_ERROR_STYLE_REAUTH = 0x80;
constexpr u32 UI_ERROR_PAGE_LINKS = 9;

// The flag is always written 0.
const TextWord* UiErrorCodeText(u32 code, u32* addressIncluded);
const TextWord* UiErrorEventText(u32 kind, const UiErrorEvent* event, u32* number);
FrHandle UiErrorShowEvent(FrHandle parent, u32 childId, u32 kind, const UiErrorEvent* event);
FrHandle UiErrorShowCode(FrHandle parent, u32 childId, u32 code);
FrHandle UiErrorShowText(FrHandle parent, u32 childId, const TextWord* text, u32 number);
FrHandle UiErrorDialogCreate(FrHandle parent, u32 childId, const TextWord* text, u32 modal, u32 extra);
FrHandle UiErrorShowWithName(FrHandle parent, u32 childId, u32 code, const char16_t* name);
// The text for a code that may refuse a name: codes 25, 29 and 31 say it,
// any other the code's general text.
const TextWord* UiErrorNameText(u32 code, const char16_t* name);

// Creation value: the coded text (message 9's pointer).
u32 UiErrorBoxProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiErrorBox2Proc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 UiErrorReauthProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
