// The hero unlock page drawn on the OpenGL device (headless) from the demo
// data's art: three heroes (one unlocked, one the character cannot pay)
// with the second chosen and its preview (the figure is a stand-in that
// draws nothing), against golden/vendor_unlock_hero.png. Skipped where no
// EGL context can be made. TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include "Client/Char/ChCliTypes.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockHero.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace vnunlockherogltest {
namespace {

using namespace uigltest;

class HeroGl : public GameGlKit {
protected:
    // The texts come from a directory kept beside the tests, so the picture depends on those
    // files.
    void RegisterStrings() override { RegisterStringDir("tests/Ui/StoreVendorTemplates/Vendor/vendor_gl_strings"); }
    void TearDown() override {
        // The hooks are global, so they are withdrawn here, before the base class takes its own
        // things down.
        VnUnlockHeroSetOps(nullptr);
        GameGlKit::TearDown();
    }
};

u32 NoDoll(const FrMessage* msg, FrParam wparam, FrParam lparam) { return FrFrameDefProc(msg, wparam, lparam); }

// 5000 points: hero 3 (3000) and 4 (6000) on offer, 5 unlocked.
const VnUnlockHeroOps kOps = {
    [] { return 5000u; },
    [](u32) {},
    NoDoll,
    [](u32, u32) -> HandleRecord* { return nullptr; },
    [](HandleRecord*) {},
};

TEST_F(HeroGl, TheListAndThePreviewMatchTheStoredPicture) {
    VnUnlockHeroSetOps(&kOps);
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle window = FrFrameCreate(view, 0x20, 71, VnFrameProc, 0, nullptr);
    ASSERT_TRUE(window);
    // The dialog procedure goes on top of the vendor frame's before the service is added.
    FrFramePushProc(window, UiCtlDlgProc, 0);
    FrFrameSetRect(window, {200, 150}, {640, 560});
    const VnServiceOffer offer{VN_SERVICE_UNLOCK_HERO, 40, 0, 1};
    // Adding the offer makes the service's page, which is fetched below as page 0.
    VnFrameAddService(window, &offer);
    const FrHandle pages = FrFrameGetChild(window, VN_FRAME_PAGES);
    ASSERT_TRUE(pages);
    FrFrameSetRect(pages, {10, 10}, {600, 500});
    const FrHandle page = CtlPageGetPage(pages, 0);
    ASSERT_TRUE(page);
    HeroData heroes[3] = {};
    const u32 ids[3] = {3, 4, 5}, professions[3] = {2, 4, 6};
    for (u32 i = 0; i < 3; ++i) {
        heroes[i].hero = ids[i];
        heroes[i].primary = professions[i];
    }
    heroes[2].flags = VN_HERO_UNLOCKED;
    const HeroListEvent e{VN_SERVICE_UNLOCK_HERO, 3, heroes};
    // Broadcast rather than sent to the page, so the page must have been created before this.
    FrMsgBroadcast(VN_EVENT_HEROES, reinterpret_cast<FrParam>(&e), 0);
    const FrHandle list = CtlViewGetContent(FrFrameGetChild(FrFrameGetChild(page, VN_HERO_LIST), VN_HERO_LIST_VIEW));
    ASSERT_TRUE(list);
    // Gives the rows fixed places: the first starts 36 below the top, the second 72, each 34 high
    // with a gap of 2. The lambda captures nothing, so it converts to the plain function pointer
    // the message carries.
    const CtlFrameListLayoutFn rows = [](const TArray<FrHandle>* entries, const FrSizeRecord* size) {
        for (u32 i = 0; i < entries->Count(); ++i)
            FrFrameSetRect((*entries)[i], {0, size->clientHeight - 36.0f * float(i + 1)}, {size->clientWidth, 34});
    };
    FrFrameSend(list, CTL_FRAMELIST_MSG_SET_LAYOUT, reinterpret_cast<FrParam>(rows), 0);
    // Hero 4 costs 6000 against a balance of 5000, so the cost is shown but the button must stay
    // hidden.
    CtlFrameListSelect(list, 4);
    FrFrameUpdateLayout(window);
    ASSERT_FALSE(FrFrameIsShown(FrFrameGetChild(page, VN_HERO_BUTTON))) << "6000 points asked";

    PumpText();
    Frame(0.05f);
    PumpText();
    Frame(0.05f);
    // The pixels are copied out after the second frame and before the view is destroyed, so the
    // checks below need no live window.
    const std::vector<u32> shot = Picture();
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    // 90000 pixels is about a quarter of the 640 by 560 window. An empty frame fails here with a
    // clear message instead of only as a picture mismatch.
    EXPECT_GT(CountOtherThan(shot, 0), 300u * 300) << "the window is missing";
    CompareGolden(shot, "vendor_unlock_hero", "tests/Ui/StoreVendorTemplates/golden");
}

}  // namespace
}  // namespace vnunlockherogltest
