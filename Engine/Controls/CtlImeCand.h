#pragma once
// The input method's candidate list in a frame of the game: up to ten
// labelled rows of one page, page buttons and a page counter for
// horizontal lists, a scroll bar for vertical ones. The edit box forwards
// the input method's records as message 64; choices go back to the input
// method as commands.
#include "Engine/Frame/Fr.h"

constexpr u32 CTL_IME_CAND_ROWS = 10;

enum CtlImeCandChild : u32 {
    CTL_IME_CAND_NEXT = 0,  // ">"
    CTL_IME_CAND_PREV = 1,  // "<"
    CTL_IME_CAND_ROW_FIRST = 2,
    CTL_IME_CAND_ROW_LAST = 11,
    CTL_IME_CAND_SCROLL = 13,
    CTL_IME_CAND_COUNTER = 14,
};

enum CtlImeCandMessage : u32 {
    CTL_IME_CAND_MSG_SET = 64,   // wparam: const CtlImeCandRecord*
    CTL_IME_CAND_MSG_SKIN = 65,  // lparam: CtlImeCandSkin*, answered by skins
};

// Input-method commands the window issues through the graphics device.
enum CtlImeCandCommand : u32 {
    CTL_IME_CMD_CLOSE_CANDIDATES = 2,  // (list, 0)
    CTL_IME_CMD_SELECT = 3,            // (list, index)
    CTL_IME_CMD_SELECT_PAGE = 4,       // (list, index): also the page's start
};

constexpr u32 CTL_IME_NO_SELECTION = 0xFFFFFFFFu;

// strings: `count` terminated strings one after another in `size` bytes.
struct CtlImeCandRecord {
    u32 vertical;
    u32 total;
    u32 firstLabel;
    u32 selected;  // CTL_IME_NO_SELECTION: none shown
    u32 pageStart;
    u32 pageSize;
    u32 count;
    u32 size;
    const char16_t* strings;
};

// Filled with the defaults before the window asks its own chain.
struct CtlImeCandSkin {
    FrMsgProc next, prev, row, scroll, counter;
    float gapPrev, gapScroll, gapCounter;
    float labelWidthHorizontal, minWidthVertical, labelWidthVertical;
};

u32 CtlImeCandProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The default procedures of the children.
u32 CtlImeCandNextProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 CtlImeCandPrevProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 CtlImeCandRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
