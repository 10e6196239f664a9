// The score windows over the control kit's frame system with a fake score
// store and box clock: the team line against a model written from its rules
// (score_band_oracle.py), the chart's range and column rules, the labels,
// the summary's pulses and the boxes in their tray.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Char/ChCliNotice.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/PartyAgents/Competitive/ScoreBand.h"
#include "Ui/PartyAgents/Competitive/ScoreBox.h"
#include "Ui/PartyAgents/Competitive/ScoreChart.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestOracle.h"

namespace ScoreTest {

// Drives the score windows through messages and broadcasts, then reads back their state, child
// frames and geometry. The windows get teams, samples, clock time and pulse frames from the kFake
// neighbours, which serve the shared record g, so a test changes g first, then notifies the
// window, then checks. The fixture clears g, installs the neighbours and resets the column choice
// for each test, because these outlive a window. The band, budget, label and tray cell functions
// need no frames and are checked from literal tables, the band also against a Python model.
struct Fake {
    std::map<u32, std::vector<u32>> teams;  // team -> column values (one column for all three)
    u32 ms = 0;
    // Counts the reads of the clock, so that a test can tell a running clock from a stopped one by
    // the difference between two moments.
    u32 clockReads = 0;
    std::vector<u32> pulses;  // ids of the pulse frames made
};
Fake g;

// Notes a pulse at the moment its frame is attached, so it is counted even if the frame is gone by
// the time of the check. Everything else is left to the default procedure.
u32 PulseProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH)
        g.pulses.push_back(FrFrameGetId(msg->frame));
    return FrFrameDefProc(msg, wparam, lparam);
}

const ScoreNeighbours kFake = {
    [](u32* cursor) -> u32 {
        // Starts at 1 at the lowest, because a returned 0 ends the walk. With teams 1 and 4 a
        // cursor of 0 gives 1 and moves to 2, then gives 4 and moves to 5, then gives 0.
        auto it = g.teams.lower_bound(std::max(*cursor, 1u));
        if (it == g.teams.end())
            return 0;
        *cursor = it->first + 1;
        return it->first;
    },
    [](u32 team, u32, TArray<u32>* out) {
        auto it = g.teams.find(team);
        if (it != g.teams.end())
            for (u32 v : it->second)
                out->Push(v);
    },
    [](u32) {
        ++g.clockReads;
        return g.ms;
    },
    PulseProc,
};

// Values climb by step and wrap at 256: with the default 7, sample 36 is 252 and sample 37 is 259
// - 256 = 3, a steep fall in the line.
std::vector<u32> Ramp(u32 n, u32 step = 7) {
    std::vector<u32> v(n);
    for (u32 i = 0; i < n; ++i)
        v[i] = (i * step) % 256;
    return v;
}

// ---------------------------------------------------------------- the band

TEST(ScoreBand, MatchesTheModelOfItsRules) {
    // Offsets count two units to a sample, so offset 4 starts at sample 2: of four values two are
    // left, enough for a line, and of three only one, which draws nothing.
    const struct {
        const char* what;
        u32 offset;
        float width, height;
        std::vector<u32> values;
    } cases[] = {
        {"gentle ramp, no corners", 0, 400, 200, Ramp(40, 1)},
        {"steep zigzag, every corner mitred", 0, 400, 200, {0, 255, 0, 255, 10, 240, 30, 200, 0}},
        {"mixed rises", 6, 300, 150, {10, 12, 60, 61, 61, 200, 3, 3, 90, 91, 250}},
        {"values above 255 draw as 255", 0, 100, 100, {0, 1000, 70000, 3, 0xFFFFFFFF}},
        {"two samples from s", 4, 400, 200, {9, 9, 50, 100}},
        {"one sample from s: nothing", 4, 400, 200, {9, 9, 50}},
        {"offset past the samples: nothing", 40, 400, 200, {1, 2, 3}},
        {"a narrow view's budget ends the line", 0, 5, 200, Ramp(60, 13)},
        {"a width below 1 draws nothing", 0, 0.5f, 200, Ramp(60)},
        {"a flat line", 2, 64, 40, std::vector<u32>(30, 128)},
    };
    std::ostringstream in;
    // Each case is one input line. The model answers in the same order with a budget line, the
    // vertices and an end line, so the index at below passes once through all the answers.
    for (const auto& c : cases) {
        in << "case " << c.offset << " " << c.width << " " << c.height << " " << c.values.size();
        for (u32 v : c.values)
            in << " " << v;
        in << "\n";
    }
    int status = 0;
    const std::vector<std::string> lines =
        TestOracleLines("tests/Ui/PartyAgents/Competitive/score_band_oracle.py", in.str(), &status);
    ASSERT_EQ(status, 0);
    size_t at = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 n = u32(c.values.size());
        const u32 budget = ScoreBandBudget(c.width, n, c.offset / 2);
        ASSERT_LT(at, lines.size());
        EXPECT_EQ(lines[at++], "budget " + std::to_string(budget));
        // The extra float keeps the buffer from being empty when the budget is 0.
        std::vector<float> out(size_t(budget) * SCORE_VERTEX_FLOATS + 1);
        const u32 count = ScoreBandBuild(c.values.data(), n, c.offset, c.width, c.height, out.data());
        // The budget is what sized the buffer, so a build that returned more vertices would have
        // written past its end.
        EXPECT_LE(count, budget);
        for (u32 i = 0; i < count; ++i, ++at) {
            ASSERT_LT(at, lines.size());
            double x = 0, y = 0;
            ASSERT_EQ(std::sscanf(lines[at].c_str(), "v %lf %lf", &x, &y), 2) << lines[at];
            // A vertex takes five floats, of which only the first two, x and y, are compared. The
            // tolerance is 0.001 up to a size of 1 and relative beyond it, so 0.4 at x = 400.
            EXPECT_NEAR(out[i * 5], x, 1e-3 * std::max(1.0, std::fabs(x))) << "vertex " << i;
            EXPECT_NEAR(out[i * 5 + 1], y, 1e-3 * std::max(1.0, std::fabs(y))) << "vertex " << i;
        }
        ASSERT_LT(at, lines.size());
        EXPECT_EQ(lines[at++], "end") << "the model wrote more vertices";
    }
}

