// The book window on the recording back end with recording item readers:
// the book table and page model, opening and closing, the requests, the
// contents pages and the routing of the shared controls.
#include <map>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/MapGuildPanels/Book/BkArt.h"
#include "Ui/MapGuildPanels/Book/BkBookLayout.h"
#include "Ui/MapGuildPanels/Book/BkCipher.h"
#include "Ui/MapGuildPanels/Book/BkGrid.h"
#include "Ui/MapGuildPanels/Book/BkMain.h"
#include "Ui/MapGuildPanels/Book/BkSkins.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace bkmaintest {

using namespace ctltest;

// Stands for an item without a known definition, and is also what the reader returns for an item
// that does not exist.
constexpr u32 kNoDef = 0xFFFFFFFFu;
constexpr u32 kPageDefBase = 0x50000;  // the demo table's loose page items

// The item client as the window sees it.
struct Items {
    // As it is by default, an item has name data but is neither a book nor a page, so each test
    // fills in just what it needs.
    struct Item {
        u32 book = BK_BOOK_NONE;
        u32 mask = 0;
        u32 def = kNoDef;
        bool named = true;
    };
    std::map<u32, Item> items;
    std::map<u32, u32> owned;  // definition -> first own item
    // Keyed by book id and page index counted from 0. Each entry needs four strings, since the
    // reader takes elements 0 to 3 without asking for the size.
    std::map<std::pair<u32, u32>, std::vector<std::u16string>> texts;
    // One line per request in the order sent: "104 book", "105 book page index" and "106 book
    // index", where book and page are item ids.
    std::vector<std::string> sent;
    std::vector<u32> agentSounds;
};
// A function-local static, because the readers below are plain functions without state. SetUp
// replaces the content, so nothing carries over from test to test.
Items& S() {
    static Items s;
    return s;
}

// An empty string becomes null, the form in which the window sees an absent text. The pointer is
// good for as long as the string itself is neither changed nor destroyed.
const TextWord* Str(const std::u16string& s) {
    return s.empty() ? nullptr : reinterpret_cast<const TextWord*>(s.c_str());
}

// Filled by position, so the order must match the fields of BkReaders. The lookups answer from
// S(), and the requests are written down there and reported as sent.
const BkReaders kReaders = {
    [](u32 item) -> u32 { return S().items.count(item) && S().items[item].named ? 1 : 0; },
    [](u32 item, u32 id) -> u32 {
        // Uses at(), which throws for an unknown item, so a test fails if the window asks for
        // modifiers before it has checked that the item is there.
        const Items::Item& i = S().items.at(item);
        return id == BK_MOD_BOOK ? i.book : i.mask;
    },
    [](u32 book, u32 index, const TextWord* out[4]) -> u32 {
        const auto it = S().texts.find({book, index});
        // All four pointers are written even when the book has no such page text, so the caller
        // does not read stale ones.
        for (u32 k = 0; k < 4; ++k)
            out[k] = it == S().texts.end() ? nullptr : Str(it->second[k]);
        return it != S().texts.end() ? 1 : 0;
    },
    [](u32 def) -> u32 { return S().owned.count(def) ? S().owned[def] : 0; },
    [](u32 item) -> u32 { return S().items.count(item) ? S().items[item].def : kNoDef; },
    [](u32) -> const TextWord* { return TextEncodeId(4); },
    [](u32 book) -> u32 {
        S().sent.push_back("104 " + std::to_string(book));
        return 1;
    },
    [](u32 book, u32 page, u32 index) -> u32 {
        S().sent.push_back("105 " + std::to_string(book) + " " + std::to_string(page) + " " + std::to_string(index));
        return 1;
    },
    [](u32 book, u32 index) -> u32 {
        S().sent.push_back("106 " + std::to_string(book) + " " + std::to_string(index));
        return 1;
    },
    [](u32 file) { S().agentSounds.push_back(file); },
    [](u32) {},
    [] { return 0u; },
    [](u32) -> HGrTexture { return nullptr; },
    [] { return 0u; },
    [](u32, u32) -> u32 { return 0; },
    [](FrHandle) -> u32 { return 0; },
    [](FrHandle, u32, u32) {},
};

void NoBroadcast(u32, const void*, u32) {}
void NoTimer(EvtTimerFn, u32, float) {}
void NoKill(EvtTimerFn, u32) {}

class Book : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        static PrNeighbours n;
        // Copied again for each test, while the storage is static because the table stays in use
        // after SetUp returns.
        n = *PrDefaultNeighbours();
        n.broadcast = NoBroadcast;
        n.setTimer = NoTimer;
        n.killTimer = NoKill;
        PrSetNeighbours(&n);
        PrLoad();
        S() = Items{};
        // The readers are set before the window exists, and TearDown clears them after it is gone,
        // so the window has them for its whole life.
        BkSetReaders(&kReaders);
        // Book item 7 reads book 0 (four pages), item 8 book 8 (eighteen),
        // item 9 book 1 (a single page layout), item 10 book 24 (cover).
        S().items[7] = {0, 0b0101};
        S().items[8] = {8, 0};
        S().items[9] = {1, 0b1};
        S().items[10] = {24, 0b11};
        S().items[11] = {3, 0b1};  // cipher books 3 and 12
        S().items[12] = {12, 0};
        view = Parent();
        window = FrFrameCreate(view, 32, 10, BkMainProc, 0, u"Book");
        FrFrameSetRect(window, {0, 0}, {512, 450});
        // The label under which the kit's log names this frame.
        names[window] = "W";
    }
    void TearDown() override {
        // Many tests close the window themselves, so the handle may already be dead here.
        if (FrFrameIsValid(window))
            FrFrameDestroy(window);
        BkSetReaders(nullptr);
        PrSetNeighbours(nullptr);
        PrTestReset();
        CtlTest::TearDown();
    }

