// Tabbed pages: selection by tab and by message, the tab row narrowed or
// wrapped, single-tab mode, measure, and page notifications passed up.
#include "Engine/Controls/CtlPage.h"

#include "Engine/Controls/CtlBtn.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

constexpr int kPageClass = 1;

// The skin of the tests: metrics, tab widths by page id, and which
// procedure each tab and page carries.
struct Skin {
    // By position, the third value is the left offset of the tab row, the fourth the gap between
    // tabs and the last the least width of a tab.
    CtlPageMetrics metrics{nullptr, nullptr, 0, 1.0f, 0, 20.0f, 0};
    FrMsgProc singleTabProc = nullptr;  // answered while single-tab mode is in force
    // The full width a tab should end up with, margins included; a page without an entry gets 30.
    std::map<i32, float> wanted;
    std::vector<u32> asked;  // single-tab flags of message 72
};
// Global because the procedures below are plain functions that know no fixture. SetUp must replace
// it before each test, or widths and procedures would carry over from the last one.
Skin g_skin;

// Pushed over the page control, it answers the metrics request itself; w carries the single-tab
// flag, l the record to fill.
u32 MetricsProc(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == CTL_PAGE_MSG_METRICS) {
        g_skin.asked.push_back(u32(w));
        auto* m = reinterpret_cast<CtlPageMetrics*>(l);
        *m = g_skin.metrics;
        // The override has to follow the copy of the whole record, which would overwrite it.
        if (w && g_skin.singleTabProc)
            m->tabProc = g_skin.singleTabProc;
        return 0;
    }
    return FrFrameDefProc(msg, w, l);
}
// The button's margins, 4 a side, come on top of what the skin answers.
template <int N>
u32 TabSkin(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == FR_MSG_MEASURE) {
        // A tab's frame id is the complement of its page's id: page 0 has tab -1, page 2 has tab
        // -3. So pages are the children with ids from 0 up, and tabs the negative ones.
        const i32 page = ~i32(FrFrameGetId(msg->frame));
        // A wanted width of 50 is answered as 42 with N = 0, and the margins bring it back to 50;
        // N = 5 would give 55, so the width also tells which skin is in force. The count check
        // keeps a page without an entry from being added at width 0.
        const float width = g_skin.wanted.count(page) ? g_skin.wanted[page] : 30.0f;
        *reinterpret_cast<const FrMeasureRecord*>(w)->wanted = FrSize{width + N - 8, 12};
        return 0;
    }
    return FrFrameDefProc(msg, w, l);
}
// Changes nothing; only its address matters, as the mark a test looks for on a page.
u32 PageSkin(const FrMessage* msg, FrParam w, FrParam l) {
    return FrFrameDefProc(msg, w, l);
}

class CtlPageTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_skin = Skin{};
        parent = Parent();
        // Pages want 100 + 10 p by 50 + 20 p.
        OnMessage(kPageClass, [](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id != FR_MSG_MEASURE)
                return std::nullopt;
            const float p = float(FrFrameGetId(m->frame));
            *reinterpret_cast<const FrMeasureRecord*>(w)->wanted = FrSize{100 + 10 * p, 50 + 20 * p};
            return 0u;
        });
        // Logs a page's own notification as "page:code=value", for instance "0:8=42". The text is
        // built at once, so nothing here holds on to the record. Codes below the class range are
        // left out.
        onNotify = [this](const FrNotifyRecord* n) {
            if (n->code == CTL_PAGE_NOTICE) {
                auto* notice = reinterpret_cast<const CtlPageNotice*>(n->first);
                if (notice->code >= FR_NOTIFY_CLASS_FIRST)
                    notices.push_back(std::to_string(notice->page) + ":" + std::to_string(notice->code) +
                                      "=" + std::to_string(notice->first));
            }
        };
    }
    // At (100, 100); with `skinned` the skin's metrics and tab widths.
    FrHandle Pages(u32 style, FrSize size, bool skinned = true) {
        FrHandle c = Control(parent, CtlPageProc, style, 0, "pg",
                             {100, 100, 100 + size.width, 100 + size.height});
        // Unskinned, the control uses its own default metrics, which the first test measures.
        if (skinned)
            FrFramePushProc(c, MetricsProc, 0);
        return c;
    }
    FrHandle Add(FrHandle c, i32 id, const TextWord* label = nullptr, u32 style = 0) {
        // The record lives on this stack frame and is gone once the call returns.
        CtlPageRecord r{label, style, id, kProc[kPageClass], 0};
        return CtlPageAddPage(c, &r);
    }
    static FrHandle Tab(FrHandle c, i32 page) { return FrFrameGetChild(c, ~u32(page)); }
    // {x, y, width, height} of a child, relative to the control.
    static std::vector<float> Place(FrHandle f) {
        FrPoint pos{};
        FrSize size{};
        FrFrameGetGeometry(f, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, size.width, size.height};
    }
    // The shown pages, by id.
    static std::vector<i32> Shown(FrHandle c) {
        std::vector<i32> out;
        // Walks all children, tabs and pages alike; the sign of the id sorts the tabs out.
        for (FrHandle f = FrFrameGetRelative(c, 1, 0); f; f = FrFrameGetRelative(c, 5, f))
            if (i32(FrFrameGetId(f)) >= 0 && FrFrameIsShown(f))
                out.push_back(i32(FrFrameGetId(f)));
        return out;
    }
    Log Notes() {
        Log out;
        for (const std::string& n : TakeNotes())
            if (n.rfind("pg7", 0) != 0)  // page notices are read through `notices`
                out.push_back(n);
        return out;
    }

    FrHandle parent = 0;
    Log notices;
};

