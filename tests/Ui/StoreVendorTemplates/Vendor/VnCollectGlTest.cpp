// The collector and the customiser drawn on the OpenGL device (headless)
// from the demo data's art: the collector still missing 3 feathers with a
// reward chosen, against golden/vendor_collect.png; the customiser with a
// customised (greyed, marked) item and a plain one chosen, against
// golden/vendor_customize.png. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include "Base/rtl/Prop.h"
#include "Client/Char/ChCliText.h"
#include "Client/CliModule.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliInv.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/StoreVendorTemplates/Vendor/VnCollect.h"
#include "Ui/StoreVendorTemplates/Vendor/VnCustomize.h"
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/StoreVendorTemplates/Vendor/VnInventory.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace vncollectgltest {
namespace {

using namespace uigltest;

// The fixture registers what the displays need around the kit's context and offers Open(),
// PlaceRow() and Shoot() to the tests. A test installs its tables first, opens the page, lays it
// out, makes its assertions and calls Shoot() last, because that destroys the view.
class CollectGl : public GameGlKit {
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
        // Both slots lose their create and destroy functions again, so a context made by a later
        // test does not build these clients.
        for (u32 slot : {AG_PROP_SLOT, u32(CLI_SLOT_ITEM)}) {
            PropRegisterCreate(slot, nullptr);
            PropRegisterDestroy(slot, nullptr);
        }
    }
    // The tables are process-wide, so each is reset here even if the test that ran did not install
    // it.
    void TearDown() override {
        VnCustomizeSetOps(nullptr);
        VnCollectSetOps(nullptr);
        VnInventorySetOps(nullptr);
        VnItemSetOps(nullptr);
        VnMerchantSetOps(nullptr);
        GameGlKit::TearDown();
    }
    static void Place(FrHandle frame, FrPoint at, FrSize size) { FrFrameSetRect(frame, at, size); }
    // The parts are placed inside a row 40 high: the icon takes x 4-36 and the name 40-220.
    static void PlaceRow(FrHandle row) {
        Place(FrFrameGetChild(row, VN_ITEM_ICON), {4, 4}, {32, 32});
        Place(FrFrameGetChild(row, VN_ITEM_NAME), {40, 8}, {180, 24});
    }
    // The service window with one page of this offer.
    FrHandle Open(const VnServiceOffer* offer, FrHandle* view) {
        *view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
        // The view has already been stored for the caller, whichever way this function returns. A
        // result of 0 means that the window or its page holder is missing.
        const FrHandle window = FrFrameCreate(*view, 0x20, 71, VnFrameProc, 0, nullptr);
        if (!window)
            return 0;
        FrFramePushProc(window, UiCtlDlgProc, 0);
        Place(window, {200, 150}, {640, 560});
        VnFrameAddService(window, offer);
        // Looked up after the service has been added, and given a size before the page is
        // returned. Page coordinates in the tests are therefore within 600 by 500.
        const FrHandle pages = FrFrameGetChild(window, VN_FRAME_PAGES);
        if (!pages)
            return 0;
        Place(pages, {10, 10}, {600, 500});
        // The window is new and got one offer, so its page is number 0.
        return CtlPageGetPage(pages, 0);
    }
    std::vector<u32> Shoot(FrHandle view) {
        // Two rounds, so that whatever the first frame changes or asks for gets another pump and
        // another frame before the picture is read.
        PumpText();
        Frame(0.05f);
        PumpText();
        Frame(0.05f);
        std::vector<u32> shot = Picture();
        // The pixels are already copied into shot. Every handle below the view is dead from here
        // on, so assertions on frames belong before Shoot().
        FrFrameDestroy(view);
        FrHandleReleaseDeferred();
        return shot;
    }
};

// The result points to a literal and needs no freeing. Ids not named here, such as 30, are
// shields.
const char16_t* NameOf(u32 item) {
    switch (item) {
    case 100: return u"Raven Feather";
    case 900: return u"Charm of Swiftness";
    case 901: return u"Healing Draught";
    case 21: return u"Iron Longsword";
    case 22: return u"Ember Staff";
    default: return u"Plain Shield";
    }
}

// Every item is known and shares one detail text. Only the name depends on the id, through
// NameOf().
const VnItemOps kItems = {
    [](u32) { return 1u; },
    [](u32) { return 1u; },
    [](u32) { return 0u; },
    [](u32) { return 9u; },
    [](u32) { return 0u; },
    [](u32 item, u32, u32, const TextWord** name, const TextWord** detail) {
        *name = TextEncodeIdArgs(20, {TextArgStr(7, NameOf(item))});
        *detail = TextEncodeIdArgs(20, {TextArgStr(7, u"A reward of the collector.")});
    },
    [](FrHandle, u32) {},
    VnItemIconStandInProc,
};

// Stacks 11 (4) and 12 (3) of the 10 feathers asked.
const VnMerchantOps kMerchant = {
    [](u32) { return 0u; },
    [](u32 item) { return item >= 21 && item <= 23 ? VN_CUSTOMIZE_ITEM_FLAG : 0u; },
    [](u32 item) { return item == 100 ? 10u : item == 11 ? 4u : item == 12 ? 3u : 1u; },
    [] { return 1234u; },
    [](u32, u32, u32, const u32*, const u32*, u32, u32, const u32*, const u32*) {},
    [](u32) {},
};
// Both stacks share key 7 with the wanted item 100 and so count towards it: 4 + 3 = 7 of 10, which
// leaves the 3 missing in the picture.
const VnCollectOps kCollect = {
    [](u32 capacity, u32* ids, u32* count) {
        *count = 0;
        for (const u32 id : {11u, 12u})
            if (*count < capacity)
                ids[(*count)++] = id;
    },
    [](u32) { return 0u; },
    [](u32 item, u32 flagged, u32* key) {
        *key = item == 100 || item == 11 || item == 12 ? 7u : item;
        // Items match in the unflagged state only; asked for a flagged one the table answers 0.
        return flagged ? 0u : 1u;
    },
    [](u32) { return TextEncodeIdArgs(20, {TextArgStr(7, u"Raven Feathers")}); },
};

TEST_F(CollectGl, TheCollectorMissingThreeWithARewardChosenMatchesTheStoredPicture) {
    // The tables must be in place before Open(), since creating the page already asks them for
    // stacks and names.
    VnItemSetOps(&kItems);
    VnMerchantSetOps(&kMerchant);
    VnCollectSetOps(&kCollect);
    // The same amount as kMerchant returns, so the displays and the page agree on the gold.
    ItCliInventoryCreate(7, 0)->gold = 1234;
    const u32 rewards[2] = {900, 901};
    const TextWord* description =
        TextEncodeIdArgs(20, {TextArgStr(7, u"Bring me ten raven feathers and choose what you like in return.")});
    DialogueAnyEvent any{};
    // The offer asks for item 100 and points to the local rewards array, which stays alive until
    // the picture has been taken.
    any.text = DialogueTextEvent{{VN_SERVICE_COLLECT, 40, 0, 1}, 1.0f, 2, rewards,
                                 reinterpret_cast<const char16_t*>(description), 100, 0};
    FrHandle view = 0;
    const FrHandle page = Open(reinterpret_cast<const VnServiceOffer*>(&any.h), &view);
    ASSERT_TRUE(page);
    const FrHandle list = CtlViewGetContent(FrFrameGetChild(page, VN_COLLECT_LIST));
    ASSERT_TRUE(list);
    // The lambdas capture nothing and so convert to plain function pointers, the form in which the
    // list messages carry them. Rows are 40 high at a pitch of 44, and y counts up from the
    // bottom: in a list 200 high, rows 0 and 1 start at 156 and 112.
    const CtlFrameListLayoutFn rows = [](const TArray<FrHandle>* entries, const FrSizeRecord* size) {
        for (u32 i = 0; i < entries->Count(); ++i)
            FrFrameSetRect((*entries)[i], {0, size->clientHeight - 44.0f * float(i + 1)}, {size->clientWidth, 40});
    };
    // The height must use the same pitch as the layout, or rows are cut off: two rewards need 88.
    // The record may come without a place for the answer.
    const CtlFrameListMeasureFn height = [](const TArray<FrHandle>* entries, const FrMeasureRecord* m) {
        if (m->wanted)
            *m->wanted = FrSize{m->offeredWidth, 44.0f * float(entries->Count())};
    };
    FrFrameSend(list, CTL_FRAMELIST_MSG_SET_LAYOUT, reinterpret_cast<FrParam>(rows), 0);
    FrFrameSend(list, CTL_FRAMELIST_MSG_SET_MEASURE, reinterpret_cast<FrParam>(height), 0);
    // Reward 901 is the second one, so the picture shows a choice made here rather than one the
    // list might make by itself.
    CtlFrameListSelect(list, 901);
    // Gives the rows their rectangles before their icons and names are placed inside them.
    FrFrameUpdateLayout(page);
    for (const u32 id : {900u, 901u})
        PlaceRow(CtlFrameListGetItem(list, id));
    // Without the vendor forms in the demo data the detail's parts are laid out here.
    const FrHandle detail = FrFrameGetChild(page, VN_COLLECT_DETAIL);
    // From the bottom up: the description fills y 4-48, the icon begins at 52 and the name stands
    // to its right.
    Place(FrFrameGetChild(detail, VN_ITEM_ICON), {4, 52}, {39, 48});
    Place(FrFrameGetChild(detail, VN_ITEM_NAME), {48, 60}, {400, 32});
    Place(FrFrameGetChild(detail, VN_ITEM_DESCRIPTION), {4, 4}, {580, 44});
    // With 7 of 10 feathers the missing text stands in for the accept button. Checked as a
    // condition first, so a wrong state is reported as such and not as a difference in pixels.
    ASSERT_TRUE(FrFrameIsShown(FrFrameGetChild(page, VN_COLLECT_MISSING)));
    ASSERT_FALSE(FrFrameIsShown(FrFrameGetChild(page, VN_COLLECT_ACCEPT)));
    const std::vector<u32> shot = Shoot(view);
    // 90,000 of the window's 358,400 pixels must be drawn. This tells an empty picture from one
    // that merely differs, and the comparison below still runs.
    EXPECT_GT(CountOtherThan(shot, 0), 300u * 300) << "the window is missing";
    CompareGolden(shot, "vendor_collect", "tests/Ui/StoreVendorTemplates/golden");
}

// Bag 0 holds the sword (customisable), the staff (customised) and a shield
// the service does not take.
const VnInventoryOps kCarried = {
    [] { return 1u; },
    [](u32 bag) { return bag == 0 ? 90u : 0u; },
    [](u32 bag, TArray<u32>* ids) {
        // The one bag with contents; the ids match those kCustomize and kMerchant know, apart from
        // 30, which has no customise flag.
        if (bag == 0)
            for (const u32 id : {21u, 22u, 30u})
                ids->Push(id);
    },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32) { return TextEncodeIdArgs(20, {TextArgStr(7, u"Backpack")}); },
    [](u32) { return 1u; },
    [](u32, u32) {},
};
// 22 is already customised and 21 can be. The two answers exclude each other here, which gives one
// greyed row and one that can be chosen.
const VnCustomizeOps kCustomize = {
    [](u32 item) { return item == 22 ? 1u : 0u; },
    [](u32 item) { return item == 21 ? 1u : 0u; },
    [](u32) { return 0u; },
    nullptr,  // nothing here asks
};

