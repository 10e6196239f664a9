// Focus groups: the tab walk over a scripted dialog, activation, focus of
// a group without tab stops, and enabling passed down to all but windows.
#include "Engine/Controls/CtlDef.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

class CtlDefTest : public CtlTest {
protected:
    // A window that is a focus group: a (tab stop), a container c holding
    // b1 and b2 (c itself a tab stop), h hidden, d disabled, n not a tab
    // stop, a child window w with its own group and tab stop w1, then z.
    void SetUp() override {
        CtlTest::SetUp();
        group = Control(0, CtlDefGroupProc, FR_STYLE_WINDOW, 0, "G", {0, 0, 800, 600});
        const u32 tab = CTL_STYLE_TAB_STOP;
        a = Stop(group, tab, "a", 0);
        c = Stop(group, tab, "c", 1);
        b1 = Stop(c, tab, "b1", 0);
        b2 = Stop(c, tab, "b2", 1);
        h = Stop(group, tab, "h", 2);
        FrFrameShow(h, 0);
        d = Stop(group, tab, "d", 3);
        FrFrameEnable(d, 0);
        n = Stop(group, 0, "n", 4);
        w = Make(group, 1, 0, FR_STYLE_WINDOW);
        names[w] = "w";
        FrFrameSetRect(w, {0, 100}, {800, 400});
        wGroup = Control(w, CtlDefGroupProc, 0, 0, "WG", {0, 0, 800, 400});
        w1 = Stop(wGroup, tab, "w1", 0);
        z = Stop(group, tab, "z", 5);
        Paint();
    }
    FrHandle Stop(FrHandle parent, u32 style, const std::string& name, int slot) {
        return Control(parent, CtlDefProc, style, 0, name,
                       {10.0f + 100 * slot, 10, 90.0f + 100 * slot, 50});
    }
    // Focus names after each Tab (or Shift+Tab) from the current focus.
    Log Walk(int count, u32 mods) {
        Log out;
        for (int i = 0; i < count; ++i) {
            Key(kKeyTab, mods);
            out.push_back(Name(FrGetFocusFrame()));
        }
        return out;
    }
    FrHandle group = 0, a = 0, c = 0, b1 = 0, b2 = 0, h = 0, d = 0, n = 0, w = 0,
             wGroup = 0, w1 = 0, z = 0;
};

TEST_F(CtlDefTest, TabAndShiftTabVisitTheTabStopsInOrderAndWrap) {
    FrFrameActivate(group);
    EXPECT_EQ(Name(FrGetFocusFrame()), "a");
    // A container's children come before it, and the climb out of it
    // passes it by; the child window's own group keeps Tab once entered.
    EXPECT_EQ(Walk(4, 0), (Log{"b1", "b2", "w1", "w1"}));
    FrFrameSetFocus(z);
    EXPECT_EQ(Walk(3, 0), (Log{"a", "b1", "b2"}));
    // The container is offered after its children, so only when they pass.
    FrFrameEnable(b1, 0);
    FrFrameEnable(b2, 0);
    FrFrameSetFocus(a);
    EXPECT_EQ(Walk(1, 0), (Log{"c"}));
    FrFrameEnable(b1, 1);
    FrFrameEnable(b2, 1);
    FrFrameSetFocus(b2);
    EXPECT_EQ(Walk(5, kModShift), (Log{"b1", "a", "z", "w1", "w1"}));
    FrFrameSetFocus(a);
    // Other modifiers do nothing.
    EXPECT_EQ(Walk(1, kModCtrl), (Log{"a"}));
    EXPECT_EQ(Walk(1, kModAlt), (Log{"a"}));
    EXPECT_EQ(Walk(1, kModCtrl | kModShift), (Log{"a"}));
    // Activating the window again leaves the focus where it is.
    FrFrameSetFocus(b2);
    FrFrameActivate(z);
    FrFrameActivate(group);
    EXPECT_EQ(Name(FrGetFocusFrame()), "b2");
}

TEST_F(CtlDefTest, OutsideAGroupTabDoesNothing) {
    FrHandle loose = Parent();
    FrHandle x = Control(loose, CtlDefProc, CTL_STYLE_TAB_STOP, 0, "x", {0, 0, 10, 10});
    Control(loose, CtlDefProc, CTL_STYLE_TAB_STOP, 0, "y", {20, 0, 30, 10});
    FrFrameSetFocus(x);
    EXPECT_EQ(Walk(2, 0), (Log{"x", "x"}));
}

TEST_F(CtlDefTest, AGroupWithoutTabStopsEndsWithNoFocus) {
    FrHandle empty = Control(0, CtlDefGroupProc, 0, 0, "E", {0, 0, 100, 100});
    Control(empty, CtlDefProc, 0, 0, "plain", {0, 0, 10, 10});
    FrFrameSetFocus(a);
    FrFrameSetFocus(empty);
    EXPECT_EQ(FrGetFocusFrame(), 0u);
    // The same group with a tab stop hands the focus on to it.
    FrHandle s = Control(empty, CtlDefProc, CTL_STYLE_TAB_STOP, 0, "s", {20, 0, 30, 10});
    FrFrameSetFocus(empty);
    EXPECT_EQ(FrGetFocusFrame(), s);
}

TEST_F(CtlDefTest, DisablingTheGroupSparesTheChildWindow) {
    FrFrameEnable(group, 0);
    for (FrHandle f : {a, c, b1, b2, h, d, n, z})
        EXPECT_FALSE(FrFrameIsEnabled(f)) << Name(f);
    for (FrHandle f : {w, wGroup, w1})
        EXPECT_TRUE(FrFrameIsEnabled(f)) << Name(f);
    FrFrameEnable(group, 1);
    for (FrHandle f : {a, c, b1, b2, h, d, n, z})
        EXPECT_TRUE(FrFrameIsEnabled(f)) << Name(f);
}

TEST_F(CtlDefTest, LeftClickFocusesATabStopRightClickNever) {
    FrFrameSetFocus(b1);
    FrFrameSetMouseMask(z, FR_MOUSE_RIGHT, 0);
    Down(2, 550, 30);
    Up(2, 550, 30);
    EXPECT_EQ(FrGetFocusFrame(), b1);
    Click(550, 30);
    EXPECT_EQ(FrGetFocusFrame(), z);
    Click(450, 30);  // n is no tab stop; the focus stays
    EXPECT_EQ(FrGetFocusFrame(), z);
}

TEST_F(CtlDefTest, TheWalkSkipsFramesHiddenClippedOrTransparentUpTheTree) {
    FrFrameSetFocus(a);
    FrFrameShow(c, 0);
    EXPECT_EQ(Walk(1, 0), (Log{"w1"}));
    FrFrameShow(c, 1);
    FrFrameSetAlpha(w, 0);
    FrFrameSetFocus(c);
    EXPECT_EQ(Walk(1, 0), (Log{"z"}));
    // Disabled between w1 and its window.
    FrFrameSetAlpha(w, 1);
    FrFrameEnable(wGroup, 0);
    FrFrameSetFocus(c);
    EXPECT_EQ(Walk(1, 0), (Log{"z"}));
}

using CtlDefDeathTest = CtlDefTest;

TEST_F(CtlDefDeathTest, AttachWithoutTheClassInTheChainIsFatal) {
    FrMessage msg{a, FR_MSG_ATTACH, nullptr, 0, 0, 0};
    FrParam zero = 0;
    EXPECT_FR_FATAL(CtlDefGroupProc(&msg, reinterpret_cast<FrParam>(&zero), 0), "CtlDef");
}

}  // namespace