TEST_F(CtlPageTest, TabClickSelectsChecksAndNotifies) {
    FrHandle c = Pages(0, {300, 200}, false);
    FrHandle p0 = Add(c, 0, TextEncodeId(kSave));
    FrHandle p1 = Add(c, 1, TextEncodeId(kAb));
    Add(c, 2, TextEncodeId(kApple));
    Deliver();
    // The first page added is selected without a click, and no note goes to the owner for it.
    EXPECT_EQ(CtlPageGetSelected(c), 0);
    EXPECT_EQ(Shown(c), std::vector<i32>{0});
    EXPECT_EQ(CtlBtnIsChecked(Tab(c, 0)), 1u);
    EXPECT_EQ(Notes(), Log{});
    EXPECT_EQ(CtlPageGetPage(c, 0), p0);
    EXPECT_EQ(CtlPageIdOfTab(c, ~1), 1);

    // Default metrics: a row at the top, 20 high, tabs one unit apart.
    Paint();
    EXPECT_EQ(Place(p0), (std::vector<float>{0, 0, 300, 180}));
    // These places are relative to the control, whose corner is at (100, 100). The clicks below
    // add that corner: 290 lies inside the tab row, which spans 280 to 300.
    const std::vector<float> t0 = Place(Tab(c, 0)), t1 = Place(Tab(c, 1));
    EXPECT_EQ(t0[0], 0);
    EXPECT_EQ(t0[1], 180);
    EXPECT_EQ(t0[3], 20);
    EXPECT_EQ(t1[0], t0[2] + 1);

    // The tab answers on press.
    Down(0, 100 + t1[0] + 5, 290);
    Up(0, 100 + t1[0] + 5, 290);
    EXPECT_EQ(Notes(), Log{"pg6=1"});
    EXPECT_EQ(CtlPageGetSelected(c), 1);
    EXPECT_EQ(Shown(c), std::vector<i32>{1});
    EXPECT_EQ(CtlBtnIsChecked(Tab(c, 0)), 0u);
    EXPECT_EQ(CtlBtnIsChecked(Tab(c, 1)), 1u);
    // The selected tab is sorted at 1 and the other at -1, so a change of selection has to update
    // both.
    EXPECT_EQ(FrHandleToRecord(Tab(c, 1))->relation.sortKey, 1);
    EXPECT_EQ(FrHandleToRecord(Tab(c, 0))->relation.sortKey, -1);
    EXPECT_TRUE(FrFrameIsShown(p1));

    // A disabled tab's page is still reachable by message, without a note.
    FrFrameSend(c, CTL_PAGE_MSG_DISABLE_TAB, 2, 0);
    EXPECT_EQ(CtlPageIsTabEnabled(c, 2), 0u);
    FrFrameSend(c, CTL_PAGE_MSG_SELECT, 2, 0);
    EXPECT_EQ(CtlPageGetSelected(c), 2);
    EXPECT_EQ(Shown(c), std::vector<i32>{2});
    // Selecting the page that is already shown is accepted. Neither this nor the first message
    // raises a note, unlike a click on a tab.
    FrFrameSend(c, CTL_PAGE_MSG_SELECT, 2, 0);
    EXPECT_EQ(Notes(), Log{});
    FrFrameSend(c, CTL_PAGE_MSG_ENABLE_TAB, 2, 0);
    EXPECT_EQ(CtlPageIsTabEnabled(c, 2), 1u);

    // -3 is the id of page 2's tab, a frame that exists, yet selection takes page ids only. Page 7
    // was never added, and the last message wants a tab's id, not the page id 1.
    EXPECT_FR_FATAL(FrFrameSend(c, CTL_PAGE_MSG_SELECT, u32(-3), 0), "CtlPage");
    EXPECT_FR_FATAL(FrFrameSend(c, CTL_PAGE_MSG_SELECT, 7, 0), "CtlPage");
    EXPECT_FR_FATAL(FrFrameSend(c, CTL_PAGE_MSG_PAGE_OF_TAB, 1, 0), "CtlPage");
}

