#pragma once
// The book window: the pages of one book item, with requests to put a loose
// page in, take a page out and trigger the book's action. The server keeps
// the book; every change comes back as an item update that reopens it.
#include "Engine/Frame/Fr.h"
#include "Engine/Frame/FrGraphics.h"
#include "Text/ConstItem.h"
#include "Text/TextCoded.h"

constexpr u32 BK_BOOK_NONE = 33;
constexpr u32 BK_LAYOUT_NONE = 4;
constexpr u32 BK_LAYOUTS = 4;
constexpr u32 BK_NO_TEXT = 100267;
constexpr u32 BK_CONTENTS_TEXT = 71972;
constexpr u32 BK_MOD_BOOK = 647, BK_MOD_PAGES = 648;
constexpr u32 BK_MAX_PAGES = 32;  // bits of the page mask

enum BkMainMsg : u32 {
    BK_MSG_OPEN = 64,     // wparam: const u32* {book item, sound file id}; the layouts: opened
    BK_MSG_CHANGED = 65,  // the layouts: the same book changed
    BK_MSG_REFRESH = 66,  // the layouts: the bags changed
};
enum BkEvent : u32 {
    BK_EVENT_ITEM_PUT = 0x100000EB,
    BK_EVENT_ITEM_REMOVED = 0x100000EE,  // {inventory, item, ...}
    BK_EVENT_CLOSE = 0x100000F0,         // {sound file id}
    BK_EVENT_ITEM_CHANGED = 0x10000103,  // {item}
    BK_EVENT_PREF_FLAG = 0x1000013D,     // {flag index, value}
};
// Notification codes the layouts raise to the window, with a page number.
enum BkRequest : u32 {
    BK_REQ_CLOSE = 6,
    BK_REQ_ACTION = 7,
    BK_REQ_TAKE_OUT = 8,
    BK_REQ_PUT_IN = 9,
};

// The open book; exists while the window frame is attached.
struct BkContext {
    u32 bookItem;
    u32 bookId;
    u32 bookFlags;
    u32 coverImageFileId;
    u32 titleTextId;
    u32 layout;
    u32 pageSlots;  // page definitions + 1; page 0 is the contents
    u32 pageMask;   // bit n - 1: page n is in the book
};
static_assert(sizeof(BkContext) == 32);

// A page's texts as the server sent them (null when it sent none).
struct BkPageText {
    const TextWord* title;
    const TextWord* hint;
    const TextWord* body;
    const TextWord* cipherText;
};
struct BkPageInfo {
    u32 page;
    u32 looseItem;
    u32 present;
    BkPageText text;
    const ConstBookPage* def;
};

// What the window reads and sends elsewhere; the defaults are the item
// client, the agent view and the interface sounds.
struct BkReaders {
    // 1 when the client holds the item with its name data (never fatal).
    u32 (*itemKnown)(u32 item);
    u32 (*modifier)(u32 item, u32 id);  // 647 (33 absent) and 648 (0 absent)
    // The four strings of (book, page index); 0 and nulls when none came.
    u32 (*pageText)(u32 bookId, u32 pageIndex, const TextWord* out[4]);
    u32 (*itemOfDef)(u32 defId);  // the first own item of it, 0 none
    u32 (*itemDef)(u32 item);     // 0xFFFFFFFF: unknown or unnamed
    const TextWord* (*itemName)(u32 item);  // null: none
    u32 (*sendAction)(u32 book);                          // 104
    u32 (*sendInsert)(u32 book, u32 pageItem, u32 index);  // 105
    u32 (*sendRemove)(u32 book, u32 index);               // 106
    void (*agentSound)(u32 fileId);  // at the own agent
    void (*uiSound)(u32 fileId);
    u32 (*instanceType)();
    HGrTexture (*modelIcon)(u32 modelFileId);
    u32 (*nowMs)();
    u32 (*nextItemOfDef)(u32 defId, u32 after);  // the own item after `after`, 0 none
    // The cipher book's model control: view, light and model file (0: the
    // archive lacks the model, the control goes), and its animations.
    u32 (*modelLoad)(FrHandle model);
    void (*modelPlay)(FrHandle model, u32 key, u32 flags);
};
const BkReaders* BkDefaultReaders();
void BkSetReaders(const BkReaders* readers);  // null: the defaults
const BkReaders& BkR();

// The context (fatal before it exists or when made twice).
void BkContextCreate();
void BkContextDestroy();
BkContext* BkContextGet();
u32 BkContextExists();

// Page helpers over the open book.
const ConstBookPage* BkPageDefGet(u32 page);
u32 BkPageIsPresent(u32 page);
void BkPageTextGet(u32 page, BkPageText* out);
void BkPageInfoGet(u32 page, BkPageInfo* out);
u32 BkLoosePageItem(u32 page);
i32 BkPageOfItem(u32 item);
const TextWord* BkPageTextChoose(const BkPageInfo* info);
const TextWord* BkItemName();
u32 BkPageCount();
u32 BkPageNumberToIndex(u32 page);
// Bits of existing pages only; a dropped bit is logged.
u32 BkPageMaskClip(u32 mask, u32 pageCount);

// Layouts by kind (fatal above 3) and their desired sizes.
FrMsgProc BkLayoutProcGet(u32 kind);
FrSize BkLayoutSize(u32 kind);

u32 BkMainProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Step 1 to 6 of opening (toggle 1: the player used the book).
void BkMainOpen(FrHandle window, u32 bookItem, u32 toggle, u32 soundFileId);
