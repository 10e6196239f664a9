// Hand placement of child frames: sizing precedence, placement, consuming
// space, measuring, insets and misuse.
#include <optional>

#include "Engine/Frame/FrMargins.h"
#include "tests/Engine/Frame/FrTestKit.h"

using namespace frtest;

namespace {

// The hook installed in SetUp answers every measure of a class 0 frame with this one value, so a
// test that mixes child sizes must call Child right before the call that should see that size.
FrSize g_preferred;
// Holds the room from the latest measure message. Child does not reset it, so read it only after a
// call that really asks the frame.
FrSize g_offered;
// Counts measure messages since the last Child call; 0 after a placement proves that both sizes
// were settled without asking the frame.
int g_queries;

// The parent is made with class 1 and the children with class 0, so measures sent to the parent
// are not counted by the hook.
class FrMarginsTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        FrScreenSetSize(1024, 768);
        // Class A answers the measure message with g_preferred and counts it.
        OnMessage(0, [](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id == FR_MSG_MEASURE) {
                ++g_queries;
                // The parameter carries the record's address as an integer, and the answer goes
                // out through the record's wanted pointer, not through the return value.
                auto* r = reinterpret_cast<FrMeasureRecord*>(w);
                g_offered = FrSize{r->offeredWidth, r->offeredHeight};
                *r->wanted = g_preferred;
            }
            return std::nullopt;
        });
        K().logging = false;
        parent = Make(0, 1);
        // The parent sits at (10, 10) rather than at the origin, so mixing up parent and screen
        // coordinates shows in the expected rectangles.
        FrFrameSetRect(parent, FrPoint{10, 10}, FrSize{500, 500});
        FrRectRelayoutPass();
    }
    FrHandle Child(FrSize preferred) {
        g_preferred = preferred;
        g_queries = 0;
        return Make(parent, 0);
    }
    // Runs the layout pass first, because the rectangles are read straight from the records. The
    // result holds edges, not a size, measured from the lower left corner of the parent's client.
    FrRect Placed(FrHandle f) {  // relative to the parent's client
        FrRectRelayoutPass();
        FrFrameRecord* rec = FrHandleToRecord(f);
        const FrRect& p = FrHandleToRecord(parent)->rect.client;
        const FrRect& r = rec->rect.frame;
        return FrRect{r.left - p.left, r.bottom - p.bottom, r.right - p.left, r.top - p.bottom};
    }
    FrHandle parent = 0;
};

// Compares within a few units in the last place, so the subtraction in Placed need not be exact to
// the bit.
void ExpectRect(const FrRect& r, FrRect want) {
    EXPECT_FLOAT_EQ(r.left, want.left);
    EXPECT_FLOAT_EQ(r.bottom, want.bottom);
    EXPECT_FLOAT_EQ(r.right, want.right);
    EXPECT_FLOAT_EQ(r.top, want.top);
}

