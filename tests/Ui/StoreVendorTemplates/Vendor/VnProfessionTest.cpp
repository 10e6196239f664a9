// The profession button's images, profession and tooltip, and the reward
// points' payable rule, texts and colours as the character's points change.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Client/Char/ChCliProgress.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/StoreVendorTemplates/Vendor/VnProfession.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace vnprofessiontest {

namespace {

// Drives the profession button and the reward points control by frame messages and reads the
// outcome back from the frames, their text child and the notes the parent collects. g_points is
// the character's balance as the reward code sees it, through a source function installed before
// each test. Changing it does not by itself repaint a control that exists; the progress counter
// event does that, so a test sets the points first and then creates the control or broadcasts.
u32 g_points = 0;

class VnProfessionTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_points = 0;
        // The function reads g_points at each call, so a later assignment is seen without
        // installing it again.
        VnRewardSetPointsSource([] { return g_points; });
    }
    void TearDown() override {
        // The source is global to the reward code, so it is taken out again before the frames are
        // torn down and the next test starts.
        VnRewardSetPointsSource(nullptr);
        CtlTest::TearDown();
    }
    // The text control fills the array whose address travels in the last parameter. Trailing zero
    // words are cut, because Words copies just the coded length and a terminator would make equal
    // texts differ.
    static std::vector<TextWord> Stored(FrHandle text) {
        TArray<char16_t> stored;
        FrFrameSend(text, CTL_TEXT_MSG_GET_STORED, 0, reinterpret_cast<FrParam>(&stored));
        std::vector<TextWord> out(stored.begin(), stored.end());
        while (!out.empty() && out.back() == 0)
            out.pop_back();
        return out;
    }
    static std::vector<TextWord> Words(const TextWord* coded) {
        return std::vector<TextWord>(coded, coded + TextCodedLen(coded));
    }
    static u32 Colour(FrHandle text) {
        u32 c = 0;
        FrFrameSend(text, CTL_TEXT_MSG_GET_COLOUR, 0, reinterpret_cast<FrParam>(&c));
        return c;
    }
};

TEST_F(VnProfessionTest, ProfessionImagesByTheSlotTable) {
    struct Case {
        u32 profession;
        bool pressed;
        u32 image;
    };
    // Images come in pairs, the pressed one directly after the normal one: 10 and 11 for
    // profession 3, 20 and 21 for profession 11. The pairs do not follow the profession numbers (4
    // gives 8, 5 gives 4), so they are written out here. Profession 0 shares image 20 with 11.
    const Case cases[] = {
        {3, false, 10}, {3, true, 11}, {0, false, 20}, {11, false, 20}, {11, true, 21}, {1, false, 0},
        {2, true, 3},   {4, false, 8}, {5, false, 4},  {6, false, 6},   {7, true, 13},  {8, false, 14},
        {9, false, 18}, {10, true, 17},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VnProfessionImage(c.profession, c.pressed), c.image) << c.profession << " " << c.pressed;
    // 12 is the first number past the table and must end the process, not read beyond it.
    EXPECT_DEATH(VnProfessionImage(12, false), "");
}

TEST_F(VnProfessionTest, ButtonKeepsItsProfessionNamesItAndToggles) {
    const FrHandle b = Control(Parent(), VnProfessionButtonProc, CTL_BTN_CHECK, 0, "prof", {0, 32, 32, 0});
    EXPECT_EQ(FrFrameSend(b, VN_PROFESSION_GET, 0, 0), VN_PROFESSION_NONE);
    EXPECT_FALSE(FrFrameHasTip(b));
    FrFrameSend(b, VN_PROFESSION_SET, 3, 0);
    EXPECT_EQ(FrFrameSend(b, VN_PROFESSION_GET, 0, 0), 3u);
    EXPECT_TRUE(FrFrameHasTip(b));
    // A button underneath: clicks check and uncheck it and tell the parent.
    FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_TRUE(CtlBtnIsChecked(b));
    FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_FALSE(CtlBtnIsChecked(b));
    const auto notes = TakeNotes();
    // A note is the control's name followed by the notification code. Both are searched for, so
    // other notes in between do not matter.
    EXPECT_NE(std::find(notes.begin(), notes.end(), "prof7"), notes.end());
    EXPECT_NE(std::find(notes.begin(), notes.end(), "prof8"), notes.end());
    Paint();
    EXPECT_DEATH(FrFrameSend(b, VN_PROFESSION_SET, 12, 0), "");
}

