/*
 * Drives the frame list control through its public calls and messages and checks where its items
 * end up, in what order they are walked, and what the list tells its items and its parent. The
 * fixture gives items of one test class a procedure that answers measuring from a table of heights
 * and logs selection messages. A second hook logs what reaches the parent, so one log shows the
 * order between the two. Tests that read geometry paint first, since that brings the layout up to
 * date.
 */
#include "Engine/Controls/CtlFrameList.h"

#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

constexpr int kItem = 1;  // class B

// Items ordered by id; the creation parameter breaks no ties.
u32 ById(FrHandle a, FrHandle b) {
    // Nonzero means that a belongs behind b. Equal ids give 0 both ways round, which the list
    // takes as already in order.
    return FrFrameGetId(a) > FrFrameGetId(b);
}
// Items ordered by their creation parameter kept as user data.
u32 ByKey(FrHandle a, FrHandle b) {
    // Only a strictly greater key asks for a swap. With >= two items of key 2 would each claim to
    // belong behind the other, and the stable order checked below would be lost.
    return FrFrameGetUserData(a) > FrFrameGetUserData(b);
}

class CtlFrameListTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
        // Plays the part of the item procedure. It captures the fixture, so a test can fill
        // heights after SetUp and still have the values used when the list measures its items.
        OnMessage(kItem, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id == FR_MSG_MEASURE) {
                auto* r = reinterpret_cast<const FrMeasureRecord*>(w);
                // The wanted width is five times the id, so item 3 asks for 15. The height is
                // looked up with count first, because operator[] alone would insert a height of 0
                // for an unknown id instead of leaving the default of 10.
                const u32 id = FrFrameGetId(m->frame);
                *r->wanted = FrSize{float(5 * id), heights.count(id) ? heights[id] : 10.0f};
                return 0u;
            }
            // Logged as "message>id", so "65>3" says that item 3 was told it is selected and
            // "64>3" that it was deselected.
            if (m->id == CTL_FRAMELIST_ITEM_DESELECTED || m->id == CTL_FRAMELIST_ITEM_SELECTED) {
                events.push_back(std::to_string(m->id) + ">" + std::to_string(FrFrameGetId(m->frame)));
                return 0u;
            }
            return std::nullopt;
        });
        // Parent side of the same log: "note8(3)" is the selected note and "note7(3)" the
        // deselected one, with the item's id in first.
        onNotify = [this](const FrNotifyRecord* n) {
            if (n->code == CTL_FRAMELIST_DESELECTED || n->code == CTL_FRAMELIST_SELECTED)
                events.push_back("note" + std::to_string(n->code) + "(" + std::to_string(n->first) + ")");
            // Here first carries a pointer to a note record instead of an id. The record is copied
            // so that a test can look at it after the notification has returned.
            if (n->code == CTL_FRAMELIST_ITEM_NOTE)
                wrapped.push_back(*reinterpret_cast<const CtlFrameListNote*>(n->first));
        };
    }
    FrHandle List(FrMsgProc proc, u32 style, FrSize size = {100, 100}) {
        return Control(parent, proc, style, 0, "list", {0, 0, size.width, size.height});
    }
    FrHandle Add(FrHandle list, u32 id) {
        CtlFrameListItem item{0, id, kProc[kItem], 0};
        const FrHandle f = CtlFrameListAddItem(list, &item);
        return f;
    }
    // Walks the list from the front by id, hidden items included. It relies on the query setting f
    // to 0 past the last item; an empty list gives an empty vector.
    std::vector<u32> Order(FrHandle list) {
        std::vector<u32> ids;
        u32 id = 0;
        FrHandle f = 0;
        CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &f, &id);
        while (f) {
            ids.push_back(id);
            // The same variable is the anchor and the result: id goes in by value before the call
            // overwrites it with the next item's id.
            CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &f, &id);
        }
        return ids;
    }
    static FrPoint PosOf(FrHandle f) {
        FrPoint p{};
        FrFrameGetGeometry(f, &p, nullptr, nullptr, nullptr);
        return p;
    }
    static FrSize SizeOf(FrHandle f) {
        FrSize s{};
        FrFrameGetGeometry(f, nullptr, &s, nullptr, nullptr);
        return s;
    }

    FrHandle parent = 0;
    // Heights by item id. An id without an entry measures 10 high.
    std::map<u32, float> heights;
    std::vector<std::string> events;
    std::vector<CtlFrameListNote> wrapped;
};

