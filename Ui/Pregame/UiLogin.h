#pragma once
// The login screen: the login frame over the pre-game scene, the login
// dialog it hosts with the dialogs that may follow a login, and the login
// control (account, password, security code, remember switch) inside the
// dialog's one-page host.
#include <cstddef>

#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Net/Login/Gc.h"

// ------------------------------------------------------------ login frame
u32 ActFrLoginProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Passes a value of the pre-game scene on to the login dialog (message 64).
void ActFrLoginForward(FrHandle frame, FrParam value);

enum : u32 {
    ACT_FRLOGIN_BOTTOM_BAR = 0,
    ACT_FRLOGIN_HIDE_UI = 1,
    ACT_FRLOGIN_RATING = 2,
    ACT_FRLOGIN_RATING_REASON = 3,
    ACT_FRLOGIN_MOTD = 4,
    ACT_FRLOGIN_OPTIONS = 5,
    ACT_FRLOGIN_MESSAGE_BOX = 6,
    ACT_FRLOGIN_MATRIX_ERROR = 7,
    ACT_FRLOGIN_RENAME_BOX = 8,  // the rename success box
    ACT_FRLOGIN_RATING_TEXT = 9,
};
constexpr u32 ACT_FRLOGIN_DIALOG_FIRST = 10;  // + dialog kind
// Dialog kinds; the slot child is 10 + kind.
constexpr u32 ACT_LOGIN_DLG_EULA = 0, ACT_LOGIN_DLG_LOGIN = 1, ACT_LOGIN_DLG_MATRIX_CARD = 2,
              ACT_LOGIN_DLG_RENAME = 3, ACT_LOGIN_DLG_VALIDATION = 4, ACT_LOGIN_DLG_CHOOSE_ACCOUNT = 5,
              ACT_LOGIN_DLG_SECONDARY_AUTH = 6, ACT_LOGIN_DLG_KINDS = 7;
// The automatic login the pre-game scene forwards (its message 73).
constexpr u32 ACT_FRLOGIN_MSG_AUTO_LOGIN = 73;
constexpr u32 ACT_FRLOGIN_PREF_HIDE_UI = 20;
constexpr u32 ACT_FRLOGIN_MSG_OPTIONS = 0x1000016B;

struct ActFrLoginLogo {
    u32 fileId, width, height;
    float offset;
};
extern const ActFrLoginLogo kActFrLoginLogo[3];
// Row of the logo table for the text language and the locale's language.
u32 ActFrLoginLogoRow(u32 textLanguage, u32 localeLanguage);

// ------------------------------------------------------------ login dialog
u32 ActDlgLoginProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 ActLoginHostProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

enum : u32 {
    ACT_DLGLOGIN_HOST = 1,
    ACT_DLGLOGIN_BTN_LOGIN = 2,
    ACT_DLGLOGIN_BTN_CREATE = 3,
    ACT_DLGLOGIN_TERRITORY = 4,
    ACT_DLGLOGIN_TERRITORY_TEXT = 5,
    ACT_DLGLOGIN_BTN_FORGOT = 6,
    ACT_DLGLOGIN_SUPPORT = 8,
    ACT_DLGLOGIN_BTN_NETDIAG = 9,
    ACT_DLGLOGIN_WAIT = 10,
    ACT_DLGLOGIN_ERROR = 11,
};
enum : u32 {
    ACT_DLGLOGIN_MSG_AUTO_SUBMIT = 64,  // wparam: const char16_t* password
    ACT_DLGLOGIN_MSG_CLEAR_ALL = 65,
    ACT_DLGLOGIN_MSG_CLEAR_PASSWORD = 66,
    ACT_DLGLOGIN_MSG_CREDENTIALS = 67,  // wparam: ActLoginCredentials*
};
enum : u32 {
    ACT_DLGLOGIN_DONE = 6,  // first: const GcLoginResult*; second: the authentication type
    ACT_DLGLOGIN_CREATE = 7,
    ACT_DLGLOGIN_FORGOT = 8,
    ACT_DLGLOGIN_CHOOSE_ACCOUNT = 9,
    ACT_DLGLOGIN_PORTAL_STEP = 10,
};
constexpr u32 ACT_DLGLOGIN_NAME_ERROR_TEXT = 1276;
constexpr float ACT_DLGLOGIN_NAME_ERROR_SIZE = 500.0f;

struct ActDlgLoginTerritory {
    u32 code, controlTerritory, text;
};
extern const ActDlgLoginTerritory kActDlgLoginTerritory[3];
// The drop-list row for a language and the login server's territory value
// (negative: not known); *code gets the territory code chosen.
u32 ActDlgLoginTerritoryRow(u32 language, i32 serverTerritory, u32* code);

// ------------------------------------------------------------ login control
u32 ActCtlLoginProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 ActAccountEditProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

