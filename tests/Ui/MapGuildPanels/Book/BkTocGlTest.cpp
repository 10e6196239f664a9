// The two-page book opened on its contents spread, drawn on the OpenGL
// device (headless) with the demo data's art: a five-page book with a
// cover, its pages listed on the left page, its cover and title on the
// right; then the cipher book, the page grid and the single page, against
// tests/Ui/MapGuildPanels/golden. TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/MapGuildPanels/Book/BkArt.h"
#include "Ui/MapGuildPanels/Book/BkBookLayout.h"
#include "Ui/MapGuildPanels/Book/BkCipher.h"
#include "Ui/MapGuildPanels/Book/BkGrid.h"
#include "Ui/MapGuildPanels/Book/BkMain.h"
#include "Ui/MapGuildPanels/Book/BkSkins.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace bktocgltest {
namespace {

using namespace uigltest;

// kBook is the item the tests open; kReaders answers it as a book and gives 24 as its book number.
// kLoose is the item LooseOf hands back when asked for a loose copy of a page.
constexpr u32 kBook = 10, kLoose = 40;

// Of book 24's pages just the second one has a loose copy, so the missing page 2 can offer its
// insert button. The count test comes first because pages[1] exists only in a book with at least
// two pages; 0 means no loose page.
u32 LooseOf(u32 def) {
    u32 count = 0;
    const ConstBookPage* pages = ConstBookPages(ConstBookGet(24), &count);
    return count > 1 && def == pages[1].itemDefId ? kLoose : 0;
}

// The entries are matched to the fields of BkReaders by position, so their order must follow that
// struct. The mask 0b10101 sets bits 0, 2 and 4, which puts pages 1, 3 and 5 in the book and
// leaves 2 and 4 missing.
const BkReaders kReaders = {
    [](u32 item) -> u32 { return item == kBook; },
    [](u32, u32 id) -> u32 { return id == BK_MOD_BOOK ? 24u : 0b10101u; },
    [](u32, u32, const TextWord*[4]) -> u32 { return 0; },
    LooseOf,
    [](u32) -> u32 { return 0xFFFFFFFFu; },
    [](u32) -> const TextWord* { return nullptr; },
    [](u32) -> u32 { return 0; },
    [](u32, u32, u32) -> u32 { return 0; },
    [](u32, u32) -> u32 { return 0; },
    [](u32) {},
    [](u32) {},
    [] { return 0u; },
    [](u32) -> HGrTexture { return nullptr; },
    [] { return 0u; },
    [](u32, u32) -> u32 { return 0; },
    [](FrHandle) -> u32 { return 0; },
    [](FrHandle, u32, u32) {},
};

// Attach and detach are answered here and never reach the default procedure; other messages do.
u32 GroundProc(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(m, w, l);
}

class BookGl : public GameGlKit {
protected:
    void RegisterStrings() override { RegisterStringDir("tests/Ui/MapGuildPanels/Book/book_gl_strings"); }
    // Neighbours, loaded tables and the default archive are reset before the kit's own step, so
    // nothing that OpenBook set up in an earlier test carries over.
    void AfterContext() override {
        PrSetNeighbours(nullptr);
        PrTestReset();
        ArchiveSetDefault(nullptr);
        GameGlKit::AfterContext();
    }
};

// The book's window centred on the screen, opened on book 24.
FrHandle OpenBook(int w, int h, const BkReaders* readers = &kReaders) {
    // Static, because PrSetNeighbours is given its address and the struct has to outlive this
    // call. The broadcast and timer entries do nothing, so a timer requested through them never
    // calls back.
    static PrNeighbours n = *PrDefaultNeighbours();
    n.broadcast = [](u32, const void*, u32) {};
    n.setTimer = [](EvtTimerFn, u32, float) {};
    n.killTimer = [](EvtTimerFn, u32) {};
    PrSetNeighbours(&n);
    PrLoad();
    // The readers go in before the open message, which is when the window is told its item.
    BkSetReaders(readers);
    const FrHandle ground = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, GroundProc, 0, nullptr);
    // The tests find the window again as child 10 of the ground, and the layout as the window's
    // child 0.
    const FrHandle window = FrFrameCreate(ground, 0, 10, BkMainProc, 0, nullptr);
    FrFrameSetRect(window, {float(w) / 2 - 256, float(h) / 2 - 225}, {512, 450});
    const u32 open[2] = {kBook, 0};
    FrFrameSend(window, BK_MSG_OPEN, FrParam(open), 0);
    return ground;
}

