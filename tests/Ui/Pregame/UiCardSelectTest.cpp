// The card selection control over the real engine: flip-in after two
// skipped updates with one sound per card, the highlight of the selected
// card, disabling the selected card, keys, clicks and double clicks,
// scrolling at the edges with its clamp, and selecting from the parent.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Pregame/UiCard.h"
#include "Ui/Pregame/UiCardSelect.h"
#include "tests/Ui/Pregame/UiCardKit.h"

namespace UiCardSelectTest {
namespace {

using namespace cardtest;

// Added to a path point's depth in CardCentre to give the distance that the projection divides by.
constexpr float kEye = 1.3032253f;

// The texture handle is closed as soon as the material exists; the caller owns the returned
// material and closes it.
HGrMaterial Material() {
    u32 pixels[16] = {};
    HGrTexture t = FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, 4, 4, 1, 0, pixels);
    const u32 op = 0, stage = 384;
    HGrMaterial m = FrGr().materialCreate(1, &t, &op, &stage, nullptr, nullptr, 256, 0);
    HandleClose(t);
    return m;
}

class CardSelect : public CardKit {
protected:
    // A full-screen parent with the control and n cards; bit i of `enabled`
    // enables card i.
    FrHandle Make(u32 slots, u32 n, u32 enabled = ~0u) {
        // Kept in the fixture because the control is given its address, and CardCentre later
        // computes the layout from the same values.
        params = UiCardSelectParams{0.6f, 0.6f, -0.2f, 0.0f, 1.0f, slots};
        parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
        control = FrFrameCreate(parent, FR_STYLE_FILL_PARENT, 2, UiCardSelectProc,
                                reinterpret_cast<FrParam>(&params), nullptr);
        // Both frames fill their parents, so this pass gives the control its size. CardCentre
        // divides by that height.
        FrRectRelayoutPass();
        for (u32 i = 0; i < n; ++i) {
            // Bit 0 is the first card: 0b1011 leaves only card 2 of four disabled.
            UiCardAddRecord add{i32((enabled >> i) & 1), Material(), {0, 0, 1, 1}};
            FrFrameSend(control, UI_CARD_ADD, reinterpret_cast<FrParam>(&add), 0);
            HandleClose(add.material);
        }
        return control;
    }
    // The message carries the address of this call's parameter, valid only until the broadcast
    // returns.
    void Tick(float seconds) { FrMsgBroadcastInternal(FR_MSG_UPDATE, reinterpret_cast<FrParam>(&seconds), 0); }
    // Advances in steps of 0.05, so 2.0 seconds is about forty updates. The control counts skipped
    // updates and starts its cards in turn, which one long step would not exercise.
    void Run(float seconds) {
        for (float t = 0; t < seconds; t += 0.05f)
            Tick(0.05f);
    }
    i32 Selected() {
        // Starts at -2, which is neither a card nor the -1 for no selection, so an unanswered
        // message shows up.
        i32 out = -2;
        FrFrameSend(control, UI_CARD_SELECTED, 0, reinterpret_cast<FrParam>(&out));
        return out;
    }
    // Goes straight to the control's record, past the routing of keys and pointer, so the frame
    // needs no focus.
    void Send(u32 id, FrParam wparam) { FrMsgSendTop(FrHandleToRecord(control), id, wparam, 0); }
    void Key(u32 key) {
        FrKeyEvent e{key, 0, 0};
        Send(FR_MSG_KEY_DOWN, reinterpret_cast<FrParam>(&e));
    }
    // The control's coordinates (-1..1) of the middle of card i.
    FrPoint CardCentre(u32 i) {
        // Repeats the control's projection: lay out the path, evaluate it at the card's parameter
        // for the current scroll, then divide by the distance. A click therefore still finds its
        // card after the row has scrolled.
        UiCardLayout layout{};
        FrPoint pos{};
        FrSize size{};
        FrFrameGetGeometry(control, &pos, &size, nullptr, nullptr);
        const float aspect = size.width / size.height;
        UiCardSelectLayout(params, aspect, &layout);
        float p[3], d[3];
        float target = 0;
        UiCardPathEval(layout, UiCardPathParam(i, UiCardSelectCount(control), params.slotCount,
                                               UiCardSelectScroll(control, &target)),
                       p, d);
        const float hx = std::tan(layout.fieldOfView / 2);
        // The view's half width at a distance is that distance times hx, and the half height is
        // smaller by the aspect. At distance 1, hx 0.5 and aspect 1.25, a point at 0.1, 0.1 lands
        // at 0.2, 0.25.
        return FrPoint{p[0] / ((p[2] + kEye) * hx), p[1] * aspect / ((p[2] + kEye) * hx)};
    }
    void Click(u32 i, u32 doubleClick) {
        const FrPoint at = CardCentre(i);
        FrMouseMsg m{0, doubleClick, at.x, at.y, 1, 1, 0};
        Send(FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&m));
    }
    std::vector<Note> Notes(u32 code) {
        std::vector<Note> out;
        // Sender 2 is the id Make gives the control, so notes from other frames are left out.
        for (const Note& n : L().notes)
            if (n.code == code && n.sender == 2)
                out.push_back(n);
        return out;
    }
    u32 Sounds(u32 id) {
        u32 k = 0;
        for (u32 s : L().sounds)
            k += s == id;
        return k;
    }
    UiCardSelectParams params{};
    FrHandle parent = 0, control = 0;
};

