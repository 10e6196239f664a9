// The options window: its pages in both variants, the page kept from one
// opening to the next, the customisation broadcast and the placement.
#include <vector>

#include "App/PrApi.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/ConstChar.h"
#include "Ui/Dialogs/DlgOptGeneral.h"
#include "Ui/Dialogs/DlgOptions.h"
#include "tests/Ui/Dialogs/DlgTestKit.h"

using namespace ctltest;

namespace {

// Drives the options window through its tabs, moves and reopenings, and checks what survives it:
// the last page and the stored placements. A listener frame records each customisation broadcast
// here, in order of arrival. The log and the last page both outlive a window, so the fixture
// resets them before each test. Open replaces the current window, which makes a second Open the
// way to test what was remembered.
std::vector<u32> g_customizing;

// Records the broadcast's wparam, 1 when the customisation page comes up and 0 for another page,
// and leaves other messages to the default procedure.
u32 Listener(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == DLG_OPTIONS_CUSTOMIZING) {
        g_customizing.push_back(u32(wparam));
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

class DlgOptionsTest : public dlgtest::DlgPageTest {
protected:
    // The listener is created and subscribed before any window opens, because the window already
    // broadcasts while it is being built.
    void SetUp() override {
        StartFramesAndText();
        SetLanguageFiles(0x4B000, 64);  // none of them present: every text decodes to nothing
        StartPreferences(nullptr, true);
        DlgOptionsSetLastPage(0);
        g_customizing.clear();
        parent = FrFrameCreate(0, 0, 0, FrFrameDefProc, 0, nullptr);
        FrFrameSetRect(parent, {0, 0}, {1600, 1200});
        const FrHandle listener = FrFrameCreate(parent, 0, 99, Listener, 0, nullptr);
        FrFrameSubscribe(listener, DLG_OPTIONS_CUSTOMIZING);
    }
    // The window goes before its parent, and StopAll comes last because it must not run while the
    // test's frames still exist.
    void TearDown() override {
        Close();
        FrFrameDestroy(parent);
        Deliver();
        StopAll();
    }

public:
    FrHandle Open(u32 style = 0) {
        Close();
        win = FrFrameCreate(parent, style, 7, DlgOptionsProc, 0, nullptr);
        return win;
    }
    // win may name a frame that is already gone, hence the validity check. Clearing it makes a
    // repeated Close harmless, as happens when TearDown follows a test that closed the window.
    void Close() {
        if (win && FrFrameIsValid(win))
            FrFrameDestroy(win);
        win = 0;
    }
    FrHandle Pages() { return FrFrameGetChild(win, DLG_OPTIONS_PAGES); }
    // As a click on the page's tab does it.
    void Click(i32 page) {
        FrFrameSend(Pages(), CTL_PAGE_MSG_SELECT, FrParam(page), 0);
        FrFrameNotifyParent(Pages(), CTL_PAGE_SELECTED, FrParam(page), 0);
    }
    i32 Shown() { return CtlPageGetSelected(Pages()); }
    static PrPlacement Placement(u32 index) {
        PrPlacement p;
        PrGetPlacement(index, &p);
        return p;
    }
    // Where an interactive move leaves the window: anchored left and top.
    void MoveTo(float x, float y, float w, float h) {
        // The block's order is left, bottom, right, top, with vertical distances counted down from
        // the parent's top. MoveTo(100, 50, 400, 300) gives 100, 350, 500, 50. The layout is set
        // before the message, since the window stores its placement when the move ends.
        const FrLayoutBlock block{FR_ANCHOR_LEFT | FR_ANCHOR_TOP, x, y + h, x + w, y};
        FrFrameSetLayout(win, &block);
        FrMsgSendTop(FrHandleToRecord(win), FR_MSG_MOVE_END, 0, 0);
    }

    FrHandle parent = 0, win = 0;
};

TEST_F(DlgOptionsTest, BuildsTheFivePagesAndTheVersionLine) {
    Open();
    ASSERT_TRUE(FrFrameGetChild(win, DLG_OPTIONS_VERSION));
    ASSERT_TRUE(Pages());
    for (i32 p = 0; p < 5; ++p) {
        EXPECT_TRUE(CtlPageGetPage(Pages(), p)) << p;
        EXPECT_TRUE(CtlPageIsTabEnabled(Pages(), p)) << p;
    }
    EXPECT_EQ(Shown(), 0);
}

TEST_F(DlgOptionsTest, ReopensOnTheLastPageExceptWhenOpenedForCustomisation) {
    Open();
    Click(DLG_OPTIONS_SOUND);
    Close();
    Open();
    EXPECT_EQ(Shown(), DLG_OPTIONS_SOUND);

    // 0x800 opens on the customisation page and remembers nothing.
    Open(DLG_OPTIONS_CUSTOMIZE);
    EXPECT_EQ(Shown(), DLG_OPTIONS_CUSTOMIZE_PAGE);
    // A page change in this variant must not replace the remembered sound page, which is checked
    // after closing so that neither step can have written it.
    Click(DLG_OPTIONS_GRAPHICS);
    Close();
    EXPECT_EQ(DlgOptionsGetLastPage(), DLG_OPTIONS_SOUND);
    Open();
    EXPECT_EQ(Shown(), DLG_OPTIONS_SOUND);
}

TEST_F(DlgOptionsTest, ReducedVariantDisablesTheLastTwoTabsAndKeepsItsOwnPlacement) {
    DlgOptionsSetLastPage(DLG_OPTIONS_KEYS);
    Open(DLG_OPTIONS_REDUCED);
    for (i32 p = 0; p < 5; ++p)
        EXPECT_EQ(CtlPageIsTabEnabled(Pages(), p) != 0, p < 3) << p;
    // The remembered page cannot be shown: the first page stays.
    EXPECT_EQ(Shown(), 0);

    // The full variant's placement is copied before the move and compared afterwards, which shows
    // that the reduced window writes to its own slot and leaves the other alone.
    const PrPlacement full = Placement(DLG_OPTIONS_PLACEMENT);
    MoveTo(100, 50, 400, 300);
    const PrPlacement p = Placement(DLG_OPTIONS_REDUCED_PLACEMENT);
    // 12 stands for the left and top anchors. The shown bit is absent because nothing has set it
    // for this slot.
    EXPECT_EQ(p.flags, 12u);
    EXPECT_EQ(p.left, 100.0f);
    EXPECT_EQ(p.right, 500.0f);
    const PrPlacement fullAfter = Placement(DLG_OPTIONS_PLACEMENT);
    EXPECT_TRUE(PrPlacementsEqual(&full, &fullAfter));
}

TEST_F(DlgOptionsTest, SwitchingToCustomisationAndAwayBroadcastsOneThenZero) {
    Open();
    ASSERT_EQ(g_customizing, std::vector<u32>{0});  // the page shown at the build
    Click(DLG_OPTIONS_CUSTOMIZE_PAGE);
    Click(DLG_OPTIONS_GENERAL);
    EXPECT_EQ(g_customizing, (std::vector<u32>{0, 1, 0}));
    // Open closes the old window before building the new one. A log of just one 1 shows that
    // neither closing nor building adds a 0.
    g_customizing.clear();
    Open(DLG_OPTIONS_CUSTOMIZE);
    EXPECT_EQ(g_customizing, std::vector<u32>{1});
}

TEST_F(DlgOptionsTest, PlacementIsStoredWithFlags12AndRestoredOnlyFromThose) {
    Open();
    // The shown bit adds 1 to the anchor flags 12, giving 13. It is set before the move so the
    // test can tell whether storing a new position keeps it.
    PrSetPlacementShown(DLG_OPTIONS_PLACEMENT, true);
    MoveTo(120, 40, 600, 500);
    PrPlacement p = Placement(DLG_OPTIONS_PLACEMENT);
    EXPECT_EQ(p.flags, 13u);  // the set bit survives
    FrMsgSendTop(FrHandleToRecord(win), FR_MSG_RESIZE_END, 0, 0);
    EXPECT_EQ(Placement(DLG_OPTIONS_PLACEMENT).flags, 13u);

    Open();
    FrLayoutBlock l;
    FrFrameGetLayout(win, &l);
    EXPECT_EQ(l.flags, u32(FR_ANCHOR_LEFT | FR_ANCHOR_TOP));
    EXPECT_EQ(l.a, 120.0f);
    EXPECT_EQ(l.c, 720.0f);
    EXPECT_EQ(l.d, 40.0f);
    // The bottom edge is 40 + 500 = 540, as distances run down from the top.
    EXPECT_EQ(l.b, 540.0f);

    // Any other anchoring is not the window's: it keeps its own place.
    p.flags = 12 | 0x10;
    // p still holds the position 120, so the changed flags alone must make the window ignore it.
    PrSetPlacement(DLG_OPTIONS_PLACEMENT, &p);
    Open();
    FrFrameGetLayout(win, &l);
    EXPECT_NE(l.a, 120.0f);
}

}  // namespace
