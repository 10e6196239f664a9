// The book window's controller, its shared record and the page lookups.
#include "Ui/MapGuildPanels/Book/BkMain.h"

#include <bit>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Time.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Mission/MsCli.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSound.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Model/CpsTex.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/MapGuildPanels/Book/BkArt.h"
#include "Ui/MapGuildPanels/Book/BkBookLayout.h"
#include "Ui/MapGuildPanels/Book/BkCipher.h"
#include "Ui/MapGuildPanels/Book/BkGrid.h"
#include "Ui/MapGuildPanels/Book/BkSkins.h"
#include "Ui/Pregame/UiApi.h"

namespace {

// Runs the book window and keeps the one shared record of the open book. Opening an item resolves
// it to a book row, fills the record, picks the layout's child frame and tells it to show the
// book. Requests from the child come up as notifications and go out as item requests, and item
// events later update the record or refresh the child. The page lookups read that record and the
// constant book tables, so they need the window to exist. Everything taken from the game client
// passes through a replaceable table of reader functions.
constexpr u32 kNoDef = 0xFFFFFFFFu;
constexpr u32 kLayoutStyle = 512;
constexpr u32 kCloseKey = 9;
constexpr u32 kPrefCloseKey = 69;
constexpr u32 kAgentSoundFlags = 4;

bool Items() { return ItCliGetContext() != nullptr; }

// An item counts as known only if it exists and has a name key; the key itself is dropped. Without
// an item context the answer is 0 instead of a failed lookup.
u32 Known(u32 item) {
    u32 key = 0;
    return Items() && ItCliItemExists(item) && ItCliGetNameKey(item, &key) ? 1u : 0u;
}

const TextWord* Coded(const char16_t* s) {
    // Server text: only a well-formed coded string is shown.
    if (!s || !*s)
        return nullptr;
    const auto* t = reinterpret_cast<const TextWord*>(s);
    // A malformed string is logged and becomes null, which the callers treat the same as a page
    // without that text.
    if (!TextIsValidCoded(t)) {
        LOG_SRC(2, "BkMain: a page text is not a valid coded string");
        return nullptr;
    }
    return t;
}

constexpr u32 kModelFile = 329762;

u32 LoadModel(FrHandle model) {
    // The control ends the process on a model it cannot load.
    u32 error = 0;
    // The file is opened only to learn whether it can be, and is closed again below; the control
    // later loads the model by name. On failure the model frame has not been touched and 0 is
    // returned.
    HFile file = ArchiveHasDefault() ? FileOpenById(kModelFile, 0, &error) : nullptr;
    if (!file) {
        LOG_SRC(2, "BkMain: the cipher book's model %u is not in the archive", kModelFile);
        return 0;
    }
    HandleCloseSafe(file);
    const float eye[3] = {0, 39.5f, 0};
    Ctl3dModelSetEye(model, eye);
    const float direction[3] = {1, -1, -1};
    const u8 white[3] = {255, 255, 255};
    Ctl3dModelSetLight(model, direction, white, 0.75f, white, 0.1f);
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(kModelFile, name);
    Ctl3dModelSetModel(model, name);
    return 1;
}

// The entries are matched to the fields of BkReaders by position, so their order must follow that
// struct. None of the lambdas captures anything, which lets them serve as plain function pointers.
const BkReaders kDefaults = {
    Known,
    [](u32 item, u32 id) { return ItCliGetItemModifier(item, id); },
    [](u32 bookId, u32 pageIndex, const TextWord* out[4]) -> u32 {
        const char16_t* s[ITCLI_TEXT_STRINGS] = {};
        const u32 found = Items() ? ItCliTextTableGet(bookId, pageIndex, s) : 0;
        // All four outputs are written on every call, with null when nothing was found, so the
        // caller's array holds no leftovers.
        for (u32 i = 0; i < 4; ++i)
            out[i] = found ? Coded(s[i]) : nullptr;
        return found;
    },
    [](u32 defId) -> u32 { return Items() && ItCliHasInventory() ? ItCliFindItemByKey(defId, 0) : 0; },
    [](u32 item) -> u32 {
        u32 key = 0;
        return Items() && ItCliItemExists(item) && ItCliGetNameKey(item, &key) ? key : kNoDef;
    },
    [](u32 item) -> const TextWord* {
        if (!Known(item))
            return nullptr;
        // The name stays null if the composer does not set it, and callers have to allow for that,
        // as the grid icon's tip does.
        const TextWord* name = nullptr;
        const TextWord* detail = nullptr;
        ItCliComposeItemName(item, 0, 0, 0, &name, &detail);
        return name;
    },
    [](u32 book) { return Items() ? ItCliSendItemRequest(book) : 0u; },
    [](u32 book, u32 pageItem, u32 index) { return Items() ? ItCliSendItemPair(book, pageItem, index) : 0u; },
    [](u32 book, u32 index) {
        return Items() ? ItCliSendItemChoice(book, index, ITCLI_BAG_INDEX_ANY, 0xFFFFFFFFu) : 0u;
    },
    [](u32 fileId) {
        // The sound is placed at the player's own agent; without a live one nothing is played.
        const AgentId own = ChCliGetContext() ? ChCliGetPlayerAgentId() : 0;
        if (!own || !AvAgentIsLive(own))
            return;
        float at[3];
        AvGetAgentPosition(own, at);
        AvSoundPlayFile(fileId, at, kAgentSoundFlags);
    },
    [](u32 fileId) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(fileId, name);
        UiPlaySound(name, 0);
    },
    [] { return MsCliGetInstanceType(); },
    [](u32 file) { return LoadUiTexture(file, 0x20000000u, 0, 0); },
    [] { return TimeGetMs(); },
    [](u32 defId, u32 after) -> u32 {
        // Continues a search past a given item, so that item must still exist; otherwise the
        // result is 0, the same as no further match.
        return Items() && ItCliHasInventory() && ItCliItemExists(after) ? ItCliFindItemByKey(defId, after) : 0;
    },
    LoadModel,
    [](FrHandle model, u32 key, u32 flags) { Ctl3dModelPlay(model, key, flags); },
};
// Not null at any time: it starts at the defaults, and BkSetReaders puts them back when given
// null. BkR can therefore dereference it unchecked.
const BkReaders* s_readers = &kDefaults;
// The record lives from the window's OnCreate to its OnDestroy and is null outside that span.
BkContext* s_context = nullptr;