TEST_F(CardSelect, CardsFlipInAfterTwoSkippedUpdatesWithOneSoundEach) {
    struct Case {
        u32 cards;
    };
    for (const Case c : {Case{3}, Case{1}}) {  // a lone card starts as the first of many does
        // SetUp runs once per test, not per case, so each case empties the log itself.
        L() = Log{};
        Make(4, c.cards);
        // Selected before the first update, so that the highlight raised by that update can be
        // checked.
        FrFrameSend(control, UI_CARD_SELECT, 0, 0);
        Tick(0.1f);
        Tick(0.1f);
        // After two updates every card must still lie flat, however long those updates were.
        for (u32 i = 0; i < c.cards; ++i)
            EXPECT_EQ(UiCardSelectFlipIn(control, i), 0.0f) << c.cards;
        EXPECT_EQ(Sounds(UI_CARD_SOUND_APPEAR), 0u);
        // The selected card lit up on the first update, without the hover sound.
        ASSERT_EQ(Notes(UI_CARD_NOTE_HIGHLIGHT).size(), 1u);
        // Here a is the highlighted state and b the card index, as ParentProc copied them.
        EXPECT_EQ(Notes(UI_CARD_NOTE_HIGHLIGHT)[0].a, 1u);
        EXPECT_EQ(Notes(UI_CARD_NOTE_HIGHLIGHT)[0].b, 0u);
        EXPECT_EQ(Sounds(UI_CARD_SOUND_HOVER), 0u);
        Tick(0.1f);
        // The third update starts the first card only; with three cards the last one is still at
        // 0, which shows they start in turn.
        EXPECT_GT(UiCardSelectFlipIn(control, 0), 0.0f) << c.cards;
        if (c.cards > 1) {
            EXPECT_EQ(UiCardSelectFlipIn(control, c.cards - 1), 0.0f);
        }
        Run(2.0f);
        for (u32 i = 0; i < c.cards; ++i) {
            EXPECT_NEAR(UiCardSelectFlipIn(control, i), 1.0f, 1e-3f) << c.cards << " card " << i;
            // Compared with the whole mask, since a plain truth test would pass with just one of
            // the two bits set.
            EXPECT_EQ(UiCardSelectFlags(control, i) & (UI_CARD_APPEARED | UI_CARD_DRAWN),
                      UI_CARD_APPEARED | UI_CARD_DRAWN);
        }
        EXPECT_EQ(Sounds(UI_CARD_SOUND_APPEAR), c.cards);
        // A restart lays them flat again and plays the sounds again.
        FrFrameSend(control, UI_CARD_RESTART, 0, 0);
        // Checked with no update in between, so the restart itself must reset the flip.
        EXPECT_EQ(UiCardSelectFlipIn(control, 0), 0.0f);
        Run(2.0f);
        // The log was not cleared, so the count doubles: three cards give 3 and then 6.
        EXPECT_EQ(Sounds(UI_CARD_SOUND_APPEAR), 2 * c.cards);
        FrFrameDestroy(parent);
        // Destroying the parent must take the control and its cards along; a card that stays
        // behind is counted here.
        EXPECT_EQ(UiCardLiveCount(), 0u);
    }
}

