// The damage monitor over scripted neighbours: hits merge, reuse and add
// rows; rows age, hold and fade; resizes drop rows from the end; the side
// rule; the pop-up's keys.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/ConstTables.h"
#include "Ui/Game/GmDmgMonitor.h"
#include "Ui/SkillsItems/Skills/GmSkHelpers.h"
#include "Ui/Game/GmEffectFloater.h"
#include "Ui/Game/GmHelpGuide.h"
#include "tests/Ui/Game/CamRigKit.h"
#include "tests/Ui/Game/GmHudKit.h"

namespace gm_dmg_test {

using namespace gmhudtest;

// What the scripted neighbours answer. A width of 1600 puts the border of the side rule at 0.75 *
// 1600 = 1200.
struct DmgWorld {
    u32 observing = 0;
    u32 stateFlags = 0;
    float screenWidth = 1600;
};
inline DmgWorld w;

const GmDmgMonitorNeighbours kScripted = {
    [] { return w.observing; },
    [] { return w.stateFlags; },
    [] { return FrImageListCreate(FR_GR_FORMAT_ARGB8888, 0, 0, 56, 56, 0); },
    [](HFrameImageList, u32, u32) {},
    [] { return w.screenWidth; },
};

constexpr u32 kSkillA = 5, kSkillB = 6, kSkillC = 7, kSkillD = 8;
// Comes to 37 units, so a monitor of height 2 * kRow is 74 high and has room for two rows.
constexpr float kRow = 10 * 0.5f + 32;  // the kit's font is ten units high

// Drives the monitor by the messages it gets in the game and reads its rows back through their own
// query messages. Rows come in list order, and a row that has faded out stays in the list with
// skill 0.
class DmgTest : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        w = DmgWorld{};
        GmDmgMonitorSetNeighbours(&kScripted);
        // The icons' skill tooltips read no preferences here.
        static GmSkHelpersNeighbours helpers = *GmSkHelpersDefaultNeighbours();
        helpers.prefFlag = helpers.prefValue = [](u32) { return 0u; };
        GmSkHelpersSetNeighbours(&helpers);
        GmHelpGuideContextCreate();
    }
    void TearDown() override {
        // The monitor goes first, while its neighbours and the help guide still exist. Tests that
        // destroy it themselves set the handle to 0 so that it is not destroyed twice here.
        if (monitor)
            FrFrameDestroy(monitor);
        GmHelpGuideContextDestroy();
        GmDmgMonitorSetNeighbours(nullptr);
        GmSkHelpersSetNeighbours(nullptr);
        HudTest::TearDown();
    }
    // A height of 0 skips the placing altogether, which leaves a monitor that was never resized; x
    // and width are then ignored.
    FrHandle Monitor(float x, float width, float height) {
        monitor = FrFrameCreate(parent, 0, 14, GmDmgMonitorProc, 0, nullptr);
        if (height > 0)
            Place(x, width, height);
        return monitor;
    }
    // The relayout pass runs here, so the rows already reflect the new size when this returns.
    void Place(float x, float width, float height) {
        FrFrameSetRect(monitor, {x, 100}, {width, height});
        FrRectRelayoutPass();
    }
    static void Hit(u32 skill, u32 amount = 10) {
        const GmDmgRecord r{amount, skill};
        FrMsgBroadcast(GM_DMG_EVENT_HIT, FrParam(&r), 0);
    }
    // Sends the update that ages the rows, then advances the frame content by the same time. A row
    // does not vanish in the call that brings it to its age limit; the fade takes further calls,
    // hence the loops of short steps in the tests.
    static void Age(float seconds) {
        FrMsgBroadcastInternal(FR_MSG_UPDATE, FrParam(&seconds), 0);
        FrContentTick(seconds);
    }
    FrHandle List() const { return FrFrameGetChild(monitor, 0); }
    std::vector<FrHandle> Rows() const {
        std::vector<FrHandle> rows;
        FrHandle item = 0;
        u32 id = 0;
        // The walk ends when the call sets item to 0 after the last row.
        for (CtlFrameListGetRelative(List(), CTL_FRAMELIST_FIRST, 0, &item, &id); item;
             CtlFrameListGetRelative(List(), CTL_FRAMELIST_AFTER, id, &item, &id))
            rows.push_back(item);
        return rows;
    }
    std::vector<u32> RowIds() const {
        std::vector<u32> ids;
        for (FrHandle r : Rows())
            ids.push_back(FrFrameGetId(r));
        return ids;
    }
    // Zeroed beforehand, so a row that gives no answer reads as skill 0, the same as a free row.
    static GmDmgRecord Of(FrHandle row) {
        GmDmgRecord r{};
        FrFrameSend(row, GM_DMG_ROW_GET, FrParam(&r), 0);
        return r;
    }
    std::vector<u32> Skills() const {
        std::vector<u32> skills;
        for (FrHandle r : Rows())
            skills.push_back(Of(r).skill);
        return skills;
    }
    static float AgeOf(FrHandle row) {
        // No row can have a negative age, so -1 marks a message that was not answered.
        float age = -1;
        FrFrameSend(row, GM_DMG_ROW_AGE, FrParam(&age), 0);
        return age;
    }
    static std::vector<char16_t> Stored(FrHandle text) {
        TArray<char16_t> out;
        FrFrameSend(text, CTL_TEXT_MSG_GET_STORED, 0, FrParam(&out));
        return std::vector<char16_t>(out.Ptr(), out.Ptr() + out.Count());
    }
    // The stored text is compared with its closing zero, which TextCodedLen does not count, so it
    // is added here.
    static std::vector<char16_t> Coded(const TextWord* t) {
        std::vector<char16_t> v(t, t + TextCodedLen(t));
        v.push_back(0);
        return v;
    }
    FrHandle monitor = 0;
};