public:
    // Sends the open message with the item and the sound, where 0 means silent. Opening the item
    // that is already open closes the window instead, so a test that wants it open must not call
    // this twice for one item.
    void Open(u32 item, u32 sound = 0) {
        const u32 p[2] = {item, sound};
        FrFrameSend(window, BK_MSG_OPEN, FrParam(p), 0);
    }
    // The meaning of the words depends on the event: the bag events name the item in word 1, the
    // item-changed event in word 0, and the close event has its sound in word 0.
    void Event(u32 id, std::vector<u32> words) { FrMsgBroadcast(id, FrParam(words.data()), 0); }
    // The layout is the window's child 0. The answer is 0 both when the window is gone and when no
    // book is open, so a test that must tell these apart checks the window too.
    FrHandle Layout() { return FrFrameIsValid(window) ? FrFrameGetChild(window, 0) : 0; }
    // Sends the window a request as if its layout had raised it. The page is a page number, with 0
    // for the contents, and the window turns it into an index.
    void Notify(u32 code, u32 page) {
        const FrNotifyRecord n{Layout(), 0, code, page, 0, 0};
        FrMsgSendTop(FrHandleToRecord(window), FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
    }

    FrHandle view = 0, window = 0;
};

TEST(BookTable, RowsOfThePartsBooks) {
    const struct {
        u32 id, layout, pages, flags, title, cover;
    } rows[] = {
        {0, 0, 4, 1, BK_NO_TEXT, 0},       {1, 3, 3, 0, BK_NO_TEXT, 0},   {2, 2, 3, 0, BK_NO_TEXT, 0},
        {3, 1, 1, 0, BK_NO_TEXT, 0},       {5, 4, 0, 0, BK_NO_TEXT, 0},   {7, 0, 13, 1, BK_NO_TEXT, 0},
        {11, 0, 16, 1, BK_NO_TEXT, 0},     {12, 1, 9, 0, BK_NO_TEXT, 0},  {19, 4, 0, 0, BK_NO_TEXT, 0},
        {20, 0, 6, 3, 77031, 339651},      {24, 0, 5, 3, 82779, 346497},  {29, 0, 18, 1, BK_NO_TEXT, 0},
        {32, 3, 1, 0, BK_NO_TEXT, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        const ConstBookRow* b = ConstBookGet(r.id);
        // The rows of layout kind 4 hold no book: they carry 33 as their id instead of their own
        // number, and have no pages. Row 5 therefore reads id 33, layout 4, 0 pages.
        EXPECT_EQ(b->id, r.layout == 4 ? 33u : r.id);
        EXPECT_EQ(b->layout, r.layout);
        EXPECT_EQ(b->flags, r.flags);
        EXPECT_EQ(b->title, r.title);
        EXPECT_EQ(b->coverFileId, r.cover);
        // Starts at 99 so that a book without pages shows that the call really wrote 0.
        u32 count = 99;
        const ConstBookPage* pages = ConstBookPages(b, &count);
        ASSERT_EQ(count, r.pages);
        // The page index counts from 0 within each book, so it equals the position in the returned
        // array.
        for (u32 i = 0; i < count; ++i)
            EXPECT_EQ(pages[i].pageIndex, i);
    }
    // The last row is 32, and asking for one past it is fatal instead of returning null.
    EXPECT_DEATH(ConstBookGet(33), "ConstItem");
}

TEST_F(Book, PageNumbersPresenceAndTexts) {
    // The entry is there but its four strings are empty, so the reader reports texts and yet hands
    // out null pointers.
    S().texts[{0, 1}] = {u"", u"", u"", u""};
    Open(7);
    const BkContext& c = *BkContextGet();
    EXPECT_EQ(c.bookItem, 7u);
    EXPECT_EQ(c.bookId, 0u);
    EXPECT_EQ(c.layout, 0u);
    // Four pages and the contents give five slots, while BkPageCount leaves the contents out.
    EXPECT_EQ(c.pageSlots, 5u);
    EXPECT_EQ(BkPageCount(), 4u);
    // Page 0 is the contents; page n is index n - 1 and present by bit n - 1.
    const struct {
        u32 page, present;
    } pages[] = {{0, 1}, {1, 1}, {2, 0}, {3, 1}, {4, 0}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        // With the mask 0b0101, page 3 tests bit 2, which is set, and page 4 tests bit 3, which is
        // clear. The contents page has no bit and counts as present.
        EXPECT_EQ(BkPageIsPresent(p.page), p.present);
        if (p.page) {
            EXPECT_EQ(BkPageNumberToIndex(p.page), p.page - 1);
            EXPECT_EQ(BkPageDefGet(p.page)->pageIndex, p.page - 1);
        }
    }
    // Asking for the definition of page 0 is allowed and gives null, while asking for its index is
    // fatal. Page 5 is past the last page for both.
    EXPECT_EQ(BkPageDefGet(0), nullptr);
    EXPECT_DEATH(BkPageNumberToIndex(0), "page index");
    EXPECT_DEATH(BkPageNumberToIndex(5), "page index");
    EXPECT_DEATH(BkPageDefGet(5), "outside");
}

TEST_F(Book, TheShownTextOfAPage) {
    // The expected values are compared by address, so both strings have to live until the end of
    // the test.
    const std::u16string title = u"T", hint = u"H";
    const TextWord* t = Str(title);
    const TextWord* h = Str(hint);
    Open(7);
    const struct {
        u32 page, present;
        const TextWord *title, *hint, *want;
    } rows[] = {
        {1, 1, t, h, t},              // present: the title
        {2, 0, t, h, h},              // missing with a hint: the hint
        {2, 0, t, nullptr, t},        // missing without one: the title
        {2, 0, nullptr, nullptr, nullptr},
    };
    for (const auto& r : rows) {
        BkPageInfo i{};
        i.page = r.page;
        i.present = r.present;
        i.text.title = r.title;
        i.text.hint = r.hint;
        EXPECT_EQ(BkPageTextChoose(&i), r.want);
    }
    // A zeroed record is page 0, and its text is the encoded BK_CONTENTS_TEXT whatever the title
    // and hint are.
    BkPageInfo contents{};
    const TextWord* c = BkPageTextChoose(&contents);
    ASSERT_TRUE(c);
    // Compared by length and content, not by address, since the two encoded texts need not share
    // storage.
    EXPECT_EQ(TextCodedLen(c), TextCodedLen(TextEncodeId(BK_CONTENTS_TEXT)));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(c)),
              std::u16string(reinterpret_cast<const char16_t*>(TextEncodeId(BK_CONTENTS_TEXT))));
}

