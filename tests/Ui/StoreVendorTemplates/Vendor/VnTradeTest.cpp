// The trader pages over recording item and character clients: the category
// rule against a model, the price checks of an opening page, the quantity
// of bundles, and both state sections from every state, with what each
// transition sends (80 quote or price check, 79 cancel, 78 trade).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Client/Char/ChCliText.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/StoreVendorTemplates/Vendor/VnInventory.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnProfession.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnTrade.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestOracle.h"

namespace vntradetest {

namespace {

// Script that holds the model. The tests feed it one command line per question ("eligible ..." or
// "batches n") on its input and compare the lines it answers.
constexpr const char* kOracle = "tests/Ui/StoreVendorTemplates/Vendor/vn_trade_oracle.py";

// The defaults describe a single unflagged item of type 14, which a sell page of category 14
// accepts, so Good{} is enough wherever the details don't matter.
struct Good {
    u32 stack = 1, type = 14, flags = 0, profession = 11;
};
// What the fakes know about items, keyed by item id. An id that is absent counts as an unknown
// item. The map sorts by id, so the order of the bag is kept apart in g_bag.
std::map<u32, Good> g_goods;
std::vector<u32> g_bag;
std::vector<std::string> g_sent;  // the requests in order
std::vector<u32> g_sounds;
// Both are read at the moment a page asks, so a test can change the gold while a page is open; the
// page still needs an event to make it look again.
u32 g_gold = 0, g_own = 11;

// Writes ids as "[21,22]". With n of 0 the pointer is not touched and the result is "[]", so a
// null array is fine for an empty side of a trade.
std::string Ids(u32 n, const u32* ids) {
    std::string s = "[";
    for (u32 i = 0; i < n; ++i)
        s += (i ? "," : "") + std::to_string(ids[i]);
    return s + "]";
}

// The entries are positional and must stay in the order in which VnInventoryOps declares its
// members. Bag 0 is the one bag with room; the others report a size of 0.
const VnInventoryOps kFakeInventory = {
    [] { return 5u; },
    [](u32 bag) { return bag == 0 ? 90u : 0u; },
    [](u32 bag, TArray<u32>* ids) {
        // For other bags the array is left as it came, so goods are never listed twice. They are
        // pushed in g_bag order, which the batching test depends on.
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
// Positional like the inventory table. Existence follows g_goods, while name and detail are fixed
// encoded texts, since no test here looks at them.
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
// Stack and flags come from g_goods on every call, so a stack altered by Changed is seen at the
// next read. The trade and sound entries record what they get instead of acting on it.
const VnMerchantOps kFakeMerchant = {
    [](u32) { return 0u; },
    [](u32 item) { return g_goods.count(item) ? g_goods[item].flags : 0u; },
    [](u32 item) { return g_goods.count(item) ? g_goods[item].stack : 0u; },
    [] { return g_gold; },
    [](u32 kind, u32 goldGiven, u32 countGiven, const u32* itemsGiven, const u32* quantitiesGiven, u32 goldReceived,
       u32 countReceived, const u32* itemsReceived, const u32* quantitiesReceived) {
        // The word " counts" is added when either quantity array is non-null. The expected strings
        // below lack it, so they also require that the pages pass no quantities.
        g_sent.push_back("78 kind=" + std::to_string(kind) + " gold_given=" + std::to_string(goldGiven) +
                         " given=" + Ids(countGiven, itemsGiven) + " gold_asked=" + std::to_string(goldReceived) +
                         " taken=" + Ids(countReceived, itemsReceived) +
                         (quantitiesGiven || quantitiesReceived ? " counts" : ""));
    },
    [](u32 fileId) { g_sounds.push_back(fileId); },
};
// Item data comes from g_goods with fallbacks for unknown ids: type 0xFFFFFFFF, no flags,
// profession 11. The 14 and 46 are constants that also appear among the modifier values of the
// category rule test.
const VnTradeOps kFakeTrade = {
    [](u32 kind, u32 check, u32 countGiven, const u32* given, u32 countTaken, const u32* taken) {
        // check tells the two uses of this request apart: 1 for the price checks a sell page sends
        // on opening, 0 for a quote the player asks for with the button.
        g_sent.push_back("80 kind=" + std::to_string(kind) + " check=" + std::to_string(check) +
                         " given=" + Ids(countGiven, given) + " taken=" + Ids(countTaken, taken));
    },
    [](u32 kind) { g_sent.push_back("79 kind=" + std::to_string(kind)); },
    [](u32 item) { return g_goods.count(item) ? g_goods[item].type : 0xFFFFFFFFu; },
    [](u32 item) { return g_goods.count(item) ? g_goods[item].flags : 0u; },
    [](u32) { return 14u; },
    [](u32) { return 46u; },
    [](u32 item) { return g_goods.count(item) ? g_goods[item].profession : 11u; },
    [] { return g_own; },
};

// An offer as the character client hands it over: zeroed to the size of
// the largest dialogue event, words 5 and 6 the category and the unit.
DialogueAnyEvent Offer(u32 kind, u32 category, u32 unit) {
    // The braces zero the whole union-sized event, so a page that reads past the words set below
    // finds zeros and not stack garbage.
    DialogueAnyEvent e{};
    e.words.h = {kind, 40, 0, 1};
    // The header fills the first four words, so words[0] and words[1] are the fifth and sixth of
    // the event.
    e.words.words[0] = category;
    e.words.words[1] = unit;
    return e;
}

// Holds one page at a time in w. Tests that open pages in a loop destroy each before opening the
// next, because the helpers overwrite the handle without closing the old page.
class VnTradeTest : public ctltest::CtlTest {
protected:
    // The recorders and goods are globals and would carry over from the test before. The fakes
    // must be in place before a page is opened, since a sell page already sends requests while it
    // is being created.
    void SetUp() override {
        CtlTest::SetUp();
        g_goods.clear();
        g_bag.clear();
        g_sent.clear();
        g_sounds.clear();
        g_gold = 0;
        g_own = 11;
        VnInventorySetOps(&kFakeInventory);
        VnItemSetOps(&kFakeItems);
        VnMerchantSetOps(&kFakeMerchant);
        VnTradeSetOps(&kFakeTrade);
    }
    // Withdraws the fakes in the reverse order of SetUp, before the base fixture takes down its
    // own part.
    void TearDown() override {
        VnTradeSetOps(nullptr);
        VnMerchantSetOps(nullptr);
        VnItemSetOps(nullptr);
        VnInventorySetOps(nullptr);
        CtlTest::TearDown();
    }
    // A sell page of category 14 over bag 0 holding these goods in order.
    FrHandle SellPage(std::vector<std::pair<u32, Good>> goods, u32 unit = 1, u32 category = 14) {
        // Goods and bag are replaced, not extended, so a loop can open page after page without
        // leftovers. Both must be filled before the control is created, because the opening page
        // reads them for its price checks.
        g_goods.clear();
        g_bag.clear();
        for (const auto& [id, g] : goods) {
            g_goods[id] = g;
            g_bag.push_back(id);
        }
        // The offer lives on this function's stack and is passed by address, so the page can use
        // it during creation but not after this helper returns.
        const DialogueAnyEvent offer = Offer(VN_SERVICE_TRADE_SELL, category, unit);
        w = Control(Parent(), VnTradeSellProc, 0, reinterpret_cast<FrParam>(&offer.h), "tsell");
        return w;
    }
    // Unlike SellPage this leaves g_goods alone: callers set it first, then send the list with
    // Goods once the page is open, because a buy page gets its stock from the price event.
    FrHandle BuyPage(u32 category = 1, u32 unit = 1) {
        const DialogueAnyEvent offer = Offer(VN_SERVICE_TRADE_BUY, category, unit);
        w = Control(Parent(), VnTradeBuyProc, 0, reinterpret_cast<FrParam>(&offer.h), "tbuy");
        return w;
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(w, id); }
    // A child that doesn't exist counts as not shown, so a false result doesn't tell a hidden
    // control from an absent one. Tests that care check Child as well.
    bool Shown(u32 id) const {
        const FrHandle f = Child(id);
        return f && FrFrameIsShown(f);
    }
    u32 State() const { return FrFrameSend(w, VN_TRADE_GET_STATE, 0, 0); }
    // The message goes straight to the button whether it is visible or not. That is why the tests
    // assert Shown before they click.
    void Click(u32 id) { FrFrameSend(Child(id), CTL_BTN_MSG_CLICK, 0, 0); }
    // The pane writes the entry's handle through the pointer; e starts at 0 so that an unanswered
    // request reads as no entry.
    FrHandle SellEntry(u32 item) const {
        FrHandle e = 0;
        FrFrameSend(Child(VN_TSELL_INVENTORY), VN_INVENTORY_GET_ENTRY, item, reinterpret_cast<FrParam>(&e));
        return e;
    }
    // Walks from the pane's view to the outer list, to the inner list for bag 0, to the item's
    // entry, and raises the notification from that entry. The page thus hears the selection along
    // the usual parent chain. The item must be in the bag.
    void SellSelect(u32 item) {
        const FrHandle pane = Child(VN_TSELL_INVENTORY);
        const FrHandle outer = CtlViewGetContent(FrFrameGetChild(pane, VN_INVENTORY_LIST));
        const FrHandle list = CtlFrameListGetItem(outer, VnInventoryListId(0, 7));
        FrFrameNotifyParent(CtlFrameListGetItem(list, item), 7, 0, 0);
    }
    FrHandle BuyList() const { return CtlViewGetContent(Child(VN_TBUY_LIST)); }
    // The buy page has one flat list, so its selection is made by a message to the list itself,
    // unlike the nested walk in SellSelect.
    void BuySelect(u32 item) { FrFrameSend(BuyList(), CTL_FRAMELIST_MSG_SELECT, item, 0); }
    // items and prices run in parallel and share the one count taken from items, so prices must be
    // at least as long. The vectors are by-value parameters and stay alive through the broadcast.
    static void Goods(std::vector<u32> items, std::vector<u32> prices, u32 kind = VN_SERVICE_TRADE_BUY) {
        const ListsEvent e{kind, u32(items.size()), items.data(), prices.data()};
        FrMsgBroadcast(VN_EVENT_PRICES, reinterpret_cast<FrParam>(&e), 0);
    }
    // Broadcast to whoever listens, with no kind in the record: a page has to compare the item
    // with the one it asked about, which the kQuoteOther rows check.
    static void Quote(u32 item, u32 price) {
        const VnQuoteRecord r{item, price};
        FrMsgBroadcast(VN_EVENT_QUOTE, reinterpret_cast<FrParam>(&r), 0);
    }
    // The kind comes first in the record, so a page can ignore answers to the other kind of trade.
    // The code matters for failures and stays 0 for VN_EVENT_DONE.
    static void Answer(u32 event, u32 kind, u32 code = 0) {
        const u32 record[2] = {kind, code};
        FrMsgBroadcast(event, reinterpret_cast<FrParam>(record), 0);
    }
    // Item 21 stays in g_goods and g_bag, so the fakes still report it as present; the page's
    // reaction has to come from the event, whose second word is the item.
    static void Gone(u32 item) {
        const u32 record[4] = {5, item, 0, 0};
        FrMsgBroadcast(ITCLI_EVENT_ITEM_REMOVED, reinterpret_cast<FrParam>(record), 0);
    }
    // The event carries just the item id, so the new stack must be stored first; a page that
    // handles the broadcast then reads the new count through the fakes.
    static void Changed(u32 item, u32 stack) {
        g_goods[item].stack = stack;
        const u32 record[1] = {item};
        FrMsgBroadcast(ITCLI_EVENT_ITEM_CHANGED, reinterpret_cast<FrParam>(record), 0);
    }
    // Returns the encoded text up to its terminator. If there is none, find gives npos and substr
    // keeps the whole string. Encoded words are compared, so no text needs decoding.
    static std::u16string Stored(FrHandle text) {
        TArray<char16_t> out;
        FrFrameSend(text, CTL_TEXT_MSG_GET_STORED, 0, reinterpret_cast<FrParam>(&out));
        std::u16string s(out.begin(), out.end());
        return s.substr(0, s.find(u'\0'));
    }
    static u32 Colour(FrHandle text) {
        u32 c = 0;
        FrFrameSend(text, CTL_TEXT_MSG_GET_COLOUR, 0, reinterpret_cast<FrParam>(&c));
        return c;
    }

    // The page opened last. Destroying it doesn't reset the handle, which lets the kClose rows ask
    // whether it is still valid.
    FrHandle w = 0;
};

// Asks about all 8 * 6 * 7 * 7 * 3 = 7056 combinations in a single run of the script, since
// starting it once per case would be slow.
TEST_F(VnTradeTest, TheCategoryRuleEqualsTheModel) {
    const u32 categories[] = {10, 11, 14, 31, 257, 258, 8, 0};
    const u32 types[] = {8, 10, 11, 14, 31, 0};
    // The last flag value combines 0x20000 with 0x20, and 0x120 combines 0x100 with 0x20, so the
    // precedence between flags is compared too.
    const u32 flags[] = {0, 0x20, 0x100, 0x120, 0x20000, 0x800000, 0x20020};
    // The last two values have the top bit set, where a signed and an unsigned reading of the
    // modifier would differ.
    const u32 mods590[] = {0, 1, 2, 14, 15, 0xFFFFFFFF, 0x80000000};
    const u32 mods603[] = {0, 46, 3};
    std::ostringstream in;
    struct Case {
        u32 c, t, f, m590, m603;
    };
    std::vector<Case> cases;
    for (u32 c : categories)
        for (u32 t : types)
            for (u32 f : flags)
                for (u32 m : mods590)
                    for (u32 g : mods603) {
                        // Case and question are added together, which keeps answer i paired with
                        // cases[i].
                        cases.push_back({c, t, f, m, g});
                        in << "eligible " << c << " " << t << " " << f << " " << m << " " << g << "\n";
                    }
    // Starts as a failure value, so a run that never reports a status can't pass for a success.
    int status = -1;
    const std::vector<std::string> want = TestOracleLines(kOracle, in.str(), &status);
    ASSERT_EQ(status, 0);
    // Has to be an ASSERT: the loop indexes want by the number of cases and would run off the end
    // of a shorter answer.
    ASSERT_EQ(want.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& k = cases[i];
        EXPECT_EQ(VnTradeEligible(k.c, k.t, k.f, k.m590, k.m603) ? "1" : "0", want[i])
            << "category " << k.c << " type " << k.t << " flags " << k.f << " 590 " << k.m590 << " 603 " << k.m603;
    }
}

TEST_F(VnTradeTest, OpeningSendsPriceChecksOfSixteenFromTheLastAdded) {
    // 16 fills one batch exactly, 17 spills a single item into a second, 40 needs three, and 0
    // leaves just the item of the other category.
    for (const u32 n : {40u, 16u, 17u, 1u, 0u}) {
        SCOPED_TRACE(n);
        // Drops the requests of the page opened in the previous round, so the comparison covers
        // this opening alone.
        g_sent.clear();
        std::vector<std::pair<u32, Good>> goods;
        for (u32 i = 1; i <= n; ++i)
            goods.push_back({i, Good{}});
        // An item of another category gets no price check.
        goods.push_back({n + 1, Good{1, 31}});
        SellPage(goods);
        std::ostringstream in;
        in << "batches " << n << "\n";
        int status = -1;
        std::vector<std::string> want = TestOracleLines(kOracle, in.str(), &status);
        ASSERT_EQ(status, 0);
        // pop_back on an empty vector is undefined, so the closing "end" line must be known to be
        // there. For no batches it is the one line expected.
        ASSERT_FALSE(want.empty());
        want.pop_back();  // "end"
        std::vector<std::string> expected;
        for (const std::string& ids : want)
            expected.push_back("80 kind=13 check=1 given=[" + ids + "] taken=[]");
        // Comparing the whole vector checks the order of the batches, the order of ids within
        // each, and that no further request was sent.
        EXPECT_EQ(g_sent, expected);
        // Price checks run beside the state machine: they don't count as a quote request, so the
        // page is still idle.
        EXPECT_EQ(State(), u32(VN_TSELL_IDLE));
        FrFrameDestroy(w);
    }
}

// The number shown is stack divided by unit, rounded down: 25 of a unit of 10 gives 2, and 7 gives
// 0, which turns the text red and withholds the quote button.
TEST_F(VnTradeTest, BundlesCountWholeUnitsAndRedBelowOne) {
    const struct {
        const char* what;
        u32 unit, stack;
        // textOn is false just for one single item sold by ones, where a quantity would say
        // nothing.
        bool textOn;
        u32 units, colour;
        bool quote;
    } kCases[] = {
        {"7 of a unit of 10", 10, 7, true, 0, 0xFFFC423Bu, false},
        {"25 of a unit of 10", 10, 25, true, 2, 0xFFFFEAB8u, true},
        {"10 of a unit of 10", 10, 10, true, 1, 0xFFFFEAB8u, true},
        {"a single item", 1, 1, false, 1, 0xFFFFEAB8u, true},
        {"a stack of 5 singles", 1, 5, true, 5, 0xFFFFEAB8u, true},
        // The server's unit of 0 counts as 1 rather than dividing by it.
        {"a unit of 0", 0, 3, true, 3, 0xFFFFEAB8u, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        SellPage({{21, Good{c.stack, 14, VN_MERCHANT_STACKABLE}}}, c.unit);
        const FrHandle text = FrFrameGetChild(SellEntry(21), VN_TRADE_ENTRY_QUANTITY);
        ASSERT_TRUE(text);
        EXPECT_EQ(FrFrameIsShown(text) != 0, c.textOn);
        const TextWord* want = TextEncodeIdArgs(1044, {TextArgNum(1, c.units)});
        // The text is compared even where it is hidden: the single item still stores a quantity of
        // 1.
        EXPECT_EQ(Stored(text), std::u16string(reinterpret_cast<const char16_t*>(want)));
        EXPECT_EQ(Colour(text), c.colour);
        SellSelect(21);
        // Selecting is allowed for a stack below one unit, but the quote button must not appear,
        // as there is no whole bundle to sell.
        EXPECT_EQ(Shown(VN_TSELL_QUOTE), c.quote);
        FrFrameDestroy(w);
    }
}

// The sell page's states, each reached the way a player reaches it: item 21
// (a stack of 20, unit 10) selected, 22 beside it.
TEST_F(VnTradeTest, SellStatesAnswerEveryEventAsTheirSectionSays) {
    // kShrunk leaves 9 of item 21, one short of the unit of 10. The kinds ending in Other concern
    // item 22 or a buy answer and must leave a waiting page as it is.
    enum Event { kQuote, kQuoteOther, kDone, kDoneOther, kFail, kGone, kGoneOther, kShrunk, kTab, kSelect, kClose };
    // Leaving the requested or received state early sends a 79. Once selling, no 79 is sent: an
    // item that vanishes or falls below a unit counts as sold and plays the sound, and a new
    // selection doesn't interrupt the sale.
    const struct {
        u32 from;
        Event event;
        // Not compared in the kClose rows, where no page is left to ask; the 0 there is filler.
        u32 to;
        std::vector<std::string> sent;
        // box means the error child exists after the event, sellShown that the sell button is
        // visible.
        bool sound, box, sellShown;
    } kRows[] = {
        {VN_TSELL_IDLE, kQuote, VN_TSELL_IDLE, {}, false, false, false},
        {VN_TSELL_IDLE, kDone, VN_TSELL_IDLE, {}, false, false, false},
        {VN_TSELL_IDLE, kFail, VN_TSELL_IDLE, {}, false, false, false},
        {VN_TSELL_IDLE, kGone, VN_TSELL_IDLE, {}, false, false, false},
        {VN_TSELL_IDLE, kTab, VN_TSELL_IDLE, {}, false, false, false},
        {VN_TSELL_IDLE, kClose, VN_TSELL_IDLE, {}, false, false, false},
        {VN_TSELL_REQUESTED, kQuote, VN_TSELL_RECEIVED, {}, false, false, true},
        {VN_TSELL_REQUESTED, kQuoteOther, VN_TSELL_REQUESTED, {}, false, false, false},
        {VN_TSELL_REQUESTED, kDone, VN_TSELL_REQUESTED, {}, false, false, false},
        {VN_TSELL_REQUESTED, kFail, VN_TSELL_IDLE, {"79 kind=13"}, false, true, false},
        {VN_TSELL_REQUESTED, kGone, VN_TSELL_IDLE, {"79 kind=13"}, false, false, false},
        {VN_TSELL_REQUESTED, kGoneOther, VN_TSELL_REQUESTED, {}, false, false, false},
        {VN_TSELL_REQUESTED, kShrunk, VN_TSELL_IDLE, {"79 kind=13"}, false, false, false},
        {VN_TSELL_REQUESTED, kTab, VN_TSELL_IDLE, {"79 kind=13"}, false, false, false},
        {VN_TSELL_REQUESTED, kSelect, VN_TSELL_IDLE, {"79 kind=13"}, false, false, false},
        {VN_TSELL_REQUESTED, kClose, 0, {"79 kind=13"}, false, false, false},
        {VN_TSELL_RECEIVED, kQuote, VN_TSELL_RECEIVED, {}, false, false, true},
        {VN_TSELL_RECEIVED, kDone, VN_TSELL_RECEIVED, {}, false, false, true},
        {VN_TSELL_RECEIVED, kFail, VN_TSELL_RECEIVED, {}, false, false, true},
        {VN_TSELL_RECEIVED, kGone, VN_TSELL_IDLE, {"79 kind=13"}, false, false, false},
        {VN_TSELL_RECEIVED, kShrunk, VN_TSELL_IDLE, {"79 kind=13"}, false, false, false},
        {VN_TSELL_RECEIVED, kTab, VN_TSELL_IDLE, {"79 kind=13"}, false, false, false},
        {VN_TSELL_RECEIVED, kSelect, VN_TSELL_IDLE, {"79 kind=13"}, false, false, false},
        {VN_TSELL_RECEIVED, kClose, 0, {"79 kind=13"}, false, false, false},
        {VN_TSELL_SELLING, kQuote, VN_TSELL_SELLING, {}, false, false, false},
        {VN_TSELL_SELLING, kDone, VN_TSELL_IDLE, {}, true, false, false},
        {VN_TSELL_SELLING, kDoneOther, VN_TSELL_SELLING, {}, false, false, false},
        {VN_TSELL_SELLING, kFail, VN_TSELL_IDLE, {}, false, true, false},
        {VN_TSELL_SELLING, kGone, VN_TSELL_IDLE, {}, true, false, false},
        {VN_TSELL_SELLING, kShrunk, VN_TSELL_IDLE, {}, true, false, false},
        {VN_TSELL_SELLING, kTab, VN_TSELL_IDLE, {}, false, false, false},
        {VN_TSELL_SELLING, kSelect, VN_TSELL_SELLING, {}, false, false, false},
        {VN_TSELL_SELLING, kClose, 0, {}, false, false, false},
    };
    for (const auto& r : kRows) {
        SCOPED_TRACE(testing::Message() << "from " << r.from << " event " << r.event);
        // Both stacks of 20 hold two whole units, so either item can be selected and quoted.
        SellPage({{21, Good{20, 14, VN_MERCHANT_STACKABLE}}, {22, Good{20, 14, VN_MERCHANT_STACKABLE}}}, 10);
        SellSelect(21);
        ASSERT_EQ(State(), u32(VN_TSELL_IDLE));
        ASSERT_TRUE(Shown(VN_TSELL_QUOTE));
        // The steps build on each other: the click leads to requested, the matching quote to
        // received, the sell click to selling. Each row stops at its starting state.
        if (r.from != VN_TSELL_IDLE) {
            Click(VN_TSELL_QUOTE);
            ASSERT_FALSE(Shown(VN_TSELL_QUOTE));
        }
        if (r.from == VN_TSELL_RECEIVED || r.from == VN_TSELL_SELLING) {
            Quote(21, 300);
            ASSERT_TRUE(Shown(VN_TSELL_SELL));
        }
        if (r.from == VN_TSELL_SELLING)
            Click(VN_TSELL_SELL);
        ASSERT_EQ(State(), r.from);
        // Removes the opening price checks and the requests made on the way to the starting state,
        // so r.sent lists what the event alone causes.
        g_sent.clear();
        g_sounds.clear();
        switch (r.event) {
        case kQuote: Quote(21, 250); break;
        case kQuoteOther: Quote(22, 250); break;
        case kDone: Answer(VN_EVENT_DONE, VN_SERVICE_TRADE_SELL); break;
        case kDoneOther: Answer(VN_EVENT_DONE, VN_SERVICE_TRADE_BUY); break;
        case kFail: Answer(VN_EVENT_FAILED, VN_SERVICE_TRADE_SELL, 5); break;
        case kGone: Gone(21); break;
        case kGoneOther: Gone(22); break;
        case kShrunk: Changed(21, 9); break;
        case kTab: FrFrameSend(w, 64, 0, 0); break;
        case kSelect: SellSelect(22); break;
        case kClose: FrFrameDestroy(w); break;
        }
        EXPECT_EQ(g_sent, r.sent);
        EXPECT_EQ(g_sounds, r.sound ? std::vector<u32>{VN_TRADE_SOUND} : std::vector<u32>{});
        // With the page gone its state and children can't be queried, so these rows end after the
        // requests, the sounds and the dead handle.
        if (r.event == kClose) {
            EXPECT_FALSE(FrFrameIsValid(w));
            continue;
        }
        EXPECT_EQ(State(), r.to);
        EXPECT_EQ(Child(VN_TSELL_ERROR) != 0, r.box);
        EXPECT_EQ(Shown(VN_TSELL_SELL), r.sellShown);
        FrFrameDestroy(w);
    }
}

TEST_F(VnTradeTest, AQuoteThenASaleSendTheirRequestsAndPartialSalesWaitForTheAnswer) {
    // 25 at a unit of 10 is two whole units with 5 left over, enough for two sales in a row.
    SellPage({{21, Good{25, 14, VN_MERCHANT_STACKABLE}}}, 10);
    SellSelect(21);
    // Cleared once, after the opening price check, and not again, so the list at the end covers
    // both rounds.
    g_sent.clear();
    Click(VN_TSELL_QUOTE);
    Quote(21, 300);
    const FrHandle detail = Child(VN_TSELL_DETAIL);
    u32 shown = 0;
    // This message takes the address for the answer in its first parameter, where the other
    // getters used here take it in the second.
    FrFrameSend(detail, VN_ITEM_GET_ID, reinterpret_cast<FrParam>(&shown), 0);
    EXPECT_EQ(shown, 21u);
    EXPECT_TRUE(FrFrameIsShown(detail));
    EXPECT_FALSE(FrFrameIsShown(Child(VN_TSELL_HELP_QUOTE)));
    Click(VN_TSELL_SELL);
    // One unit sold: 15 left still hold a unit, the page waits for the answer.
    Changed(21, 15);
    EXPECT_EQ(State(), u32(VN_TSELL_SELLING));
    Answer(VN_EVENT_DONE, VN_SERVICE_TRADE_SELL);
    EXPECT_EQ(State(), u32(VN_TSELL_IDLE));
    // The last unit: the stack drops below one and ends the sale.
    Click(VN_TSELL_QUOTE);
    // No new selection is made after the first sale: item 21 stays selected, and the second quote
    // can carry another price.
    Quote(21, 280);
    Click(VN_TSELL_SELL);
    Changed(21, 5);
    // No VN_EVENT_DONE is sent this time. With 5 left the stack is below a unit, and that alone
    // completes the sale.
    EXPECT_EQ(State(), u32(VN_TSELL_IDLE));
    EXPECT_FALSE(Shown(VN_TSELL_QUOTE));
    // Each sale asks for exactly the price last quoted, 300 and then 280.
    const std::vector<std::string> want = {
        "80 kind=13 check=0 given=[21] taken=[]",
        "78 kind=13 gold_given=0 given=[21] gold_asked=300 taken=[]",
        "80 kind=13 check=0 given=[21] taken=[]",
        "78 kind=13 gold_given=0 given=[21] gold_asked=280 taken=[]",
    };
    EXPECT_EQ(g_sent, want);
    // One sound per sale, whether the answer or the shrunken stack ended it.
    EXPECT_EQ(g_sounds, (std::vector<u32>{VN_TRADE_SOUND, VN_TRADE_SOUND}));
}

// The buy page's states over goods 7 (price 100) and 8 with 7 selected.
TEST_F(VnTradeTest, BuyStatesAnswerEveryEventAsTheirSectionSays) {
    // kFail and kGoneFail are both failures and differ in the code. While a quote is requested,
    // the second also takes item 7 off the list.
    enum Event { kQuote, kQuoteOther, kDone, kFail, kGoneFail, kList, kSelect, kTab, kClose };
    // As on the sell page, a quote that is dropped sends a 79 and a purchase under way does not. A
    // new price list returns each state to idle, even though item 7 is still on it.
    const struct {
        u32 from;
        Event event;
        u32 to;
        std::vector<std::string> sent;
        bool sound, box, listed7, buyShown;
    } kRows[] = {
        {VN_TBUY_IDLE, kQuote, VN_TBUY_IDLE, {}, false, false, true, false},
        {VN_TBUY_IDLE, kDone, VN_TBUY_IDLE, {}, false, false, true, false},
        {VN_TBUY_IDLE, kGoneFail, VN_TBUY_IDLE, {}, false, false, true, false},
        {VN_TBUY_IDLE, kList, VN_TBUY_IDLE, {}, false, false, true, false},
        {VN_TBUY_IDLE, kClose, 0, {}, false, false, false, false},
        {VN_TBUY_REQUESTED, kQuote, VN_TBUY_RECEIVED, {}, false, false, true, true},
        {VN_TBUY_REQUESTED, kQuoteOther, VN_TBUY_REQUESTED, {}, false, false, true, false},
        {VN_TBUY_REQUESTED, kDone, VN_TBUY_REQUESTED, {}, false, false, true, false},
        {VN_TBUY_REQUESTED, kFail, VN_TBUY_IDLE, {"79 kind=12"}, false, true, true, false},
        {VN_TBUY_REQUESTED, kGoneFail, VN_TBUY_IDLE, {"79 kind=12"}, false, true, false, false},
        {VN_TBUY_REQUESTED, kList, VN_TBUY_IDLE, {"79 kind=12"}, false, false, true, false},
        {VN_TBUY_REQUESTED, kSelect, VN_TBUY_IDLE, {"79 kind=12"}, false, false, true, false},
        {VN_TBUY_REQUESTED, kTab, VN_TBUY_IDLE, {"79 kind=12"}, false, false, true, false},
        {VN_TBUY_REQUESTED, kClose, 0, {"79 kind=12"}, false, false, false, false},
        {VN_TBUY_RECEIVED, kQuote, VN_TBUY_RECEIVED, {}, false, false, true, true},
        {VN_TBUY_RECEIVED, kDone, VN_TBUY_RECEIVED, {}, false, false, true, true},
        {VN_TBUY_RECEIVED, kFail, VN_TBUY_RECEIVED, {}, false, false, true, true},
        {VN_TBUY_RECEIVED, kList, VN_TBUY_IDLE, {"79 kind=12"}, false, false, true, false},
        {VN_TBUY_RECEIVED, kSelect, VN_TBUY_IDLE, {"79 kind=12"}, false, false, true, false},
        {VN_TBUY_RECEIVED, kTab, VN_TBUY_IDLE, {"79 kind=12"}, false, false, true, false},
        {VN_TBUY_RECEIVED, kClose, 0, {"79 kind=12"}, false, false, false, false},
        {VN_TBUY_BUYING, kQuote, VN_TBUY_BUYING, {}, false, false, true, false},
        {VN_TBUY_BUYING, kDone, VN_TBUY_IDLE, {}, true, false, true, false},
        {VN_TBUY_BUYING, kFail, VN_TBUY_IDLE, {}, false, true, true, false},
        // Code 10 means the good is gone only while a quote is asked for.
        {VN_TBUY_BUYING, kGoneFail, VN_TBUY_IDLE, {}, false, true, true, false},
        {VN_TBUY_BUYING, kList, VN_TBUY_IDLE, {}, false, false, true, false},
        {VN_TBUY_BUYING, kSelect, VN_TBUY_BUYING, {}, false, false, true, false},
        {VN_TBUY_BUYING, kTab, VN_TBUY_IDLE, {}, false, false, true, false},
        {VN_TBUY_BUYING, kClose, 0, {}, false, false, false, false},
    };
    for (const auto& r : kRows) {
        SCOPED_TRACE(testing::Message() << "from " << r.from << " event " << r.event);
        // More than the quoted 120, so the buy button isn't held back for lack of gold in these
        // rows.
        g_gold = 1000;
        g_goods = {{7, Good{}}, {8, Good{}}};
        BuyPage();
        Goods({7, 8}, {100, 50});
        BuySelect(7);
        ASSERT_EQ(State(), u32(VN_TBUY_IDLE));
        ASSERT_TRUE(Shown(VN_TBUY_QUOTE));
        if (r.from != VN_TBUY_IDLE)
            Click(VN_TBUY_QUOTE);
        if (r.from == VN_TBUY_RECEIVED || r.from == VN_TBUY_BUYING) {
            // The quote differs from the listed 100; the list price and the price of the deal are
            // separate values.
            Quote(7, 120);
            ASSERT_TRUE(Shown(VN_TBUY_BUY));
        }
        if (r.from == VN_TBUY_BUYING)
            Click(VN_TBUY_BUY);
        ASSERT_EQ(State(), r.from);
        // Forgets the quote and purchase requests made while reaching the starting state.
        g_sent.clear();
        g_sounds.clear();
        switch (r.event) {
        case kQuote: Quote(7, 110); break;
        case kQuoteOther: Quote(8, 110); break;
        case kDone: Answer(VN_EVENT_DONE, VN_SERVICE_TRADE_BUY); break;
        case kFail: Answer(VN_EVENT_FAILED, VN_SERVICE_TRADE_BUY, 15); break;
        case kGoneFail: Answer(VN_EVENT_FAILED, VN_SERVICE_TRADE_BUY, VN_TRADE_GONE); break;
        case kList: Goods({7, 8}, {90, 40}); break;
        case kSelect: BuySelect(8); break;
        case kTab: FrFrameSend(w, 64, 0, 0); break;
        case kClose: FrFrameDestroy(w); break;
        }
        EXPECT_EQ(g_sent, r.sent);
        EXPECT_EQ(g_sounds, r.sound ? std::vector<u32>{VN_TRADE_SOUND} : std::vector<u32>{});
        if (r.event == kClose) {
            EXPECT_FALSE(FrFrameIsValid(w));
            continue;
        }
        EXPECT_EQ(State(), r.to);
        EXPECT_EQ(Child(VN_TBUY_ERROR) != 0, r.box);
        // Looks for the entry itself in the list, so a good that was merely hidden would still
        // count as listed.
        EXPECT_EQ(CtlFrameListGetItem(BuyList(), 7) != 0, r.listed7);
        EXPECT_EQ(Shown(VN_TBUY_BUY), r.buyShown);
        FrFrameDestroy(w);
    }
}

TEST_F(VnTradeTest, BuyShowsTheButtonOnlyForGoldEnoughAndSendsThePurchase) {
    // Covers the listed price of 100 but not the quote of 150, which shows that the button goes by
    // the quote.
    g_gold = 100;
    g_goods = {{7, Good{}}};
    BuyPage(1, 0);  // a unit of 0 is taken as 1
    Goods({7}, {100});
    BuySelect(7);
    Click(VN_TBUY_QUOTE);
    Quote(7, 150);
    EXPECT_FALSE(Shown(VN_TBUY_BUY));
    // One short of the price, to pin the boundary: 149 keeps the button hidden, 150 shows it.
    g_gold = 149;
    const u32 gold[2] = {5, 149};
    FrMsgBroadcast(ITCLI_EVENT_GOLD, reinterpret_cast<FrParam>(gold), 0);
    EXPECT_FALSE(Shown(VN_TBUY_BUY));
    g_gold = 150;
    // The record still says 149 while g_gold is 150. The button appears, so the page takes the
    // amount from the merchant operations and uses the event just as a signal.
    FrMsgBroadcast(ITCLI_EVENT_GOLD, reinterpret_cast<FrParam>(gold), 0);
    EXPECT_TRUE(Shown(VN_TBUY_BUY));
    Click(VN_TBUY_BUY);
    const std::vector<std::string> want = {
        "80 kind=12 check=0 given=[] taken=[7]",
        "78 kind=12 gold_given=150 given=[] gold_asked=0 taken=[7]",
    };
    EXPECT_EQ(g_sent, want);
}

TEST_F(VnTradeTest, TheProfessionRowFiltersGoodsAndChecksTheOwnProfession) {
    // Same goods throughout, told apart by the last field: professions 0, 11, 3 and 10. Type and
    // flags are 0.
    g_goods = {{1, Good{1, 0, 0, 0}}, {2, Good{1, 0, 0, 11}}, {3, Good{1, 0, 0, 3}}, {4, Good{1, 0, 0, 10}}};
    // Goods of profession 11 appear together with those of profession 0, hence items 1 and 2. An
    // own profession of 11 checks no button and leaves all four goods visible.
    const struct {
        const char* what;
        u32 own;
        u32 checked;  // child id; 0: none
        std::vector<u32> enabled;
    } kCases[] = {
        {"no profession", 0, 13, {1, 2}},
        {"profession 3", 3, 5, {3}},
        {"profession 10 (profBtn8)", 10, 11, {4}},
        {"unknown", 11, 0, {1, 2, 3, 4}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Set before the page opens, so that the row can start with the player's own button
        // checked.
        g_own = c.own;
        BuyPage(VN_TBUY_WITH_PROFESSIONS);
        for (u32 id = VN_TBUY_PROFESSION_FIRST; id <= VN_TBUY_PROFESSION_LAST; ++id) {
            ASSERT_TRUE(Child(id)) << id;
            // The button's own answer and the mapping function must agree, since the filter would
            // otherwise show goods of another profession than the button does.
            EXPECT_EQ(FrFrameSend(Child(id), VN_PROFESSION_GET, 0, 0), VnTradeButtonProfession(id));
        }
        EXPECT_TRUE(FrFrameTestStyle(Child(13), 0x20000));
        EXPECT_FALSE(FrFrameTestStyle(Child(3), 0x20000));
        Goods({1, 2, 3, 4}, {5, 5, 5, 5});
        std::vector<u32> enabled;
        for (u32 item = 1; item <= 4; ++item)
            if (CtlFrameListIsItemShown(BuyList(), item))
                enabled.push_back(item);
        EXPECT_EQ(enabled, c.enabled);
        for (u32 id = VN_TBUY_PROFESSION_FIRST; id <= VN_TBUY_PROFESSION_LAST; ++id) {
            u32 checked = 0;
            FrFrameSend(Child(id), CTL_BTN_MSG_GET_CHECKED, 0, reinterpret_cast<FrParam>(&checked));
            // Checks every button in the row, so a second one checked by mistake fails too. A
            // c.checked of 0 expects them all unchecked.
            EXPECT_EQ(checked != 0, id == c.checked) << id;
        }
        FrFrameDestroy(w);
    }
    // Choosing a button filters by its profession.
    g_own = 11;
    BuyPage(VN_TBUY_WITH_PROFESSIONS);
    Goods({1, 2, 3, 4}, {5, 5, 5, 5});
    // Raises the notification a checked button sends to its parent. With own profession 11 all
    // goods were visible before, so the narrowing to items 1 and 2 comes from this choice.
    FrFrameNotifyParent(Child(13), CTL_BTN_CHECKED, 0, 0);
    std::vector<u32> enabled;
    for (u32 item = 1; item <= 4; ++item)
        if (CtlFrameListIsItemShown(BuyList(), item))
            enabled.push_back(item);
    EXPECT_EQ(enabled, (std::vector<u32>{1, 2}));
    // Other categories have no row; 14 picks the second help.
    FrFrameDestroy(w);
    BuyPage(14);
    EXPECT_FALSE(Child(VN_TBUY_PROFESSION_FIRST));
    EXPECT_EQ(Stored(Child(VN_TBUY_HELP)),
              std::u16string(reinterpret_cast<const char16_t*>(TextEncodeId(99907))));
}

}  // namespace
}  // namespace vntradetest
