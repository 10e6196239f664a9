// The interface customisation page against a fake game view: its check
// boxes, handles and the two buttons following every placement change.
#include <fstream>
#include <vector>

#include "App/PrApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/ConstChar.h"
#include "Ui/Dialogs/DlgCustomize.h"
#include "Ui/Dialogs/DlgOptGeneral.h"
#include "Ui/Dialogs/DlgOptions.h"
#include "Ui/Dialogs/UiCtlPlace.h"
#include "tests/Ui/Dialogs/DlgTestKit.h"

using namespace ctltest;

namespace {

// This array and the next two run in parallel, and index k also picks the handle kFirstHandle + k.
// Entry 3, for example, is window 13 with flag 1, placement 43 and handle 137.
constexpr u32 kIds[] = {10, 11, 12, 13};
constexpr u32 kFlags[] = {0, 0, 0, 1};
constexpr u32 kPlacements[] = {40, 41, 42, 43};
constexpr u32 kFirstHandle = 134;
FrHandle g_root = 0;
std::vector<u32> g_events;  // placement ids announced, in order

// Answers the page's question by filling the list whose address comes in wparam. The arrays it
// points to are constants of this file, so they stay valid for as long as the page uses them.
// Everything else goes to the default procedure.
u32 GameView(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == DLG_CUSTOMIZE_ASK_WINDOWS) {
        auto* l = reinterpret_cast<DlgCustomizeWindowList*>(lparam);
        *l = {g_root, 4, kIds, kFlags, kPlacements, kFirstHandle};
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

class DlgCustomizeTest : public dlgtest::DlgPageTest {
protected:
    void SetUp() override {
        StartFramesAndText();
        SetLanguageFiles(0x4B000, 64);  // none of them present: every text decodes to nothing
        // Placement events are noted in g_events and then broadcast with the event's address as
        // wparam. Without that second step the page would not hear of changes and its boxes and
        // buttons would stay as they were.
        StartPreferences(
            [](u32 id, const void* data, u32) {
                g_events.push_back(static_cast<const PrPlacementEvent*>(data)->index);
                FrMsgBroadcast(id, FrParam(data), 0);
            },
            true);
        // The last page outlives a case. Page 0 keeps the options window from opening on the
        // customisation page, where the handles would be shown from the start.
        DlgOptionsSetLastPage(0);
        g_events.clear();
        parent = FrFrameCreate(0, 0, 0, FrFrameDefProc, 0, nullptr);
        FrFrameSetRect(parent, {0, 0}, {1600, 1200});
        // The game view and its windows; 12 is missing, 13 gets no box.
        view = FrFrameCreate(0, 0, 0, GameView, 0, nullptr);
        FrFrameSetRect(view, {0, 0}, {1600, 1200});
        // The view is neither parent nor child of the page, so it has to subscribe to be asked for
        // its windows.
        FrFrameSubscribe(view, DLG_CUSTOMIZE_ASK_WINDOWS);
        g_root = view;
        for (u32 id : {10u, 11u, 13u}) {
            const FrHandle w = FrFrameCreate(view, 0, id, FrFrameDefProc, 0, nullptr);
            FrFrameSetRect(w, {float(id) * 20, 100}, {200, 100});
        }
        FrRectRelayoutPass();
    }
    void TearDown() override {
        // The page goes first, while the game view that carries its handles still exists. The
        // systems stop last, after the frames are gone and pending messages are delivered.
        Close();
        FrFrameDestroy(parent);
        FrFrameDestroy(view);
        Deliver();
        StopAll();
    }

public:
    // The width can be chosen because the page's two columns depend on it. The layout pass at the
    // end makes the geometry readable at once.
    FrHandle Open(float width = 600) {
        page = FrFrameCreate(parent, 0, 4, DlgCustomizeProc, 0, nullptr);
        FrFrameSetRect(page, {0, 0}, {width, 400});
        FrRectRelayoutPass();
        return page;
    }
    // Does nothing if no page is open, so TearDown can call it after a test that has already
    // closed its page.
    void Close() {
        if (page && FrFrameIsValid(page))
            FrFrameDestroy(page);
        page = 0;
    }
    FrHandle C(u32 id) { return FrFrameGetChild(page, id); }
    // The boxes are children of the list's scrolled content, not of the page, and their child ids
    // are placement ids.
    FrHandle Box(u32 placement) { return FrFrameGetChild(CtlViewGetContent(C(DLG_CUSTOMIZE_LIST)), placement); }
    bool Enabled(u32 id) { return FrFrameIsEnabled(C(id)) != 0; }
    // Sends the button's own notification straight to the page. This does not depend on the button
    // being enabled, so tests check that separately.
    void Click(u32 id) { FrFrameNotifyParent(C(id), CTL_BTN_CLICKED, 0, 0); }
    // Moves window k by a key press on its handle, which is a child of the game view. The layout
    // pass lets the move take effect before the test looks at the buttons.
    void Nudge(u32 k) {
        const FrKeyEvent e{30, 0, 0};
        FrMsgSendTop(FrHandleToRecord(FrFrameGetChild(g_root, kFirstHandle + k)), FR_MSG_KEY_DOWN, FrParam(&e), 0);
        FrRectRelayoutPass();
    }
    // Turns position and size into edges: a frame at 10 with width 50 gives left 10 and right 60.
    static FrRect Rect(FrHandle f) {
        FrPoint pos;
        FrSize size, parentSize;
        u32 flags;
        FrFrameGetGeometry(f, &pos, &size, &parentSize, &flags);
        return {pos.x, pos.y, pos.x + size.width, pos.y + size.height};
    }

    FrHandle parent = 0, view = 0, page = 0;
};

TEST_F(DlgCustomizeTest, BuildsABoxForEachPresentWindowAndAHandleForEveryListedOne) {
    Open();
    EXPECT_TRUE(Box(40));
    EXPECT_TRUE(Box(41));
    EXPECT_FALSE(Box(42));  // the window is missing
    EXPECT_FALSE(Box(43));  // a handle only
    // All four indices, including the missing window 12 and window 13 without a box: handles
    // follow the list, not the boxes.
    for (u32 k = 0; k < 4; ++k) {
        const FrHandle h = FrFrameGetChild(g_root, kFirstHandle + k);
        ASSERT_TRUE(h) << k;
        // The handles exist but stay hidden while the page stands alone; showing them is up to the
        // options window, tested at the end.
        EXPECT_FALSE(FrFrameIsShown(h)) << k;
    }
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_UNDO));
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_RESTORE));  // all at their defaults
    Close();
    EXPECT_FALSE(FrFrameGetChild(g_root, kFirstHandle));  // the handles go with the page
}

