// The cipher book, the page collection grid and the single page on the
// recording back end with recording item readers and model control: drops
// and their answers, putting a page in and taking it out, the opening
// motion against its Python reference
// (tests/Ui/MapGuildPanels/cipher_motion_oracle.py), the grid's rows and
// page drags, and page 1 of the single page.
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/MapGuildPanels/Book/BkArt.h"
#include "Ui/MapGuildPanels/Book/BkCipher.h"
#include "Ui/MapGuildPanels/Book/BkGrid.h"
#include "Ui/MapGuildPanels/Book/BkMain.h"
#include "Ui/MapGuildPanels/Book/BkSkins.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestPyRun.h"

namespace bkciphertest {

using namespace ctltest;

// The definition reader gives this for an item the client does not know, and it is also the
// default in Item, so an item made with {} matches no page of any book.
constexpr u32 kNoDef = 0xFFFFFFFFu;

// The item client and the model control as the layouts see them.
struct World {
    // The defaults describe something that is neither a book nor a page. In mask, bit n stands for
    // page n + 1: 0b10 means that page 2 is in the book.
    struct Item {
        u32 book = BK_BOOK_NONE;
        u32 mask = 0;
        u32 def = kNoDef;
    };
    std::map<u32, Item> items;
    std::map<u32, std::vector<u32>> owned;  // definition -> own items in bag order
    // Keyed by book and zero-based page index, so {12, 1} is page 2 of book 12. Each entry must
    // hold four strings, because the text reader indexes 0 to 3 without asking for the size.
    std::map<std::pair<u32, u32>, std::vector<std::u16string>> texts;
    // Requests in the order they were made, written as the request number followed by its
    // arguments. Tests compare the whole list, so an extra request fails them as well as a missing
    // one.
    std::vector<std::string> sent;
    std::vector<std::string> model;
};
// The readers are lambdas without captures and can reach the state only through a global access
// point. SetUp assigns a fresh World, so nothing carries over from one test to the next.
World& S() {
    static World s;
    return s;
}

// An empty string becomes null. Otherwise the pointer leads into the string held by World and is
// valid only until that entry is changed or removed.
const TextWord* Str(const std::u16string& s) {
    return s.empty() ? nullptr : reinterpret_cast<const TextWord*>(s.c_str());
}

// Walks the items of one definition in bag order. With 50, 51 and 52 owned, asking after 50 gives
// 51 and asking after 52 gives 0; an unknown definition or an item not in the list also gives 0,
// which ends the walk.
u32 NextOwned(u32 def, u32 after) {
    const auto it = S().owned.find(def);
    if (it == S().owned.end())
        return 0;
    for (size_t i = 0; i < it->second.size(); ++i)
        if (it->second[i] == after)
            return i + 1 < it->second.size() ? it->second[i + 1] : 0;
    return 0;
}

// The entries are positional and must keep the order in which BkReaders declares its members.
const BkReaders kReaders = {
    [](u32 item) -> u32 { return S().items.count(item); },
    [](u32 item, u32 id) -> u32 {
        // at() throws for an unknown item, so a layout that reads a modifier without first
        // checking that the item exists does not get a made-up answer.
        const World::Item& i = S().items.at(item);
        return id == BK_MOD_BOOK ? i.book : i.mask;
    },
    [](u32 book, u32 index, const TextWord* out[4]) -> u32 {
        // The return value tells whether the page has a text entry at all, apart from what the
        // strings hold: an entry of four empty strings gives four null pointers but still answers
        // 1.
        const auto it = S().texts.find({book, index});
        for (u32 k = 0; k < 4; ++k)
            out[k] = it == S().texts.end() ? nullptr : Str(it->second[k]);
        return it != S().texts.end();
    },
    [](u32 def) -> u32 { return S().owned.count(def) && !S().owned[def].empty() ? S().owned[def][0] : 0; },
    [](u32 item) -> u32 { return S().items.count(item) ? S().items[item].def : kNoDef; },
    [](u32) -> const TextWord* { return TextEncodeId(4); },
    [](u32 book) -> u32 {
        S().sent.push_back("104 " + std::to_string(book));
        return 1;
    },
    [](u32 book, u32 page, u32 index) -> u32 {
        // The second argument is the loose item, not a page number, and the index counts from
        // zero. Putting item 50 into book 12 as page 2 is recorded as "105 12 50 1".
        S().sent.push_back("105 " + std::to_string(book) + " " + std::to_string(page) + " " + std::to_string(index));
        return 1;
    },
    [](u32 book, u32 index) -> u32 {
        S().sent.push_back("106 " + std::to_string(book) + " " + std::to_string(index));
        return 1;
    },
    [](u32) {},
    [](u32) {},
    [] { return 0u; },
    [](u32) -> HGrTexture { return nullptr; },
    [] { return 0u; },
    NextOwned,
    [](FrHandle) -> u32 {
        S().model.push_back("load");
        return 1;
    },
    [](FrHandle, u32 key, u32 flags) {
        char s[40];
        // The longest result is 5 + 8 + 1 + 10 characters and the terminator, 25 in all, so 40
        // bytes are enough. The key is printed as eight upper-case hex digits, which the expected
        // strings must match.
        std::snprintf(s, sizeof s, "play %08X %u", key, flags);
        S().model.push_back(s);
    },
};

// Fixture that hosts a real book window. Open sends it an item and the layout chosen for that
// item's book becomes child 0; the helpers then send that layout the messages a mouse, a clock or
// a server would cause.
class Layouts : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // Static because PrSetNeighbours gets its address and the table has to outlive SetUp. It
        // is filled again from the defaults for every test.
        static PrNeighbours n;
        n = *PrDefaultNeighbours();
        n.broadcast = [](u32, const void*, u32) {};
        // A timer set through this table never fires, so a test does not depend on real time;
        // motion is driven by explicit Tick calls.
        n.setTimer = [](EvtTimerFn, u32, float) {};
        n.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&n);
        PrLoad();
        // The world is emptied before the readers are installed and the window is created, so no
        // reader can see items of an earlier test.
        S() = World{};
        BkSetReaders(&kReaders);
        // Item 12: cipher book 12 (nine pages, 0x50069 to 0x50071); item 4:
        // grid book 4 (seven pages, 0x5000B to 0x50011); item 13: single
        // page book 13; item 7: two-page book 0, whose pages may be dragged.
        S().items[12] = {12, 0};
        S().items[4] = {4, 0};
        S().items[13] = {13, 0};
        S().items[7] = {0, 0b1011};
        view = Parent();
        window = FrFrameCreate(view, 32, 10, BkMainProc, 0, u"Book");
        FrFrameSetRect(window, {0, 0}, {512, 490});
    }
    // Several tests close the window themselves, hence the validity check. The window goes first,
    // while the readers and neighbours its procedures may use are still installed.
    void TearDown() override {
        if (FrFrameIsValid(window))
            FrFrameDestroy(window);
        BkSetReaders(nullptr);
        PrSetNeighbours(nullptr);
        PrTestReset();
        CtlTest::TearDown();
    }

