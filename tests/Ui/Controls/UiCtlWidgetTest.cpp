// Small widgets: web-link rows and their pages through the launcher, the
// hover-brightening fade, the hide-interface countdown on the test clock,
// the highlight art, and the fatal misuses.
#include <string>
#include <vector>

#include "Base/os/OsUrl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlWidget.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

// One entry per launch, holding its whole argument list. The tests compare the last argument with
// the page's address.
std::vector<std::vector<std::string>> g_launched;
bool FakeLaunch(const std::vector<std::string>& argv) {
    g_launched.push_back(argv);
    return true;
}

// Every hook call in order, "+20" for an add of id 20 and "-20" for its removal, so a test can
// check both the ids and their sequence.
std::vector<std::string> g_hooks;
EvtHandler g_input = nullptr;
// Keeps the handler of the latest add for the tests to call as if input had arrived. A removal of
// any id clears it, so g_input is null once the countdown is disarmed.
void FakeHook(u32 id, EvtHandler handler, bool add) {
    g_hooks.push_back((add ? "+" : "-") + std::to_string(id));
    g_input = add ? handler : nullptr;
}

class UiCtlWidgetTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
        g_launched.clear();
        g_hooks.clear();
        OsUrlSetLauncher(FakeLaunch);
        OsUrlSetLanguage(0);
        UiCtlHideUiSetInputHook(FakeHook);
    }
    void TearDown() override {
        EXPECT_TRUE(FrIsUiShown());  // every hide was undone
        UiCtlHideUiSetInputHook(nullptr);
        OsUrlSetLauncher(nullptr);
        CtlTest::TearDown();
    }
    // Advances the countdown itself. The delay before a countdown starts is a frame timer and
    // moves only with FrTimerTickAll, so the tests below need both clocks.
    static void Tick(float step) {
        FrTickRecord r{step, step};
        FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&r), 0);
    }
    // Builds the expected address with the same OsUrlGet call and the language set in SetUp, so
    // the tests check which page was chosen and not the spelling of its address.
    static std::string Address(u32 page) {
        char url[512];
        OsUrlGet(page, sizeof url, url);
        return url;
    }
    FrHandle parent = 0;
};

TEST_F(UiCtlWidgetTest, WebLinkRowsShareLabelsAndOpenTheirPages) {
    EXPECT_EQ(UiCtlUrlRow(5).label, UiCtlUrlRow(0).label);
    EXPECT_EQ(UiCtlUrlRow(23).label, UiCtlUrlRow(24).label);
    EXPECT_NE(UiCtlUrlRow(22).label, UiCtlUrlRow(23).label);
    const std::pair<u32, u32> rows[] = {{0, 26}, {11, 4}, {13, 17}, {25, 51}};
    for (const auto& [link, page] : rows) {
        EXPECT_EQ(UiCtlUrlRow(link).page, page);
        FrHandle b = Control(parent, UiCtlUrlProc, 0, link, "U", {100, 100, 200, 120});
        FrFrameSend(b, CTL_TEXTBTN_MSG_CLICK, 0, 0);
        // An assert, because the next line reads element 0. The clear at the end of each round
        // keeps the expected count at 1 for every row.
        ASSERT_EQ(g_launched.size(), 1u) << link;
        EXPECT_EQ(g_launched[0].back(), Address(page));
        g_launched.clear();
        FrFrameDestroy(b);
    }
    // Message 75 moves the button to another row.
    FrHandle b = Control(parent, UiCtlUrlProc, 0, 0, "U", {100, 100, 200, 120});
    FrFrameSend(b, UI_URL_MSG_SET_LINK, 12, 0);
    FrFrameSend(b, CTL_TEXTBTN_MSG_CLICK, 0, 0);
    ASSERT_EQ(g_launched.size(), 1u);
    EXPECT_EQ(g_launched[0].back(), Address(8));
    // An installed opener takes the page instead.
    static std::vector<u32> opened;
    // Static, since the opener below captures nothing and could not reach a local vector. It
    // therefore outlives the test and is emptied first.
    opened.clear();
    UiCtlUrlSetOpener([](u32 page) { opened.push_back(page); });
    FrFrameSend(b, CTL_TEXTBTN_MSG_CLICK, 0, 0);
    UiCtlUrlSetOpener(nullptr);
    EXPECT_EQ(opened, std::vector<u32>{8});
    // Still the one launch from the click on row 12: the opener replaced the launcher and did not
    // run in addition to it.
    EXPECT_EQ(g_launched.size(), 1u);
}

