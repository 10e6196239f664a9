// The auto-observe countdown and the observer panel over the control kit's
// frame system, with recorded preferences, camera requests and messages.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Ui/Controls/UiCtlWidget.h"
#include "Ui/PartyAgents/Competitive/ObAuto.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace ObAutoTest {

using ctltest::Log;

// Runs the auto-observe control and the observer panel against preferences and camera requests
// held in memory. The controls reach the global g through a table of neighbour functions, so a
// test sets g before creating a control and reads it after a press. Time passes only through Tick,
// which broadcasts the seconds to the frames, and notifications are collected by the control kit
// and fetched with TakeNotes. SetUp installs the table before a control exists, and TearDown
// destroys the frames before removing it.
struct Fake {
    std::map<u32, u32> flags;
    std::map<u32, i32> cam;
    std::vector<u32> sent36;
};
Fake g;

class ObAutoFixture : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // The state is global because the captureless lambdas below cannot hold any; it is reset
        // here so that nothing carries over from the previous test.
        g = Fake{};
        // Static, since the table is handed over by address and has to outlive SetUp. Its readers
        // test with count first, so an unset entry reads as 0 without being added to the map.
        static const ObAutoNeighbours n = {
            [](u32 i) { return g.flags.count(i) ? g.flags[i] : 0u; },
            [](u32 i, u32 v) { g.flags[i] = v; },
            [](u32 s) { return g.cam.count(s) ? g.cam[s] : 0; },
            [](u32 s, i32 v) { g.cam[s] = v; },
            [](u32 f) { g.sent36.push_back(f); },
        };
        ObAutoSetNeighbours(&n);
        UiCtlHideUiSetInputHook([](u32, EvtHandler, bool) {});
        parent = Parent();
        names[parent] = "P";
    }
    void TearDown() override {
        if (FrFrameIsValid(parent))
            FrFrameDestroy(parent);
        ObAutoSetNeighbours(nullptr);
        UiCtlHideUiSetInputHook(nullptr);
        CtlTest::TearDown();
    }
    FrHandle Make(FrMsgProc proc, const std::string& name) {
        const FrHandle f = Control(parent, proc, 0x300, 0, name, {0, 0, 300, 200});
        Paint();
        return f;
    }
    static void Tick(float seconds) { FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&seconds), 0); }
    // 99 lies outside the values the tests expect, so a failed read cannot pass for a real
    // countdown.
    static float Countdown(FrHandle f) {
        float c = 99;
        EXPECT_TRUE(ObAutoObserveCountdown(f, &c));
        return c;
    }
    static bool Checked(FrHandle f, u32 child) { return CtlBtnIsChecked(FrFrameGetChild(f, child)) != 0; }
    static void Press(FrHandle f, u32 child) { FrFrameSend(FrFrameGetChild(f, child), CTL_BTN_MSG_CLICK, 0, 0); }

    FrHandle parent = 0;
};

// Seconds round up, away from zero: -14.2 gives 15 and -0.5 gives 01, so 00 appears only at zero
// itself. Minutes may take more than two digits: -6000 is 100 minutes.
TEST(ObAutoDigits, CountdownTextNumbers) {
    const struct {
        float countdown;
        const char16_t* minutes;
        const char16_t* seconds;
    } cases[] = {
        {-15.0f, u"00", u"15"}, {-14.2f, u"00", u"15"}, {-0.5f, u"00", u"01"}, {0.0f, u"00", u"00"},
        {-75.0f, u"01", u"15"}, {-6000.0f, u"100", u"00"}, {-9.0f, u"00", u"09"},
    };
    for (const auto& c : cases) {
        char16_t m[8], s[8];
        ObAutoCountdownDigits(c.countdown, m, s);
        EXPECT_EQ(std::u16string(m), c.minutes) << c.countdown;
        EXPECT_EQ(std::u16string(s), c.seconds) << c.countdown;
    }
}

TEST_F(ObAutoFixture, TheStoredPreferenceStartsTheCountdownAtCreation) {
    g.flags[OB_PREF_AUTO_OBSERVE] = 1;
    const FrHandle a = Make(ObAutoObserveProc, "A");
    EXPECT_TRUE(Checked(a, OB_AUTO_TOGGLE));
    EXPECT_NE(FrFrameGetChild(a, OB_AUTO_TEXT), 0u);
    EXPECT_FLOAT_EQ(Countdown(a), -15.0f);
    EXPECT_TRUE(TakeNotes().empty());  // checked without notifying

    // The stored flags are cleared while A still exists; B reads them at its own creation and so
    // starts unchecked and without a text.
    g.flags.clear();
    const FrHandle b = Make(ObAutoObserveProc, "B");
    EXPECT_FALSE(Checked(b, OB_AUTO_TOGGLE));
    EXPECT_EQ(FrFrameGetChild(b, OB_AUTO_TEXT), 0u);
}