TEST_F(DlgCustomizeTest, UndoAndRestoreAreEnabledExactlyWhileTheyWouldChangeSomething) {
    Open();
    Nudge(0);
    // The page opened with everything at its default, so one move differs both from the opening
    // state and from the default.
    EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_UNDO));
    EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_RESTORE));
    Click(DLG_CUSTOMIZE_UNDO);
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_UNDO));
    EXPECT_TRUE(PrIsPlacementDefault(40));
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_RESTORE));

    // A box changes the set bit: away from the default, restore wakes up.
    const bool set = PrIsPlacementSet(41) != 0;
    // The message changes the box and the notification below tells the page, as a real click would
    // do both. The starting state is read and then inverted, so the test holds for either default.
    FrFrameSend(Box(41), CTL_BTN_MSG_SET_CHECKED, !set, 0);
    FrFrameNotifyParent(Box(41), set ? CTL_BTN_UNCHECKED : CTL_BTN_CHECKED, 0, 0);
    EXPECT_EQ(PrIsPlacementSet(41) != 0, !set);
    EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_RESTORE));

    Nudge(3);
    g_events.clear();
    Click(DLG_CUSTOMIZE_RESTORE);
    // Placement 40 is back at its default through the undo and 42 was not touched, so neither is
    // announced. Restoring sends events just for what it changes.
    EXPECT_EQ(g_events, (std::vector<u32>{43, 41}));  // last to first
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_RESTORE));
    for (u32 p : kPlacements)
        EXPECT_TRUE(PrIsPlacementDefault(p)) << p;
}