BkContext& Ctx() {
    ASSERT_MSG(s_context, "BkUtil: no book context");
    return *s_context;
}

// Goes by the bookId in the record, so it is for use after BkMainOpen has stored a valid one.
const ConstBookPage* Pages(u32* count) {
    return ConstBookPages(ConstBookGet(Ctx().bookId), count);
}

void CloseKey(FrHandle frame) {
    UiDlgBindCloseKey(frame, 1, 1);
}

void Close(FrHandle frame) {
    if (FrFrameIsValid(frame))
        FrFrameClose(frame);
}

// The controller frame. Its child 0 is the current layout, which BkMainOpen creates and swaps;
// this struct turns events and child requests into calls and passes on the size.
struct Window : CtlObject {
    void OnCreate(FrParam) {
        // The record comes first, because the event handlers below read it through Ctx, which
        // asserts without one.
        BkContextCreate();
        const FrHandle f = Frame();
        for (u32 e : {BK_EVENT_ITEM_PUT, BK_EVENT_ITEM_REMOVED, BK_EVENT_CLOSE, BK_EVENT_ITEM_CHANGED,
                      BK_EVENT_PREF_FLAG})
            FrFrameSubscribe(f, e);
        CloseKey(f);
        FrFrameSetMouseMask(f, 0, 0xFFFFFFFFu);
    }
    void OnDestroy() {
        BkArtFree();
        BkContextDestroy();
    }
    void OnKeyDown(FrParam w) {
        const auto* k = reinterpret_cast<const FrKeyEvent*>(w);
        if (k && k->key == kCloseKey)
            Close(Frame());
    }
    void OnChildNotify(FrParam w) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        // A child can still notify when the record is gone; such requests are dropped here before
        // Ctx would assert.
        if (!n || !s_context)
            return;
        const BkContext& c = Ctx();
        // Only the take-out and put-in requests use this number. A close request sends 0, which
        // BkPageNumberToIndex would reject, so the conversion is left to the cases that need it.
        const u32 page = u32(n->first);
        switch (n->code) {
            case BK_REQ_CLOSE:
                Close(Frame());
                break;
            case BK_REQ_ACTION:
                BkR().sendAction(c.bookItem);
                break;
            case BK_REQ_TAKE_OUT:
                // Requests count pages from 0, so page 3 goes out as index 2. The record is not
                // changed here; the page mask is read anew when the book's item is reported
                // changed.
                BkR().sendRemove(c.bookItem, BkPageNumberToIndex(page));
                break;
            case BK_REQ_PUT_IN:
                // The loose item is looked up at this moment from the page's definition. If there
                // is none any more, nothing is sent.
                if (const u32 item = BkLoosePageItem(page))
                    BkR().sendInsert(c.bookItem, item, BkPageNumberToIndex(page));
                break;
            default:
                break;
        }
    }
    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (const FrHandle child = FrFrameGetChild(Frame(), 0); child && s)
            FrFrameSetRect(child, {0, 0}, {s->clientWidth, s->clientHeight});
    }
    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        const FrHandle child = FrFrameGetChild(Frame(), 0);
        if (!m || !m->wanted || !child)
            return;
        FrFrameMeasure(m->wanted, child, {m->offeredWidth, m->offeredHeight});
    }
    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        const FrHandle f = Frame();
        const auto* p = reinterpret_cast<const u32*>(w);
        switch (msg->id) {
            case BK_MSG_OPEN:
                // The two words are the item and a sound file. The toggle argument is 1, so
                // opening the book that is already open closes it.
                if (p)
                    BkMainOpen(f, p[0], 1, p[1]);
                break;
            case BK_EVENT_ITEM_PUT:
                Refresh();
                break;
            case BK_EVENT_ITEM_REMOVED:
                // The test for a non-zero item matters before any book is open: bookItem is then
                // 0, and an event with 0 would otherwise match and close the window. Removal of
                // any other item may change which loose pages exist, so the layout is refreshed.
                if (p && p[1] == Ctx().bookItem && p[1])
                    Close(f);
                else
                    Refresh();
                break;
            case BK_EVENT_CLOSE:
                if (p && p[0])
                    BkR().agentSound(p[0]);
                Close(f);
                break;
            case BK_EVENT_ITEM_CHANGED:
                // Runs the same path as an open, but without toggle and sound, so the same item is
                // read again instead of being closed.
                if (p && p[0] && p[0] == Ctx().bookItem)
                    BkMainOpen(f, p[0], 0, 0);
                break;
            case BK_EVENT_PREF_FLAG:
                if (p && p[0] == kPrefCloseKey)
                    CloseKey(f);
                break;
            default:
                break;
        }
    }
    // Sends only a message and leaves the record as it is. That is enough for loose items, which
    // the layouts look up afresh.
    void Refresh() {
        if (const FrHandle child = FrFrameGetChild(Frame(), 0))
            FrFrameSend(child, BK_MSG_REFRESH, 0, 0);
    }
};

}  // namespace