TEST_F(Book, LoosePagesAndThePageOfAnItem) {
    Open(7);
    u32 count = 0;
    const ConstBookPage* defs = ConstBookPages(ConstBookGet(0), &count);
    // The second page's loose item is carried; an item of the third page's
    // definition and one of no page of this book.
    S().owned[defs[1].itemDefId] = 40;
    S().items[40] = {BK_BOOK_NONE, 0, defs[1].itemDefId};
    S().items[41] = {BK_BOOK_NONE, 0, defs[2].itemDefId};
    S().items[42] = {BK_BOOK_NONE, 0, 12345};
    // Page 2 is index 1, whose definition leads to item 40 in owned. Item 41 has the definition of
    // page 3 but is not in owned, so page 3 has no loose item.
    EXPECT_EQ(BkLoosePageItem(2), 40u);
    EXPECT_EQ(BkLoosePageItem(3), 0u);
    BkPageInfo i{};
    BkPageInfoGet(2, &i);
    EXPECT_EQ(i.looseItem, 40u);
    // Carrying the loose page does not make it present: bit 1 of the mask 0b0101 is still clear.
    EXPECT_EQ(i.present, 0u);
    EXPECT_EQ(i.def, defs + 1);
    BkPageInfoGet(0, &i);
    EXPECT_EQ(i.looseItem, 0u);
    EXPECT_EQ(i.def, nullptr);
    const struct {
        u32 item;
        i32 page;
    } rows[] = {{40, 2}, {41, 3}, {42, -1}, {99, -1}};
    // The page is found by the item's definition alone, so item 41 gives page 3 although it is not
    // in owned. A definition from no page of this book and an unknown item both give -1.
    for (const auto& r : rows)
        EXPECT_EQ(BkPageOfItem(r.item), r.page) << r.item;
}

TEST_F(Book, ABookWithoutPagesHasOnlyItsContents) {
    // The context is filled by hand, as row 5 holds no layout to open. The single slot is the
    // contents, so the page count is 0 and even page 1 has no index.
    BkContext& c = *BkContextGet();
    c.bookId = 5;
    c.pageSlots = 1;
    EXPECT_EQ(BkPageCount(), 0u);
    EXPECT_EQ(BkPageIsPresent(0), 1u);
    EXPECT_DEATH(BkPageNumberToIndex(1), "page index");
}

// Records the layout messages the window sends, on top of a layout.
u32 s_spyLast = 0;
// Sits on top of the layout's own procedure and notes the last message from BK_MSG_OPEN to
// BK_MSG_REFRESH, then passes it on, so the layout still does its work. The class messages are
// answered here and go no further.
u32 SpyProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
        case FR_MSG_CLASS_QUERY:
        case FR_MSG_CLASS_REGISTER:
        case FR_MSG_CLASS_UNREGISTER:
            return 0;
        default:
            break;
    }
    if (msg->id >= BK_MSG_OPEN && msg->id <= BK_MSG_REFRESH)
        s_spyLast = msg->id;
    return CtlPassOn(msg, wparam, lparam);
}
// Puts the spy on the layout at the first call, then returns the last noted message and clears it.
// A message sent before that first call is not seen, so tests call it once on a new layout and
// ignore the answer.
u32 Spied(FrHandle layout) {
    if (!FrFrameHasProc(layout, SpyProc))
        FrFramePushProc(layout, SpyProc, 0);
    const u32 last = s_spyLast;
    s_spyLast = 0;
    return last;
}

