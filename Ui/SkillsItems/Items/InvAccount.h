#pragma once
// The account storage window: the storage panes as tabs (one bag each, and
// the materials), the storage gold and the buttons that move gold between
// the character and the storage. Items dropped on a tab go anywhere in its
// pane; a held item opens a tab after a short hover.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

// Creation parameter (required).
struct InvAccountParam {
    u32 word;
    u32 materials;  // the material storage is present
    u32 extra;      // an extra pane is present
};
static_assert(sizeof(InvAccountParam) == 12);

enum InvAccountChild : u32 {
    INV_ACCOUNT_PAGES = 0,
    INV_ACCOUNT_GOLD = 1,
    INV_ACCOUNT_DEPOSIT = 2,
    INV_ACCOUNT_WITHDRAW = 3,
    INV_ACCOUNT_DEPOSIT_DIALOG = 4,
    INV_ACCOUNT_WITHDRAW_DIALOG = 5,
};
constexpr u32 INV_ACCOUNT_PANES = 9;
constexpr u32 INV_ACCOUNT_FIRST_BAG = 7;  // pane i is bag i + 7
constexpr u32 INV_ACCOUNT_MATERIALS = 9;  // its page id
constexpr u32 INV_ACCOUNT_MATERIALS_BAG = 5;
constexpr u32 INV_ACCOUNT_PREF_PAGE = 20;
constexpr u32 INV_ACCOUNT_NO_MATERIAL = 41;
constexpr u32 INV_ACCOUNT_TAB_TIMER = 0;
constexpr float INV_ACCOUNT_TAB_HOVER = 0.5f;
// A tab's notification to the page control: {item, split wanted}.
constexpr u32 INV_ACCOUNT_TAB_DROP = 9;

// What the window reads and sends; the defaults are the item client, the
// preferences and the panes' procedures.
struct InvAccountOps {
    u32 (*paneCount)();           // the storage pane count of the server
    u32 (*bagExists)(u32 bagIndex);
    u32 (*materialKind)(u32 item);  // 41 for no material
    void (*setGold)(u32 character, u32 storage);  // 127
    u32 (*prefValue)(u32 index);
    void (*setPrefValue)(u32 index, u32 value);
    FrMsgProc paneProc;       // a storage bag's page
    FrMsgProc materialsProc;  // the material storage's page
};
void InvAccountInstall(const InvAccountOps* ops);  // null: the defaults
const InvAccountOps& InvAccountDefaults();
const InvAccountOps& InvAccountInUse();

u32 InvAccountProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The page control of the window, whose tabs are the storage tabs.
u32 InvAccountPagesProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 InvAccountTabProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
