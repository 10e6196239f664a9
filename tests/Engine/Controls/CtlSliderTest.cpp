#include "Engine/Controls/CtlSlider.h"

#include "Engine/Frame/FrGraphics.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

// Records the rectangles of the parts the slider asks to have painted.
std::map<u32, FrRect> g_parts;
u32 SkinProc(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == FR_MSG_PAINT) {
        auto* rec = reinterpret_cast<const FrPartPaintRecord*>(w);
        if (rec->part)
            g_parts[rec->part] = rec->rect;
    }
    return FrFrameDefProc(msg, w, l);
}

class CtlSliderTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_parts.clear();
        parent = Parent();
    }
    FrHandle Slider(u32 style, CtlSliderRange range, FrSize size) {
        FrHandle s = Control(parent, CtlSliderProc, style, reinterpret_cast<FrParam>(&range), "sl",
                             {0, 0, size.width, size.height});
        FrFramePushProc(s, SkinProc, 0);
        Paint();
        return s;
    }
    static i32 Value(FrHandle s) {
        i32 v = -99;
        FrFrameSend(s, CTL_SLIDER_MSG_GET_VALUE, reinterpret_cast<FrParam>(&v), 0);
        return v;
    }
    // Where the thumb is drawn on the screen: its model's place plus the
    // rectangle it was painted in.
    FrPoint ThumbOffset(FrHandle s) {
        Paint();
        const auto models = Models(s, 5);
        if (models.size() != 1)
            return {-1, -1};
        return {models[0]->world.m[3][0] + g_parts[2].left, models[0]->world.m[3][1] + g_parts[2].bottom};
    }

    FrHandle parent = 0;
};

TEST_F(CtlSliderTest, ThumbSitsOnWholeValues) {
    FrHandle s = Slider(0, {0, 10}, {108, 16});
    FrFrameSend(s, CTL_SLIDER_MSG_SET_VALUE, 3, 0);
    Paint();
    EXPECT_EQ(Value(s), 3);
    EXPECT_EQ(g_parts[2].left, 30);
    EXPECT_EQ(g_parts[2].right, 38);
    EXPECT_EQ(g_parts[2].bottom, 0);
    EXPECT_EQ(g_parts[2].top, 16);
    EXPECT_EQ(g_parts[1].bottom, 6);  // the track, 4 thick, centred
    EXPECT_EQ(g_parts[1].top, 10);
    EXPECT_FLOAT_EQ(ThumbOffset(s).x, 30);  // thumb from 30 to 38
    EXPECT_TRUE(TakeNotes().empty());
    FrSize size{};
    FrFrameMeasure(&size, s, {500, 500});
    EXPECT_EQ(size.width, 80);
    EXPECT_EQ(size.height, 16);

    // A vertical slider has its minimum at the lower end.
    FrHandle v = Slider(CTL_SLIDER_VERTICAL, {0, 10}, {16, 108});
    EXPECT_EQ(g_parts[2].bottom, 0);
    EXPECT_EQ(g_parts[2].top, 16);
    EXPECT_FLOAT_EQ(ThumbOffset(v).y, 0);
    FrFrameSend(v, CTL_SLIDER_MSG_SET_VALUE, 3, 0);
    EXPECT_FLOAT_EQ(ThumbOffset(v).y, 3 * 92 / 10.0f);
    FrFrameMeasure(&size, v, {500, 500});
    EXPECT_EQ(size.width, 8);  // the thumb's 8 across
    EXPECT_EQ(size.height, 40);
    EXPECT_FR_FATAL(FrFrameSend(v, CTL_SLIDER_MSG_SET_VALUE, 11, 0), "CtlSlider");
}

// Held on the track right of the thumb: a step at once, after 0.25 s, then
// every 0.1 s until the thumb reaches the pointer.
TEST_F(CtlSliderTest, ThumbFollowsTheFrameWherever) {
    CtlSliderRange range{0, 10};
    FrHandle s = Control(parent, CtlSliderProc, 0, reinterpret_cast<FrParam>(&range), "sl", {200, 200, 308, 216});
    FrFramePushProc(s, SkinProc, 0);
    FrFrameSend(s, CTL_SLIDER_MSG_SET_VALUE, 3, 0);
    EXPECT_FLOAT_EQ(ThumbOffset(s).x, 230);
    EXPECT_FLOAT_EQ(ThumbOffset(s).y, 200);
    FrFrameInvalidateContent(s);  // a full repaint keeps it on its value
    EXPECT_FLOAT_EQ(ThumbOffset(s).x, 230);
    FrFrameSetRect(s, {100, 50}, {108, 16});
    EXPECT_FLOAT_EQ(ThumbOffset(s).x, 130);
    EXPECT_FLOAT_EQ(ThumbOffset(s).y, 50);
}

