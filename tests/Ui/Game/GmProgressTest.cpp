// The mission progress bars and the experience bar on the recording back
// end: stacking in each corner of the screen, measures, fades, the glide
// of map 467 against the single-precision oracle (progress_oracle.py), the
// level bounds, the reminder label and clicks on the bar.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Client/Char/ChCliAttrib.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/Game/GmProgress.h"
#include "tests/Ui/Game/CamRigKit.h"
#include "tests/Ui/Game/GmHudKit.h"

namespace GmProgressTest {

using namespace gmhudtest;

// Puts the progress frames under test by creating them, broadcasting events and ticks at them, and
// reading back geometry, alpha, control positions and a log of calls. One global world holds
// records, counters and flags, and the neighbour table answers the frames from it. A test
// therefore changes the world first and then broadcasts the event that makes the frames look at it
// again. Preference writes come back to the frames as a broadcast, while selections and
// announcements end in the log.
struct Record {
    Words title, tip;
    MsCliProgress p{};
};

struct World {
    std::map<u32, Record> records;
    u32 map = 100;
    std::map<u32, u32> counters, flags;
    // The own agent is 5 and counts as live until a test clears live; modifier answers for the
    // held key that makes a click announce as well.
    u32 own = 5, live = 1, modifier = 0;
    std::vector<std::string> log;
};
// The lambdas in Fakes capture nothing, so they reach the state of a test through this one object,
// which SetUp replaces as a whole.
World w;

// The table is static because its address is used after the return: it stays installed until
// TearDown passes null.
const GmProgressNeighbours* Fakes() {
    static GmProgressNeighbours n;
    n.missionProgress = [](u32 index, MsCliProgress* out) -> u32 {
        // find and not operator[], so that asking for an unknown index yields 0 and does not
        // create a record.
        const auto it = w.records.find(index);
        if (it == w.records.end())
            return 0;
        *out = it->second.p;
        // Index and texts are filled in on each query, so a test only sets fill and rate. The text
        // pointers lead into the map's own record and hold until its title or tip is assigned
        // again; adding other records does not move it.
        out->index = index;
        out->text1 = it->second.title.empty() ? nullptr : reinterpret_cast<const char16_t*>(it->second.title.data());
        out->text2 = it->second.tip.empty() ? nullptr : reinterpret_cast<const char16_t*>(it->second.tip.data());
        return 1;
    };
    n.mapId = [] { return w.map; };
    // A counter or flag that was never set reads as 0.
    n.counter = [](u32 i) { return w.counters[i]; };
    n.prefFlag = [](u32 i) { return w.flags[i]; };
    // As the preferences do: store, then tell every frame.
    n.setPrefFlag = [](u32 i, u32 v) {
        // The value is stored before the broadcast, so a frame that reads the flag while handling
        // the event already gets the new one.
        w.flags[i] = v;
        const u32 e[2] = {i, v};
        FrMsgBroadcast(PR_EVENT_FLAG, FrParam(e), 0);
    };
    n.ownAgent = [] { return w.own; };
    n.agentLive = [](u32 a) { return a == w.own ? w.live : 0u; };
    n.selectAgent = [](u32 a) { w.log.push_back("select " + std::to_string(a)); };
    n.modifierDown = [] { return w.modifier; };
    n.announce = [](u32 kind, u32 a) { w.log.push_back("announce " + std::to_string(kind) + " " + std::to_string(a)); };
    return &n;
}

class ProgressTest : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        // A fresh world goes in before the fakes are installed, so nothing from the previous test
        // can be read through them.
        w = World{};
        GmProgressSetNeighbours(Fakes());
    }
    void TearDown() override {
        // The base goes first, so a frame that asks for something during its teardown still
        // reaches the fakes.
        HudTest::TearDown();
        GmProgressSetNeighbours(nullptr);
    }

    // Only writes the record, replacing an earlier one of the same index; the frames learn of it
    // through an Event sent afterwards. An empty tip reaches them as a null text.
    static void AddRecord(u32 index, float fill, float rate = 0, const std::u16string& tip = u"") {
        Record& r = w.records[index];
        r.title = Lit(u"Shrines held");
        r.tip = tip.empty() ? Words{} : Lit(tip);
        r.p.fill = fill;
        r.p.rate = rate;
    }
    // The payload is the address of the parameter, so it is good only while the broadcast runs.
    static void Event(u32 code, u32 index) { FrMsgBroadcast(code, FrParam(&index), 0); }
    // The position is relative to the parent frame and y grows upwards: a row in a container at x
    // 1300 still has left 0, and top is bottom plus height.
    static FrRect Rect(FrHandle f) {
        FrPoint at{};
        FrSize size{};
        FrFrameGetGeometry(f, &at, &size, nullptr, nullptr);
        return FrRect{at.x, at.y, at.x + size.width, at.y + size.height};
    }
    FrHandle Container(FrPoint at, FrSize size) {
        const FrHandle c = FrFrameCreate(parent, 0, 83, GmMissionProgressProc, 0, nullptr);
        FrFrameSetRect(c, at, size);
        return c;
    }
    static FrSize Measured(FrHandle f, FrSize offered) {
        FrSize s{};
        FrFrameMeasure(&s, f, offered);
        return s;
    }
    // Reaches the frames by broadcast, unlike the ticks that tests send to a single control.
    static void TickAll(float seconds) {
        const FrTickRecord t{seconds, seconds};
        FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&t), 0);
    }
};