// The first hit shows the name with the counter hidden and disabled. The second finds the same
// skill, adds 30 + 12 = 42, takes the age from 3 back to 0 and brings up the counter at 2; the
// third makes it 3.
TEST_F(DmgTest, HitsShowTheNameThenTheCounterAndRestartTheFade) {
    Monitor(0, 300, 4 * kRow);
    Hit(kSkillA, 30);
    ASSERT_EQ(Rows().size(), 1u);
    const FrHandle row = Rows()[0];
    const FrHandle counter = FrFrameGetChild(row, GM_DMG_ROW_COUNTER);
    EXPECT_EQ(Stored(FrFrameGetChild(row, GM_DMG_ROW_NAME)), Coded(TextEncodeId(ConstSkillGet(kSkillA)->name)));
    EXPECT_FALSE(FrFrameIsEnabled(counter));
    EXPECT_FALSE(FrFrameIsShown(counter));
    Age(3);
    EXPECT_FLOAT_EQ(AgeOf(row), 3);
    Hit(kSkillA, 12);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(AgeOf(row), 0.0f);
    EXPECT_EQ(Of(row).amount, 42u);
    EXPECT_TRUE(FrFrameIsEnabled(counter));
    EXPECT_TRUE(FrFrameIsShown(counter));
    EXPECT_EQ(Stored(counter), Coded(TextEncodeIdArgs(GM_DMG_COUNTER_TEXT, {TextArgNum(1, 2)})));
    Hit(kSkillA);
    EXPECT_EQ(Stored(counter), Coded(TextEncodeIdArgs(GM_DMG_COUNTER_TEXT, {TextArgNum(1, 3)})));
    // The help guide heard of the skill.
    u32 recent[GM_HELP_MAX_SKILLS];
    // Three hits of one skill are noted as one entry.
    ASSERT_EQ(GmHelpGuideRecentSkills(recent), 1u);
    EXPECT_EQ(recent[0], kSkillA);
}