TEST_F(CtlSliderTest, HeldTrackStepsTowardsThePointer) {
    Slider(0, {0, 10}, {108, 16});
    constexpr float kTick = 1.0f / 64;
    Down(0, 60, 8);
    EXPECT_EQ(TakeNotes(), (Log{"sl6", "sl7=1"}));
    std::vector<int> at;
    Log steps;
    for (int tick = 1; tick <= 128; ++tick) {
        FrTimerTickAll(kTick);
        Log n = TakeNotes();
        if (!n.empty()) {
            at.push_back(tick);
            steps.insert(steps.end(), n.begin(), n.end());
        }
    }
    EXPECT_EQ(steps, (Log{"sl7=2", "sl7=3", "sl7=4", "sl7=5", "sl7=6"}));
    ASSERT_EQ(at.size(), 5u);
    EXPECT_EQ(at[0], 16);
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_NEAR(at[i] - at[i - 1], 6.4, 1.0);
    Up(0, 60, 8);
    EXPECT_EQ(TakeNotes(), Log{"sl8=6"});
}

TEST_F(CtlSliderTest, DragNotifiesWholeChangesAndSnaps) {
    FrHandle s = Slider(0, {0, 10}, {108, 16});
    FrFrameSend(s, CTL_SLIDER_MSG_SET_VALUE, 3, 0);
    Paint();
    Down(0, 34, 8);  // on the thumb's middle: no jump
    Move(36, 8, 1);
    Move(50, 8, 1);
    Move(52, 8, 1);
    EXPECT_EQ(TakeNotes(), (Log{"sl6", "sl7=5"}));
    Up(0, 52, 8);
    EXPECT_EQ(TakeNotes(), Log{"sl8=5"});
    EXPECT_EQ(Value(s), 5);
    EXPECT_FLOAT_EQ(ThumbOffset(s).x, 50);
    // The grab offset is kept: grabbing near the thumb's end does not jump.
    Down(0, 57, 8);
    Move(58, 8, 1);
    Up(0, 58, 8);
    EXPECT_EQ(TakeNotes(), (Log{"sl6", "sl8=5"}));
}

TEST_F(CtlSliderTest, KeysStepByOne) {
    FrHandle s = Slider(0, {0, 10}, {108, 16});
    FrFrameSetFocus(s);
    Key(30);
    Key(28);
    Key(29);
    EXPECT_EQ(TakeNotes(), (Log{"sl7=1", "sl7=2", "sl7=1"}));
    Key(31);
    Key(31);  // at the minimum: nothing
    EXPECT_EQ(TakeNotes(), Log{"sl7"});
}

TEST_F(CtlSliderTest, DisabledThumbIsGrey) {
    FrHandle s = Slider(0, {0, 10}, {108, 16});
    const std::string enabled = Rows(s, 5).at(0);
    FrFrameEnable(s, 0);
    FrFrameInvalidateContent(s);
    Paint();
    const std::string disabled = Rows(s, 5).at(0);
    EXPECT_NE(enabled.find("FF808080"), std::string::npos) << enabled;
    EXPECT_NE(disabled.find("FFC8C8C8"), std::string::npos) << disabled;
}

// A range of one value never steps and measures no length.
TEST_F(CtlSliderTest, RangeOfOneValue) {
    FrHandle s = Slider(0, {5, 5}, {108, 16});
    EXPECT_EQ(Value(s), 5);
    FrFrameSend(s, CTL_SLIDER_MSG_SET_VALUE, 5, 0);
    FrFrameSetFocus(s);
    Key(30);
    Down(0, 80, 8);
    for (int i = 0; i < 64; ++i)
        FrTimerTickAll(1.0f / 64);
    Move(90, 8, 1);
    Up(0, 90, 8);
    EXPECT_EQ(TakeNotes(), (Log{"sl6", "sl8=5"}));
    EXPECT_EQ(Value(s), 5);
    EXPECT_FLOAT_EQ(ThumbOffset(s).x, 0);
    FrSize size{};
    FrFrameMeasure(&size, s, {500, 500});
    EXPECT_EQ(size.width, 0);
}

}  // namespace
