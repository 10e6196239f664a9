#pragma once
// The character-creation window: six states from the chapter to the name,
// pages created, enabled and disabled by a state-masked page table, the
// state strip with its tabs, and the road from "Create" to the new
// character selected for play. Child 3 of the interface controller.
#include "Engine/Frame/Fr.h"
#include "Ui/Pregame/UiCrContext.h"

u32 CharCreateProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 CrStateProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 CrStateTabProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 CharCreateCameraHelpProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 CharCreateBtnCancelProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 CharCreateBtnCreateProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 CharCreateBtnNextProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 CharCreateBtnPrevProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The name page (UiCrPages.h): class message 64 {capacity, buffer} copies it.
u32 CrNameProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

struct CharCreateParams {
    u32 secondMode;
    FrHandle scene;
};

constexpr u32 CR_NAME_CHARS = 20;
constexpr u32 CR_SUMMARY_MAX = 64;
// Sent with notification 8.
struct CharCreateResult {
    u32 key[4];
    char16_t name[CR_NAME_CHARS];
    u32 value;
    u32 summarySize;
    u8 summary[CR_SUMMARY_MAX];
};
static_assert(sizeof(CharCreateResult) == 128);

// One row of a state-masked page table; the row's index is the child id.
struct UiPageTableRow {
    const char16_t* name;
    FrMsgProc proc;
    u32 states;  // bit i: the page belongs to state i
    i32 layer;
    u32 focus;
};

enum : u32 {
    CR_PAGE_APPEARANCE = 0,
    CR_PAGE_BODY_SCALE = 1,
    CR_PAGE_CAMERA_HELP = 2,
    CR_PAGE_CHAPTER = 3,
    CR_PAGE_DOLL = 4,
    CR_PAGE_ITEM_COLOUR = 5,
    CR_PAGE_NAME = 6,
    CR_PAGE_PROFESSION = 7,
    CR_PAGE_SEX = 8,
    CR_PAGE_STATE = 9,
    CR_PAGE_CANCEL = 10,
    CR_PAGE_CREATE = 11,
    CR_PAGE_NEXT = 12,
    CR_PAGE_PREV = 13,
    CR_PAGE_TITLE = 14,
    CR_PAGES = 15,
    CR_CHILD_WAIT = 16,
    CR_CHILD_REFUSAL = 17,
    CR_CHILD_SELECT_ERROR = 18,
};
const UiPageTableRow* CharCreatePageTable();
// The window's context, as its pages get it.
CCrContext* CharCreateGetContext(FrHandle window);
u32 CrStateTitleText(u32 state);
u32 CrStateTabText(u32 state);
const char16_t* CrStateForm(u32 state);

// Notifications to the parent.
enum : u32 { CR_NOTE_OVER = 6, CR_NOTE_CANCELLED = 7, CR_NOTE_CREATED = 8 };
// Class message of the name page and of the pre-game scene's model frame.
enum : u32 {
    CR_NAME_GET = 64,  // wparam capacity, lparam char16_t*
    CR_TAB_SET_CURRENT = 64,
    CR_SCENE_SLOT = 71,    // lparam u32*
    CR_SCENE_CAMERA = 75,  // wparam mode
};
enum : u32 {
    CR_EVENT_OWN_PROFESSION = 0x1000004E,  // {agent, primary, secondary}
    CR_EVENT_CREATED = 0x10000093,
    CR_EVENT_REFUSED = 0x10000094,         // {code}
    CR_EVENT_ITEM_MATCH = 0x100000F4,
    CR_EVENT_ITEM_PLACED = 0x100000F5,
    CR_EVENT_ITEM_REMOVED = 0x100000F6,
    CR_EVENT_ITEM_SAME = 0x100000F8,
    CR_QUERY_CLOSING = 0x10000165,  // wparam u32*
    CR_QUERY_WAITING = 0x10000166,  // wparam u32*
    CR_EVENT_FRIEND_STATE = 0x10000050,
};
constexpr u32 CR_SELECT_EVENT = 35;
constexpr u32 CR_CLICK_SOUND = 175328;

// The game server's character-created record.
struct CrCreatedEvent {
    u32 key[4];
    const char16_t* name;
    u32 value;
    u32 summarySize;
    const u8* summary;
};

// What the window calls outside itself; tests put recorders in, null
// restores the defaults.
struct UiCharCreateOps {
    void (*playSound)(u32 fileId);
    // Login layer: character records by index (0 past the end) and the
    // selection request (answered by event 35).
    u32 (*characterGet)(u32 index, char16_t name[CR_NAME_CHARS], u32* hidden);
    void (*selectCharacter)(const char16_t* name);
    // The saved order (string preference 1) as bytes, and the last played
    // character (string preference 2).
    u32 (*orderGet)(u8* out, u32 capacity);
    void (*orderSet)(const u8* bytes, u32 size);
    void (*setLastCharacter)(const char16_t* name);
    void (*sendCreate)(const char16_t* name, u32 appearance);  // game message 142
    u32 (*ownAgent)();
    void (*iconBegin)();
    void (*releaseCaches)();
    void (*iconDrop)(u32 item);
    FrMsgProc (*waitBoxProc)();
    FrHandle (*refusalBox)(FrHandle parent, u32 childId, u32 code, const char16_t* name);
    FrHandle (*errorForEvent)(FrHandle parent, u32 childId, u32 event, const void* payload, u32 size);
    void (*log)(u32 level, const char* text);
};
const UiCharCreateOps* UiCharCreateDefaultOps();
void UiCharCreateSetOps(const UiCharCreateOps* ops);

// The order string with the new character's byte inserted: `saved` holds
// `savedSize` bytes, `count` characters are listed, and the new one goes at
// position `at`. Only bytes the saved string holds are copied.
u32 CharCreateInsertOrder(const u8* saved, u32 savedSize, u32 count, u32 at, u8 byte, u8* out, u32 capacity);
