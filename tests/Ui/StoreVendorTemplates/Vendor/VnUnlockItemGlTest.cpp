// The item unlock page drawn on the OpenGL device (headless) from the demo
// data's art: the twelve category buttons (category 27 chosen), the own
// profession's group open with an item selected and another group closed,
// the balance, the detail and the cost, against
// golden/vendor_unlock_item.png. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include "Client/Char/ChCliText.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnProfession.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockItem.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace vnunlockitemgltest {
namespace {

using namespace uigltest;

// The page reaches items, costs and the balance through process-wide hooks, which the test fills
// with fixed tables. They are set back to null before the kit's own teardown, so that a later test
// in the same binary doesn't run against this one's data.
class UnlockItemGl : public GameGlKit {
protected:
    void RegisterStrings() override { RegisterStringDir("tests/Ui/StoreVendorTemplates/Vendor/vendor_gl_strings"); }
    void TearDown() override {
        VnRewardSetPointsSource(nullptr);
        VnUnlockItemSetOps(nullptr);
        VnItemSetOps(nullptr);
        GameGlKit::TearDown();
    }
};

// Item 24 has no case of its own and takes the default's name.
const char16_t* NameOf(u32 item) {
    switch (item) {
    case 21: return u"Rune of Vigor";
    case 22: return u"Rune of Warding";
    case 23: return u"Insignia of Haste";
    default: return u"Insignia of Calm";
    }
}

// The entries are positional and must keep the order of the struct's members. Name and detail both
// go through text 20 with the literal as its argument, so the string directory needs no entry per
// item.
const VnItemOps kItems = {
    [](u32) { return 1u; },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32) { return 9u; },
    [](u32) { return 0u; },
    [](u32 item, u32, u32, const TextWord** name, const TextWord** detail) {
        *name = TextEncodeIdArgs(20, {TextArgStr(7, NameOf(item))});
        *detail = TextEncodeIdArgs(20, {TextArgStr(7, u"Adds its power to the armour it is fitted to.")});
    },
    [](FrHandle, u32) {},
    VnItemIconStandInProc,
};
// 21 and 22 of the own profession 3 (22 unlocked), 23 and 24 of profession 5.
const VnUnlockItemOps kOps = {
    [](u32 item) { return item == 22 ? 0u : 750u; },
    [](u32) { return 8u; },
    [](u32) { return 0u; },
    [](u32 item) { return item <= 22 ? 3u : 5u; },
    [] { return 3u; },
    [](u32, u32 mask) { return TextId(mask == 0x10000 ? 704 : 100267); },
    [](u32) {},
};

