// Progress bar: its texts, the fill of flat and upright bars, the skin's
// view of them, the running position and the coded text.
#include "Engine/Controls/CtlProgress.h"

#include <cmath>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

// What a skin above the bar is asked.
struct Seen {
    std::vector<std::string> texts;  // of message 71
    u32 bars = 0;                    // messages 72
    u32 pos = 0, max = 0;
    u32 ready = 0;  // decoded texts that arrived (48)
};
Seen g_seen;
u32 WatchProc(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == CTL_PROGRESS_MSG_DRAW_TEXT)
        g_seen.texts.push_back(Narrow(reinterpret_cast<const CtlBtnLabelRecord*>(w)->text));
    if (msg->id == CTL_PROGRESS_MSG_DRAW_BAR) {
        auto* b = reinterpret_cast<const CtlProgressBarRecord*>(w);
        ++g_seen.bars;
        g_seen.pos = b->pos;
        g_seen.max = b->max;
    }
    if (msg->id == FR_MSG_TEXT_READY)
        ++g_seen.ready;
    return FrFrameDefProc(msg, w, l);
}

class CtlProgressTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_seen = Seen{};
        parent = Parent();
    }
    // Lower-left corner at (100, 100).
    FrHandle Bar(u32 style, FrSize size, u32 pos = 0, u32 max = 100) {
        FrHandle b = Control(parent, CtlProgressProc, style, 0, "pb",
                             {100, 100, 100 + size.width, 100 + size.height});
        FrFramePushProc(b, WatchProc, 0);
        FrFrameSend(b, CTL_PROGRESS_MSG_SET_MAX, max, 0);
        FrFrameSend(b, CTL_PROGRESS_MSG_SET_POS, pos, 0);
        Paint();
        return b;
    }
    void Tick(float step) {
        FrTickRecord t{step, step};
        FrMsgBroadcastInternal(FR_MSG_TICK, reinterpret_cast<FrParam>(&t), 0);
    }
    // The text shown, or "" without one.
    static std::string Shown(FrHandle b) {
        const Log t = Texts(b);
        if (t.empty())
            return "";
        return t.size() == 1 ? t[0].substr(0, t[0].find('#')) : "many";
    }

    FrHandle parent = 0;
};

TEST_F(CtlProgressTest, NumbersShownAsTextWithoutOverflow) {
    struct Case {
        u32 style, pos, max;
        const char* shown;
    } cases[] = {
        {CTL_PROGRESS_PERCENT, 30, 120, "25%"},
        {CTL_PROGRESS_FRACTION, 30, 120, "30 / 120"},
        {CTL_PROGRESS_PERCENT | CTL_PROGRESS_FRACTION, 30, 120, "25%"},
        {CTL_PROGRESS_PERCENT, 7, 0, "0%"},  // an empty range divides nothing
        {CTL_PROGRESS_PERCENT, 3000000000u, 4000000000u, "75%"},
        {CTL_PROGRESS_FRACTION, 3000000000u, 4000000000u, "3000000000 / 4000000000"},
        {0, 30, 120, ""},
    };
    for (const Case& c : cases) {
        FrHandle b = Bar(c.style, {300, 20}, c.pos, c.max);
        EXPECT_EQ(Shown(b), c.shown) << c.style << " " << c.pos << "/" << c.max;
        FrFrameDestroy(b);
    }

    // A percentage of a maximum above 42,949,672 is taken in 64 bits.
    FrHandle b = Bar(CTL_PROGRESS_FRACTION, {300, 20}, 0, 4000000000u);
    FrFrameSend(b, CTL_PROGRESS_MSG_SET_PERCENT, 50, 0);
    EXPECT_EQ(CtlProgressGetPos(b), 2000000000u);
    Paint();
    EXPECT_EQ(Shown(b), "2000000000 / 4000000000");
    EXPECT_EQ(CtlProgressGetMax(b), 4000000000u);
}

TEST_F(CtlProgressTest, FlatBarFillsFromTheLeftUprightFromBelow) {
    FrHandle flat = Bar(CTL_PROGRESS_PERCENT, {200, 10}, 50, 100);
    ASSERT_EQ(Models(flat, 4).size(), 1u);
    EXPECT_EQ(Rows(flat, 4)[0].substr(0, 24), "frme 6 [100 100 200 110]");
    EXPECT_EQ(Shown(flat), "50%");
    EXPECT_EQ(g_seen.texts, Log{"50%"});

    g_seen = Seen{};
    FrHandle upright = Bar(CTL_PROGRESS_PERCENT, {10, 200}, 50, 100);
    ASSERT_EQ(Models(upright, 4).size(), 1u);
    EXPECT_EQ(Rows(upright, 4)[0].substr(0, 24), "frme 6 [100 100 110 200]");
    EXPECT_EQ(Shown(upright), "");
    EXPECT_TRUE(g_seen.texts.empty());
    EXPECT_EQ(g_seen.bars, 1u);

    // A position change repaints the fill; a full bar covers it all.
    FrFrameSend(upright, CTL_PROGRESS_MSG_SET_POS, 100, 0);
    Paint();
    EXPECT_EQ(Rows(upright, 4)[0].substr(0, 24), "frme 6 [100 100 110 300]");
    EXPECT_EQ(g_seen.pos, 100u);
    EXPECT_EQ(g_seen.max, 100u);

    // Below 0.85 font lines (8.5 units) the text is left out.
    FrHandle low = Bar(CTL_PROGRESS_PERCENT, {200, 8}, 50, 100);
    EXPECT_EQ(Shown(low), "");
    EXPECT_EQ(Models(low, 4).size(), 1u);
    FrHandle high = Bar(CTL_PROGRESS_PERCENT, {200, 8.5f}, 50, 100);
    EXPECT_EQ(Shown(high), "50%");

    FrSize size{};
    FrFrameMeasure(&size, flat, {240, 500});
    EXPECT_EQ(size.width, 240);
    EXPECT_EQ(size.height, 15);
}