public:
    // The layout pass at the end lets a test read frame rectangles straight after opening.
    void Open(u32 item) {
        const u32 p[2] = {item, 0};
        FrFrameSend(window, BK_MSG_OPEN, FrParam(p), 0);
        Layout_();
    }
    void Layout_() { FrRectRelayoutPass(); }
    // Looked up anew on each call and 0 once the window is gone, so tests that close the book do
    // not touch a dead handle.
    FrHandle Layout() { return FrFrameIsValid(window) ? FrFrameGetChild(window, 0) : 0; }
    // A loose page item of page `page` (1-based) of the open book.
    u32 Loose(u32 item, u32 page) {
        // The definition comes from the book that is open, so Open has to run first, and the page
        // must exist in that book because the pointer is used unchecked.
        const ConstBookPage* def = BkPageDefGet(page);
        S().items[item] = {BK_BOOK_NONE, 0, def->itemDefId};
        S().owned[def->itemDefId].push_back(item);
        return item;
    }
    // The message carries the address of result, and the target writes its answer there: 3 to take
    // the drop, 0 to refuse it. The starting -1 survives if nobody answers, which tells silence
    // from refusal.
    i32 DropAnswer(FrHandle target, u32 kind, u32 item) {
        i32 result = -1;
        const FrDragMsg d{0, 0, kind, &item, intptr_t(&result), 0, 0};
        FrMsgSendTop(FrHandleToRecord(target), FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
        return result;
    }
    // Delivers the drop without asking first, so a test can also check what happens to an item the
    // target would have refused. The result field holds a plain 1 here, not an address.
    void Drop(FrHandle target, u32 kind, u32 item) {
        const FrDragMsg d{0, 0, kind, &item, 1, 0, 0};
        FrMsgSendTop(FrHandleToRecord(target), FR_MSG_DROP, FrParam(&d), 0);
    }
    void Tick(FrHandle layout, float dt) {
        const FrTickRecord t{dt, dt};
        FrMsgSendTop(FrHandleToRecord(layout), FR_MSG_TICK, FrParam(&t), 0);
    }
    // If the current layout is not the cipher book the expectation fails and the caller gets a
    // zeroed state.
    BkCipherState State() {
        BkCipherState s{};
        EXPECT_TRUE(BkCipherGetState(Layout(), &s));
        return s;
    }
    FrHandle CipherPage() { return BkContentHostGet(FrFrameGetChild(Layout(), BK_CIPHER_PAGE_HOST)); }
    // Probes the list by item number, which is the page number counted from 1, so the result comes
    // out in ascending page order. The limit of 40 is well above the nine pages of book 12.
    std::vector<u32> Entries() {
        std::vector<u32> out;
        const FrHandle list = CtlViewGetContent(FrFrameGetChild(CipherPage(), BK_CPAGE_LIST));
        for (u32 n = 0; n < 40; ++n)
            if (CtlFrameListGetItem(list, n))
                out.push_back(n);
        return out;
    }
    // Turns position and size into edges: a 64 by 64 frame at (128, 64) gives 128, 64, 192, 128.
    static FrRect Rect(FrHandle f) {
        FrPoint pos{};
        FrSize size{};
        FrFrameGetGeometry(f, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, pos.x + size.width, pos.y + size.height};
    }

    FrHandle view = 0, window = 0;
};