TEST_F(CtlFrameListTest, ItemsStackFromTheTop) {
    // Positions are bottom edges with y growing upwards. In a list 100 high the items of 10, 20
    // and 30 therefore sit at 100 - 10 = 90, 90 - 20 = 70 and 70 - 30 = 40.
    heights = {{1, 10}, {2, 20}, {3, 30}};
    FrHandle list = List(CtlFrameListProc, 0);
    const FrHandle a = Add(list, 1), b = Add(list, 2), c = Add(list, 3);
    Paint();
    EXPECT_EQ(PosOf(a).y, 90);
    EXPECT_EQ(PosOf(b).y, 70);
    EXPECT_EQ(PosOf(c).y, 40);
    for (FrHandle f : {a, b, c}) {
        EXPECT_EQ(PosOf(f).x, 0);
        EXPECT_EQ(SizeOf(f).width, 100);
    }
    FrSize s{};
    // The offered width of 70 is taken as it is, while the height is the sum 10 + 20 + 30 = 60 and
    // not the 500 offered.
    FrFrameMeasure(&s, list, {70, 500});
    EXPECT_EQ(s.width, 70);
    EXPECT_EQ(s.height, 60);
    FrRect r{};
    CtlFrameListGetItemRect(list, 2, &r);
    EXPECT_EQ(r.bottom, 70);
    EXPECT_EQ(r.top, 90);
    // Hiding relays out: the third item moves up.
    CtlFrameListShowItem(list, 2, 0);
    Paint();
    // With the 20 of item 2 gone, item 3 starts right below item 1: 90 - 30 = 60. The measured
    // height drops to 10 + 30 = 40 in the same way.
    EXPECT_EQ(PosOf(c).y, 60);
    EXPECT_FALSE(CtlFrameListIsItemShown(list, 2));
    FrFrameMeasure(&s, list, {70, 500});
    EXPECT_EQ(s.height, 40);
}

TEST_F(CtlFrameListTest, HiddenItemsKeepTheirSpaceWithTheStyle) {
    heights = {{1, 10}, {2, 20}, {3, 30}};
    // Two styles at once: one leaves the gap of the hidden item 2, so item 3 stays at 40 and the
    // height at 60. The other replaces the offered width of 70 by the widest item, 5 * 3 = 15.
    FrHandle list = List(CtlFrameListProc, CTL_FRAMELIST_KEEP_HIDDEN | CTL_FRAMELIST_WIDEST);
    Add(list, 1);
    Add(list, 2);
    const FrHandle c = Add(list, 3);
    Paint();
    CtlFrameListShowItem(list, 2, 0);
    Paint();
    EXPECT_EQ(PosOf(c).y, 40);
    FrSize s{};
    FrFrameMeasure(&s, list, {70, 500});
    EXPECT_EQ(s.width, 15);  // the widest item
    EXPECT_EQ(s.height, 60);
}

// The owner's procedures: items side by side, 25 wide each.
std::vector<FrHandle> g_laidOut;
// What the last layout call was given. These are globals because the layout procedure is a plain
// function and has no fixture to write to.
FrSize g_layoutSize;
u32 g_layoutChunk, g_layoutCapacity;
void SideBySide(const TArray<FrHandle>* items, const FrSizeRecord* r) {
    g_laidOut.assign(items->begin(), items->end());
    g_layoutSize = {r->clientWidth, r->clientHeight};
    g_layoutChunk = items->Chunk();
    g_layoutCapacity = items->Capacity();
    float x = 0;
    for (FrHandle f : *items) {
        FrFrameSetRect(f, {x, 0}, {25, r->clientHeight});
        x += 25;
    }
}
// The width depends only on the number of items handed over, so it shows whether a hidden item was
// counted: two give 50, three give 75.
void MeasureRow(const TArray<FrHandle>* items, const FrMeasureRecord* r) {
    *r->wanted = FrSize{25.0f * float(items->Count()), 7};
}