const BkReaders* BkDefaultReaders() { return &kDefaults; }
void BkSetReaders(const BkReaders* readers) { s_readers = readers ? readers : &kDefaults; }
const BkReaders& BkR() { return *s_readers; }

void BkContextCreate() {
    // Only one record can exist, so a second book window must not be created before the first is
    // destroyed.
    ASSERT_MSG(!s_context, "BkContext: made twice");
    s_context = static_cast<BkContext*>(MemAlloc(sizeof(BkContext), MEM_FLAG_ZERO, "BkContext", __LINE__));
    *s_context = BkContext{0, BK_BOOK_NONE, 0, 0, 0, BK_LAYOUT_NONE, 0, 0};
}

void BkContextDestroy() {
    if (s_context)
        MemFree(s_context);
    s_context = nullptr;
}

BkContext* BkContextGet() { return &Ctx(); }
u32 BkContextExists() { return s_context ? 1u : 0u; }

// Page numbers start at 1 and the table at 0, so page 1 is entry 0. Page 0 gives null, which
// callers must expect, while a page past the end asserts.
const ConstBookPage* BkPageDefGet(u32 page) {
    if (page == 0)
        return nullptr;
    u32 count = 0;
    const ConstBookPage* pages = Pages(&count);
    ASSERT_MSG(page - 1 < count, "BkUtil: page outside the book");
    return pages + (page - 1);
}