TEST_F(UnlockItemGl, TwoGroupsOneClosedWithASelectionMatchTheStoredPicture) {
    VnItemSetOps(&kItems);
    VnUnlockItemSetOps(&kOps);
    // 1200 points cover the 750 that item 21 costs, which the button's check further down relies
    // on.
    VnRewardSetPointsSource([] { return 1200u; });
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle window = FrFrameCreate(view, 0x20, 71, VnFrameProc, 0, nullptr);
    ASSERT_TRUE(window);
    // The dialog's proc is pushed onto the finished window, on top of the vendor frame's own proc.
    FrFramePushProc(window, UiCtlDlgProc, 0);
    FrFrameSetRect(window, {200, 150}, {640, 560});
    const VnServiceOffer offer{VN_SERVICE_UNLOCK_ITEM, 40, 0, 1};
    VnFrameAddService(window, &offer);
    const FrHandle pages = FrFrameGetChild(window, VN_FRAME_PAGES);
    ASSERT_TRUE(pages);
    FrFrameSetRect(pages, {10, 10}, {600, 500});
    const FrHandle page = CtlPageGetPage(pages, 0);
    ASSERT_TRUE(page);
    // The second category button stands for category 27. The request hook in kOps does nothing, so
    // no answer follows and the list is broadcast by hand below.
    FrFrameSend(FrFrameGetChild(page, VN_UITEM_CATEGORY_FIRST + 1), CTL_BTN_MSG_CLICK, 0, 0);
    const u32 items[4] = {21, 22, 23, 24};
    const ListEvent e{VN_SERVICE_UNLOCK_ITEM, 4, items};
    FrMsgBroadcast(VN_EVENT_ITEMS, reinterpret_cast<FrParam>(&e), 0);
    const FrHandle list = CtlViewGetContent(FrFrameGetChild(page, VN_UITEM_LIST));
    ASSERT_TRUE(list);
    // Without the unlock forms in the demo data the groups and rows are laid out here.
    const CtlFrameListLayoutFn groups = [](const TArray<FrHandle>* entries, const FrSizeRecord* size) {
        // Groups are stacked from the upper edge down, with y growing upward. In a list 136 high,
        // the open group of 108 gets its lower edge at 28 and the closed one of 28 ends at 0.
        float top = size->clientHeight;
        for (u32 i = 0; i < entries->Count(); ++i) {
            const FrHandle g = (*entries)[i];
            const bool open = FrFrameIsShown(FrFrameGetChild(g, VN_UGROUP_LIST));
            // An open group is its header of 28 plus two rows of 40, so 108. The two is fixed here
            // and matches the two items given to each profession.
            const float h = open ? 28.0f + 2 * 40 : 28.0f;
            top -= h;
            FrFrameSetRect(g, {0, top}, {size->clientWidth, h});
        }
    };
    // Rows are spaced 40 apart but are 38 high, which leaves a gap of 2 above each.
    const CtlFrameListLayoutFn rows = [](const TArray<FrHandle>* entries, const FrSizeRecord* size) {
        for (u32 i = 0; i < entries->Count(); ++i)
            FrFrameSetRect((*entries)[i], {0, size->clientHeight - 40.0f * float(i + 1)}, {size->clientWidth, 38});
    };
    // The height counts a header per group and the rows of one open group: 28 * 2 + 80 = 136, just
    // what the layout above uses up. Opening the second group as well would need another 80.
    const CtlFrameListMeasureFn height = [](const TArray<FrHandle>* entries, const FrMeasureRecord* m) {
        if (m->wanted)
            *m->wanted = FrSize{m->offeredWidth, 28.0f * float(entries->Count()) + 80};
    };
    // The lambdas capture nothing, so the typed constants above turn them into plain function
    // pointers, which can then travel as a message parameter.
    FrFrameSend(list, CTL_FRAMELIST_MSG_SET_LAYOUT, reinterpret_cast<FrParam>(groups), 0);
    FrFrameSend(list, CTL_FRAMELIST_MSG_SET_MEASURE, reinterpret_cast<FrParam>(height), 0);
    // The groups go by profession: 3 is the own one, 5 the other.
    for (const u32 g : {3u, 5u}) {
        const FrHandle group = CtlFrameListGetItem(list, g);
        ASSERT_TRUE(group) << g;
        FrFrameSend(FrFrameGetChild(group, VN_UGROUP_LIST), CTL_FRAMELIST_MSG_SET_LAYOUT,
                    reinterpret_cast<FrParam>(rows), 0);
    }
    const FrHandle own = FrFrameGetChild(CtlFrameListGetItem(list, 3), VN_UGROUP_LIST);
    CtlFrameListSelect(own, 21);
    // The button shows because 21 has a cost that the balance covers. With 22, whose cost is 0,
    // this would fail.
    ASSERT_TRUE(FrFrameIsShown(FrFrameGetChild(page, VN_UITEM_BUTTON)));
    FrFrameUpdateLayout(window);
    // Rows 23 and 24 get no places, since their group stays closed. In a row 38 high, an icon of
    // 32 at 3 is centred.
    for (const u32 item : {21u, 22u}) {
        const FrHandle row = CtlFrameListGetItem(own, item);
        FrFrameSetRect(FrFrameGetChild(row, VN_ITEM_ICON), {4, 3}, {32, 32});
        FrFrameSetRect(FrFrameGetChild(row, VN_ITEM_NAME), {40, 7}, {260, 24});
        FrFrameSetRect(FrFrameGetChild(row, VN_UITEM_ENTRY_TAG), {420, 7}, {120, 24});
    }
    const FrHandle detail = FrFrameGetChild(page, VN_UITEM_DETAIL);
    FrFrameSetRect(FrFrameGetChild(detail, VN_ITEM_ICON), {4, 52}, {39, 48});
    FrFrameSetRect(FrFrameGetChild(detail, VN_ITEM_NAME), {48, 60}, {400, 32});
    FrFrameSetRect(FrFrameGetChild(detail, VN_ITEM_DESCRIPTION), {4, 4}, {580, 44});

    // The second round gives text that is first asked for while drawing the first frame a chance
    // to be in the picture.
    PumpText();
    Frame(0.05f);
    PumpText();
    Frame(0.05f);
    // The pixels are held in a vector of their own, so the frames can be destroyed before the
    // comparison.
    const std::vector<u32> shot = Picture();
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    // 90000 pixels are about a quarter of the window's 640 * 560. This check doesn't depend on the
    // golden file, so an empty picture also fails a run that writes the picture anew.
    EXPECT_GT(CountOtherThan(shot, 0), 300u * 300) << "the window is missing";
    CompareGolden(shot, "vendor_unlock_item", "tests/Ui/StoreVendorTemplates/golden");
}

}  // namespace
}  // namespace vnunlockitemgltest
