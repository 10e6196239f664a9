// The hair style window drawn on the OpenGL device (headless) at 1280 x 1024
// from the demo data (art, forms and the window's texts), over a composite
// that draws nothing (the demo holds no composite data yet): the strips'
// frames with the chosen options (each strip scrolled to its own), the
// labels, slider, texts and buttons, another hair style picked. Against its stored picture in golden/. Skipped
// where no EGL context can be made. TL_UPDATE_GOLDEN=1 writes it anew.
#include <gtest/gtest.h>

#include <vector>

#include "App/PrApi.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/SkillsItems/Items/GmDoll.h"
#include "Ui/SkillsItems/Items/GmHairStyle.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace GmHairStyleGlTest {
namespace {

using namespace uigltest;

struct Thing : RefObject {};
HandleRecord* New(const char* type) {
    return HandleCreate(new Thing, type, 0, nullptr, nullptr);
}

const GmDollModelOps kModel = {
    [](u32, u32, u32, HModel* model) -> HCompositePlayer {
        *model = New("HModel");
        return New("HCompositePlayer");
    },
    [](HCompositePlayer, u32) { return true; },
    [](HCompositePlayer, u32, u32, u32, u32) {},
    [](HCompositePlayer, u32, u32, u32) {},
    [](HandleRecord*) -> HModel { return New("HModel"); },
    [](HCompositePlayer, HModel, const u32*, const u32*, u32, u32) {},
    [](u32) { return false; },
    [](HModel) { return false; },
    [](HModel, TArray<HandleRecord*>*, float, u32) {},
    [](HModel) { return -72.0f; },
    [](HModel, u32, TArray<Vec3>*, TArray<Vec3>*) {},
    [](HModel) { return 1.0f; },
    [](HModel, float) {},
    [](HModel, u32) {},
    [] { return false; },
};

const GmHairNeighbours* Demo() {
    static GmHairNeighbours n;
    n = *GmHairDefaultNeighbours();
    // Profession 2, sex 0: face 3, hair colour 4, style 5, skin 2.
    n.ownWord = [] { return (2u << 20) | (3u << 15) | (4u << 10) | (5u << 24) | (2u << 5); };
    n.characterFlags = [] { return 0u; };
    n.inventory = [] { return 0u; };
    n.helmSlot = [] { return 2u; };
    n.serviceRemaining = [](u32 service) { return service == GM_HAIR_SERVICE ? 2u : 1u; };
    n.sendAppearance = [](u32) {};
    n.playSound = [](u32) {};
    n.random = [] { return 0u; };
    return &n;
}

class HairGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        static PrNeighbours pr;
        pr = *PrDefaultNeighbours();
        pr.broadcast = [](u32, const void*, u32) {};
        pr.setTimer = [](EvtTimerFn, u32, float) {};
        pr.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&pr);
        PrTestReset();
        PrLoad();  // the dialog skin reads the Escape preference
        GmDollSetModelOps(&kModel);
        GmHairSetNeighbours(Demo());
        LoadDemoForms();
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        FrRectRelayoutPass();
    }
    void TearDown() override {
        if (started) {
            FrFrameDestroy(view);
            FrContentTick(0);
            FrHandleReleaseDeferred();
            GmHairSetNeighbours(nullptr);
            GmDollSetModelOps(nullptr);
            PrSetNeighbours(nullptr);
            PrTestReset();
        }
        GameGlKit::TearDown();
    }

    FrHandle view = 0;
};

TEST_F(HairGl, WindowWithAnotherStylePickedMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle window = FrFrameCreate(view, 0x20, 32, GmHairStyleProc, 0, u"HairStyle");
    ASSERT_TRUE(FrFrameIsValid(window));
    FrFramePushProc(window, UiCtlDlgProc, 0x41);
    // The game view opens it at its form's size.
    FrSize measured{};
    FrFrameMeasure(&measured, window, FrSize{0, 0});
    EXPECT_GE(measured.width, 760.0f);
    EXPECT_GE(measured.height, 600.0f);
    FrFrameSetRect(window, {260, 190}, {760, 640});
    PumpText();
    FrFrameNotifyParent(FrFrameGetChild(window, GM_HAIR_STYLE_PICKER), 8, 2, 0);
    PumpText();
    Advance(1.5f);
    PumpText();
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 20000u) << "the window is missing";
    // Each strip starts at its chosen option, once laid out.
    const struct {
        u32 picker, chosen;
    } strips[] = {{GM_HAIR_COLOR_PICKER, 4}, {GM_HAIR_FACE_PICKER, 3}, {GM_HAIR_SKIN_PICKER, 2}};
    for (const auto& s : strips) {
        CtlViewBarState x{};
        CtlViewGetScrollX(FrFrameGetChild(FrFrameGetChild(window, s.picker), 0), &x);
        EXPECT_EQ(x.pos, i32(s.chosen * GM_STYLIST_OPTION_SIDE)) << s.picker;
    }
    CompareGolden(shot, "hair_style", "tests/Ui/SkillsItems/golden");
}

}  // namespace
}  // namespace GmHairStyleGlTest
