// Layout rules: children placed in the parent's cells or beside each
// other, and the size the rules need. Font 0's lines are 20 high, so every
// gap is 20.
#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Engine/Frame/FrText.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Engine/Frame/FrTestKit.h"

using namespace frtest;

namespace {

// Places children by layout rules, asks for the size those rules need, and compares both with
// numbers written as text. A parent is a class 0 frame and its children are class 1 frames, whose
// wanted sizes come from the preferred map through the measure hook. A test makes the frames, adds
// rules to the parent in order, runs the relayout pass or FrFrameMeasure, and reads the result
// back as text, 30 being "30" and not "30.000000". Coordinates start at the parent's bottom left
// corner with y going up.
std::string N(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", double(v));
    return b;
}

// Used both as the line height of font 0 and in the expected sizes, so the two cannot drift apart.
constexpr float kGap = 20;

class FrLayoutRuleTest : public FrameTest {
protected:
    void SetUp() override {
        InstallRecorder();
        FrameTest::SetUp();
        FrScreenSetSize(1600, 1200);  // one unit per pixel
        FrFontRegister(0, 0, 0, 0, 8, u32(kGap), 0, nullptr, nullptr);
        FrRectRelayoutPass();
        // Children (class B) prefer the size the test gives their id, within
        // the offered size.
        OnMessage(1, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            // Answers with the preferred size cut to the offer: 500 x 500 wanted against 1 x 1
            // offered gives 1 x 1. A child without an entry leaves the wanted size as it was, but
            // the message still counts as answered.
            if (m->id == FR_MSG_MEASURE) {
                auto* r = reinterpret_cast<FrMeasureRecord*>(w);
                auto it = preferred.find(FrFrameGetId(m->frame));
                if (it != preferred.end())
                    *r->wanted = FrSize{std::min(it->second.width, r->offeredWidth),
                                        std::min(it->second.height, r->offeredHeight)};
                return 0;
            }
            return std::nullopt;
        });
        K().logging = false;
    }
    void TearDown() override {
        // Frames go first, then the fonts they were laid out with, then the cached models; after
        // that no recorder object may be alive.
        FrameTest::TearDown();
        FrFontShutdown();
        FrModelFlushCache();
        EXPECT_EQ(RecLiveObjects(), 0);
        RemoveRecorder();
    }
    // The parent stands at 10, 10 while Placed reports positions within it, so a child in its
    // corner reads "0 0" and not "10 10".
    FrHandle Parent(float w, float h) {
        FrHandle p = Make(0, 0);
        FrFrameSetRect(p, FrPoint{10, 10}, FrSize{w, h});
        return p;
    }
    // The wish is stored before the frame is made, so it is there for the first measuring. It is
    // kept by id, so two children with one id would share it.
    FrHandle Child(FrHandle parent, u32 id, FrSize prefers, u32 style = 0) {
        preferred[id] = prefers;
        return Make(parent, 1, id, style);
    }
    // "x y w h" of a child in its parent's client.
    static std::string Placed(FrHandle child) {
        FrPoint pos{};
        FrSize size{};
        FrFrameGetGeometry(child, &pos, &size, nullptr, nullptr);
        return N(pos.x) + " " + N(pos.y) + " " + N(size.width) + " " + N(size.height);
    }
    // Keyed by child id. Tests that reuse ids for several cases clear it in between.
    std::map<u32, FrSize> preferred;
};

// target and reference are child ids, which start at 1 here, so a reference of 0 names no child.
// 0xFFFFFFFF refers to the rule just before.
struct RuleDef {
    u32 target, flags, reference;
};

