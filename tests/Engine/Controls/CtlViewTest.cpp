/*
 * Runs a scrolling view around a content frame whose wanted size is whatever the test has put in
 * contentSize, and checks the bars, the viewport and the content position that result. View
 * creates and paints the control, so contentSize must be set before it; a later change takes
 * effect only after FrFrameQueueLayout and Paint. The content's handler records the class messages
 * that the view passes on, and the parent's notification hook records size changes. Frame
 * positions count upwards from the bottom, while vertical scroll positions count downwards from
 * the top of the content.
 */
#include "Engine/Controls/CtlView.h"

#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FrSystem.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

constexpr int kContent = 1;  // class B
// Has to be at or above FR_MSG_CLASS_FIRST, or the content's handler would neither record nor
// answer it.
constexpr u32 kListMessage = 0x50;

class CtlViewTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
        // Stands in for the content's own behaviour. The size is read at each measure message, so
        // a test can change contentSize while the view lives.
        OnMessage(kContent, [this](const FrMessage* m, FrParam w, FrParam l) -> std::optional<u32> {
            if (m->id == FR_MSG_MEASURE) {
                *reinterpret_cast<const FrMeasureRecord*>(w)->wanted = contentSize;
                return 0u;
            }
            if (m->id >= FR_MSG_CLASS_FIRST) {
                got.push_back(m->id);
                gotArgs.push_back({w, l});
                // A distinctive result, by which a test can tell that the content's answer came
                // back through the view.
                return 7u;
            }
            return std::nullopt;
        });
        // The record carries a pointer to the change, which is copied at once because the tests
        // look at it after the notification has returned.
        onNotify = [this](const FrNotifyRecord* n) {
            if (n->code == CTL_VIEW_CONTENT_SIZE)
                changes.push_back(*reinterpret_cast<const CtlViewSizeChange*>(n->first));
        };
    }
    FrHandle View(u32 style, FrSize size) {
        // The view gets a pointer to this member, so it stays valid after View returns; the next
        // call to View overwrites it.
        record = CtlViewContent{0, kProc[kContent], 0};
        FrHandle v = Control(parent, CtlViewProc, style, reinterpret_cast<FrParam>(&record), "view",
                             {0, 0, size.width, size.height});
        Paint();
        return v;
    }
    static FrHandle Child(FrHandle v, u32 id) { return FrFrameGetChild(v, id); }
    static FrSize SizeOf(FrHandle f) {
        FrSize s{};
        FrFrameGetGeometry(f, nullptr, &s, nullptr, nullptr);
        return s;
    }
    static FrPoint PosOf(FrHandle f) {
        FrPoint p{};
        FrFrameGetGeometry(f, &p, nullptr, nullptr, nullptr);
        return p;
    }
    // Reads the offset from the viewport's own record and not from the bar, so that tests can
    // check that the two agree.
    static i32 ScrollY(FrHandle v) {
        return FrHandleToRecord(Child(v, CTL_VIEW_VIEWPORT))->rect.scrollY;
    }
    static CtlViewBarState StateY(FrHandle v) {
        CtlViewBarState s{};
        CtlViewGetScrollY(v, &s);
        return s;
    }
    // Scrolling by wheel or key is spread over ticks, so a position is final only after enough of
    // them. Twenty ticks of 1/64 second make about 0.31 seconds.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            FrTickRecord t{1.0f / 64, 1.0f / 64};
            FrMsgBroadcastInternal(FR_MSG_TICK, reinterpret_cast<FrParam>(&t), 0);
        }
    }

    FrHandle parent = 0;
    FrSize contentSize{100, 300};
    CtlViewContent record{};
    std::vector<u32> got;
    // Runs parallel to got: entry i holds the two arguments of message i, so both must be cleared
    // together.
    std::vector<std::pair<FrParam, FrParam>> gotArgs;
    std::vector<CtlViewSizeChange> changes;
};