TEST_F(DmgTest, RowsAreMergedReusedAddedOrTheOldestTaken) {
    Monitor(0, 300, 2 * kRow);  // room for two rows
    Hit(kSkillA);
    // A second between the hits gives the rows different ages. At the hit of C, A is 1.5 s old and
    // B 0.5 s, so C takes A's place in the list and B stays where it was.
    Age(1);
    Hit(kSkillB);
    EXPECT_EQ(Skills(), (std::vector<u32>{kSkillA, kSkillB}));
    Age(0.5f);
    Hit(kSkillC);  // no room: the oldest (A) goes
    EXPECT_EQ(Skills(), (std::vector<u32>{kSkillC, kSkillB}));
    u32 count = 0;
    FrFrameSend(Rows()[0], GM_DMG_ROW_COUNT, FrParam(&count), 0);
    // A taken row starts counting afresh instead of going on from the previous skill.
    EXPECT_EQ(count, 1u);
    Hit(kSkillA);  // B is the oldest now
    EXPECT_EQ(Skills(), (std::vector<u32>{kSkillC, kSkillA}));
    // Equal ages: the first row.
    Hit(kSkillB);
    EXPECT_EQ(Skills(), (std::vector<u32>{kSkillB, kSkillA}));
    // Both rows are still at age 0, so the first one is taken again and A survives in the second.
    Hit(kSkillD);
    EXPECT_EQ(Skills(), (std::vector<u32>{kSkillD, kSkillA}));
    // Skill 0 changes nothing; an id beyond the table is dropped.
    Hit(0);
    Hit(CONST_SKILL_COUNT + 7);
    EXPECT_EQ(Skills(), (std::vector<u32>{kSkillD, kSkillA}));
    u32 recent[GM_HELP_MAX_SKILLS];
    // The four skills A to D, repeats not counted. Neither skill 0 nor the id beyond the table
    // reached the guide.
    EXPECT_EQ(GmHelpGuideRecentSkills(recent), 4u);
}

TEST_F(DmgTest, AFadedRowIsFreeAndReusedBeforeANewOne) {
    Monitor(0, 300, 5 * kRow);
    Hit(kSkillA);
    // The second hit brings up the counter, so that the end of the test can show it is gone after
    // reuse.
    Hit(kSkillA);  // with its counter
    Age(3);
    Hit(kSkillB);
    const FrHandle first = Rows()[0];
    Age(2);  // A: 5 s, B: 2 s
    EXPECT_EQ(Of(first).skill, kSkillA);
    // One more second in small steps: A reaches 6 s and fades out, B reaches 3 s and stays.
    for (int i = 0; i < 20; ++i)
        Age(0.05f);
    // Alpha under this limit is what makes a row free. It still occupies its place, now with skill
    // 0.
    EXPECT_LT(FrFrameGetAlpha(first), GM_DMG_FREE_BELOW);
    EXPECT_EQ(Skills(), (std::vector<u32>{0, kSkillB}));
    // There is room for five rows, yet the list stays at two: the free row is taken before a new
    // one is added.
    Hit(kSkillC);
    EXPECT_EQ(Skills(), (std::vector<u32>{kSkillC, kSkillB}));
    EXPECT_EQ(FrFrameGetAlpha(first), 1.0f);
    // The reused row starts without a counter.
    const FrHandle counter = FrFrameGetChild(first, GM_DMG_ROW_COUNTER);
    EXPECT_FALSE(FrFrameIsShown(counter));
    EXPECT_FALSE(FrFrameIsEnabled(counter));
}

