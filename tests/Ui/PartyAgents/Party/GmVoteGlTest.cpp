// The vote dialog drawn on the OpenGL device (headless) at 1280 x 1024 from
// the demo interface data, in the game view's skinned dialog: every answer
// offered (flag 1) and answer 4 chosen. Against its stored picture in
// golden/. Skipped where no EGL context can be made. TL_UPDATE_GOLDEN=1
// writes the picture anew.
#include <gtest/gtest.h>

#include <vector>

#include "App/PrApi.h"
#include "Client/Char/ChCliNotice.h"
#include "Engine/Controls/CtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/PartyAgents/Party/GmVote.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace GmVoteGlTest {
namespace {

using namespace uigltest;

u32 g_code = 5;

const GmVoteNeighbours kScripted = {
    [](const char16_t*, u32) {},
    [] { return g_code; },
    [](u32 code) { g_code = code; },
};

class VoteGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        gmfuzz::StartPrefs();
        g_code = 0;
        GmVoteSetNeighbours(&kScripted);
        LoadDemoForms();
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        FrRectRelayoutPass();
    }
    void TearDown() override {
        if (started) {
            FrFrameDestroy(view);
            FrContentTick(0);
            FrHandleReleaseDeferred();
            GmVoteSetNeighbours(nullptr);
            PrSetNeighbours(nullptr);
        }
        GameGlKit::TearDown();
    }

    FrHandle view = 0;
};

TEST_F(VoteGl, DialogWithAnswerFourChosenMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const NameByteEvent e{u"Rin of the Vale", 1};
    const FrHandle dlg = FrFrameCreate(view, 0x30, 73, GmVoteProc, FrParam(&e), u"Vote");
    ASSERT_TRUE(FrFrameIsValid(dlg));
    FrFramePushProc(dlg, UiCtlDlgProc, 0);
    FrFrameNotifyParent(FrFrameGetChild(dlg, 4), CTL_BTN_CLICKED, 0, 0);
    EXPECT_EQ(g_code, 5u);
    FrSize m{};
    FrFrameMeasure(&m, dlg, FrSize{0, 0});
    FrFrameSetRect(dlg, {640 - m.width / 2, 300}, m);
    PumpText();
    Advance(1.0f);
    PumpText();
    FrRectRelayoutPass();
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 20000u) << "the dialog is missing";
    CompareGolden(shot, "vote", "tests/Ui/PartyAgents/golden");
}

}  // namespace
}  // namespace GmVoteGlTest