TEST_F(Book, OpeningClosingAndReplacing) {
    Open(11);
    const FrHandle first = Layout();
    ASSERT_TRUE(first);
    EXPECT_TRUE(FrFrameHasProc(first, BkCipherProc));
    BkCipherState st{};
    ASSERT_TRUE(BkCipherGetState(first, &st));
    // Book 3 has one page and the mask 0b1, so its first page is in and is the one shown.
    EXPECT_EQ(st.shownPage, 1u) << "opened on the page it holds";
    EXPECT_EQ(BkArtLoadedKind(), 1u);
    Spied(first);
    // Another book of the same layout: the same child, opened again.
    FrFrameSend(first, BK_MSG_REFRESH, 0, 0);
    // The refresh just before leaves 66 in the spy, so reading 64 shows that this open reached the
    // layout.
    Open(12);
    EXPECT_EQ(Layout(), first);
    EXPECT_EQ(Spied(first), 64u);
    EXPECT_EQ(BkContextGet()->bookItem, 12u);
    // Nine pages and the contents.
    EXPECT_EQ(BkContextGet()->pageSlots, 10u);
    // An update of the open book keeps the window; of another item nothing.
    Event(BK_EVENT_ITEM_CHANGED, {12});
    EXPECT_EQ(Spied(first), 65u);
    // Leaves 66 in the spy again. The update of item 11, which is no longer the open book, must
    // not overwrite it.
    FrFrameSend(first, BK_MSG_REFRESH, 0, 0);
    Event(BK_EVENT_ITEM_CHANGED, {11});
    EXPECT_EQ(Spied(first), 66u);
    // Bag events refresh; another layout makes a new child.
    Open(12);
    ASSERT_FALSE(FrFrameIsValid(window)) << "the open book used again closes";
    window = FrFrameCreate(view, 32, 10, BkMainProc, 0, u"Book");
    Open(12);
    const FrHandle cipher = Layout();
    Spied(cipher);
    // Leaves 65 in the spy, so the 66 read below can only come from the bag event. Item 50 in that
    // event is not the open book, and the layout is refreshed all the same.
    FrFrameSend(cipher, BK_MSG_CHANGED, 0, 0);
    Event(BK_EVENT_ITEM_PUT, {1, 50, 0, 0});
    EXPECT_EQ(Spied(cipher), 66u);
    Open(9);
    ASSERT_TRUE(Layout());
    // Book 1 has layout kind 3 while the cipher book has kind 1, so the window destroys the old
    // child and loads the other art instead of reusing them.
    EXPECT_NE(Layout(), cipher);
    EXPECT_FALSE(FrFrameIsValid(cipher));
    EXPECT_TRUE(FrFrameHasProc(Layout(), BkSinglePageProc));
    EXPECT_EQ(BkArtLoadedKind(), 3u);
    Spied(Layout());
    FrFrameSend(Layout(), BK_MSG_CHANGED, 0, 0);
    Event(BK_EVENT_ITEM_REMOVED, {1, 50, 0, 0});
    EXPECT_EQ(Spied(Layout()), 66u);
    // The two-page book is the real layout.
    Open(7);
    // Book 0 is of layout kind 0, and the loaded art changes with it.
    EXPECT_TRUE(FrFrameHasProc(Layout(), BkBookProc));
    EXPECT_EQ(BkArtLoadedKind(), 0u);
}

TEST_F(Book, TheBookLeavingTheBagsAndTheServersClose) {
    // Each row closes the window in its own way: the open book, item 7, leaves the bags, the
    // server closes without a sound, and the server closes with sound 332700, which must be played
    // once.
    const struct {
        u32 event;
        std::vector<u32> words;
        std::vector<u32> sounds;
    } rows[] = {
        {BK_EVENT_ITEM_REMOVED, {1, 7, 0, 0}, {}},
        {BK_EVENT_CLOSE, {0}, {}},
        {BK_EVENT_CLOSE, {332700}, {332700}},
    };
    for (const auto& r : rows) {
        // The row before closed the window, so every row after the first needs a new one.
        if (!FrFrameIsValid(window)) {
            window = FrFrameCreate(view, 32, 10, BkMainProc, 0, u"Book");
            FrFrameSetRect(window, {0, 0}, {512, 450});
        }
        S().agentSounds.clear();
        Open(7);
        ASSERT_TRUE(FrFrameIsValid(window));
        Event(r.event, r.words);
        EXPECT_FALSE(FrFrameIsValid(window));
        EXPECT_EQ(S().agentSounds, r.sounds);
    }
    // The context and the art went with the window.
    EXPECT_FALSE(BkContextExists());
    // 0xFFFFFFFF is the kind reported while no art is loaded.
    EXPECT_EQ(BkArtLoadedKind(), 0xFFFFFFFFu);
}

TEST_F(Book, AnOpenPlaysItsSound) {
    Open(7, 332701);
    EXPECT_EQ(S().agentSounds, std::vector<u32>{332701});
}

