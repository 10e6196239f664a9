// The vendor inventory pane and its bag buttons over a recording item
// client and preferences: the fill, groups shown by their buttons, the one
// selection across groups and where it moves, headers, bag events.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/StoreVendorTemplates/Vendor/VnInventory.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace vninventorytest {

namespace {

constexpr u32 kInventory = 5;
// Stands for no selection in the recorded list, so a notification that clears the selection can be
// told from no notification at all.
constexpr u32 kNone = ~0u;

// What the fakes answer from. The fakes read it at call time, so a test changes the world first
// and then sends the event. A bag's container and its contents are separate: a bag can hold items
// in the list while its container is 0.
struct World {
    u32 bagItem[5] = {};
    std::vector<u32> bags[5];
    u32 equipped[9] = {};
    std::map<u32, u32> types;  // item -> type byte; absent: unknown
    std::map<u32, u32> flags;
    // Each write in order, even when the value stays the same, so a needless write shows up as
    // well.
    std::vector<std::pair<u32, u32>> flagWrites;
    std::set<u32> disabled;
};
World g;

const VnInventoryOps kFakeInventory = {
    [] { return kInventory; },
    [](u32 bag) { return bag < 5 ? g.bagItem[bag] : 0u; },
    [](u32 bag, TArray<u32>* ids) {
        // Contents are passed on as stored, including a 0 for a free slot, which the pane has to
        // skip by itself.
        if (bag < 5)
            for (const u32 i : g.bags[bag])
                ids->Push(i);
    },
    [](u32 slot) { return slot < 9 ? g.equipped[slot] : 0u; },
    [](u32 item) { return g.types.count(item) ? g.types[item] : 0xFFFFFFFFu; },
    [](u32 item) { return TextEncodeId(TextId(2000 + item)); },
    [](u32 index) { return g.flags.count(index) ? g.flags[index] : 0u; },
    [](u32 index, u32 value) {
        g.flags[index] = value;
        g.flagWrites.push_back({index, value});
    },
};

const VnItemOps kFakeItems = {
    [](u32 item) { return g.types.count(item) ? 1u : 0u; },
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

// Asked by the pane, so adding an item to the disabled set has an effect only once the pane asks
// again, for example on an item event.
u32 FakeFilter(u32 item, FrParam) { return g.disabled.count(item) ? 1u : 0u; }

class VnInventoryTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // The fresh world and the fakes have to be in place before Pane is called, since the pane
        // fills itself while it is created.
        g = World{};
        VnInventorySetOps(&kFakeInventory);
        VnItemSetOps(&kFakeItems);
        onNotify = [this](const FrNotifyRecord* n) {
            // Only the pane is a child of the test's parent; its first
            // notifications come before its handle is known.
            if (n->code == VN_INVENTORY_SELECTION)
                selections.push_back(n->first ? *reinterpret_cast<const u32*>(n->first) : kNone);
        };
    }
    void TearDown() override {
        VnItemSetOps(nullptr);
        VnInventorySetOps(nullptr);
        CtlTest::TearDown();
    }