TEST_F(CtlFrameListTest, OwnerProceduresPlaceAndMeasure) {
    // The items field is the number of frames the procedures should receive out of three with one
    // hidden: 2 when hidden items are left out, 3 when they keep their space.
    struct Case {
        u32 style;
        size_t items;
    } cases[] = {{0, 2}, {CTL_FRAMELIST_KEEP_HIDDEN, 3}};
    for (const Case& c : cases) {
        FrHandle list = List(CtlFrameListProc, c.style);
        const FrHandle a = Add(list, 1);
        Add(list, 2);
        const FrHandle d = Add(list, 3);
        CtlFrameListShowItem(list, 2, 0);
        Paint();
        // Empties the record of the previous case, so that the size check below can only be met by
        // a layout run after the procedure was set.
        g_laidOut.clear();
        CtlFrameListSetLayoutProc(list, SideBySide);
        FrFrameSend(list, CTL_FRAMELIST_MSG_SET_MEASURE, reinterpret_cast<FrParam>(MeasureRow), 0);
        Paint();
        // An assertion that ends the test, because front and back must not be called on an empty
        // vector.
        ASSERT_EQ(g_laidOut.size(), c.items) << c.style;
        EXPECT_EQ(g_laidOut.front(), a);
        EXPECT_EQ(g_laidOut.back(), d);
        EXPECT_EQ(g_layoutSize.width, 100);
        EXPECT_EQ(g_layoutSize.height, 100);
        EXPECT_EQ(g_layoutChunk, 64u);
        EXPECT_GE(g_layoutCapacity, 50u);
        // The third item is second in the array when the hidden one is left out, at 1 * 25, and
        // third otherwise, at 2 * 25.
        EXPECT_EQ(PosOf(d).x, c.items == 2 ? 25 : 50) << c.style;
        EXPECT_EQ(PosOf(d).y, 0);
        EXPECT_EQ(SizeOf(a).height, 100);
        FrSize s{};
        FrFrameMeasure(&s, list, {70, 500});
        EXPECT_EQ(s.width, 25.0f * float(c.items)) << c.style;
        EXPECT_EQ(s.height, 7);
        // Without the procedures the list stacks its items again.
        CtlFrameListSetLayoutProc(list, nullptr);
        FrFrameSend(list, CTL_FRAMELIST_MSG_SET_MEASURE, 0, 0);
        Paint();
        // No heights are set in this test, so the first item is 10 high and returns to 100 - 10 =
        // 90.
        EXPECT_EQ(PosOf(a).y, 90);
        EXPECT_EQ(SizeOf(a).width, 100);
        FrFrameMeasure(&s, list, {70, 500});
        EXPECT_EQ(s.width, 70);
        FrFrameDestroy(list);
    }
}