TEST_F(Book, ServerItemsThatAreNoBookAreRefused) {
    S().items[20] = {BK_BOOK_NONE, 0};  // no modifier 647
    S().items[21] = {40, 0};            // a book id past the table
    S().items[22] = {16, 0};            // an empty row
    S().items[23] = {0, 0, kNoDef, false};  // no name data yet
    // Item 99 is not in the map at all, beside the four that exist but cannot be opened.
    for (u32 item : {20u, 21u, 22u, 23u, 99u}) {
        Open(item);
        EXPECT_FALSE(Layout()) << item;
        // A refused open changes nothing: the context has no book item and the window itself
        // stays.
        EXPECT_EQ(BkContextGet()->bookItem, 0u) << item;
    }
    EXPECT_TRUE(FrFrameIsValid(window));
    // An update that makes the open book unreadable closes the window.
    Open(7);
    ASSERT_TRUE(Layout());
    // Unlike a refused open, an update that cannot be read closes the window, because the book
    // shown is no longer what the item holds.
    S().items[7].book = 17;
    Event(BK_EVENT_ITEM_CHANGED, {7});
    EXPECT_FALSE(FrFrameIsValid(window));
}

TEST_F(Book, PageMaskBitsPastTheBookAreDropped) {
    S().items[7].mask = 0xFFFFFFF5u;
    Open(7);
    // Book 0 has four pages, so only the low four bits of 0xFFFFFFF5 count, and those are 0101.
    EXPECT_EQ(BkContextGet()->pageMask, 0b0101u);
    // Eighteen pages keep bits 0 to 17, which is 0x3FFFF. At 32 pages the whole word stays, a case
    // where shifting a 32-bit one by the page count would be undefined. With 31 pages bit 31
    // belongs to no page and is dropped.
    const struct {
        u32 mask, pages, kept;
    } rows[] = {{0, 0, 0}, {1, 0, 0}, {0x3FFFF, 18, 0x3FFFF}, {0xFFFFFFFF, 18, 0x3FFFF},
                {0xFFFFFFFF, 32, 0xFFFFFFFF}, {0x80000000, 31, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(BkPageMaskClip(r.mask, r.pages), r.kept) << r.mask << " " << r.pages;
}

TEST_F(Book, RequestsCarryTheBookAndPageIndexes) {
    u32 count = 0;
    const ConstBookPage* defs = ConstBookPages(ConstBookGet(0), &count);
    // Index 3 is page 4, so page 4 can be put in with item 44 while page 2 has nothing to send.
    S().owned[defs[3].itemDefId] = 44;
    Open(7);
    Notify(BK_REQ_ACTION, 0);
    Notify(BK_REQ_TAKE_OUT, 1);
    Notify(BK_REQ_TAKE_OUT, 3);
    Notify(BK_REQ_PUT_IN, 4);  // carried: sent
    Notify(BK_REQ_PUT_IN, 2);  // not carried: nothing
    // The page numbers become indexes on the way out: taking out pages 1 and 3 sends 0 and 2, and
    // putting in page 4 sends its loose item 44 and index 3.
    EXPECT_EQ(S().sent, (std::vector<std::string>{"104 7", "106 7 0", "106 7 2", "105 7 44 3"}));
    // The contents cannot be taken out. The death check runs in a child process, so the window of
    // this test lives on for the close request below.
    EXPECT_DEATH(Notify(BK_REQ_TAKE_OUT, 0), "page index");
    Notify(BK_REQ_CLOSE, 0);
    EXPECT_FALSE(FrFrameIsValid(window));
}

TEST_F(Book, TheCloseKeyFollowsItsPreference) {
    Open(7);
    // With the preference at its default, key 9 closes the window.
    Key(9);
    EXPECT_FALSE(FrFrameIsValid(window));
    window = FrFrameCreate(view, 32, 10, BkMainProc, 0, u"Book");
    PrSetFlag(UI_DLG_PREF_NO_ESCAPE, 1);
    const u32 flag[2] = {UI_DLG_PREF_NO_ESCAPE, 1};
    // Sent by hand because the fixture's broadcast does nothing; the window learns of the changed
    // flag through this event.
    FrMsgBroadcast(BK_EVENT_PREF_FLAG, FrParam(flag), 0);
    Key(9);
    EXPECT_TRUE(FrFrameIsValid(window));
    PrSetFlag(UI_DLG_PREF_NO_ESCAPE, 0);
}

// ---------------------------------------------------------------- contents

class Contents : public Book {
public:
    // A contents page of the open book with the range {first, end, second}.
    FrHandle Page(u32 first, u32 end, u32 second) {
        const FrHandle p = Control(view, BkTocProc, 0, 0, second ? "R" : "L", {0, 0, 256, 450});
        const u32 range[3] = {first, end, second};
        FrFrameSend(p, BK_TOC_MSG_REFRESH, FrParam(range), 0);
        Paint();
        return p;
    }
    // The list child is a scrolling view, and the entries sit in the content frame inside it.
    static FrHandle List(FrHandle page) { return CtlViewGetContent(FrFrameGetChild(page, BK_TOC_LIST)); }
    // The entries are keyed by page number. Trying 0 to 39 covers more than the eighteen pages of
    // the longest book used here, so a stray entry would show up too.
    static std::vector<u32> Entries(FrHandle page) {
        std::vector<u32> out;
        const FrHandle list = List(page);
        for (u32 n = 0; n < 40; ++n)
            if (CtlFrameListGetItem(list, n))
                out.push_back(n);
        return out;
    }
};

TEST_F(Contents, RangesCoverAndTitle) {
    const auto range = [](u32 a, u32 b) {
        std::vector<u32> v;
        for (u32 n = a; n < b; ++n)
            v.push_back(n);
        return v;
    };
    const struct {
        u32 item, first, end, second;
        std::vector<u32> entries;
        u32 cover, title;
    } rows[] = {
        {8, 1, 10, 0, range(1, 10), 0, 0},    // eighteen pages: 1 to 9 on the left
        {8, 10, 19, 1, range(10, 19), 0, 0},  // and 10 to 18 on the right
        {10, 1, 6, 0, range(1, 6), 0, 0},     // five pages, all on the left
        {10, 6, 6, 1, {}, 1, 1},              // the right shows the cover and title
        {7, 5, 5, 1, {}, 0, 0},               // an empty range without either
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.item) + " " + std::to_string(r.first));
        // Opening the open book again would close the window, so rows that share an item open it
        // once.
        if (BkContextGet()->bookItem != r.item)
            Open(r.item);
        const FrHandle p = Page(r.first, r.end, r.second);
        EXPECT_EQ(Entries(p), r.entries);
        BkTocState s{};
        ASSERT_TRUE(BkTocGetState(p, &s));
        EXPECT_EQ(s.empty, r.entries.empty() ? 1u : 0u);
        EXPECT_EQ(s.second, r.second);
        EXPECT_EQ(FrFrameIsShown(FrFrameGetChild(p, BK_TOC_LIST)), r.entries.empty() ? 0u : 1u);
        // The cover and title need both an empty right page and a book that has them. Book 24 has
        // them in its table row, while book 0 has neither, so its empty right page stays bare.
        EXPECT_EQ(FrFrameIsShown(FrFrameGetChild(p, BK_TOC_COVER)), r.cover);
        EXPECT_EQ(FrFrameIsShown(FrFrameGetChild(p, BK_TOC_TITLE)), r.title);
        FrFrameDestroy(p);
    }
}

