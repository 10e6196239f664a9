// The item unlock page over recording item and character clients: the
// category request and the groups its answer fills, items without cost,
// the unlock and its answers, replacements keeping the selection, the
// layout's rule, and the category buttons' cells and tooltips.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Client/Char/ChCliText.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnProfession.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockItem.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace vnunlockitemtest {

namespace {

// What the page can ask about an item. A test's braces fill these in order, so {100, 8, 27, 3} is
// cost 100, type 8, category 27, profession 3.
struct Good {
    u32 cost = 100, type = 8, category = 0, profession = 11;
};
// The hooks look items up here at the time of the call, so a test changes what the page sees by
// assigning the map before it sends a list.
std::map<u32, Good> g_goods;
u32 g_points = 0, g_own = 3;
std::vector<u32> g_requests, g_sounds;
// One recorded trade. The item and count lists are copied into vectors, because the hook gets
// plain pointers that need not outlive the call.
struct Sent {
    u32 kind, goldGiven, countGiven, goldAsked;
    std::vector<u32> taken, counts;
};
std::vector<Sent> g_sent;

// Gives null for an id that isn't in the map. The hooks below turn that into their answers for an
// unknown item. The pointer is good until the map is next assigned or cleared.
const Good* Find(u32 item) {
    const auto it = g_goods.find(item);
    return it == g_goods.end() ? nullptr : &it->second;
}

// An item counts as held exactly when it is in g_goods, so a test makes an unknown one by listing
// an id it never entered.
const VnItemOps kItems = {
    [](u32 item) { return Find(item) ? 1u : 0u; },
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
// The two lists of given items are ignored; their count is recorded, and the tests expect it to be
// 0.
const VnMerchantOps kMerchant = {
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32) { return 1u; },
    [] { return 0u; },
    [](u32 kind, u32 goldGiven, u32 countGiven, const u32*, const u32*, u32 goldAsked, u32 countTaken,
       const u32* taken, const u32* counts) {
        Sent s{kind, goldGiven, countGiven, goldAsked, {}, {}};
        for (u32 i = 0; i < countTaken; ++i) {
            s.taken.push_back(taken[i]);
            // A missing count list is recorded as zeros, which keeps it apart from the list of
            // ones the page should send.
            s.counts.push_back(counts ? counts[i] : 0);
        }
        g_sent.push_back(s);
    },
    [](u32 file) { g_sounds.push_back(file); },
};
// 100267 serves as the answer for a mask without a text. For category 2 the mask 0x10000 gives 702
// and the other gives 100267, and the tooltip is then expected to hold 702 alone.
TextId CategoryText(u32 category, u32 mask) {
    // Category 0 has both texts; 2 only the first mask's; 27 only the second's.
    if (category == 0)
        return mask == 0x10000 ? 700 : 701;
    if (category == 2)
        return mask == 0x10000 ? 702 : 100267;
    if (category == 27)
        return mask == 0x10000 ? 100267 : 703;
    return 704;
}
// An unknown item gets type 0xFFFFFFFF, category 46 and profession 11. Category 46 is not 0, so
// the page puts such an item into group 0.
const VnUnlockItemOps kOps = {
    [](u32 item) { return Find(item) ? Find(item)->cost : 0u; },
    [](u32 item) { return Find(item) ? Find(item)->type : 0xFFFFFFFFu; },
    [](u32 item) { return Find(item) ? Find(item)->category : 46u; },
    [](u32 item) { return Find(item) ? Find(item)->profession : 11u; },
    [] { return g_own; },
    CategoryText,
    [](u32 code) { g_requests.push_back(code); },
};

// Copies a coded text up to its closing zero word, so that texts are compared by content and not
// by address. Null gives an empty vector.
std::vector<TextWord> Words(const TextWord* t) {
    std::vector<TextWord> v;
    while (t && *t)
        v.push_back(*t++);
    return v;
}

class VnUnlockItemTest : public ctltest::CtlTest {
protected:
    // The recorders and the goods are file-wide and would carry over from one test to the next, so
    // they are emptied before the hooks are set.
    void SetUp() override {
        CtlTest::SetUp();
        g_goods.clear();
        g_requests.clear();
        g_sounds.clear();
        g_sent.clear();
        g_points = 0;
        g_own = 3;
        VnItemSetOps(&kItems);
        VnMerchantSetOps(&kMerchant);
        VnUnlockItemSetOps(&kOps);
        VnRewardSetPointsSource([] { return g_points; });
    }
    void TearDown() override {
        // The page goes first, while the hooks it may call are still in place. The validity check
        // is needed because the layout test destroys its pages itself and leaves a stale handle in
        // w.
        if (w && FrFrameIsValid(w))
            FrFrameDestroy(w);
        VnRewardSetPointsSource(nullptr);
        VnUnlockItemSetOps(nullptr);
        VnMerchantSetOps(nullptr);
        VnItemSetOps(nullptr);
        CtlTest::TearDown();
    }
    // Creates the page directly, without the vendor window around it, and makes it the one the
    // helpers below work on. The offer lives on the stack, so it is there for the page during
    // creation and not after.
    FrHandle Page(FrRect r = {0, 0, 0, 0}) {
        const VnServiceOffer offer{VN_SERVICE_UNLOCK_ITEM, 40, 0, 1};
        w = Control(Parent(), VnUnlockItemProc, 0, reinterpret_cast<FrParam>(&offer), "unlock", r);
        return w;
    }
    // Broadcasts an item list as the client does when the server's answer is in. The record points
    // into the vector parameter, which lives until the broadcast has returned.
    static void Items(std::vector<u32> items, u32 kind = VN_SERVICE_UNLOCK_ITEM) {
        const ListEvent e{kind, u32(items.size()), items.data()};
        FrMsgBroadcast(VN_EVENT_ITEMS, reinterpret_cast<FrParam>(&e), 0);
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(w, id); }
    // The child is a scrolling view; the list of groups is its content.
    FrHandle List() const { return CtlViewGetContent(Child(VN_UITEM_LIST)); }
    FrHandle Group(u32 id) const { return CtlFrameListGetItem(List(), id); }
    FrHandle Inner(u32 group) const { return FrFrameGetChild(Group(group), VN_UGROUP_LIST); }
    // Reads a group's item ids in display order, by asking for the first and then for the one
    // after the last found. An id left at 0 ends the walk, so an empty group gives an empty
    // vector.
    std::vector<u32> Order(u32 group) const {
        std::vector<u32> ids;
        u32 id = 0;
        CtlFrameListGetRelative(Inner(group), CTL_FRAMELIST_FIRST, 0, nullptr, &id);
        while (id) {
            ids.push_back(id);
            // Set to 0 anew for each step, so that a lookup past the last item ends the loop
            // instead of repeating the previous id.
            u32 next = 0;
            CtlFrameListGetRelative(Inner(group), CTL_FRAMELIST_AFTER, id, nullptr, &next);
            id = next;
        }
        return ids;
    }
    void Select(u32 group, u32 item) { CtlFrameListSelect(Inner(group), item); }
    // A frame that is missing, hidden or disabled counts as not offered, so a false result doesn't
    // tell which of these it was.
    static bool Offered(FrHandle f) { return f && FrFrameIsShown(f) && FrFrameIsEnabled(f); }
    bool ButtonOffered() const { return Offered(Child(VN_UITEM_BUTTON)); }
    u32 DetailItem() const {
        // Starts at a value that is no item of these tests, so a detail that doesn't answer isn't
        // taken for one showing item 0.
        u32 item = ~0u;
        FrFrameSend(Child(VN_UITEM_DETAIL), VN_ITEM_GET_ID, reinterpret_cast<FrParam>(&item), 0);
        return item;
    }
    // The record is two words, the service kind and then a code. The kind decides whether the page
    // takes the answer as its own.
    static void Answer(u32 event, u32 kind, u32 code = 0) {
        const u32 record[2] = {kind, code};
        FrMsgBroadcast(event, reinterpret_cast<FrParam>(record), 0);
    }
    static void Points(u32 points) {
        // The balance changes before the broadcast, because the page reads it through the points
        // source and has to find the new value when told of the change.
        g_points = points;
        FrMsgBroadcast(0x10000066, 11, 0);
    }