// ---------------------------------------------------------------- cipher book

TEST_F(Layouts, CipherDropsAreTakenOnlyForAKnownMissingPageWhileTheBookIsEmpty) {
    Open(12);
    const FrHandle cipher = Layout();
    ASSERT_TRUE(FrFrameHasProc(cipher, BkCipherProc));
    EXPECT_EQ(S().model, (std::vector<std::string>{"load"}));
    // Made after Open, since Loose takes the definitions from the open book.
    const u32 page2 = Loose(50, 2), page3 = Loose(51, 3);
    S().items[60] = {};  // an item of no page
    const struct {
        u32 mask, kind, item;
        i32 selected;  // -1: nothing dropped before
        i32 answer;
    } rows[] = {
        {0, BK_DRAG_ITEM, page2, -1, 3},      // known, missing, not chosen
        {0, BK_DRAG_ITEM, page2, i32(page2), 0},  // already the selection
        {0, BK_DRAG_ITEM, page3, i32(page2), 3},  // another page
        {0, BK_DRAG_ITEM, 60, -1, 0},         // no page of the book
        {0, BK_DRAG_ITEM, 999, -1, 0},        // unknown to the client
        {0, BK_DRAG_PAGE, page2, -1, 0},      // not an item drag
        {0b10, BK_DRAG_ITEM, page3, -1, 0},   // the book holds a page
    };
    // The rows share one layout, so each must leave it with no selection; the check at the end of
    // the loop guards the next row.
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.item) + " " + std::to_string(r.mask));
        // Written straight into the context, with no event and no change to item 12, so only the
        // drop rule sees the difference.
        BkContextGet()->pageMask = r.mask;
        if (r.selected != -1)
            Drop(cipher, BK_DRAG_ITEM, u32(r.selected));
        EXPECT_EQ(State().selectedItem, r.selected);
        EXPECT_EQ(DropAnswer(cipher, r.kind, r.item), r.answer);
        // Clear the selection for the next row.
        const u32 removed[2] = {1, u32(r.selected)};
        if (r.selected != -1)
            FrMsgBroadcast(BK_EVENT_ITEM_REMOVED, FrParam(removed), 0);
        EXPECT_EQ(State().selectedItem, -1);
    }
}

