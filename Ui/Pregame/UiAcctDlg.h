#pragma once
// The account dialogs the login frame opens after a login: the choice of a
// game account, the matrix card, the second sign-in step, the validation
// error and the change of e-mail address.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

// ------------------------------------------------------------ account choice
u32 ActDlgChooseAcctProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 ActAcctRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum : u32 {
    ACT_CHOOSE_TEXT = 0,
    ACT_CHOOSE_LIST = 1,
    ACT_CHOOSE_CANCEL = 2,
    ACT_CHOOSE_LOGIN = 3,
};
enum : u32 {
    ACT_ACCTROW_HIGHLIGHT = 0,
    ACT_ACCTROW_NAME = 1,
};
enum : u32 {
    ACT_ACCTROW_MSG_DESELECT = 64,
    ACT_ACCTROW_MSG_SELECT = 65,
    ACT_ACCTROW_MSG_NAME = 66,  // wparam: TArray<char16_t>*
};
constexpr u32 ACT_ACCTROW_COLOUR = 0xFFF0F0F0, ACT_ACCTROW_COLOUR_SELECTED = 0xFFFFEAB8;
// Prefix-equal order of two names: nonzero when a sorts after b.
u32 ActDlgChooseAcctCompareNames(const char16_t* a, const char16_t* b);

// ------------------------------------------------------------ matrix card
u32 ActMatrixCardProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 ActMatrixGridProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 ActMatrixCellProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 ActPinPadProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

struct ActMatrixChallenge {
    u32 cell[3];
};
static_assert(sizeof(ActMatrixChallenge) == 12);
constexpr u32 ACT_MATRIX_CELLS = 81;
// True when all three cells lie on the card.
bool ActMatrixChallengeValid(const ActMatrixChallenge* challenge);

enum : u32 {
    ACT_MATRIX_TEXT = 0,
    ACT_MATRIX_CANCEL = 1,
    ACT_MATRIX_SUBMIT = 2,
    ACT_MATRIX_CODE = 3,
    ACT_MATRIX_CODE_TEXT = 4,
    ACT_MATRIX_GRID = 5,
    ACT_MATRIX_PAD = 6,
};
constexpr u32 ACT_MATRIX_GRID_LIST = 0;  // the grid's frame list
enum : u32 {
    ACT_MATRIX_CELL_PLAIN = 0,
    ACT_MATRIX_CELL_HEADER = 1,
    ACT_MATRIX_CELL_MARK = 2,
};
enum : u32 {
    ACT_MATRIX_CELL_MSG_HEADER = 64,  // wparam: the character
    ACT_MATRIX_CELL_MSG_MARK = 65,
};
constexpr u32 ACT_MATRIX_CELL_LABEL = 0;
constexpr u32 ACT_MATRIX_CODE_CHARS = 32, ACT_MATRIX_DIGITS_MAX = 31;
constexpr u32 ACT_PINPAD_CLEAR = 10;
constexpr u32 ActMatrixCellId(u32 row, u32 column) {
    return 10 * row + column;
}
// The cell's state (0 plain, 1 header, 2 mark) and its label character with
// a terminator (two units), for callers that look at the card.
u32 ActMatrixCellState(FrHandle cell, char16_t* label);
// The keypad's layout order: position of each digit key, drawn with the
// thread's generator as every layout does.
void ActPinPadShuffle(u32 positions[10]);

// ------------------------------------------------------------ second step and validation
u32 ActDlgSecondaryAuthProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 ActDlgValidationErrorProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum : u32 {
    ACT_SECONDARY_TEXT = 0,
    ACT_SECONDARY_CANCEL = 1,
};
enum : u32 {
    ACT_VALIDATION_NAME = 0,
    ACT_VALIDATION_RENAME = 1,
    ACT_VALIDATION_RESEND = 2,
    ACT_VALIDATION_CONTINUE = 3,
    ACT_VALIDATION_CANCEL = 4,
    ACT_VALIDATION_ERROR = 5,
    ACT_VALIDATION_WAIT = 6,
};
// Creation record of the validation-error dialog: the login dialog's pair.
struct ActValidationParam {
    const void* loginResult;  // GcLoginResult
    FrParam reason;           // 2 or 3
};

// ------------------------------------------------------------ change of e-mail
u32 ActCtlChangeEmailProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum : u32 {
    ACT_EMAIL_TITLE = 0,
    ACT_EMAIL_EDIT1 = 1,
    ACT_EMAIL_EDIT2 = 2,
    ACT_EMAIL_PASSWORD = 3,
    ACT_EMAIL_TEXT1 = 4,
    ACT_EMAIL_TEXT2 = 5,
    ACT_EMAIL_TEXT_PASSWORD = 6,
    ACT_EMAIL_SUBMIT = 7,
    ACT_EMAIL_CANCEL = 8,
    ACT_EMAIL_WAIT = 9,
    ACT_EMAIL_ERROR = 10,
};
constexpr u32 ACT_EMAIL_CHARS = 64, ACT_EMAIL_PASSWORD_CHARS = 101;
constexpr u32 ACT_EMAIL_TEXT_MALFORMED = 1276, ACT_EMAIL_TEXT_SAME = 317, ACT_EMAIL_TEXT_REPEAT = 316;

// ------------------------------------------------------------ neighbours
// What the account dialogs use of the login-server layer and the character
// client; tests put recorders in.
struct UiAcctOps {
    // The game accounts of the current portal login.
    u32 (*portalAccountCount)();
    void (*portalAccountName)(u32 index, char16_t* out, u32 chars);
    // The account the character client holds; false for none.
    bool (*heldAccount)(char16_t* out, u32 chars);
    // The account's current e-mail address.
    void (*accountEmail)(char16_t* out, u32 chars);
    void (*requestValidation)();
    void (*changeEmail)(const char16_t* address, const char16_t* password);
};
const UiAcctOps* UiAcctDefaultOps();
void UiSetAcctOps(const UiAcctOps* ops);  // null: the defaults
const UiAcctOps& UiAcctN();

// The procedure of an account dialog kind of the login frame; null for the
// kinds these dialogs do not cover.
FrMsgProc ActAccountDialogProc(u32 kind);