    // Items of type 0 unless said otherwise.
    void Item(u32 item, u32 type = 0) { g.types[item] = type; }
    // Sets the preference directly in the world and not through the pane's write operation, so
    // flagWrites stays empty until a button is clicked. Items whose type is already known keep it;
    // the others become type 0.
    void Bag(u32 bag, u32 container, std::vector<u32> items, bool checked) {
        g.bagItem[bag] = container;
        g.bags[bag] = items;
        g.flags[VnBagSelectFlag(bag)] = checked ? 1 : 0;
        for (const u32 i : items)
            if (!g.types.count(i))
                Item(i);
    }
    FrHandle Pane(u32 bagStyle = VN_BAGS_EQUIPMENT_CHECKED) {
        // The parameter block is gone when Pane returns, so the pane must copy what it needs
        // during creation.
        const VnPlayerInventoryParam param{bagStyle, FakeFilter, 0, nullptr};
        pane = Control(Parent(), VnPlayerInventoryProc, 0, reinterpret_cast<FrParam>(&param), "pane");
        return pane;
    }
    FrHandle Bags() const { return FrFrameGetChild(pane, VN_INVENTORY_BAGS); }
    FrHandle Button(u32 slot) const { return FrFrameGetChild(Bags(), slot); }
    FrHandle Outer() const { return CtlViewGetContent(FrFrameGetChild(pane, VN_INVENTORY_LIST)); }
    // A group is two neighbouring items of the outer list, with ids made from the slot: 7 for the
    // list of entries and 0 for the header.
    FrHandle Nested(u32 slot) const { return CtlFrameListGetItem(Outer(), VnInventoryListId(slot, 7)); }
    FrHandle Header(u32 slot) const { return CtlFrameListGetItem(Outer(), VnInventoryListId(slot, 0)); }
    // True only when the header and the list are both shown, so a false result alone does not tell
    // which of them is hidden.
    bool GroupShown(u32 slot) const {
        return CtlFrameListIsItemShown(Outer(), VnInventoryListId(slot, 0)) &&
               CtlFrameListIsItemShown(Outer(), VnInventoryListId(slot, 7));
    }
    // Walks the entries in list order by asking for the one after the last id. The next handle is
    // set to 0 before each question, so the walk ends when nothing follows. Entries of hidden
    // groups and disabled items are included.
    std::vector<u32> Listed(u32 slot) const {
        std::vector<u32> out;
        const FrHandle list = Nested(slot);
        FrHandle f = 0;
        u32 id = 0;
        CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &f, &id);
        while (f) {
            out.push_back(id);
            FrHandle next = 0;
            CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &next, &id);
            f = next;
        }
        return out;
    }
    u32 Selected() const { return selections.empty() ? kNone : selections.back(); }
    std::vector<TextWord> HeaderWords(u32 slot) const {
        TArray<char16_t> stored;
        FrFrameSend(Header(slot), CTL_TEXT_MSG_GET_STORED, 0, reinterpret_cast<FrParam>(&stored));
        std::vector<TextWord> out(stored.begin(), stored.end());
        // The stored text can end in zero words, which Words does not count, so they are cut off
        // before the two are compared.
        while (!out.empty() && out.back() == 0)
            out.pop_back();
        return out;
    }
    static std::vector<TextWord> Words(const TextWord* coded) {
        return std::vector<TextWord>(coded, coded + TextCodedLen(coded));
    }
    void Event(FrHandle to, u32 id, std::vector<u32> record) {
        FrMsgSendTop(FrHandleToRecord(to), id, reinterpret_cast<FrParam>(record.data()), 0);
    }
    // Adds the item to the world before the event, as the real client would hold it by then. For
    // bag 5 and above only the event is sent, since the world has no such bag.
    void Put(u32 item, u32 bag, u32 inventory = kInventory) {
        if (bag < 5)
            g.bags[bag].push_back(item);
        Event(pane, ITCLI_EVENT_ITEM_PUT, {inventory, item, bag, 0});
    }
    // Sends only the event and leaves the item in the world's bag. The list has to shrink because
    // of the event itself, not through a refill, and a pane created afterwards would list the item
    // again.
    void Take(u32 item, u32 bag, u32 inventory = kInventory) {
        Event(pane, ITCLI_EVENT_ITEM_REMOVED, {inventory, item, bag, 0});
    }
    void Check(u32 slot, bool on) {
        // A click toggles, so it is sent only when the button is not yet in the wanted state.
        // Checking a checked button therefore does nothing and writes no preference.
        if (bool(CtlBtnIsChecked(Button(slot))) != on)
            FrFrameSend(Button(slot), CTL_BTN_MSG_CLICK, 0, 0);
    }
    // Equipment 11 and 12, bag 0 (container 50): 21, 22; bag 1 (51): 31;
    // bag 2 (52): 41; bag 3 and bag 4 without container.
    void Standard(bool bag2Checked = true) {
        Item(11);
        Item(12);
        // Slots 0 and 4 are filled and the slots between them empty, so the equipment list has to
        // skip gaps.
        g.equipped[0] = 11;
        g.equipped[4] = 12;
        Bag(0, 50, {21, 22}, true);
        Bag(1, 51, {31}, true);
        Bag(2, 52, {41}, bag2Checked);
    }

    FrHandle pane = 0;
    std::vector<u32> selections;
};

