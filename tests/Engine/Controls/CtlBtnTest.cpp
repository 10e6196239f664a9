// Buttons: clicks by mouse, keys and message with their notifications,
// radio groups, label hotkeys, flashing, paint and measure.
#include <functional>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

constexpr u32 kCheck = CTL_BTN_CHECK, kRadio = CTL_BTN_RADIO, kFirst = CTL_BTN_GROUP_FIRST;
constexpr u32 kNotButton = 0xFFFFFFFFu;  // a plain frame in the row

// Notes read as the button's name followed by the notification code. In the cases below a click
// gives 6, becoming checked gives 7 and becoming unchecked gives 8, with 7 or 8 sent ahead of the
// 6.
class CtlBtnTest : public CtlTest {
public:
    // Buttons A, B, ... side by side, 80 x 40 from x = 100 * (i + 1).
    void Row(const std::vector<u32>& styles) {
        parent = Parent();
        for (size_t i = 0; i < styles.size(); ++i) {
            const float x = 100.0f * float(i + 1);
            const std::string name(1, char('A' + i));
            if (styles[i] == kNotButton) {
                FrHandle f = Make(parent, 1);
                names[f] = name;
                // Plain frames go into btn as well, so that index, letter and x position stay in
                // step.
                btn.push_back(f);
                continue;
            }
            btn.push_back(Control(parent, CtlBtnProc, styles[i], 0, name, {x, 100, x + 80, 140}));
        }
        Paint();
    }
    // The middle of button i: button 0 spans 100 to 180, so this gives 140. The tests pair it with
    // y = 120, halfway between 100 and 140.
    static float X(size_t i) { return 100.0f * float(i + 1) + 40; }
    std::string Checked() {
        // Yields one character per frame in the row, '0' or '1' for a button and '-' for a plain
        // frame, so "11-01" describes five frames.
        std::string s;
        for (FrHandle b : btn)
            s += FrFrameHasProc(b, CtlBtnProc) ? char('0' + CtlBtnIsChecked(b)) : '-';
        return s;
    }
    FrHandle parent = 0;
    std::vector<FrHandle> btn;
};

struct Case {
    const char* name;
    std::vector<u32> styles;
    std::string before;  // checked bits set first, without notes
    // Takes the base fixture, so a case that needs ClickMsg casts down. The cast is valid because
    // Run passes a CtlBtnCaseTest.
    std::function<void(CtlBtnTest&)> input;
    Log notes;
    std::string checked;
};

class CtlBtnCaseTest : public CtlBtnTest {
public:
    void Run(const Case& c) {
        Row(c.styles);
        // The string may be shorter than the row, and an empty one leaves the buttons as they were
        // created.
        for (size_t i = 0; i < c.before.size(); ++i)
            if (c.before[i] == '1')
                FrFrameSend(btn[i], CTL_BTN_MSG_SET_CHECKED, 1, 0);
        // Throws away whatever was noted during the setup, so the comparison below covers the
        // input alone.
        TakeNotes();
        c.input(*this);
        EXPECT_EQ(TakeNotes(), c.notes) << c.name;
        EXPECT_EQ(Checked(), c.checked) << c.name;
        // The cases share one fixture, so the row is removed and btn emptied. Otherwise index 0 of
        // the next case would still mean a destroyed button.
        FrFrameDestroy(parent);
        btn.clear();
    }
    void ClickMsg(size_t i) { FrFrameSend(btn[i], CTL_BTN_MSG_CLICK, 0, 0); }
};

