// The store's shared controls drawn on the OpenGL device (headless) from the
// demo data's art: the categories page with its first tab selected, and a
// panel holding a badge and a price label in currency 2, against the stored
// picture golden/store_controls.png. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>


#include "Ui/StoreVendorTemplates/Store/StoreControls.h"
#include "Ui/StoreVendorTemplates/Store/StoreTabs.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/StoreVendorTemplates/Store/StoreStringsKit.h"

namespace storecontrolsgltest {
namespace {

using namespace uigltest;

class StoreControlsGl : public GameGlKit {
protected:
    void RegisterStrings() override { storestringskit::StoreUseStrings(m_archive); }
};

TEST_F(StoreControlsGl, CategoriesPanelBadgeAndPriceMatchTheStoredPicture) {
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle page = FrFrameCreate(view, 0, 2, StoreCategoriesProc, 0, nullptr);
    ASSERT_TRUE(page);
    FrFrameSetRect(page, {100, 800}, {600, 48});
    FrFrameSend(FrFrameGetChild(page, 0), STORE_TAB_SELECT, 0, 0);

    const FrHandle section = FrFrameCreate(view, 0, 3, ParentProc, 0, nullptr);
    FrFramePushProc(section, StorePanelProc, 0);
    FrFrameSetRect(section, {100, 300}, {400, 300});
    const u32 kind = 1;
    const FrHandle badge = FrFrameCreate(section, 0, 1, StoreBadgeProc, reinterpret_cast<FrParam>(&kind), nullptr);
    FrFrameSetRect(badge, {20, 150}, {128, 128});
    const StorePriceRecord price{{0.0f, 1.5f, 2.25f, 3.0f}, 2, 0.0f};
    const FrHandle label =
        FrFrameCreate(section, 0x2300, 2, StorePriceLabelProc, reinterpret_cast<FrParam>(&price), nullptr);
    FrFrameSetRect(label, {180, 200}, {200, 24});

    PumpText();
    Frame(0.05f);
    PumpText();
    Frame(0.05f);
    const std::vector<u32> shot = Picture();
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    EXPECT_GT(CountOtherThan(shot, 0), 400u * 300) << "the panel is missing";
    CompareGolden(shot, "store_controls", "tests/Ui/StoreVendorTemplates/golden");
}

}  // namespace
}  // namespace storecontrolsgltest