// Sends the ticks straight to the layout's own record, without drawing. The usual 100 ticks of
// 0.05 add up to 5.0 of tick time.
void Ticks(FrHandle layout, int n) {
    const FrTickRecord t{0.05f, 0.05f};
    for (int i = 0; i < n; ++i)
        FrMsgSendTop(FrHandleToRecord(layout), FR_MSG_TICK, FrParam(&t), 0);
}

TEST_F(BookGl, AMissingPageWithItsInsertButton) {
    const FrHandle ground = OpenBook(W, H);
    const FrHandle layout = FrFrameGetChild(FrFrameGetChild(ground, 10), 0);
    ASSERT_TRUE(FrFrameHasProc(layout, BkBookProc));
    // A notification built by hand as if the layout's child 1 had sent it. Its value is the page
    // to go to, counted from one: 2 here is the page whose bit is clear in the mask 0b10101.
    const FrNotifyRecord n{FrFrameGetChild(layout, 1), 1, 13, 2, 0, 0};
    FrMsgSendTop(FrHandleToRecord(layout), FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
    // The ticks run before any drawing, so that the picture shows the book at rest and not a leaf
    // partway over.
    Ticks(layout, 100);
    for (int i = 0; i < 4; ++i)
        Frame(0.05f);
    // Text is pumped after the first frames have asked for it, and one more frame is needed to
    // draw what the pump delivered.
    PumpText();
    Frame(0.05f);
    const std::vector<u32> shot = Picture();
    // The window covers 512 x 450 = 230400, so 150000 asks for about two thirds of it. The count
    // also catches an empty picture when the goldens are being written anew and there is nothing
    // to compare with.
    EXPECT_GT(CountOtherThan(shot, 0), 150000u) << "nothing drawn";
    CompareGolden(shot, "book_missing", "tests/Ui/MapGuildPanels/golden");
    // The frames go first and the readers last, so a window being torn down can still call its
    // readers.
    FrFrameDestroy(ground);
    FrHandleReleaseDeferred();
    BkSetReaders(nullptr);
}

// Page 3 of book 24 has a picture in the demo tables; its texts come from
// the server.
TEST_F(BookGl, AnOpenSpreadWithPictureAndText) {
    // A copy of the shared readers with the page text replaced. The lambda captures nothing, as it
    // has to convert to a plain function pointer.
    BkReaders readers = kReaders;
    readers.pageText = [](u32, u32 index, const TextWord* out[4]) -> u32 {
        // The index counts from zero, so 2 is page 3, the value sent in the notification below.
        if (index != 2)
            return 0;
        // The literal strings travel as argument 7 of text 8. out[1] and out[3] are not written,
        // and the 1 returned tells the caller that the page has text.
        out[0] = TextEncodeIdArgs(8, {TextArgStr(7, u"The Drowned Bell")});
        out[2] = TextEncodeIdArgs(8, {TextArgStr(7, u"Below the harbour wall the bell still rings "
                                                    u"at low tide, and the fishers count its strokes.")});
        return 1;
    };
    const FrHandle ground = OpenBook(W, H, &readers);
    const FrHandle layout = FrFrameGetChild(FrFrameGetChild(ground, 10), 0);
    ASSERT_TRUE(FrFrameHasProc(layout, BkBookProc));
    const FrNotifyRecord n{FrFrameGetChild(layout, 1), 1, 13, 3, 0, 0};
    FrMsgSendTop(FrHandleToRecord(layout), FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
    Ticks(layout, 100);
    for (int i = 0; i < 4; ++i)
        Frame(0.05f);
    PumpText();
    Frame(0.05f);
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 150000u) << "nothing drawn";
    CompareGolden(shot, "book_spread", "tests/Ui/MapGuildPanels/golden");
    FrFrameDestroy(ground);
    FrHandleReleaseDeferred();
    // Here the readers are a local of the test, so their address must be withdrawn before the test
    // returns.
    BkSetReaders(nullptr);
}

TEST_F(BookGl, ALeafTurningForwardAtThreeHundred) {
    const FrHandle ground = OpenBook(W, H);
    const FrHandle layout = FrFrameGetChild(FrFrameGetChild(ground, 10), 0);
    ASSERT_TRUE(FrFrameHasProc(layout, BkBookProc));
    // Pressed on the right half, dragged to x = 300 and held there.
    FrMouseMsg m{0, 0, 480, 225, 1, 1, 0};
    FrMsgSendTop(FrHandleToRecord(layout), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
    m.x = 300;
    // No release follows, which is what keeps the leaf in the hand through the ticks.
    FrMsgSendTop(FrHandleToRecord(layout), FR_MSG_MOUSE_MOVE, FrParam(&m), 0);
    Ticks(layout, 100);
    BkBookSnapshot s{};
    ASSERT_TRUE(BkBookGetSnapshot(layout, &s));
    // Exactly 300 after 100 ticks: the held leaf has caught up with the pointer and neither falls
    // back nor runs on.
    EXPECT_EQ(s.book.position, 300);
    EXPECT_EQ(s.book.direction, BK_DIR_FORWARD);
    for (int i = 0; i < 4; ++i)
        Frame(0.05f);
    PumpText();
    Frame(0.05f);
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 150000u) << "nothing drawn";
    CompareGolden(shot, "book_turn", "tests/Ui/MapGuildPanels/golden");
    FrFrameDestroy(ground);
    FrHandleReleaseDeferred();
    BkSetReaders(nullptr);
}

// Through the frame system's pointer, as the player drags: a page's halves
// let a press on their paper through to the book, so a page turns from
// either side and not only from the contents.
TEST_F(BookGl, PagesTurnWhenDraggedFromTheirHalves) {
    const FrHandle ground = OpenBook(W, H);
    const FrHandle layout = FrFrameGetChild(FrFrameGetChild(ground, 10), 0);
    ASSERT_TRUE(FrFrameHasProc(layout, BkBookProc));
    // Starts from spread 1, which has a page half on both sides; the contents spread would not
    // exercise them.
    const FrNotifyRecord n{FrFrameGetChild(layout, 1), 1, 13, 1, 0, 0};
    FrMsgSendTop(FrHandleToRecord(layout), FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
    Ticks(layout, 100);
    // The lambda returns a value, so it uses EXPECT_TRUE: ASSERT_TRUE needs a function returning
    // void.
    const auto spread = [&] {
        BkBookSnapshot s{};
        EXPECT_TRUE(BkBookGetSnapshot(layout, &s));
        return s.book.currentSpread;
    };
    ASSERT_EQ(spread(), 1);
    // From the middle of one half to the far side of the other, in window
    // fractions from the bottom left.
    const auto drag = [&](float x0, float x1) {
        Frame(0.05f);
        Picture();
        // The event takes x as a fraction of the window's width, hence the division by W; 0.5
        // keeps the pointer at half height throughout.
        FrMouseEvent e{0, 0, x0 / W, 0.5f, 1, 0};
        FrOnMouseDown(&e);
        e = {5, 0, x1 / W, 0.5f, 1, 0};
        FrOnMouseMove(&e);
        e = {0, 0, x1 / W, 0.5f, 0, 0};
        FrOnMouseUp(&e);
        // Gives the released leaf time to land before the caller reads the spread.
        Ticks(layout, 100);
    };
    // Each half of the book is 256 wide. A press 160 from the spine is well inside a half, and the
    // release at 240 is still 16 short of the outer edge.
    const float left = W / 2.0f - 160, right = W / 2.0f + 160;
    drag(right, W / 2.0f - 240);
    EXPECT_EQ(spread(), 2) << "forward from the right half";
    // Relies on the first drag having left the book on spread 2; from there one leaf back is
    // spread 1.
    drag(left, W / 2.0f + 240);
    EXPECT_EQ(spread(), 1) << "back from the left half";
    FrFrameDestroy(ground);
    FrHandleReleaseDeferred();
    BkSetReaders(nullptr);
}

TEST_F(BookGl, ContentsSpreadWithCoverAndTitle) {
    // Repeats the steps of OpenBook in place, because the checks on the window and the loaded art
    // have to come between them.
    static PrNeighbours n = *PrDefaultNeighbours();
    n.broadcast = [](u32, const void*, u32) {};
    n.setTimer = [](EvtTimerFn, u32, float) {};
    n.killTimer = [](EvtTimerFn, u32) {};
    PrSetNeighbours(&n);
    PrLoad();
    BkSetReaders(&kReaders);
    const FrHandle ground = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, GroundProc, 0, nullptr);
    const FrHandle window = FrFrameCreate(ground, 0, 10, BkMainProc, 0, nullptr);
    ASSERT_TRUE(window && FrFrameIsValid(window));
    FrFrameSetRect(window, {float(W) / 2 - 256, float(H) / 2 - 225}, {512, 450});
    const u32 open[2] = {kBook, 0};
    FrFrameSend(window, BK_MSG_OPEN, FrParam(open), 0);
    ASSERT_EQ(BkArtLoadedKind(), 0u);
    // One slot more than the book has pages: five pages give 6, as the seven pages of the grid
    // book give 8.
    ASSERT_EQ(BkContextGet()->pageSlots, 6u);
    // The two-page book opens on its contents: both contents pages on the
    // leaf lying open.
    const FrHandle layout = FrFrameGetChild(window, 0);
    ASSERT_TRUE(FrFrameHasProc(layout, BkBookProc));
    for (int i = 0; i < 4; ++i)
        Frame(0.05f);
    PumpText();
    Frame(0.05f);
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 150000u) << "nothing drawn";
    CompareGolden(shot, "book_contents", "tests/Ui/MapGuildPanels/golden");
    FrFrameDestroy(ground);
    FrHandleReleaseDeferred();
    BkSetReaders(nullptr);
}

