// The merchant sell page over recording item and character clients: what a
// sale asks for by stack, quantity and value, when the button shows, the
// confirmation of equipped, customised and marked items, and the answers.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Ui/StoreVendorTemplates/Vendor/VnInventory.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnQuantity.h"
#include "Ui/StoreVendorTemplates/Vendor/VnSell.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace vnselltest {

namespace {

// Runs the sell page on tables of functions that answer from g_goods and g_bag and record each
// sale and sound in g_sales and g_sounds. Page fills the goods and creates the page; the helpers
// then reach into its child frames to select, type and click as a player would. A sale request
// ends in g_sales, and the test plays the server by broadcasting the answer with Answer. The
// tables are global, so SetUp installs them over cleared records and TearDown removes them.
struct Good {
    u32 value = 0, stack = 1, equipSlot = 9, customised = 0, mark = 0;
};
std::map<u32, Good> g_goods;
std::vector<u32> g_bag;
// One recorded request. hasList tells a null quantity pointer, which sells the whole stack, from a
// list that was passed.
struct Sale {
    u32 kind, goldGiven, countGiven;
    std::vector<u32> items, quantities;
    bool hasList;
    u32 goldAsked, countTaken;
};
std::vector<Sale> g_sales;
std::vector<u32> g_sounds;

// Bag 0 alone holds items, in the order of g_bag. An id that is not in g_goods gets 0xFFFFFFFF
// where a held one gets 0.
const VnInventoryOps kFakeInventory = {
    [] { return 5u; },
    [](u32 bag) { return bag == 0 ? 90u : 0u; },
    [](u32 bag, TArray<u32>* ids) {
        if (bag == 0)
            for (const u32 i : g_bag)
                ids->Push(i);
    },
    [](u32) { return 0u; },
    [](u32 item) { return g_goods.count(item) ? 0u : 0xFFFFFFFFu; },
    [](u32) { return TextEncodeId(12); },
    [](u32 index) { return index == 61 ? 1u : 0u; },
    [](u32, u32) {},
};
// Apart from whether an item exists, these answers are the same for all items, so differences
// between the cases come from the fields of Good.
const VnItemOps kFakeItems = {
    [](u32 item) { return g_goods.count(item) ? 1u : 0u; },
    [](u32) { return 1u; },
    [](u32) { return 0u; },
    [](u32) { return 9u; },
    [](u32) { return 0u; },
    [](u32, u32, u32, const TextWord** name, const TextWord** detail) {
        *name = TextEncodeId(10);
        *detail = TextEncodeId(11);
    },
    [](FrHandle, u32) {},
    VnItemIconStandInProc,
};
// The lookups test count() first because operator[] on a map inserts a missing key; a mere
// question about an unknown item would then make it exist for the other tables.
const VnMerchantOps kFakeMerchant = {
    [](u32 item) { return g_goods.count(item) ? g_goods[item].value : 0u; },
    [](u32) { return 0u; },
    [](u32 item) { return g_goods.count(item) ? g_goods[item].stack : 0u; },
    [] { return 0u; },
    [](u32 kind, u32 goldGiven, u32 countGiven, const u32* itemsGiven, const u32* quantitiesGiven, u32 goldReceived,
       u32 countReceived, const u32*, const u32*) {
        // The ids and quantities are copied out, as the record is examined after the call has
        // returned and the caller's arrays may be gone by then.
        Sale s{kind, goldGiven, countGiven, {}, {}, quantitiesGiven != nullptr, goldReceived, countReceived};
        for (u32 i = 0; i < countGiven; ++i) {
            s.items.push_back(itemsGiven[i]);
            if (quantitiesGiven)
                s.quantities.push_back(quantitiesGiven[i]);
        }
        g_sales.push_back(s);
    },
    [](u32 fileId) { g_sounds.push_back(fileId); },
};
// Slot 9 stands for not equipped: it is the default of Good and the answer for unknown items, and
// it asks for no confirmation.
const VnSellOps kFakeSell = {
    [](u32 item) { return g_goods.count(item) ? g_goods[item].customised : 0u; },
    [](u32 item) { return g_goods.count(item) ? g_goods[item].equipSlot : 9u; },
    [](u32 item) { return g_goods.count(item) ? g_goods[item].mark : 0u; },
    [](u32) { return TextEncodeId(13); },
};

class VnSellTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_goods.clear();
        g_bag.clear();
        g_sales.clear();
        g_sounds.clear();
        VnInventorySetOps(&kFakeInventory);
        VnItemSetOps(&kFakeItems);
        VnMerchantSetOps(&kFakeMerchant);
        VnSellSetOps(&kFakeSell);
    }
    void TearDown() override {
        VnSellSetOps(nullptr);
        VnMerchantSetOps(nullptr);
        VnItemSetOps(nullptr);
        VnInventorySetOps(nullptr);
        CtlTest::TearDown();
    }
    // A page over bag 0 holding these goods; the first is selected.
    FrHandle Page(std::map<u32, Good> goods) {
        g_goods = goods;
        g_bag.clear();
        // A map iterates in ascending id order, so the lowest id is first in the bag and becomes
        // the selected item, 21 in these tests.
        for (const auto& [id, g] : goods)
            g_bag.push_back(id);
        const VnServiceOffer offer{VN_SERVICE_SELL, 40, 0, 1};
        w = Control(Parent(), VnSellProc, 0, reinterpret_cast<FrParam>(&offer), "sell");
        return w;
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(w, id); }
    FrHandle Quantity() const { return FrFrameGetChild(Child(VN_SELL_DETAIL), VN_SELL_ENTRY_QUANTITY); }
    // True when a player could use the control: a child that does not exist, is hidden or is
    // disabled counts as not offered.
    bool Offered(u32 id) const {
        const FrHandle f = Child(id);
        return f && FrFrameIsShown(f) && FrFrameIsEnabled(f);
    }
    u32 DetailItem() const {
        // Starts at a value that is neither an item of these tests nor 0, so a message left
        // unanswered cannot pass for an empty detail.
        u32 item = ~0u;
        FrFrameSend(Child(VN_SELL_DETAIL), VN_ITEM_GET_ID, reinterpret_cast<FrParam>(&item), 0);
        return item;
    }
    // Walks from the inventory pane through its scrolling view and outer list to the inner list
    // that holds the entries, then notifies in the name of the item's entry. The item must be in
    // the bag, since the entry is not checked.
    void Select(u32 item) {
        const FrHandle pane = Child(VN_SELL_INVENTORY);
        const FrHandle outer = CtlViewGetContent(FrFrameGetChild(pane, VN_INVENTORY_LIST));
        const FrHandle list = CtlFrameListGetItem(outer, VnInventoryListId(0, 7));
        FrFrameNotifyParent(CtlFrameListGetItem(list, item), 7, 0, 0);
    }
    void Type(u32 quantity) {
        const std::string digits = std::to_string(quantity);
        const std::u16string text(digits.begin(), digits.end());
        const FrHandle edit = FrFrameGetChild(Quantity(), VN_QUANTITY_EDIT);
        FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(text.c_str()), 0);
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    }
    void ClickSell() { FrFrameSend(Child(VN_SELL_BUTTON), CTL_BTN_MSG_CLICK, 0, 0); }
    // The record is the service kind followed by a code. It lives on the stack, so its address is
    // good for the length of the broadcast.
    static void Answer(u32 event, u32 kind, u32 code = 0) {
        const u32 record[2] = {kind, code};
        FrMsgBroadcast(event, reinterpret_cast<FrParam>(record), 0);
    }

    FrHandle w = 0;
};