TEST_F(VnInventoryTest, FillListsEquipmentThenBagsAndShowsGroupsByTheirButtons) {
    Standard(false);
    Item(60, 6);  // never listed
    g.bags[1].push_back(60);
    // Put at the front, where a zero taken for an item would be the first entry of the bag.
    g.bags[0].insert(g.bags[0].begin(), 0);  // a free slot
    Pane();
    EXPECT_EQ(Listed(VN_SLOT_EQUIPMENT), (std::vector<u32>{11, 12}));
    EXPECT_EQ(Listed(0), (std::vector<u32>{21, 22}));
    EXPECT_EQ(Listed(1), (std::vector<u32>{31}));
    EXPECT_EQ(Listed(2), (std::vector<u32>{41}));
    EXPECT_TRUE(Listed(3).empty());
    // The first enabled entry of the first shown group, once.
    EXPECT_EQ(selections, (std::vector<u32>{11}));

    // A button is shown when its bag has a container and checked by its preference, and the group
    // follows the check. Bag 2 shows that these differ: its button is visible but unchecked, and
    // its entries are filled although the group is hidden.
    struct Row {
        u32 slot;
        bool buttonShown, checked, groupShown;
    };
    const Row rows[] = {
        {VN_SLOT_EQUIPMENT, true, true, true},
        {0, true, true, true},
        {1, true, true, true},
        {2, true, false, false},
        {3, false, false, false},  // no container item
        {4, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.slot);
        EXPECT_EQ(bool(FrFrameIsShown(Button(r.slot))), r.buttonShown);
        EXPECT_EQ(bool(CtlBtnIsChecked(Button(r.slot))), r.checked);
        EXPECT_EQ(FrFrameSend(Bags(), VN_BAGS_IS_CHECKED, r.slot, 0), r.checked ? 1u : 0u);
        EXPECT_EQ(GroupShown(r.slot), r.groupShown);
    }
    // Without style 0x400 the equipment starts hidden and bag 0 leads.
    selections.clear();
    FrFrameDestroy(pane);
    Pane(0);
    EXPECT_FALSE(CtlBtnIsChecked(Button(VN_SLOT_EQUIPMENT)));
    EXPECT_FALSE(GroupShown(VN_SLOT_EQUIPMENT));
    EXPECT_EQ(selections, (std::vector<u32>{21}));
    // An entry of a hidden group is never selected, clicked or not.
    FrFrameNotifyParent(CtlFrameListGetItem(Nested(VN_SLOT_EQUIPMENT), 11), 7, 0, 0);
    // The click on 11 adds nothing: its group is hidden, so the selection stays on 21.
    EXPECT_EQ(selections, (std::vector<u32>{21}));
    FrFrameNotifyParent(CtlFrameListGetItem(Nested(1), 31), 8, 0, 0);
    // Code 8 from an entry makes the pane raise its own code 6 with the item, besides any change
    // of selection.
    EXPECT_EQ(TakeNotes().back(), "pane6=31");
    // Bag entries answer 64 and 65; equipment entries are not theirs.
    FrHandle entry = 0;
    FrFrameSend(pane, VN_INVENTORY_GET_ENTRY, 22, reinterpret_cast<FrParam>(&entry));
    EXPECT_EQ(entry, CtlFrameListGetItem(Nested(0), 22));
    // The variable still holds the entry of 22, so the 0 below shows that the pane writes an
    // answer for items it does not count as bag entries.
    FrFrameSend(pane, VN_INVENTORY_GET_ENTRY, 11, reinterpret_cast<FrParam>(&entry));
    EXPECT_EQ(entry, 0u);
    // Starts at 7, which is neither answer, so a message nobody handled would be noticed.
    u32 enabled = 7;
    FrFrameSend(pane, VN_INVENTORY_IS_ENABLED, 31, reinterpret_cast<FrParam>(&enabled));
    EXPECT_EQ(enabled, 1u);
}