TEST_F(CtlFrameListTest, ComparatorOrdersItemsStably) {
    FrHandle list = List(CtlFrameListProc, 0);
    // Set while the list is still empty, so here it is adding that puts items in order: 3, 1, 2
    // come out as 1, 2, 3.
    CtlFrameListSetComparator(list, ById);
    for (u32 id : {3u, 1u, 2u})
        Add(list, id);
    EXPECT_EQ(Order(list), (std::vector<u32>{1, 2, 3}));

    // Equal keys keep the order in which they came; sorting many items by
    // key is a stable sort.
    FrHandle keyed = List(CtlFrameListProc, 0);
    // Key of the item with id 10 + i. The expected order is 13 16, then 11 14 17 18, then 10 12
    // 15: keys ascending and ids in order of arrival within a key.
    const u32 keys[] = {2, 1, 2, 0, 1, 2, 0, 1, 1};
    std::vector<std::pair<u32, u32>> want;
    for (u32 i = 0; i < 9; ++i) {
        const FrHandle f = Add(keyed, 10 + i);
        // The key can only be stored once the frame exists, so the comparator is set after the
        // loop and has to sort the items already there.
        FrFrameSetUserData(f, keys[i]);
        want.push_back({keys[i], 10 + i});
    }
    std::stable_sort(want.begin(), want.end(),
                     [](auto& x, auto& y) { return x.first < y.first; });
    CtlFrameListSetComparator(keyed, ByKey);
    std::vector<u32> ids;
    for (auto& w : want)
        ids.push_back(w.second);
    EXPECT_EQ(Order(keyed), ids);

    // A changed item goes back to its place.
    FrFrameSetUserData(CtlFrameListGetItem(keyed, 13), 5);
    // Storing new user data does not move the item; the list has to be asked to place it again.
    // Key 5 is above the others, so item 13 goes last.
    CtlFrameListResortItem(keyed, 13);
    EXPECT_EQ(Order(keyed).back(), 13u);
    FrFrameSetUserData(CtlFrameListGetItem(keyed, 13), 0);
    CtlFrameListResortItem(keyed, 13);  // after the item of the same key
    EXPECT_EQ(Order(keyed)[0], 16u);
    EXPECT_EQ(Order(keyed)[1], 13u);
}

TEST_F(CtlFrameListTest, RelativeQueriesAndMoves) {
    FrHandle list = List(CtlFrameListProc, 0);
    // Starts with values that are no valid answer, so the zeros below must have been written by
    // the query.
    FrHandle f = 99;
    u32 id = 99;
    CtlFrameListGetRelative(list, CTL_FRAMELIST_LAST, 0, &f, &id);
    EXPECT_EQ(f, 0u);
    EXPECT_EQ(id, 0u);
    EXPECT_TRUE(CtlFrameListIsEmpty(list));
    for (u32 i : {1u, 2u, 3u, 4u})
        Add(list, i);
    CtlFrameListShowItem(list, 2, 0);
    CtlFrameListShowItem(list, 1, 0);
    // A hidden item may be the anchor: from 1 the query skips the hidden 2 and answers 3.
    CtlFrameListGetRelativeShown(list, CTL_FRAMELIST_AFTER, 1, &f, &id);
    EXPECT_EQ(id, 3u);
    CtlFrameListGetRelativeShown(list, CTL_FRAMELIST_FIRST, 0, &f, &id);
    EXPECT_EQ(id, 3u);
    CtlFrameListGetRelative(list, CTL_FRAMELIST_BEFORE, 1, &f, &id);
    EXPECT_EQ(id, 0u);
    // Step by step: 1 2 3 4 becomes 4 1 2 3, then 4 2 3 1, then 4 3 1 2.
    CtlFrameListMoveItem(list, 4, CTL_FRAMELIST_FIRST, 0);
    CtlFrameListMoveItem(list, 1, CTL_FRAMELIST_AFTER, 3);
    CtlFrameListMoveItem(list, 2, CTL_FRAMELIST_LAST, 0);
    EXPECT_EQ(Order(list), (std::vector<u32>{4, 3, 1, 2}));
    // A relation outside the known ones and an id that is not in the list are fatal errors, unlike
    // a query that runs off the end, which answers 0.
    EXPECT_FR_FATAL(CtlFrameListGetRelative(list, 4, 1, &f, &id), "CtlFrameList");
    EXPECT_FR_FATAL(CtlFrameListMoveItem(list, 9, CTL_FRAMELIST_FIRST, 0), "CtlFrameList");
    FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
    EXPECT_TRUE(CtlFrameListIsEmpty(list));
}

TEST_F(CtlFrameListTest, ItemNotificationsAreWrapped) {
    FrHandle list = List(CtlFrameListProc, 0);
    const FrHandle a = Add(list, 4);
    TakeNotes();
    // A code the list has no meaning for goes on to the parent inside a record that adds the
    // item's frame and id, with the code and both parameters unchanged.
    FrFrameNotifyParent(a, 9, 5, 6);
    ASSERT_EQ(wrapped.size(), 1u);
    EXPECT_EQ(wrapped[0].item, a);
    EXPECT_EQ(wrapped[0].id, 4u);
    EXPECT_EQ(wrapped[0].code, 9u);
    EXPECT_EQ(wrapped[0].first, 5u);
    EXPECT_EQ(wrapped[0].second, 6u);
    TakeNotes();
}