TEST_F(VnSellTest, ASaleAsksForTheQuantityTimesTheUnitValue) {
    struct Case {
        const char* what;
        Good good;
        u32 typed;  // 0: left as shown
        bool sellable;
        u32 goldAsked;
        std::vector<u32> list;  // empty: no count list
    };
    // The price asked is quantity times unit value: 3 * 12 = 36, and 99 is clamped to the stack,
    // 10 * 12 = 120. A count list is sent for part of a stack and left out for all of it. 16777217
    // becomes 16777216 as a float. 2 * 4294967040 does not fit 32 bits, so goldAsked 0 marks that
    // nothing may go out although the button is offered.
    const Case cases[] = {
        {"3 of a stack of 10 at 12", {12, 10}, 3, true, 36, {3}},
        {"the whole stack of 10", {12, 10}, 0, true, 120, {}},
        {"typed beyond the stack", {12, 10}, 99, true, 120, {}},
        {"a single item", {7, 1}, 0, true, 7, {}},
        // The unit value goes through a float first.
        {"a value beyond float precision", {16777217, 1}, 0, true, 16777216, {}},
        {"4 at the largest exact 32-bit float", {4294967040u, 4}, 1, true, 4294967040u, {1}},
        // A total beyond 32 bits is never sent.
        {"a total beyond 32 bits", {4294967040u, 4}, 2, true, 0, {}},
        {"no value", {0, 5}, 0, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_sales.clear();
        Page({{21, c.good}});
        ASSERT_EQ(DetailItem(), 21u);
        EXPECT_EQ(Offered(VN_SELL_BUTTON), c.sellable);
        // The quantity field depends on the stack alone; the worthless stack of 5 shows it too.
        EXPECT_EQ(FrFrameIsShown(Quantity()) != 0, c.good.stack > 1);
        if (c.typed)
            Type(c.typed);
        ClickSell();
        if (!c.sellable || !c.goldAsked) {
            EXPECT_TRUE(g_sales.empty());
            // A refused sale must not count as pending, or a later answer would be taken for its
            // own.
            EXPECT_EQ(FrFrameSend(w, VN_SELL_GET_PENDING, 0, 0), 0u);
        } else {
            ASSERT_EQ(g_sales.size(), 1u);
            const Sale& s = g_sales[0];
            EXPECT_EQ(s.kind, VN_SERVICE_SELL);
            EXPECT_EQ(s.goldGiven, 0u);
            EXPECT_EQ(s.items, std::vector<u32>{21});
            EXPECT_EQ(s.hasList, !c.list.empty());
            EXPECT_EQ(s.quantities, c.list);
            EXPECT_EQ(s.goldAsked, c.goldAsked);
            EXPECT_EQ(s.countTaken, 0u);
            EXPECT_EQ(FrFrameSend(w, VN_SELL_GET_PENDING, 0, 0), 1u);
        }
        FrFrameDestroy(w);
    }
}

TEST_F(VnSellTest, EquippedCustomisedAndMarkedItemsAskFirst) {
    struct Case {
        const char* what;
        Good good;
        bool asks;
    };
    // The fields after value and stack are equip slot, customised and mark. Each asking case
    // differs from the plain one in a single field, so each condition is shown to be enough alone.
    const Case cases[] = {
        {"plain", {5, 1}, false},
        {"equipped", {5, 1, 2}, true},
        {"customised", {5, 1, 9, 1}, true},
        {"marked", {5, 1, 9, 0, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_sales.clear();
        // Item 22 is there to be selected while the box for 21 is open.
        Page({{21, c.good}, {22, {3, 1}}});
        ClickSell();
        EXPECT_EQ(Child(VN_SELL_CONFIRM) != 0, c.asks);
        EXPECT_EQ(g_sales.size(), c.asks ? 0u : 1u);
        if (c.asks) {
            // Closed without confirming: nothing goes out.
            FrFrameDestroy(Child(VN_SELL_CONFIRM));
            EXPECT_TRUE(g_sales.empty());
            // Asked again and confirmed: sold.
            ClickSell();
            ASSERT_TRUE(Child(VN_SELL_CONFIRM));
            // The box reports the confirming button to its parent, the page, and the page sends
            // the sale then, not at the first click.
            FrFrameNotifyParent(Child(VN_SELL_CONFIRM), DLG_MSG_CLICKED_6, 0, 0);
            ASSERT_EQ(g_sales.size(), 1u);
            EXPECT_EQ(g_sales[0].items, std::vector<u32>{21});
            // A new selection closes an open box.
            g_sales.clear();
            ClickSell();
            ASSERT_TRUE(Child(VN_SELL_CONFIRM));
            Select(22);
            EXPECT_EQ(DetailItem(), 22u);
            // The box was opened for item 21. Left open, its confirmation would apply to a
            // selection the player has since changed.
            EXPECT_FALSE(Child(VN_SELL_CONFIRM));
            EXPECT_TRUE(g_sales.empty());
        }
        FrFrameDestroy(w);
    }
}

TEST_F(VnSellTest, SelectionDoubleClickExitAndAnswers) {
    Page({{21, {12, 1}}, {22, {0, 1}}});
    EXPECT_EQ(DetailItem(), 21u);
    // A worthless item is selectable, without the button.
    Select(22);
    EXPECT_EQ(DetailItem(), 22u);
    EXPECT_FALSE(Offered(VN_SELL_BUTTON));
    EXPECT_TRUE(Offered(VN_SELL_DETAIL));
    // A double click sells only the selected item.
    FrFrameNotifyParent(Child(VN_SELL_INVENTORY), VN_INVENTORY_DOUBLE_CLICKED, 21, 0);
    // Item 22 is selected while the double click names 21, so nothing is sold.
    EXPECT_TRUE(g_sales.empty());
    Select(21);
    FrFrameNotifyParent(Child(VN_SELL_INVENTORY), VN_INVENTORY_DOUBLE_CLICKED, 21, 0);
    ASSERT_EQ(g_sales.size(), 1u);
    // Two quick sales: only an answer arriving while one is pending shows.
    ClickSell();
    EXPECT_EQ(g_sales.size(), 2u);
    // Two sales are pending here. An answer of another service kind must neither play the sound
    // nor be counted against them.
    Answer(VN_EVENT_DONE, VN_SERVICE_BUY);  // another page's answer
    EXPECT_TRUE(g_sounds.empty());
    Answer(VN_EVENT_DONE, VN_SERVICE_SELL);
    Answer(VN_EVENT_DONE, VN_SERVICE_SELL);
    Answer(VN_EVENT_FAILED, VN_SERVICE_SELL, 5);
    // Two successes for two pending sales play one sound, and the failure after them finds nothing
    // pending and opens no error.
    EXPECT_EQ(g_sounds, std::vector<u32>{VN_SELL_SOUND});
    EXPECT_FALSE(Child(VN_SELL_ERROR));
    // With a new sale pending, the same failure code does open the error.
    ClickSell();
    Answer(VN_EVENT_FAILED, VN_SERVICE_SELL, 5);
    EXPECT_TRUE(Child(VN_SELL_ERROR));
    // No selection left: the detail and the button go.
    FrFrameNotifyParent(Child(VN_SELL_INVENTORY), VN_INVENTORY_SELECTION, 0, 0);
    EXPECT_FALSE(Offered(VN_SELL_BUTTON));
    EXPECT_FALSE(Offered(VN_SELL_DETAIL));
    EXPECT_EQ(DetailItem(), 0u);
    // Empties the notes gathered so far, so the exit click must account for the single note
    // compared next.
    TakeNotes();
    FrFrameSend(Child(VN_SELL_EXIT), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(TakeNotes(), (std::vector<std::string>{"sell6"}));
}

}  // namespace

}  // namespace vnselltest