    // The page made last, or 0 before the first. Calling Page again replaces the handle without
    // destroying the earlier page.
    FrHandle w = 0;
};

TEST_F(VnUnlockItemTest, ACategoryAsksForItsItemsAndTheAnswerFillsTheGroups) {
    g_goods = {{21, {100, 8, 27, 3}},   // own profession
               {22, {100, 8, 0, 3}},    // own profession, no category
               {23, {100, 8, 0, 5}},    // another profession
               {24, {100, 8, 0, 0}},    // profession 0: group 0 with its header
               {25, {100, 8, 0, 14}},   // a profession beyond the table
               {26, {100, 3, 46, 5}}};  // not an upgrade: a category value
    Page();
    EXPECT_TRUE(g_requests.empty()) << "category 0 is checked without asking";
    u32 checked = 0;
    FrFrameSend(Child(VN_UITEM_CATEGORY_FIRST), CTL_BTN_MSG_GET_CHECKED, 0, reinterpret_cast<FrParam>(&checked));
    EXPECT_EQ(checked, 1u);
    // Puts something into the list, so that finding it empty after the click shows that the click
    // cleared it.
    Items({23});
    ASSERT_TRUE(Group(5));
    // Category 27: the list empties and the request goes out.
    FrFrameSend(Child(VN_UITEM_CATEGORY_FIRST + 1), CTL_BTN_MSG_CLICK, 0, 0);
    // The service kind 15 sits in the top byte and the category in the low bits.
    EXPECT_EQ(g_requests, std::vector<u32>{15u << 24 | 27});
    EXPECT_TRUE(CtlFrameListIsEmpty(List()));
    // Another kind's list is not for this page.
    Items({21}, VN_SERVICE_TRADE_BUY);
    EXPECT_TRUE(CtlFrameListIsEmpty(List()));
    // Of the eight ids, 0 is dropped and the other seven are spread as five, one and one. 26 has
    // profession 5 but lands in group 0, because its category is not 0.
    Items({21, 22, 23, 24, 25, 26, 0, 999});
    // Group 0: the category items, profession 0, the one beyond the table
    // and one the client does not hold yet; id 0 is no item.
    EXPECT_EQ(Order(0), (std::vector<u32>{21, 24, 25, 26, 999}));
    // The first item to open a group settles its header. Here that is 21, whose category 27 gives
    // no profession to name, and 24 with profession 0 comes too late to add one.
    EXPECT_FALSE(FrFrameGetChild(Group(0), VN_UGROUP_HEADER)) << "opened by a category item: no header";
    EXPECT_EQ(Order(3), std::vector<u32>{22});
    EXPECT_EQ(Order(5), std::vector<u32>{23});
    // Profession 14 doesn't get a group of its own; its item 25 is in group 0 above.
    EXPECT_FALSE(Group(14));
    // The own profession's group is open, another closed.
    EXPECT_TRUE(FrFrameIsEnabled(Inner(3)));
    // A closed group keeps its items, as the order read above shows, but its inner list is
    // disabled.
    EXPECT_FALSE(FrFrameIsEnabled(Inner(5)));
    const FrHandle header5 = FrFrameGetChild(Group(5), VN_UGROUP_HEADER);
    ASSERT_TRUE(header5);
    // Sends what the header reports when toggled, with 1 for open, and the group enables its list
    // in response.
    FrFrameNotifyParent(header5, UI_GROUP_TOGGLED, 1, 0);
    EXPECT_TRUE(FrFrameIsEnabled(Inner(5)));
    // A list led by profession 0 has the header of text 61766, open.
    Items({24, 21});
    EXPECT_TRUE(FrFrameGetChild(Group(0), VN_UGROUP_HEADER));
    EXPECT_TRUE(FrFrameIsEnabled(Inner(0)));
}

TEST_F(VnUnlockItemTest, AnItemWithoutCostIsTaggedAndNeverUnlocked) {
    // 21 costs nothing and 22 costs 500, with everything else equal, so the differences below come
    // from the cost alone.
    g_goods = {{21, {0, 8, 0, 3}}, {22, {500, 8, 0, 3}}};
    Page();
    // Far more than either cost, which leaves the zero cost as the reason for a missing button.
    Points(10000);
    Items({21, 22});
    const FrHandle tag21 = FrFrameGetChild(CtlFrameListGetItem(Inner(3), 21), VN_UITEM_ENTRY_TAG);
    const FrHandle tag22 = FrFrameGetChild(CtlFrameListGetItem(Inner(3), 22), VN_UITEM_ENTRY_TAG);
    EXPECT_TRUE(Offered(tag21));
    EXPECT_FALSE(Offered(tag22));
    Select(3, 21);
    EXPECT_EQ(DetailItem(), 21u);
    // An item without cost can still be selected and shown in the detail; the cost and the button
    // are what stay away.
    EXPECT_TRUE(Offered(Child(VN_UITEM_DETAIL)));
    EXPECT_FALSE(Offered(Child(VN_UITEM_COST)));
    EXPECT_FALSE(ButtonOffered());
    // The detail has a tag of its own under the same child id as the rows, and it follows the
    // selected item.
    EXPECT_TRUE(Offered(FrFrameGetChild(Child(VN_UITEM_DETAIL), VN_UITEM_ENTRY_TAG)));
    // A double click asks only what the button offers.
    FrFrameNotifyParent(CtlFrameListGetItem(Inner(3), 21), 8, 0, 0);
    EXPECT_TRUE(g_sent.empty());
    Select(3, 22);
    EXPECT_TRUE(ButtonOffered());
    EXPECT_TRUE(Offered(Child(VN_UITEM_COST)));
    EXPECT_FALSE(Offered(FrFrameGetChild(Child(VN_UITEM_DETAIL), VN_UITEM_ENTRY_TAG)));
    // Too few points: no button until they arrive.
    Points(499);
    EXPECT_FALSE(ButtonOffered());
    Points(500);
    EXPECT_TRUE(ButtonOffered());
}

TEST_F(VnUnlockItemTest, UnlockingSendsTheItemWithACountOfOneAndWaits) {
    g_goods = {{21, {500, 8, 0, 3}}, {22, {500, 8, 0, 5}}};
    Page();
    Points(10000);
    Items({21, 22});
    Select(3, 21);
    FrFrameSend(Child(VN_UITEM_BUTTON), CTL_BTN_MSG_CLICK, 0, 0);
    // Asserted and not just expected, because the lines below index the first entry.
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].kind, VN_SERVICE_UNLOCK_ITEM);
    EXPECT_EQ(g_sent[0].goldGiven, 0u);
    EXPECT_EQ(g_sent[0].countGiven, 0u);
    EXPECT_EQ(g_sent[0].goldAsked, 0u);
    EXPECT_EQ(g_sent[0].taken, std::vector<u32>{21});
    // The single 1 also shows that a count list was passed, since the recorder notes 0 where there
    // is none.
    EXPECT_EQ(g_sent[0].counts, std::vector<u32>{1});
    EXPECT_EQ(FrFrameSend(w, VN_UITEM_GET_PENDING, 0, 0), 1u);
    // While an unlock is pending the button is withdrawn, which keeps a second click from sending
    // the same request again.
    EXPECT_FALSE(ButtonOffered());
    // An answer for another service kind must leave the request pending.
    Answer(VN_EVENT_DONE, VN_SERVICE_UNLOCK_HERO);
    EXPECT_EQ(FrFrameSend(w, VN_UITEM_GET_PENDING, 0, 0), 1u);
    Answer(VN_EVENT_DONE, VN_SERVICE_UNLOCK_ITEM);
    EXPECT_EQ(g_sounds, std::vector<u32>{VN_UITEM_SOUND});
    // The success ends the wait. 21 was not replaced in this test, so it still has its cost of 500
    // and can be offered again.
    EXPECT_TRUE(ButtonOffered());
    // A selection in another group moves the detail there; a failure shows the box.
    FrFrameNotifyParent(FrFrameGetChild(Group(5), VN_UGROUP_HEADER), UI_GROUP_TOGGLED, 1, 0);
    Select(5, 22);
    EXPECT_EQ(DetailItem(), 22u);
    // Each group has its own inner list, so the page has to clear the selection in group 3 when
    // one is made in group 5.
    EXPECT_EQ(FrFrameSend(Group(3), VN_UGROUP_SELECTION, 0, 0), 0u) << "one selection across the groups";
    // The same notification that sent nothing for an item without cost sends the unlock here,
    // because the button is offered.
    FrFrameNotifyParent(CtlFrameListGetItem(Inner(5), 22), 8, 0, 0);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[1].taken, std::vector<u32>{22});
    Answer(VN_EVENT_FAILED, VN_SERVICE_UNLOCK_ITEM, 5);
    EXPECT_TRUE(Child(VN_UITEM_ERROR));
    // A failure ends the wait as a success does, besides opening the error box.
    EXPECT_EQ(FrFrameSend(w, VN_UITEM_GET_PENDING, 0, 0), 0u);
}