TEST_F(CardSelect, DisablingTheSelectedCardMovesTheSelectionToTheNextEnabledOne) {
    struct Case {
        u32 enabled;
        i32 selected, disable, expected;
        bool moved;
    };
    // The search runs upwards from the disabled card and wraps. With 0b1011, disabling card 1
    // passes over card 2 and stops at 3; with 0b0011 it passes 2 and 3 and comes round to 0.
    const Case cases[] = {
        {0b1111, 1, 1, 2, true},
        {0b1011, 1, 1, 3, true},   // skips the disabled card
        {0b0011, 1, 1, 0, true},   // wraps
        {0b0010, 1, 1, 1, false},  // none left: it stays
        {0b1111, 1, 2, 1, false},  // another card
    };
    for (const Case& c : cases) {
        L() = Log{};
        Make(6, 4, c.enabled);
        // Selecting by message raises no select note, so a note found below comes from the
        // disabling.
        FrFrameSend(control, UI_CARD_SELECT, FrParam(c.selected), 0);
        FrFrameSend(control, UI_CARD_DISABLE, FrParam(c.disable), 0);
        EXPECT_EQ(Selected(), c.expected) << c.enabled << " " << c.disable;
        EXPECT_EQ(UiCardSelectFlags(control, u32(c.disable)) & UI_CARD_ENABLED, 0u);
        const std::vector<Note> notes = Notes(UI_CARD_NOTE_SELECT);
        // Has to stop the test on a mismatch, because notes[0] is read next.
        ASSERT_EQ(notes.size(), c.moved ? 1u : 0u) << c.enabled;
        if (c.moved) {
            // A selection that moved by itself counts as a plain one, not an activation.
            EXPECT_EQ(notes[0].a, 0u);
            EXPECT_EQ(notes[0].b, u32(c.expected));
            EXPECT_TRUE(UiCardSelectFlags(control, u32(c.expected)) & UI_CARD_SELECTED_LOOK);
            EXPECT_EQ(Sounds(UI_CARD_SOUND_SELECT), 1u);
        }
        // Enabling sets the flag again, even when the selection has moved on.
        FrFrameSend(control, UI_CARD_ENABLE, FrParam(c.disable), 0);
        EXPECT_TRUE(UiCardSelectFlags(control, u32(c.disable)) & UI_CARD_ENABLED);
        FrFrameDestroy(parent);
    }
}

TEST_F(CardSelect, KeysSkipDisabledCardsAndWrap) {
    struct Case {
        u32 enabled;
        i32 selected;  // -1: none
        u32 key;
        i32 expected;
    };
    // Keys 30 and 31 step forward, 28 and 29 backward. With nothing selected, forward lands on
    // card 0 and backward on card 3, as if the search began just outside the row.
    const Case cases[] = {
        {0b1111, -1, 30, 0},  // forward from the last card
        {0b1111, -1, 28, 3},  // backward from card 0
        {0b1111, 3, 31, 0},   // wraps forward
        {0b1111, 0, 29, 3},   // wraps backward
        {0b1101, 0, 30, 2},   // skips card 1
        {0b0111, 0, 28, 2},   // skips card 3 going back
        {0b0001, 0, 30, 0},   // round to itself
        {0b0000, 2, 30, 2},   // nothing to select
    };
    for (const Case& c : cases) {
        L() = Log{};
        Make(6, 4, c.enabled);
        // For -1 no message is sent, so the control keeps its initial state without a selection.
        if (c.selected >= 0)
            FrFrameSend(control, UI_CARD_SELECT, FrParam(c.selected), 0);
        Key(c.key);
        EXPECT_EQ(Selected(), c.expected) << c.enabled << " from " << c.selected << " key " << c.key;
        // One note is raised even when the search comes round to the same card, as with 0b0001.
        // With no card enabled there is none, and the selection stays at 2 although that card is
        // disabled.
        EXPECT_EQ(Notes(UI_CARD_NOTE_SELECT).size(), c.enabled ? 1u : 0u);
        FrFrameDestroy(parent);
    }
}