// A width below 1 once made 3 x floor(width) - 2 negative; it must give an
// empty line, never a huge one.
TEST(ScoreBand, BudgetNeverBelowZeroNorPastSixteenBitIndices) {
    // The budget is 3 x k - 2, with k the smaller of the whole width and the samples left: 400
    // wide over 1000 samples gives 1198, two samples give 4. A single sample left gives 0, and so
    // do widths that are infinite or not a number. The last row would come to 299998 and is held
    // at 0xFFFF.
    const struct {
        float width;
        u32 n, s, want;
    } cases[] = {
        {0.5f, 100, 0, 0},      {0, 100, 0, 0},     {-40, 100, 0, 0},   {NAN, 100, 0, 0},
        {INFINITY, 100, 0, 0},  {1, 100, 0, 1},     {400, 1, 0, 0},     {400, 2, 0, 4},
        {400, 10, 9, 0},        {400, 10, 20, 0},   {400, 1000, 0, 1198}, {1e9f, 100000, 0, 0xFFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScoreBandBudget(c.width, c.n, c.s), c.want) << c.width << " " << c.n << " " << c.s;
}

TEST(ScoreLabels, MinutesBelowAnHourThenHours) {
    // 3599 is the last value written as minutes and seconds. From 3600 on an hour without a
    // leading zero goes in front: 7199 is 1 x 3600 + 59 x 60 + 59.
    const struct {
        u32 seconds;
        const char* text;
    } cases[] = {
        {0, "00:00"}, {30, "00:30"}, {600, "10:00"}, {3599, "59:59"}, {3600, "1:00:00"}, {7199, "1:59:59"},
        {36000 + 59, "10:00:59"},
    };
    for (const auto& c : cases) {
        char16_t text[16];
        ScoreLabelText(c.seconds, text);
        EXPECT_EQ(ctltest::Narrow(text), c.text) << c.seconds;
    }
}

// ---------------------------------------------------------------- the chart

class ScoreWindows : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g = Fake{};
        ScoreSetNeighbours(&kFake);
        // The chosen column is kept outside the window, so without this a test would open its
        // chart on the column the last one left.
        ScoreChartResetColumn();
        parent = Parent();
    }
    void TearDown() override {
        // The parent goes while the fake neighbours are still in place, so that a window being
        // destroyed can still call them.
        if (FrFrameIsValid(parent))
            FrFrameDestroy(parent);
        ScoreSetNeighbours(nullptr);
        ScoreChartResetColumn();
        CtlTest::TearDown();
    }

    FrHandle OpenChart(float width = 400, float height = 200) {
        chart = FrFrameCreate(parent, 0x20, 58, ScoreChartProc, 0, nullptr);
        FrFrameSetRect(chart, {0, 0}, {width + 40, height + 80});
        // Sets the history by hand to exactly the given size, because the ranges and offsets
        // expected in the tests are worked out from that width.
        FrFrameSetRect(History(), {0, 40}, {width, height});
        Paint();
        return chart;
    }
    FrHandle History() const { return FrFrameGetChild(chart, SCORE_CHART_HISTORY); }
    FrHandle Bar() const { return FrFrameGetChild(chart, SCORE_CHART_SCROLLBAR); }
    FrHandle List() const { return FrFrameGetChild(chart, SCORE_CHART_DROPLIST); }
    ScoreHistoryState State() const {
        ScoreHistoryState s{};
        EXPECT_TRUE(ScoreHistoryGetState(History(), &s));
        return s;
    }
    i32 Pos() const {
        // Starts at -1, so a bar that does not answer shows up as a position no test expects.
        i32 p = -1;
        FrFrameSend(Bar(), CTL_SCROLL_MSG_GET_POS, FrParam(&p), 0);
        return p;
    }
    i32 RangeEnd() const {
        CtlScrollRange r{};
        CtlScrollGetRange(Bar(), &r);
        return r.max;
    }
    void Appended(u32 count) { FrMsgBroadcast(0x10000158, FrParam(&count), 0); }
    // Sends one frame tick; changed lines are rebuilt only then, so tests call this before they
    // look at line vertices.
    void Update() {
        float step = 0.016f;
        FrMsgBroadcastInternal(FR_MSG_UPDATE, FrParam(&step), 0);
    }

    FrHandle parent = 0, chart = 0;
};