// Page 0 has no bit and counts as present once a book is loaded. For the rest, bit page - 1
// decides: mask 5 means pages 1 and 3, since 5 >> 2 is 1 while 5 >> 1 is 2, with its low bit
// clear. The limit on page keeps the shift in range.
u32 BkPageIsPresent(u32 page) {
    const BkContext& c = Ctx();
    if (page == 0)
        return c.pageSlots != 0 ? 1u : 0u;
    return page <= BK_MAX_PAGES && (c.pageMask >> (page - 1) & 1) ? 1u : 0u;
}

void BkPageTextGet(u32 page, BkPageText* out) {
    const BkContext& c = Ctx();
    *out = BkPageText{};
    if (page == 0)
        return;
    const TextWord* s[4] = {};
    // On failure the fields keep the null they were given above. The page must lie inside the
    // book, or the index conversion asserts.
    if (BkR().pageText(c.bookId, BkPageNumberToIndex(page), s))
        *out = BkPageText{s[0], s[1], s[2], s[3]};
}

void BkPageInfoGet(u32 page, BkPageInfo* out) {
    *out = BkPageInfo{};
    out->page = page;
    out->present = BkPageIsPresent(page);
    // Page 0 ends here with only its number and presence set; def, loose item and texts stay
    // empty.
    if (page == 0)
        return;
    out->def = BkPageDefGet(page);
    out->looseItem = BkLoosePageItem(page);
    BkPageTextGet(page, &out->text);
}

// Gives an item that the player holds for this page, or 0. A page whose definition names no item
// is answered before the inventory is searched.
u32 BkLoosePageItem(u32 page) {
    const ConstBookPage* def = BkPageDefGet(page);
    if (!def || def->itemDefId == kNoDef)
        return 0;
    return BkR().itemOfDef(def->itemDefId);
}

i32 BkPageOfItem(u32 item) {
    // Called only for its assert, so that a missing record shows up even when the item has no
    // definition.
    Ctx();
    const u32 def = BkR().itemDef(item);
    // This return is needed before the search: pages without an item carry the same kNoDef value,
    // and an unreadable item would match the first of them.
    if (def == kNoDef)
        return -1;
    u32 count = 0;
    const ConstBookPage* pages = Pages(&count);
    for (u32 i = 0; i < count; ++i)
        if (pages[i].itemDefId == def)
            return i32(pages[i].pageIndex + 1);
    return -1;
}

// Page 0 is the contents page and has a fixed text. A missing page prefers its hint; without one
// it falls back to the title, which may itself be null.
const TextWord* BkPageTextChoose(const BkPageInfo* info) {
    if (info->page == 0)
        return TextEncodeId(BK_CONTENTS_TEXT);
    if (!info->present && info->text.hint)
        return info->text.hint;
    return info->text.title;
}

const TextWord* BkItemName() { return BkR().itemName(Ctx().bookItem); }

// Valid once a book is open, when pageSlots is the page count plus one for the contents page.
u32 BkPageCount() { return Ctx().pageSlots - 1; }

u32 BkPageNumberToIndex(u32 page) {
    ASSERT_MSG(page != 0 && page < Ctx().pageSlots, "BkUtil: no page index for this page number");
    return page - 1;
}

u32 BkPageMaskClip(u32 mask, u32 pageCount) {
    // Keeps one bit per page: 5 pages give 31, so mask 0x23 is cut to 0x03 and logged. The full
    // count is handled apart because shifting a 32-bit value by 32 is undefined.
    const u32 keep = pageCount >= BK_MAX_PAGES ? 0xFFFFFFFFu : (1u << pageCount) - 1;
    if (mask & ~keep)
        LOG_SRC(2, "BkMain: page mask %08x names pages past the %u of the book", mask, pageCount);
    return mask & keep;
}