TEST_F(Contents, EntryButtonsFollowPresenceAndTheBags) {
    u32 count = 0;
    const ConstBookPage* defs = ConstBookPages(ConstBookGet(0), &count);
    S().owned[defs[1].itemDefId] = 40;  // page 2 missing, carried
    Open(7);                             // pages 1 and 3 in
    const FrHandle p = Page(1, 5, 0);
    // Kind 3 is a page that is in, kind 4 one that is out but carried, and kind 5 one that is out
    // and not carried. Only the carried one can be pressed, as there is an item to put in.
    const struct {
        u32 page, kind, state, active;
    } rows[] = {{1, 3, 0, 0}, {2, 4, 3, 1}, {3, 3, 0, 0}, {4, 5, 3, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.page);
        const FrHandle button = FrFrameGetChild(CtlFrameListGetItem(List(p), r.page), BK_ENTRY_BUTTON);
        BkSmallState s{};
        ASSERT_TRUE(BkButtonSmallGetState(button, &s));
        EXPECT_EQ(s.kind, r.kind);
        EXPECT_EQ(s.state, r.state);
        EXPECT_EQ(FrFrameIsEnabled(button), r.active);
    }
    // These rows fit kind * 3 + state, so kind 4 in state 2 gives 14. Kind 5 has a single image,
    // 15, and state 2 does not move it to 17.
    const struct {
        u32 kind, state, image;
    } images[] = {{0, 0, 0}, {3, 0, 9}, {4, 2, 14}, {5, 0, 15}, {5, 2, 15}};
    for (const auto& i : images)
        EXPECT_EQ(BkButtonSmallImage(i.kind, i.state), i.image);
}

TEST_F(Contents, EntryClicksReachTheLayoutAsCodesSixAndSeven) {
    Open(7);
    const FrHandle p = Page(1, 5, 0);
    // Empties the log, so that just the notes from the clicks below are compared.
    TakeNotes();
    const FrHandle entry = CtlFrameListGetItem(List(p), 3);
    // Code 6 from a control is a click. The entry passes it up as 6 from its button and as 7 from
    // its link, each with the page number 3 as the value.
    FrFrameNotifyParent(FrFrameGetChild(entry, BK_ENTRY_BUTTON), 6, 0, 0);
    FrFrameNotifyParent(FrFrameGetChild(entry, BK_ENTRY_LINK), 6, 0, 0);
    FrFrameNotifyParent(FrFrameGetChild(entry, BK_ENTRY_LINK), 7, 1, 0);  // hover: nothing
    EXPECT_EQ(TakeNotes(), (Log{"L6=3", "L7=3"}));
}