// Expected places follow from the sizes: in the top right cell 200 - 30 = 170 and 100 - 20 = 80,
// centred (200 - 30) / 2 = 85. Beside the previous child with a gap, x is 30 + 20 = 50; filling
// beside the first without one, 200 - 30 = 170 is left as width. In the last row the second child
// would start at 200 and is pushed back to 200 - 40 = 160, over the first.
TEST_F(FrLayoutRuleTest, PlacesChildren) {
    const struct {
        const char* what;
        FrSize parent;
        std::vector<FrSize> children;  // ids 1, 2, ...
        std::vector<RuleDef> rules;
        std::vector<std::string> want;  // per child
    } cases[] = {
        {"bottom left", {200, 100}, {{30, 20}}, {{1, 0x100 | 0x40, 0}}, {"0 0 30 20"}},
        {"top right", {200, 100}, {{30, 20}}, {{1, 0x200 | 0x400, 0}}, {"170 80 30 20"}},
        {"centred", {200, 100}, {{30, 20}}, {{1, 0, 0}}, {"85 40 30 20"}},
        {"scroll bar on the right", {200, 100}, {{16, 100}}, {{1, 0xA00, 0}}, {"184 0 16 100"}},
        {"scroll bar on the left", {200, 100}, {{16, 100}}, {{1, 0x900, 0}}, {"0 0 16 100"}},
        {"centred vertically", {200, 300}, {{16, 100}}, {{1, 0xA00, 0}}, {"184 100 16 100"}},
        {"right of the previous, one gap apart",
         {200, 100},
         {{30, 20}, {40, 20}},
         {{1, 0x100 | 0x40, 0}, {2, 0x02 | 0x20, 0xFFFFFFFFu}},
         {"0 0 30 20", "50 0 40 20"}},
        {"above a named reference, as wide",
         {200, 100},
         {{30, 20}, {40, 10}},
         {{1, 0x100 | 0x40, 0}, {2, 0x01 | 0x100 | 0x100000, 1}},
         {"0 0 30 20", "0 20 30 10"}},
        {"a missing child leaves its point",
         {200, 100},
         {{30, 20}},
         {{9, 0x200 | 0x400, 0}, {1, 0x04, 0xFFFFFFFFu}},
         {"170 80 30 20"}},
        {"filling the width beside the first",
         {200, 100},
         {{30, 20}, {40, 20}},
         {{1, 0x100 | 0x40, 0}, {2, 0x02 | 0x10000, 1}},
         {"0 0 30 20", "30 0 170 20"}},
        {"kept inside the parent", {200, 100}, {{30, 20}, {40, 20}},
         {{1, 0x200 | 0x40, 0}, {2, 0x02, 1}}, {"170 0 30 20", "160 0 40 20"}},
    };
    for (const auto& c : cases) {
        preferred.clear();
        FrHandle p = Parent(c.parent.width, c.parent.height);
        std::vector<FrHandle> kids;
        for (u32 i = 0; i < c.children.size(); ++i)
            kids.push_back(Child(p, i + 1, c.children[i]));
        // The order matters, because a rule may refer to the one before it.
        for (const RuleDef& r : c.rules)
            FrFrameAddLayoutRule(p, r.target, r.flags, r.reference);
        FrRectRelayoutPass();
        for (u32 i = 0; i < kids.size(); ++i) {
            EXPECT_EQ(Placed(kids[i]), c.want[i]) << c.what << ", child " << i + 1;
            // After the pass each placed child must carry both style bits of 0x300.
            EXPECT_EQ(FrFrameTestStyle(kids[i], 0x300), 0x300u) << c.what;
        }
        // Takes the children along, so the next case can use ids 1, 2 and so on again.
        FrFrameDestroy(p);
    }
}

// Cells side by side add up with a gap between them: 40 + 60 + 20 = 120. With a centred child the
// wider side counts twice, as the middle has to stay in the middle: 20 + 2 x 60 + 2 x 20 = 180.
// Stacked cells do the same in height: 10 + 30 + 20 = 60.
TEST_F(FrLayoutRuleTest, MeasuresWhatTheRulesNeed) {
    const struct {
        const char* what;
        std::vector<FrSize> children;
        std::vector<u32> hidden;  // ids
        std::vector<RuleDef> rules;
        FrSize want;
    } cases[] = {
        {"no rules", {}, {}, {}, {0, 0}},
        {"left and right in one row",
         {{40, 10}, {60, 10}},
         {},
         {{1, 0x100, 0}, {2, 0x800 | 0x200, 0}},
         {100 + kGap, 10}},
        {"left, right and centred",
         {{40, 10}, {60, 10}, {20, 10}},
         {},
         {{1, 0x100, 0}, {2, 0x800 | 0x200, 0}, {3, 0x800, 0}},
         {20 + 2 * 60 + 2 * kGap, 10}},
        {"a hidden child with 0x4000000 takes no space",
         {{40, 10}, {60, 10}},
         {2},
         {{1, 0x100, 0}, {2, 0x800 | 0x200 | 0x4000000, 0}},
         {40, 10}},
        {"a hidden child without it does",
         {{40, 10}, {60, 10}},
         {2},
         {{1, 0x100, 0}, {2, 0x800 | 0x200, 0}},
         {100 + kGap, 10}},
        {"stacked bottom and top",
         {{40, 10}, {40, 30}},
         {},
         {{1, 0x100 | 0x40, 0}, {2, 0x800 | 0x100 | 0x400, 0}},
         {40, 40 + kGap}},
        {"zero height in the measuring pass",
         {{40, 10}},
         {},
         {{1, 0x100 | 0x40000, 0}},
         {40, 0}},
        {"beside its reference, relative to the parent",
         {{40, 10}, {30, 10}},
         {},
         {{1, 0x100 | 0x40, 0}, {2, 0x800 | 0x200 | 0x40 | 0x02, 1}},
         {40 + 30 + kGap, 10}},
    };
    for (const auto& c : cases) {
        preferred.clear();
        FrHandle p = Parent(300, 200);
        std::vector<FrHandle> kids;
        for (u32 i = 0; i < c.children.size(); ++i)
            kids.push_back(Child(p, i + 1, c.children[i]));
        // Ids count from 1 and the vector from 0.
        for (u32 id : c.hidden)
            FrFrameShow(kids[id - 1], 0);
        for (const RuleDef& r : c.rules)
            FrFrameAddLayoutRule(p, r.target, r.flags, r.reference);
        FrSize got{};
        // Measures directly, without a relayout pass; the offer equals the parent's own size.
        FrFrameMeasure(&got, p, FrSize{300, 200});
        EXPECT_EQ(N(got.width) + " x " + N(got.height),
                  N(c.want.width) + " x " + N(c.want.height))
            << c.what;
        FrFrameDestroy(p);
    }
}

