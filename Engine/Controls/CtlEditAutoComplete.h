#pragma once
// An edit box that knows a set of candidates: while the player types, a
// drop list shows the candidates that start with the text, the first of
// them completes the text inline (the completed part selected), Up and
// Down walk the list and Enter or a click takes an entry.
#include "Engine/Frame/Fr.h"

enum CtlEditAutoCompleteStyle : u32 {
    CTL_EDIT_AC_ALWAYS = 0x1000000,  // the list also opens on focus and for an empty text
};

enum CtlEditAutoCompleteMessage : u32 {
    CTL_EDIT_AC_MSG_SET = 76,      // wparam: const CtlEditAutoCompleteSet*
    CTL_EDIT_AC_MSG_METRICS = 77,  // lparam: CtlEditAutoCompleteMetrics*, answered by skins
};

// strings: terminated strings one after another, `length` units in all.
struct CtlEditAutoCompleteSet {
    const char16_t* strings;
    u32 unused;
    u32 length;
};

// Filled with the defaults before the box asks its own chain.
struct CtlEditAutoCompleteMetrics {
    FrMsgProc row;   // procedure of the rows
    FrMsgProc list;  // procedure of the drop list
    float left;      // left offset of the list
    float extraWidth;
    float gapAbove;  // when placed above the box
    float gapBelow;
    float maxHeight;
};

u32 CtlEditAutoCompleteProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

void CtlEditAutoCompleteSetCandidates(FrHandle frame, const char16_t* strings, u32 length);