enum : u32 {
    ACT_CTLLOGIN_TXT_ACCOUNT = 0,
    ACT_CTLLOGIN_ACCOUNT = 1,
    ACT_CTLLOGIN_REMEMBER = 2,
    ACT_CTLLOGIN_TXT_PASSWORD = 3,
    ACT_CTLLOGIN_PASSWORD = 4,
    ACT_CTLLOGIN_TXT_SECURITY = 5,
    ACT_CTLLOGIN_SECURITY_DESC = 6,
    ACT_CTLLOGIN_SECURITY = 7,
};
enum : u32 {
    ACT_LOGIN_MSG_CREDENTIALS = 1064,  // wparam: ActLoginCredentials*
    ACT_LOGIN_MSG_CLEAR_ALL = 1065,
    ACT_LOGIN_MSG_CLEAR_PASSWORD = 1066,
    ACT_LOGIN_MSG_READY = 1067,  // wparam: u32*
    ACT_LOGIN_MSG_FOCUS_ACCOUNT = 1068,
    ACT_LOGIN_MSG_FOCUS = 1069,
    ACT_LOGIN_MSG_TERRITORY = 1070,  // wparam: 0..2
};
enum : u32 {
    ACT_ACCOUNT_MSG_FULL_NAME = 76,  // wparam: count; lparam: char16_t*
    ACT_ACCOUNT_MSG_TERRITORY = 77,  // wparam: 0..2
};
enum : u32 {
    ACT_LOGIN_STYLE_NO_ACCOUNT = 0x400,
    ACT_LOGIN_STYLE_NO_SECURITY = 0x800,
    ACT_LOGIN_STYLE_NO_REMEMBER = 0x1000,
};
constexpr u32 ACT_LOGIN_PREF_REMEMBER = 45;
// Command-line options: e-mail and character texts, the portal switch.
constexpr u32 ACT_LOGIN_OPTION_EMAIL = 38, ACT_LOGIN_OPTION_CHARACTER = 37, ACT_LOGIN_OPTION_NEWAUTH = 32;
constexpr u32 ACT_LOGIN_PREF_ACCOUNT = 0, ACT_LOGIN_PREF_SECURITY = 2;  // string preferences
constexpr u32 ACT_ACCOUNT_CHARS = 64, ACT_PASSWORD_CHARS = 404, ACT_SECURITY_CHARS = 20;
constexpr u32 ACT_PASSWORD_SENT = 100;
constexpr u32 ACT_SUFFIX_CHILD = 0;
constexpr u32 ACT_SUFFIX_UNSET = 7;
constexpr u32 ACT_SUFFIX_TEXT = 8;
constexpr u32 ACT_SUFFIX_COLOUR = 0x60FFFFFF;

#pragma pack(push, 1)
struct ActLoginCredentials {
    char16_t account[64];
    char16_t password[202];
    char16_t security[20];
    u32 portal;
};
#pragma pack(pop)
static_assert(sizeof(ActLoginCredentials) == 576);
static_assert(offsetof(ActLoginCredentials, password) == 128);
static_assert(offsetof(ActLoginCredentials, security) == 532);
static_assert(offsetof(ActLoginCredentials, portal) == 572);

struct ActLoginPrefill {
    char16_t account[64];
    char16_t security[20];
};

// 1 when the character needs a mark in the account field.
u32 ActAccountCharInvalid(char16_t c);
// The suffix kind for a territory (0..3), text language and the login
// server's territory value (negative: not known); 0 for none.
u32 ActAccountSuffixKind(u32 territory, u32 language, i32 serverTerritory);

// ------------------------------------------------------------ neighbours
// What the login screens use of other systems; every entry is set. Tests
// put recorders in.
struct UiLoginOps {
    // Preferences and command-line options.
    u32 (*prFlag)(u32 index);
    void (*prSetFlag)(u32 index, u32 value);
    const char16_t* (*prString)(u32 index);
    void (*prSetString)(u32 index, const char16_t* text);
    const char16_t* (*option)(u32 slot);  // null or empty: not given
    u32 (*optionFlag)(u32 slot);
    // Languages and regions.
    u32 (*textLanguage)();
    u32 (*localeLanguage)();
    i32 (*localeRegion)();  // of the locale's country: 0, 1 or -1
    i32 (*installedTerritory)();  // -1 when absent
    // The login-server layer.
    i32 (*serverTerritory)(i32* out);  // 0 with the value of event 10
    i32 (*homeRegion)();
    void (*login)(const char16_t* account, const char16_t* password, const char16_t* character,
                  const char16_t* security, u32 portal);
    void (*retryDirect)();
    void (*logout)();
    void (*cancelRequests)(u32 kind);
    void (*setPasswordLength)(u32 length);
    void (*acceptEula)(u32 version);
    void (*matrixAnswer)(const char16_t* answer);
    void (*requestGameToken)(const char16_t* account);
    // The accepted agreement version, the matrix-card flag and its challenge
    // as the login result carries them.
    u32 (*resultEulaVersion)(const GcLoginResult* result);
    u32 (*resultMatrixCard)(const GcLoginResult* result);
    const void* (*resultMatrixChallenge)(const GcLoginResult* result);
    // Current agreement version of a region 0..6; 0 for none.
    u32 (*eulaVersion)(u32 region);
    // Client modules.
    void (*friendReset)();
    void (*missionInvalidate)();
    void (*soundStop)(u32 fadeMs);
    void (*netDiag)();
    void (*openUrl)(u32 page);
    void (*broadcast)(u32 id, FrParam wparam, FrParam lparam);
    // The regional account suffix word of a kind (1, 3..6); null or empty:
    // none.
    const char16_t* (*suffixWord)(u32 kind);
    // The procedures of the dialogs of later screens and of the message of
    // the day panel.
    FrMsgProc (*dialogProc)(u32 kind);
    FrMsgProc (*motdProc)();
    void (*log)(u32 level, const char* text);
};
const UiLoginOps* UiLoginDefaultOps();
void UiSetLoginOps(const UiLoginOps* ops);  // null: the defaults
const UiLoginOps& UiLoginN();

// The suffix words of the settings, by kind (1, 3..6); null or empty
// clears one.
void UiLoginSetSuffixWord(u32 kind, const char16_t* word);

// Stand-in of a dialog that is not built yet: it answers 7 once created.
u32 ActLoginStubDialogProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
