// The collector page over fake item and character clients: the stacks
// handed over, an offer without a wanted item, the missing line and the
// accept button following the bags, the answers, and the layout's rule.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Client/Char/ChCliText.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/StoreVendorTemplates/Vendor/VnCollect.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace vncollecttest {

namespace {

// Runs the collector page as a live control under a test parent, with tables of fake functions
// that read g_items and g_inventory and write g_trades and g_sounds. A test fills the maps, builds
// the control with Page, drives it by list selection, button clicks and broadcast events, then
// reads back its state, its children or the recorded trades. The fakes look items up at call time,
// so a changed stack size shows only once the page evaluates again. The fixture clears the shared
// globals and installs the tables before each test.
constexpr u32 kKey = 500, kWanted = 100, kReward = 900;

// Initialised by position: FakeItem{kKey, 5, 0x40} is a stack of five of the wanted kind that only
// the flagged reader accepts.
struct FakeItem {
    u32 key = 0, units = 1, flags = 0;
};
// Global because the fakes are lambdas without captures and have no fixture to reach their data
// through.
std::map<u32, FakeItem> g_items;
std::vector<u32> g_inventory;
// One recorded request. given pairs with givenCounts by index, and received with quantities.
struct Trade {
    u32 kind, goldGiven;
    std::vector<u32> given, givenCounts, received, quantities;
};
std::vector<Trade> g_trades;
std::vector<u32> g_sounds;

// Null for an id not in the map. The pointer stays good while other items are added, since map
// entries do not move, but not past an erase of that item.
const FakeItem* Find(u32 item) {
    const auto it = g_items.find(item);
    return it == g_items.end() ? nullptr : &it->second;
}

// Entries are matched to the struct by position. Only the first looks into g_items, so an erased
// id is reported as absent; the rest answer the same for each item.
const VnItemOps kFakeItems = {
    [](u32 item) { return Find(item) ? 1u : 0u; },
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

// The third entry is the stack size, read afresh from g_items on each call and 0 for an unknown
// id. Trades and sounds are only recorded: a trade takes no units away from the stacks.
const VnMerchantOps kFakeMerchant = {
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32 item) { return Find(item) ? Find(item)->units : 0u; },
    [] { return 0u; },
    [](u32 kind, u32 goldGiven, u32 countGiven, const u32* itemsGiven, const u32* quantitiesGiven, u32,
       u32 countReceived, const u32* itemsReceived, const u32* quantitiesReceived) {
        // The arrays are copied element by element, so the record does not depend on the caller's
        // buffers after the call.
        Trade t{kind, goldGiven, {}, {}, {}, {}};
        for (u32 i = 0; i < countGiven; ++i) {
            t.given.push_back(itemsGiven[i]);
            t.givenCounts.push_back(quantitiesGiven[i]);
        }
        for (u32 i = 0; i < countReceived; ++i) {
            t.received.push_back(itemsReceived[i]);
            t.quantities.push_back(quantitiesReceived[i]);
        }
        g_trades.push_back(t);
    },
    [](u32 fileId) { g_sounds.push_back(fileId); },
};

// Item flag 0x40 picks the reader: each refuses the other's items.
const VnCollectOps kFakeCollect = {
    [](u32 capacity, u32* ids, u32* count) {
        *count = 0;
        // Ids beyond the capacity are dropped, and the count is the number written, not the number
        // held.
        for (const u32 id : g_inventory)
            if (*count < capacity)
                ids[(*count)++] = id;
    },
    [](u32 item) { return Find(item) ? Find(item)->flags : 0u; },
    [](u32 item, u32 flagged, u32* key) {
        const FakeItem* it = Find(item);
        *key = 0;
        // Both sides are reduced to true or false before comparing, so any nonzero value of
        // flagged asks for flagged items. An item with flags 0x40 read with flagged 0 is refused,
        // and the key stays 0.
        if (!it || ((it->flags & 0x40) != 0) != (flagged != 0))
            return 0u;
        *key = it->key;
        return 1u;
    },
    [](u32) { return TextEncodeId(12); },
};

// Copies up to the terminating zero, so that encoded texts compare by content instead of by
// address. Null gives an empty vector.
std::vector<TextWord> Words(const TextWord* w) {
    std::vector<TextWord> v;
    while (w && *w)
        v.push_back(*w++);
    return v;
}

class VnCollectTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_items.clear();
        g_inventory.clear();
        g_trades.clear();
        g_sounds.clear();
        VnItemSetOps(&kFakeItems);
        VnMerchantSetOps(&kFakeMerchant);
        VnCollectSetOps(&kFakeCollect);
        // The rewards have keys 1 and 2, unlike kKey, and are not put in the inventory, so they
        // cannot pass for stacks of the wanted kind.
        g_items[kReward] = FakeItem{1, 1, 0};
        g_items[kReward + 1] = FakeItem{2, 1, 0};
    }
    void TearDown() override {
        // Some tests destroy the page themselves and leave a stale handle in w, hence the validity
        // check. The page goes before the tables are reset, so it can still call the fakes while
        // it is being destroyed.
        if (w && FrFrameIsValid(w))
            FrFrameDestroy(w);
        VnCollectSetOps(nullptr);
        VnMerchantSetOps(nullptr);
        VnItemSetOps(nullptr);
        CtlTest::TearDown();
    }
    // Stacks of the wanted kind, ids from `first`, in the inventory.
    static void Stacks(u32 first, std::vector<u32> units, u32 flags = 0) {
        // Ids run on by one: Stacks(11, {7, 2, 5}) makes items 11, 12 and 13 with 7, 2 and 5
        // units. An item already stored under such an id is overwritten.
        for (const u32 u : units) {
            g_items[first] = FakeItem{kKey, u, flags};
            g_inventory.push_back(first++);
        }
    }
    // asked 0: an offer that wants nothing.
    FrHandle Page(u32 asked, u32 wantedFlags = 0, FrRect r = {0, 0, 0, 0}) {
        // The wanted item's own unit count is the number asked for, and its flags decide which
        // reader the page uses.
        if (asked)
            g_items[kWanted] = FakeItem{kKey, asked, wantedFlags};
        // Static, so the pointer placed in the event outlives this call. kReward appears twice on
        // purpose, for the check that a repeated reward is listed once.
        static const u32 kRewards[] = {kReward, kReward + 1, kReward};
        DialogueAnyEvent any{};
        any.text = DialogueTextEvent{{VN_SERVICE_COLLECT, 40, 0, 1}, 1.0f, 3, kRewards, reinterpret_cast<const char16_t*>(TextEncodeId(13)), asked ? kWanted : 0, 0};
        // Overwrites w, so a test that needs another page destroys the current one first.
        w = Control(Parent(), VnCollectProc, 0, reinterpret_cast<FrParam>(&any), "collect", r);
        return w;
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(w, id); }
    // The list child is a view; selection and item lookup work on the content inside it.
    FrHandle List() const { return CtlViewGetContent(Child(VN_COLLECT_LIST)); }
    // A null handle counts as not offered, so a child that was never made and one that is hidden
    // or disabled give the same answer.
    static bool Offered(FrHandle f) { return f && FrFrameIsShown(f) && FrFrameIsEnabled(f); }
    bool AcceptOffered() const { return Offered(Child(VN_COLLECT_ACCEPT)); }
    bool MissingShown() const { return Offered(Child(VN_COLLECT_MISSING)); }
    void Choose(u32 reward) { CtlFrameListSelect(List(), reward); }
    // Sends the click message straight to the button, with no mouse position involved. Tests check
    // AcceptOffered themselves where it matters.
    void ClickAccept() { FrFrameSend(Child(VN_COLLECT_ACCEPT), CTL_BTN_MSG_CLICK, 0, 0); }
    VnCollectState State() const {
        VnCollectState s{};
        // s starts zeroed, so an unanswered message is reported here and the caller goes on with
        // an empty state.
        EXPECT_EQ(FrFrameSend(w, VN_COLLECT_GET_STATE, 0, reinterpret_cast<FrParam>(&s)), 1u);
        return s;
    }
    std::vector<u32> Collected() const {
        const VnCollectState s = State();
        // Only the first collectedCount entries are copied, in the page's own order, so
        // comparisons also check the sorting.
        return std::vector<u32>(s.collected, s.collected + s.collectedCount);
    }
    std::vector<TextWord> MissingText() const {
        TArray<char16_t> stored;
        FrFrameSend(Child(VN_COLLECT_MISSING), CTL_TEXT_MSG_GET_STORED, 0, reinterpret_cast<FrParam>(&stored));
        std::vector<TextWord> v(stored.begin(), stored.end());
        // Trailing zeros are stripped because Words, which builds the expected text, stops before
        // the terminator.
        while (!v.empty() && v.back() == 0)
            v.pop_back();
        return v;
    }
    static std::vector<TextWord> Missing(u32 n) {
        // Text 12 is the name kFakeCollect gives for any item, so a match checks both the number
        // and the name in the line.
        return Words(TextEncodeIdArgs(969, {TextArgNum(TEXT_ARG_NUM_FIRST, n),
                                            TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(12))}));
    }
    static void Event(u32 id, u32 item, u32 bag) {
        // The item id is the second word and the bag the third.
        const u32 record[4] = {1, item, bag, 0};
        FrMsgBroadcast(id, reinterpret_cast<FrParam>(record), 0);
    }
    static void Changed(u32 item) {
        const u32 record[1] = {item};
        FrMsgBroadcast(ITCLI_EVENT_ITEM_CHANGED, reinterpret_cast<FrParam>(record), 0);
    }
    static void Answer(u32 event, u32 kind, u32 code = 0) {
        // The kind of service comes first. The code matters for failures and stays 0 for a
        // success.
        const u32 record[2] = {kind, code};
        FrMsgBroadcast(event, reinterpret_cast<FrParam>(record), 0);
    }

    // The page built last, 0 before the first call of Page.
    FrHandle w = 0;
};