TEST_F(ScoreWindows, WithoutTeamsOnlyTheBackdropAndARangeEndOfZero) {
    OpenChart(400, 200);
    const ScoreHistoryState s = State();
    EXPECT_EQ(s.teamCount, 0u);
    EXPECT_EQ(s.width, 400);
    // The last label stands at 416, the highest multiple of 32 below 400 + 32, and 416 / 32 + 1 =
    // 14.
    EXPECT_EQ(s.labelCount, 14u) << "every 32 units from 0 to below 432";
    EXPECT_EQ(RangeEnd(), 32) << "the history reported 0";
    EXPECT_EQ(Pos(), 0);
    EXPECT_EQ(s.offset, 0u);
}

TEST_F(ScoreWindows, FollowsNewSamplesOnlyWithin32OfTheEnd) {
    g.teams[1] = Ramp(300);
    g.teams[4] = Ramp(300, 3);
    OpenChart(400, 200);
    // 300 samples are 600 units; the view is 400 wide: r = 200.
    EXPECT_EQ(RangeEnd(), 232);
    EXPECT_EQ(State().offset, 264u) << "the view jumped to the newest samples (r + 64)";
    const i32 atEnd = Pos();
    EXPECT_GE(atEnd, RangeEnd() - 32);

    // The bar stops at its range end; a few more samples stay within it.
    EXPECT_GE(Pos(), RangeEnd() - 32);
    Appended(310);
    // 310 samples are 620 units, so r is 220 and the range ends at 252. The offset already stands
    // at 264, so the view need not move.
    EXPECT_EQ(RangeEnd(), 252);
    EXPECT_EQ(State().offset, 264u);
    // Samples beyond the view: it follows them.
    Appended(330);
    // 330 samples are 660 units: r is 260, the range ends at 292 and the view goes to 260 + 64 =
    // 324.
    EXPECT_EQ(RangeEnd(), 292);
    EXPECT_EQ(State().offset, 324u) << "followed (r + 64)";
    EXPECT_GE(Pos(), RangeEnd() - 32);

    // The user pages back; new samples leave the view where it is.
    const i32 end = Pos();
    FrFrameNotifyParent(Bar(), CTL_SCROLL_PAGE_BACK, 0, 0);
    const i32 back = Pos();
    EXPECT_EQ(back, end - 128);
    // The bar keeps the odd position, but the history starts on a whole sample of two units and so
    // rounds down to an even offset.
    EXPECT_EQ(State().offset, u32(back - back % 2));
    // The bar now stands 128 before the end, further than the 32 within which new samples pull the
    // view along. 400 samples make r 400 and the range end 432.
    Appended(400);
    EXPECT_EQ(RangeEnd(), 432);
    EXPECT_EQ(Pos(), back);
    EXPECT_EQ(State().offset, u32(back - back % 2));

    // A range that does not change does nothing.
    Appended(400);
    EXPECT_EQ(Pos(), back);
}

TEST_F(ScoreWindows, ScrollStepsNeverGoBelowTheLeftEnd) {
    g.teams[2] = Ramp(2000);
    OpenChart(400, 200);
    FrFrameNotifyParent(Bar(), CTL_SCROLL_GOTO, FrParam(100), 0);
    EXPECT_EQ(State().offset, 100u);
    // A line is 32 and a page 128. The steps run on from one another, starting at 100: 132, 260,
    // 228, 100, then 100 - 128 is held at 0, and a further line back stays there. Changing their
    // order changes the expected positions.
    const struct {
        u32 code;
        i32 want;
    } steps[] = {
        {CTL_SCROLL_LINE_FORWARD, 132}, {CTL_SCROLL_PAGE_FORWARD, 260}, {CTL_SCROLL_LINE_BACK, 228},
        {CTL_SCROLL_PAGE_BACK, 100},    {CTL_SCROLL_PAGE_BACK, 0},      {CTL_SCROLL_LINE_BACK, 0},
    };
    for (const auto& s : steps) {
        FrFrameNotifyParent(Bar(), s.code, 0, 0);
        EXPECT_EQ(Pos(), s.want) << "code " << s.code;
        EXPECT_EQ(State().offset, u32(s.want)) << "code " << s.code;
    }
}

