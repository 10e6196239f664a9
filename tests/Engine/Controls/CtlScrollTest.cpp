/*
 * Drives a scroll bar by messages, mouse, keys and clock, and checks its thumb, parts, notes to
 * the owner and measure. The fixture builds each bar under a skin procedure that stores part
 * rectangles in a shared global as they are painted, so geometry can be read only after a repaint.
 * For a new position the bar sends its owner a goto notice; the fixture logs it and, while told to
 * follow, sends the position back. Three tests compare with tab-separated tables from the build
 * directory. Held arrows run on frame timers, smooth scrolling on broadcast ticks.
 */
#include "Engine/Controls/CtlScroll.h"

#include <fstream>
#include <sstream>

#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrSystem.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

// A skin over the bar: gives arrow metrics when set, and records the
// rectangles of the parts it is asked to paint.
struct Skin {
    // Thickness, then arrow length. With both at 0 the skin does not answer and the bar's defaults
    // hold.
    CtlScrollMetrics metrics{0, 0};
    // Keyed by part: 1 is the forward arrow, 2 the back arrow, 3 the track and 4 the thumb. Part 0
    // is not kept.
    std::map<u32, FrRect> parts;
};
Skin g_skin;

u32 SkinProc(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == CTL_SCROLL_MSG_METRICS && (g_skin.metrics.thickness || g_skin.metrics.arrow)) {
        *reinterpret_cast<CtlScrollMetrics*>(l) = g_skin.metrics;
        return 0;
    }
    // Only listens: the message still goes on to the bar, which paints as usual.
    if (msg->id == FR_MSG_PAINT) {
        auto* rec = reinterpret_cast<const FrPartPaintRecord*>(w);
        if (rec->part)
            g_skin.parts[rec->part] = rec->rect;
    }
    return FrFrameDefProc(msg, w, l);
}

// Reads a table of model results, one row a line. A missing file fails the test here but still
// returns an empty table, so a caller's loop simply does not run.
std::vector<std::vector<std::string>> Table(const char* name) {
    std::ifstream in(std::string(TL_TEST_BUILD_DIR) + "/tests/Engine/Controls/scroll/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::istringstream s(line);
        std::string cell;
        // An empty cell at the end of a line is not returned, so a last column without a value
        // needs a mark, such as the "-" of the visibility table.
        while (std::getline(s, cell, '\t'))
            cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

class CtlScrollTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_skin = Skin();
        parent = Parent();
        onNotify = [this](const FrNotifyRecord* n) {
            if (n->code == CTL_SCROLL_GOTO) {
                gotos.push_back(i32(n->first));
                // The position is set while the bar is still inside its notification, so the bar
                // has to bear being called back at that point.
                if (follow)
                    FrFrameSend(n->sender, CTL_SCROLL_MSG_SET_POS, n->first, 0);
            }
        };
    }
    FrHandle Bar(u32 style, FrRect r, CtlScrollRange range, u32 page, i32 pos) {
        FrHandle b = Control(parent, CtlScrollProc, style, 0, "bar", r);
        // The skin goes on first so that it sees the paint at the end. Range and page precede the
        // position because the position is clamped against both.
        FrFramePushProc(b, SkinProc, 0);
        FrFrameSend(b, CTL_SCROLL_MSG_SET_RANGE, reinterpret_cast<FrParam>(&range), 0);
        FrFrameSend(b, CTL_SCROLL_MSG_SET_PAGE, page, 0);
        FrFrameSend(b, CTL_SCROLL_MSG_SET_POS, FrParam(pos), 0);
        Paint();
        return b;
    }
    static i32 Pos(FrHandle b) {
        i32 p = -1;
        FrFrameSend(b, CTL_SCROLL_MSG_GET_POS, reinterpret_cast<FrParam>(&p), 0);
        return p;
    }
    static i32 Pressed(FrHandle b) {
        i32 p = -1;
        FrFrameSend(b, CTL_SCROLL_MSG_GET_PRESSED, reinterpret_cast<FrParam>(&p), 0);
        return p;
    }
    // The thumb's ends along the axis: back end first.
    std::pair<float, float> ThumbEnds(FrHandle b, bool horizontal) {
        // Old rectangles are dropped and the content is invalidated to force a fresh paint;
        // otherwise a thumb no longer painted would still be found at its last place.
        g_skin.parts.clear();
        FrFrameInvalidateContent(b);
        Paint();
        if (!g_skin.parts.count(4))
            return {-1, -1};
        const FrRect r = g_skin.parts[4];
        // The back end is the left one on a flat bar but the upper one on an upright bar, as y
        // grows upwards. There the first value is the larger.
        return horizontal ? std::make_pair(r.left, r.right) : std::make_pair(r.top, r.bottom);
    }
    // Reaches frames through the tick message, which moves a smooth scroll. The repeat of a held
    // arrow needs the frame timers instead.
    void Tick(float step) {
        FrTickRecord t{step, step};
        FrMsgBroadcastInternal(FR_MSG_TICK, reinterpret_cast<FrParam>(&t), 0);
    }

    FrHandle parent = 0;
    std::vector<i32> gotos;
    // Cleared, the owner only logs requests and the bar stays where it is.
    bool follow = true;
};