TEST_F(VnProfessionTest, RewardPointsPayableTextsAndColours) {
    const u32 red = VN_REWARD_COLOUR_SHORT, white = VN_REWARD_COLOUR_NORMAL;
    struct Case {
        const char* name;
        u32 style, kind, cost, points;
        u32 payable;
        TextId text;
        bool withCost;
        u32 colour;
    };
    // Payable means points >= cost, compared unsigned: 499 of 500 fails, 500 passes, and
    // 0xFFFFFFFE still falls short of 0xFFFFFFFF. Kinds 4 and 9 show text 3 without a number and
    // cannot be paid even at cost 0. Red needs the coloured style as well as an unpayable cost.
    const Case cases[] = {
        {"free with no points", VN_REWARD_COLOURED, 0, 0, 0, 1, 1075, true, white},
        {"short of points", VN_REWARD_COLOURED, 1, 500, 499, 0, 1075, true, red},
        {"exactly enough", VN_REWARD_COLOURED, 2, 500, 500, 1, 1081, true, white},
        {"kind 3", VN_REWARD_COLOURED, 3, 7, 0xFFFFFFFFu, 1, 1081, true, white},
        {"no cost is never payable", VN_REWARD_COLOURED, 4, 0, 1000, 0, 3, false, red},
        {"uncoloured stays white", 0, 0, 500, 0, 0, 1075, true, white},
        {"a kind above 4 reads no cost", VN_REWARD_COLOURED, 9, 0, 1000, 0, 3, false, red},
        {"the largest cost", VN_REWARD_COLOURED, 0, 0xFFFFFFFFu, 0xFFFFFFFEu, 0, 1075, true, red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No counter event is sent in this test, so the points must be in place before the control
        // is created.
        g_points = c.points;
        const FrHandle r = Control(Parent(), VnRewardPointsProc, c.style, 0, "reward");
        FrFrameSend(r, VN_REWARD_SET_COST, c.cost, 0);
        FrFrameSend(r, VN_REWARD_SET_KIND, c.kind, 0);
        EXPECT_EQ(FrFrameSend(r, VN_REWARD_CAN_PAY, 0, 0), c.payable);
        // The free function and the control's message must give the same verdict, since either can
        // be asked.
        EXPECT_EQ(VnRewardCanPay(c.kind, c.cost, c.points), c.payable != 0);
        const FrHandle text = FrFrameGetChild(r, 0);
        const TextWord* expected = c.withCost ? TextEncodeIdArgs(c.text, {TextArgNum(1, c.cost)}) : TextEncodeId(c.text);
        EXPECT_EQ(Stored(text), Words(expected));
        EXPECT_EQ(Colour(text), c.colour);
        FrFrameDestroy(r);
    }
}

TEST_F(VnProfessionTest, GainingPointsTurnsACostWhiteOnTheCounterEventAlone) {
    g_points = 10;
    const FrHandle r = Control(Parent(), VnRewardPointsProc, VN_REWARD_COLOURED, 0, "reward");
    FrFrameSend(r, VN_REWARD_SET_KIND, 0, 0);
    FrFrameSend(r, VN_REWARD_SET_COST, 50, 0);
    const FrHandle text = FrFrameGetChild(r, 0);
    EXPECT_EQ(Colour(text), VN_REWARD_COLOUR_SHORT);
    // The balance now covers the cost of 50, but the event for counter 10 must leave the colour
    // alone; the event for the reward counter makes the control read the points again.
    g_points = 60;
    FrMsgBroadcast(PROGRESS_EVENT_COUNTER, 10, 0);  // another counter
    EXPECT_EQ(Colour(text), VN_REWARD_COLOUR_SHORT);
    FrMsgBroadcast(PROGRESS_EVENT_COUNTER, VN_REWARD_COUNTER, 0);
    EXPECT_EQ(Colour(text), VN_REWARD_COLOUR_NORMAL);
    EXPECT_EQ(FrFrameSend(r, VN_REWARD_CAN_PAY, 0, 0), 1u);

    // The display form shows the points, red at none, and takes no cost.
    g_points = 0;
    const FrHandle d = Control(Parent(), VnRewardPointsProc, VN_REWARD_COLOURED | VN_REWARD_DISPLAY, 0, "display");
    const FrHandle shown = FrFrameGetChild(d, 0);
    EXPECT_EQ(Stored(shown), Words(TextEncodeIdArgs(1070, {TextArgNum(1, 0)})));
    EXPECT_EQ(Colour(shown), VN_REWARD_COLOUR_SHORT);
    FrFrameSend(d, VN_REWARD_SET_COST, 5, 0);
    FrFrameSend(d, VN_REWARD_SET_KIND, 0, 0);
    EXPECT_EQ(FrFrameSend(d, VN_REWARD_CAN_PAY, 0, 0), 0u);
    g_points = 1234;
    FrMsgBroadcast(PROGRESS_EVENT_COUNTER, VN_REWARD_COUNTER, 0);
    // The text carries the 1234 points, not the cost of 5 sent earlier, so a display control keeps
    // showing the balance after a cost message.
    EXPECT_EQ(Stored(shown), Words(TextEncodeIdArgs(1070, {TextArgNum(1, 1234)})));
    EXPECT_EQ(Colour(shown), VN_REWARD_COLOUR_NORMAL);
}

}  // namespace

}  // namespace vnprofessiontest
