#pragma once
// The account name page: the account's character names, the current
// account name marked, and the change after the player types the chosen
// name again.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

constexpr u32 VN_ACCT_NAME_CHARS = 20;
constexpr u32 VN_ACCT_ROW_HEIGHT = 32, VN_ACCT_DIALOG_WIDTH = 300, VN_ACCT_BUTTON_WIDTH = 120;
constexpr TextId VN_ACCT_DONE_TEXT = 58769;

enum VnAcctChild : u32 {
    VN_ACCT_HELP = 0,
    VN_ACCT_LIST = 1,  // a scroll view over the selectable list
    VN_ACCT_EXIT = 2,
    VN_ACCT_SET = 3,
    VN_ACCT_CONFIRM = 4,
    VN_ACCT_ERROR = 5,
};
// Answers the flags (bit 0 the dialog is open, bit 1 a request pending).
constexpr u32 VN_ACCT_GET_STATE = 0x7F000329;
u32 VnAcctNameSetProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// A name line: creation parameter VnAcctLineParam.
struct VnAcctLineParam {
    char16_t name[VN_ACCT_NAME_CHARS];
    u32 current;
};
enum VnAcctLineChild : u32 {
    VN_ACCT_LINE_HIGHLIGHT = 0,
    VN_ACCT_LINE_NAME = 1,
    VN_ACCT_LINE_CURRENT = 2,
};
enum VnAcctLineMessage : u32 {
    VN_ACCT_LINE_UNSELECT = 64,
    VN_ACCT_LINE_SELECT = 65,
    VN_ACCT_LINE_COPY = 66,  // wparam: TArray<char16_t>* to fill with the name and a terminator
};
u32 VnAcctNameLineProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The confirm dialog: creation parameter the name (const char16_t*).
enum VnAcctConfirmChild : u32 {
    VN_ACCT_CONFIRM_TEXT = 0,
    VN_ACCT_CONFIRM_EDIT = 1,
    VN_ACCT_CONFIRM_OK = 2,
    VN_ACCT_CONFIRM_CANCEL = 3,
};
constexpr u32 VN_ACCT_CONFIRMED = 6, VN_ACCT_CANCELLED = 7;
u32 VnAcctConfirmProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// What the page reads and sends; null restores the real calls.
struct VnAcctOps {
    const char16_t* (*accountName)();  // null or empty: none
    const char16_t* (*ownName)();      // plain; may be null
    u32 (*characterCount)();
    // Entry i of the login-server list: its first word and its name.
    bool (*character)(u32 index, u32* firstWord, char16_t name[VN_ACCT_NAME_CHARS + 1]);
    void (*setName)(const char16_t* name);
    void (*postText)(u32 channel, const TextWord* coded);
};
void VnAcctSetOps(const VnAcctOps* ops);
