// The service window drawn on the OpenGL device (headless) from the demo
// data's art: three tabs (buy, sell, trade) over their stand-in pages, the
// first holding a list entry and a detail entry of one item, against the
// stored picture golden/vendor_frame.png. Skipped where no EGL context can
// be made. TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include "Engine/Controls/CtlPage.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/StoreVendorTemplates/Vendor/VnBuy.h"
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace vnframegltest {
namespace {

using namespace uigltest;

class VendorGl : public GameGlKit {
protected:
    void RegisterStrings() override { RegisterStringDir("tests/Ui/StoreVendorTemplates/Vendor/vendor_gl_strings"); }
    void TearDown() override {
        VnItemSetOps(nullptr);
        GameGlKit::TearDown();
    }
};

// One item the client holds, equipped and flagged.
const VnItemOps kVnGlItem = {
    [](u32 item) { return item == 7 ? 1u : 0u; },
    [](u32) { return 1u; },
    [](u32) { return 0u; },
    [](u32) { return 2u; },
    [](u32) { return 0u; },
    [](u32, u32, u32, const TextWord** name, const TextWord** detail) {
        *name = TextEncodeIdArgs(20, {TextArgStr(7, u"Iron Longsword")});
        *detail = TextEncodeIdArgs(20, {TextArgStr(7, u"Slashing damage 6-12. A plain blade of the town armoury.")});
    },
    [](FrHandle, u32) {},
    VnItemIconStandInProc,
};

void VnGlPlace(FrHandle frame, FrPoint at, FrSize size) { FrFrameSetRect(frame, at, size); }

TEST_F(VendorGl, ThreeTabsAndTwoEntriesMatchTheStoredPicture) {
    VnItemSetOps(&kVnGlItem);
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle window = FrFrameCreate(view, 0x20, 71, VnFrameProc, 0, nullptr);
    ASSERT_TRUE(window);
    FrFramePushProc(window, UiCtlDlgProc, 0);
    VnGlPlace(window, {200, 150}, {640, 560});
    // The merchant offers nothing here: the page only holds the entries below.
    const VnBuyOffer merchant{{VN_SERVICE_BUY, 40, 0, 1}, 1.0f, 0, nullptr};
    const VnServiceOffer offers[2] = {{VN_SERVICE_SELL, 40, 0, 0}, {VN_SERVICE_TRADE_BUY, 40, 0, 0}};
    VnFrameAddService(window, &merchant.h);
    for (const VnServiceOffer& o : offers)
        VnFrameAddService(window, &o);
    const FrHandle pages = FrFrameGetChild(window, VN_FRAME_PAGES);
    ASSERT_TRUE(pages);
    VnGlPlace(pages, {10, 10}, {600, 500});
    const FrHandle page = CtlPageGetPage(pages, 0);
    ASSERT_TRUE(page);

    // Without the vendor forms in the demo data the entries are laid out here.
    const u32 item[1] = {7};
    const FrHandle row = FrFrameCreate(page, 0, 10, VnItemProc, reinterpret_cast<FrParam>(item), nullptr);
    const FrHandle detail = FrFrameCreate(page, VN_ITEM_DETAIL, 11, VnItemProc, reinterpret_cast<FrParam>(item), nullptr);
    ASSERT_TRUE(row && detail);
    VnGlPlace(row, {20, 380}, {400, 40});
    VnGlPlace(FrFrameGetChild(row, VN_ITEM_NAME), {48, 8}, {340, 24});
    FrFrameSend(row, VN_ITEM_SELECT, 0, 0);
    VnGlPlace(detail, {20, 40}, {540, 300});
    VnGlPlace(FrFrameGetChild(detail, VN_ITEM_NAME), {72, 250}, {440, 40});
    VnGlPlace(FrFrameGetChild(detail, VN_ITEM_DESCRIPTION), {10, 10}, {520, 220});

    PumpText();
    Frame(0.05f);
    PumpText();
    Frame(0.05f);
    const std::vector<u32> shot = Picture();
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    EXPECT_GT(CountOtherThan(shot, 0), 300u * 300) << "the window is missing";
    CompareGolden(shot, "vendor_frame", "tests/Ui/StoreVendorTemplates/golden");
}

}  // namespace
}  // namespace vnframegltest