TEST_F(ScoreWindows, AnOddOffsetDrawsAsTheEvenOneBelow) {
    g.teams[3] = {10, 200, 40, 90, 90, 250, 0, 30, 60, 120, 7, 7, 7};
    OpenChart(400, 200);
    FrFrameSend(History(), SCORE_HISTORY_MSG_OFFSET, 4, 0);
    // The new offset only marks the lines as dirty; without this tick the vertex count would still
    // belong to the old offset.
    Update();
    const ScoreHistoryState even = State();
    FrFrameSend(History(), SCORE_HISTORY_MSG_OFFSET, 5, 0);
    Update();
    const ScoreHistoryState odd = State();
    // Offsets 4 and 5 both start at sample 2.
    EXPECT_EQ(odd.offset, 4u);
    EXPECT_EQ(odd.lineVertices[0], even.lineVertices[0]);
    EXPECT_GT(even.lineVertices[0], 0u);
    // A team with fewer than two samples from s draws nothing.
    FrFrameSend(History(), SCORE_HISTORY_MSG_OFFSET, 22, 0);
    Update();
    EXPECT_EQ(State().lineVertices[0], 4u) << "s = 11 leaves two samples, 11 and 12: one segment";
    // Offsets 24 and 25 start at sample 12, the last of the 13, which is too few for a segment;
    // 400 lies far past the samples.
    for (u32 offset : {24u, 25u, 400u}) {
        FrFrameSend(History(), SCORE_HISTORY_MSG_OFFSET, offset, 0);
        Update();
        EXPECT_EQ(State().lineVertices[0], 0u) << offset;
    }
}

TEST_F(ScoreWindows, LinesRebuildOncePerTickAndLabelsOncePerSecondsValue) {
    g.teams[5] = Ramp(1500);
    OpenChart(400, 200);
    Update();
    // Taken after a first tick, when the lines are clean, so that later builds can be counted from
    // here.
    const u32 builds = State().lineBuilds;
    EXPECT_EQ(State().linesDirty, 0u);
    // Three scrolls and a broadcast come before the next tick, and together they may cost one
    // rebuild only.
    for (u32 offset : {64u, 128u, 192u})
        FrFrameSend(History(), SCORE_HISTORY_MSG_OFFSET, offset, 0);
    Appended(1500);
    EXPECT_EQ(State().lineBuilds, builds) << "nothing rebuilt before the tick";
    Update();
    EXPECT_EQ(State().lineBuilds, builds + 1);
    Update();
    EXPECT_EQ(State().lineBuilds, builds + 1) << "clean lines wait";

    FrFrameSend(History(), SCORE_HISTORY_MSG_OFFSET, 0, 0);
    const u32 cached = State().cachedLabels;
    for (u32 offset : {640u, 320u, 0u, 300u})
        FrFrameSend(History(), SCORE_HISTORY_MSG_OFFSET, offset, 0);
    // The trip out to 640 and back has shown new seconds, so the cache has grown. The offsets that
    // follow show only seconds already seen, in another order, and must leave this number as it
    // is.
    const u32 afterTrip = State().cachedLabels;
    EXPECT_GT(afterTrip, cached);
    for (u32 offset : {0u, 640u, 320u, 2u})
        FrFrameSend(History(), SCORE_HISTORY_MSG_OFFSET, offset, 0);
    EXPECT_EQ(State().cachedLabels, afterTrip) << "scrolling over seen seconds builds no label";
}

TEST_F(ScoreWindows, TheColumnChoiceOutlivesTheWindow) {
    g.teams[1] = Ramp(100);
    OpenChart();
    EXPECT_EQ(CtlDropListGetSelection(List()), 0) << "column 2 is the first item";
    EXPECT_EQ(State().column, 2u);
    FrFrameNotifyParent(List(), 6, FrParam(2), 0);  // item 2: column 1
    EXPECT_EQ(ScoreChartColumn(), 1u);
    EXPECT_EQ(State().column, 1u);
    // The choice marks the lines dirty at once, but they wait for the next tick like any other
    // change.
    EXPECT_EQ(State().linesDirty, 1u);
    // The first chart is gone before the second opens, so the column can only come from the value
    // kept outside the window.
    FrFrameDestroy(chart);
    OpenChart();
    EXPECT_EQ(State().column, 1u);
    EXPECT_EQ(CtlDropListGetSelection(List()), 2);
}

