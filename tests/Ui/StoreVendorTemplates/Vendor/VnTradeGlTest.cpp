// The trader pages drawn on the OpenGL device (headless) from the demo
// data's art: the sell page with a quote shown for a bundle of arrows
// (golden/vendor_trade_sell.png), and the buy page with its profession row,
// the own profession checked and a quote the gold pays
// (golden/vendor_trade_buy.png); the skill trainer with a selected skill
// (golden/vendor_trainer.png) and the skill unlock page with its own
// profession checked and a cost (golden/vendor_unlock_skill.png). Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include "Base/rtl/Prop.h"
#include "Client/CliModule.h"
#include "Client/Char/ChCliText.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliInv.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/StoreVendorTemplates/Vendor/VnInventory.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnTrade.h"
#include "Text/ConstTables.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"
#include "Ui/StoreVendorTemplates/Vendor/VnLearnSkill.h"
#include "Ui/StoreVendorTemplates/Vendor/VnProfession.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockSkill.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/SkillsItems/Skills/SkHelpersKit.h"
#include "tests/Ui/SkillsItems/Skills/SkListKit.h"

namespace vntradegltest {
namespace {

using namespace uigltest;

// Holds what the picture tests share: string and property slot setup, opening a one-page service
// window, hand placement of child frames and the final picture. The op tables are not installed
// here. A test sets the ones it needs before it opens a page, and TearDown clears them.
class TradeGl : public GameGlKit {
protected:
    void RegisterStrings() override { RegisterStringDir("tests/Ui/StoreVendorTemplates/Vendor/vendor_gl_strings"); }
    // The base setup runs first and the two slots are added to it. AfterContext undoes these same
    // two registrations, so a slot added here needs its counterpart there.
    void BeforeContext() override {
        GameGlKit::BeforeContext();
        AgWorldRegisterSlot();
        ItCliRegisterSlot();
    }
    void AfterContext() override {
        GameGlKit::AfterContext();
        // The cast on the second element gives both the type u32, without which the braced list
        // has no single element type to deduce. Create and destroy callbacks are cleared as a pair
        // for each slot, so neither is left behind when the next test sets up.
        for (u32 slot : {AG_PROP_SLOT, u32(CLI_SLOT_ITEM)}) {
            PropRegisterCreate(slot, nullptr);
            PropRegisterDestroy(slot, nullptr);
        }
    }
    // Googletest runs this even when an ASSERT has ended the test body early, so the tables are
    // dropped on failure too. They go before the base teardown.
    void TearDown() override {
        VnTradeSetOps(nullptr);
        VnItemSetOps(nullptr);
        VnMerchantSetOps(nullptr);
        VnInventorySetOps(nullptr);
        GameGlKit::TearDown();
    }
    // The service window with one page of the offer, placed.
    FrHandle Open(u32 kind, u32 category, u32 unit, FrHandle* view) {
        *view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
        // The view is already stored through the pointer at this point, so the caller has it even
        // when a later step returns 0. A caller must check the returned page before asking for its
        // children.
        const FrHandle window = FrFrameCreate(*view, 0x20, 71, VnFrameProc, 0, nullptr);
        if (!window)
            return 0;
        FrFramePushProc(window, UiCtlDlgProc, 0);
        Place(window, {200, 150}, {640, 560});
        // The offer is built in the words form of the event: a common header first, then category
        // and unit as the first two words. Only the header's address is passed on, so the page's
        // parameters are found behind it and the whole event has to stay alive during the call.
        DialogueAnyEvent offer{};
        offer.words.h = {kind, 40, 0, 1};
        offer.words.words[0] = category;
        offer.words.words[1] = unit;
        VnFrameAddService(window, reinterpret_cast<const VnServiceOffer*>(&offer.h));
        const FrHandle pages = FrFrameGetChild(window, VN_FRAME_PAGES);
        if (!pages)
            return 0;
        Place(pages, {10, 10}, {600, 500});
        return CtlPageGetPage(pages, 0);
    }
    // Positions count upwards: the list layouts below start at the client height and subtract, so
    // a larger y is higher on the page.
    static void Place(FrHandle frame, FrPoint at, FrSize size) { FrFrameSetRect(frame, at, size); }
    // A list row: icon, name, gold label, gold (or the unknown text).
    static void PlaceRow(FrHandle row, bool quantity) {
        Place(FrFrameGetChild(row, VN_ITEM_ICON), {4, 4}, {32, 32});
        Place(FrFrameGetChild(row, VN_ITEM_NAME), {40, 8}, {100, 24});
        // Only the sell rows carry a count. It fills the gap between the name, which ends at 40 +
        // 100 = 140, and the gold label, which starts at 160.
        if (quantity)
            Place(FrFrameGetChild(row, VN_TRADE_ENTRY_QUANTITY), {140, 8}, {20, 24});
        Place(FrFrameGetChild(row, VN_TRADE_ENTRY_GOLD_LABEL), {160, 8}, {44, 24});
        Place(FrFrameGetChild(row, VN_TRADE_ENTRY_GOLD), {200, 8}, {66, 24});
        // Takes the same rectangle as the gold above, since a row shows either a known price or
        // the unknown text in that place.
        Place(FrFrameGetChild(row, VN_TRADE_ENTRY_GOLD_UNKNOWN), {200, 8}, {66, 24});
    }
    static void PlaceDetail(FrHandle detail) {
        // Fits inside the background the tests place at (285, 50) with size 310 by 375: the panel
        // reaches x 590 and y 420, against 595 and 425. Its bottom at 100 leaves room for the
        // quote button, which ends at 60 + 36 = 96.
        Place(detail, {290, 100}, {300, 320});
        Place(FrFrameGetChild(detail, VN_ITEM_ICON), {10, 260}, {48, 48});
        Place(FrFrameGetChild(detail, VN_ITEM_NAME), {66, 270}, {224, 40});
        Place(FrFrameGetChild(detail, VN_ITEM_DESCRIPTION), {10, 60}, {280, 190});
        Place(FrFrameGetChild(detail, VN_TRADE_ENTRY_GOLD), {10, 10}, {200, 32});
    }
    // Pumps text ahead of both frames, so text that turns up in the second pump is still drawn
    // before the pixels are read. The view is destroyed once the picture is taken, which makes the
    // page and child handles of the test stale. Checks on frames therefore have to come before
    // this call.
    std::vector<u32> Shoot(FrHandle view) {
        PumpText();
        Frame(0.05f);
        PumpText();
        Frame(0.05f);
        std::vector<u32> shot = Picture();
        FrFrameDestroy(view);
        FrHandleReleaseDeferred();
        return shot;
    }
};

// The sword (single) and 25 arrows in the backpack.
const VnItemOps kItems = {
    [](u32 item) { return item == 7 || item == 9 ? 1u : 0u; },
    [](u32) { return 1u; },
    [](u32) { return 0u; },
    [](u32) { return 9u; },
    [](u32) { return 0u; },
    [](u32 item, u32, u32, const TextWord** name, const TextWord** detail) {
        *name = TextEncodeIdArgs(20, {TextArgStr(7, item == 9 ? u"Arrows" : u"Iron Longsword")});
        *detail = TextEncodeIdArgs(20, {TextArgStr(7, item == 9 ? u"Light arrows for any bow." : u"A plain blade.")});
    },
    [](FrHandle, u32) {},
    VnItemIconStandInProc,
};
// The entries are matched by position, so their order must follow the members of VnInventoryOps.
// Bag 0 lists items 7 and 9, and the lookup by item agrees with it: 0 for those two and 0xFFFFFFFF
// for any other id.
const VnInventoryOps kCarried = {
    [] { return 1u; },
    [](u32 bag) { return bag == 0 ? 90u : 0u; },
    [](u32 bag, TArray<u32>* ids) {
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
// The trade entry does nothing, so no request leaves the test. The gold of 1234 is also written
// into the inventory record the tests create, and the two have to be changed together.
const VnMerchantOps kTrader = {
    [](u32) { return 0u; },
    [](u32 item) { return item == 9 ? VN_MERCHANT_STACKABLE : 0u; },
    [](u32 item) { return item == 9 ? 25u : 1u; },
    [] { return 1234u; },
    [](u32, u32, u32, const u32*, const u32*, u32, u32, const u32*, const u32*) {},
    [](u32) {},
};
// Both items of category 14; the sword of profession 1, the arrows of none.
const VnTradeOps kTradeOps = {
    [](u32, u32, u32, const u32*, u32, const u32*) {},
    [](u32) {},
    [](u32) { return 14u; },
    [](u32) { return 0u; },
    [](u32) { return 14u; },
    [](u32) { return 46u; },
    [](u32 item) { return item == 7 ? 1u : 11u; },
    [] { return 1u; },
};

// Goes through the sell cycle without a server: the test itself broadcasts the price list and the
// quote that would answer the page. The picture is taken while the quote is still standing, before
// anything is sold.
TEST_F(TradeGl, TheSellPageWithAQuoteShownMatchesTheStoredPicture) {
    VnItemSetOps(&kItems);
    VnMerchantSetOps(&kTrader);
    VnInventorySetOps(&kCarried);
    VnTradeSetOps(&kTradeOps);
    ItCliInventoryCreate(7, 0)->gold = 1234;
    FrHandle view = 0;
    // Category 14 agrees with the one kTradeOps reports for both items. The tables above are
    // already installed, as the page is built inside this call.
    const FrHandle page = Open(VN_SERVICE_TRADE_SELL, 14, 10, &view);
    ASSERT_TRUE(page);
    auto child = [page](u32 id) { return FrFrameGetChild(page, id); };
    // Without the trader forms in the demo data the page is laid out here.
    Place(child(VN_TSELL_BACKGROUND), {285, 50}, {310, 375});
    Place(child(VN_TSELL_HELP), {10, 460}, {580, 30});
    Place(child(VN_TSELL_HELP_QUOTE), {10, 430}, {580, 30});
    // Quote and sell share one rectangle because they take turns: sell is expected to be visible
    // once the quote has arrived.
    Place(child(VN_TSELL_QUOTE), {300, 60}, {130, 36});
    Place(child(VN_TSELL_SELL), {300, 60}, {130, 36});
    Place(child(VN_TSELL_EXIT), {450, 10}, {130, 36});
    const FrHandle pane = child(VN_TSELL_INVENTORY);
    ASSERT_TRUE(pane);
    Place(pane, {10, 10}, {270, 410});
    auto paneChild = [pane](u32 id) { return FrFrameGetChild(pane, id); };
    Place(paneChild(VN_INVENTORY_BAGS), {0, 370}, {192, 32});
    Place(paneChild(VN_INVENTORY_GOLD_LABEL), {0, 0}, {110, 30});
    Place(paneChild(VN_INVENTORY_GOLD), {110, 0}, {160, 30});
    Place(paneChild(VN_INVENTORY_LIST), {0, 40}, {270, 320});
    // The list child is a view around the real frame list, and the layout message and the item
    // lookup go to the content, not to the view.
    const FrHandle outer = CtlViewGetContent(paneChild(VN_INVENTORY_LIST));
    ASSERT_TRUE(outer);
    // Items come in pairs, a header at even indexes and its list at odd ones. The parity is taken
    // from the index in the full array, so hidden frames are skipped for space but still counted.
    // With a height of 320 the first header lands at 320 - 28 = 292 and a filled list at 292 - 88
    // = 204. The lambda must stay free of captures to convert to the function pointer that the
    // message carries.
    const CtlFrameListLayoutFn groups = [](const TArray<FrHandle>* items, const FrSizeRecord* size) {
        float top = size->clientHeight;
        for (u32 i = 0; i < items->Count(); ++i) {
            const FrHandle f = (*items)[i];
            if (!FrFrameIsShown(f))
                continue;
            const bool header = i % 2 == 0;
            // 88 is two rows of 44, enough for the sword and the arrows. A third item in kCarried
            // would need a taller list here.
            const float h = header ? 28.0f : CtlFrameListIsEmpty(f) ? 0.0f : 88.0f;
            top -= h;
            Place(f, {0, top}, {size->clientWidth, h});
        }
    };
    // Rows are 40 high at a pitch of 44, filled from the top. In a list of 88 the first sits at 44
    // and the second at 0. Hidden rows keep their place here, unlike in the buy page's layout.
    const CtlFrameListLayoutFn rows = [](const TArray<FrHandle>* items, const FrSizeRecord* size) {
        for (u32 i = 0; i < items->Count(); ++i)
            Place((*items)[i], {0, size->clientHeight - 44.0f * float(i + 1)}, {size->clientWidth, 40});
    };
    FrFrameSend(outer, CTL_FRAMELIST_MSG_SET_LAYOUT, reinterpret_cast<FrParam>(groups), 0);
    // Each bag's list is itself an item of the outer list and needs a layout function of its own.
    const FrHandle backpack = CtlFrameListGetItem(outer, VnInventoryListId(0, 7));
    ASSERT_TRUE(backpack);
    FrFrameSend(backpack, CTL_FRAMELIST_MSG_SET_LAYOUT, reinterpret_cast<FrParam>(rows), 0);
    // Runs after both layout functions are set, so the update sees the groups and the rows inside
    // them.
    FrFrameUpdateLayout(paneChild(VN_INVENTORY_LIST));
    for (const u32 id : {7u, 9u}) {
        const FrHandle row = CtlFrameListGetItem(backpack, id);
        ASSERT_TRUE(row) << id;
        PlaceRow(row, true);
    }
    PlaceDetail(child(VN_TSELL_DETAIL));
    // The arrows' price came with the checks; the sword's did not.
    const u32 items[1] = {9}, prices[1] = {280};
    // Items and prices are parallel arrays with one shared count, here a single pair: item 9 at
    // 280. The event only points to them, so they must live until the broadcast returns.
    const ListsEvent list{VN_SERVICE_TRADE_SELL, 1, items, prices};
    FrMsgBroadcast(VN_EVENT_PRICES, reinterpret_cast<FrParam>(&list), 0);
    // Chooses the arrows by letting their row notify its parent, as no mouse is involved. This has
    // to come before the quote button, which asks for the chosen item.
    FrFrameNotifyParent(CtlFrameListGetItem(backpack, 9), 7, 0, 0);
    FrFrameSend(child(VN_TSELL_QUOTE), CTL_BTN_MSG_CLICK, 0, 0);
    // Names the item just asked for. The amount of 300 differs from the listed 280, so the picture
    // can tell the quote from the list price.
    const VnQuoteRecord quote{9, 300};
    FrMsgBroadcast(VN_EVENT_QUOTE, reinterpret_cast<FrParam>(&quote), 0);
    // Fatal on purpose: a page in another state would only give a picture mismatch that hides the
    // cause.
    ASSERT_EQ(FrFrameSend(page, VN_TRADE_GET_STATE, 0, 0), u32(VN_TSELL_RECEIVED));
    ASSERT_TRUE(FrFrameIsShown(child(VN_TSELL_SELL)));
    const std::vector<u32> shot = Shoot(view);
    // The window covers 640 x 560 = 358400 pixels and the limit is 90000, about a quarter of them.
    // An undrawn window is thus reported in plain words, next to the picture comparison that still
    // runs after it.
    EXPECT_GT(CountOtherThan(shot, 0), 300u * 300) << "the window is missing";
    CompareGolden(shot, "vendor_trade_sell", "tests/Ui/StoreVendorTemplates/golden");
}

// Differs from the sell test in where the goods come from: the price event fills the list, not the
// player's bags. It then relies on the profession filter to leave one row visible before that row
// is selected and quoted.
TEST_F(TradeGl, TheBuyPageWithItsProfessionRowMatchesTheStoredPicture) {
    VnItemSetOps(&kItems);
    VnMerchantSetOps(&kTrader);
    VnInventorySetOps(&kCarried);
    VnTradeSetOps(&kTradeOps);
    ItCliInventoryCreate(7, 0)->gold = 1234;
    FrHandle view = 0;
    const FrHandle page = Open(VN_SERVICE_TRADE_BUY, VN_TBUY_WITH_PROFESSIONS, 1, &view);
    ASSERT_TRUE(page);
    auto child = [page](u32 id) { return FrFrameGetChild(page, id); };
    // The range includes the last id. Buttons are 32 wide at a pitch of 36, so the first starts at
    // x 10, the second at 46 and the third at 82.
    for (u32 id = VN_TBUY_PROFESSION_FIRST; id <= VN_TBUY_PROFESSION_LAST; ++id)
        Place(child(id), {10.0f + 36.0f * float(id - VN_TBUY_PROFESSION_FIRST), 460}, {32, 32});
    Place(child(VN_TBUY_BACKGROUND), {285, 50}, {310, 375});
    Place(child(VN_TBUY_HELP), {10, 10}, {280, 30});
    Place(child(VN_TBUY_HELP_QUOTE), {300, 430}, {290, 30});
    Place(child(VN_TBUY_QUOTE), {300, 60}, {130, 36});
    Place(child(VN_TBUY_BUY), {300, 60}, {130, 36});
    Place(child(VN_TBUY_EXIT), {450, 10}, {130, 36});
    Place(child(VN_TBUY_GOLD_LABEL), {10, 420}, {110, 30});
    Place(child(VN_TBUY_GOLD), {120, 420}, {160, 30});
    Place(child(VN_TBUY_LIST), {10, 50}, {270, 360});
    PlaceDetail(child(VN_TBUY_DETAIL));
    const FrHandle list = CtlViewGetContent(child(VN_TBUY_LIST));
    ASSERT_TRUE(list);
    // Skips hidden rows without using up space, so the sword takes the top place whatever the
    // profession filter hides above it.
    const CtlFrameListLayoutFn rows = [](const TArray<FrHandle>* items, const FrSizeRecord* size) {
        float top = size->clientHeight;
        for (u32 i = 0; i < items->Count(); ++i) {
            if (!FrFrameIsShown((*items)[i]))
                continue;
            top -= 44.0f;
            Place((*items)[i], {0, top}, {size->clientWidth, 40});
        }
    };
    FrFrameSend(list, CTL_FRAMELIST_MSG_SET_LAYOUT, reinterpret_cast<FrParam>(rows), 0);
    const u32 goods[2] = {7, 9}, prices[2] = {110, 0};
    // The count of 2 must match both arrays. It is broadcast before the row checks because the
    // rows looked up below come from this list.
    const ListsEvent e{VN_SERVICE_TRADE_BUY, 2, goods, prices};
    FrMsgBroadcast(VN_EVENT_PRICES, reinterpret_cast<FrParam>(&e), 0);
    // Profession 1 checks "profBtn0" and leaves the sword alone in the list.
    u32 checked = 0;
    // The button writes its state through the pointer in the last parameter. The variable starts
    // at 0, so a missing answer fails the check below.
    FrFrameSend(child(VN_TBUY_PROFESSION_FIRST), CTL_BTN_MSG_GET_CHECKED, 0, reinterpret_cast<FrParam>(&checked));
    EXPECT_EQ(checked, 1u);
    // kTradeOps gives the arrows profession 11 while the player's is 1, so the filter has to hide
    // them.
    EXPECT_FALSE(CtlFrameListIsItemShown(list, 9));
    for (const u32 id : goods)
        PlaceRow(CtlFrameListGetItem(list, id), false);
    FrFrameUpdateLayout(child(VN_TBUY_LIST));
    FrFrameSend(list, CTL_FRAMELIST_MSG_SELECT, 7, 0);
    FrFrameSend(child(VN_TBUY_QUOTE), CTL_BTN_MSG_CLICK, 0, 0);
    // 120 is below the 1234 gold the player holds, which the visible buy button depends on, and it
    // differs from the listed 110.
    const VnQuoteRecord quote{7, 120};
    FrMsgBroadcast(VN_EVENT_QUOTE, reinterpret_cast<FrParam>(&quote), 0);
    ASSERT_TRUE(FrFrameIsShown(child(VN_TBUY_BUY)));
    const std::vector<u32> shot = Shoot(view);
    EXPECT_GT(CountOtherThan(shot, 0), 300u * 300) << "the window is missing";
    CompareGolden(shot, "vendor_trade_buy", "tests/Ui/StoreVendorTemplates/golden");
}

// The trainer: icons of their own for skills 11-13, the demo art else.
constexpr u32 kIconBase = 0x7A000;
// Builds an opaque 64 by 64 gradient whose red and blue are shifted by the skill id, so
// neighbouring skills look different. For skill 11 the first pixel has red 440 % 256 = 184, green
// 60 and blue 770 % 256 = 2. For skill 12 the red there is 224.
HGrTexture IconPicture(u32 skill) {
    std::vector<u32> px(64 * 64);
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x)
            px[y * 64 + x] = 0xFF000000u | ((x * 4 + skill * 40) % 256) << 16 | ((y * 4 + 60) % 256) << 8 |
                             ((skill * 70 + (x ^ y) * 2) % 256);
    return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, 64, 64, 1, 0, px.data());
}
// Copies the demo table and replaces only its open entry. The table is static because its address
// is handed out and used after this function returns.
const GmCtlTextureOps* IconOps() {
    static GmCtlTextureOps ops;
    ops = *DemoIconOps();
    // File ids from kIconBase up to the skill count are turned back into a skill and drawn in
    // code: 0x7A00C is skill 12. Any other id is changed to a file name and opened from the demo
    // art.
    ops.open = [](u32 file, u32 flags) {
        if (file >= kIconBase && file < kIconBase + CONST_SKILL_COUNT)
            return IconPicture(file - kIconBase);
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(file, name);
        return DemoArtOpen(name, flags);
    };
    return &ops;
}
// One point to spend, 10 spent before (250 gold), 1234 gold; skill 13 known.
const VnLearnOps kTrainer = {
    ConstSkillGet,
    [](u32 index) { return index == VN_LEARN_POINTS ? 1u : index == VN_LEARN_SPENT ? 11u : 0u; },
    [](u32 skill) { return skill == 13 ? 1u : 0u; },
    [] { return 0u; },
    [] { return 0u; },
    [] { return 9u; },
    [](u32) { return 1u; },
    [](u32) { return 11u; },
    [](u32) {},
};

// Adds the seams for skill icons and skill lists to the trade fixture. Those tied to the context
// are set and removed in its two hooks, and those the tests install for a list are removed in
// TearDown.
class TrainerGl : public TradeGl {
protected:
    void RegisterStrings() override { RegisterStringDir("tests/Ui/StoreVendorTemplates/Vendor/trainer_gl_strings"); }
    void BeforeContext() override {
        TradeGl::BeforeContext();
        skhelp::Install();
        skhelp::W().realSkills = true;
        // Static for the same reason as the icon table: the setter gets its address. Starting from
        // the defaults keeps the entries that are not replaced below.
        static GmCtlSkImageNeighbours n;
        n = *GmCtlSkImageDefaultNeighbours();
        // The counterpart of the open entry in IconOps, which subtracts the same base again. Both
        // must keep using kIconBase.
        n.iconFile = [](u32 skill) { return kIconBase + skill; };
        n.fileArrived = [](u32) -> u32 { return 1; };
        n.playerAgent = [] { return AgentId(0); };
        n.observing = []() -> u32 { return 0; };
        GmCtlSkImageSetNeighbours(&n);
        GmCtlTextureSetOps(IconOps());
    }
    void AfterContext() override {
        GmCtlSkImageSetNeighbours(nullptr);
        GmCtlTextureSetOps(nullptr);
        skhelp::Remove();
        TradeGl::AfterContext();
    }
    void TearDown() override {
        GmSkListCtlSetNeighbours(nullptr);
        sklist::Remove();
        VnLearnSetOps(nullptr);
        TradeGl::TearDown();
    }
};

// The offer carries a list of pairs here instead of words. Selecting one offered skill has to
// bring up the accept button before the picture is taken.
TEST_F(TrainerGl, TheTrainerWithASelectedSkillAndItsCostMatchesTheStoredPicture) {
    LoadDemoForms();
    sklist::Install();
    sklist::L().player = 9;
    // Static because TearDown clears the pointer only after the test body has ended, when a plain
    // local would be gone.
    static const GmSkListCtlNeighbours kPrefs = {
        [](u32 index) { return index == GM_SKLISTCTL_PREF_LAYOUT ? 1u : 0u; },
        [](u32, u32) { return 0u; },
        [](u32) { return 0u; },
        [] { return 0u; },
        [](u32, const u32*) {},
    };
    GmSkListCtlSetNeighbours(&kPrefs);
    VnLearnSetOps(&kTrainer);
    VnMerchantSetOps(&kTrader);
    ItCliInventoryCreate(7, 0)->gold = 1234;
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle window = FrFrameCreate(view, 0x20, 71, VnFrameProc, 0, nullptr);
    ASSERT_TRUE(window);
    FrFramePushProc(window, UiCtlDlgProc, 0);
    Place(window, {200, 150}, {640, 560});
    // Pairs of a skill id and a flag, set for 12 alone. Skill 13 is the one kTrainer reports as
    // known, so the list mixes different kinds of entries.
    const DialoguePairEntry offered[3] = {{11, 0}, {12, 1}, {13, 0}};
    DialogueAnyEvent offer{};
    offer.pairs.h = {VN_SERVICE_LEARN_SKILL, 9, 0, 1};
    offer.pairs.count = 3;
    offer.pairs.pairs = offered;
    VnFrameAddService(window, reinterpret_cast<const VnServiceOffer*>(&offer.h));
    const FrHandle pages = FrFrameGetChild(window, VN_FRAME_PAGES);
    ASSERT_TRUE(pages);
    Place(pages, {10, 10}, {600, 500});
    const FrHandle page = CtlPageGetPage(pages, 0);
    ASSERT_TRUE(page);
    auto child = [page](u32 id) { return FrFrameGetChild(page, id); };
    Place(child(VN_LEARN_LIST), {10, 60}, {580, 420});
    Place(child(VN_LEARN_COST), {10, 10}, {300, 40});
    Place(child(VN_LEARN_ACCEPT), {320, 10}, {120, 36});
    Place(child(VN_LEARN_CANCEL), {460, 10}, {120, 36});
    FrFrameSend(child(VN_LEARN_LIST), GM_SKLISTCTL_MSG_SELECT, 12, 0);
    // With one point free and 1234 gold, skill 12 must be offered for learning. A hidden button
    // means the page refused the selection.
    ASSERT_TRUE(FrFrameIsShown(child(VN_LEARN_ACCEPT)));
    const std::vector<u32> shot = Shoot(view);
    EXPECT_GT(CountOtherThan(shot, 0), 300u * 300) << "the window is missing";
    CompareGolden(shot, "vendor_trainer", "tests/Ui/StoreVendorTemplates/golden");
}

// The unlock vendor: profession 1 checked, 2500 points; skill 11 unlocked,
// 12 and 13 locked, 12 selected with its cost.
const VnUnlockOps kUnlocker = {
    ConstSkillGet,
    [] { return 9u; },
    [](u32) { return 1u; },
    [](u32) {},
};

// The header alone makes the offer here, and the skills arrive afterwards in a separate broadcast.
// The page therefore has to exist before the lists are sent, and the lists before a skill is
// selected.
TEST_F(TrainerGl, TheUnlockPageWithACheckedProfessionMatchesTheStoredPicture) {
    LoadDemoForms();
    sklist::Install();
    sklist::L().player = 9;
    static const GmSkListCtlNeighbours kPrefs = {
        [](u32 index) { return index == GM_SKLISTCTL_PREF_LAYOUT ? 1u : 0u; },
        [](u32, u32) { return 0u; },
        [](u32) { return 0u; },
        [] { return 0u; },
        [](u32, const u32*) {},
    };
    GmSkListCtlSetNeighbours(&kPrefs);
    VnUnlockSetOps(&kUnlocker);
    VnRewardSetPointsSource([] { return 2500u; });
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle window = FrFrameCreate(view, 0x20, 71, VnFrameProc, 0, nullptr);
    ASSERT_TRUE(window);
    FrFramePushProc(window, UiCtlDlgProc, 0);
    Place(window, {200, 150}, {640, 560});
    const VnServiceOffer offer{VN_SERVICE_UNLOCK_SKILL, 9, 0, 1};
    VnFrameAddService(window, &offer);
    const FrHandle pages = FrFrameGetChild(window, VN_FRAME_PAGES);
    ASSERT_TRUE(pages);
    Place(pages, {10, 10}, {600, 500});
    const FrHandle page = CtlPageGetPage(pages, 0);
    ASSERT_TRUE(page);
    const u32 unlocked[1] = {11}, locked[2] = {12, 13};
    // Each count stands before its own array: one unlocked skill, then two locked ones.
    const BothListsEvent lists{VN_SERVICE_UNLOCK_SKILL, 1, unlocked, 2, locked};
    FrMsgBroadcast(VN_EVENT_SKILL_LISTS, reinterpret_cast<FrParam>(&lists), 0);
    FrFrameSend(FrFrameGetChild(page, VN_UNLOCK_LIST), GM_SKLISTCTL_MSG_SELECT, 12, 0);
    ASSERT_TRUE(FrFrameIsShown(FrFrameGetChild(page, VN_UNLOCK_BUTTON)));
    const std::vector<u32> shot = Shoot(view);
    // TearDown does not reset these two, so the test does it, after Shoot has drawn the page and
    // destroyed it.
    VnRewardSetPointsSource(nullptr);
    VnUnlockSetOps(nullptr);
    EXPECT_GT(CountOtherThan(shot, 0), 300u * 300) << "the window is missing";
    CompareGolden(shot, "vendor_unlock_skill", "tests/Ui/StoreVendorTemplates/golden");
}

}  // namespace
}  // namespace vntradegltest