TEST_F(Contents, ThePaperMeasuresFirstAndStoresItsState) {
    Open(7);
    const FrHandle p = Page(1, 5, 1);
    // The paper's answer stands whatever the contents below measured.
    FrSize s{};
    // Offers 1000 by 1000, so the expected 256 by 450 can only come from the paper itself and not
    // from the space given.
    const FrMeasureRecord rec{1000, 1000, &s};
    FrMsgSendTop(FrHandleToRecord(p), FR_MSG_MEASURE, FrParam(&rec), 0);
    EXPECT_EQ(s.width, 256);
    EXPECT_EQ(s.height, 450);
    FrRect m{};
    FrMsgSendTop(FrHandleToRecord(p), FR_MSG_MARGINS, 0, FrParam(&m));
    // The two pages mirror each other: the right one has 8 on its left and 20 on its right, the
    // left one 20 and 8.
    EXPECT_EQ(m.left, 8);
    EXPECT_EQ(m.right, 20);
    // A class message reaching a page whose object is gone is fatal.
    FrFrameRecord* frame = FrHandleToRecord(p);
    // Looks through the frame's chain of procedures for the entry of BkTocProc. Its instance is
    // set to null inside the death check, which runs in a child process, so the page here keeps
    // its object and can still be destroyed.
    for (u32 i = 0; i < frame->chain.entries.Count(); ++i) {
        if (frame->chain.entries[i].proc == BkTocProc) {
            EXPECT_DEATH(
                {
                    frame->chain.entries[i].instance = nullptr;
                    FrFrameSend(p, BK_TOC_MSG_REFRESH, 0, 0);
                },
                "");
        }
    }
    const FrHandle left = Page(1, 5, 0);
    FrMsgSendTop(FrHandleToRecord(left), FR_MSG_MARGINS, 0, FrParam(&m));
    EXPECT_EQ(m.left, 20);
    EXPECT_EQ(m.right, 8);
}

TEST_F(Book, ArtRowsBelongToTheirLayouts) {
    EXPECT_DEATH(BkArtGet(3), "no art");
    // Before this no art is loaded and any row is refused. With kind 0 loaded, row 0 is still
    // refused because it belongs to another layout, and row 11 because the rows end at 10.
    BkArtLoad(0);
    EXPECT_DEATH(BkArtGet(0), "not loaded");
    EXPECT_DEATH(BkArtGet(11), "no such row");
    const struct {
        u32 row;
        float w, h;
    } sizes[] = {{0, 256, 512}, {5, 128, 128}, {7, 512, 512}, {10, 64, 64}};
    for (const auto& s : sizes) {
        // Sizes can be asked for without the art being loaded, as row 0 shows.
        EXPECT_EQ(BkArtSize(s.row).width, s.w);
        EXPECT_EQ(BkArtSize(s.row).height, s.h);
    }
    EXPECT_DEATH(BkLayoutProcGet(4), "no such layout");
    const struct {
        u32 kind;
        float w, h;
    } layouts[] = {{0, 512, 450}, {1, 512, 490}, {2, 256, 256}, {3, 400, 500}};
    for (const auto& l : layouts) {
        EXPECT_EQ(BkLayoutSize(l.kind).width, l.w);
        EXPECT_EQ(BkLayoutSize(l.kind).height, l.h);
    }
}

TEST_F(Book, TheContextIsMadeOnce) {
    // Creating the window in SetUp has already made the context.
    EXPECT_DEATH(BkContextCreate(), "made twice");
}

}  // namespace bkmaintest