TEST_F(CollectGl, TheCustomiserWithAGreyedItemMatchesTheStoredPicture) {
    VnItemSetOps(&kItems);
    VnMerchantSetOps(&kMerchant);
    VnInventorySetOps(&kCarried);
    VnCustomizeSetOps(&kCustomize);
    ItCliInventoryCreate(7, 0)->gold = 1234;
    // The price of 500 is within the 1234 gold, so lack of gold does not keep the button away.
    const VnServiceOffer offer{VN_SERVICE_CUSTOMIZE, 40, 500, 1};
    FrHandle view = 0;
    const FrHandle page = Open(&offer, &view);
    ASSERT_TRUE(page);
    auto child = [page](u32 id) { return FrFrameGetChild(page, id); };
    // Without the customiser's forms in the demo data the page is laid out here.
    Place(child(VN_CUSTOMIZE_HELP), {10, 460}, {580, 30});
    // The buttons stand side by side at x 300-430 and 450-580, inside the page's 600.
    Place(child(VN_CUSTOMIZE_BUTTON), {300, 10}, {130, 36});
    Place(child(VN_CUSTOMIZE_EXIT), {450, 10}, {130, 36});
    const FrHandle pane = child(VN_CUSTOMIZE_INVENTORY);
    ASSERT_TRUE(pane);
    // The pane covers x 10-280 and y 10-450, which leaves the help line above it and the detail to
    // its right free.
    Place(pane, {10, 10}, {270, 440});
    auto paneChild = [pane](u32 id) { return FrFrameGetChild(pane, id); };
    // Inside the pane the gold line is at the bottom, the list above it and the bag buttons on
    // top.
    Place(paneChild(VN_INVENTORY_BAGS), {0, 400}, {192, 32});
    Place(paneChild(VN_INVENTORY_GOLD_LABEL), {0, 0}, {110, 30});
    Place(paneChild(VN_INVENTORY_GOLD), {110, 0}, {160, 30});
    Place(paneChild(VN_INVENTORY_LIST), {0, 40}, {270, 350});
    const FrHandle outer = CtlViewGetContent(paneChild(VN_INVENTORY_LIST));
    ASSERT_TRUE(outer);
    // Entries alternate between a bag's header and its list of items. Hidden ones take no room but
    // still count in i, which keeps the even and odd places right.
    const CtlFrameListLayoutFn groups = [](const TArray<FrHandle>* items, const FrSizeRecord* size) {
        float top = size->clientHeight;
        for (u32 i = 0; i < items->Count(); ++i) {
            const FrHandle f = (*items)[i];
            if (!FrFrameIsShown(f))
                continue;
            const bool header = i % 2 == 0;
            // 132 is three rows at a pitch of 44, the three items of bag 0. In a list 350 high the
            // header starts at 322 and the items at 190.
            const float h = header ? 28.0f : CtlFrameListIsEmpty(f) ? 0.0f : 132.0f;
            top -= h;
            FrFrameSetRect(f, {0, top}, {size->clientWidth, h});
        }
    };
    const CtlFrameListLayoutFn rows = [](const TArray<FrHandle>* items, const FrSizeRecord* size) {
        for (u32 i = 0; i < items->Count(); ++i)
            FrFrameSetRect((*items)[i], {0, size->clientHeight - 44.0f * float(i + 1)}, {size->clientWidth, 40});
    };
    // The outer list arranges headers and bag lists, the inner one the rows of bag 0. Both
    // functions must be set before the layout is updated below.
    FrFrameSend(outer, CTL_FRAMELIST_MSG_SET_LAYOUT, reinterpret_cast<FrParam>(groups), 0);
    const FrHandle backpack = CtlFrameListGetItem(outer, VnInventoryListId(0, 7));
    ASSERT_TRUE(backpack);
    FrFrameSend(backpack, CTL_FRAMELIST_MSG_SET_LAYOUT, reinterpret_cast<FrParam>(rows), 0);
    FrFrameUpdateLayout(paneChild(VN_INVENTORY_LIST));
    for (const u32 id : {21u, 22u, 30u}) {
        const FrHandle row = CtlFrameListGetItem(backpack, id);
        ASSERT_TRUE(row) << id;
        PlaceRow(row);
        Place(FrFrameGetChild(row, VN_CUSTOMIZE_ENTRY_MARK), {160, 8}, {100, 24});
    }
    // The row tells its parent it was chosen, the same path a click on it takes through the list.
    // The detail is filled from the sword before its parts are placed.
    FrFrameNotifyParent(CtlFrameListGetItem(backpack, 21), 7, 0, 0);
    const FrHandle detail = child(VN_CUSTOMIZE_DETAIL);
    Place(detail, {290, 60}, {300, 380});
    // The detail is 380 high: gold at the bottom, then the description up to 310, with icon and
    // name above.
    Place(FrFrameGetChild(detail, VN_ITEM_ICON), {10, 320}, {48, 48});
    Place(FrFrameGetChild(detail, VN_ITEM_NAME), {66, 330}, {224, 40});
    Place(FrFrameGetChild(detail, VN_ITEM_DESCRIPTION), {10, 60}, {280, 250});
    Place(FrFrameGetChild(detail, VN_CUSTOMIZE_ENTRY_GOLD), {10, 10}, {200, 32});
    ASSERT_TRUE(FrFrameIsShown(child(VN_CUSTOMIZE_BUTTON)));
    // The mark belongs to the staff's row and shows whether or not that row is chosen.
    ASSERT_TRUE(FrFrameIsShown(FrFrameGetChild(CtlFrameListGetItem(backpack, 22), VN_CUSTOMIZE_ENTRY_MARK)));
    const std::vector<u32> shot = Shoot(view);
    EXPECT_GT(CountOtherThan(shot, 0), 300u * 300) << "the window is missing";
    CompareGolden(shot, "vendor_customize", "tests/Ui/StoreVendorTemplates/golden");
}

}  // namespace
}  // namespace vncollectgltest
