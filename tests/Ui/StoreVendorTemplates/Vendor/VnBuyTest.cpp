// The merchant buy page over recording item and character clients: prices,
// maxima and the Buy button by value, factor, gold and item kind; gold
// changes; the list driving the detail; the purchase and its answers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/StoreVendorTemplates/Vendor/VnBuy.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnQuantity.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace vnbuytest {

namespace {

// What a test says about an item. An id missing from g_goods is unknown to both fakes, and flags
// can hold VN_MERCHANT_STACKABLE.
struct FakeGood {
    u32 value = 0, flags = 0;
};
std::map<u32, FakeGood> g_goods;
// The fake merchant reads this on every call, so a test can change the gold without the page being
// told.
u32 g_gold = 0;
struct Trade {
    u32 kind, goldGiven, countGiven, goldReceived;
    std::vector<u32> received, quantities;
};
std::vector<Trade> g_trades;
std::vector<u32> g_sounds;

const VnItemOps kFakeItems = {
    [](u32 item) { return g_goods.count(item) ? 1u : 0u; },
    [](u32) { return 0u; },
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

// The lookups call count before using the brackets, because the brackets would insert a missing id
// and make it a known item from then on.
const VnMerchantOps kFakeMerchant = {
    [](u32 item) { return g_goods.count(item) ? g_goods[item].value : 0u; },
    [](u32 item) { return g_goods.count(item) ? g_goods[item].flags : 0u; },
    [](u32 item) { return g_goods.count(item) ? 1u : 0u; },
    [] { return g_gold; },
    [](u32 kind, u32 goldGiven, u32 countGiven, const u32*, const u32*, u32 goldReceived, u32 countReceived,
       const u32* itemsReceived, const u32* quantitiesReceived) {
        // Of the given side just the count is kept. The received ids and quantities are copied one
        // by one, since the arrays belong to the caller.
        Trade t{kind, goldGiven, countGiven, goldReceived, {}, {}};
        for (u32 i = 0; i < countReceived; ++i) {
            t.received.push_back(itemsReceived[i]);
            // The quantities may be left out with a null pointer; a 0 is then recorded for each
            // item.
            t.quantities.push_back(quantitiesReceived ? quantitiesReceived[i] : 0);
        }
        g_trades.push_back(t);
    },
    [](u32 fileId) { g_sounds.push_back(fileId); },
};

class VnBuyTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_goods.clear();
        g_trades.clear();
        g_sounds.clear();
        g_gold = 0;
        VnItemSetOps(&kFakeItems);
        VnMerchantSetOps(&kFakeMerchant);
    }
    void TearDown() override {
        VnMerchantSetOps(nullptr);
        VnItemSetOps(nullptr);
        CtlTest::TearDown();
    }
    // The goods move into the member first, so the list the offer points at outlives this call;
    // the offer itself is a local. Notes from creating the page are dropped.
    FrHandle Page(float factor, std::vector<u32> goods) {
        m_goods = std::move(goods);
        const VnBuyOffer offer{{VN_SERVICE_BUY, 40, 0, 1}, factor, u32(m_goods.size()), m_goods.data()};
        w = Control(Parent(), VnBuyProc, 0, reinterpret_cast<FrParam>(&offer), "buy");
        notes.clear();
        return w;
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(w, id); }
    FrHandle List() const { return CtlViewGetContent(Child(VN_BUY_LIST)); }
    FrHandle Quantity() const { return FrFrameGetChild(Child(VN_BUY_DETAIL), VN_BUY_ENTRY_QUANTITY); }
    u32 DetailItem() const {
        // Starts at a value that is no answer, so a detail that writes nothing cannot be mistaken
        // for one that reports 0, meaning no item.
        u32 item = ~0u;
        FrFrameSend(Child(VN_BUY_DETAIL), VN_ITEM_GET_ID, reinterpret_cast<FrParam>(&item), 0);
        return item;
    }
    bool Offered(u32 id) const {
        const FrHandle f = Child(id);
        return f && FrFrameIsShown(f) && FrFrameIsEnabled(f);
    }
    // Typed into the spinner, as a player would.
    void Type(u32 quantity) {
        // The digits are ASCII, so copying them one by one into 16-bit units is enough. The change
        // note follows the text, as the quantity is taken over on that note.
        const std::string digits = std::to_string(quantity);
        const std::u16string text(digits.begin(), digits.end());
        const FrHandle edit = FrFrameGetChild(Quantity(), VN_QUANTITY_EDIT);
        FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(text.c_str()), 0);
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    }
    // Asks for the quantity the control settled on, not for the typed text, so a number above the
    // maximum comes back lowered.
    u32 Typed() const { return FrFrameSend(Quantity(), VN_QUANTITY_GET, 0, 0); }
    // The gold is set before the broadcast, so the page sees the same amount whether it takes it
    // from the event or asks the merchant ops.
    static void Gold(u32 gold) {
        g_gold = gold;
        const u32 record[2] = {1, gold};
        FrMsgBroadcast(ITCLI_EVENT_GOLD, reinterpret_cast<FrParam>(record), 0);
    }
    static void Answer(u32 event, u32 kind, u32 code = 0) {
        const u32 record[2] = {kind, code};
        FrMsgBroadcast(event, reinterpret_cast<FrParam>(record), 0);
    }
    void ClickBuy() { FrFrameSend(Child(VN_BUY_BUTTON), CTL_BTN_MSG_CLICK, 0, 0); }

    FrHandle w = 0;
    std::vector<u32> m_goods;
};

