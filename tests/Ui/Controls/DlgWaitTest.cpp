// The network wait box and the countdown box on the frame clock: when the
// wait box appears, what the countdown shows at each step, and how each
// ends.
#include <vector>

#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrKey.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/DlgTimeout.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

using Words = std::vector<TextWord>;

Words Copy(const TextWord* t) {
    return t ? Words(t, t + TextCodedLen(t)) : Words();
}

// Pushed on top of a box: the texts the box is given with message 66.
std::vector<Words>* s_texts = nullptr;
u32 TextLog(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == DLG_MSG_MSG_SET_TEXT && s_texts)
        s_texts->push_back(Copy(reinterpret_cast<const TextWord*>(wparam)));
    return FrFrameDefProc(msg, wparam, lparam);
}

class DlgWaitTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        s_texts = &texts;
    }
    void TearDown() override {
        s_texts = nullptr;
        CtlTest::TearDown();
    }

public:
    // The frame clock in steps of a quarter second, exact in binary.
    void Clock(float seconds) {
        for (float t = 0; t < seconds; t += 0.25f)
            FrTimerTickAll(0.25f);
    }
    FrHandle Countdown(FrHandle owner, const TextWord* question, u32 seconds) {
        FrHandle box = FrFrameCreate(owner, FR_STYLE_WINDOW, 0, DlgTimeoutProc,
                                     reinterpret_cast<FrParam>(question), nullptr);
        names[box] = "T";
        FrFramePushProc(box, UiCtlDlgProc, 0);
        FrFramePushProc(box, TextLog, 0);
        FrFrameSend(box, DLG_MSG_MSG_LABEL_4, reinterpret_cast<FrParam>(TextEncodeId(kAb)), 0);
        FrFrameSend(box, DLG_MSG_MSG_LABEL_6, reinterpret_cast<FrParam>(TextEncodeId(kSave)), 0);
        DlgTimeoutStart(box, seconds);
        return box;
    }
    // The expected text of a step: the question and the seconds left.
    Words Shows(const TextWord* question, u32 left) {
        const TextArg q = question ? TextArgCoded(TEXT_ARG_CODED_FIRST, question)
                                   : TextArgStr(TEXT_ARG_STR_FIRST, u"");
        return Copy(TextEncodeIdArgs(DLG_TIMEOUT_TEXT, {q, TextArgNum(TEXT_ARG_NUM_FIRST, left)}));
    }
    std::vector<Words> TakeTexts() {
        std::vector<Words> out;
        out.swap(texts);
        return out;
    }
    void ClickChild(FrHandle box, u32 id) {
        FrHandle b = FrFrameGetChild(box, id);
        ASSERT_NE(b, 0u);
        FrFrameSend(b, 64, 0, 0);  // the button's click message
    }

    std::vector<Words> texts;
};

TEST_F(DlgWaitTest, WaitBoxStaysUnseenForThreeSecondsThenTakesTheFocus) {
    FrHandle owner = Parent();
    FrHandle quick = FrFrameCreate(owner, 0, 0, DlgNetCancelProc, 0, nullptr);
    names[quick] = "W";
    EXPECT_FALSE(FrFrameIsShown(quick));
    EXPECT_EQ(FrFrameTestStyle(quick, 0x40401), 0x40401u);
    Clock(2.75f);
    Paint();
    EXPECT_FALSE(FrFrameIsShown(quick));
    EXPECT_TRUE(Models(quick, UI_LAYER_ART).empty());  // never drawn
    FrFrameDestroy(quick);  // the answer came in time
    Clock(1.0f);

    // The box takes the focus; as a focus group without a tab stop it then
    // leaves no frame focused.
    FrFrameSetFocus(Make(owner, 2));
    u32 focusMessages = 0;
    OnMessage(3, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id == FR_MSG_FOCUS && w)
            ++focusMessages;
        return std::nullopt;
    });
    FrHandle slow = FrFrameCreate(owner, 0, 0, DlgNetCancelProc, 0, nullptr);
    names[slow] = "W";
    FrFramePushProc(slow, frtest::kProc[3], 0);
    Clock(2.75f);
    EXPECT_FALSE(FrFrameIsShown(slow));
    EXPECT_EQ(focusMessages, 0u);
    Clock(0.25f);
    EXPECT_TRUE(FrFrameIsShown(slow));
    EXPECT_EQ(focusMessages, 1u);
    EXPECT_EQ(FrGetFocusFrame(), 0u);
    Paint();
    EXPECT_EQ(Looks(slow, UI_LAYER_ART), V({"134710"}));  // the dialog skin, no close box
    EXPECT_TRUE(FrFrameHasProc(slow, UiCtlDlgProc));
    // Its only button is child 2; clicking it tells the owner, and the box
    // stays until the owner destroys it.
    EXPECT_EQ(FrFrameGetChild(slow, DLG_MSG_BUTTON_4), 0u);
    ClickChild(slow, DLG_MSG_BUTTON_2);
    FrHandleReleaseDeferred();
    EXPECT_EQ(TakeNotes(), Log({"W7"}));
    EXPECT_TRUE(FrFrameIsValid(slow));
    Clock(5.0f);
    EXPECT_TRUE(FrFrameIsValid(slow));
    FrFrameDestroy(slow);
    FrFrameDestroy(owner);
}