namespace bkmaintest {

TEST_F(Book, TheTwoPageBookTurnsToChosenPagesAndSendsItsLeavesRequests) {
    u32 count = 0;
    const ConstBookPage* defs = ConstBookPages(ConstBookGet(0), &count);
    S().owned[defs[3].itemDefId] = 44;
    Open(7);  // pages 1 and 3 in
    const FrHandle layout = Layout();
    ASSERT_TRUE(FrFrameHasProc(layout, BkBookProc));
    BkBookSnapshot s{};
    ASSERT_TRUE(BkBookGetSnapshot(layout, &s));
    EXPECT_EQ(s.book.currentSpread, 0);
    // Each page has a spread of its own and the contents are spread 0, so four pages give five.
    EXPECT_EQ(s.book.spreadCount, 5u);
    // The open leaf shows the contents pages.
    const u32 open = s.leaves[0].onTop ? 0 : 1;
    EXPECT_EQ(s.leaves[open].page, 0);
    const FrHandle openLeaf = FrFrameGetChild(layout, open);
    EXPECT_TRUE(FrFrameGetChild(openLeaf, BK_LEAF_TOC_LEFT));
    EXPECT_TRUE(FrFrameGetChild(openLeaf, BK_LEAF_TOC_RIGHT));
    EXPECT_FALSE(FrFrameGetChild(openLeaf, BK_LEAF_LEFT));

    // Sends the layout a notification as if the given leaf had raised it; the leaf's number is
    // also its child id.
    const auto fromLeaf = [&](u32 leaf, u32 code, u32 page) {
        const FrNotifyRecord n{FrFrameGetChild(layout, leaf), leaf, code, page, 0, 0};
        FrMsgSendTop(FrHandleToRecord(layout), FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
    };
    // Stops early if the layout is destroyed by a tick. A call with 200 runs ten seconds of
    // animation at 0.05 a tick.
    const auto tick = [&](int n) {
        const FrTickRecord t{0.05f, 0.05f};
        for (int i = 0; i < n && FrFrameIsValid(layout); ++i)
            FrMsgSendTop(FrHandleToRecord(layout), FR_MSG_TICK, FrParam(&t), 0);
    };
    // A contents link (code 13) turns to its page, one leaf at a time.
    fromLeaf(open, 13, 3);
    ASSERT_TRUE(BkBookGetSnapshot(layout, &s));
    // The target is set at once, while the current spread follows as the ticks turn the leaves.
    EXPECT_EQ(s.book.targetSpread, 3);
    tick(200);
    ASSERT_TRUE(BkBookGetSnapshot(layout, &s));
    EXPECT_EQ(s.book.currentSpread, 3);
    // -1 means that no leaf is turning any more.
    EXPECT_EQ(s.book.turningPage, -1);
    // Looked up again, since turning may have left the other leaf on top.
    const u32 now = s.leaves[0].onTop ? 0 : 1;
    EXPECT_EQ(s.leaves[now].page, 3);
    const FrHandle leaf = FrFrameGetChild(layout, now);
    EXPECT_TRUE(FrFrameGetChild(leaf, BK_LEAF_LEFT));
    EXPECT_TRUE(FrFrameGetChild(leaf, BK_LEAF_RIGHT));
    EXPECT_FALSE(FrFrameGetChild(leaf, BK_LEAF_TOC_LEFT));
    // The leaves' requests: the action, taking the shown page out, putting
    // a carried page in (from a half or a contents entry).
    fromLeaf(now, 6, 0);
    // Code 10 gives no page of its own and takes out the page shown: page 3, so index 2 in the
    // request below. Codes 9 and 12 name the page to put in.
    fromLeaf(now, 10, 0);
    fromLeaf(now, 9, 4);
    fromLeaf(now, 12, 2);  // not carried: nothing
    EXPECT_EQ(S().sent, (std::vector<std::string>{"104 7", "106 7 2", "105 7 44 3"}));
    // The back-corner button returns to the contents; an update keeps the page.
    Event(BK_EVENT_ITEM_CHANGED, {7});
    ASSERT_TRUE(BkBookGetSnapshot(layout, &s));
    // Updating the same book must not turn it back to the contents.
    EXPECT_EQ(s.book.currentSpread, 3);
    FrFrameNotifyParent(FrFrameGetChild(layout, BK_BOOK_CONTENTS), 6, 0, 0);
    tick(200);
    ASSERT_TRUE(BkBookGetSnapshot(layout, &s));
    EXPECT_EQ(s.book.currentSpread, 0);
    // The close corner closes the window.
    FrFrameNotifyParent(FrFrameGetChild(layout, BK_BOOK_CLOSE), 6, 0, 0);
    EXPECT_FALSE(FrFrameIsValid(window));
}

TEST_F(Book, AnotherBookWithFewerPagesReopensOnItsContents) {
    S().items[30] = {20, 0};  // six pages, the same layout
    // Eighteen bits, so every page of book 8 is in.
    S().items[8].mask = 0x3FFFF;
    Open(8);
    const FrHandle layout = Layout();
    const FrNotifyRecord n{FrFrameGetChild(layout, 1), 1, 13, 15, 0, 0};
    FrMsgSendTop(FrHandleToRecord(layout), FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
    const FrTickRecord t{0.05f, 0.05f};
    // Fifteen seconds of ticks, enough for the leaves to reach page 15 one after another.
    for (int i = 0; i < 300; ++i)
        FrMsgSendTop(FrHandleToRecord(layout), FR_MSG_TICK, FrParam(&t), 0);
    BkBookSnapshot s{};
    ASSERT_TRUE(BkBookGetSnapshot(layout, &s));
    ASSERT_EQ(s.book.currentSpread, 15);
    // The server turns the open item into a shorter book.
    S().items[8].book = 20;
    Event(BK_EVENT_ITEM_CHANGED, {8});
    ASSERT_TRUE(BkBookGetSnapshot(Layout(), &s));
    EXPECT_EQ(s.book.spreadCount, 7u);
    EXPECT_EQ(s.book.currentSpread, 0);
    // A tick after the change shows that no leaf still refers to a page past the new end.
    FrMsgSendTop(FrHandleToRecord(Layout()), FR_MSG_TICK, FrParam(&t), 0);
}

}  // namespace bkmaintest

namespace bkmaintest {

TEST_F(Book, AnUpdateThatMakesTheOpenBookTwoPagedOpensItsContents) {
    Open(9);  // a single page
    // The item moves from book 1, layout kind 3, to book 0, layout kind 0, so the update has to
    // replace the layout child and not just refresh it.
    S().items[9] = {0, 0b1};
    Event(BK_EVENT_ITEM_CHANGED, {9});
    ASSERT_TRUE(FrFrameHasProc(Layout(), BkBookProc));
    BkBookSnapshot s{};
    ASSERT_TRUE(BkBookGetSnapshot(Layout(), &s));
    // The new layout has no earlier spread to keep and must start on the contents.
    EXPECT_EQ(s.book.currentSpread, 0);
    const FrTickRecord t{0.05f, 0.05f};
    // The first tick after the switch runs on the new layout and must leave the window open.
    FrMsgSendTop(FrHandleToRecord(Layout()), FR_MSG_TICK, FrParam(&t), 0);
    EXPECT_TRUE(FrFrameIsValid(window));
}

}  // namespace bkmaintest