// Runs each row twice, with MarginsPlace on one child and MarginsMeasure on another; both must
// leave the same room, but only the first may move its frame. In the rows, 0x01 and 0x10 mean
// bottom and top, 0x04 and 0x08 left and right, 0x02 centres, 0x20 and 0x40 fill width and height,
// and 0x80 and 0x100 take the frame's width or height out of the room.
TEST_F(FrMarginsTest, PlacementTable) {
    struct Case {
        const char* what;
        FrRect rect;
        u32 flags;
        std::optional<MarginsSizeSpec> spec;
        FrSize preferred;
        FrRect want;  // x, y, width, height
        // The room left afterwards, given as edges, unlike want, which reuses the edge fields for
        // a position and a size.
        FrRect rectAfter;
        int queries;
    };
    // In the size word, 0x01 and 0x08 fix width and height, 0x02 caps the width, 0x04 and 0x20
    // raise width and height. One width value serves whichever bits are set.
    auto spec = [](u32 f, float w, float h = 0) { return MarginsSizeSpec{f, w, h, 0, 0, 0, 0}; };
    // In the second row the wanted 60 is raised to 100, so the frame starts at 200 - 100 = 100 and
    // the room's right edge moves to 100. A consumed fill without a side closes the room at its
    // middle: 10 to 110 becomes 60 to 60. Over-wide frames keep their size: 150 right-aligned in
    // 100 starts at -50, while the room's right edge stops at 0.
    const Case cases[] = {
        // A header across the top, then a box at the bottom right beside it.
        {"top, fill width, consume height", {0, 0, 200, 100}, 0x130, {}, {50, 20},
         {0, 80, 200, 20}, {0, 0, 200, 80}, 1},
        {"bottom right, consume width, at least 100", {0, 0, 200, 80}, 0x089, spec(0x04, 100),
         {60, 30}, {100, 0, 100, 30}, {0, 0, 100, 80}, 1},
        {"at most 50 of 80", {0, 0, 200, 100}, 0x005, spec(0x02, 50), {80, 10},
         {0, 0, 50, 10}, {0, 0, 200, 100}, 1},
        {"at most 50 of 30", {0, 0, 200, 100}, 0x005, spec(0x02, 50), {30, 10},
         {0, 0, 30, 10}, {0, 0, 200, 100}, 1},
        {"fixed beats the limit, wanting 80", {0, 0, 200, 100}, 0x005, spec(0x03, 50), {80, 10},
         {0, 0, 50, 10}, {0, 0, 200, 100}, 1},
        {"fixed beats the limit, wanting 30", {0, 0, 200, 100}, 0x005, spec(0x03, 50), {30, 10},
         {0, 0, 50, 10}, {0, 0, 200, 100}, 1},
        {"upper limit beats the lower", {0, 0, 200, 100}, 0x005, spec(0x06, 50), {80, 10},
         {0, 0, 50, 10}, {0, 0, 200, 100}, 1},
        {"height limits", {0, 0, 200, 100}, 0x005, spec(0x20, 0, 40), {10, 25},
         {0, 0, 10, 40}, {0, 0, 200, 100}, 1},
        {"fill beats fixed", {0, 0, 200, 100}, 0x025, spec(0x01, 50), {10, 10},
         {0, 0, 200, 10}, {0, 0, 200, 100}, 1},
        {"centred only", {0, 0, 100, 100}, 0x002, {}, {20, 10}, {40, 45, 20, 10},
         {0, 0, 100, 100}, 1},
        {"centred across, top", {0, 0, 100, 100}, 0x012, {}, {20, 10}, {40, 90, 20, 10},
         {0, 0, 100, 100}, 1},
        {"fill width and consume it", {10, 0, 110, 50}, 0x0A1, {}, {20, 10},
         {10, 0, 100, 10}, {60, 0, 60, 50}, 1},
        {"fill height and consume it", {0, 10, 50, 30}, 0x144, {}, {20, 10},
         {0, 10, 20, 20}, {0, 20, 50, 20}, 1},
        // Over-wide frames: nothing clamps the offset, no side passes the other.
        {"left, wider than the room", {0, 0, 100, 50}, 0x085, {}, {150, 10},
         {0, 0, 150, 10}, {100, 0, 100, 50}, 1},
        {"right, wider than the room", {0, 0, 100, 50}, 0x089, {}, {150, 10},
         {-50, 0, 150, 10}, {0, 0, 0, 50}, 1},
        {"centred, wider and taller", {0, 0, 100, 50}, 0x002, {}, {150, 70},
         {-25, -10, 150, 70}, {0, 0, 100, 50}, 1},
        {"top, taller, consuming", {0, 0, 100, 50}, 0x114, {}, {10, 70},
         {0, -20, 10, 70}, {0, 0, 100, 0}, 1},
        // Settled sizes: the frame is not asked.
        {"fixed both", {0, 0, 100, 50}, 0x005, spec(0x09, 30, 20), {1, 1}, {0, 0, 30, 20},
         {0, 0, 100, 50}, 0},
        {"fill both", {0, 0, 100, 50}, 0x060, {}, {1, 1}, {0, 0, 100, 50}, {0, 0, 100, 50}, 0},
        {"fill width, fixed height", {0, 0, 100, 50}, 0x030, spec(0x08, 0, 12), {1, 1},
         {0, 38, 100, 12}, {0, 0, 100, 50}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrHandle f = Child(c.preferred);
        // Rectangle and size record are copied because the calls write into them, and the
        // measuring half below needs the row's values again.
        FrRect rect = c.rect;
        std::optional<MarginsSizeSpec> s = c.spec;
        MarginsPlace(f, c.flags, &rect, s ? &*s : nullptr);
        EXPECT_EQ(g_queries, c.queries);
        ExpectRect(rect, c.rectAfter);
        if (s)
            ExpectRect(FrRect{s->x, s->y, s->resultWidth, s->resultHeight}, c.want);
        const FrRect& w = c.want;
        // Turns position and size into edges: {100, 0, 100, 30} becomes {100, 0, 200, 30}.
        ExpectRect(Placed(f), FrRect{w.left, w.bottom, w.left + w.right, w.bottom + w.top});
        // Measuring consumes the rectangle the same way and moves nothing.
        FrHandle g = Child(c.preferred);
        // Puts the second child at a known place, 1 to 4 across and 2 to 6 up, so that a move by
        // MarginsMeasure would show.
        FrFrameSetRect(g, FrPoint{1, 2}, FrSize{3, 4});
        rect = c.rect;
        FrSize size{0, 0};
        s = c.spec;
        MarginsMeasure(g, c.flags, &rect, &size, s ? &*s : nullptr);
        ExpectRect(rect, c.rectAfter);
        ExpectRect(Placed(g), FrRect{1, 2, 4, 6});
        // Checked after the layout pass inside Placed, so further measure messages sent by that
        // pass would fail here too.
        EXPECT_EQ(g_queries, c.queries);
        FrFrameDestroy(f);
        FrFrameDestroy(g);
    }
}

// The size is carried from child to child and must start at zero. With children of 10, 20 and 30,
// a consumed axis adds up to 60 while the other keeps the maximum, 30.
TEST_F(FrMarginsTest, MeasureSumsAlongTheStackAndKeepsTheMaximumAcross) {
    // With a size record, its results are written as by a placement.
    const struct {
        u32 flags;
        FrSize want;
    } cases[] = {
        {0x114, {30, 60}},  // stacked from the top, consuming height
        {0x014, {30, 30}},  // not consuming: the tallest
        {0x085, {60, 30}},  // side by side, consuming width
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.flags);
        FrRect rect{0, 0, 200, 200};
        FrSize size{0, 0};
        for (float h : {10.0f, 20.0f, 30.0f}) {
            FrHandle f = Child(FrSize{h, h});
            MarginsSizeSpec spec{};
            MarginsMeasure(f, c.flags, &rect, &size, &spec);
            EXPECT_EQ(spec.resultHeight, h);
        }
        EXPECT_EQ(size.width, c.want.width);
        EXPECT_EQ(size.height, c.want.height);
    }
}