TEST_F(Layouts, PuttingAPageInReadsItAndTakingItOutReturnsToTheCipherPage) {
    Open(12);
    const FrHandle cipher = Layout();
    // Items 50, 51 and 52 all belong to page 2 and are owned in that order, so the chosen one is
    // reached only by asking for the next item twice.
    Loose(50, 2);
    Loose(51, 2);
    const u32 chosen = Loose(52, 2), other = Loose(53, 5);
    S().texts[{12, 1}] = {u"", u"", u"", u""};
    // The loose items were added to World without any event, so the layout has to be told to
    // rebuild its list.
    FrFrameSend(cipher, BK_MSG_REFRESH, 0, 0);
    // No selection: every page with a loose item is listed.
    EXPECT_EQ(Entries(), (std::vector<u32>{2, 5}));
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(CipherPage(), BK_CPAGE_HINT)));
    // A third loose item of page 2 dropped: the walk finds it, only its page
    // is listed.
    Drop(cipher, BK_DRAG_ITEM, chosen);
    EXPECT_EQ(State().selectedItem, i32(chosen));
    EXPECT_EQ(Entries(), (std::vector<u32>{2}));
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(CipherPage(), BK_CPAGE_HINT)));
    (void)other;
    // The entry's button puts it in: the panel closes with the model's
    // animation and the reader takes page 2.
    const FrHandle entry = CtlFrameListGetItem(CtlViewGetContent(FrFrameGetChild(CipherPage(), BK_CPAGE_LIST)), 2);
    // Notification 6 is a button's click. It is sent from the button to its entry, so the whole
    // way up to the layout is exercised.
    FrFrameNotifyParent(FrFrameGetChild(entry, BK_ENTRY_BUTTON), 6, 0, 0);
    EXPECT_EQ(S().sent, (std::vector<std::string>{"105 12 50 1"}));
    EXPECT_EQ(S().model, (std::vector<std::string>{"load", "play 30502BC2 4"}));
    BkCipherState s = State();
    EXPECT_EQ(s.open, 0u);
    // The page is already chosen while the request is pending, although the book's mask is still
    // 0.
    EXPECT_EQ(s.shownPage, 2u);
    EXPECT_EQ(s.motion.openTarget, 0.0f);
    EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(cipher, BK_CIPHER_PAGE_HOST)));
    // Closed, but the book still holds nothing: the panel waits.
    for (int i = 0; i < 100; ++i)
        Tick(cipher, 0.05f);
    // A hundred ticks of 0.05 make five seconds, so this is the waiting state and not a fall still
    // under way.
    EXPECT_EQ(State().open, 0u);
    // The server puts it in: the reader opens on page 2 with its button.
    S().items[12].mask = 0b10;
    const u32 changed[1] = {12};
    FrMsgBroadcast(BK_EVENT_ITEM_CHANGED, FrParam(changed), 0);
    Tick(cipher, 0.05f);
    s = State();
    EXPECT_EQ(s.open, 1u);
    EXPECT_EQ(s.motion.openTarget, 1.0f);
    const FrHandle reader = FrFrameGetChild(cipher, BK_CIPHER_READER_HOST);
    EXPECT_TRUE(FrFrameIsShown(reader));
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(cipher, BK_CIPHER_PAGE_HOST)));
    EXPECT_TRUE(FrFrameIsEnabled(FrFrameGetChild(BkContentHostGet(reader), BK_READER_TAKE_OUT)));
    // Taking it out: request 106 for page 2, the selection gone, the reader's
    // button hidden until the cipher page is back.
    FrFrameNotifyParent(FrFrameGetChild(BkContentHostGet(reader), BK_READER_TAKE_OUT), 6, 0, 0);
    EXPECT_EQ(S().sent.back(), "106 12 1");
    s = State();
    EXPECT_EQ(s.open, 0u);
    EXPECT_EQ(s.selectedItem, -1);
    EXPECT_EQ(s.shownPage, 0u);
    EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(BkContentHostGet(reader), BK_READER_TAKE_OUT)));
    // The same round trip in the other direction: the emptied mask and its event let the closed
    // panel come back with the cipher page.
    S().items[12].mask = 0;
    FrMsgBroadcast(BK_EVENT_ITEM_CHANGED, FrParam(changed), 0);
    for (int i = 0; i < 100; ++i)
        Tick(cipher, 0.05f);
    EXPECT_EQ(State().open, 1u);
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(cipher, BK_CIPHER_PAGE_HOST)));
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(CipherPage(), BK_CPAGE_HINT))) << "no selection: text 72194";
    EXPECT_EQ(Entries(), (std::vector<u32>{2, 5}));
}

