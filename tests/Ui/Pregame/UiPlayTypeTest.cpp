// The play-type dialog: two cards with card 0 selected, "Next" and a double
// click report the card, "Back" hides the dialog before the parent hears of
// it, and enabling the dialog deals the cards again.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Pregame/UiCard.h"
#include "Ui/Pregame/UiCardSelect.h"
#include "Ui/Pregame/UiPlayType.h"
#include "tests/Ui/Pregame/UiCardKit.h"

namespace UiPlayTypeTest {
namespace {

using namespace cardtest;

// The fixture builds a parent frame with the dialog as its child 2, and the tests drive the dialog
// with update ticks, button notes and mouse messages. What the dialog does is read back from the
// log behind L(), or by asking the cards frame for its flip, flags and selection. The flip grows
// with time, so a test that wants upright cards runs 2 s of ticks first. Tests that go through
// several cases destroy the parent and build a fresh pair for each one.
class PlayType : public CardKit {
protected:
    void SetUp() override {
        CardKit::SetUp();
        Make();
    }
    void Make() {
        parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
        dialog = FrFrameCreate(parent, FR_STYLE_FILL_PARENT, 2, CharCreatePvpPvmProc, 0, nullptr);
        // Without a layout pass here the cards frame may have no size yet, and the double click
        // case divides its width by its height.
        FrRectRelayoutPass();
        cards = FrFrameGetChild(dialog, UI_PLAY_TYPE_CARDS);
    }
    void Run(float seconds) {
        // Time goes forward in steps of 0.05 s, so Run(2.0f) sends about 40 updates, not one long
        // one.
        for (float t = 0; t < seconds; t += 0.05f) {
            float dt = 0.05f;
            FrMsgBroadcastInternal(FR_MSG_UPDATE, reinterpret_cast<FrParam>(&dt), 0);
        }
    }
    std::vector<Note> FromDialog() {
        std::vector<Note> out;
        // The id 2 is the one Make gives the dialog; notes logged from other senders are dropped.
        for (const Note& n : L().notes)
            if (n.sender == 2)
                out.push_back(n);
        return out;
    }
    // The note goes out in the button's name to its parent, the dialog, so no mouse position or
    // hit test is involved.
    void Press(u32 button) { FrFrameNotifyParent(FrFrameGetChild(dialog, button), CTL_BTN_CLICKED, 0, 0); }
    FrHandle parent = 0, dialog = 0, cards = 0;
};

TEST_F(PlayType, BuildsTwoCardsWithTheFirstSelected) {
    ASSERT_NE(cards, 0u);
    for (u32 id : {UI_PLAY_TYPE_TITLE, UI_PLAY_TYPE_BACK, UI_PLAY_TYPE_NEXT})
        EXPECT_NE(FrFrameGetChild(dialog, id), 0u) << id;
    EXPECT_EQ(UiCardSelectCount(cards), 2u);
    // Starts at a value that is not the expected 0, so a message nobody answers fails the test.
    i32 selected = -2;
    FrFrameSend(cards, UI_CARD_SELECTED, 0, reinterpret_cast<FrParam>(&selected));
    EXPECT_EQ(selected, 0);
    for (u32 i = 0; i < 2; ++i)
        EXPECT_TRUE(UiCardSelectFlags(cards, i) & UI_CARD_ENABLED) << i;
    Run(2.0f);
    for (u32 i = 0; i < 2; ++i)
        EXPECT_NEAR(UiCardSelectFlipIn(cards, i), 1.0f, 1e-3f) << i;  // both upright
}

TEST_F(PlayType, ButtonsAndDoubleClicksReportToTheParent) {
    struct Case {
        const char* what;
        u32 code;
        FrParam card;
        bool shownWhenHeard;
    };
    const Case cases[] = {
        {"next", UI_PLAY_TYPE_NOTE_CHOSEN, 0, true},  // without touching the cards: card 0
        {"double click", UI_PLAY_TYPE_NOTE_CHOSEN, 1, true},
        {"back", UI_PLAY_TYPE_NOTE_BACK, 0, false},
    };
    for (const Case& c : cases) {
        FrFrameDestroy(parent);
        Make();
        Run(2.0f);
        // Cleared after the 2 s run, so that anything logged while the cards were dealt is not
        // counted as an answer to the input.
        L().notes.clear();
        L().sounds.clear();
        const std::string what = c.what;
        if (what == "next") {
            Press(UI_PLAY_TYPE_NEXT);
        } else if (what == "back") {
            Press(UI_PLAY_TYPE_BACK);
        } else {
            // A double click on the middle of card 1.
            FrPoint pos{};
            FrSize size{};
            FrFrameGetGeometry(cards, &pos, &size, nullptr, nullptr);
            const UiCardSelectParams p{0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};
            UiCardLayout layout{};
            UiCardSelectLayout(p, size.width / size.height, &layout);
            float at[3], dir[3];
            UiCardPathEval(layout, UiCardPathParam(1, 2, 4, 0), at, dir);
            // Perspective division: the sideways offset over the half width of the view at that
            // depth gives a screen x from -1 to 1. With a depth of 2 and a tangent of 0.5, an
            // offset of 0.5 lands at x = 0.5.
            const float x = at[0] / ((at[2] + 1.3032253f) * std::tan(layout.fieldOfView / 2));
            FrMouseMsg m{0, 1, x, 0.0f, 1, 1, 0};
            FrMsgSendTop(FrHandleToRecord(cards), FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&m), 0);
        }
        const std::vector<Note> notes = FromDialog();
        // Exactly one note is allowed. This catches a double report and also guards the reads of
        // notes[0] below.
        ASSERT_EQ(notes.size(), 1u) << c.what;
        EXPECT_EQ(notes[0].code, c.code) << c.what;
        EXPECT_EQ(notes[0].first, c.card) << c.what;
        // The shown state was noted while the parent handled the message, so it proves the order:
        // "back" hides first and reports second.
        EXPECT_EQ(notes[0].parentShownChild != 0, c.shownWhenHeard) << c.what;
        if (what != "double click") {
            EXPECT_EQ(L().sounds, std::vector<u32>{UI_PLAY_TYPE_CLICK_SOUND}) << c.what;
        }
    }
}

// A parent that ends the dialog as soon as it reports, as the scene may.
u32 EndingParentProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    if (msg->id == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // The sender is destroyed while its own notify call is still running, so the dialog and
        // its cards may not use their state once that call returns.
        if (n->code == UI_PLAY_TYPE_NOTE_CHOSEN || n->code == UI_PLAY_TYPE_NOTE_BACK)
            FrFrameDestroy(n->sender);
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

TEST_F(PlayType, TheParentMayEndTheDialogInsideItsReport) {
    for (u32 way = 0; way < 4; ++way) {
        // The pair from SetUp, or from the previous pass, goes first, because the new parent needs
        // the procedure that ends the dialog.
        FrFrameDestroy(parent);
        parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, EndingParentProc, 0, nullptr);
        dialog = FrFrameCreate(parent, FR_STYLE_FILL_PARENT, 2, CharCreatePvpPvmProc, 0, nullptr);
        FrRectRelayoutPass();
        cards = FrFrameGetChild(dialog, UI_PLAY_TYPE_CARDS);
        Run(2.0f);
        if (way == 0) {
            Press(UI_PLAY_TYPE_NEXT);
        } else if (way == 1) {
            Press(UI_PLAY_TYPE_BACK);
        } else if (way == 2) {
            // A double click on card 0, in the middle of the screen's left half.
            for (float x = -0.9f; x < 0.0f && FrFrameIsValid(dialog); x += 0.05f) {
                // The sweep clicks from x = -0.9 towards the centre in steps of 0.05 until one
                // click hits the card. The loop checks the dialog each time because the cards
                // handle dies with it.
                FrMouseMsg m{0, 1, x, 0.0f, 1, 1, 0};
                FrMsgSendTop(FrHandleToRecord(cards), FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&m), 0);
            }
        } else {
            // The fourth way skips the mouse and sends the select note as the cards frame would.
            const UiCardSelectNote note{1, 1};
            FrFrameNotifyParent(cards, UI_CARD_NOTE_SELECT, reinterpret_cast<FrParam>(&note), 0);
        }
        EXPECT_FALSE(FrFrameIsValid(dialog)) << way;
        // A few more ticks after the end, so that an update still aimed at the destroyed frames
        // would show up.
        Run(0.1f);
    }
    // Covers all four passes: a card left alive by one of them keeps the count above 0.
    EXPECT_EQ(UiCardLiveCount(), 0u);
}

TEST_F(PlayType, EnablingTheDialogDealsTheCardsAgain) {
    Run(2.0f);
    FrFrameEnable(dialog, 0);
    // Disabling alone leaves the cards upright; the reset belongs to the enabling.
    EXPECT_NEAR(UiCardSelectFlipIn(cards, 0), 1.0f, 1e-3f);
    FrFrameEnable(dialog, 1);
    // No tick runs in between, so the flip must be back at exactly 0 when FrFrameEnable returns.
    EXPECT_EQ(UiCardSelectFlipIn(cards, 0), 0.0f);
    EXPECT_EQ(UiCardSelectFlags(cards, 0) & UI_CARD_APPEARED, 0u);
}

}  // namespace
}  // namespace UiPlayTypeTest