// ---------------------------------------------------------------- container

TEST_F(ProgressTest, ItemsStackAwayFromTheNearestEdges) {
    AddRecord(0, 0.5f);
    AddRecord(1, 0.25f);
    // lower is looked at only for rows and left only for columns, since a row fills the whole
    // width and a column the whole height. On the 1600 by 1200 screen the second case touches the
    // upper right corner: 1300 + 300 and 1100 + 100.
    struct Case {
        FrPoint at;
        FrSize size;
        bool left, lower;
    } const cases[] = {
        {{0, 0}, {300, 100}, true, true},         // rows from the bottom up, left-aligned
        {{1300, 1100}, {300, 100}, false, false},  // rows from the top down, right-aligned
        {{1500, 900}, {100, 300}, false, false},   // columns from the right, top-aligned
        {{0, 0}, {100, 300}, true, true},          // columns from the left, bottom-aligned
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.at.x) + "," + std::to_string(k.at.y) + " " + std::to_string(k.size.width));
        const FrHandle c = Container(k.at, k.size);
        Event(MSCLI_EVENT_PROGRESS_ADDED, 0);
        Event(MSCLI_EVENT_PROGRESS_ADDED, 1);
        Paint();
        Paint();  // the sides found on the first placement relayout once
        const FrRect a = Rect(FrFrameGetChild(c, 0)), b = Rect(FrFrameGetChild(c, 1));
        const float W = k.size.width, H = k.size.height;
        // The longer side decides: a wide container stacks rows, a tall one columns.
        if (W > H) {
            EXPECT_EQ(a.right - a.left, W);
            EXPECT_EQ(b.right - b.left, W);
            EXPECT_EQ(a.left, 0);
            // The row height is taken from the first item, not fixed here. It must exceed 16, the
            // thickness of the bar alone, as the title takes room too.
            const float h = a.top - a.bottom;
            EXPECT_GT(h, 16);
            EXPECT_EQ(b.top - b.bottom, h);
            if (k.lower) {
                EXPECT_EQ(a.bottom, 0);
                // Rows are 3 apart, counted from the edge they stack away from.
                EXPECT_EQ(b.bottom, h + 3);
            } else {
                EXPECT_EQ(a.top, H);
                EXPECT_EQ(b.top, H - h - 3);
            }
        } else {
            for (const FrRect& r : {a, b}) {
                EXPECT_EQ(r.right - r.left, 16);  // upright bars only
                EXPECT_EQ(r.top - r.bottom, H);
                EXPECT_EQ(r.bottom, 0);
            }
            if (k.left) {
                EXPECT_EQ(a.left, 0);
                // The second column starts after 16 of bar and a gap of 2; from the right edge of
                // a container 100 wide that puts its right side at 82.
                EXPECT_EQ(b.left, 18);
            } else {
                EXPECT_EQ(a.right, W);
                EXPECT_EQ(b.right, W - 18);
            }
            EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(FrFrameGetChild(c, 0), GM_PROGRESS_ITEM_TITLE)));
        }
        // Without this the next case's events would reach this container as well.
        FrFrameDestroy(c);
    }
}

