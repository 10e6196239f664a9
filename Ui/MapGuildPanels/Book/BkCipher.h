#pragma once
// The cipher book (layout kind 1): the book's 3D model beside a panel that
// slides open. While the book holds no page the panel is the cipher page,
// where a loose page item is dropped or picked and its cipher text read;
// once a page is in, the panel reads it, with a button to take it out.
#include "Engine/Frame/Fr.h"

enum BkCipherChild : u32 {
    BK_CIPHER_CORNER = 0,
    BK_CIPHER_MODEL = 1,
    BK_CIPHER_PAGE_HOST = 2,
    BK_CIPHER_READER_HOST = 3,
    BK_CIPHER_SIDE = 4,
};
enum BkCipherPageChild : u32 {
    BK_CPAGE_TEXT = 0,
    BK_CPAGE_DIVIDER = 1,
    BK_CPAGE_PICTURE = 2,
    BK_CPAGE_LIST = 3,
    BK_CPAGE_NAME = 4,
    BK_CPAGE_HINT = 5,
};
enum BkReaderChild : u32 { BK_READER_TAKE_OUT = 0, BK_READER_DIVIDER = 1, BK_READER_BODY = 2, BK_READER_TITLE = 4 };
enum BkCipherMsg : u32 {
    BK_CPAGE_MSG_REFRESH = 66,   // wparam: const u32* {first, last, kind}
    BK_CLIST_MSG_PAGE = 64,      // wparam: page number
    BK_READER_MSG_PAGE = 66,     // wparam: page number
    BK_READER_MSG_BUTTON = 67,   // wparam: 1 shows the take-out button
};
constexpr u32 BK_CIPHER_CLOSE_SEQUENCE = 0x30502BC2, BK_CIPHER_CLOSE_FLAGS = 4;
constexpr u32 BK_CIPHER_NO_SELECTION_TEXT = 72194;
constexpr u32 BK_DRAG_ITEM = 5, BK_DRAG_PAGE = 1;
constexpr u32 BK_DROP_ACCEPT = 3, BK_DROP_REFUSE = 0;

// The panel's opening motion.
struct BkCipherMotion {
    float smoothing = 1.0f;
    float openness = 1.0f;
    float openTarget = 1.0f;
    float velocity = 0.0f;
};
// One critically damped step of dt seconds.
void BkCipherMotionStep(BkCipherMotion* m, float dt);
// Where the side picture, the active panel and the corner button go for a
// window of w x h.
struct BkCipherPlacement {
    u32 sideShown;
    float sideWidth, sideHeight, sideScroll;
    float panelX, panelY, panelWidth, panelHeight, panelScroll;
    float buttonX, buttonY;
};
void BkCipherPlace(float openness, float w, float h, BkCipherPlacement* out);

// A clipping frame holding one content frame (child 0, the procedure given
// as creation parameter) at a size of its own; class messages go on to it
// and its notifications up to the host's parent.
u32 BkContentHostProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
void BkContentHostSetSize(FrHandle host, FrSize size);
FrHandle BkContentHostGet(FrHandle host);

u32 BkCipherProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkCipherPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkCipherListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 BkCipherReaderProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The controller's state, for the tests.
struct BkCipherState {
    u32 open;
    i32 selectedItem;
    u32 shownPage;
    BkCipherMotion motion;
};
u32 BkCipherGetState(FrHandle layout, BkCipherState* out);