TEST_F(FrLayoutRuleTest, WindowsAreSkippedWhenMeasuredAndOffsetsShift) {
    FrHandle p = Parent(300, 200);
    FrHandle a = Child(p, 1, {40, 10});
    FrHandle w = Child(p, 2, {500, 500}, FR_STYLE_WINDOW);
    FrFrameAddLayoutRule(p, 1, 0x100 | 0x40 | 0x2000000, 0);
    // The second argument is the position of the rule in the parent's list, so the rule has to be
    // added first. With 0x2000000 the first pair is an offset.
    FrLayoutRuleSetPairs(p, 0, FrPoint{5, 7}, FrPoint{0, 0});
    FrFrameAddLayoutRule(p, 2, 0x800 | 0x200, 0);
    // The window is skipped; the cell reaches from its corner to the
    // shifted child.
    FrSize got{};
    FrFrameMeasure(&got, p, FrSize{300, 200});
    // 5 + 40 = 45 wide and 7 + 10 = 17 high; the 500 x 500 window adds nothing.
    EXPECT_EQ(N(got.width) + " x " + N(got.height), "45 x 17");
    FrRectRelayoutPass();
    EXPECT_EQ(Placed(a), "5 7 40 10");
    // A window is offered 1 x 1.
    FrSize size{};
    FrFrameGetGeometry(w, nullptr, &size, nullptr, nullptr);
    EXPECT_EQ(N(size.width) + " x " + N(size.height), "1 x 1");
}

// What the pairs mean depends on the flags. With neither limit flag the first pair is the size
// itself. 0x1000000 makes it a lower limit: 40 rises to 80, while 20 is already above 5. 0x800000
// makes it an upper limit, and a 0 in it leaves that axis free: 200 falls to 120 and the height
// stays 20. With both flags the first pair is the lower and the second the upper limit.
TEST_F(FrLayoutRuleTest, LimitsAndFixedSizes) {
    const struct {
        const char* what;
        u32 flags;
        FrPoint first, second;
        FrSize prefers;
        std::string want;
    } cases[] = {
        {"fixed size", 0x100 | 0x40, {50, 30}, {0, 0}, {40, 20}, "0 0 50 30"},
        {"lower limit", 0x100 | 0x40 | 0x1000000, {80, 5}, {0, 0}, {40, 20}, "0 0 80 20"},
        {"upper limit of the offer", 0x100 | 0x40 | 0x800000, {120, 0}, {0, 0}, {200, 20},
         "0 0 120 20"},
        {"both limits: the upper from the second pair", 0x100 | 0x40 | 0x800000 | 0x1000000,
         {10, 10}, {150, 0}, {200, 20}, "0 0 150 20"},
        {"a fill takes the available width before the limit", 0x100 | 0x40 | 0x10000 | 0x800000,
         {120, 0}, {0, 0}, {40, 20}, "0 0 300 20"},
    };
    for (const auto& c : cases) {
        preferred.clear();
        FrHandle p = Parent(300, 200);
        FrHandle a = Child(p, 1, c.prefers);
        FrFrameAddLayoutRule(p, 1, c.flags, 0);
        FrLayoutRuleSetPairs(p, 0, c.first, c.second);
        FrRectRelayoutPass();
        EXPECT_EQ(Placed(a), c.want) << c.what;
        FrFrameDestroy(p);
    }
}