// The price is twice the value times the factor: 2 x 50 x 1.5 = 150, so 1000 gold buys 6 for 900.
// The maximum is capped at 250 for stackable goods and 10 for others, and never falls below 1,
// even when one piece is too dear. NaN and negative factors give price 0; a price too large for 32
// bits becomes 0xFFFFFFFF.
TEST_F(VnBuyTest, PricesMaximaAndTheButtonFollowValueFactorGoldAndKind) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        FakeGood good;
        float factor;
        u32 gold;
        u32 wantMaximum;
        bool buyable;
        u32 wantPaid;
    } kCases[] = {
        {"50 at 1.5 costs 150", {50, 0}, 1.5f, 1000, 6, true, 900},
        {"95 gold at 100 allow one, unpaid", {50, 0}, 1.0f, 95, 1, false, 0},
        {"a cheap stack reaches 250", {1, VN_MERCHANT_STACKABLE}, 0.5f, 100000, 250, true, 250},
        {"other goods stop at 10", {1, 0}, 0.5f, 100000, 10, true, 10},
        {"a NaN factor gives it away", {50, 0}, nan, 0, 10, true, 0},
        {"a negative factor gives it away", {50, 0}, -1.0f, 0, 10, true, 0},
        {"a huge factor asks every coin", {50, 0}, 1e30f, 0xFFFFFFFF, 1, true, 0xFFFFFFFF},
        {"the top value is beyond one gold short", {0xFFFFFFFF, VN_MERCHANT_STACKABLE}, 1.0f, 0xFFFFFFFE, 1, false, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        g_goods = {{7, c.good}};
        g_gold = c.gold;
        g_trades.clear();
        Page(c.factor, {7});
        ASSERT_EQ(DetailItem(), 7u);
        EXPECT_TRUE(Offered(VN_BUY_DETAIL));
        // With a maximum of 1 there is nothing to choose, so the quantity control is hidden.
        EXPECT_EQ(FrFrameIsShown(Quantity()) != 0, c.wantMaximum > 1);
        // The largest number there is goes beyond every maximum, so what comes back is the maximum
        // itself.
        Type(0xFFFFFFFF);
        EXPECT_EQ(Typed(), c.wantMaximum);
        EXPECT_EQ(Offered(VN_BUY_BUTTON), c.buyable);
        // The click is sent even where the button is not offered: the page has to refuse the
        // purchase itself and not rely on the button being hidden.
        ClickBuy();
        if (c.buyable) {
            ASSERT_EQ(g_trades.size(), 1u);
            const Trade& t = g_trades[0];
            EXPECT_EQ(t.kind, VN_SERVICE_BUY);
            EXPECT_EQ(t.goldGiven, c.wantPaid);
            EXPECT_EQ(t.countGiven, 0u);
            EXPECT_EQ(t.goldReceived, 0u);
            EXPECT_EQ(t.received, std::vector<u32>{7});
            EXPECT_EQ(t.quantities, std::vector<u32>{c.wantMaximum});
        } else {
            EXPECT_TRUE(g_trades.empty());
        }
        FrFrameDestroy(w);
    }
}

// One piece costs 2 x 50 = 100 gold throughout, so 95 is just too little and 1000 allows exactly
// the cap of 10.
TEST_F(VnBuyTest, AGoldChangeMovesTheMaximumAndTheButton) {
    g_goods = {{7, {50, 0}}};
    g_gold = 95;
    Page(1.0f, {7});
    EXPECT_FALSE(Offered(VN_BUY_BUTTON));
    Gold(1000);
    EXPECT_TRUE(Offered(VN_BUY_BUTTON));
    Type(10);
    EXPECT_EQ(Typed(), 10u);
    // Less gold lowers the chosen quantity with the maximum.
    Gold(500);
    // 500 gold pays for five pieces, so the ten chosen before come down to five and stay buyable.
    EXPECT_EQ(Typed(), 5u);
    EXPECT_TRUE(Offered(VN_BUY_BUTTON));
    Gold(50);
    // The quantity stops at 1 although 50 gold does not pay for one piece; it is the button that
    // shows the lack.
    EXPECT_EQ(Typed(), 1u);
    EXPECT_FALSE(Offered(VN_BUY_BUTTON));
    // Gold gone without its event: the purchase is checked again and not sent.
    Gold(1000);
    ASSERT_TRUE(Offered(VN_BUY_BUTTON));
    // The button is still offered at this point, since no event was sent. The click has to read
    // the gold again, send nothing and withdraw the button.
    g_gold = 10;
    ClickBuy();
    EXPECT_TRUE(g_trades.empty());
    EXPECT_FALSE(Offered(VN_BUY_BUTTON));
}