TEST_F(VnInventoryTest, HidingOrEmptyingGroupsMovesTheSelectionForwardThenBackward) {
    struct Case {
        const char* name;
        u32 select;                 // clicked first (kNone: keep the first)
        std::vector<u32> uncheck;   // bag buttons unchecked in order
        std::vector<u32> expected;  // selection notifications after the click
    };
    // The order of entries is 11, 12, then 21, 22, then 31, then 41. Hiding bag 0 with 22 selected
    // moves on to 31; with bag 1 hidden first it moves to 41. From 41 nothing follows, so the
    // search goes back, and with bag 1 hidden too it finds 22, the last entry of bag 0 and not the
    // first.
    const Case cases[] = {
        {"the next enabled entry of a later shown group", 22, {0}, {31}},
        {"a hidden later group is passed over", 22, {1, 0}, {41}},
        {"none follows: the previous one", 41, {2}, {31}},
        {"backward through hidden groups", 41, {1, 2}, {22}},
        // Nothing left to select: one notification with none.
        {"nothing selectable", 41, {VN_SLOT_EQUIPMENT, 0, 1, 2}, {kNone}},
        {"a hidden group never takes it", 11, {1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called again for each case because unchecking buttons writes 0 to the preferences; Bag
        // sets them back to checked before the new pane reads them.
        Standard();
        Pane();
        if (c.select != kNone) {
            // Equipment is the answer unless the item is found in a bag. This works because each
            // item of the standard world is in one place only.
            u32 slot = VN_SLOT_EQUIPMENT;
            for (u32 b = 0; b < 5; ++b)
                for (const u32 i : g.bags[b])
                    if (i == c.select)
                        slot = b;
            FrHandle entry = CtlFrameListGetItem(Nested(slot), c.select);
            ASSERT_TRUE(entry);
            // A click on the entry, as its row raises it.
            FrFrameNotifyParent(entry, 7, 0, 0);
            ASSERT_EQ(Selected(), c.select);
        }
        // Forgets the fill and the click, so only what the unchecking causes is compared.
        selections.clear();
        for (const u32 s : c.uncheck)
            Check(s, false);
        EXPECT_EQ(selections, c.expected);
        // The pane is destroyed before the list is cleared, so anything raised during its teardown
        // does not count for the next case.
        FrFrameDestroy(pane);
        selections.clear();
    }
}

TEST_F(VnInventoryTest, ItemsMovingBetweenBagsAndDisabledItems) {
    Standard();
    Item(33);
    Pane();
    // A move of 31 from bag 1 to bag 3 keeps the selection on 11.
    g.bagItem[3] = 53;
    Event(Bags(), ITCLI_EVENT_BAG_ATTACHED, {kInventory, 3, 53});
    selections.clear();
    Take(31, 1);
    Put(31, 3);
    EXPECT_TRUE(selections.empty());
    EXPECT_TRUE(Listed(1).empty());
    EXPECT_EQ(Listed(3), (std::vector<u32>{31}));
    // Putting an item makes the pane raise code 7 with that item, even though the selection did
    // not move.
    EXPECT_EQ(TakeNotes().back(), "pane7=31");
    // Put again: one entry, not two.
    Put(31, 3);
    EXPECT_EQ(Listed(3), (std::vector<u32>{31}));

    // With nothing selected the moved item takes the selection.
    for (const u32 s : {u32(VN_SLOT_EQUIPMENT), 0u, 1u, 2u})
        Check(s, false);
    // All other groups are hidden now, so 31 in bag 3 is the only entry that can be selected. Each
    // change below therefore swings between 31 and none.
    selections.clear();
    Check(3, false);
    EXPECT_EQ(selections, (std::vector<u32>{kNone}));
    Check(3, true);
    EXPECT_EQ(selections, (std::vector<u32>{kNone, 31}));
    Take(31, 3);
    EXPECT_EQ(selections.back(), kNone);
    Put(31, 3);
    EXPECT_EQ(selections.back(), 31u);

    // A disabled item is listed, never selected; a bag of disabled items
    // is headed by 1041 around the bag's name.
    EXPECT_EQ(HeaderWords(3), Words(TextEncodeId(2053)));
    g.disabled.insert(31);
    // This event carries the item in its first word. The pane asks the filter again, finds its
    // only choice disabled and reports none.
    Event(pane, ITCLI_EVENT_ITEM_CHANGED, {31});
    EXPECT_EQ(selections.back(), kNone);
    const std::vector<TextWord> name = Words(TextEncodeId(2053));
    const std::vector<TextWord> header = HeaderWords(3);
    const std::vector<TextWord> expected =
        Words(TextEncodeIdArgs(1041, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(2053))}));
    EXPECT_EQ(header, expected);
    // Makes sure the two texts really differ, so that the check above proves the header changed.
    EXPECT_NE(header, name);
    g.disabled.insert(33);
    selections.clear();
    // Nothing is selected here either, but unlike 31 above, 33 is already disabled when it
    // arrives, so it is listed without a notification.
    Put(33, 3);
    EXPECT_TRUE(selections.empty());
    EXPECT_EQ(Listed(3), (std::vector<u32>{31, 33}));
    u32 enabled = 7;
    FrFrameSend(pane, VN_INVENTORY_IS_ENABLED, 33, reinterpret_cast<FrParam>(&enabled));
    EXPECT_EQ(enabled, 0u);
    // The equipment's header is its own text.
    EXPECT_EQ(HeaderWords(VN_SLOT_EQUIPMENT), Words(TextEncodeId(1042)));
}