// Thumb ends and the position a thumb drag asks for, against the model.
TEST_F(CtlScrollTest, ThumbAndDragMatchTheModel) {
    const auto rows = Table("scroll_bars.tsv");
    ASSERT_FALSE(rows.empty());
    for (const auto& c : rows) {
        // Columns: horizontal, reversed, range minimum and maximum, page, length, thickness,
        // position, pointer, the thumb's back and far end, and the position the drag asks for.
        ASSERT_EQ(c.size(), 12u);
        const bool horiz = std::stoi(c[0]), rev = std::stoi(c[1]);
        const CtlScrollRange range{std::stoi(c[2]), std::stoi(c[3])};
        const u32 page = std::stoul(c[4]);
        const float length = std::stof(c[5]), thick = std::stof(c[6]);
        const i32 pos = std::stoi(c[7]);
        const float pointer = std::stof(c[8]);
        const float back = std::stof(c[9]), far = std::stof(c[10]);
        const i32 dragged = std::stoi(c[11]);
        const std::string what = "row " + c[0] + " " + c[1] + " " + c[2] + " " + c[3] + " " +
                                 c[4] + " " + c[7];
        const u32 style = (horiz ? u32(CTL_SCROLL_HORIZONTAL) : 0u) | (rev ? u32(CTL_SCROLL_REVERSED) : 0u);
        const FrRect r = horiz ? FrRect{0, 0, length, thick} : FrRect{0, 0, thick, length};
        FrHandle b = Bar(style, r, range, page, pos);
        const auto ends = ThumbEnds(b, horiz);
        EXPECT_NEAR(ends.first, back, 1e-4) << what;
        EXPECT_NEAR(ends.second, far, 1e-4) << what;

        // Grab the thumb in its middle and move to the pointer.
        gotos.clear();
        // Without an owner that follows, the bar keeps its starting position during the drag, so
        // the comparison with Pos below is still against the start.
        follow = false;
        // Held by its middle, the thumb is dragged so that its middle, not an end, follows the
        // pointer.
        const float mid = (back + far) / 2;
        horiz ? Down(0, mid, thick / 2) : Down(0, thick / 2, mid);
        EXPECT_EQ(Pressed(b), CTL_SCROLL_THUMB) << what;
        horiz ? Move(pointer, thick / 2, 1) : Move(thick / 2, pointer, 1);
        // A drag that leads back to the current position raises no request.
        if (dragged != Pos(b))
            EXPECT_EQ(gotos, std::vector<i32>{dragged}) << what;
        else
            EXPECT_TRUE(gotos.empty()) << what;
        horiz ? Up(0, pointer, thick / 2) : Up(0, thick / 2, pointer);
        EXPECT_EQ(Pressed(b), CTL_SCROLL_NONE);
        FrFrameDestroy(b);
        follow = true;
    }
    TakeNotes();
}