TEST_F(UiCtlWidgetTest, HoverFadeBrightensWhileThePointerIsInside) {
    FrHandle w = Control(parent, UiCtlHoverFadeProc, 0, 0, "W", {100, 100, 300, 300});
    FrHandle inner = Make(w, 1);
    // In the parent's coordinates the inner frame covers 150 to 200 both ways, so (175, 175) is
    // its middle, while (120, 120) is on the outer frame alone.
    FrFrameSetRect(inner, {50, 50}, {50, 50});
    FrFrameSetMouseMask(w, 1, 0);
    FrFrameSetMouseMask(inner, 1, 0);
    Paint();
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(w), 0.7f);
    Move(175, 175);  // over the inner frame
    FrContentTick(0.1f);
    const float half = FrFrameGetAlpha(w);
    EXPECT_GT(half, 0.7f);
    EXPECT_LT(half, 1.0f);
    // 0.1 + 0.2 makes 0.3 seconds since the pointer entered, by which time the fade from 0.7 to 1
    // must be complete.
    FrContentTick(0.2f);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(w), 1.0f);
    Move(120, 120);  // still inside: no new fade
    FrContentTick(0.05f);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(w), 1.0f);
    Move(500, 500);
    FrContentTick(0.3f);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(w), 0.7f);
}

TEST_F(UiCtlWidgetTest, HideInterfaceCountdownHidesAndInputRestartsIt) {
    FrHandle b = Control(parent, UiCtlHideUiProc, 0, 0, "H", {100, 100, 200, 130});
    EXPECT_TRUE(FrFrameTestStyle(b, CTL_BTN_CHECK));
    FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);  // checked: armed
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"+20", "+24", "+26"}));
    // The click only arms the button. The timer, one second later, sets the countdown to -10, and
    // it then climbs towards 0.
    FrTimerTickAll(1.0f);
    EXPECT_FLOAT_EQ(UiCtlHideUiCountdown(), -10.0f);
    Tick(4);
    EXPECT_FLOAT_EQ(UiCtlHideUiCountdown(), -6.0f);
    EXPECT_TRUE(FrIsUiShown());
    // -10 + 4 + 6 reaches 0, the point at which the interface is hidden.
    Tick(6);
    EXPECT_FALSE(FrIsUiShown());
    // With the subscription still alive the countdown would move on to 5 here.
    Tick(5);  // the tick subscription has ended
    EXPECT_FLOAT_EQ(UiCtlHideUiCountdown(), 0.0f);
    // Input shows the interface and restarts the countdown a second later.
    ASSERT_NE(g_input, nullptr);
    g_input(nullptr, nullptr);
    EXPECT_TRUE(FrIsUiShown());
    FrTimerTickAll(1.0f);
    EXPECT_FLOAT_EQ(UiCtlHideUiCountdown(), -10.0f);
    Tick(3);
    g_input(nullptr, nullptr);  // mid-countdown: the clock stops until the timer
    Tick(3);
    EXPECT_FLOAT_EQ(UiCtlHideUiCountdown(), -7.0f);
    // The timer starts a full countdown again from -10; the 3 seconds already counted before the
    // input are lost.
    FrTimerTickAll(1.0f);
    EXPECT_FLOAT_EQ(UiCtlHideUiCountdown(), -10.0f);
    // Unchecking disarms.
    g_hooks.clear();
    FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"-20", "-24", "-26"}));
    // Twice the full countdown, so a button that was still armed would have hidden the interface
    // by now.
    Tick(20);
    EXPECT_TRUE(FrIsUiShown());
}

