#pragma once
// The base of the focusable controls and the focus group that is the body
// of every dialog: clicks and Tab move the keyboard focus between tab stops.
#include "Engine/Frame/Fr.h"

// Class style of the focusable controls.
constexpr u32 CTL_STYLE_TAB_STOP = 0x400;

// Walk flags: backward, and do not offer the start frame's own subtree.
enum CtlWalkFlag : u32 {
    CTL_WALK_BACKWARD = 0x1,
    CTL_WALK_SKIP_START = 0x2,
};
// Returns 1 to end the walk.
using CtlWalkFn = u32 (*)(FrHandle candidate, void* data);

u32 CtlDefProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 CtlDefGroupProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Offers the focusable frames in tab order, children before their parent,
// wrapping inside a focus group, until the callback ends it or the walk
// comes round to its start. A null start does nothing.
void CtlDefFocusWalk(FrHandle start, u32 flags, CtlWalkFn callback, void* data);
// The nearest ancestor that is a focus group, or 0.
FrHandle CtlDefFindGroup(FrHandle frame);
// Focuses the group's first tab stop unless the focus is already inside it.
void CtlDefFocusFirst(FrHandle group);
