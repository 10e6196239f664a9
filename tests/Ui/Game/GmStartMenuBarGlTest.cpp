// The open start menu in player mode on a type-1 map, the bar in the lower
// left, one row highlighted and key names shown, drawn with the demo
// interface data's art (bar 143780, background 143778, icons 143781) on the
// OpenGL device (headless), against golden/startmenu_open.png. Skipped
// where no EGL context can be made. TL_UPDATE_GOLDEN=1 writes it anew.
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmStartMenuBar.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace GmStartMenuBarGlTest {
namespace {

using namespace uigltest;

GmStartMenuWorld MissionMap() {
    GmStartMenuWorld w{};
    w.instanceType = 1;
    return w;
}

class StartMenuGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        GmStartMenuSetWorldSource(MissionMap);
        // F1 opens the inventory, F5 the skills, numpad 3 the hero panel.
        std::vector<u32> table(FR_KEY_COUNT, 0);
        table[32] = GmStartMenuSlotDef[0].action;
        table[36] = GmStartMenuSlotDef[1].action;
        table[98] = GmStartMenuSlotDef[4].action;
        FrKeySetBindings(FR_KEY_COUNT, table.data());
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
    }
    void TearDown() override {
        if (started) {
            FrFrameDestroy(view);
            FrHandleReleaseDeferred();
            GmStartMenuSetWorldSource(nullptr);
            std::vector<u32> none(FR_KEY_COUNT, 0);
            FrKeySetBindings(FR_KEY_COUNT, none.data());
        }
        GameGlKit::TearDown();
    }
    std::vector<u32> Shot() {
        PumpText();
        for (int i = 0; i < 3; ++i)
            Frame(0.05f);
        return Picture();
    }
    FrHandle view = 0;
};

TEST_F(StartMenuGl, TheOpenMenuMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle bar = FrFrameCreate(view, 0x20, 109, GmStartMenuBarProc, 0, nullptr);
    ASSERT_TRUE(bar);
    FrFrameSetRect(bar, {40, 40}, {84, 21});
    FrRectRelayoutPass();
    // A press on the bar's middle opens the menu.
    FrMouseEvent down{0, 0, 82.0f / W, 50.0f / H, 1, 0};
    FrOnMouseDown(&down);
    FrMouseEvent up{0, 0, 82.0f / W, 50.0f / H, 0, 0};
    FrOnMouseUp(&up);
    const FrHandle menu = FrFrameGetChild(bar, 0);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(CtlBtnIsChecked(bar));
    FrRectRelayoutPass();
    FrFrameSend(FrFrameGetChild(menu, 9), GM_SM_ROW_MSG_HIGHLIGHT, 1, 0);
    const std::vector<u32> shot = Shot();
    EXPECT_GT(CountOtherThan(shot, 0), 180u * 300) << "the menu is missing";
    CompareGolden(shot, "startmenu_open", "tests/Ui/Game/golden");
}

}  // namespace
}  // namespace GmStartMenuBarGlTest