TEST_F(CtlPageTest, TabsNarrowIntoOneRowOrWrap) {
    g_skin.metrics.tabProc = TabSkin<0>;
    g_skin.wanted = {{0, 50}, {1, 80}, {2, 120}};
    FrHandle c = Pages(0, {200, 100});
    for (i32 p = 0; p < 3; ++p)
        Add(c, p);
    Paint();
    EXPECT_EQ(Place(Tab(c, 0)), (std::vector<float>{0, 80, 50, 20}));
    EXPECT_EQ(Place(Tab(c, 1))[0], 51);
    // Wanted are 50 + 80 + 120 and two gaps, 252 in a row of 200. Tabs are capped at 200 / 3,
    // about 66.7: the first is narrower and keeps its 50, the others are cut, and the row ends
    // near 185.3.
    EXPECT_NEAR(Place(Tab(c, 1))[2], 200.0 / 3, 1e-4);
    EXPECT_NEAR(Place(Tab(c, 2))[0], 51 + 200.0 / 3 + 1, 1e-4);
    EXPECT_NEAR(Place(Tab(c, 2))[2], 200.0 / 3, 1e-4);
    EXPECT_EQ(Place(CtlPageGetPage(c, 0))[3], 80);

    FrHandle w = Pages(CTL_PAGE_WRAP_TABS, {200, 100});
    for (i32 p = 0; p < 3; ++p)
        Add(w, p);
    Paint();
    EXPECT_EQ(Place(Tab(w, 0)), (std::vector<float>{0, 80, 50, 20}));
    EXPECT_EQ(Place(Tab(w, 1)), (std::vector<float>{51, 80, 80, 20}));
    // The third tab would start at 132 and end at 252, past 200, so it opens a second row below
    // the first and the page loses another 20 of its height.
    EXPECT_EQ(Place(Tab(w, 2)), (std::vector<float>{0, 60, 120, 20}));
    EXPECT_EQ(Place(CtlPageGetPage(w, 2)), (std::vector<float>{0, 0, 200, 60}));
    // Measure: the largest page, a second row and the first.
    FrSize size{};
    FrFrameMeasure(&size, w, {500, 500});
    // Page 2 is the largest, 100 + 10 * 2 by 50 + 20 * 2. The tabs' own widths do not enter here.
    EXPECT_EQ(size.width, 120);
    EXPECT_EQ(size.height, 90 + 20 + 20);
    FrFrameMeasure(&size, c, {500, 500});
    EXPECT_EQ(size.height, 90 + 20);
}

