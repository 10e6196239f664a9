#pragma once
// The two-page book (layout kind 0): two leaves turned by the page-turn
// state, each with the contents pages or a page's two halves, and the two
// corner buttons (close, back to the contents).
#include "Engine/Frame/Fr.h"
#include "Ui/MapGuildPanels/Book/BkBook.h"

enum BkBookChild : u32 { BK_BOOK_LEAF_0 = 0, BK_BOOK_LEAF_1 = 1, BK_BOOK_CLOSE = 2, BK_BOOK_CONTENTS = 3 };
enum BkLeafChild : u32 {
    BK_LEAF_LEFT = 0,
    BK_LEAF_RIGHT = 1,
    BK_LEAF_SHADE_A = 2,
    BK_LEAF_SHADE_B = 3,
    BK_LEAF_TOC_LEFT = 4,
    BK_LEAF_TOC_RIGHT = 5,
};
enum BkLeftChild : u32 { BK_LEFT_TAKE_OUT = 0, BK_LEFT_ACTION = 1, BK_LEFT_DIVIDER = 2, BK_LEFT_PICTURE = 3, BK_LEFT_NAME = 4 };
enum BkRightChild : u32 {
    BK_RIGHT_INSERT = 0,
    BK_RIGHT_DIVIDER = 1,
    BK_RIGHT_MISSING_PICTURE = 2,
    BK_RIGHT_BODY = 3,
    BK_RIGHT_INSERT_TEXT = 4,
    BK_RIGHT_TITLE = 5,
    BK_RIGHT_MISSING_TEXT = 6,
    BK_RIGHT_NUMBER = 7,
};
enum BkLeafMsg : u32 {
    BK_LEAF_MSG_PLACE = 64,  // leaf: const BkLeafPlace*; strips: the mirror flag
    BK_LEAF_MSG_PAGE = 65,   // wparam: page number, -1 none
    BK_RIGHT_MSG_MISSING = 64,  // wparam: 1 when the page is missing
    BK_HALF_MSG_PAGE = 66,      // wparam: page number
};
struct BkLeafPlace {
    float position;
    u32 onTop;
    u32 direction;
};

u32 BkBookProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkLeafProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkPageLeftProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkPageRightProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkMissingPictureProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The layout's state, for the tests.
struct BkBookSnapshot {
    BkBook book;
    BkLeafRecord leaves[2];
};
u32 BkBookGetSnapshot(FrHandle layout, BkBookSnapshot* out);