TEST_F(VnInventoryTest, EventsOfOtherInventoriesAndSlotsChangeNothing) {
    Standard();
    // Item 70 has a type, so where the rows use it, they are refused for the inventory or the bag
    // and not for an unknown item.
    Item(70);
    Pane();
    selections.clear();
    TakeNotes();
    struct Case {
        const char* name;
        u32 event;
        std::vector<u32> record;
    };
    // Bags run from 0 to 4, so bag 5 is the first one past the end. Item 999 has no type, which
    // tests the unknown item in an otherwise valid event.
    const Case cases[] = {
        {"put in another inventory", ITCLI_EVENT_ITEM_PUT, {kInventory + 1, 70, 0, 0}},
        {"put in bag 5", ITCLI_EVENT_ITEM_PUT, {kInventory, 70, 5, 0}},
        {"put in bag 255", ITCLI_EVENT_ITEM_PUT, {kInventory, 70, 255, 0}},
        {"removed from another inventory", ITCLI_EVENT_ITEM_REMOVED, {kInventory + 1, 21, 0, 0}},
        {"removed from bag 9", ITCLI_EVENT_ITEM_REMOVED, {kInventory, 21, 9, 0}},
        {"equipped in another inventory", ITCLI_EVENT_EQUIPPED, {kInventory + 1, 70, 0, 1}},
        {"unequipped in another inventory", ITCLI_EVENT_UNEQUIPPED, {kInventory + 1, 11, 0}},
        {"an unknown item", ITCLI_EVENT_ITEM_PUT, {kInventory, 999, 0, 0}},
        {"a bag of another inventory", ITCLI_EVENT_BAG_ATTACHED, {kInventory + 1, 3, 53}},
        {"bag 9 attached", ITCLI_EVENT_BAG_ATTACHED, {kInventory, 9, 53}},
        {"bag 15 detached", ITCLI_EVENT_BAG_DETACHED, {kInventory, 15}},
    };
    // All cases run on the same pane without a rebuild, so damage left by one would also show in
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool bagEvent = c.event == ITCLI_EVENT_BAG_ATTACHED || c.event == ITCLI_EVENT_BAG_DETACHED;
        Event(bagEvent ? Bags() : pane, c.event, c.record);
        EXPECT_EQ(Listed(VN_SLOT_EQUIPMENT), (std::vector<u32>{11, 12}));
        EXPECT_EQ(Listed(0), (std::vector<u32>{21, 22}));
        EXPECT_FALSE(FrFrameIsShown(Button(3)));
        EXPECT_TRUE(selections.empty());
        EXPECT_TRUE(TakeNotes().empty());
    }
    // Equipping and unequipping here do change it.
    Event(pane, ITCLI_EVENT_EQUIPPED, {kInventory, 70, 2, 1});
    EXPECT_EQ(Listed(VN_SLOT_EQUIPMENT), (std::vector<u32>{11, 12, 70}));
    Event(pane, ITCLI_EVENT_UNEQUIPPED, {kInventory, 11, 0});
    // 11 was selected, so its removal passes the selection to the next entry, 12; this is the only
    // notification since the list was cleared.
    EXPECT_EQ(selections, (std::vector<u32>{12}));
}

