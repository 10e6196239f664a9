#pragma once
// Tabbed pages: each page is a child frame of any class with child id p,
// its tab a click-on-press button with child id ~p. One page is shown; the
// tabs line the upper edge, narrowed to one row or wrapped onto several,
// the selected one lifted above the others. Skins answer the metrics (72)
// and give the procedures pushed onto every tab and page.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum CtlPageStyle : u32 {
    CTL_PAGE_SINGLE_TAB = 0x800,      // at most one page: no tab, the page fills the control
    CTL_PAGE_HEIGHT_OF_SHOWN = 0x2000,  // measured height follows the selected page
    CTL_PAGE_WIDTH_OF_SHOWN = 0x4000,   // measured width follows the selected page
    CTL_PAGE_WRAP_TABS = 0x8000,
};

enum CtlPageMessage : u32 {
    CTL_PAGE_MSG_ADD = 64,          // wparam: const CtlPageRecord*; lparam: FrHandle* or null
    CTL_PAGE_MSG_DISABLE_TAB = 65,  // wparam: page id
    CTL_PAGE_MSG_ENABLE_TAB = 66,   // wparam: page id
    CTL_PAGE_MSG_GET_SELECTED = 67, // lparam: i32*, -1 none
    CTL_PAGE_MSG_GET_PAGE = 68,     // wparam: page id; lparam: FrHandle*
    CTL_PAGE_MSG_PAGE_OF_TAB = 69,  // wparam: tab id; lparam: i32*
    CTL_PAGE_MSG_TAB_ENABLED = 70,  // wparam: page id; lparam: u32*
    CTL_PAGE_MSG_SELECT = 71,       // wparam: page id, not notified
    CTL_PAGE_MSG_METRICS = 72,      // wparam: 1 in single-tab mode; lparam: CtlPageMetrics*, zeroed
};

enum CtlPageNotify : u32 {
    CTL_PAGE_SELECTED = 6,  // first: the page id; only for a tab click
    CTL_PAGE_NOTICE = 7,    // first: const CtlPageNotice* of a page's notification
};

struct CtlPageRecord {
    const TextWord* label;  // the tab's
    u32 style;
    i32 id;  // >= 0
    FrMsgProc proc;
    FrParam param;
};

struct CtlPageMetrics {
    FrMsgProc pageProc;  // pushed onto every page, or null
    FrMsgProc tabProc;   // pushed onto every tab, or null
    float left;          // of the tab row
    float gap;           // after each tab
    float spacing;       // between the tab rows and the pages
    float tabHeight;
    float minTabWidth;
};

struct CtlPageNotice {
    i32 page;
    u32 code;
    FrParam first;
};

u32 CtlPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

FrHandle CtlPageAddPage(FrHandle frame, const CtlPageRecord* page);
FrHandle CtlPageGetPage(FrHandle frame, i32 page);
i32 CtlPageIdOfTab(FrHandle frame, i32 tab);
u32 CtlPageIsTabEnabled(FrHandle frame, i32 page);
i32 CtlPageGetSelected(FrHandle frame);
