// The core-action menu opened on a gadget drawn on the OpenGL device
// (headless) at 1280 x 1024 from the demo interface data and the pictures'
// own strings, against golden/coreaction_menu.png. Skipped where no EGL
// context can be made. TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include <memory>

#include "Engine/Frame/FrMouse.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/Game/GmCoreActionKit.h"

namespace GmCoreActionGlTest {
namespace {

using namespace uigltest;

constexpr AgentId kGadget = 9;

class CoreActionMenuGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        gmviewinput::W() = {};
        scope = std::make_unique<gmcore::Scope>();
        gmcore::Agent gadget;
        gadget.kind = GM_VIEW_KIND_GADGET;
        gmcore::G().agents = {{kGadget, gadget}, {gmviewinput::W().own, gmcore::Agent{}}};
    }
    void TearDown() override {
        scope.reset();
        GameGlKit::TearDown();
    }
    std::unique_ptr<gmcore::Scope> scope;
};

TEST_F(CoreActionMenuGl, OpenOnAGadgetMatchesTheStoredPicture) {
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle control = FrFrameCreate(view, 0, 0, GmCoreActionProc, 0, nullptr);
    ASSERT_TRUE(control);
    FrFrameSetRect(control, {560, 600}, {160, 24});
    FrFrameSend(control, GM_CORE_MSG_SET_AGENT, kGadget, 0);
    const FrHandle menu = FrFrameGetChild(control, 0);
    ASSERT_TRUE(menu);
    Frame(0.05f);
    FrHandle button = 0;
    FrFrameSend(menu, UI_DROPMENU_MSG_GET_BUTTON, FrParam(&button), 0);
    ASSERT_TRUE(button);
    FrMsgBroadcastInternal(FR_MSG_RENDER, 0, 0);
    const FrMouseMsg press{0, 0, 5, 5, 1, 1, 0};
    FrMsgSendTop(FrHandleToRecord(button), FR_MSG_MOUSE_DOWN, FrParam(&press), 0);
    ASSERT_TRUE(FrFrameGetChild(menu, 1)) << "the list opens";
    PumpText();
    for (int i = 0; i < 3; ++i)
        Frame(0.05f);
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 1000u) << "the menu is missing";
    CompareGolden(shot, "coreaction_menu", "tests/Ui/Game/golden");
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
}

}  // namespace
}  // namespace GmCoreActionGlTest