TEST_F(ScoreWindows, ReplacedHistoryReadsTheTeamsAgain) {
    g.teams[1] = Ramp(100);
    OpenChart();
    EXPECT_EQ(State().teamCount, 1u);
    g.teams[6] = Ramp(100);
    g.teams[31] = Ramp(100);  // beyond the colour table: drawn in its last colour
    // The chart does not watch the store: the two teams added above are read only when this
    // broadcast arrives.
    FrMsgBroadcast(0x10000157, 0, 0);
    EXPECT_EQ(State().teamCount, 3u);
    const u32 hide[2] = {1, 0};
    // No state is checked after this message; the paint that follows only has to run through.
    FrFrameSend(chart, SCORE_HISTORY_MSG_VISIBLE, FrParam(hide), 0);
    Paint();
}

// ---------------------------------------------------------------- summary

// A coded text of a string id, as the server's texts arrive.
std::u16string Coded(TextId id) {
    const TextWord* w = TextEncodeId(id);
    // Copied by its coded length into a string of its own, so that the text does not depend on the
    // buffer TextEncodeId hands out.
    return std::u16string(w, w + TextCodedLen(w));
}

// Texts by string id; 0 stands for a null text.
struct SummaryRecord {
    std::u16string text1, text2;
    Event193 e{};
    const Event193* Make(u32 a, TextId t1, u32 b, TextId t2) {
        text1 = Coded(t1);
        text2 = Coded(t2);
        e = Event193{a, t1 ? text1.c_str() : nullptr, b, t2 ? text2.c_str() : nullptr, 0};
        return &e;
    }
};

TEST_F(ScoreWindows, SummaryFormsAndPulses) {
    SummaryRecord r;
    // With one text and both team values 0 the summary takes its headline form, with no team
    // children.
    const FrHandle s = FrFrameCreate(parent, 0x100, 99, ScoreSummaryProc, FrParam(r.Make(0, 21, 0, 0)), nullptr);
    FrFrameSetRect(s, {0, 0}, {400, 60});
    Paint();
    EXPECT_TRUE(FrFrameGetChild(s, SCORE_SUMMARY_HEADLINE));
    EXPECT_FALSE(FrFrameGetChild(s, SCORE_SUMMARY_TEAM_0));
    EXPECT_FALSE(FrFrameGetChild(s, SCORE_SUMMARY_TEAM_1));

    // Each step builds on the one before. The null in the fourth step drops the copy of side 0, so
    // text 22 in the fifth has nothing to differ from and does not pulse; in the sixth 22 turns to
    // 23 and 32 to 33, and both sides do.
    const struct {
        const char* what;
        u32 a;
        TextId t1;
        u32 b;
        TextId t2;
        std::vector<u32> pulses;
    } steps[] = {
        {"first texts of the teams: no pulse", 2, 21, 1, 31, {}},
        {"the same texts again: no pulse", 2, 21, 1, 31, {}},
        {"team 2's text changes", 2, 21, 1, 32, {SCORE_SUMMARY_PULSE_1}},
        {"a null text keeps the old one and pulses nothing", 2, 0, 1, 32, {}},
        {"a text after a null: no earlier copy", 2, 22, 1, 32, {}},
        {"both change; colour 0 on one side", 0, 23, 3, 33, {SCORE_SUMMARY_PULSE_0, SCORE_SUMMARY_PULSE_1}},
    };
    for (const auto& st : steps) {
        // Cleared for each step, so that only the pulses this message caused are compared.
        g.pulses.clear();
        FrFrameSend(s, 64, FrParam(r.Make(st.a, st.t1, st.b, st.t2)), 0);
        Paint();
        EXPECT_EQ(g.pulses, st.pulses) << st.what;
        EXPECT_TRUE(FrFrameGetChild(s, SCORE_SUMMARY_TEAM_0)) << st.what;
        EXPECT_TRUE(FrFrameGetChild(s, SCORE_SUMMARY_TEAM_1)) << st.what;
    }
    FrSize m{};
    FrFrameMeasure(&m, s, FrSize{400, 300});
    EXPECT_EQ(m.width, 400);
    EXPECT_GT(m.height, 0);
    FrFrameDestroy(s);
}

// ---------------------------------------------------------------- boxes

