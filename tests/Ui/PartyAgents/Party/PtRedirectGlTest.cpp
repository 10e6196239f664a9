// The redirect dialog drawn on the OpenGL device (headless) at 1280 x 1024
// from the demo interface data, as the game view shows it to a party
// leader: the skinned pop-up panel, its line and the button. Against its
// stored picture in golden/. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include <vector>

#include "Base/os/File.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/PartyAgents/Party/PtRedirect.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace PtRedirectGlTest {
namespace {

using namespace uigltest;

class RedirectGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        gmfuzz::StartPrefs();
        static const PtRedirectNeighbours leader{[] { return 1u; }, [] {}};
        PtRedirectSetNeighbours(&leader);
        LoadDemoForms();
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        FrRectRelayoutPass();
    }
    void TearDown() override {
        if (started) {
            FrFrameDestroy(view);
            FrContentTick(0);
            FrHandleReleaseDeferred();
            PtRedirectSetNeighbours(nullptr);
            PrSetNeighbours(nullptr);
        }
        GameGlKit::TearDown();
    }

    FrHandle view = 0;
};

TEST_F(RedirectGl, LeadersPopUpMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle dlg = FrFrameCreate(view, 0, 89, PtRedirectProc, 0, u"DlgRedirect");
    ASSERT_TRUE(FrFrameIsValid(dlg));
    FrFramePushProc(dlg, UiCtlTipProc, 0);
    FrFrameSetRect(dlg, {490, 470}, {300, 84});
    PumpText();
    Advance(1.0f);
    PumpText();
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 3000u) << "the dialog is missing";
    CompareGolden(shot, "redirect", "tests/Ui/PartyAgents/golden");
}

}  // namespace
}  // namespace PtRedirectGlTest