TEST_F(CardSelect, ClicksSelectEnabledCardsAndReportDisabledOnes) {
    struct Case {
        u32 enabled;
        u32 card, doubleClick;
        u32 code;
        i32 selected;
        bool look;
    };
    // Card 0 is selected beforehand, so the disabled row expects 0: the click on card 1 is
    // reported but moves nothing.
    const Case cases[] = {
        {0b11, 1, 0, UI_CARD_NOTE_SELECT, 1, true},
        {0b11, 1, 1, UI_CARD_NOTE_SELECT, 1, false},  // activation: not shown as selected
        {0b01, 1, 0, UI_CARD_NOTE_DISABLED, 0, false},
    };
    for (const Case& c : cases) {
        L() = Log{};
        Make(4, 2, c.enabled);
        FrFrameSend(control, UI_CARD_SELECT, 0, 0);
        // The cards need to have flipped in before the click. Their appearance raises a highlight
        // note and sounds, which is why both lists are cleared afterwards.
        Run(2.0f);
        L().notes.clear();
        L().sounds.clear();
        Click(c.card, c.doubleClick);
        const std::vector<Note> notes = Notes(c.code);
        ASSERT_EQ(notes.size(), 1u) << c.card << " " << c.doubleClick;
        if (c.code == UI_CARD_NOTE_SELECT) {
            // A double click arrives as the same select note with the activation field set to 1.
            EXPECT_EQ(notes[0].a, c.doubleClick);
            EXPECT_EQ(notes[0].b, c.card);
            EXPECT_EQ(Sounds(UI_CARD_SOUND_SELECT), 1u);
        } else {
            // This note carries the card index itself in first, not a pointer to a record.
            EXPECT_EQ(notes[0].first, FrParam(c.card));
            EXPECT_TRUE(Notes(UI_CARD_NOTE_SELECT).empty());
            EXPECT_TRUE(L().sounds.empty());
        }
        EXPECT_EQ(Selected(), c.selected);
        // Reduced to a bool first, since the masked flag keeps its own bit value.
        EXPECT_EQ((UiCardSelectFlags(control, c.card) & UI_CARD_SELECTED_LOOK) != 0, c.look);
        FrFrameDestroy(parent);
    }
}

TEST_F(CardSelect, ClicksBesideTheCardsChangeNothing) {
    Make(4, 2);
    Run(2.0f);
    L().notes.clear();
    // Centred across but at 0.95 of the -1 to 1 range in height, beyond the row of cards. The
    // notes were cleared after the flip-in, so the list must stay empty.
    FrMouseMsg m{0, 0, 0.0f, 0.95f, 1, 1, 0};
    Send(FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&m));
    EXPECT_TRUE(L().notes.empty());
    EXPECT_EQ(Selected(), -1);
}

TEST_F(CardSelect, PointerNearAnEdgeScrollsUntilTheBound) {
    struct Case {
        u32 cards;
        float x;      // window fraction
        float bound;  // where it stops; 0 for a centred row
    };
    // The right edge scrolls towards the negative bound and the left edge towards the positive
    // one. Two cards in four slots have a bound of 0 and must not move.
    const Case cases[] = {
        {10, 0.995f, -UiCardScrollBound(10, 4)},
        {10, 0.005f, UiCardScrollBound(10, 4)},
        {2, 0.995f, 0.0f},  // n <= s - 2: centred, no scrolling
    };
    for (const Case& c : cases) {
        Make(4, c.cards);
        // The pointer over the control, as the mouse routing leaves it.
        FrFrameChangeState(FrHandleToRecord(control), FR_STATE_HOVER, 0, 0);
        // Turns the window fraction into the control's range: 0.995 becomes 0.99 and 0.005 becomes
        // -0.99.
        FrMouseMsg move{5, 0, c.x * 2 - 1, 0.0f, 1, 0, 0};
        Send(FR_MSG_MOUSE_MOVE, reinterpret_cast<FrParam>(&move));
        Run(0.5f);
        float target = 0;
        const float early = UiCardSelectScroll(control, &target);
        // After half a second the scroll must have moved the right way without having reached the
        // bound, so a jump straight to the end fails. A centred row has no direction to check.
        if (c.bound != 0.0f) {
            EXPECT_NE(early, 0.0f);
            EXPECT_EQ(std::signbit(early), std::signbit(c.bound));
            EXPECT_LT(std::fabs(early), std::fabs(c.bound));
        }
        Run(10.0f);
        // Ten seconds is ample time to arrive; the scroll and its target must then both rest on
        // the bound.
        EXPECT_FLOAT_EQ(UiCardSelectScroll(control, &target), c.bound) << c.cards << " " << c.x;
        EXPECT_FLOAT_EQ(target, c.bound);
        FrFrameDestroy(parent);
    }
}

