// Frame rectangles: anchors, the relayout pass, applying, hit testing.
#include <cmath>
#include <map>
#include <random>

#include "tests/Engine/Frame/FrTestKit.h"

using namespace frtest;
using Log = std::vector<std::string>;

namespace {

// Builds small trees of frames, runs the relayout pass and checks the rectangles and the messages
// it sent. Setters only record what is wanted; the pass works out rectangles and tells the frames.
// In the log the letter stands for the class (A is 0), the number after @ is the handle, and the
// one after the colon the message.
class FrRectTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        FrScreenSetSize(1024, 768);
        // Settles the screen's own layout and drops its messages, so each test starts with an
        // empty queue and log.
        FrRectRelayoutPass();
        TakeLog();
    }
    FrRect Rel(FrHandle f) {  // frame rectangle relative to the parent's client
        FrFrameRecord* rec = FrHandleToRecord(f);
        const FrRect& p = FrRelationParent(&rec->relation)->rect.client;
        const FrRect& r = rec->rect.frame;
        // All four sides are taken from the parent's bottom-left client corner, so margins and
        // scrolling of outer frames drop out of the expected numbers.
        return FrRect{r.left - p.left, r.bottom - p.bottom, r.right - p.left, r.top - p.bottom};
    }
    FrHandle Box(FrHandle parent, int cls, float x, float y, float w, float h, u32 style = 0) {
        FrHandle f = Make(parent, cls, 0, style);
        FrFrameSetRect(f, FrPoint{x, y}, FrSize{w, h});
        return f;
    }
    // Placement messages only: "A@3:45".
    Log Placements() {
        Log out;
        for (const std::string& s : TakeLog()) {
            // 45 reports a size and 42 a placement. A first placement sends both, 45 first.
            if (s.ends_with(":45") || s.ends_with(":42"))
                out.push_back(s);
        }
        return out;
    }
};

void ExpectRect(const FrRect& r, float l, float b, float rt, float t) {
    // Compares floats to within a few units in the last place, as anchoring and snapping do not
    // give exact values.
    EXPECT_FLOAT_EQ(r.left, l);
    EXPECT_FLOAT_EQ(r.bottom, b);
    EXPECT_FLOAT_EQ(r.right, rt);
    EXPECT_FLOAT_EQ(r.top, t);
}

