#pragma once
// The game window's messages become input records here; key codes name a
// key by its position on a US English keyboard, whatever the layout.
#include "Base/rtl/Types.h"
#include "Platform/PlatWindow.h"

// Six words; the data word holds an index or a value, never a pointer, as
// records are written to files.
struct OsInputRecord {
    u32 kind;
    u32 x;
    u32 y;
    u32 value;
    u32 flags;
    u32 data;
};
static_assert(sizeof(OsInputRecord) == 24);

enum OsInputKind : u32 {
    OS_INPUT_CHAR = 0,
    OS_INPUT_DEVICE = 1,
    OS_INPUT_PROGRAM_0 = 2,
    OS_INPUT_PROGRAM_1 = 3,
    OS_INPUT_CANDIDATE_CHANGE = 4,
    OS_INPUT_CANDIDATE_OPEN = 5,
    OS_INPUT_CANDIDATE_CLOSE = 6,
    OS_INPUT_IME_CHAR = 7,
    OS_INPUT_IME_STATE = 8,
    OS_INPUT_IME_PRIVATE = 9,
    OS_INPUT_IME_OTHER = 10,
    OS_INPUT_COMPOSITION = 12,
    OS_INPUT_KEY_DOWN = 13,
    OS_INPUT_KEY_UP = 14,
    OS_INPUT_KILL_FOCUS = 15,
    OS_INPUT_BUTTON_DOWN = 16,
    OS_INPUT_MOUSE_LEAVE = 17,
    OS_INPUT_MOUSE_MOVE = 18,
    OS_INPUT_BUTTON_UP = 19,
    OS_INPUT_CAPTURE_LOST = 20,
    OS_INPUT_WHEEL = 21,
    OS_INPUT_MOVE = 22,
    OS_INPUT_ACTIVATE_APP = 23,
    OS_INPUT_ACTIVATE = 24,
    OS_INPUT_SET_FOCUS = 25,
    OS_INPUT_SIZE = 26,
    OS_INPUT_TIMER = 27,
};

constexpr u32 OS_KEY_ALT = 0, OS_KEY_CTRL = 1, OS_KEY_SHIFT = 2, OS_KEY_CAPS_LOCK = 5;
constexpr u32 OS_KEY_ENTER = 20, OS_KEY_F1 = 32, OS_KEY_F4 = 35, OS_KEY_PRINT_SCREEN = 16;
constexpr u32 OS_KEY_UNKNOWN = 116;

// A queued window message. extra: a block owned by the entry (a record for
// message 0x8004, the input-method layer's data for others), freed once
// translated or dropped; a candidate or reading record made from the entry
// takes it over (see OsInputTakeBlock).
struct OsInputEntry {
    PlatWnd window;
    u32 message;
    uintptr_t wParam;
    intptr_t lParam;
    void* extra;
};

// The input-method layer's hooks; null members (or a null layer) pass
// messages through untouched.
struct OsImeLayer {
    intptr_t (*preprocess)(PlatWnd wnd, u32 msg, uintptr_t wParam, intptr_t lParam);
    // Takes one thread message; *consumed when the layer handled it.
    bool (*getMessage)(PlatMsg* out, bool* consumed);
    u32 (*translate)(const OsInputEntry* entry, OsInputRecord* out);
    u32 (*translateProgram)(const OsInputEntry* entry, OsInputRecord* out);
    void (*onFocus)(bool gained);
    // What the focused edit box tells the layer.
    void (*setText)(const char16_t* text, u32 count);
    u32 (*setSelection)(u32 cursor, u32 start, u32 end);
    void (*setCaretRect)(i32 left, i32 top, i32 right, i32 bottom);
};
void OsInputSetImeLayer(const OsImeLayer* layer);
// From the layer's preprocess hook: the block goes with the message being
// queued (freed with MemFree when nobody takes it).
void OsInputAttachData(void* block);
// Records carry their blocks as numbers, as records are written to files:
// the layer keeps a block for a record (data word, never 0), the reader of
// the record takes it back once (null for a number not kept).
u32 OsInputKeepBlock(void* block);
void* OsInputTakeBlock(u32 data);

// The focused edit box's text (count with the terminator), selection and
// caret rectangle (window pixels) for the attached input-method layer; none
// attached, they do nothing (the selection answers 0).
void OsImeSetText(const char16_t* text, u32 count);
u32 OsImeSetSelection(u32 cursor, u32 start, u32 end);
void OsImeSetCaretRect(i32 left, i32 top, i32 right, i32 bottom);

// The game window procedure's body.
intptr_t OsInputWndMessage(PlatWnd wnd, u32 msg, uintptr_t wParam, intptr_t lParam);
void OsInputPostMessage(const OsInputEntry* entry);
// One message straight to a record, for windows other than the game's.
// 1 with a record.
u32 OsInputTranslate(const OsInputEntry* entry, OsInputRecord* out);
// 1 when a thread message was handled (*quit = 1 for quit), 0 when none waited.
u32 OsInputPumpOne(u32* quit);
// 1 with a record, 0 when the queue is empty.
u32 OsInputNext(OsInputRecord* out);
// After each presented frame: entries read, and entries left unread over two
// frame ends, go.
void OsInputEndFrame(PlatWnd wnd);

u32 OsKeyFromMessage(uintptr_t wParam, intptr_t lParam);
// What the key at that position produces in the current layout, 0 for none.
char16_t OsKeyToChar(u32 code);
u32 OsKeyIsDown(u32 code);     // OS_KEY_SHIFT only
// Any key code: whether the physical key is held now (0 for unknown codes).
u32 OsKeyCodeIsDown(u32 code);
u32 OsKeyIsToggled(u32 code);  // OS_KEY_CAPS_LOCK only
// Relative mouse mode: moves report motion from the clip centre.
u32 OsMouseLock();
void OsMouseUnlock();
// Queue a Page Down or Page Up press and release for the game window.
void OsInputPagePress(bool down);

// Test hook: empty queue, no buttons, no capture, absolute mode.
void OsInputTestReset();