TEST_F(CardSelect, ScrollIsClampedWithoutThePointer) {
    Make(4, 10);
    // Set well past the bound on either side; a single update has to bring it back to the limit.
    UiCardSelectSetScroll(control, 5.0f);
    Tick(0.05f);
    EXPECT_FLOAT_EQ(UiCardSelectScroll(control, nullptr), UiCardScrollBound(10, 4));
    UiCardSelectSetScroll(control, -5.0f);
    Tick(0.05f);
    EXPECT_FLOAT_EQ(UiCardSelectScroll(control, nullptr), -UiCardScrollBound(10, 4));
}

TEST_F(CardSelect, SelectingFromTheParentScrollsWithoutNotifying) {
    Make(4, 10);
    FrFrameSend(control, UI_CARD_SELECT, 9, 0);
    EXPECT_EQ(Selected(), 9);
    EXPECT_TRUE(Notes(UI_CARD_NOTE_SELECT).empty());
    // Selecting by message leaves the card without the selected look, unlike a click or a moved
    // selection.
    EXPECT_EQ(UiCardSelectFlags(control, 9) & UI_CARD_SELECTED_LOOK, 0u);
    float target = 0;
    UiCardSelectScroll(control, &target);
    // The target is set at once, before any update, and is computed from the starting scroll of 0.
    EXPECT_FLOAT_EQ(target, UiCardScrollIntoView(9, 10, 4, 0.0f, 0.0f));
    // Gives the scroll time to follow its target, as the answers below depend on where the row
    // stands.
    Run(3.0f);
    i32 inView = 0;
    FrFrameSend(control, UI_CARD_IN_VIEW, 9, reinterpret_cast<FrParam>(&inView));
    EXPECT_EQ(inView, 1);
    // inView still holds 1 from the question before, so reading 0 shows that the control wrote an
    // answer.
    FrFrameSend(control, UI_CARD_IN_VIEW, 0, reinterpret_cast<FrParam>(&inView));
    EXPECT_EQ(inView, 0);
}

TEST_F(CardSelect, DrawListsEachShownCardsFaceCaptionsBorderAndBody) {
    Make(5, 3);
    FrCustomDrawRecord record{0, 0, 0, 1, 1};
    // Sent before any update, when the cards have not begun to flip in.
    Send(FR_MSG_CUSTOM_DRAW, reinterpret_cast<FrParam>(&record));
    EXPECT_TRUE(L().drawn.empty());  // flat cards are not drawn yet
    // Makes card 1 the one that carries the border in the list below.
    FrFrameSend(control, UI_CARD_SELECT, 1, 0);
    const UiCardCaptionRecord caption{2, 0, 0, TextEncodeId(380)};
    FrFrameSend(control, UI_CARD_CAPTION, reinterpret_cast<FrParam>(&caption), 0);
    // The kit's text loader never delivers, so the caption's text is handed over here for its
    // models to be built.
    const FrTextReady ready{2, u"Two"};
    Send(FR_MSG_TEXT_READY, reinterpret_cast<FrParam>(&ready));
    Run(2.0f);
    Send(FR_MSG_CUSTOM_DRAW, reinterpret_cast<FrParam>(&record));
    ASSERT_EQ(L().drawn.size(), 1u);
    std::vector<HandleRecord*> want;
    // The expected order for each card is face, caption models, border if selected, then body,
    // with the cards in index order and all of them in a single render call.
    for (u32 i = 0; i < 3; ++i) {
        const UiCard* card = UiCardSelectCard(control, i);
        want.push_back(card->face);
        for (u32 k = 0; k < card->captionModels.Count(); ++k)
            want.push_back(card->captionModels[k]);
        if (i == 1)
            want.push_back(card->border);
        want.push_back(card->body);
    }
    // Without this the caption loop could have been empty for every card, and the comparison would
    // say nothing about captions.
    EXPECT_GT(UiCardSelectCard(control, 2)->captionModels.Count(), 0u);
    EXPECT_EQ(L().drawn[0], want);
}

using CardSelectDeathTest = CardSelect;

// The control checks its slot count while it is being created, so the creation call itself must
// end the process. Two is the smallest count accepted.
TEST_F(CardSelectDeathTest, FewerThanTwoSlotsAreRefused) {
    const UiCardSelectParams p{0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 1};
    EXPECT_DEATH(FrFrameCreate(0, 0, 2, UiCardSelectProc, reinterpret_cast<FrParam>(&p), nullptr),
                 "fewer than two slots");
}

}  // namespace
}  // namespace UiCardSelectTest