TEST_F(ProgressTest, ItemsFadeInAndOutAndAReAddedIndexKeepsItsItem) {
    AddRecord(4, 0.5f);
    const FrHandle c = Container({0, 0}, {300, 100});
    Event(MSCLI_EVENT_PROGRESS_ADDED, 4);
    // An item's child id is the index of its record.
    const FrHandle item = FrFrameGetChild(c, 4);
    ASSERT_TRUE(item);
    EXPECT_EQ(FrFrameGetAlpha(item), 0.0f);
    Tick(0.25f);
    EXPECT_EQ(FrFrameGetAlpha(item), 1.0f);
    Event(MSCLI_EVENT_PROGRESS_REMOVING, 4);
    Tick(0.15f);
    EXPECT_GT(FrFrameGetAlpha(item), 0.0f);
    Event(MSCLI_EVENT_PROGRESS_ADDED, 4);  // back before the fade ends
    EXPECT_EQ(FrFrameGetChild(c, 4), item);
    Tick(0.5f);
    // Half a second is longer than the 0.35 s that ends a fade below, so a removal that outlived
    // the re-adding would have destroyed the item by now.
    FrContentTick(0);
    ASSERT_TRUE(FrFrameIsValid(item));
    EXPECT_EQ(FrFrameGetAlpha(item), 1.0f);
    Event(MSCLI_EVENT_PROGRESS_REMOVING, 4);
    Tick(0.35f);
    FrContentTick(0);
    EXPECT_FALSE(FrFrameIsValid(item));
    // Indexes beyond the table and removals of nothing leave no trace.
    Event(MSCLI_EVENT_PROGRESS_ADDED, 32);
    Event(MSCLI_EVENT_PROGRESS_REMOVING, 7);
    // No child at all is left in the container.
    EXPECT_EQ(FrFrameGetRelative(c, 0, 0), 0u);
}

// ---------------------------------------------------------------- measures and modes

TEST_F(ProgressTest, MeasuresFollowTheOrientation) {
    AddRecord(0, 0.5f);
    const u32 index = 0;
    const FrHandle item = FrFrameCreate(parent, 0x100, 0, GmMissionProgressItemProc, FrParam(&index), nullptr);
    const FrHandle bar = FrFrameGetChild(item, GM_PROGRESS_ITEM_BAR);
    const FrHandle level = FrFrameCreate(parent, 0, 78, GmLevelProgressProc, 0, nullptr);
    // A mission bar is at least 150 long and 16 thick whatever is offered. The level bar keeps the
    // offered length along its longer side and bounds the other: 100 becomes 16 and 2 becomes 4
    // when lying, 100 becomes 40 and 2 becomes 4 when upright.
    struct Case {
        FrHandle f;
        FrSize offered, want;
    } const cases[] = {
        {bar, {100, 0}, {150, 16}}, {bar, {400, 0}, {400, 16}},   {level, {200, 100}, {200, 16}},
        {level, {30, 2}, {30, 4}},  {level, {100, 500}, {40, 500}}, {level, {2, 30}, {4, 30}},
    };
    for (const Case& k : cases) {
        const FrSize s = Measured(k.f, k.offered);
        EXPECT_EQ(s.width, k.want.width) << k.offered.width << "x" << k.offered.height;
        EXPECT_EQ(s.height, k.want.height) << k.offered.width << "x" << k.offered.height;
    }
    // Upright: only the bar counts, and only 0 and 1 are orientations.
    FrFrameSend(item, GM_PROGRESS_MSG_MODE, 2, 0);
    // Mode 2 is ignored, so the title of the lying item stays enabled.
    EXPECT_TRUE(FrFrameIsEnabled(FrFrameGetChild(item, GM_PROGRESS_ITEM_TITLE)));
    FrFrameSend(item, GM_PROGRESS_MSG_MODE, 1, 0);
    EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(item, GM_PROGRESS_ITEM_TITLE)));
    // Upright, the minimum of 150 applies to the height.
    EXPECT_EQ(Measured(bar, {0, 100}).height, 150);
    const FrSize upright = Measured(item, {0, 300});
    EXPECT_EQ(upright.width, 16);
    EXPECT_EQ(upright.height, 300);
    FrFrameSend(item, GM_PROGRESS_MSG_MODE, 0, 0);
    EXPECT_TRUE(FrFrameIsEnabled(FrFrameGetChild(item, GM_PROGRESS_ITEM_TITLE)));
}

// ---------------------------------------------------------------- fill

