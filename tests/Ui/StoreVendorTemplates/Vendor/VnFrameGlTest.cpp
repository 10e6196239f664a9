// The service window drawn on the OpenGL device (headless) from the demo
// data's art: three tabs (buy, sell, trade), the first a merchant offering
// nothing that holds a list entry and a detail entry of one item, against
// the stored picture golden/vendor_frame.png; and a merchant's buy page
// with two goods and the detail of one, 4 chosen, against
// golden/vendor_buy.png. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include "Base/rtl/Prop.h"
#include "Client/CliModule.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliInv.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/StoreVendorTemplates/Vendor/VnBuy.h"
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/StoreVendorTemplates/Vendor/VnInventory.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnProfession.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/StoreVendorTemplates/Vendor/VnQuantity.h"
#include "Ui/StoreVendorTemplates/Vendor/VnSell.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnQuantity.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace vnframegltest {
namespace {

using namespace uigltest;

// The fixture holds what the tests share and undoes it again: the world and item client slots
// around the graphics context, and the three operation tables, which the tests set themselves and
// TearDown clears.
class VendorGl : public GameGlKit {
protected:
    void RegisterStrings() override { RegisterStringDir("tests/Ui/StoreVendorTemplates/Vendor/vendor_gl_strings"); }
    // An item client, for the gold the displays show.
    void BeforeContext() override {
        GameGlKit::BeforeContext();
        // Both slots are registered ahead of the context, since the tests later put their gold
        // into the item client through ItCliInventoryCreate.
        AgWorldRegisterSlot();
        ItCliRegisterSlot();
    }
    void AfterContext() override {
        // The kit's part comes first, so the slots still have their create and destroy functions
        // while it runs. Only then are the two cleared, and the next test starts without them.
        GameGlKit::AfterContext();
        // The cast gives both elements one type, which the braced list needs for the loop to
        // deduce its range.
        for (u32 slot : {AG_PROP_SLOT, u32(CLI_SLOT_ITEM)}) {
            PropRegisterCreate(slot, nullptr);
            PropRegisterDestroy(slot, nullptr);
        }
    }
    void TearDown() override {
        // A table stays in force until it is replaced, so one left behind would reach into the
        // next test. All three are cleared even where a test has set only two.
        VnItemSetOps(nullptr);
        VnMerchantSetOps(nullptr);
        VnInventorySetOps(nullptr);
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

// A character carrying nothing, for the sell page behind its tab.
const VnInventoryOps kVnGlNoInventory = {
    [] { return 1u; },
    [](u32) { return 0u; },
    [](u32, TArray<u32>*) {},
    [](u32) { return 0u; },
    [](u32) { return 0xFFFFFFFFu; },
    [](u32) { return static_cast<const TextWord*>(nullptr); },
    [](u32) { return 1u; },
    [](u32, u32) {},
};

// Points count from the lower left corner of the parent and y grows upwards, so in the first test
// the row at y 380 sits above the detail at y 40. Being a plain function, it can also be called
// from the layout functions, which capture nothing.
void VnGlPlace(FrHandle frame, FrPoint at, FrSize size) { FrFrameSetRect(frame, at, size); }

// The merchant's page serves only as a parent here: both entries are created by hand under it, so
// VnItemProc is drawn in its two forms without a list or goods.
TEST_F(VendorGl, ThreeTabsAndTwoEntriesMatchTheStoredPicture) {
    // The tables go in before the first frame is made, because pages and entries may ask them as
    // early as their creation.
    VnItemSetOps(&kVnGlItem);
    VnInventorySetOps(&kVnGlNoInventory);
    // Everything the test makes hangs below this frame, so destroying it at the end takes the
    // window, its pages and the entries along.
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle window = FrFrameCreate(view, 0x20, 71, VnFrameProc, 0, nullptr);
    ASSERT_TRUE(window);
    // The dialog procedure joins a window that VnFrameProc has already set up, so it takes part
    // only in what happens from here on.
    FrFramePushProc(window, UiCtlDlgProc, 0);
    VnGlPlace(window, {200, 150}, {640, 560});
    // The merchant offers nothing here: the page only holds the entries below.
    const VnBuyOffer merchant{{VN_SERVICE_BUY, 40, 0, 1}, 1.0f, 0, nullptr};
    // Offers come zeroed to the size of the largest dialogue event.
    DialogueAnyEvent offers[2]{};
    offers[0].h = {VN_SERVICE_SELL, 40, 0, 0};
    offers[1].h = {VN_SERVICE_TRADE_BUY, 40, 0, 0};
    // Pages are numbered in the order their offers are added. The merchant has to come first to be
    // page 0, which is fetched below.
    VnFrameAddService(window, &merchant.h);
    for (const DialogueAnyEvent& o : offers)
        VnFrameAddService(window, reinterpret_cast<const VnServiceOffer*>(&o.h));
    const FrHandle pages = FrFrameGetChild(window, VN_FRAME_PAGES);
    ASSERT_TRUE(pages);
    VnGlPlace(pages, {10, 10}, {600, 500});
    const FrHandle page = CtlPageGetPage(pages, 0);
    ASSERT_TRUE(page);

    // Without the vendor forms in the demo data the entries are laid out here.
    const u32 item[1] = {7};
    // The creation parameter is the address of the item id, not the id itself. Both entries point
    // to the same 7 and differ in style: 0 gives the row, VN_ITEM_DETAIL the large form.
    const FrHandle row = FrFrameCreate(page, 0, 10, VnItemProc, reinterpret_cast<FrParam>(item), nullptr);
    const FrHandle detail = FrFrameCreate(page, VN_ITEM_DETAIL, 11, VnItemProc, reinterpret_cast<FrParam>(item), nullptr);
    ASSERT_TRUE(row && detail);
    VnGlPlace(row, {20, 380}, {400, 40});
    VnGlPlace(FrFrameGetChild(row, VN_ITEM_NAME), {48, 8}, {340, 24});
    // The row stands directly on the page and not in a list that could choose it, so the selection
    // is sent to it by hand.
    FrFrameSend(row, VN_ITEM_SELECT, 0, 0);
    VnGlPlace(detail, {20, 40}, {540, 300});
    VnGlPlace(FrFrameGetChild(detail, VN_ITEM_NAME), {72, 250}, {440, 40});
    VnGlPlace(FrFrameGetChild(detail, VN_ITEM_DESCRIPTION), {10, 10}, {520, 220});

    // Two rounds of text and frame, so that whatever the first frame sets off has a second pump
    // and a second frame to settle before the picture is taken.
    PumpText();
    Frame(0.05f);
    PumpText();
    Frame(0.05f);
    // The picture is held in its own vector, so the frames can be destroyed before it is judged
    // and a failed check leaves no window behind.
    const std::vector<u32> shot = Picture();
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    // The window covers 640 x 560 = 358400 pixels and 90000 of them, about a quarter, must be
    // drawn. As an EXPECT it reports an empty picture by name and still lets the comparison run.
    EXPECT_GT(CountOtherThan(shot, 0), 300u * 300) << "the window is missing";
    CompareGolden(shot, "vendor_frame", "tests/Ui/StoreVendorTemplates/golden");
}

// The merchant's goods: a sword of value 50 and a stack of arrows of 2.
const VnMerchantOps kVnGlMerchant = {
    [](u32 item) { return item == 7 ? 50u : 2u; },
    [](u32 item) { return item == 7 ? 0u : VN_MERCHANT_STACKABLE; },
    [](u32) { return 1u; },
    [] { return 1234u; },
    [](u32, u32, u32, const u32*, const u32*, u32, u32, const u32*, const u32*) {},
    [](u32) {},
};

// The page builds its own list and detail from the offer; the test only places the parts, then
// types a quantity.
TEST_F(VendorGl, TheBuyPageWithADetailMatchesTheStoredPicture) {
    // Static, because the setter is given the table's address and TearDown clears it only after
    // the test body has ended.
    static const VnItemOps items = [] {
        VnItemOps o = kVnGlItem;
        // The shared table knows item 7 alone, and the second of the goods is 8. The comparison
        // binds tighter than the choice: 7 and 8 give 1, any other item 0.
        o.exists = [](u32 item) { return item == 7 || item == 8 ? 1u : 0u; };
        return o;
    }();
    VnItemSetOps(&items);
    VnMerchantSetOps(&kVnGlMerchant);
    // The same 1234 is also returned by kVnGlMerchant. Keep the two equal, or the gold on display
    // and the merchant's idea of it part ways.
    ItCliInventoryCreate(7, 0)->gold = 1234;
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle window = FrFrameCreate(view, 0x20, 71, VnFrameProc, 0, nullptr);
    ASSERT_TRUE(window);
    FrFramePushProc(window, UiCtlDlgProc, 0);
    VnGlPlace(window, {200, 150}, {640, 560});
    // The offer carries a count and a pointer, not the ids, so the array has to be there while the
    // page is built from it. The count of 2 must match its length.
    const u32 goods[2] = {7, 8};
    const VnBuyOffer merchant{{VN_SERVICE_BUY, 40, 0, 1}, 1.5f, 2, goods};
    // Only the address of the common header is passed. The rate and the goods lie behind it in the
    // same record, so the header must remain the first member.
    VnFrameAddService(window, &merchant.h);
    const FrHandle pages = FrFrameGetChild(window, VN_FRAME_PAGES);
    ASSERT_TRUE(pages);
    VnGlPlace(pages, {10, 10}, {600, 500});
    const FrHandle page = CtlPageGetPage(pages, 0);
    ASSERT_TRUE(page);
    auto child = [page](u32 id) { return FrFrameGetChild(page, id); };

    // Without the vendor forms in the demo data the page is laid out here.
    VnGlPlace(child(VN_BUY_HELP), {10, 430}, {580, 30});
    // The left column runs from 10 to 280 and the detail starts at 290. Upwards, the list ends at
    // 420 and the help line begins at 430.
    VnGlPlace(child(VN_BUY_LIST), {10, 110}, {270, 310});
    VnGlPlace(child(VN_BUY_GOLD_LABEL), {10, 60}, {110, 30});
    VnGlPlace(child(VN_BUY_GOLD), {120, 60}, {160, 30});
    VnGlPlace(child(VN_BUY_BUTTON), {300, 10}, {130, 36});
    VnGlPlace(child(VN_BUY_EXIT), {450, 10}, {130, 36});
    // No row has been chosen by the test: the page must offer a detail by itself, and it is the
    // sword, the first of the goods.
    const FrHandle detail = child(VN_BUY_DETAIL);
    ASSERT_TRUE(detail);
    // Inside its height of 360 the parts stack from the bottom: gold 10 to 42, quantity 56 to 96,
    // description 110 to 290, then icon and name from 300 up.
    VnGlPlace(detail, {290, 60}, {300, 360});
    VnGlPlace(FrFrameGetChild(detail, VN_ITEM_ICON), {10, 300}, {48, 48});
    VnGlPlace(FrFrameGetChild(detail, VN_ITEM_NAME), {66, 310}, {224, 40});
    VnGlPlace(FrFrameGetChild(detail, VN_ITEM_DESCRIPTION), {10, 110}, {280, 180});
    const FrHandle quantity = FrFrameGetChild(detail, VN_BUY_ENTRY_QUANTITY);
    ASSERT_TRUE(quantity);
    VnGlPlace(quantity, {10, 56}, {280, 40});
    VnGlPlace(FrFrameGetChild(quantity, VN_QUANTITY_LABEL), {0, 4}, {110, 32});
    VnGlPlace(FrFrameGetChild(quantity, VN_QUANTITY_EDIT), {115, 4}, {80, 32});
    VnGlPlace(FrFrameGetChild(quantity, VN_QUANTITY_ARROWS), {200, 4}, {24, 32});
    VnGlPlace(FrFrameGetChild(detail, VN_BUY_ENTRY_GOLD), {10, 10}, {200, 32});
    // VN_BUY_LIST is a view around the real list. The layout messages and the lookup of rows by
    // item have to go to the content frame inside it.
    const FrHandle list = CtlViewGetContent(child(VN_BUY_LIST));
    ASSERT_TRUE(list);
    // Rows of 40 from the top.
    const CtlFrameListLayoutFn rows = [](const TArray<FrHandle>* items, const FrSizeRecord* size) {
        // Each row takes a step of 44, its own 40 and 4 free above it. With a client height of 88
        // the first row starts at 44 and the second at 0.
        for (u32 i = 0; i < items->Count(); ++i)
            VnGlPlace((*items)[i], {0, size->clientHeight - 44.0f * float(i + 1)}, {size->clientWidth, 40});
    };
    const CtlFrameListMeasureFn height = [](const TArray<FrHandle>* items, const FrMeasureRecord* m) {
        // The caller may ask without wanting a size, then nothing is written. Two goods give 2 x
        // 44 = 88, the same step as in the layout function; the two must change together.
        if (m->wanted)
            *m->wanted = FrSize{m->offeredWidth, 44.0f * float(items->Count())};
    };
    FrFrameSend(list, CTL_FRAMELIST_MSG_SET_LAYOUT, reinterpret_cast<FrParam>(rows), 0);
    FrFrameSend(list, CTL_FRAMELIST_MSG_SET_MEASURE, reinterpret_cast<FrParam>(height), 0);
    // Runs after both functions are set, so that the rows are measured and placed by them.
    FrFrameUpdateLayout(child(VN_BUY_LIST));
    for (const u32 id : goods) {
        // Rows are found by the item's id, so the goods array also serves as the list of rows to
        // fill.
        const FrHandle row = CtlFrameListGetItem(list, id);
        ASSERT_TRUE(row) << id;
        VnGlPlace(FrFrameGetChild(row, VN_ITEM_ICON), {4, 4}, {32, 32});
        VnGlPlace(FrFrameGetChild(row, VN_ITEM_NAME), {40, 8}, {140, 24});
        VnGlPlace(FrFrameGetChild(row, VN_BUY_ENTRY_GOLD), {180, 8}, {86, 24});
    }
    // Four swords: 50 x 1.5 x 2 = 150 a piece, 600 of the 1234 gold.
    const FrHandle edit = FrFrameGetChild(quantity, VN_QUANTITY_EDIT);
    FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(u"4"), 0);
    // The text was set by message and not typed, so the test sends the change notice itself; it is
    // the cue for the quantity control to take over the 4.
    FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    EXPECT_EQ(FrFrameSend(quantity, VN_QUANTITY_GET, 0, 0), 4u);
    EXPECT_TRUE(FrFrameIsShown(child(VN_BUY_BUTTON)));

    PumpText();
    Frame(0.05f);
    PumpText();
    Frame(0.05f);
    const std::vector<u32> shot = Picture();
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    EXPECT_GT(CountOtherThan(shot, 0), 300u * 300) << "the window is missing";
    CompareGolden(shot, "vendor_buy", "tests/Ui/StoreVendorTemplates/golden");
}

// The character's sword (value 50) and ten arrows (12 each) in a backpack.
const VnInventoryOps kVnGlCarried = {
    [] { return 1u; },
    [](u32 bag) { return bag == 0 ? 90u : 0u; },
    [](u32 bag, TArray<u32>* ids) {
        // Other bags leave the array untouched, in step with the function above, which names a bag
        // item (90) for bag 0 alone.
        if (bag == 0) {
            ids->Push(7);
            ids->Push(9);
        }
    },
    [](u32) { return 0u; },
    [](u32 item) { return item == 7 || item == 9 ? 0u : 0xFFFFFFFFu; },
    [](u32) { return TextEncodeIdArgs(20, {TextArgStr(7, u"Backpack")}); },
    [](u32) { return 1u; },
    [](u32, u32) {},
};
// Values are for a single piece, and the third function gives the number carried: ten arrows at 12
// would bring 120 in all, the three chosen below 36.
const VnMerchantOps kVnGlBuyer = {
    [](u32 item) { return item == 7 ? 50u : 12u; },
    [](u32) { return 0u; },
    [](u32 item) { return item == 9 ? 10u : 1u; },
    [] { return 1234u; },
    [](u32, u32, u32, const u32*, const u32*, u32, u32, const u32*, const u32*) {},
    [](u32) {},
};

TEST_F(VendorGl, TheSellPageWithThreeOfTenChosenMatchesTheStoredPicture) {
    static const VnItemOps items = [] {
        VnItemOps o = kVnGlItem;
        o.exists = [](u32 item) { return item == 7 || item == 9 ? 1u : 0u; };
        o.equipSlot = [](u32) { return 9u; };
        // The shared text calls every item a longsword. Here item 9 gets its own name, so that the
        // two rows can be told apart in the picture.
        o.compose = [](u32 item, u32, u32, const TextWord** name, const TextWord** detail) {
            *name = TextEncodeIdArgs(20, {TextArgStr(7, item == 9 ? u"Arrows" : u"Iron Longsword")});
            *detail = TextEncodeIdArgs(20, {TextArgStr(7, u"Light arrows for any bow.")});
        };
        return o;
    }();
    // This page draws on all three tables: names from the items, values and counts from the
    // merchant, and the bags with their contents from the inventory.
    VnItemSetOps(&items);
    VnMerchantSetOps(&kVnGlBuyer);
    VnInventorySetOps(&kVnGlCarried);
    ItCliInventoryCreate(7, 0)->gold = 1234;
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle window = FrFrameCreate(view, 0x20, 71, VnFrameProc, 0, nullptr);
    ASSERT_TRUE(window);
    FrFramePushProc(window, UiCtlDlgProc, 0);
    VnGlPlace(window, {200, 150}, {640, 560});
    const VnServiceOffer offer{VN_SERVICE_SELL, 40, 0, 1};
    VnFrameAddService(window, &offer);
    const FrHandle pages = FrFrameGetChild(window, VN_FRAME_PAGES);
    ASSERT_TRUE(pages);
    VnGlPlace(pages, {10, 10}, {600, 500});
    const FrHandle page = CtlPageGetPage(pages, 0);
    ASSERT_TRUE(page);
    auto child = [page](u32 id) { return FrFrameGetChild(page, id); };

    // Without the vendor forms in the demo data the page is laid out here.
    VnGlPlace(child(VN_SELL_HELP), {10, 430}, {580, 30});
    VnGlPlace(child(VN_SELL_BUTTON), {300, 10}, {130, 36});
    VnGlPlace(child(VN_SELL_EXIT), {450, 10}, {130, 36});
    // The inventory pane is a control of its own inside the page, with children numbered by
    // VN_INVENTORY ids, so they are looked up from the pane and not from the page.
    const FrHandle pane = child(VN_SELL_INVENTORY);
    ASSERT_TRUE(pane);
    VnGlPlace(pane, {10, 10}, {270, 410});
    auto paneChild = [pane](u32 id) { return FrFrameGetChild(pane, id); };
    VnGlPlace(paneChild(VN_INVENTORY_BAGS), {0, 370}, {192, 32});
    VnGlPlace(paneChild(VN_INVENTORY_GOLD_LABEL), {0, 0}, {110, 30});
    VnGlPlace(paneChild(VN_INVENTORY_GOLD), {110, 0}, {160, 30});
    VnGlPlace(paneChild(VN_INVENTORY_LIST), {0, 40}, {270, 320});
    // Two lists are nested here: the outer one holds headers and item lists, and each item list
    // holds the rows. Both levels need a layout function.
    const FrHandle outer = CtlViewGetContent(paneChild(VN_INVENTORY_LIST));
    ASSERT_TRUE(outer);
    // Groups from the top: a header of 28, then the rows of 44.
    const CtlFrameListLayoutFn groups = [](const TArray<FrHandle>* items, const FrSizeRecord* size) {
        // The top edge moves down as groups are placed. From a height of 320 the first header
        // starts at 292 and the two rows of the backpack below it at 204.
        float top = size->clientHeight;
        for (u32 i = 0; i < items->Count(); ++i) {
            const FrHandle f = (*items)[i];
            // A hidden frame takes no room, but its index still counts, so the even and odd places
            // keep telling headers from lists.
            if (!FrFrameIsShown(f))
                continue;
            // Headers and item lists alternate; the backpack holds two rows.
            const bool header = i % 2 == 0;
            // 88 is two rows of 44 and holds only for the backpack's two items; an empty list
            // shrinks to nothing under its header.
            const float h = header ? 28.0f : CtlFrameListIsEmpty(f) ? 0.0f : 88.0f;
            // A frame is placed by its lower edge, so its height comes off before it is placed.
            top -= h;
            VnGlPlace(f, {0, top}, {size->clientWidth, h});
        }
    };
    const CtlFrameListLayoutFn rows = [](const TArray<FrHandle>* items, const FrSizeRecord* size) {
        for (u32 i = 0; i < items->Count(); ++i)
            VnGlPlace((*items)[i], {0, size->clientHeight - 44.0f * float(i + 1)}, {size->clientWidth, 40});
    };
    FrFrameSend(outer, CTL_FRAMELIST_MSG_SET_LAYOUT, reinterpret_cast<FrParam>(groups), 0);
    // The backpack is bag 0, and its item list is itself an entry of the outer list under the id
    // made here.
    const FrHandle backpack = CtlFrameListGetItem(outer, VnInventoryListId(0, 7));
    ASSERT_TRUE(backpack);
    FrFrameSend(backpack, CTL_FRAMELIST_MSG_SET_LAYOUT, reinterpret_cast<FrParam>(rows), 0);
    // Both functions must be in place by now: the rows are placed by the client size that the
    // groups function gives the backpack.
    FrFrameUpdateLayout(paneChild(VN_INVENTORY_LIST));
    for (const u32 id : {7u, 9u}) {
        const FrHandle row = CtlFrameListGetItem(backpack, id);
        ASSERT_TRUE(row) << id;
        // A row here also shows a count, so the name is narrower than on the buy page: it ends at
        // 40 + 110 = 150, the count at 180, where the gold begins.
        VnGlPlace(FrFrameGetChild(row, VN_ITEM_ICON), {4, 4}, {32, 32});
        VnGlPlace(FrFrameGetChild(row, VN_ITEM_NAME), {40, 8}, {110, 24});
        VnGlPlace(FrFrameGetChild(row, VN_SELL_ENTRY_QUANTITY_TEXT), {150, 8}, {30, 24});
        VnGlPlace(FrFrameGetChild(row, VN_SELL_ENTRY_GOLD), {180, 8}, {86, 24});
    }
    const FrHandle detail = child(VN_SELL_DETAIL);
    ASSERT_TRUE(detail);
    VnGlPlace(detail, {290, 60}, {300, 360});
    VnGlPlace(FrFrameGetChild(detail, VN_ITEM_ICON), {10, 300}, {48, 48});
    VnGlPlace(FrFrameGetChild(detail, VN_ITEM_NAME), {66, 310}, {224, 40});
    VnGlPlace(FrFrameGetChild(detail, VN_ITEM_DESCRIPTION), {10, 110}, {280, 180});
    const FrHandle quantity = FrFrameGetChild(detail, VN_SELL_ENTRY_QUANTITY);
    ASSERT_TRUE(quantity);
    VnGlPlace(quantity, {10, 56}, {280, 40});
    VnGlPlace(FrFrameGetChild(quantity, VN_QUANTITY_LABEL), {0, 4}, {110, 32});
    VnGlPlace(FrFrameGetChild(quantity, VN_QUANTITY_EDIT), {115, 4}, {80, 32});
    VnGlPlace(FrFrameGetChild(quantity, VN_QUANTITY_ARROWS), {200, 4}, {24, 32});
    VnGlPlace(FrFrameGetChild(detail, VN_SELL_ENTRY_GOLD), {10, 10}, {200, 32});
    // The arrows chosen, three of ten: 36 gold.
    FrFrameNotifyParent(CtlFrameListGetItem(backpack, 9), 7, 0, 0);
    // The arrows have to be chosen before the number is entered, as the sword is carried only
    // once. The quantity frame was fetched before that choice, so the detail must keep it when its
    // item changes.
    const FrHandle edit = FrFrameGetChild(quantity, VN_QUANTITY_EDIT);
    FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(u"3"), 0);
    FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    EXPECT_EQ(FrFrameSend(quantity, VN_QUANTITY_GET, 0, 0), 3u);
    EXPECT_TRUE(FrFrameIsShown(child(VN_SELL_BUTTON)));

