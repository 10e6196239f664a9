#pragma once
// The edit box: single-line and multi-line text entry with a caret and a
// selection, a character rule per style, the clipboard, a placeholder, and
// input-method compositions shown inside the text.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum CtlEditStyle : u32 {
    CTL_EDIT_LETTERS = 0x800,
    CTL_EDIT_LOWER = 0x1000,
    CTL_EDIT_UPPER = 0x2000,  // with CTL_EDIT_LOWER: capital after a blank
    CTL_EDIT_NO_PASTE = 0x4000,
    CTL_EDIT_IME = 0x8000,
    CTL_EDIT_HIDE_SCROLL_BAR = 0x10000,
    CTL_EDIT_MULTI_LINE = 0x20000,
    CTL_EDIT_FOLD_BLANKS = 0x40000,
    CTL_EDIT_NO_LINE_FEED = 0x80000,
    CTL_EDIT_NO_BLANK = 0x100000,
    CTL_EDIT_DIGITS = 0x200000,
    CTL_EDIT_PASSWORD = 0x400000,
    CTL_EDIT_KEEP_SELECTION = 0x800000,
};

enum CtlEditMessage : u32 {
    CTL_EDIT_MSG_GET_READ_ONLY = 64,   // lparam: u32*
    CTL_EDIT_MSG_GET_TEXT = 65,        // wparam: buffer size; lparam: char16_t*
    CTL_EDIT_MSG_GET_LENGTH = 66,      // lparam: u32*
    CTL_EDIT_MSG_SET_CHAR_LIST = 67,   // wparam: const CtlEditCharList*
    CTL_EDIT_MSG_SET_CAPACITY = 68,    // wparam: units with the terminator
    CTL_EDIT_MSG_SET_READ_ONLY = 69,   // wparam: flag
    CTL_EDIT_MSG_SET_PLACEHOLDER = 70, // wparam: coded string or null
    CTL_EDIT_MSG_SET_SELECTION = 71,   // wparam: const CtlEditSelection*
    CTL_EDIT_MSG_SET_TEXT = 72,        // wparam: const char16_t*
    CTL_EDIT_MSG_DRAW_TEXT = 73,       // wparam: FrTextDrawRecord*, to the box's own chain
    CTL_EDIT_MSG_CAPS_HINT = 74,       // lparam: CtlEditCapsHint*, answered by skins
    CTL_EDIT_MSG_CHILD_PROCS = 75,     // lparam: CtlEditChildProcs*, answered by skins
};

enum CtlEditNotify : u32 {
    CTL_EDIT_CHANGED = 6,
    CTL_EDIT_FOCUSED = 7,
    CTL_EDIT_UNFOCUSED = 8,
    CTL_EDIT_ENTER = 9,
    CTL_EDIT_ESCAPE = 10,
    CTL_EDIT_TAB = 11,
};

// Paint kinds the box sends to its own chain (message 1). Marks of value v
// are kind v + 2, clauses of attribute a kind a + 5.
enum CtlEditPaintKind : u32 {
    CTL_EDIT_PAINT_BACKGROUND = 0,
    CTL_EDIT_PAINT_CARET = 1,
    CTL_EDIT_PAINT_MARK_FIRST = 3,
    CTL_EDIT_PAINT_CLAUSE_FIRST = 5,
    CTL_EDIT_PAINT_INDICATOR = 12,
    CTL_EDIT_PAINT_SELECTION = 13,
};

// Child ids.
enum CtlEditChild : u32 {
    CTL_EDIT_CHILD_SCROLL_BAR = 0,
    CTL_EDIT_CHILD_CANDIDATES = 1,
    CTL_EDIT_CHILD_READING = 2,
    CTL_EDIT_CHILD_CAPS_HINT = 3,
};

// Input-method commands the box issues through the graphics device.
enum CtlEditImeCommand : u32 {
    CTL_EDIT_IME_DISABLE = 0,
    CTL_EDIT_IME_ENABLE = 1,
    CTL_EDIT_IME_CLOSE_CANDIDATES = 2,
    CTL_EDIT_IME_CANCEL = 5,
    CTL_EDIT_IME_COMPLETE = 6,
};

// A clause of a composition: character indexes into the text and the input
// method's attribute (1 and 3 are target clauses).
struct CtlEditClause {
    u32 start, end, attribute;
};
static_assert(sizeof(CtlEditClause) == 12);

struct CtlEditCharList {
    u32 count;
    const u32* marks;
};
struct CtlEditSelection {
    u32 caret, anchor;
};
struct CtlEditCapsHint {
    const TextWord* text;  // null: no hint
    FrMsgProc proc;        // pushed on the hint when not null
};
struct CtlEditChildProcs {
    FrMsgProc candidates, reading, scrollBar;
};

// Creation parameter: ignored.
u32 CtlEditProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Copies at most size - 1 characters and a terminator.
void CtlEditGetText(FrHandle frame, u32 size, char16_t* buffer);
u32 CtlEditGetLength(FrHandle frame);
void CtlEditSetCharList(FrHandle frame, u32 count, const u32* marks);
void CtlEditSetSelection(FrHandle frame, u32 caret, u32 anchor);
void CtlEditSetText(FrHandle frame, const char16_t* text);
// The edit box that has the keyboard focus, or 0.
FrHandle CtlEditGetFocused();