TEST_F(ProgressTest, ElsewhereTheControlRunsAtTheRecordsRate) {
    AddRecord(2, 0.25f, 0.5f);
    const u32 index = 2;
    const FrHandle bar = FrFrameCreate(parent, 0x300, 0, GmMissionProgressBarProc, FrParam(&index), nullptr);
    const FrHandle control = FrFrameGetChild(bar, 0);
    EXPECT_EQ(CtlProgressGetMax(control), 2048u);
    // 0.25 of 2048.
    EXPECT_EQ(CtlProgressGetPos(control), 512u);
    const FrTickRecord second{1.0f, 1.0f};
    // The tick goes to the control alone, so the movement is its own run at the rate it was given:
    // 512 + 1024.
    FrMsgSendTop(FrHandleToRecord(control), FR_MSG_TICK, FrParam(&second), 0);
    EXPECT_EQ(CtlProgressGetPos(control), 1536u);  // 0.5 a second of 2048
    // A change of another record is not this bar's; of its own it is.
    w.records[2].p.fill = 0.75f;
    // 0.75 of 2048 is 1536, the position the control has reached by now, and a rate of 0 keeps it
    // there.
    w.records[2].p.rate = 0;
    Event(MSCLI_EVENT_PROGRESS_CHANGED, 3);
    EXPECT_EQ(CtlProgressGetPos(control), 1536u);
    Event(MSCLI_EVENT_PROGRESS_CHANGED, 2);
    EXPECT_EQ(CtlProgressGetPos(control), 1536u);
    // A fraction that is not a number shows empty.
    w.records[2].p.fill = std::nanf("");
    Event(MSCLI_EVENT_PROGRESS_CHANGED, 2);
    EXPECT_EQ(CtlProgressGetPos(control), 0u);
}

TEST_F(ProgressTest, OnTheGlideMapTheBarFollowsTheSpringAndGetsNoRate) {
    // Set before the bar is created: on this map it starts at 0 although the record stands at
    // 0.75.
    w.map = GM_PROGRESS_GLIDE_MAP;
    AddRecord(1, 0.75f, 0.5f);
    const u32 index = 1;
    const FrHandle bar = FrFrameCreate(parent, 0x300, 0, GmMissionProgressBarProc, FrParam(&index), nullptr);
    const FrHandle control = FrFrameGetChild(bar, 0);
    EXPECT_EQ(CtlProgressGetPos(control), 0u);
    const FrTickRecord second{1.0f, 1.0f};
    FrMsgSendTop(FrHandleToRecord(control), FR_MSG_TICK, FrParam(&second), 0);
    // Had the record's rate of 0.5 been passed on, one second would have brought the control to
    // 1024.
    EXPECT_EQ(CtlProgressGetPos(control), 0u) << "the control runs by itself";

    // Steps of 0.05 s; the fraction moves to 0.25 after 0.5 s.
    std::string script = "0.75 0.05 10\n0.25 0.05 10\n";
    // Each script line gives a target, a step and a number of steps, so the oracle answers with 20
    // positions, one for each tick below.
    const std::vector<std::string> oracle = camtest::RunOracle(script, "progress_oracle.py");
    std::vector<std::string> got;
    for (int k = 0; k < 20; ++k) {
        // Ten steps of 0.05 s are done, so the eleventh tick is the first towards 0.25, as in the
        // second script line.
        if (k == 10) {
            w.records[1].p.fill = 0.25f;
            Event(MSCLI_EVENT_PROGRESS_CHANGED, 1);
        }
        TickAll(0.05f);
        got.push_back(std::to_string(CtlProgressGetPos(control)));
    }
    ASSERT_EQ(oracle.size(), got.size());
    // Positions are compared as text, without a tolerance.
    EXPECT_EQ(got, oracle);
    // 0.1, 0.25, 0.5 and 1 s: on the way, not jumped.
    EXPECT_GT(std::stoul(got[1]), 0u);
    // 1536 and 512 are the two targets, 0.75 and 0.25 of 2048; neither is reached when its half
    // second ends.
    EXPECT_LT(std::stoul(got[9]), 1536u);
    EXPECT_GT(std::stoul(got[19]), 512u);
}

// ---------------------------------------------------------------- level bar

