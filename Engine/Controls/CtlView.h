#pragma once
// The scroll view: one content frame of any class in a viewport, with a
// horizontal and a vertical scroll bar as the content needs them. Class
// messages the view does not own go on to the content, so a window can
// treat the view as the content itself.
#include "Engine/Frame/Fr.h"

enum CtlViewStyle : u32 {
    CTL_VIEW_LOW_CONTENT_AT_BOTTOM = 0x800,
    CTL_VIEW_NARROW_CONTENT_AT_RIGHT = 0x1000,
    CTL_VIEW_HSCROLL_BOTTOM = 0x2000,
    CTL_VIEW_VSCROLL_LEFT = 0x4000,
    CTL_VIEW_VSCROLL_RIGHT = 0x8000,
    CTL_VIEW_HSCROLL_TOP = 0x10000,
    CTL_VIEW_KEEP_BARS = 0x20000,
};

enum CtlViewMessage : u32 {
    CTL_VIEW_MSG_SHOW_EXTRA = 0x7FFFFFF3,    // wparam: 1 show, 0 hide
    CTL_VIEW_MSG_SET_Y = 0x7FFFFFF4,         // wparam: position
    CTL_VIEW_MSG_SET_CONTENT = 0x7FFFFFF5,   // wparam: const CtlViewContent*
    CTL_VIEW_MSG_SET_STEP = 0x7FFFFFF6,      // wparam: line step
    CTL_VIEW_MSG_SET_X = 0x7FFFFFF7,         // wparam: position
    CTL_VIEW_MSG_SET_EXTRA = 0x7FFFFFF8,     // wparam: const CtlViewContent*
    CTL_VIEW_MSG_MAKE_VISIBLE = 0x7FFFFFF9,  // wparam: const FrRect* of the content
    CTL_VIEW_MSG_SHOW_BARS = 0x7FFFFFFA,     // wparam: flag
    CTL_VIEW_MSG_GET_Y = 0x7FFFFFFB,         // lparam: CtlViewBarState*
    CTL_VIEW_MSG_GET_CONTENT = 0x7FFFFFFC,   // lparam: FrHandle*
    CTL_VIEW_MSG_BAR_SKIN = 0x7FFFFFFD,      // lparam: FrMsgProc*, answered by skins
    CTL_VIEW_MSG_GET_X = 0x7FFFFFFE,         // lparam: CtlViewBarState*
    CTL_VIEW_MSG_GET_EXTRA = 0x7FFFFFFF,     // lparam: FrHandle*
};

// Notification: the content's size changed in a layout (first: const
// CtlViewSizeChange*).
constexpr u32 CTL_VIEW_CONTENT_SIZE = 0x7FFFFFFF;

enum CtlViewChild : u32 {
    CTL_VIEW_VIEWPORT = 0,
    CTL_VIEW_EXTRA = 1,
    CTL_VIEW_HBAR = 2,
    CTL_VIEW_VBAR = 3,
};

struct CtlViewContent {
    u32 style;
    FrMsgProc proc;
    FrParam param;
};

struct CtlViewBarState {
    u32 page;
    i32 min, max, pos;
};
static_assert(sizeof(CtlViewBarState) == 16);

struct CtlViewSizeChange {
    FrSize before;
    CtlViewBarState hBefore, vBefore;
    FrSize after;
    CtlViewBarState hAfter, vAfter;
};
static_assert(sizeof(CtlViewSizeChange) == 80);

// Creation parameter: a content record, or null.
u32 CtlViewProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

void CtlViewSetScrollY(FrHandle view, i32 pos);
void CtlViewSetScrollX(FrHandle view, i32 pos);
void CtlViewSetContent(FrHandle view, const CtlViewContent* content);
void CtlViewSetExtra(FrHandle view, const CtlViewContent* content);
void CtlViewMakeVisible(FrHandle view, const FrRect* rect);
void CtlViewGetScrollY(FrHandle view, CtlViewBarState* out);
void CtlViewGetScrollX(FrHandle view, CtlViewBarState* out);
FrHandle CtlViewGetContent(FrHandle view);
FrHandle CtlViewGetExtra(FrHandle view);