TEST_F(CtlBtnCaseTest, ClicksAndTheirNotifications) {
    const u32 R = kRadio, RF = kRadio | kFirst;
    // A radio group runs from a button with kFirst up to the next such button or a plain frame.
    // Clicking C in "11011" clears A and B, sets C and leaves D and E alone, giving "00111".
    // Clicking E in "11-10" clears D and stops at the plain frame, giving "11-01". The buttons
    // that get cleared send no note. The preset with both D and E checked also shows that setting
    // the state by message does not clear the neighbours.
    const Case cases[] = {
        {"check box twice", {kCheck}, "",
         [](CtlBtnTest& t) { t.Click(X(0), 120), t.Click(X(0), 120); },
         {"A7", "A6", "A8", "A6"}, "0"},
        {"checked radio", {R}, "1", [](CtlBtnTest& t) { t.Click(X(0), 120); }, {"A6"}, "1"},
        {"radio C of A..C, D..E", {RF, R, R, RF, R}, "11011",
         [](CtlBtnTest& t) { t.Click(X(2), 120); }, {"C7", "C6"}, "00111"},
        {"radio A of A..C, D..E", {RF, R, R, RF, R}, "01111",
         [](CtlBtnTest& t) { t.Click(X(0), 120); }, {"A7", "A6"}, "10011"},
        {"a plain frame ends the group", {RF, R, kNotButton, R, R}, "11-10",
         [](CtlBtnTest& t) { t.Click(X(4), 120); }, {"E7", "E6"}, "11-01"},
        {"press, out, release", {0}, "",
         [](CtlBtnTest& t) { t.Down(0, X(0), 120), t.Move(500, 500, 1), t.Up(0, 500, 500); },
         {}, "0"},
        {"press, out, back in, release", {0}, "",
         [](CtlBtnTest& t) {
             // Leaving the button while it is held does not cancel the press for good: the release
             // counts again once the pointer is back inside.
             t.Down(0, X(0), 120), t.Move(500, 500, 1), t.Move(X(0), 125, 1);
             t.Up(0, X(0), 125);
         },
         {"A6"}, "0"},
        {"click on press", {CTL_BTN_CLICK_ON_PRESS | kCheck}, "",
         [](CtlBtnTest& t) {
             t.Down(0, X(0), 120);
             // A marker in the log. Both notes stand before it, so the press did the whole click
             // and the release added nothing.
             t.notes.push_back("up");
             t.Up(0, X(0), 120);
         },
         {"A7", "A6", "up"}, "1"},
        {"message 64 while held", {0}, "",
         [](CtlBtnTest& t) {
             t.Down(0, X(0), 120);
             // Ignored, because the mouse still holds the button: no note stands before "up". The
             // release then gives the first A6 and the second message, sent with the button free,
             // gives the other.
             static_cast<CtlBtnCaseTest&>(t).ClickMsg(0);
             t.notes.push_back("up");
             t.Up(0, X(0), 120);
             static_cast<CtlBtnCaseTest&>(t).ClickMsg(0);
         },
         {"up", "A6", "A6"}, "0"},
        {"disabled", {kCheck | CTL_BTN_DEFAULT | CTL_STYLE_TAB_STOP}, "",
         [](CtlBtnTest& t) {
             FrHandle b = static_cast<CtlBtnCaseTest&>(t).btn[0];
             // Focus is given while the button is still enabled, so the keys below are tried on a
             // default button that had the focus. Mouse, message, Enter and an ordinary key must
             // all stay without effect.
             FrFrameSetFocus(b);
             FrFrameEnable(b, 0);
             t.Click(X(0), 120);
             static_cast<CtlBtnCaseTest&>(t).ClickMsg(0);
             t.Key(kKeyEnter);
             t.Key('X');
         },
         {}, "0"},
        {"enter on the default button, any key with focus",
         {CTL_BTN_DEFAULT | CTL_STYLE_TAB_STOP, CTL_STYLE_TAB_STOP}, "",
         [](CtlBtnTest& t) {
             // B has the focus, yet Enter goes to A, the default button, while X clicks B.
             FrFrameSetFocus(static_cast<CtlBtnCaseTest&>(t).btn[1]);
             t.Key(kKeyEnter);
             t.Key('X');
         },
         {"A6", "B6"}, "00"},
    };
    for (const Case& c : cases)
        Run(c);
}