TEST_F(DlgWaitTest, CountdownShowsEverySecondAndRefusesAtZero) {
    FrHandle owner = Parent();
    const TextWord* coded = TextEncodeId(kApple);
    const Words question(coded, coded + TextCodedLen(coded) + 1);
    FrHandle box = Countdown(owner, TextEncodeId(kApple), 15);
    EXPECT_EQ(FrFrameTestStyle(box, 0x5000), 0x5000u);
    EXPECT_NE(FrFrameGetChild(box, DLG_MSG_BUTTON_6), 0u);
    EXPECT_NE(FrFrameGetChild(box, DLG_MSG_BUTTON_4), 0u);
    FrTimerTickAll(0.25f);  // the first pass shows the whole count
    std::vector<Words> expected{Shows(question.data(), 15)};
    EXPECT_EQ(TakeTexts(), expected);
    // Each second takes four quarter-second passes.
    for (u32 left = 14; left >= 1; --left) {
        Clock(0.75f);
        EXPECT_TRUE(TakeTexts().empty()) << left;
        FrTimerTickAll(0.25f);
        expected = {Shows(question.data(), left)};
        EXPECT_EQ(TakeTexts(), expected) << left;
        EXPECT_TRUE(TakeNotes().empty());
    }
    Clock(1.0f);
    EXPECT_EQ(TakeTexts(), (std::vector<Words>{Shows(question.data(), 0)}));
    EXPECT_EQ(TakeNotes(), Log({"T9"}));
    EXPECT_FALSE(FrFrameIsValid(box));
    FrFrameDestroy(owner);
}

TEST_F(DlgWaitTest, LatePassesSkipNumbers) {
    FrHandle owner = Parent();
    FrHandle box = Countdown(owner, nullptr, 10);
    FrTimerTickAll(0.25f);
    EXPECT_EQ(TakeTexts(), (std::vector<Words>{Shows(nullptr, 10)}));
    // The next second counts from the pass after the step: 2.6 seconds
    // round to 3, once, and the following second starts after that pass.
    FrTimerTickAll(0.25f);
    FrTimerTickAll(2.35f);
    EXPECT_EQ(TakeTexts(), (std::vector<Words>{Shows(nullptr, 7)}));
    FrTimerTickAll(0.25f);
    FrTimerTickAll(1.15f);  // 1.4 rounds to 1
    EXPECT_EQ(TakeTexts(), (std::vector<Words>{Shows(nullptr, 6)}));
    // More than is left ends the count at once.
    FrTimerTickAll(0.25f);
    FrTimerTickAll(40.0f);
    EXPECT_EQ(TakeTexts(), (std::vector<Words>{Shows(nullptr, 0)}));
    EXPECT_EQ(TakeNotes(), Log({"T9"}));
    EXPECT_FALSE(FrFrameIsValid(box));
    // A pass longer than the whole count, right after the start.
    FrHandle other = Countdown(owner, nullptr, 15);
    FrTimerTickAll(100.0f);
    EXPECT_EQ(TakeTexts(), (std::vector<Words>{Shows(nullptr, 0)}));
    EXPECT_EQ(TakeNotes(), Log({"T9"}));
    EXPECT_FALSE(FrFrameIsValid(other));
    FrFrameDestroy(owner);
}

TEST_F(DlgWaitTest, AcceptingEndsTheCountWithoutARefusal) {
    FrHandle owner = Parent();
    FrHandle box = Countdown(owner, TextEncodeId(kAb), 15);
    Clock(3.0f);
    ClickChild(box, DLG_MSG_BUTTON_6);
    EXPECT_EQ(TakeNotes(), Log({"T11"}));
    EXPECT_FALSE(FrFrameIsValid(box));
    Clock(20.0f);
    EXPECT_TRUE(TakeNotes().empty());
    FrFrameDestroy(owner);
}

TEST_F(DlgWaitTest, WrongTimerOfTheWaitBoxIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FrHandle owner = Parent();
    FrHandle box = FrFrameCreate(owner, 0, 0, DlgNetCancelProc, 0, nullptr);
    FrFrameSetTimer(box, 1, 0.0f);
    EXPECT_FR_FATAL(FrTimerTickAll(0.25f), "DlgNetCancel");
    FrFrameDestroy(owner);
}

}  // namespace