TEST_F(VnUnlockItemTest, AReplacementKeepsThePlaceAndTheSelection) {
    // 31 and 32 are the forms that 22 and 21 are replaced by, and they cost nothing.
    g_goods = {{21, {500, 8, 0, 3}}, {22, {500, 8, 0, 3}}, {23, {500, 8, 0, 3}}, {31, {0, 8, 0, 3}},
               {32, {0, 8, 0, 3}}};
    Page();
    Items({21, 22, 23});
    Select(3, 22);
    // The record holds the service kind, the old item and the new one, where 0 as the new one
    // means removal.
    const VnReplacedRecord r{VN_SERVICE_UNLOCK_ITEM, 22, 31};
    FrMsgBroadcast(VN_EVENT_REPLACED, reinterpret_cast<FrParam>(&r), 0);
    // 31 stands between 21 and 23, where 22 was, and is not appended at the end.
    EXPECT_EQ(Order(3), (std::vector<u32>{21, 31, 23}));
    EXPECT_EQ(FrFrameSend(Group(3), VN_UGROUP_SELECTION, 0, 0), 31u);
    EXPECT_EQ(DetailItem(), 31u);
    // The first item replaced goes first; an unselected one stays unselected.
    const VnReplacedRecord first{VN_SERVICE_UNLOCK_ITEM, 21, 32};
    // The first place is an edge case, as there is no earlier item for the new one to follow.
    FrMsgBroadcast(VN_EVENT_REPLACED, reinterpret_cast<FrParam>(&first), 0);
    EXPECT_EQ(Order(3), (std::vector<u32>{32, 31, 23}));
    // The selection was on 31 and stays there; replacing a neighbour must not move it.
    EXPECT_EQ(DetailItem(), 31u);
    // Replaced by nothing: removed; an item not listed, or another kind: nothing.
    const VnReplacedRecord gone{VN_SERVICE_UNLOCK_ITEM, 23, 0}, stranger{VN_SERVICE_UNLOCK_ITEM, 99, 21},
        other{VN_SERVICE_TRADE_BUY, 32, 21};
    // Of these three just the first changes the list, taking 23 out. The second names an item that
    // isn't listed, and the third names 32, which is listed, but under another kind.
    for (const VnReplacedRecord* e : {&gone, &stranger, &other})
        FrMsgBroadcast(VN_EVENT_REPLACED, reinterpret_cast<FrParam>(e), 0);
    EXPECT_EQ(Order(3), (std::vector<u32>{32, 31}));
    // The selected one replaced by nothing: the selection clears.
    const VnReplacedRecord selectedGone{VN_SERVICE_UNLOCK_ITEM, 31, 0};
    FrMsgBroadcast(VN_EVENT_REPLACED, reinterpret_cast<FrParam>(&selectedGone), 0);
    EXPECT_EQ(Order(3), std::vector<u32>{32});
    // With its item gone the detail is hidden as a whole.
    EXPECT_FALSE(Offered(Child(VN_UITEM_DETAIL)));
}

