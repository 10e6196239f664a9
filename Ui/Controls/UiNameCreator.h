#pragma once
// The form in which the player types a character name, guild name or guild
// tag: an alphabet choice, the edit box, a status line, a hint, and one row
// per naming rule that shows whether the typed name keeps it.
#include "Engine/Frame/Fr.h"

enum UiNameKind : u32 {
    UI_NAME_CHARACTER = 0,
    UI_NAME_GUILD = 1,
    UI_NAME_TAG = 2,
};

// Creation parameter: the name kind.
u32 UiNameCreatorProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

enum UiNameCreatorMessage : u32 {
    UI_NAME_MSG_GET_TEXT = 64,    // wparam: buffer size; lparam: char16_t*
    UI_NAME_MSG_GET_LENGTH = 65,  // lparam: u32*
    UI_NAME_MSG_IS_VALID = 66,    // lparam: u32*, 1 when every rule is kept
};
// Notification to the parent after each change of the alphabet or text.
constexpr u32 UI_NAME_CHANGED = 6;

enum UiNameCreatorChild : u32 {
    UI_NAME_CHILD_ALPHABETS = 0,
    UI_NAME_CHILD_EDIT = 1,
    UI_NAME_CHILD_HINT = 2,
    UI_NAME_CHILD_LABEL = 3,
    UI_NAME_CHILD_STATUS = 4,
    UI_NAME_CHILD_FIRST_ROW = 5,  // + row type
};
constexpr u32 UI_NAME_ROWS = 6;
constexpr u32 UI_NAME_CHECK_CHARS = 33;

// Creation parameter of a rule row.
struct UiNameRowParam {
    u32 row;   // 0 to 5
    u32 kind;  // UiNameKind
};
u32 UiNameRuleRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum UiNameRuleRowMessage : u32 {
    UI_NAMEROW_MSG_ALPHABET = 64,   // wparam: 0 to 4, 5 for none
    UI_NAMEROW_MSG_SATISFIED = 65,  // wparam: flag
};
enum UiNameRuleRowChild : u32 {
    UI_NAMEROW_CHILD_ICON = 0,
    UI_NAMEROW_CHILD_TEXT = 1,
};
constexpr u32 UI_NAMEROW_NO_ALPHABET = 5;

// The rule bits a row shows, and the row that shows a bit.
u32 UiNameRowBits(u32 row);
// Text id of a row's text (unsatisfied form) and its number argument
// (0 for none).
void UiNameRowText(u32 row, u32 kind, u32 alphabet, u32* textId, u32* number);
u32 UiNameRuleMask(u32 kind, u32 alphabet);

// What the form asks of others: the account's home region and the name
// checks. Null restores the login layer's and the text system's.
struct UiNameCreatorOps {
    i32 (*homeRegion)();
    void (*check)(u32 kind, char16_t* out, const char16_t* name, u32 bufSize, u32 alphabet,
                  u32* result, u32* left);
};
void UiNameCreatorInstall(const UiNameCreatorOps* ops);