TEST_F(CtlViewTest, TallContentGetsABarAtTheRight) {
    FrHandle v = View(CTL_VIEW_VSCROLL_RIGHT, {200, 200});
    const FrHandle bar = Child(v, CTL_VIEW_VBAR);
    ASSERT_TRUE(bar);
    EXPECT_FALSE(Child(v, CTL_VIEW_HBAR));
    EXPECT_EQ(PosOf(bar).x, 188);
    EXPECT_EQ(SizeOf(bar).height, 200);
    // The bar is 12 wide and a gap of 4 separates it from the viewport, which leaves 184.
    EXPECT_EQ(SizeOf(Child(v, CTL_VIEW_VIEWPORT)).width, 200 - 12 - 4);
    const CtlViewBarState s = StateY(v);
    EXPECT_EQ(s.page, 200u);
    EXPECT_EQ(s.min, 0);
    // The maximum is the full height of the content, not the height less the page.
    EXPECT_EQ(s.max, 300);
    EXPECT_EQ(s.pos, 0);
    const FrHandle content = CtlViewGetContent(v);
    // Content is aligned by its top edge: 200 - 300 = -100 puts its lower part below the viewport.
    EXPECT_EQ(PosOf(content).y, -100);
    CtlViewSetScrollY(v, 60);
    EXPECT_EQ(StateY(v).pos, 60);
    EXPECT_EQ(ScrollY(v), 60);
}

TEST_F(CtlViewTest, WideContentGetsAHorizontalBar) {
    contentSize = {300, 100};
    struct Case {
        u32 style;
        // A bar at the bottom pushes the viewport up by its 12 and the gap of 4, to 16. A bar at
        // the top starts at 200 - 12 = 188 and leaves the viewport at 0.
        float barY, portY;
    } cases[] = {
        {CTL_VIEW_HSCROLL_BOTTOM, 0, 16},
        {CTL_VIEW_HSCROLL_TOP, 188, 0},
    };
    for (const Case& c : cases) {
        FrHandle v = View(c.style, {200, 200});
        const FrHandle bar = Child(v, CTL_VIEW_HBAR);
        ASSERT_TRUE(bar) << c.style;
        EXPECT_FALSE(Child(v, CTL_VIEW_VBAR));
        EXPECT_EQ(PosOf(bar).y, c.barY) << c.style;
        EXPECT_EQ(SizeOf(bar).width, 200);
        const FrHandle port = Child(v, CTL_VIEW_VIEWPORT);
        EXPECT_EQ(PosOf(port).y, c.portY) << c.style;
        EXPECT_EQ(SizeOf(port).height, 200 - 12 - 4);
        CtlViewBarState s{};
        CtlViewGetScrollX(v, &s);
        EXPECT_EQ(s.page, 200u);
        EXPECT_EQ(s.max, 300);
        const FrHandle content = CtlViewGetContent(v);
        EXPECT_EQ(PosOf(content).x, 0);
        EXPECT_EQ(PosOf(content).y, 184 - 100);
        // A larger horizontal position moves the content left.
        CtlViewSetScrollX(v, 70);
        CtlViewGetScrollX(v, &s);
        EXPECT_EQ(s.pos, 70);
        // The horizontal offset has the opposite sign to the bar position, unlike the vertical
        // one.
        EXPECT_EQ(FrHandleToRecord(port)->rect.scrollX, -70);
        EXPECT_EQ(ScrollY(v), 0);
        // The vertical setter has no bar to move.
        CtlViewSetScrollY(v, 30);
        EXPECT_EQ(ScrollY(v), 0);
        // Columns 250 to 280 come into view from position 80.
        const FrRect r{250.5f, 0, 279.5f, 10};
        CtlViewMakeVisible(v, &r);
        CtlViewGetScrollX(v, &s);
        // At position 70 the columns 70 to 270 were in view, so the view moves just far enough to
        // show the right edge: 280 - 200 = 80.
        EXPECT_EQ(s.pos, 80);
        EXPECT_EQ(FrHandleToRecord(port)->rect.scrollX, -80);
        FrFrameDestroy(v);
    }
}

TEST_F(CtlViewTest, BothBarsShareTheCorner) {
    contentSize = {300, 300};
    FrHandle v = View(CTL_VIEW_VSCROLL_RIGHT | CTL_VIEW_HSCROLL_BOTTOM, {200, 200});
    const FrHandle vbar = Child(v, CTL_VIEW_VBAR), hbar = Child(v, CTL_VIEW_HBAR);
    ASSERT_TRUE(vbar && hbar);
    EXPECT_EQ(SizeOf(vbar).height, 200);
    // The vertical bar keeps the full height and so owns the corner; the horizontal bar ends at
    // 200 - 12 - 4 = 184, level with the viewport.
    EXPECT_EQ(SizeOf(hbar).width, 184);
    const FrHandle port = Child(v, CTL_VIEW_VIEWPORT);
    EXPECT_EQ(PosOf(port).y, 16);
    EXPECT_EQ(SizeOf(port).width, 184);
    EXPECT_EQ(SizeOf(port).height, 184);
    CtlViewBarState x{};
    CtlViewGetScrollX(v, &x);
    EXPECT_EQ(x.page, 184u);
    EXPECT_EQ(StateY(v).page, 184u);
    CtlViewSetScrollX(v, 40);
    CtlViewSetScrollY(v, 50);
    EXPECT_EQ(FrHandleToRecord(port)->rect.scrollX, -40);
    EXPECT_EQ(ScrollY(v), 50);
    // The wheel prefers the vertical bar.
    FrMouseEvent e = Ev(u32(-120), 50, 50, 0);
    FrOnMouseWheel(&e);
    Ticks(20);
    // One wheel step of -120 moves the content down by 32, from 50 to 82, and the horizontal
    // position stays as it was.
    EXPECT_EQ(StateY(v).pos, 82);
    CtlViewGetScrollX(v, &x);
    EXPECT_EQ(x.pos, 40);
}

