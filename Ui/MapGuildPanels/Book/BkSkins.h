#pragma once
// The book window's shared controls: the page picture, the page paper, the
// small and corner buttons, the text styles, the scroll view with its skin
// and the contents pages with their entries.
#include "Engine/Frame/Fr.h"

enum BkSkinMsg : u32 {
    BK_IMAGE_MSG_SET = 64,      // wparam: const BkImageRequest*
    BK_BACK_MSG_STATE = 64,     // wparam: state 0 or 1
    BK_BACK_MSG_KIND = 65,      // wparam: kind; 2 draws nothing
    BK_TOC_MSG_REFRESH = 66,    // wparam: const u32* {first, end, second}
    BK_ENTRY_MSG_PAGE = 64,     // wparam: page number
    BK_SMALL_MSG_STATE = 75,    // wparam: 0-2, 3 follows the mouse
    BK_SMALL_MSG_KIND = 76,     // wparam: image row 0-5
};
struct BkImageRequest {
    u32 fromFile;  // 1: a texture file, 0: a model file's icon
    u32 imageId;
    u32 mode;      // 0: 64 x 64, 1: 240 x 330
    u32 dimmed;
};
// Children of a contents page and of an entry.
enum BkTocChild : u32 { BK_TOC_DIVIDER = 0, BK_TOC_COVER = 1, BK_TOC_LIST = 2, BK_TOC_TITLE = 3, BK_TOC_NAME = 4 };
enum BkEntryChild : u32 { BK_ENTRY_BUTTON = 0, BK_ENTRY_LINK = 1, BK_ENTRY_LEADER = 2, BK_ENTRY_NUMBER = 3 };
constexpr u32 BK_LINK_COLOUR = 0xFF054B50, BK_LINK_HOVER = 0xFF09828B;
// Archive files of the button and scroll-bar sheets and the book cursor.
constexpr u32 BK_SMALL_SHEET = 332772, BK_TURN_SHEET_A = 332774, BK_TURN_SHEET_B = 332776;
constexpr u32 BK_SCROLL_SHEET = 332778;

u32 BkPageImageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkPageBackProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkButtonSmallProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkButtonTurnProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkTextStyle12Proc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkTextStyle13Proc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkTextStyle14Proc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkMarkupStyle12Proc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkViewProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkScrollSkinProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkTocProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkTocEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The small button's image for a state other than 3.
u32 BkButtonSmallImage(u32 kind, u32 state);
// What a contents page and an entry show, for the tests.
struct BkTocState {
    u32 empty, second;
};
u32 BkTocGetState(FrHandle page, BkTocState* out);
struct BkSmallState {
    u32 state, kind;
};
u32 BkButtonSmallGetState(FrHandle button, BkSmallState* out);