TEST_F(DlgCustomizeTest, PlacementsChangedElsewhereUpdateBoxesAndButtons) {
    PrPlacement p;
    PrGetPlacement(40, &p);
    p.left = 10.2f;
    p.flags &= ~u32(PR_PLACEMENT_SHOWN);
    // Done before the page opens, so undo compares with this altered record and not with the
    // default. Hiding the window again below therefore turns undo off although the placement is
    // still not at its default.
    PrSetPlacement(40, &p);
    Open();
    ASSERT_FALSE(CtlBtnIsChecked(Box(40)));
    PrSetPlacementShown(40, true);
    EXPECT_TRUE(CtlBtnIsChecked(Box(40)));
    EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_UNDO));
    PrSetPlacementShown(40, false);
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_UNDO));

    // Within rounding it is the same record.
    p.left = 9.8f;
    // The page opened with 10.2 and now sees 9.8. Both round to 10, so there is nothing to undo.
    PrInternalSetPlacement(40, &p);
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_UNDO));

    // An id that is not listed changes nothing on the page.
    const bool restore = Enabled(DLG_CUSTOMIZE_RESTORE);
    PrPlacement other{3, 1, 2, 3, 4};
    PrSetPlacement(50, &other);
    EXPECT_EQ(Enabled(DLG_CUSTOMIZE_RESTORE), restore);
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_UNDO));
}

TEST_F(DlgCustomizeTest, ANarrowPageGivesAllItsWidthToTheRightColumn) {
    Open(150);
    // The list is offered no width (the view keeps only its own minimum).
    const FrRect list = Rect(C(DLG_CUSTOMIZE_LIST));
    EXPECT_EQ(list.left, 0.0f);
    // Of 150 units the list takes less than 60, and the label may start within the first 10. The
    // right column thus lies over nearly the whole page.
    EXPECT_LT(list.right - list.left, 60.0f);
    const FrRect label = Rect(C(DLG_CUSTOMIZE_LABEL1));
    EXPECT_LT(label.left, 10.0f);
    // Open overwrites the stored handle, so the first page must go before the second is made.
    Close();
    Open(800);
    EXPECT_GT(Rect(C(DLG_CUSTOMIZE_LIST)).right, 500.0f);
    // At 800 wide the right column starts at 590 or later and so takes at most 210; the list gets
    // the rest.
    EXPECT_GE(Rect(C(DLG_CUSTOMIZE_LABEL1)).left, 590.0f);
}

TEST_F(DlgCustomizeTest, TheOptionsWindowShowsTheHandlesOnlyOnTheCustomisationPage) {
    const FrHandle win = FrFrameCreate(parent, 0, 7, DlgOptionsProc, 0, nullptr);
    const FrHandle pages = FrFrameGetChild(win, DLG_OPTIONS_PAGES);
    const FrHandle h = FrFrameGetChild(g_root, kFirstHandle);
    // The handle is there before the customisation page has been selected, so the window builds
    // that page when it is created.
    ASSERT_TRUE(h);
    EXPECT_FALSE(FrFrameIsShown(h));
    FrFrameSend(pages, CTL_PAGE_MSG_SELECT, DLG_OPTIONS_CUSTOMIZE_PAGE, 0);
    // The message switches the page and the notification, sent by hand, lets the options window
    // react by showing or hiding the handles.
    FrFrameNotifyParent(pages, CTL_PAGE_SELECTED, DLG_OPTIONS_CUSTOMIZE_PAGE, 0);
    EXPECT_TRUE(FrFrameIsShown(h));
    FrFrameSend(pages, CTL_PAGE_MSG_SELECT, DLG_OPTIONS_SOUND, 0);
    FrFrameNotifyParent(pages, CTL_PAGE_SELECTED, DLG_OPTIONS_SOUND, 0);
    EXPECT_FALSE(FrFrameIsShown(h));
    FrFrameDestroy(win);
    // The handle lives under the game view and not under the window, so this shows that the page
    // removes it on its way out.
    EXPECT_FALSE(FrFrameIsValid(h));
}

}  // namespace
