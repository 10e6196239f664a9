#pragma once
// The credits: per chapter a list of categories, each a title, a subtitle,
// centred lines and two columns of roles and names, all from the compiled
// credits table's texts. Browsable with a chapter chooser (style 0x400), or
// a roll that scrolls one chapter up the screen and closes at its end.
#include "Engine/Frame/Fr.h"
#include "Text/ConstWorld.h"

constexpr u32 CREDITS_MSG_CHAPTER = 64;  // wparam: chapter
constexpr u32 CREDITS_BROWSABLE = 0x400;
constexpr u32 CREDITS_CHAPTERS = 5;
constexpr u32 CREDITS_NO_TEXT = 100267;
constexpr float CREDITS_ROLL_SPEED = 0.016f;  // pixels per millisecond

enum : u32 { CREDITS_LIST = 0, CREDITS_CHOOSER = 1 };
// Children of a category.
enum : u32 {
    CREDITS_TITLE = 0,
    CREDITS_SUBTITLE = 1,
    CREDITS_LINE_FIRST = 2,
    CREDITS_LINE_LIMIT = 0x1000002,
    CREDITS_CELL_FIRST = 0x1000003,  // then left and right in turn
    CREDITS_CELL_LIMIT = 0x11000003,
};
// Text request tags.
constexpr u32 CREDITS_TAG_LINES = 2, CREDITS_TAG_CELLS = 0x1000003;

// What the credits read; the defaults are the compiled table and the clock.
struct CreditsReaders {
    const ConstKeyedRecord* (*next)(u32 chapter, u32* cursor);  // null past the chapter
    u32 (*now)();                                               // milliseconds
};
const CreditsReaders* CreditsDefaultReaders();
void CreditsSetReaders(const CreditsReaders* r);  // null: the defaults

// The game view's children 2 (the roll) and 3 (the dialog).
u32 CreditsListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// A list item; creation parameter: the table entry, required.
u32 CreditsCategoryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
