// The crafter page drawn on the OpenGL device (headless) from the demo
// data's art: three items in the list (a sword, a staff that needs a skill
// point and an armour the character cannot afford) and the staff's detail
// with its materials and skill-point cost, against the stored picture
// golden/vendor_craft.png. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include <map>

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
#include "Ui/StoreVendorTemplates/Vendor/VnCraft.h"
#include "Ui/StoreVendorTemplates/Vendor/VnElementCache.h"
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnQuantity.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace vncraftgltest {
namespace {

using namespace uigltest;

// Builds a vendor window with one crafting service, sets it to a fixed state, draws it and
// compares the pixels with a stored picture. The fixture registers the client slots and the string
// directory the page draws on, while constant function tables stand in for items, gold, held
// materials and recipes. The test installs those tables, creates the window and its page, lays out
// the parts by hand, selects the staff with a quantity of two, and takes the picture after two
// frames. Anything that changes with time or stored data would alter the picture, so the inputs
// are constants.
class CraftGl : public GameGlKit {
protected:
    void RegisterStrings() override { RegisterStringDir("tests/Ui/StoreVendorTemplates/Vendor/vendor_gl_strings"); }
    // An item client, for the gold the displays show.
    void BeforeContext() override {
        GameGlKit::BeforeContext();
        AgWorldRegisterSlot();
        ItCliRegisterSlot();
    }
    void AfterContext() override {
        GameGlKit::AfterContext();
        // Undoes the registrations made in BeforeContext, so that they do not carry over. The cast
        // gives both entries of the list the same type, which the loop needs.
        for (u32 slot : {AG_PROP_SLOT, u32(CLI_SLOT_ITEM)}) {
            PropRegisterCreate(slot, nullptr);
            PropRegisterDestroy(slot, nullptr);
        }
    }
    void TearDown() override {
        // The tables are taken out before the base class tears down what is left.
        VnCraftSetOps(nullptr);
        VnElementCacheSetOps(nullptr);
        VnItemSetOps(nullptr);
        VnMerchantSetOps(nullptr);
        GameGlKit::TearDown();
    }
};

// Only ids 100 to 102 exist, the three items the offer names.
const VnItemOps kItems = {
    [](u32 item) { return item >= 100 && item <= 102 ? 1u : 0u; },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32) { return 9u; },
    [](u32) { return 0u; },
    [](u32 item, u32, u32, const TextWord** name, const TextWord** detail) {
        // Item 101 gives index 1, the staff. The remainder keeps the index inside the array for
        // any id.
        const char16_t* names[3] = {u"Iron Longsword", u"Ember Staff", u"Plate Armour"};
        *name = TextEncodeIdArgs(20, {TextArgStr(7, names[(item - 100) % 3])});
        *detail = TextEncodeIdArgs(20, {TextArgStr(7, u"Crafted from the materials shown above.")});
    },
    [](FrHandle, u32) {},
    VnItemIconStandInProc,
};
// The 1234 matches the gold put in the inventory by the test and is below the 5000 of the armour's
// recipe, which makes that entry the one out of reach.
const VnMerchantOps kMerchant = {
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32) { return 1u; },
    [] { return 1234u; },
    [](u32, u32, u32, const u32*, const u32*, u32, u32, const u32*, const u32*) {},
    [](u32) {},
};
// Kind 0: 7 units; kind 5: 2; kind 3: 5 and 7.
const std::map<u32, std::pair<u32, u32>> kStacks = {{11, {0, 7}}, {21, {5, 2}}, {31, {3, 5}}, {32, {3, 7}}};
// Each lookup checks that the id exists before calling at, which would throw for an unknown one.
// Items 31 and 32 are both of kind 3 and hold 5 + 7 = 12 units between them.
const VnElementCacheOps kCache = {
    [](u32 capacity, u32* ids, u32* count) {
        *count = 0;
        // The map runs in ascending id order, so the stacks come out as 11, 21, 31, 32 on each
        // run.
        for (const auto& [id, held] : kStacks)
            if (*count < capacity)
                ids[(*count)++] = id;
    },
    [](u32 item) { return kStacks.count(item) ? 11u : 0u; },
    [](u32 item) { return kStacks.count(item) ? kStacks.at(item).second : 1u; },
    [](u32 item) { return kStacks.count(item) ? kStacks.at(item).first : VN_ELEMENT_NO_KIND; },
    [](u32 item) { return kStacks.count(item) ? 1u : 0u; },
};
// Recipes 1 (sword), 2 (staff, a skill point) and 3 (armour, 5000 gold).
const VnCraftOps kCraft = {
    [](u32 item) { return item - 99; },
    [](u32) { return 1u; },
    [] { return 3u; },
    [](u32 item) { return kStacks.count(item) ? kStacks.at(item).first : VN_ELEMENT_NO_KIND; },
};

