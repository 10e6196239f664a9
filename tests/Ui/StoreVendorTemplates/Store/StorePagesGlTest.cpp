// The store's start page, promotion page and an accented banner drawn on the
// OpenGL device (headless) from the demo data's art and the store's
// placeholder strings, against the stored pictures in golden/. Skipped where
// no EGL context can be made. TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ui/StoreVendorTemplates/Store/StorePages.h"
#include "Ui/StoreVendorTemplates/Store/StoreProducts.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/StoreVendorTemplates/Store/StoreStringsKit.h"

namespace storepagesgltest {
namespace {

using namespace uigltest;

StoreSession* s_session;
u32 SessionProc(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == STORE_BC_GET_SESSION) {
        if (l)
            *reinterpret_cast<StoreSession**>(l) = s_session;
        return 0;
    }
    return FrFrameDefProc(m, w, l);
}

class StorePagesGl : public GameGlKit {
protected:
    void RegisterStrings() override { storestringskit::StoreUseStrings(m_archive); }

    StoreSession session;

    FrHandle Screen() {
        s_session = &session;
        const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
        FrFrameSubscribe(FrFrameCreate(view, 0, 9, SessionProc, 0, nullptr), STORE_BC_GET_SESSION);
        return view;
    }
    void Shoot(FrHandle view, const char* name) {
        for (int k = 0; k < 3; ++k) {
            PumpText();
            Frame(0.05f);
        }
        const std::vector<u32> shot = Picture();
        FrFrameDestroy(view);
        FrHandleReleaseDeferred();
        s_session = nullptr;
        EXPECT_GT(CountOtherThan(shot, 0), W * H / 5) << name << " is mostly missing";
        CompareGolden(shot, name, "tests/Ui/StoreVendorTemplates/golden");
    }
};

// No promotion flag: the featured offer is banner 12; the store's own sale
// test lists no product, so both shop entries show only their titles.
TEST_F(StorePagesGl, TheStartPageMatchesTheStoredPicture) {
    const FrHandle view = Screen();
    const FrHandle page = FrFrameCreate(view, 0, 2, StoreStartPageProc, 0, nullptr);
    ASSERT_TRUE(page);
    ASSERT_EQ(FrFrameGetUserData(FrFrameGetChild(page, 0)), 12u);
    FrFrameSetRect(page, {0, 0}, {float(W), float(H)});
    Shoot(view, "store_start");
}

TEST_F(StorePagesGl, ThePromotionInCurrencyTwoMatchesTheStoredPicture) {
    session.currency = 2;
    const FrHandle view = Screen();
    const FrHandle page = FrFrameCreate(view, 0, 2, StorePromoPageProc, 0, nullptr);
    ASSERT_TRUE(page);
    FrFrameSetRect(page, {10, 10}, {float(W) - 20, float(H) - 20});
    Shoot(view, "store_promo");
}

TEST_F(StorePagesGl, BannerSixteenWithItsAccentSubtitleMatchesTheStoredPicture) {
    const FrHandle view = Screen();
    const FrHandle banner = FrFrameCreate(view, 0, 2, StorePromoBannerProc, 16, nullptr);
    ASSERT_TRUE(banner);
    FrFrameSetRect(banner, {0, float(H) / 2 - 128}, {float(W), 256});
    Shoot(view, "store_banner16");
}

}  // namespace
}  // namespace storepagesgltest
