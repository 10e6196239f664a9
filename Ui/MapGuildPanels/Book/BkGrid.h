#pragma once
// The page collection grid (layout kind 2): a small dialog with one icon per
// page in rows of three, present pages dragged out and loose page items
// dropped in; and the single page (layout kind 3): one parchment with page
// 1's text and a close button.
#include "Engine/Frame/Fr.h"

enum BkGridChild : u32 { BK_GRID_BACK = 0, BK_GRID_LIST = 1 };
enum BkGridIconChild : u32 { BK_ICON_BACK = 0, BK_ICON_PICTURE = 3 };
enum BkSingleChild : u32 { BK_SINGLE_CORNER = 0, BK_SINGLE_CONTENT = 1 };
enum BkGridMsg : u32 {
    BK_GRID_LIST_MSG_FILL = 64,  // the grid's list: the pages anew
    BK_ICON_MSG_PAGE = 64,       // wparam: page number
    BK_SINGLE_MSG_PAGE = 66,     // the single page's content: wparam page number
};
constexpr u32 BK_PAGE_ICON_FILE = 332775, BK_GRID_BACK_FILE = 332773;
constexpr u32 BK_GRID_DIALOG_FLAGS = 65;

// The payload of a page dragged out of the grid.
struct BkPageDrag {
    u32 bookItem;
    u32 pageIndex;
};
static_assert(sizeof(BkPageDrag) == 8);

// The grid's arrangement: icon i (0 first) of icons iw x ih, three across,
// the first row at the bottom.
FrPoint BkGridIconPos(u32 i, float iw, float ih);
FrSize BkGridMeasure(u32 icons, float iw, float ih);

u32 BkGridProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkGridListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkGridIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkSinglePageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkSinglePageContentProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The grid's list frame (the list control inside BkGridListProc).
FrHandle BkGridGetList(FrHandle grid);
// What an icon holds, for the tests.
struct BkIconState {
    u32 page, armed;
};
u32 BkGridIconGetState(FrHandle icon, BkIconState* out);
i32 BkSinglePageShown(FrHandle layout);  // the content's page, -1 none