TEST_F(CtlBtnTest, LabelHotkeys) {
    Row({0, 0, 0, 0});
    CtlBtnSetLabel(btn[0], u"_Save");
    CtlBtnSetLabel(btn[1], u"a _b");
    // S and B, each plain and with Alt: four registrations under two codes.
    EXPECT_EQ(FrKeyRecordCount(), 6u);
    // Neither label adds a hotkey: an exclamation mark does not qualify, and in the other nothing
    // follows the underscore. The count therefore stays at 6.
    CtlBtnSetLabel(btn[2], u"_!");
    CtlBtnSetLabel(btn[3], u"Save_");
    EXPECT_EQ(FrKeyRecordCount(), 6u);
    Key('S');
    Key('S', kModAlt);
    Key('B');
    EXPECT_EQ(TakeNotes(), (Log{"A6", "A6", "B6"}));
    // A new label takes its hotkey with it.
    CtlBtnSetLabel(btn[0], u"_Open");
    // S must now be silent. The single A6 expected below comes from O; a leftover registration
    // would give two.
    Key('S');
    Key('O');
    EXPECT_EQ(TakeNotes(), (Log{"A6"}));
}

TEST_F(CtlBtnTest, CodedLabelsFollowTheLanguagePlainOnesStay) {
    Row({});
    // This button gets its coded label through the creation parameter, the other one a plain
    // string through CtlBtnSetLabel.
    FrHandle coded =
        Control(parent, CtlBtnProc, 0, FrParam(TextEncodeId(kSave)), "C", {100, 100, 180, 140});
    FrHandle plain = Control(parent, CtlBtnProc, 0, 0, "P", {200, 100, 280, 140});
    CtlBtnSetLabel(plain, u"_Plain");
    Deliver();
    Paint();
    EXPECT_EQ(Texts(coded), (Log{"_Save#FFDCDCDC"}));
    Key('S');
    EXPECT_EQ(TakeNotes(), (Log{"C6"}));
    Language(1);
    Paint();
    EXPECT_EQ(Texts(coded), (Log{"_Keep#FFDCDCDC"}));
    EXPECT_EQ(Texts(plain), (Log{"_Plain#FFDCDCDC"}));
    // The hotkey follows the translated text: S belonged to "_Save" and is dead now, K comes from
    // "_Keep", and P is untouched by the language change.
    Key('S');
    Key('K');
    Key('P');
    EXPECT_EQ(TakeNotes(), (Log{"C6", "P6"}));
    // Nothing is shown while a new coded label waits for its text.
    CtlBtnSetText(coded, TextEncodeId(kAb));
    Paint();
    EXPECT_EQ(Texts(coded), (Log{"cd#FFDCDCDC"}));
    // A failed EXPECT does not leave the function, so the language is switched back even then.
    Language(0);
}

TEST_F(CtlBtnTest, FlashingAlternatesAndAStopShowsTheLabel) {
    Row({0});
    FrHandle b = btn[0];
    CtlBtnSetLabel(b, u"ab");
    auto shown = [&] {
        // Layer contents are counted after a fresh paint, so a change made by a timer tick is seen
        // at once.
        Paint();
        return FrContentLayerCount(b, 6) == 1;
    };
    // Ticks of 1/64 s until the label changes; a timer set again by its
    // handler already counts the tick that fired it.
    constexpr float kTick = 1.0f / 64;
    // Returns the number of ticks until the label appears or disappears. A result of 200 means no
    // change for 200/64 = 3.125 seconds, more than six half-second phases. The tick is a power of
    // two, so the sums are exact and 32 ticks make precisely 0.5 s.
    auto phase = [&] {
        const bool before = shown();
        int ticks = 0;
        while (ticks < 200 && shown() == before) {
            FrTimerTickAll(kTick);
            ++ticks;
        }
        return ticks;
    };
    EXPECT_TRUE(shown());
    const float half = 0.5f;
    // The parameter points to the phase length in seconds; a null parameter stops the flashing.
    FrFrameSend(b, CTL_BTN_MSG_FLASH, FrParam(&half), 0);
    EXPECT_FALSE(shown());  // hidden at once
    EXPECT_EQ(phase(), 32);
    EXPECT_TRUE(shown());
    EXPECT_EQ(phase(), 31);
    EXPECT_FALSE(shown());
    // Stopped in the hidden phase: shown, and it stays so.
    FrFrameSend(b, CTL_BTN_MSG_FLASH, 0, 0);
    EXPECT_TRUE(shown());
    EXPECT_EQ(phase(), 200);
    // Stopped in the shown phase: still shown.
    FrFrameSend(b, CTL_BTN_MSG_FLASH, FrParam(&half), 0);
    EXPECT_FALSE(shown());
    EXPECT_EQ(phase(), 32);
    FrFrameSend(b, CTL_BTN_MSG_FLASH, 0, 0);
    EXPECT_TRUE(shown());
    EXPECT_EQ(phase(), 200);
    // Started again, the label is hidden at once as the first time.
    FrFrameSend(b, CTL_BTN_MSG_FLASH, FrParam(&half), 0);
    EXPECT_FALSE(shown());
}