TEST_F(Layouts, CipherOpensOnTheHighestPageItHoldsAndItsCornerCloses) {
    // Bits 0, 2 and 5 are pages 1, 3 and 6, so the reader must open on 6.
    S().items[12].mask = 0b100101;
    Open(12);
    EXPECT_EQ(State().shownPage, 6u);
    const FrHandle reader = FrFrameGetChild(Layout(), BK_CIPHER_READER_HOST);
    EXPECT_TRUE(FrFrameIsShown(reader));
    // Emptied by the server while the reader shows: its button asks nothing.
    S().items[12].mask = 0;
    const u32 changed[1] = {12};
    FrMsgBroadcast(BK_EVENT_ITEM_CHANGED, FrParam(changed), 0);
    EXPECT_EQ(State().shownPage, 0u);
    FrFrameNotifyParent(FrFrameGetChild(BkContentHostGet(reader), BK_READER_TAKE_OUT), 6, 0, 0);
    EXPECT_TRUE(S().sent.empty());
    // Losing its pages does not close the panel by itself; the reader stays open with page 0, and
    // the corner button then destroys the whole window.
    EXPECT_EQ(State().open, 1u);
    FrFrameNotifyParent(FrFrameGetChild(Layout(), BK_CIPHER_CORNER), 6, 0, 0);
    EXPECT_FALSE(FrFrameIsValid(window));
}