// ---------------------------------------------------------------- layouts

// The cipher book with its panel open (its model left out: the area stays
// empty), the page grid of seven pages with two in, and the single page.
// Item 12: cipher book 12; item 4: grid book 4 with pages 1 and 3 in;
// item 13: single page book 13. Item 40 is a loose page 2 of book 12.
constexpr u32 kCipherLoose = 40;

// BK_BOOK_NONE marks an item that is no book; the first two readers below both rest on this
// answer.
u32 BookOf(u32 item) { return item == 12 ? 12u : item == 4 ? 4u : item == 13 ? 13u : BK_BOOK_NONE; }

// The counterpart of LooseOf for book 12: just its second page has a loose copy, item 40.
u32 CipherLooseOf(u32 def) {
    u32 count = 0;
    const ConstBookPage* pages = ConstBookPages(ConstBookGet(12), &count);
    return count > 1 && def == pages[1].itemDefId ? kCipherLoose : 0;
}

// Matched by position like kReaders. The second reader serves two questions: the book number for
// BK_MOD_BOOK, otherwise the mask of pages that are in, 0b101 (pages 1 and 3) for item 4 and empty
// for the others.
const BkReaders kLayoutReaders = {
    [](u32 item) -> u32 { return BookOf(item) != BK_BOOK_NONE; },
    [](u32 item, u32 id) -> u32 { return id == BK_MOD_BOOK ? BookOf(item) : item == 4 ? 0b101u : 0u; },
    [](u32, u32, const TextWord*[4]) -> u32 { return 0; },
    CipherLooseOf,
    [](u32 item) -> u32 {
        // The reverse of CipherLooseOf: item 40 answers with the definition of page 2, and other
        // items with 0xFFFFFFFF, so the two readers agree about the loose page.
        u32 count = 0;
        const ConstBookPage* pages = ConstBookPages(ConstBookGet(12), &count);
        return item == kCipherLoose ? pages[1].itemDefId : 0xFFFFFFFFu;
    },
    [](u32) -> const TextWord* { return nullptr; },
    [](u32) -> u32 { return 0; },
    [](u32, u32, u32) -> u32 { return 0; },
    [](u32, u32) -> u32 { return 0; },
    [](u32) {},
    [](u32) {},
    [] { return 0u; },
    [](u32) -> HGrTexture { return nullptr; },
    [] { return 0u; },
    [](u32, u32) -> u32 { return 0; },
    [](FrHandle) -> u32 { return 0; },
    [](FrHandle, u32, u32) {},
};