// Each case ages one row to 6 s, well past the point where it would fade. A held row keeps its
// skill, the others are free by then. Observing cancels the pose hold.
TEST_F(DmgTest, HoldsKeepRowsFromFadingButTheyKeepAgeing) {
    const struct {
        const char* name;
        u32 observing, flags;
        bool held;
    } cases[] = {
        {"pose bit 0x10", 0, GM_DMG_POSE_HOLD, true},
        {"pose bit while observing", 1, GM_DMG_POSE_HOLD, false},
        {"other pose bits", 0, 0x20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Monitor(0, 300, 3 * kRow);
        w.observing = c.observing;
        w.stateFlags = c.flags;
        Hit(kSkillA);
        const FrHandle row = Rows()[0];
        for (int i = 0; i < 60; ++i)
            Age(0.1f);
        // Sixty additions of 0.1f do not sum to exactly 6, hence the tolerance.
        EXPECT_NEAR(AgeOf(row), 6.0f, 1e-3);
        EXPECT_EQ(Of(row).skill, c.held ? kSkillA : 0u);
        w.stateFlags = 0;
        for (int i = 0; i < 10; ++i)
            Age(0.05f);
        EXPECT_EQ(Of(row).skill, 0u);  // fades as soon as the hold ends
        // Each case needs an empty monitor, and the zeroed handle keeps TearDown from destroying
        // it again.
        FrFrameDestroy(monitor);
        monitor = 0;
    }
}

TEST_F(DmgTest, PointerOnTheIconHoldsTheRow) {
    Monitor(0, 300, 3 * kRow);
    Hit(kSkillA);
    Paint();
    const FrHandle row = Rows()[0];
    const FrHandle icon = FrFrameGetChild(row, GM_DMG_ROW_ICON);
    FrPoint at{};
    // The middle of the 32 unit icon, converted from the icon's own coordinates to those the
    // pointer uses.
    FrFramePointToFrame(&at, icon, FrPoint{16, 16}, 0);
    Move(at.x, at.y);
    ASSERT_TRUE(FrFrameIsHovered(icon));
    for (int i = 0; i < 60; ++i)
        Age(0.1f);
    EXPECT_EQ(Of(row).skill, kSkillA);
    // The row is already 6 s old, so once the pointer leaves, half a second is enough for it to
    // fade.
    Move(1500, 1100);
    for (int i = 0; i < 10; ++i)
        Age(0.05f);
    EXPECT_EQ(Of(row).skill, 0u);
}

// A resize to a height of two rows keeps 2 + 1 = 3, and the ones dropped are the last, so ids 0, 1
// and 2 remain. Adding is stricter than keeping: with three rows present the next hit reuses one
// and the count stays 3.
TEST_F(DmgTest, ResizeKeepsRowsUpToTheHeightPlusOneFromTheStart) {
    Monitor(0, 300, 10 * kRow);
    for (u32 skill : {kSkillA, kSkillB, kSkillC, kSkillD, 9u})
        Hit(skill);
    EXPECT_EQ(RowIds(), (std::vector<u32>{0, 1, 2, 3, 4}));
    Place(0, 300, 0);  // a zero side is ignored
    EXPECT_EQ(RowIds().size(), 5u);
    Place(0, 300, 2 * kRow);
    EXPECT_EQ(RowIds(), (std::vector<u32>{0, 1, 2}));
    Hit(10);  // no room: the oldest row takes it
    EXPECT_EQ(RowIds().size(), 3u);
}

// With no size yet, or a height of 18.5 against a row of 37, there is neither an old row to take
// nor room for a new one, so the hit leaves the list empty.
TEST_F(DmgTest, AHitWithNoRowToTakeItIsDropped) {
    Monitor(0, 0, 0);  // never resized
    Hit(kSkillA);
    EXPECT_TRUE(Rows().empty());
    Place(0, 300, kRow / 2);  // lower than one row
    Hit(kSkillA);
    EXPECT_TRUE(Rows().empty());
}

TEST_F(DmgTest, TheSideFollowsThreeQuartersOfTheScreen) {
    for (float x : {0.0f, 1000.0f}) {
        Monitor(x, 300, 2 * kRow);
        Hit(kSkillA);
        Paint();
        const FrHandle row = Rows()[0];
        // The monitor's right edge decides. At x 0 it is 300, under 1200, so the icon sits at the
        // left; at x 1000 it is 1300, so the icon moves to 300 - 32 = 268 within the row.
        const bool right = x + 300 > 0.75f * w.screenWidth;
        EXPECT_EQ(GmDmgMonitorRowOnRight(row, 300), right ? 1u : 0u);
        FrPoint pos{};
        FrSize size{}, parentSize{};
        u32 flags = 0;
        FrFrameGetGeometry(FrFrameGetChild(row, GM_DMG_ROW_ICON), &pos, &size, &parentSize, &flags);
        EXPECT_EQ(size.width, 32.0f);
        if (right)
            EXPECT_FLOAT_EQ(pos.x, 300 - 32);
        else
            EXPECT_EQ(pos.x, 0.0f);
        FrFrameDestroy(monitor);
        monitor = 0;
    }
}

TEST_F(DmgTest, ANewRowPopsItsIconUp) {
    Monitor(0, 300, 2 * kRow);
    Hit(kSkillA);
    const GmEffectFloater* pop = GmEffectFloaterOf(FrFrameGetChild(Rows()[0], GM_DMG_ROW_ICON));
    ASSERT_NE(pop, nullptr);
    ASSERT_EQ(pop->sizeKeys.Count(), 3u);
    // The icon grows from 8 to 48 in 0.05 s, beyond its final size, and settles at 32 by 0.15 s.
    const float times[] = {0, 0.05f, 0.15f}, sizes[] = {8, 48, 32};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(pop->sizeKeys[i].time, times[i]);
        EXPECT_EQ(pop->sizeKeys[i].value, sizes[i]);
    }
    EXPECT_EQ(pop->positionKeys.Count(), 10u);
    EXPECT_FLOAT_EQ(pop->endTime, 0.45f);
    // No time has passed since the hit, so the size is still that of the first key.
    EXPECT_EQ(pop->size, 8.0f);
}