struct BoxRecord {
    MsCliScoreFields f{};
    MsCliScoreEvent e{};
    // Texts by string id; 0 leaves the field empty.
    const MsCliScoreEvent* Make(u32 id, u32 flags, TextId main, TextId sub, u32 icon, u32 team) {
        f = MsCliScoreFields{};
        f.flags = flags;
        const std::u16string m = main ? Coded(main) : u"", b = sub ? Coded(sub) : u"";
        // The main text goes to text2 and the sub text to text1. The fields were zeroed just
        // before, which ends each text.
        std::copy(m.begin(), m.end(), f.text2);
        std::copy(b.begin(), b.end(), f.text1);
        f.value = 0xFF00FF00;
        f.values[0] = 0xFFFFFFFF;
        f.values[1] = icon;
        f.values[2] = team;
        e = MsCliScoreEvent{id, &f};
        return &e;
    }
};

TEST(ScoreTray, CellsForThePlacementCombinations) {
    const float W = 466, H = 208;
    const struct {
        const char* what;
        u32 flags;
        u32 box;
        float x, y;
    } cases[] = {
        {"lower half: first line at the bottom", SCORE_TRAY_LOWER, 0, 158, 0},
        {"lower half: box 1 left of box 0", SCORE_TRAY_LOWER, 1, 0, 0},
        {"lower half: box 2 right of box 0", SCORE_TRAY_LOWER, 2, 316, 0},
        {"lower half: box 3 on the second line", SCORE_TRAY_LOWER, 3, 158, 108},
        {"lower half: boxes 4 and 5 in pairs", SCORE_TRAY_LOWER, 4, 79, 0},
        {"lower half: box 5", SCORE_TRAY_LOWER, 5, 237, 0},
        {"upper half: first line at the top", 0, 0, 158, H - 100},
        {"upper half: box 3 below it", 0, 3, 158, H - 208},
        {"right-hand column", SCORE_TRAY_COLUMN | SCORE_TRAY_RIGHT, 0, W - 150, H / 2 - 50},
        {"right-hand column: box 3 leftwards", SCORE_TRAY_COLUMN | SCORE_TRAY_RIGHT, 3, W - 308, H / 2 - 50},
        {"left-hand column", SCORE_TRAY_COLUMN, 1, 0, H / 2 - 158},
        {"left-hand column: box 3 rightwards", SCORE_TRAY_COLUMN, 3, 158, H / 2 - 50},
    };
    for (const auto& c : cases) {
        FrPoint p{-1, -1};
        ASSERT_TRUE(ScoreTrayCell(c.box, c.flags, W, H, &p)) << c.what;
        EXPECT_EQ(p.x, c.x) << c.what;
        EXPECT_EQ(p.y, c.y) << c.what;
    }
    FrPoint p{};
    // There are cells for boxes 0 to 5 only; any higher id is refused.
    EXPECT_FALSE(ScoreTrayCell(6, 0, W, H, &p));
    EXPECT_FALSE(ScoreTrayCell(0xFFFFFFFF, 0, W, H, &p));
}