// Ticks of half a second carry no rounding: 5 units each.
TEST_F(CtlProgressTest, RunningPositionStopsAtEitherEndOnce) {
    FrHandle b = Bar(CTL_PROGRESS_FRACTION, {200, 20}, 0, 100);
    CtlProgressSetSpeed(b, 10);
    for (int i = 0; i < 19; ++i)
        Tick(0.5f);
    EXPECT_EQ(CtlProgressGetPos(b), 95u);
    EXPECT_TRUE(TakeNotes().empty());
    Tick(0.5f);
    EXPECT_EQ(CtlProgressGetPos(b), 100u);
    EXPECT_EQ(TakeNotes(), Log{"pb6"});
    for (int i = 0; i < 10; ++i)
        Tick(0.5f);
    EXPECT_TRUE(TakeNotes().empty());
    Paint();
    EXPECT_EQ(Shown(b), "100 / 100");

    // About one unit each 0.1 s on a clock of 64 ticks a second.
    FrFrameSend(b, CTL_PROGRESS_MSG_SET_POS, 0, 0);
    CtlProgressSetSpeed(b, 10);
    for (int i = 0; i < 64; ++i)
        Tick(1.0f / 64);
    EXPECT_NEAR(double(CtlProgressGetPos(b)), 10.0, 1.0);

    // Down from 3 at 5 a second: stops at 0, never below.
    FrFrameSend(b, CTL_PROGRESS_MSG_SET_POS, 3, 0);
    CtlProgressSetSpeed(b, -5);
    TakeNotes();
    for (int i = 0; i < 8; ++i)
        Tick(0.25f);
    EXPECT_EQ(CtlProgressGetPos(b), 0u);
    EXPECT_EQ(TakeNotes(), Log{"pb6"});

    // A position above the maximum stops the run at once.
    FrFrameSend(b, CTL_PROGRESS_MSG_SET_POS, 150, 0);
    CtlProgressSetSpeed(b, 1);
    Tick(0.01f);
    EXPECT_EQ(TakeNotes(), Log{"pb6"});
    EXPECT_EQ(CtlProgressGetPos(b), 150u);
}

// A step running the clock back, or not a number, moves a running bar nowhere.
TEST_F(CtlProgressTest, BackwardOrBrokenStepMovesNothing) {
    FrHandle b = Bar(CTL_PROGRESS_FRACTION, {200, 20}, 0, 100);
    FrFrameSend(b, CTL_PROGRESS_MSG_SET_POS, 40, 0);
    CtlProgressSetSpeed(b, 10);
    for (float step : {-0.5f, std::nanf("")})
        Tick(step);
    EXPECT_EQ(CtlProgressGetPos(b), 40u);
}

TEST_F(CtlProgressTest, CodedTextDecodedOncePerStringAndLanguage) {
    FrHandle b = Bar(0, {200, 20}, 10, 100);
    const TextWord* ab = TextEncodeId(kAb);
    FrFrameSend(b, CTL_PROGRESS_MSG_SET_TEXT, FrParam(ab), 0);
    FrFrameSend(b, CTL_PROGRESS_MSG_SET_TEXT, FrParam(TextEncodeId(kAb)), 0);
    Deliver();
    EXPECT_EQ(g_seen.ready, 1u);
    Paint();
    EXPECT_EQ(Shown(b), "ab");
    Language(1);
    EXPECT_EQ(g_seen.ready, 2u);
    Paint();
    EXPECT_EQ(Shown(b), "cd");
    FrFrameSend(b, CTL_PROGRESS_MSG_SET_TEXT, 0, 0);
    Paint();
    EXPECT_EQ(Shown(b), "");
    Language(0);
    EXPECT_EQ(g_seen.ready, 2u);

    FrHandle numbers = Bar(CTL_PROGRESS_PERCENT, {200, 20});
    EXPECT_FR_FATAL(FrFrameSend(numbers, CTL_PROGRESS_MSG_SET_TEXT, FrParam(TextEncodeId(kAb)), 0),
                    "CtlProgress");
    EXPECT_FR_FATAL(FrFrameSend(numbers, CTL_PROGRESS_MSG_SET_SPEED, 0, 0), "CtlProgress");
}

}  // namespace