TEST_F(ObAutoFixture, CountsUpToZeroOnceThenWaitsForARestart) {
    const FrHandle a = Make(ObAutoObserveProc, "A");
    Press(a, OB_AUTO_TOGGLE);
    EXPECT_EQ(g.flags[OB_PREF_AUTO_OBSERVE], 1u);
    ASSERT_NE(FrFrameGetChild(a, OB_AUTO_TEXT), 0u);
    // Empties the log, so that what follows counts only what the ticks raise.
    TakeNotes();
    for (int i = 0; i < 14; ++i)
        Tick(1.0f);
    EXPECT_TRUE(TakeNotes().empty());
    // Fourteen ticks took -15 to -1; this one gives -0.5 and the next 0.1, which is past zero and
    // raises the single note.
    Tick(0.5f);
    Tick(0.6f);  // crosses 0
    EXPECT_EQ(TakeNotes(), (Log{"A6"}));
    Tick(5.0f);  // expired: no more ticks counted, nothing raised
    EXPECT_TRUE(TakeNotes().empty());
    // Still 0.1 and not 5.1, because an expired countdown ignores further ticks. The tolerance
    // covers float rounding in the sum.
    EXPECT_NEAR(Countdown(a), 0.1f, 1e-4);

    FrFrameSend(a, OB_AUTO_MSG_RESTART, 0, 0);
    EXPECT_FLOAT_EQ(Countdown(a), -15.0f);
    // Lands exactly on zero, which already counts as expired.
    Tick(15.0f);
    EXPECT_EQ(TakeNotes(), (Log{"A6"}));

    Press(a, OB_AUTO_TOGGLE);  // off
    EXPECT_EQ(g.flags[OB_PREF_AUTO_OBSERVE], 0u);
    EXPECT_EQ(FrFrameGetChild(a, OB_AUTO_TEXT), 0u);
    FrFrameSend(a, OB_AUTO_MSG_RESTART, 0, 0);  // counts, yet shows no text
    EXPECT_EQ(FrFrameGetChild(a, OB_AUTO_TEXT), 0u);
}

// A window that destroys the control on its notification (the pick's own
// window closing) leaves nothing behind.
TEST_F(ObAutoFixture, TheExpiryMayDestroyTheControl) {
    const FrHandle a = Make(ObAutoObserveProc, "A");
    Press(a, OB_AUTO_TOGGLE);
    // The handler runs inside the tick's own broadcast, so the control is destroyed while its tick
    // is still being handled.
    onNotify = [&](const FrNotifyRecord* n) {
        if (n->sender == a && n->code == OB_AUTO_NOTE_EXPIRED)
            FrFrameDestroy(a);
    };
    Tick(20.0f);
    EXPECT_FALSE(FrFrameIsValid(a));
    // A further tick after the destruction must not reach the dead control.
    Tick(1.0f);
}

TEST_F(ObAutoFixture, ThePanelsCameraToggleNeedsBothTheRequestAndThePreference) {
    const struct {
        u32 pref;
        i32 request;
        bool checked;
    } cases[] = {{1, 0, false}, {0, 1, false}, {1, 1, true}, {0, 0, false}};
    for (const auto& c : cases) {
        // A fresh state for each case; the panel is destroyed at the end of the round, so the next
        // one reads its toggles anew.
        g = Fake{};
        g.flags[OB_PREF_AUTO_CAMERA] = c.pref;
        g.cam[OB_CAM_REQUEST_AUTO] = c.request;
        const FrHandle p = Make(ObserveAutoProc, "O");
        EXPECT_EQ(Checked(p, OB_PANEL_CAMERA), c.checked) << c.pref << " " << c.request;
        EXPECT_TRUE(g.sent36.empty());
        FrFrameDestroy(p);
    }
}

TEST_F(ObAutoFixture, ThePanelsTogglesSendAndRemember) {
    g.flags[OB_PREF_AUTO_CAMERA] = 1;  // request off: shows unchecked
    g.flags[OB_PREF_HIDE_UI] = 1;
    const FrHandle p = Make(ObserveAutoProc, "O");
    EXPECT_FALSE(Checked(p, OB_PANEL_CAMERA));
    EXPECT_TRUE(Checked(p, OB_PANEL_HIDE_UI));
    // The toggle showed unchecked although the preference was 1, so this press switches on: it
    // sends 1, sets the request and leaves the preference at 1. The second press takes all three
    // to 0.
    Press(p, OB_PANEL_CAMERA);
    EXPECT_EQ(g.sent36, (std::vector<u32>{1}));
    EXPECT_EQ(g.cam[OB_CAM_REQUEST_AUTO], 1);
    EXPECT_EQ(g.flags[OB_PREF_AUTO_CAMERA], 1u);
    Press(p, OB_PANEL_CAMERA);
    EXPECT_EQ(g.sent36, (std::vector<u32>{1, 0}));
    EXPECT_EQ(g.cam[OB_CAM_REQUEST_AUTO], 0);
    EXPECT_EQ(g.flags[OB_PREF_AUTO_CAMERA], 0u);
    Press(p, OB_PANEL_HIDE_UI);
    EXPECT_EQ(g.flags[OB_PREF_HIDE_UI], 0u);
    // Still the two camera messages: hiding the interface changes its preference but sends
    // nothing.
    EXPECT_EQ(g.sent36.size(), 2u);

    // A fixed width whatever is offered (the background adds its margins).
    FrSize wide{}, narrow{};
    FrFrameMeasure(&wide, p, FrSize{500, 0});
    FrFrameMeasure(&narrow, p, FrSize{60, 0});
    EXPECT_FLOAT_EQ(wide.width, narrow.width);
    EXPECT_GE(wide.width, OB_PANEL_WIDTH);
    EXPECT_LT(wide.width, OB_PANEL_WIDTH + 40);
    EXPECT_GT(wide.height, 0.0f);
}

}  // namespace ObAutoTest