TEST_F(ScoreWindows, BoxesComeAndGoWithTheirBroadcasts) {
    const FrHandle tray = FrFrameCreate(parent, 0x300, 0, ScoreBoxTrayProc, 0, nullptr);
    FrFrameSetRect(tray, {500, 0}, {466, 208});
    BoxRecord r;
    // The one record is refilled for each id, so a box has to take what it needs during its own
    // broadcast.
    for (u32 id : {0u, 1u, 2u, 6u}) {
        FrMsgBroadcast(MSCLI_EVENT_SCORE_ADDED, FrParam(r.Make(id, 0, 41, 42, id, 0)), 0);
    }
    Paint();
    EXPECT_EQ(ScoreTrayFlags(tray), u32(SCORE_TRAY_LOWER)) << "the tray sits in the screen's lower half";
    for (u32 id : {0u, 1u, 2u}) {
        const FrHandle box = FrFrameGetChild(tray, id);
        ASSERT_TRUE(box) << id;
        FrPoint pos{};
        FrSize size{};
        FrFrameGetGeometry(box, &pos, &size, nullptr, nullptr);
        FrPoint cell{};
        ScoreTrayCell(id, SCORE_TRAY_LOWER, 466, 208, &cell);
        EXPECT_EQ(pos.x, cell.x) << id;
        EXPECT_EQ(size.width, 150) << id;
        // A box may be shorter than its cell, so its y differs from the cell's, and the upper
        // edges are compared instead.
        EXPECT_EQ(pos.y + size.height, cell.y + 100) << id << ": against the cell's upper edge";
        EXPECT_TRUE(FrFrameGetChild(box, SCORE_BOX_MAIN)) << id;
        EXPECT_TRUE(FrFrameGetChild(box, SCORE_BOX_SUB)) << id;
    }
    // Box 6 exists but the layout leaves it where it was made.
    const FrHandle six = FrFrameGetChild(tray, 6);
    ASSERT_TRUE(six);
    FrSize size{};
    FrFrameGetGeometry(six, nullptr, &size, nullptr, nullptr);
    // Width 150 is what the layout gives a box, so any other width shows that box 6 was passed
    // over.
    EXPECT_NE(size.width, 150);

    // An update of box 1: a new main text pulses, an empty sub text goes.
    g.pulses.clear();
    // The same broadcast serves for new and known ids; for an id already in the tray it changes
    // the box in place.
    FrMsgBroadcast(MSCLI_EVENT_SCORE_ADDED, FrParam(r.Make(1, 1, 43, 0, 99, 9)), 0);
    EXPECT_EQ(g.pulses, std::vector<u32>{SCORE_BOX_PULSE});
    const FrHandle one = FrFrameGetChild(tray, 1);
    EXPECT_FALSE(FrFrameGetChild(one, SCORE_BOX_SUB));
    EXPECT_FALSE(FrFrameGetChild(one, SCORE_BOX_ICON)) << "icon 99 is none";
    g.pulses.clear();
    FrMsgBroadcast(MSCLI_EVENT_SCORE_ADDED, FrParam(r.Make(1, 1, 43, 0, 99, 9)), 0);
    EXPECT_TRUE(g.pulses.empty()) << "the same text does not pulse";

    const u32 gone = 2;
    FrMsgBroadcast(MSCLI_EVENT_SCORE_REMOVED, FrParam(&gone), 0);
    EXPECT_FALSE(FrFrameGetChild(tray, 2));
    // No box 5 was ever added, so its removal has to be ignored.
    const u32 never = 5;
    FrMsgBroadcast(MSCLI_EVENT_SCORE_REMOVED, FrParam(&never), 0);
    Paint();
    FrSize m{};
    // A space wider than tall is measured for rows of three. The tall one below is measured for
    // columns, two boxes across and three down: 2 x 150 + 8 = 308 by 3 x 100 + 2 x 8 = 316.
    FrFrameMeasure(&m, tray, FrSize{500, 200});
    EXPECT_EQ(m.width, 466);
    EXPECT_EQ(m.height, 208);
    FrFrameMeasure(&m, tray, FrSize{200, 500});
    EXPECT_EQ(m.width, 308);
    EXPECT_EQ(m.height, 316);
}

// A child's rectangle in its box's client space; empty for a missing child.
struct Placed {
    bool shown = false;
    float x = 0, y = 0, w = 0, h = 0;
    // y grows upwards from the lower edge, so the top is the sum.
    float Top() const { return y + h; }
};
Placed PlacedChild(FrHandle box, u32 id) {
    Placed p;
    if (const FrHandle c = FrFrameGetChild(box, id)) {
        FrPoint pos{};
        FrSize size{};
        FrFrameGetGeometry(c, &pos, &size, nullptr, nullptr);
        p = Placed{true, pos.x, pos.y, size.width, size.height};
    }
    return p;
}