FrMsgProc BkLayoutProcGet(u32 kind) {
    ASSERT_MSG(kind < BK_LAYOUTS, "BkMain: no such layout");
    // Indexed by layout kind, in the same order as the sizes in BkLayoutSize. The art kinds that
    // the grid (2) and the single page (3) load follow this numbering too.
    static const FrMsgProc kProcs[BK_LAYOUTS] = {BkBookProc, BkCipherProc, BkGridProc, BkSinglePageProc};
    return kProcs[kind];
}

FrSize BkLayoutSize(u32 kind) {
    ASSERT_MSG(kind < BK_LAYOUTS, "BkMain: no such layout");
    static const FrSize kSizes[BK_LAYOUTS] = {{512, 450}, {512, 490}, {256, 256}, {400, 500}};
    return kSizes[kind];
}

// Opens, toggles or updates a book. With toggle set, the item that is already open closes the
// window; with toggle 0 the same item is read again. All checks come before the first write, so a
// refused item leaves the record of the open book as it was.
void BkMainOpen(FrHandle window, u32 bookItem, u32 toggle, u32 soundFileId) {
    BkContext& c = Ctx();
    // The server names the item: one this client cannot read as a book is
    // refused; an update that makes the open book unreadable closes it.
    const BkReaders& r = BkR();
    // The book modifier is read only from a known item; anything else becomes BK_BOOK_NONE and
    // fails the checks that follow.
    const u32 bookId = bookItem && r.itemKnown(bookItem) ? r.modifier(bookItem, BK_MOD_BOOK) : BK_BOOK_NONE;
    const ConstBookRow* row = bookId < CONST_BOOK_ROWS ? ConstBookGet(bookId) : nullptr;
    // The layout is tested because it later indexes the procedure and size tables, and the id
    // because the row found has to be the book asked for.
    if (!row || row->layout >= BK_LAYOUTS || row->id != bookId) {
        LOG_SRC(2, "BkMain: item %u is no readable book (book %u)", bookItem, bookId);
        if (!toggle && bookItem == c.bookItem)
            Close(window);
        return;
    }
    // Decided before the sound and before any write, so closing by toggle plays nothing.
    if (toggle && bookItem == c.bookItem) {
        Close(window);
        return;
    }
    if (soundFileId)
        r.agentSound(soundFileId);
    u32 count = 0;
    ConstBookPages(row, &count);
    // The record is filled completely before a child is created or told anything, because the
    // layouts read it as they build.
    c.bookItem = bookItem;
    c.bookId = bookId;
    c.bookFlags = row->flags;
    c.titleTextId = row->title;
    c.coverImageFileId = row->coverFileId;
    c.layout = row->layout;
    // One slot more than the pages, for the contents page 0: 9 pages give 10 slots, and valid
    // numbers run from 0 to 9.
    c.pageSlots = count + 1;
    c.pageMask = BkPageMaskClip(r.modifier(bookItem, BK_MOD_PAGES), count);
    ASSERT_MSG(u32(std::popcount(c.pageMask)) <= c.pageSlots, "BkMain: more pages in than the book has");

    const FrMsgProc proc = BkLayoutProcGet(c.layout);
    const u32 message = toggle ? BK_MSG_OPEN : BK_MSG_CHANGED;
    FrHandle child = FrFrameGetChild(window, 0);
    // A child that already runs the right layout is kept and only told of the change. Another
    // layout's child is destroyed first, since both use child id 0.
    if (!child || !FrFrameHasProc(child, proc)) {
        if (child)
            FrFrameDestroy(child);
        // Destroying the child runs its handlers, after which the window itself may be gone.
        if (!FrFrameIsValid(window))
            return;
        child = FrFrameCreate(window, kLayoutStyle, 0, proc, 0, nullptr);
        if (!child || !FrFrameIsValid(child))
            return;
    }
    // Sent last, to a kept child and a new one alike; a new layout shows its book only on
    // receiving this message.
    FrFrameSend(child, message, 0, 0);
}

u32 BkMainProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Window>(msg, wparam, lparam);
}