TEST_F(CtlViewTest, HiddenBarsKeepTheirSpaceButNotTheWheel) {
    FrHandle v = View(CTL_VIEW_VSCROLL_RIGHT, {200, 200});
    // A first argument of 0 hides the bars and 1 shows them. The bar frame is not destroyed, so
    // the viewport keeps its width of 184.
    FrFrameSend(v, CTL_VIEW_MSG_SHOW_BARS, 0, 0);
    Paint();
    const FrHandle bar = Child(v, CTL_VIEW_VBAR);
    ASSERT_TRUE(bar);
    EXPECT_FALSE(FrFrameIsShown(bar));
    EXPECT_EQ(SizeOf(Child(v, CTL_VIEW_VIEWPORT)).width, 184);
    FrMouseEvent e = Ev(u32(-120), 50, 50, 0);
    FrOnMouseWheel(&e);
    Ticks(20);
    EXPECT_EQ(StateY(v).pos, 0);
    // The position still moves the content while the bar is hidden.
    CtlViewSetScrollY(v, 25);
    EXPECT_EQ(ScrollY(v), 25);
    FrFrameSend(v, CTL_VIEW_MSG_SHOW_BARS, 1, 0);
    Paint();
    EXPECT_TRUE(FrFrameIsShown(bar));
    FrOnMouseWheel(&e);
    Ticks(20);
    EXPECT_EQ(StateY(v).pos, 25 + 32);
}

TEST_F(CtlViewTest, NarrowContentAtTheRight) {
    // The expected x is the viewport width less the content width: 200 - 100 = 100 without a bar,
    // 184 - 100 = 84 with one. For content 250 wide this would be -50, and the view uses 0
    // instead.
    struct Case {
        u32 style;
        FrSize content;
        float x;
    } cases[] = {
        {CTL_VIEW_VSCROLL_RIGHT, {100, 150}, 0},
        {CTL_VIEW_VSCROLL_RIGHT | CTL_VIEW_NARROW_CONTENT_AT_RIGHT, {100, 150}, 100},
        // With a bar the viewport is 184 wide.
        {CTL_VIEW_VSCROLL_RIGHT | CTL_VIEW_NARROW_CONTENT_AT_RIGHT, {100, 300}, 84},
        // Wider content stays at the left.
        {CTL_VIEW_NARROW_CONTENT_AT_RIGHT, {250, 150}, 0},
    };
    for (const Case& c : cases) {
        contentSize = c.content;
        FrHandle v = View(c.style, {200, 200});
        EXPECT_EQ(PosOf(CtlViewGetContent(v)).x, c.x) << c.style << " " << c.content.height;
        FrFrameDestroy(v);
    }
}

TEST_F(CtlViewTest, ContentThatFitsHasNoBar) {
    contentSize = {100, 150};
    // Content 150 high normally touches the top, at y 200 - 150 = 50.
    // CTL_VIEW_LOW_CONTENT_AT_BOTTOM puts it at 0, and CTL_VIEW_KEEP_BARS keeps the bar without
    // moving the content.
    struct Case {
        u32 style;
        float y;
        bool bar;
    } cases[] = {
        {CTL_VIEW_VSCROLL_RIGHT, 50, false},
        {CTL_VIEW_VSCROLL_RIGHT | CTL_VIEW_LOW_CONTENT_AT_BOTTOM, 0, false},
        {CTL_VIEW_VSCROLL_RIGHT | CTL_VIEW_KEEP_BARS, 50, true},
    };
    for (const Case& c : cases) {
        FrHandle v = View(c.style, {200, 200});
        EXPECT_EQ(Child(v, CTL_VIEW_VBAR) != 0, c.bar) << c.style;
        EXPECT_EQ(PosOf(CtlViewGetContent(v)).y, c.y) << c.style;
        FrFrameDestroy(v);
    }
}