    PumpText();
    Frame(0.05f);
    PumpText();
    Frame(0.05f);
    const std::vector<u32> shot = Picture();
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    EXPECT_GT(CountOtherThan(shot, 0), 300u * 300) << "the window is missing";
    CompareGolden(shot, "vendor_sell", "tests/Ui/StoreVendorTemplates/golden");
}

// The sword equipped; the backpack (bag 0) with the arrows shown, the
// belt pouch (bag 1) with a potion hidden by its button.
const VnInventoryOps kVnGlControls = {
    [] { return 1u; },
    [](u32 bag) { return bag == 0 ? 90u : bag == 1 ? 91u : 0u; },
    [](u32 bag, TArray<u32>* ids) {
        // One item to a bag: the pouch's potion would take a row of its own if the pouch were
        // shown.
        if (bag == 0)
            ids->Push(9);
        if (bag == 1)
            ids->Push(8);
    },
    [](u32 slot) { return slot == 0 ? 7u : 0u; },
    [](u32 item) { return item >= 7 && item <= 9 ? 0u : 0xFFFFFFFFu; },
    [](u32 item) { return TextEncodeIdArgs(20, {TextArgStr(7, item == 90 ? u"Backpack" : u"Belt Pouch")}); },
    [](u32 index) { return index == 61 ? 1u : 0u; },
    [](u32, u32) {},
};

// No service window here: the controls stand directly in the view, each made with its own
// procedure, and are placed in the view's coordinates.
TEST_F(VendorGl, InventoryPaneQuantityAndProfessionButtonsMatchTheStoredPicture) {
    static const VnItemOps items = [] {
        VnItemOps o = kVnGlItem;
        o.exists = [](u32 item) { return item >= 7 && item <= 9 ? 1u : 0u; };
        o.equipSlot = [](u32) { return 9u; };
        o.compose = [](u32 item, u32, u32, const TextWord** name, const TextWord** detail) {
            *name = TextEncodeIdArgs(20, {TextArgStr(7, item == 9   ? u"Arrows"
                                                          : item == 8 ? u"Potion"
                                                                      : u"Iron Longsword")});
            *detail = TextEncodeIdArgs(20, {TextArgStr(7, u"")});
        };
        return o;
    }();
    VnItemSetOps(&items);
    VnInventorySetOps(&kVnGlControls);
    ItCliInventoryCreate(7, 0)->gold = 1234;
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const VnPlayerInventoryParam param{VN_BAGS_EQUIPMENT_CHECKED, nullptr, 0, nullptr};
    const FrHandle pane = FrFrameCreate(view, 0, 2, VnPlayerInventoryProc, reinterpret_cast<FrParam>(&param), nullptr);
    ASSERT_TRUE(pane);
    VnGlPlace(pane, {100, 300}, {300, 460});
    auto paneChild = [pane](u32 id) { return FrFrameGetChild(pane, id); };
    VnGlPlace(paneChild(VN_INVENTORY_BAGS), {0, 420}, {192, 32});
    VnGlPlace(paneChild(VN_INVENTORY_GOLD_LABEL), {0, 0}, {110, 30});
    VnGlPlace(paneChild(VN_INVENTORY_GOLD), {110, 0}, {160, 30});
    VnGlPlace(paneChild(VN_INVENTORY_LIST), {0, 40}, {300, 370});
    // Nothing has been clicked yet, so the pouch's button must start out unchecked.
    EXPECT_FALSE(CtlBtnIsChecked(FrFrameGetChild(paneChild(VN_INVENTORY_BAGS), 1)));
    const FrHandle outer = CtlViewGetContent(paneChild(VN_INVENTORY_LIST));
    ASSERT_TRUE(outer);
    // Shown groups from the top: a header of 28, then rows of 44.
    const CtlFrameListLayoutFn groups = [](const TArray<FrHandle>* list, const FrSizeRecord* size) {
        float top = size->clientHeight;
        for (u32 i = 0; i < list->Count(); ++i) {
            const FrHandle f = (*list)[i];
            // This is where the pouch drops out: its hidden frames are passed over and leave no
            // gap.
            if (!FrFrameIsShown(f))
                continue;
            // Each group holds at most one item in this test, so a filled list is one row of 44
            // high.
            const float h = i % 2 == 0 ? 28.0f : CtlFrameListIsEmpty(f) ? 0.0f : 44.0f;
            top -= h;
            VnGlPlace(f, {0, top}, {size->clientWidth, h});
        }
    };
    const CtlFrameListLayoutFn rows = [](const TArray<FrHandle>* list, const FrSizeRecord* size) {
        // The parts of a row are placed here as well, which spares a later pass over the rows of
        // several lists.
        for (u32 i = 0; i < list->Count(); ++i) {
            const FrHandle row = (*list)[i];
            VnGlPlace(row, {0, size->clientHeight - 44.0f * float(i + 1)}, {size->clientWidth, 40});
            VnGlPlace(FrFrameGetChild(row, VN_ITEM_ICON), {4, 4}, {32, 32});
            VnGlPlace(FrFrameGetChild(row, VN_ITEM_NAME), {40, 8}, {200, 24});
        }
    };
    FrFrameSend(outer, CTL_FRAMELIST_MSG_SET_LAYOUT, reinterpret_cast<FrParam>(groups), 0);
    // Slots without an item list give no handle and are skipped.
    for (const u32 slot : VN_SLOT_ORDER)
        if (const FrHandle list = CtlFrameListGetItem(outer, VnInventoryListId(slot, 7)))
            FrFrameSend(list, CTL_FRAMELIST_MSG_SET_LAYOUT, reinterpret_cast<FrParam>(rows), 0);
    FrFrameUpdateLayout(paneChild(VN_INVENTORY_LIST));

    // The spinner at 15 of 23 in steps of 5.
    const VnQuantityParam spin{5, 23, 15};
    // The record reads step, maximum and start. The maximum of 23 is no multiple of the step,
    // while the start of 15 is.
    const FrHandle quantity = FrFrameCreate(view, 0, 3, VnQuantityProc, reinterpret_cast<FrParam>(&spin), nullptr);
    ASSERT_TRUE(quantity);
    VnGlPlace(quantity, {500, 600}, {240, 40});
    VnGlPlace(FrFrameGetChild(quantity, VN_QUANTITY_LABEL), {0, 4}, {110, 32});
    VnGlPlace(FrFrameGetChild(quantity, VN_QUANTITY_EDIT), {115, 4}, {80, 32});
    VnGlPlace(FrFrameGetChild(quantity, VN_QUANTITY_ARROWS), {200, 4}, {24, 32});

    // Four professions in a row; the second checked, the pointer on the third.
    FrHandle professions[4] = {};
    // The child ids start at 10, clear of the pane (2) and the spinner (3). The professions
    // themselves count from 1, and the buttons stand at 500, 540, 580 and 620.
    for (u32 i = 0; i < 4; ++i) {
        professions[i] = FrFrameCreate(view, CTL_BTN_CHECK, 10 + i, VnProfessionButtonProc, 0, nullptr);
        ASSERT_TRUE(professions[i]);
        FrFrameSend(professions[i], VN_PROFESSION_SET, i + 1, 0);
        VnGlPlace(professions[i], {500.0f + 40.0f * float(i), 500}, {32, 32});
    }
    // The click goes in as a message, so the pointer need not move there and stays free to rest on
    // another button.
    FrFrameSend(professions[1], CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_TRUE(CtlBtnIsChecked(professions[1]));
    // No frame has run since the buttons were placed. Their rectangles are worked out now, so that
    // the pointer is tested against where they really stand.
    FrRectRelayoutPass();
    // The third button spans 580 to 612 across and 500 to 532 up, so its middle is 596, 516. The
    // event takes positions as fractions, hence the division by 1280 and 1024.
    FrMouseEvent e{5, 0, 596.0f / 1280.0f, 516.0f / 1024.0f, 0, 0};
    FrOnMouseMove(&e);

    PumpText();
    Frame(0.05f);
    PumpText();
    Frame(0.05f);
    const std::vector<u32> shot = Picture();
    // Asked while the button still exists, and checked only after the view is gone.
    const bool hovered = FrFrameIsHovered(professions[2]) != 0;
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    EXPECT_TRUE(hovered);
    // The bar is lower than for a window, as no large background is drawn. The four buttons cover
    // at most 4 x 32 x 32 = 4096 pixels, so they cannot pass it alone.
    EXPECT_GT(CountOtherThan(shot, 0), 5000u) << "the controls are missing";
    CompareGolden(shot, "vendor_controls", "tests/Ui/StoreVendorTemplates/golden");
}

}  // namespace
}  // namespace vnframegltest