TEST_F(VnBuyTest, TheListDrivesTheDetailAndADoubleClickBuysWhatTheButtonOffers) {
    // At factor 1 item 7 costs 100 and item 8 costs 20, so 25 gold covers just the second.
    g_goods = {{7, {50, 0}}, {8, {10, 0}}};
    g_gold = 25;
    // The server's list: a repeated id and a zero are left out.
    Page(1.0f, {7, 8, 7, 0});
    ASSERT_TRUE(List());
    EXPECT_TRUE(CtlFrameListGetItem(List(), 7));
    EXPECT_TRUE(CtlFrameListGetItem(List(), 8));
    EXPECT_FALSE(CtlFrameListGetItem(List(), 0));
    EXPECT_EQ(DetailItem(), 7u);
    EXPECT_FALSE(Offered(VN_BUY_BUTTON));
    // A double click on an entry the gold does not cover buys nothing.
    FrFrameNotifyParent(CtlFrameListGetItem(List(), 7), 8, 0, 0);
    EXPECT_TRUE(g_trades.empty());
    // Selecting in the list is enough to change the detail, and the button follows the new item's
    // price.
    FrFrameSend(List(), CTL_FRAMELIST_MSG_SELECT, 8, 0);
    EXPECT_EQ(DetailItem(), 8u);
    EXPECT_TRUE(Offered(VN_BUY_BUTTON));
    // The line's note 8 stands for a double click here; it buys the selected item at quantity 1,
    // for 2 x 10 = 20 gold.
    FrFrameNotifyParent(CtlFrameListGetItem(List(), 8), 8, 0, 0);
    ASSERT_EQ(g_trades.size(), 1u);
    EXPECT_EQ(g_trades[0].received, std::vector<u32>{8});
    EXPECT_EQ(g_trades[0].goldGiven, 20u);
    // No selection: the detail forgets its item and hides with the button.
    FrFrameSend(List(), CTL_FRAMELIST_MSG_CLEAR_SELECTION, 0, 0);
    // With no selection the detail answers 0, the id that is also left out of the list.
    EXPECT_EQ(DetailItem(), 0u);
    EXPECT_FALSE(Offered(VN_BUY_DETAIL));
    EXPECT_FALSE(Offered(VN_BUY_BUTTON));
    // Exit tells the frame.
    notes.clear();
    FrFrameSend(Child(VN_BUY_EXIT), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(notes, ctltest::Log{"buy6"});
}

TEST_F(VnBuyTest, OnlyAnswersForAPendingPurchaseAreShown) {
    g_goods = {{7, {50, 0}}};
    g_gold = 1000;
    Page(1.0f, {7});
    // Nothing has been bought yet, so even an answer of the right kind must not play the sound.
    Answer(VN_EVENT_DONE, VN_SERVICE_BUY);
    EXPECT_TRUE(g_sounds.empty());
    ClickBuy();
    ASSERT_EQ(g_trades.size(), 1u);
    EXPECT_EQ(FrFrameSend(w, VN_BUY_GET_PENDING, 0, 0), 1u);
    // Another kind's answer is not this page's.
    Answer(VN_EVENT_DONE, VN_SERVICE_SELL);
    Answer(VN_EVENT_FAILED, VN_SERVICE_SELL, 5);
    EXPECT_TRUE(g_sounds.empty());
    EXPECT_FALSE(Child(VN_BUY_ERROR));
    Answer(VN_EVENT_DONE, VN_SERVICE_BUY);
    // The first answer ends the pending purchase, so the repeated one finds nothing waiting and
    // the sound is played once.
    Answer(VN_EVENT_DONE, VN_SERVICE_BUY);
    EXPECT_EQ(g_sounds, std::vector<u32>{VN_BUY_SOUND});
    EXPECT_EQ(FrFrameSend(w, VN_BUY_GET_PENDING, 0, 0), 0u);
    ClickBuy();
    Answer(VN_EVENT_FAILED, VN_SERVICE_BUY, 5);
    EXPECT_TRUE(Child(VN_BUY_ERROR));
    EXPECT_EQ(FrFrameSend(w, VN_BUY_GET_PENDING, 0, 0), 0u);
    // The failure shows the error box and ends the wait but adds no sound; the one recorded is
    // from the earlier success.
    EXPECT_EQ(g_sounds.size(), 1u);
}

}  // namespace
}  // namespace vnbuytest