TEST_F(CtlViewTest, BarNeedsMoreThanATenthOfOverflow) {
    // The two values lie on either side of the tolerance: 0.05 too much is ignored, 0.2 brings up
    // the bar.
    for (float over : {0.05f, 0.2f}) {
        contentSize = {100, 200 + over};
        FrHandle v = View(CTL_VIEW_VSCROLL_RIGHT, {200, 200});
        EXPECT_EQ(Child(v, CTL_VIEW_VBAR) != 0, over > 0.1f) << over;
        FrFrameDestroy(v);
    }
}

TEST_F(CtlViewTest, WheelAndPageDownScrollSmoothly) {
    FrHandle v = View(CTL_VIEW_VSCROLL_RIGHT, {200, 200});
    contentSize = {100, 1000};
    FrFrameQueueLayout(v);
    Paint();
    ASSERT_EQ(StateY(v).max, 1000);
    // Each wheel step is left to finish before the next begins, so the three add up to exactly 3 x
    // 32 = 96.
    for (int i = 0; i < 3; ++i) {
        FrMouseEvent e = Ev(u32(-120), 50, 50, 0);
        FrOnMouseWheel(&e);
        Ticks(20);
    }
    EXPECT_EQ(StateY(v).pos, 96);
    EXPECT_EQ(ScrollY(v), 96);
    // The key has to go to the bar, so the bar needs the focus first.
    FrFrameSetFocus(Child(v, CTL_VIEW_VBAR));
    Key(26);
    Ticks(20);
    // A page step is the page less one wheel step, 200 - 32 = 168, so 32 rows of the old page
    // remain in view.
    EXPECT_EQ(StateY(v).pos, 96 + 200 - 32);
    FrMouseEvent up = Ev(120, 50, 50, 0);
    FrOnMouseWheel(&up);
    Ticks(20);
    EXPECT_EQ(StateY(v).pos, 96 + 200 - 32 - 32);
}

// The view moves no further than needed. Going down, the lower edge of the rows meets the end of
// the page, 290 - 200 = 90; going back up, their upper edge at 300 - 280 = 20 becomes the
// position.
TEST_F(CtlViewTest, MakeVisibleMovesTheBar) {
    FrHandle v = View(CTL_VIEW_VSCROLL_RIGHT, {200, 200});
    // Rows near the bottom of the 300-high content: positions count from its
    // top, so y 10 to 40 is {260, 290}, shown from position 90.
    const FrRect r{0, 10, 50, 40};
    CtlViewMakeVisible(v, &r);
    EXPECT_EQ(StateY(v).pos, 90);
    EXPECT_EQ(ScrollY(v), 90);
    const FrRect top{0, 250, 50, 280};  // {20, 50}: back up to 20
    CtlViewMakeVisible(v, &top);
    EXPECT_EQ(StateY(v).pos, 20);
}

TEST_F(CtlViewTest, ClassMessagesReachTheContent) {
    FrHandle v = View(CTL_VIEW_VSCROLL_RIGHT, {200, 200});
    // Creating the view already sends class messages to the content, such as the question for a
    // bar skin, and these would spoil the exact comparison below.
    got.clear();
    gotArgs.clear();
    EXPECT_EQ(FrFrameSend(v, kListMessage, 11, 22), 7u);
    ASSERT_EQ(got, std::vector<u32>{kListMessage});
    EXPECT_EQ(gotArgs[0], (std::pair<FrParam, FrParam>{11, 22}));
    // A content notification reaches the view's parent with its arguments.
    TakeNotes();
    FrFrameNotifyParent(CtlViewGetContent(v), 9, 5, 6);
    // The log entry is the view's name, the code and the first argument, so the sender appears as
    // the view although the content sent the notification.
    EXPECT_EQ(TakeNotes(), Log{"view9=5"});
}

TEST_F(CtlViewTest, ContentSizeChangeIsReportedOnce) {
    FrHandle v = View(CTL_VIEW_VSCROLL_RIGHT, {200, 200});
    // Drops anything reported by the layout in View, so that only the change from 300 to 500 is
    // counted.
    changes.clear();
    contentSize = {100, 500};
    FrFrameQueueLayout(v);
    Paint();
    ASSERT_EQ(changes.size(), 1u);
    const CtlViewSizeChange& c = changes[0];
    EXPECT_EQ(c.before.height, 300);
    EXPECT_EQ(c.after.height, 500);
    EXPECT_EQ(c.vBefore.max, 300);
    EXPECT_EQ(c.vAfter.max, 500);
    // A view without a horizontal bar reports a page of 0 for that direction.
    EXPECT_EQ(c.hAfter.page, 0u);
    // A second layout with the same content size must add no report.
    FrFrameQueueLayout(v);
    Paint();
    EXPECT_EQ(changes.size(), 1u);
    TakeNotes();
}