TEST_F(FrLayoutRuleTest, FillOfNegativeRoomIsMeasured) {
    // Centred on a missing reference shifted past the right edge: the room
    // is 2 x (80 - 100) wide. The child takes its own width and stays inside.
    FrHandle p = Parent(80, 100);
    FrHandle a = Child(p, 1, {30, 20});
    FrHandle b = Child(p, 2, {30, 20});
    // Places the first child in the corner; the second rule does not refer to it, as its reference
    // 9 does not exist.
    FrFrameAddLayoutRule(p, 1, 0x100 | 0x40, 0);
    FrFrameAddLayoutRule(p, 2, 0x2000000 | 0x10000 | 0x80, 9);
    FrLayoutRuleSetPairs(p, 1, FrPoint{100, 0}, FrPoint{0, 0});
    FrRectRelayoutPass();
    EXPECT_EQ(Placed(a), "0 0 30 20");
    // Pushed back inside the parent: 80 - 30 = 50.
    EXPECT_EQ(Placed(b), "50 0 30 20");
}

// Random rule lists: nothing fatal, no negative size, and a child that
// fits its parent lies inside it.
TEST_F(FrLayoutRuleTest, RandomRuleLists) {
    // The seed is fixed, so a round that fails can be run again from its number.
    std::mt19937 rng(46);
    // Gives 0 to n - 1; n must not be 0.
    auto pick = [&](u32 n) { return u32(rng() % n); };
    const u32 bits[] = {0x01,    0x02,     0x04,     0x08,     0x10,      0x20,     0x40,
                        0x80,    0x100,    0x200,    0x400,    0x800,     0x10000,  0x20000,
                        0x40000, 0x80000,  0x100000, 0x200000, 0x400000,  0x800000, 0x1000000,
                        0x2000000, 0x4000000};
    for (int round = 0; round < 2000; ++round) {
        preferred.clear();
        float pw = float(1 + pick(400)), ph = float(1 + pick(300));
        FrHandle p = Parent(pw, ph);
        u32 count = 1 + pick(6);
        std::vector<FrHandle> kids;
        for (u32 id = 1; id <= count; ++id) {
            // About one child in ten is a window and one in five is hidden, so both kinds get
            // mixed with ordinary ones.
            u32 style = pick(10) == 0 ? u32(FR_STYLE_WINDOW) : 0u;
            kids.push_back(Child(p, id, FrSize{float(1 + pick(300)), float(1 + pick(300))}, style));
            if (pick(5) == 0)
                FrFrameShow(kids.back(), 0);
        }
        u32 rules = 1 + pick(8);
        for (u32 i = 0; i < rules; ++i) {
            u32 flags = 0;
            // Joins up to four flags; the same one may be drawn twice, and none at all is possible
            // too.
            for (u32 k = 0, n = pick(5); k < n; ++k)
                flags |= bits[pick(std::size(bits))];
            // A third of the rules refer to the previous one. The others draw from 0 to count + 1,
            // so ids that belong to no child turn up as well, and the same goes for the target
            // below.
            u32 ref = pick(3) == 0 ? 0xFFFFFFFFu : pick(count + 2);
            FrFrameAddLayoutRule(p, pick(count + 2), flags, ref);
            // Rule i was added just above, so the index is valid.
            FrLayoutRuleSetPairs(p, i, FrPoint{float(pick(200)), float(pick(200))},
                                 FrPoint{float(pick(200)), float(pick(200))});
        }
        FrRectRelayoutPass();
        FrSize need{};
        FrFrameMeasure(&need, p, FrSize{pw, ph});
        EXPECT_GE(need.width, 0) << round;
        EXPECT_GE(need.height, 0) << round;
        // The size checks hold for every child. Windows, hidden children and those larger than the
        // parent are left out only of the position checks that follow.
        for (FrHandle k : kids) {
            FrPoint pos{};
            FrSize size{};
            FrFrameGetGeometry(k, &pos, &size, nullptr, nullptr);
            EXPECT_GE(size.width, 0) << round;
            EXPECT_GE(size.height, 0) << round;
            // A hidden child may be given 0 x 0 (0x4000000) and then takes
            // its own size where it was put.
            if (FrFrameTestStyle(k, FR_STYLE_WINDOW) || !FrFrameIsShown(k) || size.width > pw ||
                size.height > ph)
                continue;
            // The margin of 0.01 allows for rounding in the float arithmetic.
            EXPECT_GE(pos.x, -0.01f) << round;
            EXPECT_GE(pos.y, -0.01f) << round;
            EXPECT_LE(pos.x + size.width, pw + 0.01f) << round;
            EXPECT_LE(pos.y + size.height, ph + 0.01f) << round;
        }
        FrFrameDestroy(p);
    }
}

}  // namespace