TEST_F(VnUnlockItemTest, ALowWindowHidesTheDetailToKeepSixtyUnitsForTheList) {
    g_goods = {{21, {500, 8, 0, 3}}};
    // The heights run from ample to cramped. What is expected at each is worked out from the
    // measured frames, so no height is tied to a fixed outcome here.
    for (const float H : {700.0f, 380.0f, 330.0f, 250.0f}) {
        SCOPED_TRACE(H);
        const float W = 640;
        Page(FrRect{0, 0, W, H});
        Items({21});
        Select(3, 21);
        // Runs the pending layout, so that the rects read below belong to this page's size and
        // selection.
        FrRectRelayoutPass();
        // Gives a child's rect relative to the page's lower left corner, by taking the page's own
        // position off the frame rects.
        auto rect = [&](u32 id) {
            const FrRect r = FrHandleToRecord(Child(id))->rect.frame;
            const FrRect p = FrHandleToRecord(w)->rect.frame;
            return FrRect{r.left - p.left, r.bottom - p.bottom, r.right - p.left, r.top - p.bottom};
        };
        const FrRect cost = rect(VN_UITEM_COST), list = rect(VN_UITEM_LIST), cancel = rect(VN_UITEM_CANCEL);
        EXPECT_FLOAT_EQ(cancel.right, W);
        // The cost line starts 5 above the higher of the two buttons.
        EXPECT_FLOAT_EQ(cost.bottom, std::max(cancel.top, rect(VN_UITEM_BUTTON).top) + 5);
        const FrRect row = rect(VN_UITEM_CATEGORY_FIRST);
        // The category buttons need not be equally high, so the list has to clear the tallest of
        // them, with a gap of 4.
        float tallest = 0;
        for (u32 id = VN_UITEM_CATEGORY_FIRST; id <= VN_UITEM_CATEGORY_LAST; ++id)
            tallest = std::max(tallest, rect(id).top - rect(id).bottom);
        EXPECT_FLOAT_EQ(list.top, row.top - tallest - 4);
        // The detail takes 104 and a gap of 8 above the cost line. With the cost's top at 60, it
        // would end at 172: a list top of 232 leaves exactly 60 and keeps it, while 231 hides it.
        const bool room = list.top - (cost.top + 8 + 104) >= 60;
        EXPECT_EQ(Offered(Child(VN_UITEM_DETAIL)), room);
        // When the detail is hidden the list reaches down to the cost line and gains those 112
        // units.
        EXPECT_FLOAT_EQ(list.bottom, room ? cost.top + 8 + 104 : cost.top);
        // The next round builds a new page under the same parent, so this one is removed first.
        FrFrameDestroy(w);
    }
}