TEST_F(UiCtlWidgetTest, ASecondHideButtonDestroysTheFirstAndDestructionShowsTheInterface) {
    FrHandle a = Control(parent, UiCtlHideUiProc, 0, 0, "A", {100, 100, 200, 130});
    FrFrameSend(a, UI_HIDEUI_MSG_ARM, 1, 0);
    FrTimerTickAll(1.0f);
    Tick(10);
    EXPECT_FALSE(FrIsUiShown());
    // Forgets the adds made by arming the first button, so that only the hook calls caused by
    // creating the second one are compared.
    g_hooks.clear();
    FrHandle b = Control(parent, UiCtlHideUiProc, 0, 0, "B", {100, 200, 200, 230});
    EXPECT_FALSE(FrFrameIsValid(a));
    EXPECT_TRUE(FrFrameIsValid(b));
    EXPECT_TRUE(FrIsUiShown());
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"-20", "-24", "-26"}));
    FrFrameDestroy(b);
}

TEST_F(UiCtlWidgetTest, HighlightArtByLook) {
    struct Case {
        u32 selected, hovered;
        std::vector<std::string> art;
    };
    const Case cases[] = {{0, 0, {}}, {0, 1, {"122681"}}, {1, 0, {"122679"}}, {1, 1, {"122683"}}};
    for (const Case& c : cases) {
        FrHandle f = Make(parent, 1);
        FrFrameSetRect(f, {100, 100}, {100, 50});
        // The handler holds a reference to the current case, so it is removed at the end of each
        // round before that case goes out of use.
        OnMessage(1, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            auto* p = reinterpret_cast<const FrPaintRecord*>(w);
            // 0x20 is bit 5, matching the 5 given to the draw call and to Looks; repaints without
            // that bit draw nothing here.
            if (m->id == FR_MSG_PAINT_REQUEST && (p->dirty & 0x20))
                UiArtDrawHighlight(m->frame, FrRect{10, 10, 20, 20}, 5, c.selected, c.hovered,
                                   nullptr);
            return std::nullopt;
        });
        Paint();
        EXPECT_EQ(Looks(f, 5), c.art);
        if (!c.art.empty()) {  // 2 units outside the rectangle
            // The frame starts at 100, so the rectangle 10 to 20 lies at 110 to 120; 2 units more
            // on each side give 108 to 122.
            EXPECT_NE(Rows(f, 5)[0].find("[108 108 122 122]"), std::string::npos) << Rows(f, 5)[0];
        }
        OnMessage(1, nullptr);
        FrFrameDestroy(f);
    }
}

using UiCtlWidgetDeathTest = UiCtlWidgetTest;

void BadLink(FrHandle parent) {
    // One past row 25, the last valid one.
    FrFrameCreate(parent, 0, 0, UiCtlUrlProc, 26, nullptr);
}
void BadPage() {
    UiCtlUrlOpenPage(52);
}

void OtherTimer(FrHandle parent) {
    FrHandle b = FrFrameCreate(parent, 0, 0, UiCtlHideUiProc, 0, nullptr);
    // Half a second, so the tick of one second is sure to fire this timer and bring its id, 2, to
    // the control.
    FrFrameSetTimer(b, 2, 0.5f);
    FrTimerTickAll(1.0f);
}

TEST_F(UiCtlWidgetDeathTest, AHideTimerOtherThanOneIsFatal) {
    // In this style the child process runs the test again from its start, so it has its own
    // fixture and its own parent frame.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(OtherTimer(parent), "hide-interface timer");
}

TEST_F(UiCtlWidgetDeathTest, LinkRowsAbove25AndPagesOutsideTheTableAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(BadLink(parent), "web link row");
    EXPECT_DEATH(BadPage(), "web page");
}

}  // namespace