TEST_F(CraftGl, TheListAndTheDetailMatchTheStoredPicture) {
    // Installed before any frame is made, so that nothing built below runs without them.
    VnItemSetOps(&kItems);
    VnMerchantSetOps(&kMerchant);
    VnElementCacheSetOps(&kCache);
    VnCraftSetOps(&kCraft);
    // The gold displays read the item client, so the amount is set there as well as in kMerchant.
    ItCliInventoryCreate(7, 0)->gold = 1234;
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle window = FrFrameCreate(view, 0x20, 71, VnFrameProc, 0, nullptr);
    ASSERT_TRUE(window);
    FrFramePushProc(window, UiCtlDlgProc, 0);
    FrFrameSetRect(window, {200, 150}, {640, 560});
    // kCraft turns these into recipes 1, 2 and 3 by subtracting 99.
    const u32 items[3] = {100, 101, 102};
    const VnCraftOffer offer{{VN_SERVICE_CRAFT, 40, 0, 1}, 0, 3, items};
    VnFrameAddService(window, &offer.h);
    const FrHandle pages = FrFrameGetChild(window, VN_FRAME_PAGES);
    ASSERT_TRUE(pages);
    FrFrameSetRect(pages, {10, 10}, {600, 500});
    // The crafting service is the only one added, so its page has index 0.
    const FrHandle page = CtlPageGetPage(pages, 0);
    ASSERT_TRUE(page);
    const FrHandle list = CtlViewGetContent(FrFrameGetChild(page, VN_CRAFT_LIST));
    ASSERT_TRUE(list);
    // Rows of 40 from the top.
    const CtlFrameListLayoutFn rows = [](const TArray<FrHandle>* entries, const FrSizeRecord* size) {
        // y grows upwards, so the rows are placed down from the top edge. With a client height of
        // 200 their lower edges are at 156, 112 and 68, each row 40 high with a gap of 4.
        for (u32 i = 0; i < entries->Count(); ++i)
            FrFrameSetRect((*entries)[i], {0, size->clientHeight - 44.0f * float(i + 1)}, {size->clientWidth, 40});
    };
    const CtlFrameListMeasureFn height = [](const TArray<FrHandle>* entries, const FrMeasureRecord* m) {
        // The total uses the same step of 44 as the rows, 132 for three entries; the two must
        // change together. The result pointer may be null.
        if (m->wanted)
            *m->wanted = FrSize{m->offeredWidth, 44.0f * float(entries->Count())};
    };
    FrFrameSend(list, CTL_FRAMELIST_MSG_SET_LAYOUT, reinterpret_cast<FrParam>(rows), 0);
    FrFrameSend(list, CTL_FRAMELIST_MSG_SET_MEASURE, reinterpret_cast<FrParam>(height), 0);
    CtlFrameListSelect(list, 101);
    // 1234 gold does not cover the armour's 5000.
    EXPECT_EQ(FrFrameSend(CtlFrameListGetItem(list, 102), VN_CRAFT_ENTRY_GET_AFFORDABLE, 0, 0), 0u);
    EXPECT_EQ(FrFrameSend(CtlFrameListGetItem(list, 101), VN_CRAFT_ENTRY_GET_AFFORDABLE, 0, 0), 1u);
    const FrHandle detail = FrFrameGetChild(page, VN_CRAFT_DETAIL);
    const FrHandle edit = FrFrameGetChild(FrFrameGetChild(detail, VN_CRAFT_ENTRY_QUANTITY), VN_QUANTITY_EDIT);
    FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(u"2"), 0);
    // Reports the edit's change to the quantity control, as typing would, so that it takes up the
    // 2.
    FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(page, VN_CRAFT_BUTTON)));
    // Done before the rectangles below are set by hand, so that this pass cannot move them again.
    FrFrameUpdateLayout(window);
    // Without the vendor forms in the demo data the spinner is laid out here.
    const FrHandle quantity = FrFrameGetChild(detail, VN_CRAFT_ENTRY_QUANTITY);
    // The label is given no size; the edit spans 0 to 48 and the arrows 52 to 76.
    FrFrameSetRect(FrFrameGetChild(quantity, VN_QUANTITY_LABEL), {0, 0}, {0, 0});
    FrFrameSetRect(FrFrameGetChild(quantity, VN_QUANTITY_EDIT), {0, 2}, {48, 28});
    FrFrameSetRect(FrFrameGetChild(quantity, VN_QUANTITY_ARROWS), {52, 2}, {24, 28});

    // Pumped and drawn twice, so that text first asked for while drawing the first frame can still
    // reach the second.
    PumpText();
    Frame(0.05f);
    PumpText();
    Frame(0.05f);
    // Taken while the window still exists. The comparison comes after the cleanup, so a mismatch
    // leaves no frames behind.
    const std::vector<u32> shot = Picture();
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    // At least 90000 pixels must be drawn, about a quarter of the 640 by 560 window, so an empty
    // picture is named as such and not just as a mismatch.
    EXPECT_GT(CountOtherThan(shot, 0), 300u * 300) << "the window is missing";
    CompareGolden(shot, "vendor_craft", "tests/Ui/StoreVendorTemplates/golden");
}

}  // namespace
}  // namespace vncraftgltest