TEST_F(FrRectTest, AnchorsAndSetters) {
    // A class that wants 30 x 20 when measured.
    OnMessage(1, [](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        // Answers through the record's pointer and still returns nullopt, so the message counts as
        // unhandled.
        if (m->id == FR_MSG_MEASURE)
            *reinterpret_cast<FrMeasureRecord*>(w)->wanted = FrSize{30, 20};
        return std::nullopt;
    });
    FrHandle wide = Box(0, 0, 100, 100, 100, 100);
    FrHandle narrow = Box(0, 0, 300, 100, 15, 100);
    FrRectRelayoutPass();  // setters read the parent's present client size
    FrHandle byDefault = Make(wide, 1);
    FrHandle set = Box(wide, 0, 5, 5, 20, 10);
    // 10 from the left and 10 from the right, 0 from bottom and top. In a parent 100 wide that
    // gives 10..90. In one 15 wide the right side would fall at 5, left of 10, so it is held at 10
    // and the width is 0.
    FrLayoutBlock lr{FR_ANCHOR_LEFT | FR_ANCHOR_RIGHT | FR_ANCHOR_BOTTOM | FR_ANCHOR_TOP, 10, 0, 10, 0};
    FrHandle lrWide = Make(wide, 0), lrNarrow = Make(narrow, 0);
    FrFrameSetLayout(lrWide, &lr);
    FrFrameSetLayout(lrNarrow, &lr);
    FrHandle right = Make(wide, 0);
    // The position is still counted from the bottom-left whatever the anchors are. The anchors say
    // which sides hold when something is resized later.
    FrFrameSetRectEx(right, FrPoint{60, 0}, FrSize{30, 40}, FR_ANCHOR_RIGHT | FR_ANCHOR_TOP);
    FrHandle centred = Make(wide, 0);
    FrFrameSetRectEx(centred, FrPoint{40, 45}, FrSize{20, 10}, 0);
    FrRectRelayoutPass();

    struct Case {
        const char* what;
        FrHandle frame;
        FrRect want;
    };
    const Case cases[] = {
        {"default anchors, no form: measured, at the bottom-left", byDefault, {0, 0, 30, 20}},
        {"SetRect (5, 5) size (20, 10)", set, {5, 5, 25, 15}},
        {"left and right 10/10 in 100", lrWide, {10, 0, 90, 100}},
        {"left and right 10/10 in 15: no width", lrNarrow, {10, 0, 10, 100}},
        {"right and top", right, {60, 0, 90, 40}},
        {"centred", centred, {40, 45, 60, 55}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrRect r = Rel(c.frame);
        ExpectRect(r, c.want.left, c.want.bottom, c.want.right, c.want.top);
    }
    FrLayoutBlock got;
    FrFrameGetLayout(set, &got);
    // A plain SetRect comes down to left and bottom anchors.
    EXPECT_EQ(got.flags, u32(FR_ANCHOR_LEFT | FR_ANCHOR_BOTTOM));

    // Resizing keeps the anchored side or the centre.
    FrFrameSetWidth(right, 50);
    FrFrameSetSize(centred, FrSize{40, -5});
    FrFrameSetHeight(set, 30);
    FrRectRelayoutPass();
    // The right side stays at 90, so a width of 50 moves the left side from 60 to 40.
    ExpectRect(Rel(right), 40, 0, 90, 40);
    // Width 40 about x = 50 gives 30..70. The height of -5 comes out as 1, hence 49.5..50.5.
    ExpectRect(Rel(centred), 30, 49.5f, 70, 50.5f);  // the centre stays
    // Anchored at the bottom, so the new height of 30 goes upwards from 5.
    ExpectRect(Rel(set), 5, 5, 25, 35);
    // Placed by its top-left corner, counted down from the parent's top.
    FrRectSetTopLeft(FrHandleToRecord(set), 7, 10);
    // A minimum size wins over a smaller measured size.
    FrFrameSetMinSize(byDefault, 40, 5);
    FrRectRelayoutPass();
    // 10 down from the parent's top of 100 puts the top at 90. With the height of 30 the bottom is
    // at 60.
    ExpectRect(Rel(set), 7, 60, 27, 90);
    // The minimum works on each axis by itself: the width rises from 30 to 40, while the measured
    // height of 20 is above 5 and stays.
    ExpectRect(Rel(byDefault), 0, 0, 40, 20);
    FrSize min;
    EXPECT_EQ(FrFrameGetMinSize(&min, byDefault)->width, 40);
    FrPoint pos;
    FrSize size, parentSize;
    FrFrameGetGeometry(set, &pos, &size, &parentSize, nullptr);
    EXPECT_EQ(pos.x, 7);
    EXPECT_EQ(size.height, 30);
    EXPECT_EQ(parentSize.width, 100);
}

TEST_F(FrRectTest, WindowsComeBackOnScreenAndCentreWhenModal) {
    FrHandle w = Box(0, 0, 1000, 700, 100, 100, FR_STYLE_WINDOW);
    FrHandle modal = Box(0, 0, 0, 0, 200, 100, FR_STYLE_WINDOW | FR_STYLE_MODAL);
    FrRectRelayoutPass();
    // Pushed back by the overhang: 1024 - 100 = 924 and 768 - 100 = 668.
    ExpectRect(FrHandleToRecord(w)->rect.frame, 924, 668, 1024, 768);
    // The given position of 0,0 is ignored: (1024 - 200) / 2 = 412 and (768 - 100) / 2 = 334.
    ExpectRect(FrHandleToRecord(modal)->rect.frame, 412, 334, 612, 434);
    FrFrameSetPos(w, FrPoint{-50, -20});
    FrRectRelayoutPass();
    ExpectRect(FrHandleToRecord(w)->rect.frame, 0, 0, 100, 100);
}

TEST_F(FrRectTest, QueueingAnUnchangedFrameGivesResizedButNotPlaced) {
    FrHandle f = Box(0, 0, 10, 10, 50, 50);
    FrRectRelayoutPass();
    EXPECT_EQ(Placements(), (Log{"A@2:45", "A@2:42"}));
    FrFrameQueueLayout(f);
    FrRectRelayoutPass();
    EXPECT_EQ(Placements(), (Log{"A@2:45"}));
    FrRectRelayoutPass();
    EXPECT_EQ(Placements(), Log{});
}

TEST_F(FrRectTest, ClippedOutsideTheParentsVisibleRectangle) {
    FrHandle viewport = Box(0, 0, 100, 100, 100, 100, FR_STYLE_CUSTOM_DRAW);
    FrHandle inside = Box(viewport, 0, 10, 10, 10, 10);
    // On screen this is 300..310, wholly to the right of the viewport's 100..200.
    FrHandle outside = Box(viewport, 0, 200, 10, 10, 10);
    FrHandle below = Box(outside, 0, 1, 1, 2, 2);
    FrRectRelayoutPass();
    EXPECT_EQ(FrRecordTestState(FrHandleToRecord(inside), FR_STATE_CLIPPED), 0u);
    EXPECT_EQ(FrRecordTestState(FrHandleToRecord(outside), FR_STATE_CLIPPED), FR_STATE_CLIPPED);
    // The frame is hidden through its parent, which is the one that was clipped.
    EXPECT_EQ(FrFrameIsShownInTree(below), 0u);
    FrFrameSetPos(outside, FrPoint{50, 50});
    FrRectRelayoutPass();
    EXPECT_EQ(FrRecordTestState(FrHandleToRecord(outside), FR_STATE_CLIPPED), 0u);
    FrRect visible;
    FrFrameGetVisibleRect(&visible, inside);
    // The visible rectangle is the whole viewport, not the child's own 10 x 10.
    ExpectRect(visible, 100, 100, 200, 200);
}

TEST_F(FrRectTest, HitTestEdgesAndClassAnswers) {
    FrHandle f = Box(0, 0, 5, 5, 20, 10);
    FrRectRelayoutPass();
    FrFrameRecord* rec = FrHandleToRecord(f);
    struct Case {
        float x, y;
        u32 hit;
    };
    // The frame covers 5..25 by 5..15. Left and bottom belong to it, right and top do not, so
    // touching neighbours never both claim a point.
    const Case cases[] = {{5, 5, 1},       {5, 14.9f, 1},  {24.9f, 5, 1}, {25, 10, 0},
                          {10, 15, 0},     {4.9f, 10, 0},  {10, 4.9f, 0}, {2000, 10, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(FrRectHitTest(rec, c.x, c.y), c.hit) << c.x << ", " << c.y;
    // A class may answer with its own value, as nonclient zones do.
    OnMessage(0, [](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        auto* hit = reinterpret_cast<FrHitRecord*>(w);
        // The record's x is relative to the frame: 6 - 5 = 1 gets the class's answer, 10 - 5 = 5
        // does not.
        if (m->id == FR_MSG_HIT_TEST_FRAME && hit->x < 2)
            *hit->result = 7;
        return std::nullopt;
    });
    TakeLog();
    EXPECT_EQ(FrRectHitTest(rec, 6, 6), 7u);
    EXPECT_EQ(FrRectHitTest(rec, 10, 6), 1u);
    // 15 is the frame test and 14 a second question. The first point was settled by the 7, so 14
    // was sent just for the second point.
    EXPECT_EQ(TakeLog(), (Log{"A@2:15", "A@2:15", "A@2:14"}));
}

TEST_F(FrRectTest, MarginsShapeTheClientAndScrollOffsetsRound) {
    OnMessage(0, [](const FrMessage* m, FrParam, FrParam l) -> std::optional<u32> {
        if (m->id == FR_MSG_MARGINS)
            *reinterpret_cast<FrRect*>(l) = FrRect{2, 3, 4, 5};
        return std::nullopt;
    });
    FrHandle p = Box(0, 0, 100, 100, 100, 100);
    FrHandle child = Box(p, 1, 0, 0, 10, 10);
    FrRectRelayoutPass();
    // The margins are left, bottom, right, top: 100 + 2, 100 + 3, 200 - 4, 200 - 5.
    ExpectRect(FrHandleToRecord(p)->rect.client, 102, 103, 196, 195);
    ExpectRect(FrHandleToRecord(child)->rect.frame, 102, 103, 112, 113);

    FrFrameSetScroll(p, FrPoint{0.4f, 0.6f});
    EXPECT_EQ(FrHandleToRecord(p)->rect.scrollX, 0);
    EXPECT_EQ(FrHandleToRecord(p)->rect.scrollY, 1);
    EXPECT_EQ(FrRecordTestState(FrHandleToRecord(p), FR_STATE_SCROLLED), FR_STATE_SCROLLED);
    FrRectRelayoutPass();
    // The child moves by the rounded offset of 1, from 103 to 104, not by 0.6.
    ExpectRect(FrHandleToRecord(child)->rect.frame, 102, 104, 112, 114);
    TakeLog();
    // Rounds to (0, 1) again, the offset already in force.
    FrFrameSetScroll(p, FrPoint{0.2f, 1.2f});
    FrRectRelayoutPass();
    EXPECT_EQ(TakeLog(), Log{});  // nothing was queued
}

TEST_F(FrRectTest, RelayoutOrderAndAFrameDyingInsideResized) {
    FrHandle p = Box(0, 0, 0, 0, 100, 100);
    FrHandle a = Box(p, 1, 0, 0, 10, 10);
    FrHandle dies = Box(p, 2, 20, 0, 10, 10);
    FrHandle orphan = Box(dies, 1, 0, 0, 5, 5);
    FrHandle b = Box(p, 1, 40, 0, 10, 10);
    OnMessage(2, [](const FrMessage* m, FrParam, FrParam) -> std::optional<u32> {
        // The frame destroys itself while the pass is still working on it, so the pass must not
        // touch its record after this message.
        if (m->id == FR_MSG_RESIZED)
            FrFrameDestroy(m->frame);
        return std::nullopt;
    });
    TakeLog();
    FrRectRelayoutPass();
    // Parents come before children and siblings in the order they were made. C@4 hears 45 but no
    // 42, as it died in between; its child 5 hears nothing; and the pass still goes on to 6.
    EXPECT_EQ(Placements(), (Log{"A@2:45", "A@2:42", "B@3:45", "B@3:42", "C@4:45", "B@6:45",
                                 "B@6:42"}));
    EXPECT_EQ(FrFrameIsValid(dies), 0u);
    EXPECT_EQ(FrFrameIsValid(orphan), 0u);
    (void)a;
    (void)b;
}

TEST_F(FrRectTest, FramesWaitForTheirParentsFirstPlacement) {
    FrHandle p = Make(0, 0);
    FrHandle c = Box(p, 1, 1, 1, 5, 5);
    FrHandle g = Box(c, 2, 1, 1, 2, 2);
    // The child was queued first; it waits until its parent is placed.
    FrRectResetLayout(FrHandleToRecord(c));
    FrFrameSetRect(p, FrPoint{10, 10}, FrSize{50, 50});
    FrRectRelayoutPass();
    // 10 + 1 + 1 = 12: each level was placed after its parent, although the child was queued
    // first.
    ExpectRect(FrHandleToRecord(g)->rect.frame, 12, 12, 14, 14);
    EXPECT_EQ(FrRecordTestState(FrHandleToRecord(g), FR_STATE_LAID_OUT), FR_STATE_LAID_OUT);
    // A parent whose first placement leaves its rectangles all zero still
    // brings back the child that waited for it.
    FrHandle empty = Make(0, 0);
    FrHandle waiting = Box(empty, 1, 3, 4, 5, 6);
    FrRectQueue(FrHandleToRecord(empty), false);  // behind its child
    FrRectRelayoutPass();
    // Placed at 3,4 with its full size although the parent is 0 x 0. Clipping does not change the
    // frame rectangle.
    ExpectRect(FrHandleToRecord(waiting)->rect.frame, 3, 4, 8, 10);
}

TEST_F(FrRectTest, UpdateLayoutNotifiesAndQueuesParentAndSelf) {
    FrHandle p = Box(0, 1, 0, 0, 100, 100);
    FrHandle sized = Box(p, 0, 0, 0, 10, 10, FR_STYLE_QUEUE_PARENT);
    FrHandle unsized = Make(p, 0);
    FrRectRelayoutPass();
    TakeLog();
    FrFrameUpdateLayout(sized);
    // The frame hears 41 itself, then its parent hears 40 with the child's number after the "<".
    // Both carry the reason 4.
    EXPECT_EQ(TakeLog(), (Log{"A@3:41/4", "B@2:40/4<3"}));
    EXPECT_EQ(FrRecordTestState(FrHandleToRecord(p), FR_STATE_FORCE_PLACE), FR_STATE_FORCE_PLACE);
    EXPECT_FALSE(FrHandleToRecord(sized)->rect.relayoutLink.IsLinked());  // it has a size
    FrFrameUpdateLayout(unsized);
    EXPECT_TRUE(FrHandleToRecord(unsized)->rect.relayoutLink.IsLinked());  // it is measured
    FrRectRelayoutPass();
    // p was marked for forced placing, so it hears 45 without having changed. The measured frame
    // was queued too but came out the same, and hears nothing.
    EXPECT_EQ(Placements(), (Log{"B@2:45"}));
    // A layout reset takes the subtree back to unplaced.
    FrRectResetLayout(FrHandleToRecord(p));
    EXPECT_EQ(FrRecordTestState(FrHandleToRecord(sized), FR_STATE_LAID_OUT), 0u);
    FrRectRelayoutPass();
    // Frames reset to unplaced hear 42 again even where they land on the same spot.
    EXPECT_EQ(Placements(), (Log{"B@2:45", "B@2:42", "A@3:45", "A@3:42", "A@4:42"}));
}

TEST_F(FrRectTest, ConversionsAndSnapping) {
    FrHandle a = Box(0, 0, 10, 20, 100, 100);
    FrHandle b = Box(0, 0, 300, 400, 100, 100);
    FrRectRelayoutPass();
    FrPoint p;
    FrFramePointToFrame(&p, a, FrPoint{5, 5}, b);
    // (5, 5) in a is (15, 25) on the screen, and 15 - 300 = -285, 25 - 400 = -375.
    EXPECT_EQ(p.x, -285);
    EXPECT_EQ(p.y, -375);
    FrFrameUnitToLocal(&p, a, FrPoint{0, 1});
    // Unit coordinates run from -1 to 1 across the frame, so 0 is the middle and 1 the far side.
    EXPECT_EQ(p.x, 50);
    EXPECT_EQ(p.y, 100);
    FrScreenSetSize(800, 600);  // a pixel is 1 / 0.9 units
    float px = FrGetPixelSize();
    // A single value snaps upwards, with some tolerance: 0.001 over three pixels stays at three,
    // 0.2 over goes to four.
    EXPECT_FLOAT_EQ(FrSnapToPixel(px * 3 + 0.001f), px * 3);
    EXPECT_FLOAT_EQ(FrSnapToPixel(px * 3 + 0.2f), px * 4);
    // The point version rounds to the nearest pixel instead: 2.4 down to 2, 2.6 up to 3.
    FrSnapPointToPixel(&p, FrPoint{px * 2.4f, px * 2.6f});
    EXPECT_FLOAT_EQ(p.x, px * 2);
    EXPECT_FLOAT_EQ(p.y, px * 3);
}

TEST_F(FrRectTest, DrawTransformMapsTheSnappedVisibleRectangle) {
    FrHandle view = Box(0, 0, 100.3f, 50, 200, 100, FR_STYLE_CUSTOM_DRAW);
    FrRectRelayoutPass();
    FrDrawTransform t;
    FrRectDrawTransform(FrHandleToRecord(view), &t);
    // Visible 100.3..300.3 snaps outwards to 100..301.
    EXPECT_FLOAT_EQ(t.scaleX, 2.0f / 201);
    EXPECT_FLOAT_EQ(t.centreX, 200.5f);
    EXPECT_FLOAT_EQ(t.scaleY, 2.0f / 100);
    EXPECT_FLOAT_EQ(t.centreY, 100);
    EXPECT_FLOAT_EQ(t.viewX, 100);
    EXPECT_FLOAT_EQ(t.viewY, 50);
}

TEST_F(FrRectTest, PerspectiveNearWindowFollowsTheVisibleAspect) {
    FrHandle view = Box(0, 0, 0, 0, 200, 100, FR_STYLE_CUSTOM_DRAW);
    FrHandle empty = Box(0, 0, 0, 0, 0, 0, FR_STYLE_CUSTOM_DRAW);
    FrRectRelayoutPass();
    FrFrameSetPerspective(view, 3.14159265f / 2, 10);
    const FrPerspective& p = FrHandleToRecord(view)->rect.perspective;
    EXPECT_TRUE(p.on);
    // The angle spans the diagonal of the window, not its height. With aspect 2 the halves are
    // 4.47 and 8.94, and the distance from centre to corner is 10 again.
    EXPECT_NEAR(p.halfHeight, 10 / std::sqrt(5.0f), 1e-4);  // tan(45°) * 10 / sqrt(2² + 1)
    EXPECT_NEAR(p.halfWidth, 2 * 10 / std::sqrt(5.0f), 1e-4);
    EXPECT_EQ(p.distance, 10);
    FrFrameSetPerspective(empty, 1, 1);
    // A frame without area has no aspect to work from, so the perspective stays off.
    EXPECT_FALSE(FrHandleToRecord(empty)->rect.perspective.on);
}

using FrRectDeathTest = FrRectTest;

TEST_F(FrRectDeathTest, NullLayoutDestinationIsFatal) {
    FrHandle f = Make(0, 0);
    EXPECT_FR_FATAL(FrFrameGetLayout(f, nullptr), "FrApi");
    // An angle of zero is refused, unlike an empty frame, which is let through.
    EXPECT_FR_FATAL(FrFrameSetPerspective(f, 0, 1), "FrApi");
}

// Random trees: anchors, sizes, margins, scroll offsets and forms.
TEST_F(FrRectTest, RandomTreesPlaceSoundlyAndSettle) {
    // A fixed seed, so a failing round comes up again in the next run.
    std::mt19937 rng(4242);
    auto real = [&](float lo, float hi) { return lo + (hi - lo) * float(rng() % 10001) / 10000.0f; };
    // Filled while a tree is built and read by the handler during the pass. Frames not in it keep
    // their default margins.
    std::map<FrHandle, FrRect> margins;
    OnMessage(0, [&margins](const FrMessage* m, FrParam, FrParam l) -> std::optional<u32> {
        if (m->id == FR_MSG_MARGINS) {
            auto it = margins.find(m->frame);
            if (it != margins.end())
                *reinterpret_cast<FrRect*>(l) = it->second;
        }
        return std::nullopt;
    });
    for (int round = 0; round < 20; ++round) {
        std::vector<FrHandle> frames = {Make(0, 0)};
        for (int i = 0; i < 60; ++i) {
            // Any earlier frame may be the parent, so the trees vary in depth and all hang from
            // frames[0].
            FrHandle parent = frames[rng() % frames.size()];
            u32 style = rng() % 8 == 0 ? u32(FR_STYLE_CUSTOM_DRAW) : 0u;
            if (rng() % 20 == 0)
                style |= FR_STYLE_FILL_PARENT;
            std::u16string name = u"c" + std::u16string(1, char16_t(u'a' + rng() % 6));
            FrHandle f = Make(parent, 0, rng() % 6, style, name.c_str());
            frames.push_back(f);
            switch (rng() % 4) {
            case 0:
                // Negative sizes are drawn on purpose, and the flags run over all 32 values of the
                // low five bits, so contradictory anchors occur as well.
                FrFrameSetRectEx(f, FrPoint{real(-50, 300), real(-50, 300)},
                                 FrSize{real(-10, 200), real(-10, 200)}, rng() % 32);
                break;
            case 1: {
                FrLayoutBlock l{u32(rng() % 32), real(-100, 300), real(-100, 300), real(-100, 300),
                                real(-100, 300)};
                FrFrameSetLayout(f, &l);
                break;
            }
            case 2:
                FrFrameSetMinSize(f, u16(rng() % 50), u16(rng() % 50));
                break;
            default:
                break;  // default anchors: form or measure
            }
            if (rng() % 3 == 0)
                margins[f] = FrRect{real(-5, 40), real(-5, 40), real(-5, 40), real(-5, 40)};
            if (rng() % 5 == 0)
                FrFrameSetScroll(f, FrPoint{real(-30, 30), real(-30, 30)});
        }
        for (int k = 0; k < 3; ++k) {
            FrFormControl controls[4];
            for (u32 i = 0; i < 4; ++i) {
                controls[i] = FrFormControl{i, i32(rng() % 400) - 50, i32(rng() % 400) - 50,
                                            u32(rng() % 300), u32(rng() % 300), u32(rng() % 32), 0,
                                            u32(rng() % 40), u32(rng() % 40)};
            }
            std::u16string form = u"form" + std::u16string(1, char16_t(u'0' + k));
            // Registered after the frames exist, on three random owners, which may coincide.
            FrFormRegister(frames[rng() % frames.size()], form.c_str(),
                           FrSize{real(0, 500), real(0, 500)}, 4, controls);
        }
        FrRectRelayoutPass();
        for (FrHandle f : frames) {
            if (!FrFrameIsValid(f))
                continue;
            const FrRectPart& r = FrHandleToRecord(f)->rect;
            // Whatever the input, no rectangle may be inside out. Insets and margins larger than
            // the frame have to end at zero size.
            for (const FrRect* x : {&r.frame, &r.client, &r.visible}) {
                EXPECT_LE(x->left, x->right) << "frame " << f;
                EXPECT_LE(x->bottom, x->top) << "frame " << f;
            }
        }
        // Queued again without changes: no frame hears of a placement.
        for (FrHandle f : frames)
            FrRectQueue(FrHandleToRecord(f), false);
        // Drops the messages of the first pass, so what follows comes from the second one.
        TakeLog();
        FrRectRelayoutPass();
        EXPECT_EQ(Placements(), Log{}) << "round " << round;
        // Destroying the first frame takes the round's whole tree with it.
        FrFrameDestroy(frames[0]);
        FrHandleReleaseDeferred();
        // The keys are handles of destroyed frames. Kept, they could give their margins to a later
        // frame with the same number.
        margins.clear();
    }
}

}  // namespace