TEST_F(CtlScrollTest, PositionIsClampedToTheRange) {
    FrHandle b = Bar(0, {0, 0, 12, 100}, {0, 99}, 10, 95);
    // The last position is the one whose page ends at the maximum: 99 - 10 + 1 = 90.
    EXPECT_EQ(Pos(b), 90);
    EXPECT_TRUE(CtlScrollIsNeeded(b));
    FrFrameSend(b, CTL_SCROLL_MSG_SET_POS, FrParam(-5), 0);
    EXPECT_EQ(Pos(b), 0);
    FrFrameSend(b, CTL_SCROLL_MSG_SET_PAGE, 150, 0);
    FrFrameSend(b, CTL_SCROLL_MSG_SET_POS, 40, 0);
    // A page of 150 exceeds the 100 values of the range, which leaves 0 as the only position.
    EXPECT_EQ(Pos(b), 0);
    EXPECT_FALSE(CtlScrollIsNeeded(b));
    const auto ends = ThumbEnds(b, false);  // the thumb fills the track
    EXPECT_FLOAT_EQ(ends.first, 88);
    EXPECT_FLOAT_EQ(ends.second, 12);
    FrFrameSend(b, CTL_SCROLL_MSG_SET_PAGE, 0, 0);
    u32 page = 0;
    FrFrameSend(b, CTL_SCROLL_MSG_GET_PAGE, reinterpret_cast<FrParam>(&page), 0);
    // A page of 0 is raised to 1.
    EXPECT_EQ(page, 1u);
    CtlScrollRange r{};
    CtlScrollGetRange(b, &r);
    EXPECT_EQ(r.min, 0);
    EXPECT_EQ(r.max, 99);
}

// A range that does not start at 0 places the thumb from its minimum.
TEST_F(CtlScrollTest, RangeAwayFromZeroCountsFromItsMinimum) {
    FrHandle b = Bar(0, {0, 0, 12, 100}, {10, 109}, 10, 10);
    auto ends = ThumbEnds(b, false);
    EXPECT_FLOAT_EQ(ends.first, 88);
    // The track runs from 88 down to 12, 76 units. A tenth of that would be 7.6, but the thumb is
    // 32 long.
    EXPECT_FLOAT_EQ(ends.second, 56);
    FrFrameSend(b, CTL_SCROLL_MSG_SET_POS, 100, 0);  // the last position
    ends = ThumbEnds(b, false);
    // 109 - 10 + 1 = 100 is the last position, so the thumb's far end meets the forward arrow at
    // 12.
    EXPECT_FLOAT_EQ(ends.first, 44);
    EXPECT_FLOAT_EQ(ends.second, 12);
}

TEST_F(CtlScrollTest, PartsAreHitAndPaintedInTheirColours) {
    FrHandle b = Bar(0, {0, 0, 12, 100}, {0, 99}, 10, 0);
    EXPECT_EQ(Rows(b, 4).size(), 3u);  // track and two arrows
    ASSERT_EQ(Rows(b, 5).size(), 1u);
    EXPECT_EQ(g_skin.parts[1].top, 12);       // forward arrow at the lower end
    EXPECT_EQ(g_skin.parts[2].bottom, 88);    // back arrow at the upper end
    EXPECT_EQ(g_skin.parts[3].bottom, 12);
    EXPECT_EQ(g_skin.parts[3].top, 88);
    EXPECT_EQ(ModelOf(FrHandleToRecord(b)->content.layers[5][0])->materials.size(), 1u);
    struct Case {
        float y;
        i32 part;
        const char* note;
    } cases[] = {
        {95, CTL_SCROLL_BACK_ARROW, "bar7"},
        {5, CTL_SCROLL_FORWARD_ARROW, "bar6"},
        {30, CTL_SCROLL_TRACK_FORWARD, "bar8"},
        {70, CTL_SCROLL_THUMB, ""},
    };
    // The thumb covers 88 to 56 and stays there for all cases, since the owner answers goto
    // notices only and not lines or pages. The back arrow raises its note even though the position
    // is already at the minimum.
    for (const Case& c : cases) {
        Down(0, 6, c.y);
        EXPECT_EQ(Pressed(b), c.part) << c.y;
        Up(0, 6, c.y);
        EXPECT_EQ(TakeNotes(), c.note[0] ? Log{c.note} : Log{}) << c.y;
    }
    FrFrameSend(b, CTL_SCROLL_MSG_SET_POS, 50, 0);
    // The thumb can travel 76 - 32 = 44 units. Even steps put its back end near 88 - 44 * 50 / 90
    // = 63.6, so 80 now hits the track behind it.
    Down(0, 6, 80);
    EXPECT_EQ(Pressed(b), CTL_SCROLL_TRACK_BACK);
    Up(0, 6, 80);
    EXPECT_EQ(TakeNotes(), Log{"bar9"});
}