TEST_F(VnUnlockItemTest, CategoryButtonsCellsTooltipsAndCostKinds) {
    const u32 kCategory[12] = {0, 27, 2, 15, 5, 26, 32, 35, 36, 12, 22, 40};
    // The cells run in steps of 2 but not in button order: category 40 comes last among the
    // buttons and yet has cell 18, ahead of 12 and 22 with cells 20 and 22.
    const u32 kCell[12] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 20, 22, 18};
    for (u32 i = 0; i < 12; ++i) {
        EXPECT_EQ(VnUnlockItemCategory(VN_UITEM_CATEGORY_FIRST + i), kCategory[i]) << i;
        EXPECT_EQ(VnUnlockItemCell(kCategory[i]), kCell[i]) << i;
    }
    // Wraps a text as the coded argument of text 54505, which is how a tooltip holds a single
    // line. Two lines are joined by text 54506, as for categories 0 and 15 below.
    auto one = [](TextId t) { return TextEncodeIdArgs(54505, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(t))}); };
    const struct {
        u32 category;
        std::vector<TextWord> tip;
    } kTips[] = {
        {40, Words(one(39906))},
        {12, Words(TextAppendIdArgs(one(39659), 54505, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(39661))}))},
        // Category 0: the two masks swapped.
        {0, Words(TextEncodeIdArgs(54506, {TextArgCoded(TEXT_ARG_CODED_FIRST, one(701)),
                                           TextArgCoded(TEXT_ARG_CODED_FIRST + 1, one(700))}))},
        {2, Words(one(702))},
        {27, Words(one(703))},
        {15, Words(TextEncodeIdArgs(54506, {TextArgCoded(TEXT_ARG_CODED_FIRST, one(704)),
                                            TextArgCoded(TEXT_ARG_CODED_FIRST + 1, one(704))}))},
    };
    for (const auto& t : kTips)
        EXPECT_EQ(Words(VnUnlockItemCategoryTip(t.category)), t.tip) << t.category;
    // Kind 4 is the answer for whatever has no cost kind of its own: a cost of 0, a type other
    // than 8, or a category such as 1 or 42. For type 8 with a cost, category 0 gives 0, and 2,
    // 24, 35 and 41 give 1.
    const struct {
        u32 type, category, cost, kind;
    } kKinds[] = {{8, 0, 10, 0},  {8, 2, 10, 1},   {8, 24, 10, 1}, {8, 35, 10, 1}, {8, 41, 10, 1},
                  {8, 42, 10, 4}, {8, 1, 10, 4},   {3, 0, 10, 4},  {8, 0, 0, 4},   {8, 0xFFFFFFFF, 10, 4}};
    for (const auto& k : kKinds)
        EXPECT_EQ(VnUnlockItemCostKind(k.type, k.category, k.cost), k.kind) << k.type << " " << k.category;
    // Just category 0 sorts by profession. Category 46 with profession 3 goes to group 0 with
    // parameter 11, while category 0 with profession 3 gives 3 for both. Parameter 11 marks a
    // group without a profession, unlike profession 0, which keeps parameter 0.
    const struct {
        u32 category, profession, group, parameter;
    } kGroups[] = {{0, 3, 3, 3}, {0, 0, 0, 0}, {0, 11, 0, 11}, {0, 14, 0, 11}, {46, 3, 0, 11}, {27, 10, 0, 11}};
    for (const auto& g : kGroups) {
        // 99 is none of the expected values, so a call that leaves the parameter unwritten fails
        // the check below.
        u32 parameter = 99;
        EXPECT_EQ(VnUnlockItemGroup(g.category, g.profession, &parameter), g.group) << g.category << " " << g.profession;
        EXPECT_EQ(parameter, g.parameter);
    }
    // The buttons answer their category; setting one past 45 is fatal.
    Page();
    EXPECT_EQ(FrFrameSend(Child(VN_UITEM_CATEGORY_LAST), VN_UITEM_CATEGORY_GET, 0, 0), 40u);
    // In this style the death test runs the binary anew for the child process instead of going on
    // from a plain fork, which matters where other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 46 is the first value past the limit, and also what the category hook gives for an unknown
    // item, so that value must not be set on a button.
    EXPECT_DEATH(FrFrameSend(Child(VN_UITEM_CATEGORY_LAST), VN_UITEM_CATEGORY_SET, 46, 0), "");
}

}  // namespace

}  // namespace vnunlockitemtest