// In tests on this fixture OpenBook means the member below, which hides the free function and
// takes the item and the window's size.
class BookLayoutsGl : public BookGl {
protected:
    // The book window of `item` centred on the screen; the ground frame.
    FrHandle OpenBook(u32 item, FrSize size) {
        static PrNeighbours n = *PrDefaultNeighbours();
        n.broadcast = [](u32, const void*, u32) {};
        n.setTimer = [](EvtTimerFn, u32, float) {};
        n.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&n);
        PrLoad();
        BkSetReaders(&kLayoutReaders);
        const FrHandle ground = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, GroundProc, 0, nullptr);
        m_window = FrFrameCreate(ground, 0, 10, BkMainProc, 0, nullptr);
        FrFrameSetRect(m_window, {float(W) / 2 - size.width / 2, float(H) / 2 - size.height / 2}, size);
        const u32 open[2] = {item, 0};
        FrFrameSend(m_window, BK_MSG_OPEN, FrParam(open), 0);
        return ground;
    }
    // Ends the test's work: it destroys the ground and withdraws the readers, so neither the
    // ground nor m_window may be used after it.
    void Shoot(FrHandle ground, const char* name) {
        for (int i = 0; i < 16; ++i)
            Frame(0.05f);
        PumpText();
        Frame(0.05f);
        const std::vector<u32> shot = Picture();
        // The limit is lower than in the two-page tests because the grid window is just 256 x 256
        // = 65536, which could never reach 150000.
        EXPECT_GT(CountOtherThan(shot, 0), 20000u) << "nothing drawn";
        CompareGolden(shot, name, "tests/Ui/MapGuildPanels/golden");
        FrFrameDestroy(ground);
        FrHandleReleaseDeferred();
        BkSetReaders(nullptr);
    }
    FrHandle m_window = 0;
};