TEST_F(ProgressTest, LevelBarSpansTheCurrentLevel) {
    const FrHandle level = FrFrameCreate(parent, 0, 78, GmLevelProgressProc, 0, nullptr);
    const FrHandle bar = FrFrameGetChild(level, GM_LEVEL_BAR);
    ASSERT_TRUE(bar);
    // Levels up to 21 start at (300 n + 1700) n, later ones at 15000 n - 147400.
    struct Case {
        // 4601 lies 1 past the start of level step n = 2 at 4600, and the next start at 7800 makes
        // the span 3200. At 4294960000 the current start is 4294952600 and the next, 4294967600,
        // no longer fits in 32 bits; the bar then shows full as 1 of 1.
        u32 xp, maximum, value;
    } const cases[] = {
        {0, 2000, 0},          {1999, 2000, 1999},   {2000, 2600, 0},        {4601, 3200, 1},
        {168000, 14600, 0},    {182599, 14600, 14599}, {182600, 15000, 0},   {197605, 15000, 5},
        {4294950000u, 15000, 12400}, {4294960000u, 1, 1}, {0xFFFFFFFFu, 1, 1},
    };
    for (const Case& k : cases) {
        // Counter 0 holds the experience. The broadcast carries the counter's index by value, not
        // its address, and makes the bar read it again.
        w.counters[0] = k.xp;
        u32 index = 0;
        FrMsgBroadcast(0x10000066, FrParam(index), 0);
        EXPECT_EQ(CtlProgressGetMax(bar), k.maximum) << k.xp;
        EXPECT_EQ(CtlProgressGetPos(bar), k.value) << k.xp;
    }
}

TEST_F(ProgressTest, ReminderLabelFollowsTheLevelThePointsAndTheClick) {
    const FrHandle level = FrFrameCreate(parent, 0, 78, GmLevelProgressProc, 0, nullptr);
    FrFrameSetRect(level, {100, 100}, {400, 16});
    Paint();
    EXPECT_FALSE(FrFrameGetChild(level, GM_LEVEL_LABEL));
    FrMsgBroadcast(0x10000066, 9, 0);  // a level gained
    // The bar sets the preference itself, through the neighbour that also broadcasts it.
    EXPECT_EQ(w.flags[GM_LEVEL_REMINDER_FLAG], 1u);
    ASSERT_TRUE(FrFrameGetChild(level, GM_LEVEL_LABEL));
    // Points left: it stays; none left: it goes.
    const ChCliAttribEvent some{5, 3}, none{5, 0};
    FrMsgBroadcast(0x1000002E, FrParam(&some), 0);
    EXPECT_TRUE(FrFrameGetChild(level, GM_LEVEL_LABEL));
    FrMsgBroadcast(0x1000002E, FrParam(&none), 0);
    EXPECT_EQ(w.flags[GM_LEVEL_REMINDER_FLAG], 0u);
    EXPECT_FALSE(FrFrameGetChild(level, GM_LEVEL_LABEL));

    // A new bar on a set preference shows it; the label sits above a bar in
    // the lower half, as wide as the bar; a click tells the view.
    FrFrameDestroy(level);
    // Written straight into the world, so no event is sent: the label can only come from the new
    // bar reading the flag.
    w.flags[GM_LEVEL_REMINDER_FLAG] = 1;
    const FrHandle again = FrFrameCreate(parent, 0, 78, GmLevelProgressProc, 0, nullptr);
    FrFrameSetRect(again, {100, 100}, {400, 16});
    Paint();
    Paint();
    const FrHandle label = FrFrameGetChild(again, GM_LEVEL_LABEL);
    ASSERT_TRUE(label);
    const FrRect r = Rect(label);
    // The bar is 16 high and the label starts 1 above it.
    EXPECT_EQ(r.bottom, 17);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 400);
    TakeNotes();
    // The label's rectangle is relative to the bar, so the bar's own y of 100 is added to hit the
    // label's middle.
    Click(300, 100 + r.bottom + (r.top - r.bottom) / 2);
    EXPECT_EQ(TakeNotes(), (Log{"?6"}));
    EXPECT_EQ(w.flags[GM_LEVEL_REMINDER_FLAG], 0u);
    EXPECT_FALSE(FrFrameGetChild(again, GM_LEVEL_LABEL));
}

TEST_F(ProgressTest, ClickOnTheBarSelectsTheOwnCharacterAndAnnouncesWithTheModifier) {
    const FrHandle level = FrFrameCreate(parent, 0, 78, GmLevelProgressProc, 0, nullptr);
    FrFrameSetRect(level, {100, 100}, {400, 16});
    Paint();
    Click(200, 108);
    w.modifier = 1;
    Click(200, 108);
    w.live = 0;
    Click(200, 108);
    // The held modifier adds an announcement to the selection. The third click leaves no entry,
    // because the own agent is no longer live.
    EXPECT_EQ(w.log, (std::vector<std::string>{"select 5", "select 5", "announce 2 5"}));
}

}  // namespace GmProgressTest