// The rows of a box in its cell: the sub text along the top over the whole
// width, 4 below it the main text (or the clock) with the icon following it
// on one line, the text centred without the panel and the pair centred on
// it; the box as tall as the sub text, the gap and the taller of text and
// icon.
TEST_F(ScoreWindows, ABoxStacksItsSubTextOverTheTextAndIconLine) {
    const FrHandle tray = FrFrameCreate(parent, 0x300, 0, ScoreBoxTrayProc, 0, nullptr);
    FrFrameSetRect(tray, {500, 0}, {466, 208});
    const struct {
        const char* what;
        u32 flags;
        TextId main;
        u32 icon;
        bool panel;
    } cases[] = {
        {"main text and icon", 1, 41, 3, false},
        {"clock and icon on the panel", 2 | 4, 0, 2, true},
        {"main text and clock: the main text leads", 2, 43, 5, false},
        {"main text on the panel", 4, 41, 99, true},
        {"icon alone", 0, 0, 7, false},
    };
    BoxRecord r;
    for (const auto& c : cases) {
        // All the cases use id 1, so each changes the box the last one left, and children that are
        // no longer wanted must go.
        FrMsgBroadcast(MSCLI_EVENT_SCORE_ADDED, FrParam(r.Make(1, c.flags, c.main, 42, c.icon, 2)), 0);
        Paint();
        const FrHandle box = FrFrameGetChild(tray, 1);
        ASSERT_TRUE(box) << c.what;
        FrSize size{};
        FrFrameGetGeometry(box, nullptr, &size, nullptr, nullptr);
        FrRect margins{};
        FrFrameGetMargins(&margins, box);
        // The children are placed inside the margins, so the expected positions are worked from
        // the inner size. The panel is known by its left margin alone.
        const float W = size.width - margins.left - margins.right;
        const float H = size.height - margins.bottom - margins.top;
        EXPECT_EQ(size.width, 150) << c.what;
        EXPECT_EQ(margins.left > 0, c.panel) << c.what;

        const Placed sub = PlacedChild(box, SCORE_BOX_SUB);
        ASSERT_TRUE(sub.shown) << c.what;
        EXPECT_EQ(sub.x, 0) << c.what;
        EXPECT_EQ(sub.w, W) << c.what;
        EXPECT_EQ(sub.Top(), H) << c.what << ": the sub text heads the box";

        const Placed main = PlacedChild(box, SCORE_BOX_MAIN), clock = PlacedChild(box, SCORE_BOX_CLOCK);
        const Placed icon = PlacedChild(box, SCORE_BOX_ICON);
        EXPECT_EQ(main.shown, c.main != 0) << c.what;
        EXPECT_EQ(clock.shown, (c.flags & 2) != 0) << c.what;
        EXPECT_EQ(icon.shown, c.icon != 99) << c.what;
        // With both texts present the main text takes the place on the line, and the clock's
        // position is not checked.
        const Placed text = main.shown ? main : clock;
        // The upper edge that text and icon share, 4 below the sub text. They hang from it, so the
        // shorter one leaves its free space underneath.
        const float line = H - sub.h - 4;
        if (icon.shown) {
            EXPECT_EQ(icon.w, 52) << c.what;
            EXPECT_EQ(icon.Top(), line) << c.what;
        }
        if (text.shown) {
            EXPECT_EQ(text.Top(), line) << c.what;
            float x = (W - text.w) / 2;
            // Without the panel the text alone is centred and the icon sits to its right. With it
            // the pair is centred: the icon adds 52 to the width, so the text moves left by half
            // of that, 26.
            if (icon.shown && c.panel)
                x -= 26;  // the text and icon pair is centred
            EXPECT_FLOAT_EQ(text.x, x) << c.what;
            if (icon.shown) {
                EXPECT_FLOAT_EQ(icon.x, text.x + text.w) << c.what << ": the icon follows the text";
            }
        } else {
            // An icon with no text beside it is centred by itself, at (150 - 52) / 2 = 49 in a box
            // without margins.
            EXPECT_FLOAT_EQ(icon.x, (W - 52) / 2) << c.what;
        }
        // The row is as tall as the taller of the text and the 52 high icon; a missing one counts
        // as 0.
        const float row = std::max(text.shown ? text.h : 0.0f, icon.shown ? 52.0f : 0.0f);
        EXPECT_FLOAT_EQ(H, sub.h + 4 + row) << c.what << ": measured to its rows";
    }
}

TEST_F(ScoreWindows, ABoxClockCountsWithoutRecordsAndStopsWhenTheBitClears) {
    const FrHandle tray = FrFrameCreate(parent, 0x300, 0, ScoreBoxTrayProc, 0, nullptr);
    // Placed high up, so the tray flags are 0 here and not the lower half ones of the earlier box
    // test.
    FrFrameSetRect(tray, {0, 800}, {466, 208});
    BoxRecord r;
    g.ms = 61500;
    FrMsgBroadcast(MSCLI_EVENT_SCORE_ADDED, FrParam(r.Make(3, 2 | 4, 0, 0, 0, 0)), 0);
    Paint();
    const FrHandle box = FrFrameGetChild(tray, 3);
    ASSERT_TRUE(box);
    EXPECT_TRUE(FrFrameGetChild(box, SCORE_BOX_CLOCK));
    EXPECT_TRUE(FrFrameGetChild(box, SCORE_BOX_ICON)) << "icon 0 with team 0 (grey) adjusts without ending";
    EXPECT_EQ(ScoreTrayFlags(tray), 0u) << "upper half";
    // Taken after the paint, so reads made while the box was being built do not count.
    const u32 reads = g.clockReads;
    // No broadcast is sent in this loop, so the four further reads can only come from the timer,
    // one for each half second.
    for (u32 i = 0; i < 4; ++i) {
        g.ms += 500;
        FrTimerTickAll(0.5f);
    }
    EXPECT_EQ(g.clockReads, reads + 4) << "twice a second";
    // The flags are 0 now, without the clock bit 2, and the box takes a main text instead. The
    // handle from before stays good, as the box is changed and not made again.
    FrMsgBroadcast(MSCLI_EVENT_SCORE_ADDED, FrParam(r.Make(3, 0, 44, 0, 17, 3)), 0);
    EXPECT_FALSE(FrFrameGetChild(box, SCORE_BOX_CLOCK));
    const u32 stopped = g.clockReads;
    // Two more seconds pass; a timer left running would add four reads.
    for (u32 i = 0; i < 4; ++i)
        FrTimerTickAll(0.5f);
    EXPECT_EQ(g.clockReads, stopped);
    Paint();
}

}  // namespace ScoreTest
