#pragma once
// The character selection screen (child 1 of the pre-game scene): the
// account's characters in the selector, the selected one's information
// panel, and Play, Create, Delete, Rename, Log out, Edit account, the sort
// order, the starting status and the slot count. Every decision goes to the
// parent as a notification; requests go through the login layer.
#include "Engine/Frame/Fr.h"
#include "Net/Login/Gc.h"

class CUiChModel;

u32 UiCharSelectProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The open selection screen, 0 without one.
FrHandle UiCharSelectScreen();
u32 UiCharSortProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Pushed on the information panel: its backing picture.
u32 UiCharInfoBackingProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

enum UiChSelectChild : u32 {
    UI_CHSEL_TITLE = 0,
    UI_CHSEL_LOGOUT = 6,
    UI_CHSEL_PLAY = 7,
    UI_CHSEL_PLAY_NO_CHAR = 8,
    UI_CHSEL_PURCHASE = 9,
    UI_CHSEL_CREATE = 10,
    UI_CHSEL_CREATE_NO_CHAR = 11,
    UI_CHSEL_DELETE = 12,
    UI_CHSEL_EDIT_ACCOUNT = 13,
    UI_CHSEL_INFO = 14,
    UI_CHSEL_DELETE_DIALOG = 15,
    UI_CHSEL_RENAME = 16,
    UI_CHSEL_STATUS = 17,
    UI_CHSEL_RENAME_DIALOG = 19,
    UI_CHSEL_RENAME_REQUIRED = 20,
    UI_CHSEL_SELECTOR = 21,
    UI_CHSEL_SLOT_COUNT = 22,
    UI_CHSEL_SORT = 23,
    UI_CHSEL_WAIT_DELETE = 24,
    UI_CHSEL_WAIT_SWITCH = 25,
    UI_CHSEL_ERROR = 26,
};

// Class messages of the screen.
enum : u32 {
    UI_CHSEL_MSG_SLOT = 64,          // lparam: i32* (out)
    UI_CHSEL_MSG_PLAY_NAME = 65,     // wparam: name
    UI_CHSEL_MSG_SELECT_NAME = 66,   // wparam: name
};
// Class messages of the selector.
enum : u32 {
    UI_CHSELECTOR_ADD = 64,      // wparam: const UiChSelectorCard*
    UI_CHSELECTOR_CLEAR = 65,
    UI_CHSELECTOR_SELECT = 66,   // wparam: name or null
    UI_CHSELECTOR_INDEX = 67,    // lparam: i32* (out)
    UI_CHSELECTOR_DROP = 68,     // wparam: name
    UI_CHSELECTOR_RENAME = 69,   // wparam: const UiChRenamePair*
};
// Class message of the information panel: show another character.
constexpr u32 UI_CHINFO_SET_NAME = 69;

struct UiChSelectorCard {
    const GcCharacter* record;  // null: an empty slot
    CUiChModel* model;
};
struct UiChRenamePair {
    char16_t oldName[20];
    char16_t newName[20];
};
// The play record the screen raises with notification 14.
#pragma pack(push, 1)
struct UiChPlayRecord {
    u8 key[16];
    char16_t name[20];
    u32 summarySize;
    u8 summary[64];
    u32 status;  // starting status, 0-3
};
#pragma pack(pop)
static_assert(sizeof(UiChPlayRecord) == 128);
// Selector notification 7 {name or null, activated, slot}.
struct UiChSelectorPick {
    const char16_t* name;
    u32 activated;
    i32 slot;
};

// What the screen uses of other systems; the defaults call the login layer,
// the preferences and the controls.
struct UiChSelectOps {
    u32 (*characterGet)(u32 index, GcCharacter* out);
    u32 (*characterFind)(const char16_t* name, GcCharacter* out);  // null name: the current one
    void (*characterSelect)(const char16_t* name);
    void (*characterDelete)(const char16_t* name);
    void (*cancelRequests)(u32 kind);
    u32 (*serviceCount)(u32 service);
    u32 (*renamesUsed)();
    i32 (*homeRegion)();
    void (*promotionRequest)();
    i32 (*sortGet)();
    void (*sortSet)(i32 mode);
    // The saved order, bytes ended by 0.
    u32 (*orderGet)(u8* out, u32 capacity);
    void (*orderSet)(const u8* bytes, u32 size);
    FrMsgProc (*childProc)(u32 childId);
    void (*playClick)();
    void (*openUrl)(u32 page);
    void (*errorForCode)(FrHandle parent, u32 childId, u32 code);
    void (*errorForEvent)(FrHandle parent, u32 childId, u32 event, const void* payload, u32 size);
    void (*broadcast)(u32 id, FrParam wparam, FrParam lparam);
    CUiChModel* (*modelCreate)();
    void (*modelRelease)(CUiChModel* model);
};
const UiChSelectOps* UiChSelectDefaultOps();
void UiChSelectSetOps(const UiChSelectOps* ops);  // null: the defaults

// Renames bought and used (service 89) as the login reply and completed
// paid renames tell; the login layer keeps them.
constexpr u32 UI_CHSEL_SERVICE_SLOTS = 1;
constexpr u32 UI_CHSEL_SERVICE_RENAMES = 89;

// The selector's name of card `index` (empty for an empty slot); 0 past the
// end.
constexpr u32 UI_CHSELECTOR_MSG_NAME = 80;  // wparam: UiChSelectorNameQuery*
struct UiChSelectorNameQuery {
    u32 index;
    char16_t name[20];
};
u32 UiChSelectorItemName(FrHandle selector, u32 index, char16_t out[20]);