TEST_F(BookLayoutsGl, CipherBookWithItsPanelOpen) {
    const FrHandle ground = OpenBook(12, {512, 490});
    const FrHandle layout = FrFrameGetChild(m_window, 0);
    ASSERT_TRUE(FrFrameHasProc(layout, BkCipherProc));
    // Checked before shooting, since a model in the panel would change the picture.
    ASSERT_FALSE(FrFrameGetChild(layout, BK_CIPHER_MODEL)) << "the model is left out";
    Shoot(ground, "book_cipher");
}

TEST_F(BookLayoutsGl, GridOfSevenWithTwoPagesIn) {
    const FrHandle ground = OpenBook(4, {256, 256});
    ASSERT_TRUE(FrFrameHasProc(FrFrameGetChild(m_window, 0), BkGridProc));
    // Seven pages and one slot more; the mask 0b101 fills two of them.
    ASSERT_EQ(BkContextGet()->pageSlots, 8u);
    Shoot(ground, "book_grid");
}

TEST_F(BookLayoutsGl, SinglePage) {
    const FrHandle ground = OpenBook(13, {400, 500});
    ASSERT_TRUE(FrFrameHasProc(FrFrameGetChild(m_window, 0), BkSinglePageProc));
    Shoot(ground, "book_single");
}

}  // namespace
}  // namespace bktocgltest