// With the tab row's left offset at or past the width and a gap, nothing
// ever fits; the narrowing ends at a cap of 0 and each tab takes the
// minimum width.
TEST_F(CtlPageTest, NoRoomForTabsEndsAtTheMinimumWidth) {
    g_skin.metrics = CtlPageMetrics{nullptr, TabSkin<0>, 150, 2, 0, 20, 15};
    g_skin.wanted = {{0, 50}, {1, 80}, {2, 50}};
    for (float width : {150.0f, 100.0f, 160.0f}) {
        FrHandle c = Pages(0, {width, 100});
        for (i32 p = 0; p < 3; ++p)
            Add(c, p);
        Paint();
        // The room left beside the offset is 0, -50 and 10. Only the last gives a share above
        // zero, 10 / 3, and that is still below the minimum of 15.
        const float each = width > 150 ? 10.0f / 3 : 0.0f;
        for (i32 p = 0; p < 3; ++p) {
            EXPECT_EQ(Place(Tab(c, p))[2], std::max(each, 15.0f)) << width;
            // Each tab takes 15 and a gap of 2, so they start at 150, 167 and 184, beyond the
            // control's own width.
            EXPECT_EQ(Place(Tab(c, p))[0], 150 + 17 * p) << width;
        }
        FrFrameDestroy(c);
    }
}

TEST_F(CtlPageTest, SingleTabModeUntilTheSecondPage) {
    g_skin.metrics.tabProc = TabSkin<0>;
    g_skin.singleTabProc = TabSkin<5>;
    g_skin.metrics.pageProc = PageSkin;
    FrHandle c = Pages(CTL_PAGE_SINGLE_TAB, {200, 100});
    FrHandle p0 = Add(c, 0);
    Paint();
    EXPECT_FALSE(FrFrameIsShown(Tab(c, 0)));
    EXPECT_EQ(Place(p0), (std::vector<float>{0, 0, 200, 100}));
    // The tab is hidden but exists already, carrying the procedure answered for single-tab mode.
    EXPECT_TRUE(FrFrameHasProc(Tab(c, 0), TabSkin<5>));
    EXPECT_TRUE(FrFrameHasProc(p0, PageSkin));
    FrSize size{};
    FrFrameMeasure(&size, c, {500, 500});
    EXPECT_EQ(size.height, 50);  // no tab row

    FrHandle p1 = Add(c, 1);
    Paint();
    EXPECT_TRUE(FrFrameIsShown(Tab(c, 0)));
    EXPECT_TRUE(FrFrameIsShown(Tab(c, 1)));
    // Adding a second page ends the mode: the metrics are asked again with flag 0 and the first
    // tab's procedure is exchanged, not stacked on the old one.
    EXPECT_TRUE(FrFrameHasProc(Tab(c, 0), TabSkin<0>));
    EXPECT_FALSE(FrFrameHasProc(Tab(c, 0), TabSkin<5>));
    EXPECT_TRUE(FrFrameHasProc(Tab(c, 1), TabSkin<0>));
    EXPECT_EQ(Place(p0), (std::vector<float>{0, 0, 200, 80}));
    // The first tab is back at 30 wide, plus a gap of 1; under the other skin it would be 35 and
    // this tab would start at 36.
    EXPECT_EQ(Place(Tab(c, 1)), (std::vector<float>{31, 80, 30, 20}));
    EXPECT_FALSE(FrFrameIsShown(p1));
    EXPECT_EQ(g_skin.asked.front(), 1u);
    EXPECT_EQ(g_skin.asked.back(), 0u);
}

TEST_F(CtlPageTest, SelectedPageSizesAndPageNotices) {
    FrHandle c = Pages(CTL_PAGE_HEIGHT_OF_SHOWN | CTL_PAGE_WIDTH_OF_SHOWN, {300, 200});
    FrHandle p0 = Add(c, 0);
    Add(c, 1);
    FrSize size{};
    FrFrameMeasure(&size, c, {500, 500});
    EXPECT_EQ(size.width, 100);
    // Page 1 is larger, 110 by 70, but with these styles only the selected page counts, so the
    // measure changes with the selection.
    EXPECT_EQ(size.height, 50 + 20);
    FrFrameSend(c, CTL_PAGE_MSG_SELECT, 1, 0);
    FrFrameMeasure(&size, c, {500, 500});
    EXPECT_EQ(size.width, 110);
    EXPECT_EQ(size.height, 70 + 20);

    notices.clear();
    // The page notifies its parent, the page control, which passes code and value on to its own
    // owner together with the page's id.
    FrFrameNotifyParent(p0, 8, 42, 0);
    EXPECT_EQ(notices, Log{"0:8=42"});
    EXPECT_EQ(Notes(), Log{});
}

}  // namespace