TEST_F(CtlFrameListTest, SelectionProtocol) {
    FrHandle list = List(CtlFrameListSelectProc, CTL_FRAMELIST_SELECT_FIRST);
    Add(list, 3);
    Add(list, 5);
    // With this style the first item added is selected at once, and adding item 5 changes nothing.
    EXPECT_EQ(events, (Log{"65>3", "note8(3)"}));
    events.clear();
    CtlFrameListSelect(list, 5);
    // The order matters: the old selection is fully taken back, item first and parent second,
    // before the new item and then the parent hear of the new one.
    EXPECT_EQ(events, (Log{"64>3", "note7(3)", "65>5", "note8(5)"}));
    events.clear();
    CtlFrameListSelect(list, 5);
    EXPECT_TRUE(events.empty());
    // An item asks for the selection with 7 and gives it up with 6.
    FrFrameNotifyParent(CtlFrameListGetItem(list, 3), 7, 0, 0);
    EXPECT_EQ(events, (Log{"64>5", "note7(5)", "65>3", "note8(3)"}));
    events.clear();
    FrFrameNotifyParent(CtlFrameListGetItem(list, 5), 6, 0, 0);  // not the selected one
    EXPECT_TRUE(events.empty());
    FrFrameNotifyParent(CtlFrameListGetItem(list, 3), 6, 0, 0);
    EXPECT_EQ(events, (Log{"64>3", "note7(3)"}));
    u32 id = 9;
    EXPECT_EQ(CtlFrameListGetSelection(list, &id), 0u);
    // Codes 6 and 7 are used up by the selecting list; neither reached the parent as a wrapped
    // note.
    EXPECT_TRUE(wrapped.empty());
    CtlFrameListShowItem(list, 5, 0);
    // Selecting a hidden item is a fatal error.
    EXPECT_FR_FATAL(CtlFrameListSelect(list, 5), "CtlFrameList");
    TakeNotes();
}

TEST_F(CtlFrameListTest, SelectionMovesToANeighbour) {
    FrHandle list = List(CtlFrameListSelectProc, CTL_FRAMELIST_SELECT_NEIGHBOUR);
    for (u32 i : {1u, 2u, 3u, 4u})
        Add(list, i);
    CtlFrameListSelect(list, 4);
    events.clear();
    // The removed item still gets its deselected message, so it must be alive while the selection
    // moves on.
    FrFrameSend(list, CTL_FRAMELIST_MSG_REMOVE, 4, 0);  // the last: the one before
    EXPECT_EQ(events, (Log{"64>4", "note7(4)", "65>3", "note8(3)"}));
    u32 id = 0;
    EXPECT_EQ(CtlFrameListGetSelection(list, &id), 1u);
    EXPECT_EQ(id, 3u);
    CtlFrameListSelect(list, 1);
    CtlFrameListShowItem(list, 2, 0);
    events.clear();
    // Item 2 was hidden above, so the search for a neighbour of 1 passes over it and lands on 3.
    CtlFrameListShowItem(list, 1, 0);  // the next shown one
    EXPECT_EQ(events, (Log{"64>1", "note7(1)", "65>3", "note8(3)"}));
    // Without the style the selection is cleared.
    FrHandle plain = List(CtlFrameListSelectProc, 0);
    Add(plain, 1);
    Add(plain, 2);
    CtlFrameListSelect(plain, 2);
    // Item 1 is still there and shown, yet it does not take over the selection of the removed item
    // 2.
    FrFrameSend(plain, CTL_FRAMELIST_MSG_REMOVE, 2, 0);
    EXPECT_EQ(CtlFrameListGetSelection(plain, &id), 0u);
    TakeNotes();
}

}  // namespace
