// The cipher book with its panel open (its model left out: the area stays
// empty), the page grid of seven pages with two in, and the single page,
// drawn on the OpenGL device (headless) with the demo data's art, against
// tests/Ui/MapGuildPanels/golden. TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/MapGuildPanels/Book/BkArt.h"
#include "Ui/MapGuildPanels/Book/BkCipher.h"
#include "Ui/MapGuildPanels/Book/BkGrid.h"
#include "Ui/MapGuildPanels/Book/BkMain.h"
#include "tests/Ui/Pregame/UiDemoArtKit.h"
#include "tests/Ui/Pregame/UiGlKit.h"

namespace bklayoutsgltest {
namespace {

using namespace uigltest;

// Item 12: cipher book 12; item 4: grid book 4 with pages 1 and 3 in;
// item 13: single page book 13. Item 40 is a loose page 2 of book 12.
constexpr u32 kLoose = 40;

// Maps the three book items to their rows in the book table and gives BK_BOOK_NONE for anything
// else. The first two readers below both go through it, so an item without a row here, the loose
// page 40 included, counts as having no name data.
u32 BookOf(u32 item) { return item == 12 ? 12u : item == 4 ? 4u : item == 13 ? 13u : BK_BOOK_NONE; }

// Finds a carried item for a page definition. It matches just index 1, the second page of book 12,
// and tests count before it reads that entry; 0 means that nothing is carried.
u32 LooseOf(u32 def) {
    u32 count = 0;
    const ConstBookPage* pages = ConstBookPages(ConstBookGet(12), &count);
    return count > 1 && def == pages[1].itemDefId ? kLoose : 0;
}

// The entries fill BkReaders by position, so their order has to follow the fields of that struct.
// None of the lambdas captures anything, which lets them convert to plain function pointers. The
// mask 0b101 has bits 0 and 2 set, which are pages 1 and 3.
const BkReaders kReaders = {
    [](u32 item) -> u32 { return BookOf(item) != BK_BOOK_NONE; },
    [](u32 item, u32 id) -> u32 { return id == BK_MOD_BOOK ? BookOf(item) : item == 4 ? 0b101u : 0u; },
    [](u32, u32, const TextWord*[4]) -> u32 { return 0; },
    LooseOf,
    [](u32 item) -> u32 {
        // The reverse of LooseOf: kLoose leads back to the definition of page index 1, and other
        // items get 0xFFFFFFFF for no definition.
        u32 count = 0;
        const ConstBookPage* pages = ConstBookPages(ConstBookGet(12), &count);
        return item == kLoose ? pages[1].itemDefId : 0xFFFFFFFFu;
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

// Attach and detach end here with 0; everything else gets the default handling, so the ground is a
// plain parent for the book window.
u32 GroundProc(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(m, w, l);
}

class BookLayoutsGl : public UiGlScreenKit {
protected:
    // Set in the constructor, so the art opener is in place before the fixture's context hooks
    // run.
    BookLayoutsGl() { m_art = DemoArtOpen; }
    void BeforeContext() override {
        m_archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ArchiveSetDefault(m_archive);
        // The art map outlives a single test. The builder's files are read while it is still
        // empty, and later tests reuse them under the names made from their file ids.
        if (!DemoArt().empty())
            return;
        for (const auto& [id, bytes] : BuilderFiles("tools/uidata/build_uidata.py")) {
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(id, name);
            DemoArt()[name] = bytes;
        }
    }
    // Undoes the set-up in order: the default archive is cleared before its handle is closed, so
    // the default does not refer to a closed archive.
    void AfterContext() override {
        PrSetNeighbours(nullptr);
        PrTestReset();
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(m_archive);
        m_archive = nullptr;
    }
    // The book window of `item` centred on the screen; the ground frame.
    FrHandle OpenBook(u32 item, FrSize size) {
        // Static, because the table's address is handed over and has to stay valid after this
        // method returns, until AfterContext passes null.
        static PrNeighbours n = *PrDefaultNeighbours();
        n.broadcast = [](u32, const void*, u32) {};
        n.setTimer = [](EvtTimerFn, u32, float) {};
        n.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&n);
        PrLoad();
        // The readers must be in place before BK_MSG_OPEN, since opening looks the item up through
        // them.
        BkSetReaders(&kReaders);
        const FrHandle ground = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, GroundProc, 0, nullptr);
        m_window = FrFrameCreate(ground, 0, 10, BkMainProc, 0, nullptr);
        // Half the screen less half the window on each axis: a 512 by 490 book starts 256 left of
        // the middle and 245 off it vertically.
        FrFrameSetRect(m_window, {float(W) / 2 - size.width / 2, float(H) / 2 - size.height / 2}, size);
        // The second word is the sound to play on opening; 0 plays none.
        const u32 open[2] = {item, 0};
        FrFrameSend(m_window, BK_MSG_OPEN, FrParam(open), 0);
        return ground;
    }
    // Runs 16 frames of 0.05, or 0.8 seconds, before taking the picture. It then destroys the
    // ground, so neither that handle nor m_window may be used afterwards.
    void Shoot(FrHandle ground, const char* name) {
        for (int i = 0; i < 16; ++i)
            Frame(0.05f);
        const std::vector<u32> shot = Picture();
        // Catches a blank picture even when the goldens are being written anew. It is an EXPECT,
        // so the clean-up below still runs when it fails.
        EXPECT_GT(CountOtherThan(shot, 0), 20000u) << "nothing drawn";
        CompareGolden(shot, name, "tests/Ui/MapGuildPanels/golden");
        // The window goes with its ground while the readers are still set; they are taken away
        // last.
        FrFrameDestroy(ground);
        FrHandleReleaseDeferred();
        BkSetReaders(nullptr);
    }
    HArchive m_archive = nullptr;
    FrHandle m_window = 0;
};

TEST_F(BookLayoutsGl, CipherBookWithItsPanelOpen) {
    const FrHandle ground = OpenBook(12, {512, 490});
    const FrHandle layout = FrFrameGetChild(m_window, 0);
    ASSERT_TRUE(FrFrameHasProc(layout, BkCipherProc));
    ASSERT_FALSE(FrFrameGetChild(layout, BK_CIPHER_MODEL)) << "the model is left out";
    Shoot(ground, "book_cipher");
}

TEST_F(BookLayoutsGl, GridOfSevenWithTwoPagesIn) {
    const FrHandle ground = OpenBook(4, {256, 256});
    ASSERT_TRUE(FrFrameHasProc(FrFrameGetChild(m_window, 0), BkGridProc));
    // Seven pages and the slot for the contents make eight.
    ASSERT_EQ(BkContextGet()->pageSlots, 8u);
    Shoot(ground, "book_grid");
}

TEST_F(BookLayoutsGl, SinglePage) {
    const FrHandle ground = OpenBook(13, {400, 500});
    ASSERT_TRUE(FrFrameHasProc(FrFrameGetChild(m_window, 0), BkSinglePageProc));
    Shoot(ground, "book_single");
}

}  // namespace
}  // namespace bklayoutsgltest