TEST_F(CtlScrollTest, ReversedBarSwapsLinesAndPages) {
    FrHandle b = Bar(CTL_SCROLL_REVERSED, {0, 0, 12, 100}, {0, 99}, 10, 0);
    Down(0, 6, 5);
    Up(0, 6, 5);
    FrFrameSetFocus(b);
    Key(26);
    // The lower arrow would raise 6 and key 26 would raise 8 on a plain bar; both turn into their
    // opposites.
    EXPECT_EQ(TakeNotes(), (Log{"bar7", "bar9"}));
}

TEST_F(CtlScrollTest, KeysRaiseLinesAndPages) {
    FrHandle b = Bar(CTL_SCROLL_HORIZONTAL, {0, 0, 100, 12}, {0, 99}, 10, 0);
    FrFrameSetFocus(b);
    for (u32 key : {26u, 27u, 28u, 29u, 30u, 31u, 20u})
        Key(key);
    // Seven keys but six notes: key 20 raises none. Keys 28 and 30 both mean a line forward, 29
    // and 31 a line back.
    EXPECT_EQ(TakeNotes(), (Log{"bar8", "bar9", "bar6", "bar7", "bar6", "bar7"}));
}

// Held on the forward arrow: at once, after 0.5 s, then every 0.1 s while
// the pointer stays; off the arrow the timer runs on without notifying.
TEST_F(CtlScrollTest, HeldArrowRepeats) {
    Bar(0, {0, 0, 12, 100}, {0, 99}, 10, 0);
    follow = false;
    // A 64th of a second is exact in binary, so 32 ticks make 0.5 s without rounding and the first
    // repeat can be checked to the tick.
    constexpr float kTick = 1.0f / 64;
    std::vector<int> at;  // ticks at which 6 came
    int tick = 0;
    auto run = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            FrTimerTickAll(kTick);
            ++tick;
            // The log is emptied on every tick, so a note is counted at the tick that raised it.
            if (!TakeNotes().empty())
                at.push_back(tick);
        }
    };
    Down(0, 6, 5);
    EXPECT_EQ(TakeNotes(), Log{"bar6"});
    run(64);  // one second: 0.5, 0.6, ... 1.0
    ASSERT_GE(at.size(), 5u);
    EXPECT_EQ(at[0], 32);
    // 0.1 s is 6.4 ticks, so the gaps alternate between 6 and 7.
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_NEAR(at[i] - at[i - 1], 6.4, 1.0);
    EXPECT_EQ(at.size(), 6u);
    at.clear();
    Move(6, 50, 1);  // onto the track: pauses
    run(32);
    EXPECT_TRUE(at.empty());
    Move(6, 5, 1);  // back: the running timer goes on within 0.1 s
    // Seven ticks are about 0.109 s, enough for one period of 0.1 s but not for two.
    run(7);
    EXPECT_EQ(at.size(), 1u);
    Up(0, 6, 5);
    at.clear();
    run(64);
    EXPECT_TRUE(at.empty());
}

TEST_F(CtlScrollTest, MakeVisibleMatchesTheModel) {
    for (const auto& c : Table("scroll_visible.tsv")) {
        // Columns: range minimum and maximum, page, position, the first and last value to be
        // shown, and the position asked for, or "-" if none is.
        ASSERT_EQ(c.size(), 7u);
        FrHandle b = Bar(0, {0, 0, 12, 100}, {std::stoi(c[0]), std::stoi(c[1])},
                         std::stoul(c[2]), std::stoi(c[3]));
        gotos.clear();
        const CtlScrollRange want{std::stoi(c[4]), std::stoi(c[5])};
        FrFrameSend(b, CTL_SCROLL_MSG_MAKE_VISIBLE, reinterpret_cast<FrParam>(&want), 0);
        if (c[6] == "-")
            EXPECT_TRUE(gotos.empty()) << c[4] << " " << c[5];
        else
            EXPECT_EQ(gotos, std::vector<i32>{std::stoi(c[6])}) << c[4] << " " << c[5];
        FrFrameDestroy(b);
    }
    TakeNotes();
}