TEST_F(VnInventoryTest, BagButtonsFollowBagsAndKeepTheirChoiceInThePreferences) {
    Standard();
    Pane();
    // A bag arriving: its button shows checked and its group opens.
    EXPECT_FALSE(FrFrameIsShown(Button(4)));
    g.bagItem[4] = 54;
    Event(Bags(), ITCLI_EVENT_BAG_ATTACHED, {kInventory, 4, 54});
    EXPECT_TRUE(FrFrameIsShown(Button(4)));
    EXPECT_TRUE(CtlBtnIsChecked(Button(4)));
    EXPECT_TRUE(GroupShown(4));
    // The button was checked by the bag's arrival, not by a click, and only a click may write the
    // preference.
    EXPECT_TRUE(g.flagWrites.empty());

    struct Case {
        u32 slot;
        bool on;
        std::vector<std::pair<u32, u32>> writes;
    };
    // Bags 0 to 3 write preferences 61 to 64 and bag 4 writes 79; the equipment has none, so its
    // button writes nothing. The rows run in order on one pane, so each starts from what the last
    // left. Bag 3 has no container and its button is hidden, yet a click still opens its group and
    // writes.
    const Case cases[] = {
        {0, false, {{61, 0}}}, {0, true, {{61, 1}}}, {1, false, {{62, 0}}}, {2, false, {{63, 0}}},
        {3, true, {{64, 1}}},  {4, false, {{79, 0}}}, {VN_SLOT_EQUIPMENT, false, {}}, {VN_SLOT_EQUIPMENT, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        g.flagWrites.clear();
        TakeNotes();
        Check(c.slot, c.on);
        EXPECT_EQ(g.flagWrites, c.writes);
        EXPECT_EQ(GroupShown(c.slot), c.on);
    }
    // A bag leaving: hidden and, checked, unchecked with its group.
    Check(1, true);
    g.bagItem[1] = 0;
    Event(Bags(), ITCLI_EVENT_BAG_DETACHED, {kInventory, 1});
    EXPECT_FALSE(FrFrameIsShown(Button(1)));
    EXPECT_FALSE(CtlBtnIsChecked(Button(1)));
    EXPECT_FALSE(GroupShown(1));
}

TEST_F(VnInventoryTest, ButtonArtCellsAndPreferenceFlags) {
    struct Cell {
        u32 slot;
        bool hidden, pressed, checked;
        u32 cell;
    };
    // Each slot has four cells: its base, plus 1 when pressed and 2 when checked. Bag 3, base 12,
    // pressed and checked gives 15. Hidden overrides both and gives base plus 1, so slot 16
    // hidden, pressed and checked is 17 and not 19. Bag 4 shares the cells of bag 0.
    const Cell cells[] = {
        {0, false, false, false, 0},  {0, false, false, true, 2},  {0, false, true, true, 3},
        {0, false, true, false, 1},   {0, true, false, true, 1},   {4, false, false, true, 2},
        {1, false, false, false, 4},  {2, false, false, true, 10}, {3, false, true, true, 15},
        {16, false, false, false, 16}, {16, true, true, true, 17}, {16, false, true, true, 19},
    };
    for (const Cell& c : cells)
        EXPECT_EQ(VnBagSelectCell(c.slot, c.hidden, c.pressed, c.checked), c.cell) << c.slot;
    // The flags are not one run: bag 4 has 79 where counting on would give 65. Slots without a
    // preference return 0, so a caller has to treat 0 as no flag.
    const std::pair<u32, u32> flags[] = {{0, 61}, {1, 62}, {2, 63}, {3, 64}, {4, 79}, {5, 0}, {16, 0}, {255, 0}};
    for (const auto& [slot, flag] : flags)
        EXPECT_EQ(VnBagSelectFlag(slot), flag) << slot;
}

}  // namespace

}  // namespace vninventorytest