// Random hits of a few skills, updates in quarter seconds (exact in both
// float widths, so ages and the fade's end compare exactly) and resizes;
// after every step the rows must be what the model says.
TEST_F(DmgTest, RandomHitsUpdatesAndResizesFollowTheModel) {
    Move(1500, 1100);  // the pointer away from every icon
    // A fixed seed gives the same steps on each run, so a failing step number can be looked up
    // again.
    std::mt19937 rng(20261217);
    const u32 skills[] = {kSkillA, kSkillB, kSkillC, kSkillD, 9};
    // Covers a zero side, which is ignored, less than one row, exact fits and a height that ends
    // in the middle of a row.
    const float heights[] = {0, kRow / 2, kRow, 2 * kRow, 3.5f * kRow, 5 * kRow};
    char buf[96];
    // Tells the model the row height. Nine significant digits are enough to carry a float through
    // text unchanged.
    std::snprintf(buf, sizeof buf, "row %.9g\n", double(kRow));
    std::string script = buf;
    std::vector<std::string> got;
    // Writes one line per step, each row as skill:amount:count:age with spaces between. An empty
    // list becomes "-", so no step yields a blank line.
    const auto state = [&] {
        std::string line;
        for (FrHandle r : Rows()) {
            u32 count = 0;
            FrFrameSend(r, GM_DMG_ROW_COUNT, FrParam(&count), 0);
            const GmDmgRecord rec = Of(r);
            std::snprintf(buf, sizeof buf, "%s%u:%u:%u:%g", line.empty() ? "" : " ", rec.skill, rec.amount, count,
                          double(AgeOf(r)));
            line += buf;
        }
        got.push_back(line.empty() ? "-" : line);
    };
    Monitor(0, 300, 0);
    for (int step = 0; step < 600; ++step) {
        // Of ten draws on average one resizes, six hit and three let time pass.
        const u32 pick = rng() % 10;
        if (pick == 0) {
            const float h = heights[rng() % std::size(heights)];
            std::snprintf(buf, sizeof buf, "height %.9g\n", double(h));
            Place(0, 300, h);
        } else if (pick < 7) {
            // One hit in eight uses skill 0, which must change nothing; the rest pick from five
            // skills, more than the smaller heights hold, so rows get merged and taken often.
            const u32 skill = rng() % 8 == 0 ? 0 : skills[rng() % std::size(skills)];
            const u32 amount = rng() % 1000;
            std::snprintf(buf, sizeof buf, "hit %u %u\n", skill, amount);
            Hit(skill, amount);
        } else {
            // Between 0.25 and 3 seconds, sent as separate quarter-second updates because ageing
            // and fading go on from call to call.
            const u32 k = 1 + rng() % 12;
            std::snprintf(buf, sizeof buf, "age %u\n", k);
            for (u32 i = 0; i < k; ++i)
                Age(0.25f);
        }
        // Must come before state(), which uses the same buffer for the rows and would overwrite
        // the step.
        script += buf;
        state();
    }
    // The model replays the whole script in one run and must give one line per step, in the same
    // format. The count is checked first so that the loop never reads past the end of want.
    const std::vector<std::string> want = camtest::RunOracle(script, "dmg_oracle.py");
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "after step " << i;
}

}  // namespace gm_dmg_test