// The owner follows every 10; the increments are the model's.
TEST_F(CtlScrollTest, SmoothScrollMatchesTheModel) {
    for (const auto& c : Table("scroll_smooth.tsv")) {
        ASSERT_EQ(c.size(), 3u);
        const i32 delta = std::stoi(c[0]);
        const float step = std::stof(c[1]);
        // The third column holds the expected increments, parted by blanks.
        std::vector<i32> want;
        std::istringstream s(c[2]);
        for (i32 v; s >> v;)
            want.push_back(v);
        // Starting at 500 of 999 leaves room to scroll both ways before the clamp at either end
        // cuts in.
        FrHandle b = Bar(0, {0, 0, 12, 100}, {0, 999}, 10, 500);
        gotos.clear();
        FrFrameSend(b, CTL_SCROLL_MSG_SMOOTH, FrParam(delta), 0);
        for (int i = 0; i < 40; ++i)
            Tick(step);
        std::vector<i32> got;
        i32 last = 500, sum = 0;
        for (i32 g : gotos) {
            // Requests carry whole positions, so each is taken against the one before it, the
            // first against the start of 500.
            got.push_back(g - last);
            sum += g - last;
            last = g;
        }
        // Zeros at the end are cut from both lists, so a scroll that has arrived may repeat its
        // last position or stay silent.
        while (!got.empty() && got.back() == 0)
            got.pop_back();
        while (!want.empty() && want.back() == 0)
            want.pop_back();
        EXPECT_EQ(got, want) << delta;
        // The steps are whole numbers, so the total may miss the distance by one.
        EXPECT_NEAR(sum, delta, 1) << delta;
        FrFrameDestroy(b);
    }
    TakeNotes();
}

TEST_F(CtlScrollTest, MouseDownEndsASmoothScroll) {
    FrHandle b = Bar(0, {0, 0, 12, 100}, {0, 99}, 10, 0);
    FrFrameSend(b, CTL_SCROLL_MSG_SMOOTH, 64, 0);
    Tick(1.0f / 64);
    EXPECT_EQ(gotos.size(), 1u);
    Down(0, 6, 40);
    Up(0, 6, 40);
    // Drops whatever came before, so that only the next tick counts. The button is up again by
    // then, so the press has ended the scroll and not just held it.
    gotos.clear();
    Tick(1.0f / 64);
    EXPECT_TRUE(gotos.empty());
    TakeNotes();
}

TEST_F(CtlScrollTest, MeasureUsesMetricsOrDefaults) {
    FrHandle v = Bar(CTL_SCROLL_ARROWS_ONLY, {0, 0, 12, 100}, {0, 99}, 10, 0);
    FrSize s{};
    FrFrameMeasure(&s, v, {200, 300});
    EXPECT_EQ(s.width, 12);
    // Two default arrows of 12 and nothing between them, whatever height is offered; this style
    // has no thumb either.
    EXPECT_EQ(s.height, 24);
    EXPECT_TRUE(Rows(v, 5).empty());
    FrHandle h = Bar(CTL_SCROLL_HORIZONTAL, {0, 0, 100, 12}, {0, 99}, 10, 0);
    FrFrameMeasure(&s, h, {200, 300});
    // With a track the bar takes the whole length offered.
    EXPECT_EQ(s.width, 200);
    EXPECT_EQ(s.height, 12);
    g_skin.metrics = {16, 20};
    FrFrameMeasure(&s, h, {10, 10});
    // Two arrows of 20 are the least length, even where only 10 is offered.
    EXPECT_EQ(s.width, 40);
    EXPECT_EQ(s.height, 16);
    // The skin's arrow length places the arrows.
    ThumbEnds(h, true);
    // ThumbEnds is called for its repaint alone, which records the arrows: one ends at 20, the
    // other starts at 100 - 20.
    EXPECT_EQ(g_skin.parts[2].right, 20);
    EXPECT_EQ(g_skin.parts[1].left, 80);
}

TEST_F(CtlScrollTest, NullOutPointersAreFatal) {
    FrHandle b = Bar(0, {0, 0, 12, 100}, {0, 99}, 10, 0);
    // Each death check runs its statement in a child process, so the bar is still usable for the
    // next one.
    EXPECT_DEATH(FrFrameSend(b, CTL_SCROLL_MSG_GET_POS, 0, 0), "CtlScroll.cpp");
    // A maximum below the minimum is refused both as the bar's range and as the stretch to make
    // visible.
    const CtlScrollRange bad{5, 4};
    EXPECT_DEATH(FrFrameSend(b, CTL_SCROLL_MSG_SET_RANGE, reinterpret_cast<FrParam>(&bad), 0),
                 "CtlScroll.cpp");
    EXPECT_DEATH(FrFrameSend(b, CTL_SCROLL_MSG_MAKE_VISIBLE, reinterpret_cast<FrParam>(&bad), 0),
                 "CtlScroll.cpp");
}

}  // namespace