TEST_F(CtlBtnTest, PlainPaintAndMeasure) {
    Row({0, kCheck, CTL_BTN_WIDTH_3});
    FrHandle b = btn[0];
    CtlBtnSetLabel(b, u"ab");
    Paint();
    // Part 0: the client rectangle (inside margins of 4) inset by 1.
    EXPECT_EQ(Rows(b, 0), (Log{"frme 6 [105 105 175 135] uv(0 1)-(1 0) #FF404040"}));
    EXPECT_EQ(Texts(b), (Log{"ab#FFDCDCDC"}));
    Move(X(0), 120);
    Paint();
    EXPECT_EQ(Rows(b, 0), (Log{"frme 6 [105 105 175 135] uv(0 1)-(1 0) #FF808080"}));
    EXPECT_EQ(Texts(b), (Log{"ab#FFFFFFFF"}));
    Down(0, X(0), 120);
    Paint();
    EXPECT_EQ(Rows(b, 0), (Log{"frme 6 [105 105 175 135] uv(0 1)-(1 0) #FF8080FF"}));
    Up(0, X(0), 120);
    // Takes the pointer off A, so that its disabled colour is not mixed up with hovering. The
    // message then checks the second button, which from there on is painted in the pressed colour.
    Move(600, 600);
    FrFrameSend(btn[1], CTL_BTN_MSG_CLICK, 0, 0);
    FrFrameEnable(b, 0);
    Paint();
    EXPECT_EQ(Rows(btn[1], 0), (Log{"frme 6 [205 105 275 135] uv(0 1)-(1 0) #FF8080FF"}));
    EXPECT_EQ(Texts(b), (Log{"ab#FF808080"}));

    // Measure: a 20 x 10 label at least three heights wide.
    auto measure = [](FrHandle f, float w, float h) {
        // Starting from -1 makes a message that nobody answers show up as "-1x-1".
        FrSize wanted{-1, -1};
        FrMeasureRecord r{w, h, &wanted};
        FrMsgSendTop(FrHandleToRecord(f), FR_MSG_MEASURE, FrParam(&r), 0);
        return std::to_string(int(wanted.width)) + "x" + std::to_string(int(wanted.height));
    };
    CtlBtnSetLabel(btn[2], u"ab");
    // Three times the height of 10 is 30, which exceeds the label's own width of 20. The button
    // without that style keeps 20.
    EXPECT_EQ(measure(btn[2], 500, 500), "30x10");
    EXPECT_EQ(measure(b, 500, 500), "20x10");
    // Without a label yet: a square of the font's height.
    EXPECT_EQ(measure(btn[1], 500, 500), "10x10");
    // The classes below: the focusable base and the framework's plain paint.
    EXPECT_TRUE(FrFrameHasProc(b, CtlDefProc));
    EXPECT_TRUE(FrFrameHasProc(b, FrSolidPaintProc));
}