// The room of 10 to 130 by 20 to 100 makes an offer of 120 x 80, and a fixed size replaces its own
// axis. Each row leaves at least one axis open, so the frame is asked and g_offered is fresh.
TEST_F(FrMarginsTest, TheFrameIsOfferedTheRoomOrTheFixedSize) {
    const struct {
        u32 flags;
        MarginsSizeSpec spec;
        FrSize offered;
    } cases[] = {
        {0x005, {0x00, 7, 9, 0, 0, 0, 0}, {120, 80}},
        {0x005, {0x36, 7, 9, 0, 0, 0, 0}, {120, 80}},  // limits offer the room
        {0x005, {0x08, 7, 9, 0, 0, 0, 0}, {120, 9}},
        {0x005, {0x01, 7, 9, 0, 0, 0, 0}, {7, 80}},
    };
    // Iterates by value because the call needs a size record it can write to, and the table is
    // const.
    for (auto c : cases) {
        FrHandle f = Child(FrSize{5, 5});
        FrRect rect{10, 20, 130, 100};
        MarginsPlace(f, c.flags, &rect, &c.spec);
        EXPECT_EQ(g_offered.width, c.offered.width);
        EXPECT_EQ(g_offered.height, c.offered.height);
    }
}

// Left goes before right and bottom before top, and each side stops at the opposite edge as it
// then stands. Taking 40 from both ends of a height of 50 gives the bottom 40 and the top the
// remaining 10, so the sum is 50, not 80.
TEST_F(FrMarginsTest, InsetsStopAtTheOppositeSide) {
    const struct {
        const char* what;
        u32 sides;
        FrRect rect;
        float amount;
        FrRect want;
        FrSize removed;
    } cases[] = {
        {"all four", 0x1D, {0, 0, 100, 50}, 10, {10, 10, 90, 40}, {20, 20}},
        {"other bits ignored", 0x1E4, {0, 0, 100, 50}, 10, {10, 0, 100, 50}, {10, 0}},
        {"bottom runs into top first", 0x11, {0, 0, 100, 50}, 40, {0, 40, 100, 40}, {0, 50}},
        {"left then right", 0x0C, {0, 0, 100, 50}, 70, {70, 0, 70, 50}, {100, 0}},
        {"outwards without limit", 0x0C, {0, 0, 100, 50}, -1000, {-1000, 0, 1100, 50},
         {-2000, 0}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        FrRect r = c.rect;
        MarginsInsetRect(c.sides, &r, c.amount);
        ExpectRect(r, c.want);
        r = c.rect;
        // Starts at 1 and 2 rather than zero to show that the removed amounts are added to the
        // caller's size, not stored over it.
        FrSize size{1, 2};
        MarginsInsetRectSum(c.sides, &r, c.amount, &size);
        ExpectRect(r, c.want);
        EXPECT_EQ(size.width, 1 + c.removed.width);
        EXPECT_EQ(size.height, 2 + c.removed.height);
    }
}

// A death statement runs in a child process, so what it does to r does not reach the next check.
TEST_F(FrMarginsTest, MisuseIsFatal) {
    FrHandle f = Child(FrSize{20, 10});
    FrRect r{0, 0, 100, 100};
    FrSize size{};
    MarginsSizeSpec bad{64, 0, 0, 0, 0, 0, 0};
    MarginsSizeSpec fine{63, 1, 1, 0, 0, 0, 0};
    // Runs in the test process itself and must return. 0x005 consumes nothing, so r still spans 0
    // to 100 both ways for the checks below.
    MarginsPlace(f, 0x005, &r, &fine);  // 63 is the last good word
    const char* empty = "Assertion failed: \r\nFile: Margins\\(";
    // 0x001 names only a vertical side and 0x004 only a horizontal one. The centring bit 0x02
    // satisfies both axes, which is why the placement table can use 0x002 alone.
    EXPECT_DEATH(MarginsPlace(f, 0x001, &r, nullptr),
                 "No horizontal placement flags were specified\\..*File: Margins\\(");
    EXPECT_DEATH(MarginsPlace(f, 0x004, &r, nullptr),
                 "No vertical placement flags were specified\\..*File: Margins\\(");
    // Consuming needs a side or a fill on that axis; compare 0x0A1 in the placement table, which
    // fills the width and is accepted.
    EXPECT_DEATH(MarginsPlace(f, 0x083, &r, nullptr), empty);  // consume width, only centred
    EXPECT_DEATH(MarginsPlace(f, 0x105, &r, &bad), empty);
    FrRect inverted{0, 10, 100, 5};
    EXPECT_DEATH(MarginsPlace(f, 0x005, &inverted, nullptr), empty);
    FrRect narrow{10, 0, 5, 100};
    EXPECT_DEATH(MarginsMeasure(f, 0x005, &narrow, &size, nullptr), empty);
    EXPECT_DEATH(MarginsPlace(0, 0x005, &r, nullptr), empty);
    EXPECT_DEATH(MarginsPlace(f, 0x005, nullptr, nullptr), empty);
    EXPECT_DEATH(MarginsMeasure(f, 0x005, &r, nullptr, nullptr), empty);
    // 0x1E2 has none of the side bits in 0x1D. Extra bits are ignored, as the inset table shows,
    // but at least one side must be named.
    EXPECT_DEATH(MarginsInsetRect(0x1E2, &r, 1), empty);
    EXPECT_DEATH(MarginsInsetRectSum(0x01, &r, 1, nullptr), empty);
}

}  // namespace