// The motion over a close and a reopen, against the reference: openness,
// velocity, open flag, side picture, panel and corner button after every tick.
TEST_F(Layouts, OpeningMotionEqualsTheReference) {
    Open(12);
    const FrHandle cipher = Layout();
    std::string script, ours;
    // One step of the comparison: tick, lay out, then print nine fields. The layout pass must come
    // between the two, or the rectangles would still be those of the tick before.
    const auto line = [&](float dt) {
        Tick(cipher, dt);
        Layout_();
        const BkCipherState s = State();
        const FrHandle side = FrFrameGetChild(cipher, BK_CIPHER_SIDE);
        FrHandle panel = FrFrameGetChild(cipher, BK_CIPHER_PAGE_HOST);
        // Only one of the two panels is shown at a time, and the motion places the shown one, so
        // the measured frame changes when the reader replaces the cipher page.
        if (!FrFrameIsShown(panel))
            panel = FrFrameGetChild(cipher, BK_CIPHER_READER_HOST);
        const FrRect sr = Rect(side), pr = Rect(panel), br = Rect(FrFrameGetChild(cipher, BK_CIPHER_CORNER));
        char b[400];
        // A hidden side picture is reported with width 0, whatever rectangle the frame still has.
        std::snprintf(b, sizeof b, "%.6g %.6g %u %u %.4g %.4g %.4g %.4g %.4g\n", s.motion.openness, s.motion.velocity,
                      s.open, FrFrameIsShown(side), FrFrameIsShown(side) ? sr.right - sr.left : 0.0f, pr.left,
                      pr.right - pr.left, br.left, br.bottom);
        ours += b;
    };
    char b[64];
    // Uneven steps, 0.199 seconds per round of four, so that agreement does not hang on one fixed
    // time step.
    const float steps[] = {0.016f, 0.05f, 0.1f, 0.033f};
    // Close: the panel falls; it waits below 0.1 until the book matches.
    const FrNotifyRecord put{FrFrameGetChild(cipher, BK_CIPHER_PAGE_HOST), BK_CIPHER_PAGE_HOST, 6, 3, 0, 0};
    Loose(50, 3);
    // Sends the page host's notification directly, with page 3 as its value, instead of clicking
    // an entry. Item 50 has to exist by then as the loose page to put in.
    FrMsgSendTop(FrHandleToRecord(cipher), FR_MSG_CHILD_NOTIFY, FrParam(&put), 0);
    script += "close\n";
    for (int i = 0; i < 60; ++i) {
        const float dt = steps[i % 4];
        // Nine significant digits restore a float exactly, so the reference integrates the same
        // step. The last number says whether the book already matches the page waited for.
        std::snprintf(b, sizeof b, "tick %.9g 0\n", dt);
        script += b;
        line(dt);
    }
    // Bit 2 is page 3, the page put in above. From here on the script passes 1, and both sides may
    // reopen.
    BkContextGet()->pageMask = 0b100;
    for (int i = 0; i < 80; ++i) {
        const float dt = steps[i % 4];
        std::snprintf(b, sizeof b, "tick %.9g 1\n", dt);
        script += b;
        line(dt);
    }
    std::string theirs;
    // The reference gets the whole script at once and answers with one line per tick, 140 in all,
    // so it is run only after our side is complete.
    ASSERT_EQ(TestPyRunArgs({std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/MapGuildPanels/cipher_motion_oracle.py"},
                            script, &theirs),
              0);
    std::istringstream a(ours), e(theirs);
    std::string la, le;
    // The motion exactly; placements to the half pixel the frames keep.
    for (int n = 0; std::getline(e, le); ++n) {
        ASSERT_TRUE(std::getline(a, la)) << n;
        std::istringstream wa(la), we(le);
        std::string fa, fe;
        for (int k = 0; we >> fe; ++k) {
            ASSERT_TRUE(wa >> fa);
            // The first four fields are compared as text, so both sides must print them with the
            // same number format.
            if (k < 4)
                EXPECT_EQ(fa, fe) << "tick " << n << " field " << k;
            else
                EXPECT_NEAR(std::stof(fa), std::stof(fe), 0.5f) << "tick " << n << " field " << k;
        }
    }
    // The loop follows the reference's lines, so this catches extra lines on our side.
    EXPECT_FALSE(std::getline(a, la));
}

// ---------------------------------------------------------------- grid

TEST_F(Layouts, GridOfSevenPagesInThreeRowsFromTheBottom) {
    Open(4);
    const FrHandle grid = Layout();
    ASSERT_TRUE(FrFrameHasProc(grid, BkGridProc));
    EXPECT_EQ(BkArtLoadedKind(), 2u);
    const FrHandle list = BkGridGetList(grid);
    // Three icons of 64 fit exactly into 192, which fixes the columns the table below expects.
    FrFrameSetRect(FrFrameGetParent(list), {0, 0}, {192, 192});
    Layout_();
    FrSize size{};
    FrFrameMeasure(&size, list, {256, 256});
    EXPECT_EQ(size.width, 192);
    EXPECT_EQ(size.height, 192);
    // Pages fill rows of three from the bottom left: page 6 has offset 5, so column 5 % 3 = 2
    // gives x = 128 and row 5 / 3 = 1 gives y = 64.
    const struct {
        u32 page;
        float x, y;
    } rows[] = {{1, 0, 0}, {2, 64, 0}, {3, 128, 0}, {4, 0, 64}, {6, 128, 64}, {7, 0, 128}};
    for (const auto& r : rows) {
        const FrRect rc = Rect(CtlFrameListGetItem(list, r.page));
        EXPECT_EQ(rc.left, r.x) << r.page;
        EXPECT_EQ(rc.bottom, r.y) << r.page;
    }
    EXPECT_FALSE(CtlFrameListGetItem(list, 8));
    // Height is the number of started rows times 64: four icons need two rows, 128. The width
    // stays at three columns even for no icons or one.
    const struct {
        u32 icons;
        float w, h;
    } sizes[] = {{0, 192, 0}, {1, 192, 64}, {3, 192, 64}, {4, 192, 128}, {7, 192, 192}};
    for (const auto& s : sizes) {
        EXPECT_EQ(BkGridMeasure(s.icons, 64, 64).width, s.w);
        EXPECT_EQ(BkGridMeasure(s.icons, 64, 64).height, s.h) << s.icons;
    }
}

TEST_F(Layouts, GridTakesMissingPagesAndClosesTheWholeWindow) {
    Open(4);
    const FrHandle grid = Layout();
    BkContextGet()->pageMask = 0b1;
    const u32 present = Loose(50, 1), missing = Loose(51, 3);
    S().items[60] = {};
    EXPECT_EQ(DropAnswer(grid, BK_DRAG_ITEM, missing), 3);
    EXPECT_EQ(DropAnswer(grid, BK_DRAG_ITEM, present), 0);
    EXPECT_EQ(DropAnswer(grid, BK_DRAG_ITEM, 60), 0);
    EXPECT_EQ(DropAnswer(grid, BK_DRAG_PAGE, missing), 0);
    // The drop arrives although it was refused a moment ago, and still no request may go out: the
    // drop itself has to check the mask again.
    Drop(grid, BK_DRAG_ITEM, present);
    EXPECT_TRUE(S().sent.empty());
    Drop(grid, BK_DRAG_ITEM, missing);
    EXPECT_EQ(S().sent, (std::vector<std::string>{"105 4 51 2"}));
    // The dialog's close is vetoed and turned into the window's.
    EXPECT_EQ(FrFrameClose(grid), 1u);
    EXPECT_FALSE(FrFrameIsValid(window));
}

// A drop target that takes page drags and keeps their payload.
BkPageDrag g_dropped{};
// Answers a hovering page drag with 3 and anything else with 0, then copies the payload on the
// drop, since the test reads it after the message has ended. Every message still goes on to the
// default procedure.
u32 TargetProc(const FrMessage* m, FrParam w, FrParam l) {
    const auto* d = reinterpret_cast<const FrDragMsg*>(w);
    // The frame asks for drop messages when it is attached.
    if (m->id == FR_MSG_ATTACH)
        FrFrameSetMouseMask(m->frame, FR_MOUSE_DROP, 0);
    if (m->id == FR_MSG_DROP_PROGRESS && d && d->result)
        *reinterpret_cast<i32*>(d->result) = d->parameter == BK_DRAG_PAGE ? 3 : 0;
    if (m->id == FR_MSG_DROP && d && d->payload)
        g_dropped = *static_cast<const BkPageDrag*>(d->payload);
    return FrFrameDefProc(m, w, l);
}

TEST_F(Layouts, OnlyPresentRemovablePagesAreDraggedAfterThreePixels) {
    // Book 0's pages carry flag bit 2; pages 1, 2 and 4 are in.
    Open(7);
    const FrHandle target = FrFrameCreate(view, 0, 30, TargetProc, 0, nullptr);
    FrFrameSetRect(target, {800, 600}, {100, 100});
    // The limit is inclusive: 2.9 pixels do not start a drag and 3 do. Page 3 is not in the mask
    // 0b1011, so even 10 pixels leave it where it is.
    const struct {
        u32 page;
        float move;
        bool drags;
    } rows[] = {{2, 2.9f, false}, {2, 3, true}, {3, 10, false}, {4, 5, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.page);
        // A new icon for each row keeps a press from one row out of the next.
        const FrHandle icon = FrFrameCreate(view, 0, 20, BkGridIconProc, 0, nullptr);
        FrFrameSetRect(icon, {100, 100}, {64, 64});
        FrFrameSend(icon, BK_ICON_MSG_PAGE, r.page, 0);
        Layout_();
        FrMouseMsg m{0, 0, 10, 10, 1, 1, 0};
        FrMsgSendTop(FrHandleToRecord(icon), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
        m.x += r.move;
        FrMsgSendTop(FrHandleToRecord(icon), FR_MSG_MOUSE_MOVE, FrParam(&m), 0);
        EXPECT_EQ(FrGetDragSource() == icon, r.drags);
        if (r.drags) {
            EXPECT_TRUE(FrGetDragImage());
            g_dropped = {};
            // The pointer position is a fraction of the 1600 by 1200 screen; (850, 650) is the
            // middle of the 100 by 100 target at (800, 600).
            FrMouseEvent e{0, 0, 850.0f / 1600, 650.0f / 1200, 1, 0};
            FrOnMouseMove(&e);
            e.held = 0;
            FrOnMouseUp(&e);
            EXPECT_EQ(g_dropped.bookItem, 7u);
            // The icon is told its page counted from 1, while the drag carries an index counted
            // from 0.
            EXPECT_EQ(g_dropped.pageIndex, r.page - 1);
            EXPECT_FALSE(FrGetDragSource());
            EXPECT_FALSE(FrGetDragImage());
        }
        FrFrameDestroy(icon);
    }
}

// ---------------------------------------------------------------- single page

TEST_F(Layouts, TheSinglePageShowsPageOneWhateverTheMask) {
    // The coded text is stored as a plain UTF-16 string up to its terminator, and Str casts it
    // back when the layout reads it.
    S().texts[{13, 0}] = {u"", u"", reinterpret_cast<const char16_t*>(TextEncodeId(4)), u""};
    for (u32 mask : {0u, 1u}) {
        SCOPED_TRACE(mask);
        S().items[13].mask = mask;
        // The corner click at the end of the first pass destroys the window, so the second mask
        // needs a new one.
        if (!FrFrameIsValid(window))
            window = FrFrameCreate(view, 32, 10, BkMainProc, 0, u"Book");
        Open(13);
        ASSERT_TRUE(FrFrameHasProc(Layout(), BkSinglePageProc));
        EXPECT_EQ(BkSinglePageShown(Layout()), 1);
        const FrHandle body = FrFrameGetChild(FrFrameGetChild(Layout(), BK_SINGLE_CONTENT), 1);
        EXPECT_TRUE(FrFrameIsShown(body));
        EXPECT_EQ(Rect(FrFrameGetChild(Layout(), BK_SINGLE_CORNER)).left, 391);
        FrFrameNotifyParent(FrFrameGetChild(Layout(), BK_SINGLE_CORNER), 6, 0, 0);
        EXPECT_FALSE(FrFrameIsValid(window));
    }
}

}  // namespace bkciphertest