// Changes nothing; it exists so that its address can be looked for on the bar.
u32 BarSkin(const FrMessage* msg, FrParam w, FrParam l) {
    return FrFrameDefProc(msg, w, l);
}
// Answers the question for a bar skin by writing the procedure through the second argument, and
// passes the rest on, so the view below it still works.
u32 AskSkin(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == CTL_VIEW_MSG_BAR_SKIN) {
        *reinterpret_cast<FrMsgProc*>(l) = BarSkin;
        return 0;
    }
    return FrFrameDefProc(msg, w, l);
}

TEST_F(CtlViewTest, SkinProcedureAndExtraFrame) {
    // The content fits at first, so no bar exists until AskSkin has been pushed; the bar made by
    // the later layout then gets its skin.
    contentSize = {100, 150};
    FrHandle v = View(CTL_VIEW_VSCROLL_RIGHT, {200, 200});
    // Without a skin the question reaches the content.
    EXPECT_NE(std::find(got.begin(), got.end(), u32(CTL_VIEW_MSG_BAR_SKIN)), got.end());
    FrFramePushProc(v, AskSkin, 0);
    OnMessage(2, [](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id != FR_MSG_MEASURE)
            return std::nullopt;
        *reinterpret_cast<const FrMeasureRecord*>(w)->wanted = FrSize{50, 20};
        return 0u;
    });
    const CtlViewContent extra{0, kProc[2], 0};
    CtlViewSetExtra(v, &extra);
    contentSize = {100, 300};
    FrFrameQueueLayout(v);
    Paint();
    const FrHandle bar = Child(v, CTL_VIEW_VBAR);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(FrFrameHasProc(bar, BarSkin));
    const FrHandle e = CtlViewGetExtra(v);
    ASSERT_TRUE(e);
    // The extra frame lies along the top edge, 200 - 20 = 180, and its height is taken from both
    // the viewport and the page.
    EXPECT_EQ(PosOf(e).y, 180);
    EXPECT_EQ(SizeOf(Child(v, CTL_VIEW_VIEWPORT)).height, 180);
    EXPECT_EQ(StateY(v).page, 180u);
    FrFrameSend(v, CTL_VIEW_MSG_SHOW_EXTRA, 0, 0);
    Paint();
    // Unlike hidden bars, a hidden extra frame gives its space back to the viewport.
    EXPECT_EQ(SizeOf(Child(v, CTL_VIEW_VIEWPORT)).height, 200);
    TakeNotes();
}

TEST_F(CtlViewTest, ExtraFrameSitsBelowATopBar) {
    contentSize = {300, 100};
    FrHandle v = View(CTL_VIEW_HSCROLL_TOP, {200, 200});
    OnMessage(2, [](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id != FR_MSG_MEASURE)
            return std::nullopt;
        *reinterpret_cast<const FrMeasureRecord*>(w)->wanted = FrSize{50, 20};
        return 0u;
    });
    const CtlViewContent extra{0, kProc[2], 0};
    CtlViewSetExtra(v, &extra);
    FrFrameQueueLayout(v);
    Paint();
    ASSERT_TRUE(Child(v, CTL_VIEW_HBAR));
    EXPECT_EQ(PosOf(Child(v, CTL_VIEW_HBAR)).y, 188);
    // Counted down from the bar: 188 less the gap of 4 and the frame's own height of 20 is 164,
    // which is also the height left for the viewport.
    EXPECT_EQ(PosOf(CtlViewGetExtra(v)).y, 164);
    // The frame is stretched to the view's full width; only the height of its wanted 50 x 20 is
    // used.
    EXPECT_EQ(SizeOf(CtlViewGetExtra(v)).width, 200);
    EXPECT_EQ(SizeOf(Child(v, CTL_VIEW_VIEWPORT)).height, 164);
    TakeNotes();
}

// A view may have one bar in each direction, but not two for the same one. The check is made while
// the view is being created, so View itself is the failing call.
TEST_F(CtlViewTest, ForbiddenStylePairsAreFatal) {
    EXPECT_FR_FATAL(View(CTL_VIEW_VSCROLL_LEFT | CTL_VIEW_VSCROLL_RIGHT, {200, 200}), "CtlView");
    EXPECT_FR_FATAL(View(CTL_VIEW_HSCROLL_BOTTOM | CTL_VIEW_HSCROLL_TOP, {200, 200}), "CtlView");
}

}  // namespace