TEST_F(VnCollectTest, AcceptingHandsOverTheSmallestStacksThatCoverTheCount) {
    // given and counts are parallel and in hand-over order. In the first case the sizes sort as 2
    // (item 12), 5 (item 13) and 7 (item 11); asked 10, the page takes 2, then 5, then only the
    // remaining 3 of item 11. With three stacks of 2 and 4 asked, items 11 and 12 are enough and
    // 13 is left alone.
    const struct {
        const char* what;
        u32 asked;
        std::vector<u32> stacks;  // ids 11 on
        std::vector<u32> given, counts;
    } kCases[] = {
        {"asked 10 of 7, 2 and 5", 10, {7, 2, 5}, {12, 13, 11}, {2, 5, 3}},
        {"one stack covers it", 3, {7}, {11}, {3}},
        {"exactly the stacks held", 9, {4, 5}, {11, 12}, {4, 5}},
        {"equal stacks go by id", 4, {2, 2, 2}, {11, 12}, {2, 2}},
        {"an empty stack gives nothing", 2, {0, 2}, {12}, {2}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // g_items keeps stacks of earlier cases, but the page finds its stacks through the
        // inventory, so emptying that is enough.
        g_inventory.clear();
        g_trades.clear();
        Stacks(11, c.stacks);
        Stacks(30, {50}, 0x40);  // the flagged reader's: never collected
        // Held in the bags, but with another key, so it is not of the wanted kind.
        g_items[40] = FakeItem{kKey + 1, 50, 0};
        g_inventory.push_back(40);
        Page(c.asked);
        EXPECT_EQ(State().asked, c.asked);
        EXPECT_EQ(State().key, kKey);
        // The list chooses its first reward itself.
        EXPECT_TRUE(AcceptOffered());
        CtlFrameListClearSelection(List());
        EXPECT_FALSE(AcceptOffered()) << "no reward chosen";
        Choose(kReward);
        ASSERT_TRUE(AcceptOffered());
        EXPECT_FALSE(MissingShown());
        ClickAccept();
        // Has to stop the test on failure, because the first trade is read next.
        ASSERT_EQ(g_trades.size(), 1u);
        const Trade& t = g_trades[0];
        EXPECT_EQ(t.kind, VN_SERVICE_COLLECT);
        EXPECT_EQ(t.goldGiven, 0u);
        EXPECT_EQ(t.given, c.given);
        EXPECT_EQ(t.givenCounts, c.counts);
        EXPECT_EQ(t.received, std::vector<u32>{kReward});
        EXPECT_EQ(t.quantities, std::vector<u32>{1});
        // No answer is broadcast, so the request stays open and accept stays withdrawn until the
        // page is destroyed.
        EXPECT_EQ(State().flags & VN_COLLECT_PENDING, u32(VN_COLLECT_PENDING));
        EXPECT_FALSE(AcceptOffered()) << "one request at a time";
        FrFrameDestroy(w);
    }
}

TEST_F(VnCollectTest, AnOfferWithoutAWantedItemOnlyTakesTheReward) {
    // A stack of kKey is held although the offer names no wanted item, so the empty collected list
    // below is not just due to empty bags.
    Stacks(11, {5});
    Page(0);
    // These children belong to a wanted item and are not created at all without one.
    for (const u32 id : {VN_COLLECT_COUNT, VN_COLLECT_MISSING, VN_COLLECT_ICON})
        EXPECT_FALSE(Child(id)) << id;
    for (const u32 id : {VN_COLLECT_DESCRIPTION, VN_COLLECT_LIST, VN_COLLECT_DETAIL, VN_COLLECT_EXIT})
        EXPECT_TRUE(Child(id)) << id;
    EXPECT_TRUE(Collected().empty());
    // The reward named twice is listed once.
    EXPECT_TRUE(CtlFrameListGetItem(List(), kReward));
    EXPECT_TRUE(CtlFrameListGetItem(List(), kReward + 1));
    EXPECT_TRUE(AcceptOffered()) << "the first reward is chosen";
    CtlFrameListClearSelection(List());
    EXPECT_FALSE(AcceptOffered());
    Choose(kReward + 1);
    ASSERT_TRUE(AcceptOffered());
    ClickAccept();
    ASSERT_EQ(g_trades.size(), 1u);
    EXPECT_TRUE(g_trades[0].given.empty());
    EXPECT_EQ(g_trades[0].received, std::vector<u32>{kReward + 1});
    // Inventory events mean nothing to it.
    Event(ITCLI_EVENT_ITEM_PUT, 11, 0);
    // Item 11 entering bag 0 would be collected by a page that wants kKey.
    EXPECT_TRUE(Collected().empty());
}

TEST_F(VnCollectTest, TheMissingLineAndAcceptFollowTheBags) {
    // 4 + 3 = 7 of the 10 asked, so the line names 3 missing.
    Stacks(11, {4, 3});
    Page(10);
    EXPECT_EQ(Collected(), (std::vector<u32>{11, 12}));
    ASSERT_TRUE(MissingShown());
    EXPECT_EQ(MissingText(), Missing(3));
    Choose(kReward);
    EXPECT_FALSE(AcceptOffered());

    // Stacks entering bags 0-4 count; another bag, another kind or the
    // other reader's item do not.
    g_items[20] = FakeItem{kKey, 5, 0};
    // Right kind and right reader, but bag 5 is just past the last one that counts.
    Event(ITCLI_EVENT_ITEM_PUT, 20, 5);
    g_items[21] = FakeItem{kKey + 1, 5, 0};
    Event(ITCLI_EVENT_ITEM_PUT, 21, 0);
    g_items[22] = FakeItem{kKey, 5, 0x40};
    Event(ITCLI_EVENT_ITEM_PUT, 22, 0);
    EXPECT_EQ(MissingText(), Missing(3));
    EXPECT_EQ(Collected(), (std::vector<u32>{11, 12}));
    g_items[5] = FakeItem{kKey, 2, 0};
    // Bag 4 is the last that counts. The total becomes 7 + 2 = 9, leaving 1 missing.
    Event(ITCLI_EVENT_ITEM_PUT, 5, 4);
    EXPECT_EQ(Collected(), (std::vector<u32>{5, 11, 12})) << "kept sorted by id";
    EXPECT_EQ(MissingText(), Missing(1));
    // A record change of a collected stack covers the count.
    g_items[12].units = 4;
    // Now 2 + 4 + 4 = 10, exactly the number asked, which is already enough.
    Changed(12);
    EXPECT_FALSE(MissingShown());
    EXPECT_TRUE(AcceptOffered());
    // Dropping a stack brings the line back and hides accept.
    Event(ITCLI_EVENT_ITEM_REMOVED, 11, 1);
    EXPECT_EQ(Collected(), (std::vector<u32>{5, 12}));
    ASSERT_TRUE(MissingShown());
    // Items 5 and 12 leave 2 + 4 = 6, so 4 are missing.
    EXPECT_EQ(MissingText(), Missing(4));
    EXPECT_FALSE(AcceptOffered());
    // Clearing the reward hides accept even with enough.
    Event(ITCLI_EVENT_ITEM_PUT, 11, 1);
    // The reward chosen earlier is still selected, so covering the count again brings accept back
    // without a new choice.
    EXPECT_TRUE(AcceptOffered());
    CtlFrameListClearSelection(List());
    EXPECT_FALSE(AcceptOffered());
    // Starts at 1 so that the 0 expected below can only come from the detail's answer.
    u32 reward = 1;
    FrFrameSend(Child(VN_COLLECT_DETAIL), VN_ITEM_GET_ID, reinterpret_cast<FrParam>(&reward), 0);
    EXPECT_EQ(reward, 0u);
    // A double click on a reward accepts.
    Choose(kReward + 1);
    // Sent from the list entry to its parent, as the entry itself would report a double click. The
    // stacks still add up to 10, so the request goes out.
    FrFrameNotifyParent(CtlFrameListGetItem(List(), kReward + 1), 8, 0, 0);
    ASSERT_EQ(g_trades.size(), 1u);
    EXPECT_EQ(g_trades[0].received, std::vector<u32>{kReward + 1});
}

TEST_F(VnCollectTest, ServerEventsNeverBreakTheCollectedList) {
    Stacks(11, {4, 3}, 0x40);
    // The wanted item itself carries 0x40, which switches the page to the flagged reader; 4 + 3
    // covers the 7 asked exactly.
    Page(7, 0x40);
    EXPECT_EQ(State().flags & VN_COLLECT_FLAGGED, u32(VN_COLLECT_FLAGGED));
    EXPECT_EQ(Collected(), (std::vector<u32>{11, 12})) << "the flagged reader's stacks";
    Choose(kReward);
    ASSERT_TRUE(AcceptOffered());
    // A second entry for a listed stack keeps one entry.
    Event(ITCLI_EVENT_ITEM_PUT, 12, 0);
    // The id is already listed, so naming a different bag does not add it again.
    Event(ITCLI_EVENT_ITEM_PUT, 11, 2);
    EXPECT_EQ(Collected(), (std::vector<u32>{11, 12}));
    EXPECT_TRUE(AcceptOffered());
    // An item leaving that was never listed, or a slot beyond the bags.
    Event(ITCLI_EVENT_ITEM_REMOVED, 99, 0);
    // Item 11 is listed, but slot 7 lies outside bags 0 to 4, so it is kept.
    Event(ITCLI_EVENT_ITEM_REMOVED, 11, 7);
    EXPECT_EQ(Collected(), (std::vector<u32>{11, 12}));
    // Records without a payload.
    for (const u32 e : {u32(ITCLI_EVENT_ITEM_PUT), u32(ITCLI_EVENT_ITEM_REMOVED), u32(ITCLI_EVENT_ITEM_CHANGED),
                        u32(VN_EVENT_DONE), u32(VN_EVENT_FAILED)})
        FrMsgBroadcast(e, 0, 0);
    // This event carries the item id itself as its parameter, not a pointer to a record. The
    // second id is unknown to the fakes.
    FrMsgBroadcast(ITCLI_EVENT_ITEM_LOOK, kWanted, 0);
    FrMsgBroadcast(ITCLI_EVENT_ITEM_LOOK, 12345, 0);
    EXPECT_EQ(Collected(), (std::vector<u32>{11, 12}));
    // A stack shrinking without an event since the last evaluation: the
    // click evaluates again and sends nothing.
    g_items[11].units = 1;
    ClickAccept();
    EXPECT_TRUE(g_trades.empty());
    EXPECT_FALSE(AcceptOffered());
    ASSERT_TRUE(MissingShown());
    // 1 + 3 = 4 of the 7 asked.
    EXPECT_EQ(MissingText(), Missing(3));
    // A stack that vanished from the client counts nothing.
    g_items[11].units = 4;
    g_items.erase(12);
    // The event names only item 12, but the whole total is counted anew: 4 for item 11, restored
    // without an event, and 0 for the missing item 12.
    Changed(12);
    EXPECT_EQ(MissingText(), Missing(3));
}

TEST_F(VnCollectTest, AnswersEndTheRequest) {
    Stacks(11, {5});
    Page(5);
    Choose(kReward);
    // Answers while nothing is pending change nothing.
    Answer(VN_EVENT_DONE, VN_SERVICE_COLLECT);
    Answer(VN_EVENT_FAILED, VN_SERVICE_COLLECT, 5);
    EXPECT_TRUE(g_sounds.empty());
    EXPECT_FALSE(Child(VN_COLLECT_ERROR));
    ClickAccept();
    // Another kind's answers leave it pending.
    Answer(VN_EVENT_DONE, VN_SERVICE_CRAFT);
    Answer(VN_EVENT_FAILED, VN_SERVICE_CRAFT, 5);
    EXPECT_TRUE(g_sounds.empty());
    // Still withheld, because the request for this page's own service has not been answered.
    EXPECT_FALSE(AcceptOffered());
    Answer(VN_EVENT_DONE, VN_SERVICE_COLLECT);
    EXPECT_EQ(g_sounds, std::vector<u32>{VN_COLLECT_SOUND});
    EXPECT_EQ(State().flags & VN_COLLECT_PENDING, 0u);
    // The fake trade left the five units in place, so the count is still covered once the request
    // ends.
    EXPECT_TRUE(AcceptOffered());
    ClickAccept();
    Answer(VN_EVENT_FAILED, VN_SERVICE_COLLECT, 5);
    // Kept to tell the first box from the second, since both use the same child id.
    const FrHandle box = Child(VN_COLLECT_ERROR);
    EXPECT_TRUE(box);
    ClickAccept();
    Answer(VN_EVENT_FAILED, VN_SERVICE_COLLECT, 2);
    EXPECT_FALSE(FrFrameIsValid(box)) << "replaced";
    EXPECT_TRUE(Child(VN_COLLECT_ERROR));
    // Three clicks sent three requests, so a failure frees accept just as a success does.
    EXPECT_EQ(g_trades.size(), 3u);
    // More stacks than one hand-over takes: a box, nothing sent.
    FrFrameDestroy(w);
    g_inventory.clear();
    g_trades.clear();
    // One unit per stack with as many asked as there are stacks: the count is covered, but only by
    // using every stack, one more than a hand-over may name.
    Stacks(11, std::vector<u32>(VN_COLLECT_MAX_STACKS + 1, 1));
    Page(VN_COLLECT_MAX_STACKS + 1);
    Choose(kReward);
    ClickAccept();
    EXPECT_TRUE(g_trades.empty());
    EXPECT_TRUE(Child(VN_COLLECT_ERROR));
    // Nothing was sent, so no answer would ever come to clear a pending flag.
    EXPECT_EQ(State().flags & VN_COLLECT_PENDING, 0u);
}

// The detail stays only while the list keeps 90 units.
TEST_F(VnCollectTest, ALowWindowGivesTheDetailsRoomToTheList) {
    // 2 of the 5 asked, so each page starts with the missing line shown.
    Stacks(11, {2});
    for (const float H : {600.0f, 330.0f, 290.0f, 250.0f, 200.0f}) {
        SCOPED_TRACE(H);
        const float W = 500;
        Page(5, 0, FrRect{20, 20, 20 + W, 20 + H});
        // Positions are settled by the layout pass and must not be read before it.
        FrRectRelayoutPass();
        auto rect = [&](u32 id) {
            const FrRect r = FrHandleToRecord(Child(id))->rect.frame;
            const FrRect p = FrHandleToRecord(w)->rect.frame;
            // Relative to the page's lower left corner, with y growing upwards: a bottom of 0 is
            // the page's lower edge and a top of H its upper edge.
            return FrRect{r.left - p.left, r.bottom - p.bottom, r.right - p.left, r.top - p.bottom};
        };
        ASSERT_TRUE(MissingShown());
        const FrRect exit = rect(VN_COLLECT_EXIT), accept = rect(VN_COLLECT_ACCEPT), line = rect(VN_COLLECT_MISSING);
        EXPECT_FLOAT_EQ(exit.right, W);
        EXPECT_FLOAT_EQ(exit.right - exit.left, 100.0f);
        EXPECT_FLOAT_EQ(accept.right, exit.left - 4);
        EXPECT_FLOAT_EQ(exit.bottom, 0);
        EXPECT_FLOAT_EQ(line.bottom, exit.top + 4);
        const FrRect icon = rect(VN_COLLECT_ICON), count = rect(VN_COLLECT_COUNT);
        // Columns from the left with gaps of 4: count 0 to 48, icon 52 to 91, description from 95.
        EXPECT_FLOAT_EQ(count.left, 0);
        EXPECT_FLOAT_EQ(count.right, 48);
        EXPECT_FLOAT_EQ(icon.left, 52);
        EXPECT_FLOAT_EQ(icon.right - icon.left, 39);
        EXPECT_FLOAT_EQ(icon.top, H);
        EXPECT_FLOAT_EQ(icon.top - icon.bottom, 48);
        const FrRect desc = rect(VN_COLLECT_DESCRIPTION);
        EXPECT_FLOAT_EQ(desc.left, 95);
        // Taken from the laid-out description rather than from a fixed height, less the gap of 4.
        const float listTop = desc.bottom - 4;
        const FrRect list = rect(VN_COLLECT_LIST);
        EXPECT_FLOAT_EQ(list.top, listTop);
        // The detail takes 4 + 104 + 4 = 112 above the line and the list needs 90, so the detail
        // shows when at least 202 lie between the line's top and the list's top.
        const bool room = listTop - (line.top + 4 + 104 + 4) >= 90;
        EXPECT_EQ(Offered(Child(VN_COLLECT_DETAIL)), room);
        if (room) {
            const FrRect detail = rect(VN_COLLECT_DETAIL);
            EXPECT_FLOAT_EQ(detail.bottom, line.top + 4);
            EXPECT_FLOAT_EQ(detail.top - detail.bottom, 104);
            EXPECT_FLOAT_EQ(list.bottom, detail.top + 4);
        } else {
            EXPECT_FLOAT_EQ(list.bottom, line.top + 4);
        }
        // Enough collected: the line goes and the detail's row moves down.
        g_items[11].units = 5;
        // The page learns of the fifth unit through this event; the pass after it then moves the
        // children.
        Changed(11);
        FrRectRelayoutPass();
        EXPECT_FALSE(MissingShown());
        // Measured from the exit button now that the line is gone. That frees the line's height
        // and one gap, so a window that had no room for the detail may have it now.
        const bool roomNow = listTop - (exit.top + 4 + 104 + 4) >= 90;
        EXPECT_EQ(Offered(Child(VN_COLLECT_DETAIL)), roomNow);
        // 112 above the exit button with the detail, 4 without it.
        EXPECT_FLOAT_EQ(rect(VN_COLLECT_LIST).bottom, exit.top + 4 + (roomNow ? 104 + 4 : 0.0f));
        // The stack is made once, outside the loop, so it goes back to 2 for the next height.
        g_items[11].units = 2;
        FrFrameDestroy(w);
    }
}

}  // namespace

}  // namespace vncollecttest