TEST_F(CtlBtnTest, TheParentMayDestroyTheButtonInItsClickHandler) {
    for (u32 style : {0u, kCheck, kRadio | kFirst, u32(CTL_BTN_CLICK_ON_PRESS)}) {
        Row({style, kRadio});
        // The handler runs inside the button's own click code, so that code must not use the
        // button after a note. A check box or an unchecked radio sends 7 first, so it is gone
        // before its 6 is due.
        onNotify = [](const FrNotifyRecord* n) { FrFrameDestroy(n->sender); };
        Click(X(0), 120);
        EXPECT_FALSE(FrFrameIsValid(btn[0])) << style;
        onNotify = nullptr;
        FrFrameDestroy(parent);
        btn.clear();
        TakeNotes();
        // Painting must still work with the button gone and its row destroyed.
        Paint();
    }
    Row({CTL_STYLE_TAB_STOP});
    FrFrameSetFocus(btn[0]);
    onNotify = [](const FrNotifyRecord* n) { FrFrameDestroy(n->sender); };
    // Tab counts as a key press on a focused button too, so it sends the note whose handler
    // destroys the button.
    Key(kKeyTab);
    EXPECT_FALSE(FrFrameIsValid(btn[0]));
    onNotify = nullptr;
}

TEST_F(CtlBtnTest, ASkinAnswersTheLabelAndTheCheckBoxMetrics) {
    // Class B derives from the button as skins do.
    K().classes[1].base = CtlBtnProc;
    Log labels;
    OnMessage(1, [&](const FrMessage* m, FrParam w, FrParam l) -> std::optional<u32> {
        // Returning 0 answers the message in place of the button. The empty result at the end
        // passes others on, so the label is recorded here and still drawn by the button, as Texts
        // shows.
        if (m->id == CTL_BTN_MSG_BOX_METRICS) {
            *reinterpret_cast<CtlBtnBoxMetrics*>(l) = CtlBtnBoxMetrics{18, 18, 4};
            return 0u;
        }
        if (m->id == CTL_BTN_MSG_DRAW_LABEL) {
            auto* r = reinterpret_cast<const CtlBtnLabelRecord*>(w);
            labels.push_back(Narrow(r->text) + " " + std::to_string(int(r->rect.left)) + " " +
                             std::to_string(r->layoutFlags) + " " + std::to_string(r->flash));
        }
        return std::nullopt;
    });
    parent = Parent();
    FrHandle b = Control(parent, kProc[1], kCheck, 0, "S", {100, 100, 180, 140});
    CtlBtnSetLabel(b, u"ab");
    Paint();
    // The label starts after the box and the gap; the box is part 1 on layer 4.
    EXPECT_EQ(labels, (Log{"ab 22 4 0"}));
    EXPECT_EQ(FrContentLayerCount(b, 4), 1u);
    EXPECT_EQ(Texts(b), (Log{"ab#FFDCDCDC"}));
    FrSize wanted{};
    FrMeasureRecord r{500, 500, &wanted};
    FrMsgSendTop(FrHandleToRecord(b), FR_MSG_MEASURE, FrParam(&r), 0);
    // The label's 20 plus the box's 18 plus the gap of 4 makes 42. The height is the larger of the
    // label's 10 and the box's 18.
    EXPECT_EQ(wanted.width, 20.0f + 18 + 4);
    EXPECT_EQ(wanted.height, 18.0f);
}

using CtlBtnDeathTest = CtlBtnTest;

TEST_F(CtlBtnDeathTest, NullTextsAndOutPointersAreFatal) {
    // The button itself is valid, so each fatal error below comes from the null argument: a text
    // pointer twice, then the address for the checked state.
    Row({0});
    EXPECT_FR_FATAL(CtlBtnSetLabel(btn[0], nullptr), "CtlBtn");
    EXPECT_FR_FATAL(CtlBtnSetText(btn[0], nullptr), "CtlBtn");
    EXPECT_FR_FATAL(FrFrameSend(btn[0], CTL_BTN_MSG_GET_CHECKED, 0, 0), "CtlBtn");
}

}  // namespace
