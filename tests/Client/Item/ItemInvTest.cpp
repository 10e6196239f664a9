// Inventories, bags, weapon sets, gold, equipment descriptions and market
// lists through the real channel decoder: the broadcasts each message sends,
// what the handlers refuse from the server, and the links that bags and
// inventories keep to items when those go.
#include "tests/Client/Item/ItemTestKit.h"

#include <algorithm>
#include <functional>
#include <sstream>

#include "Base/rtl/Mem.h"
#include "Base/rtl/Time.h"
#include "tests/Client/Item/ItemCheck.h"

namespace {

using namespace itemtest;
using ItemClient::CBag;

// Item types by the equipment slot they take.
constexpr u32 kWeapon = 2, kOffhand = 12, kBagItem = 3, kBundle = 6;

// Message 325 creates an inventory. A primary one becomes current; a secondary one does not.
Wire Inv(u32 inv, u32 secondary = 0) {
    return Wire().Id(325).U16(inv).U8(secondary);
}
// Message 320 creates a bag. Type 1 is carried, 2 equipment and 4 storage; container is the item
// that provides the bag, or 0 for none.
Wire NewBag(u32 inv, u32 type, u32 index, u32 bag, u32 slots, u32 container = 0) {
    return Wire().Id(320).U16(inv).U8(type).U8(index).U16(bag).U8(slots).U32(container);
}
// Message 319 places an item that lies in no other slot; one that does is refused.
Wire Put(u32 inv, u32 item, u32 bag, u32 slot) {
    return Wire().Id(319).U16(inv).U32(item).U16(bag).U8(slot);
}
// Message 332 has the layout of 319 but takes the item out of its present slot first.
Wire Move(u32 inv, u32 item, u32 bag, u32 slot) {
    return Wire().Id(332).U16(inv).U32(item).U16(bag).U8(slot);
}
// Message 328 fills one weapon set; item id 0 leaves that half empty.
Wire Sets(u32 inv, u32 set, u32 weapon, u32 offhand) {
    return Wire().Id(328).U16(inv).U8(set).U32(weapon).U32(offhand);
}
// Base data without names is enough here, since bags and inventories do not need them.
Wire Item(u32 id, u32 type, u32 flags = 0) {
    Base b;
    b.item = id;
    b.type = type;
    b.itemFlags = flags;
    return MsgBase(352, b);
}
// Several messages share this layout of inventory and one 32-bit value: the gold messages 321,
// 322, 336 and 337, and also 334 and 338, where the value is an item id.
Wire Pair(u32 msg, u32 inv, u32 value) {
    return Wire().Id(msg).U16(inv).U32(value);
}
// Message 345 adds an entry to the staging area. The last field is its age, which is subtracted
// from the clock to give a timestamp.
Wire Stage(u32 item) {
    return Wire().Id(345).U32(item).U32(1).U32(2).U32(0);
}
// Message 346 turns the staged entries into the contents of a market list, replacing what was
// there, and empties the staging area.
Wire Commit(u32 list, u32 value) {
    return Wire().Id(346).U8(list).U8(value);
}

// Tests feed server messages through Feed, which checks the whole context after each one, and
// compare the broadcasts caught in events and the refusals caught in log. Standard builds the
// common starting state. Summary and State turn the context into text, one for comparing with the
// model and one for proving that nothing changed.
class ItemInv : public ::testing::Test {
protected:
    World world;
    Events events;
    Trace trace;
    LogCapture log;
    Channel channel;

    // The destructor body runs before the members are destroyed, so the reset still finds the
    // world and the event capture in place.
    ~ItemInv() override { ItCliReset(); }
    ItCliContext* Ctx() { return world.Items(); }
    void Feed(const Wire& w) {
        ASSERT_EQ(channel.Feed(w), 1u);
        // Checking after each message pins a broken link to the message that caused it, not to a
        // later one that trips over it.
        const std::string breach = Breach(Ctx());
        ASSERT_TRUE(breach.empty()) << breach;
    }
    // A failed assertion inside Feed returns from Feed only, so the remaining messages are still
    // sent.
    void FeedAll(const std::vector<Wire>& ws) {
        for (const Wire& w : ws)
            Feed(w);
    }
    // An inventory with equipment bag 2 (9 slots), carried bag 3 at index 0
    // (4 slots), storage bag 4 at index 8 (4 slots), weapon 10, two-handed
    // weapon 11, offhand 12, bundle 13 and plain items 14 and 15.
    void Standard(u32 inv = 1, u32 secondary = 0) {
        // The order matters: the inventory comes first because the bag messages name it and are
        // refused when it does not exist.
        FeedAll({Inv(inv, secondary), NewBag(inv, 2, 0, 2, 9), NewBag(inv, 1, 0, 3, 4), NewBag(inv, 4, 8, 4, 4),
                 Item(10, kWeapon), Item(11, kWeapon, ITCLI_IF_TWO_HANDED), Item(12, kOffhand), Item(13, kBundle),
                 Item(14, 20), Item(15, 20)});
    }
    // The model's form of the state (tools/game/item_inv_model.py).
    std::string Summary() {
        // Item 14, held in slot 0 of bag 3, reads "i14:3/0/1": bag, slot, held bit. The format
        // must match the model's output character for character.
        std::string s;
        const auto add = [&s](const std::string& part) { s += (s.empty() ? "" : " ") + part; };
        for (const CItem* item : Ctx()->items)
            if (item)
                add("i" + std::to_string(item->itemId) + ":" +
                    std::to_string(item->holdingBag ? item->holdingBag->bagId : 0) + "/" +
                    std::to_string(item->slot) + "/" + std::to_string((item->flags & ITCLI_HELD) ? 1 : 0));
        std::vector<const CBag*> bags;
        for (const CBag* b : Ctx()->bags.bags)
            if (b)
                bags.push_back(b);
        // The bag table is ordered by number, not by id, so bags are sorted to match the model.
        // Items need no sorting because their table index is their id.
        std::sort(bags.begin(), bags.end(), [](const CBag* a, const CBag* b) { return a->bagId < b->bagId; });
        for (const CBag* b : bags)
            add("b" + std::to_string(b->bagId) + ":" + std::to_string(b->itemCount) + ":" +
                std::to_string(b->owner ? b->owner->id : 0));
        std::vector<const ItCliInventory*> invs;
        for (const ItCliInventory* inv : Ctx()->inventories.inventories)
            invs.push_back(inv);
        std::sort(invs.begin(), invs.end(), [](const auto* a, const auto* b) { return a->id < b->id; });
        for (const ItCliInventory* inv : invs) {
            // Lists the bag ids by bag slot, with 0 for an empty slot, and the equipment bag last.
            std::string v = "v" + std::to_string(inv->id) + ":";
            for (const CBag* b : inv->bags)
                v += std::to_string(b ? b->bagId : 0) + ",";
            add(v + std::to_string(inv->equipment ? inv->equipment->bagId : 0));
        }
        return s;
    }
    // Items, bags and inventories as text, for "nothing changed".
    std::string State() {
        // Covers gold, weapon sets, item flags and market lists, which Summary leaves out. Nothing
        // is sorted, because the text is only compared with an earlier one from the same context.
        std::string s;
        for (const ItCliInventory* inv : Ctx()->inventories.inventories) {
            s += "inv " + std::to_string(inv->id) + " gold " + std::to_string(inv->gold) + " bags";
            for (const CBag* b : inv->bags)
                s += " " + std::to_string(b ? b->bagId : 0);
            s += " eq " + std::to_string(inv->equipment ? inv->equipment->bagId : 0);
            for (const ItCliWeaponSet& set : inv->sets)
                s += " set " + std::to_string(set.weapon ? set.weapon->itemId : 0) + "/" +
                     std::to_string(set.offhand ? set.offhand->itemId : 0);
            s += " active " + std::to_string(inv->activeSet) + "\n";
        }
        for (const CBag* b : Ctx()->bags.bags)
            if (b) {
                s += "bag " + std::to_string(b->bagId) + " type " + std::to_string(b->type) + " index " +
                     std::to_string(b->index) + " owner " + std::to_string(b->owner ? b->owner->id : 0) + ":";
                for (const CItem* item : b->slots)
                    s += " " + std::to_string(item ? item->itemId : 0);
                s += "\n";
            }
        for (const CItem* item : Ctx()->items)
            if (item)
                s += "item " + std::to_string(item->itemId) + " flags " + std::to_string(item->flags) + " sets " +
                     std::to_string(item->weaponSets) + "\n";
        // A list that was never created reads 99, which sets it apart from an existing empty list,
        // which reads 0.
        for (const ItCliMarketList* l : Ctx()->market.lists)
            s += "list " + std::to_string(l ? l->entries.Count() : 99);
        return s + " staged " + std::to_string(Ctx()->market.staging.Count());
    }
};

TEST_F(ItemInv, EdgeCasesBroadcastInTheirOrder) {
    struct Case {
        const char* what;
        std::vector<Wire> setup;
        std::vector<Wire> action;
        // The exact broadcasts of the action, in order; those of the setup are dropped before it
        // runs.
        Lines want;
        // May be null when the broadcasts say enough. An ASSERT inside leaves only the check.
        std::function<void(ItemInv*)> check;
    };
    // Each expected line is the event code followed by its arguments. In 0x100000ec these are
    // inventory, item, equipment slot and whether the item is active, so "1 12 1 0" is the offhand
    // 12 in slot 1, inactive. Other item events carry the bag index before the slot, with 16 for
    // the equipment bag.
    const Case cases[] = {
        {"a carried bag at index 16 is created but not attached",
         {},
         {NewBag(1, 1, 16, 5, 4)},
         {},
         [](ItemInv*) {
             // The bag exists and keeps the index it was sent with, but it has no owner and no
             // inventory slot points at it.
             const CBag* bag = ItCliBagFind(5);
             ASSERT_TRUE(bag);
             EXPECT_EQ(bag->owner, nullptr);
             EXPECT_EQ(bag->index, 16);
             for (const CBag* b : ItCliInventoryFind(1)->bags)
                 EXPECT_NE(b, bag);
         }},
        {"a carried bag announces itself and its items when attached",
         {Item(7, kBagItem)},
         {NewBag(1, 1, 2, 5, 4, 7)},
         {"0x100000e0 1 2 7"},
         [](ItemInv*) {
             // The container link is set from both ends, and being the container marks item 7 as
             // held although it lies in no slot.
             EXPECT_EQ(ItCliItemGet(7)->providedBag, ItCliBagFind(5));
             EXPECT_TRUE(ItCliItemGet(7)->flags & ITCLI_HELD);
         }},
        {"special and storage bags attach and detach silently while marking items",
         {},
         {NewBag(1, 3, 0, 5, 2), NewBag(1, 5, 0, 6, 2), NewBag(1, 4, 9, 7, 2), Put(1, 14, 5, 1), Put(1, 15, 7, 0),
          Wire().Id(335).U16(1).U16(5), Wire().Id(335).U16(1).U16(7), Wire().Id(335).U16(1).U16(6)},
         {"0x100000eb 1 14 6 1", "0x100000eb 1 15 9 0"},
         [](ItemInv*) {
             const ItCliInventory* inv = ItCliInventoryFind(1);
             // Detaching clears the held mark even where it sends no broadcast.
             EXPECT_EQ(ItCliItemGet(14)->flags & ITCLI_HELD, 0u);
             EXPECT_EQ(ItCliItemGet(15)->flags & ITCLI_HELD, 0u);
             EXPECT_EQ(inv->storageBags, 1u) << "bag 4 of the standard set";
             // Both bags were sent with index 0, yet item 14 was announced in bag index 6, so for
             // these types the place does not come from the message.
             EXPECT_EQ(inv->bags[5], nullptr);
             EXPECT_EQ(inv->bags[6], nullptr);
         }},
        {"detaching a carried bag announces each item, then the bag",
         {NewBag(1, 1, 1, 5, 3), Put(1, 14, 5, 2), Put(1, 15, 5, 0)},
         {Wire().Id(335).U16(1).U16(5)},
         {"0x100000ee 1 15 1 0", "0x100000ee 1 14 1 2", "0x100000e3 1 1"},
         nullptr},
        {"equipping a weapon announces it and makes it the active set's",
         {},
         {Put(1, 10, 2, 0)},
         {"0x100000ec 1 10 0 1", "0x100000ed 1 10 1", "0x100000e8 1 0"},
         nullptr},
        {"moving into storage clears weapon sets",
         {Put(1, 10, 3, 0), Sets(1, 1, 10, 12), Sets(1, 2, 10, 0)},
         {Move(1, 10, 4, 1)},
         {"0x100000ee 1 10 0 0", "0x100000eb 1 10 8 1", "0x100000ed 1 10 4", "0x100000e8 1 1", "0x100000ed 1 10 0",
          "0x100000e8 1 2"},
         [](ItemInv*) {
             const ItCliInventory* inv = ItCliInventoryFind(1);
             // Only the half that held the moved weapon is emptied.
             EXPECT_EQ(inv->sets[1].weapon, nullptr);
             EXPECT_EQ(inv->sets[1].offhand, ItCliItemGet(12)) << "the pair's other half stays";
             // weaponSets has one bit per set. Sets 1 and 2 give 2 + 4 = 6; clearing set 1 leaves
             // 4 and clearing set 2 leaves 0, the two values announced in 0x100000ed.
             EXPECT_EQ(ItCliItemGet(10)->weaponSets, 0);
         }},
        {"with a two-handed weapon the offhand is announced inactive",
         {Put(1, 11, 2, 0)},
         {Put(1, 12, 2, 1)},
         {"0x100000ec 1 12 1 0", "0x100000ec 1 11 0 1", "0x100000ed 1 12 1", "0x100000e8 1 0"},
         nullptr},
        {"a held bundle makes both slots inactive and is announced as slot 0 when of type 6",
         {Put(1, 10, 2, 0), Put(1, 12, 2, 1)},
         {Pair(338, 1, 13), Pair(338, 1, 0)},
         {"0x100000ec 1 10 0 0", "0x100000ec 1 13 0 1", "0x100000ec 1 12 1 0", "0x100000ec 1 10 0 1",
          "0x100000ec 1 12 1 1"},
         nullptr},
        {"a held bundle of another type is not announced",
         {Put(1, 10, 2, 0)},
         {Pair(338, 1, 14)},
         {"0x100000ec 1 10 0 0"},
         nullptr},
        {"unequipping the weapon re-announces the offhand and empties the set's weapon",
         {Put(1, 10, 2, 0), Put(1, 12, 2, 1)},
         {Move(1, 10, 3, 2)},
         {"0x100000ef 1 10 0", "0x100000ec 1 12 1 1", "0x100000ee 1 10 16 0", "0x100000ed 1 10 0",
          "0x100000e8 1 0", "0x100000eb 1 10 0 2"},
         nullptr},
        {"swapping an equipped weapon with a carried one",
         {Put(1, 10, 2, 0), Put(1, 11, 3, 1)},
         {Wire().Id(339).U16(1).U32(10).U32(11)},
         {"0x100000ef 1 10 0", "0x100000ee 1 10 16 0", "0x100000ed 1 10 0", "0x100000e8 1 0",
          "0x100000ee 1 11 0 1", "0x100000eb 1 10 0 1", "0x100000ec 1 11 0 1", "0x100000ed 1 11 1",
          "0x100000e8 1 0"},
         nullptr},
        {"a secondary inventory keeps its sets",
         {Inv(2, 1), NewBag(2, 2, 0, 6, 9)},
         {Put(2, 10, 6, 0), Sets(2, 1, 11, 12), Wire().Id(329).U16(2).U8(2)},
         {"0x100000ec 2 10 0 1"},
         [](ItemInv*) {
             const ItCliInventory* inv = ItCliInventoryFind(2);
             // Messages 328 and 329 are accepted for a secondary inventory without a refusal, but
             // leave its sets and its active set as they were.
             for (const ItCliWeaponSet& s : inv->sets)
                 EXPECT_TRUE(!s.weapon && !s.offhand);
             EXPECT_EQ(inv->activeSet, 0u);
             EXPECT_EQ(ItCliInventoryCurrent(), ItCliInventoryFind(1));
         }},
        {"the active set changes once",
         {},
         {Wire().Id(329).U16(1).U8(2), Wire().Id(329).U16(1).U8(2)},
         {"0x100000e6 1 2"},
         nullptr},
        {"350 without a request changes nothing",
         {},
         {Wire().Id(350).U16(1).U8(1).U8(3).U16(9).U8(1).U16(1).U16(2).U16(3).U16(4)},
         {},
         [](ItemInv*) { EXPECT_EQ(ItCliInventoryFind(1)->description, nullptr); }},
        {"gold adds and subtracts in two's complement",
         {},
         {Pair(321, 1, 100), Pair(336, 1, 30), Pair(322, 1, 5), Pair(337, 1, 6)},
         {"0x100000e9 1 100", "0x100000e9 1 70", "0x100000ea 1 5", "0x100000ea 1 4294967295"},
         nullptr},
        {"compacting keeps the order; resizing a carried bag announces the count",
         {Put(1, 14, 3, 3), Put(1, 15, 3, 1)},
         {Wire().Id(324).U16(1).U16(3), Wire().Id(330).U16(1).U16(3).U8(6)},
         {"0x100000e1 1 0", "0x100000e4 1 0 6"},
         [](ItemInv*) {
             const CBag* bag = ItCliBagFind(3);
             // The resize comes after the compacting, so the items already lie at the front when
             // the bag grows from 4 to 6 slots.
             ASSERT_EQ(bag->slots.Count(), 6u);
             // Item 15 was in slot 1 and item 14 in slot 3; closing the gaps puts them in slots 0
             // and 1.
             EXPECT_EQ(bag->slots[0], ItCliItemGet(15));
             EXPECT_EQ(bag->slots[1], ItCliItemGet(14));
             EXPECT_EQ(ItCliItemGet(14)->slot, 1);
         }},
        {"swapping bag slots moves the indexes along",
         {NewBag(1, 1, 3, 5, 2)},
         {Wire().Id(333).U16(1).U8(0).U8(4), Wire().Id(333).U16(1).U8(3).U8(3)},
         {"0x100000e2 1 0 4"},
         [](ItemInv*) {
             const ItCliInventory* inv = ItCliInventoryFind(1);
             EXPECT_EQ(inv->bags[4], ItCliBagFind(3));
             // The target slot was empty, so the swap is a plain move that leaves slot 0 free. The
             // second message swaps slot 3 with itself and sends nothing.
             EXPECT_EQ(inv->bags[0], nullptr);
             // The index stored in the bag has to follow its place, since later messages and
             // broadcasts use it.
             EXPECT_EQ(ItCliBagFind(3)->index, 4);
         }},
        {"a bag item becomes a carried bag and goes back into a bag",
         {Item(7, kBagItem), Put(1, 7, 3, 2)},
         {Wire().Id(327).U16(1).U8(1).U16(8).U8(5).U32(7), Wire().Id(341).U16(1).U32(7).U16(3).U8(0)},
         {"0x100000ee 1 7 0 2", "0x100000e0 1 1 7", "0x100000e3 1 1", "0x100000eb 1 7 0 0"},
         [](ItemInv*) {
             // Message 341 takes the bag off its slot and puts its item back into bag 3, so the
             // links between bag and container must go on both sides.
             EXPECT_EQ(ItCliItemGet(7)->providedBag, nullptr);
             EXPECT_EQ(ItCliInventoryFind(1)->bags[1], nullptr);
             // Bag 8 itself is still found by its id after being detached.
             EXPECT_EQ(ItCliBagFind(8)->container, nullptr);
         }},
        {"market removal takes at most one entry per list",
         {Stage(5), Stage(6), Commit(0, 1), Stage(5), Stage(5), Stage(7), Commit(1, 2), Stage(8), Commit(2, 3),
          Item(5, 20)},
         {MsgBase(353, Base{5})},
         {"0x100000f2 0", "0x100000f2 1"},
         [](ItemInv*) {
             // Replacing item 5 removes its first entry in each list that has one. List 2 never
             // held it and sends no broadcast.
             const ItCliMarket& m = ItCliGetContext()->market;
             const auto ids = [&](u32 list) {
                 std::vector<u32> out;
                 for (const ItCliMarketEntry& e : m.lists[list]->entries)
                     out.push_back(e.itemId);
                 return out;
             };
             EXPECT_EQ(ids(0), std::vector<u32>{6});
             // The list was 5, 5, 7. The last entry fills the gap left by the first, giving 7, 5,
             // so the order of entries is not kept.
             EXPECT_EQ(ids(1), (std::vector<u32>{7, 5}));
             EXPECT_EQ(ids(2), std::vector<u32>{8});
             // Removing an entry leaves the value set by the commit alone.
             EXPECT_EQ(m.lists[1]->value, 2u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The state is built afresh for each case, because the reset at the end of the loop clears
        // everything.
        Standard();
        FeedAll(c.setup);
        // Drops the broadcasts of the standard state and of the case's own setup.
        events.Take();
        FeedAll(c.action);
        EXPECT_EQ(events.Take(), c.want);
        // An empty log proves that setup and action were both accepted; a refused message would
        // otherwise pass unnoticed.
        EXPECT_EQ(log.Take(), Lines{});
        // Must run before the reset, which discards the state it looks at.
        if (c.check)
            c.check(this);
        ItCliReset();
        // The reset itself can broadcast, for instance for market lists that still exist, and
        // those lines must not run into the next case.
        events.Take();
    }
}

TEST_F(ItemInv, ServerBreachesAreLoggedAndChangeNothing) {
    struct Case {
        Wire msg;
        // The full text is compared, so the message number, the reason and the id named in a line
        // are all fixed by the table.
        const char* line;  // null: ignored without a line
    };
    // The reasons depend on the state built below. Slot 0 of bag 3 is occupied by item 15, for
    // example, so placing item 14 there is refused as occupied, and placing item 15 elsewhere is
    // refused because it already lies in a slot. For message 334 an existing item that is not held
    // is refused with a line, while ids 0 and 99 are ignored.
    const Case cases[] = {
        {Wire().Id(323).U16(9), "ItCliMsg: message 323 names inventory 9, which does not exist"},
        {Inv(1), "ItCliMsg: message 325 refused: inventory exists"},
        {Wire().Id(333).U16(1).U8(0).U8(5), "ItCliMsg: message 333 refused: bag slot beyond 4"},
        {Wire().Id(333).U16(1).U8(2).U8(0), "ItCliMsg: message 333 refused: bag slot A empty"},
        {Wire().Id(333).U16(9).U8(2).U8(0), "ItCliMsg: message 333 names inventory 9, which does not exist"},
        {Wire().Id(327).U16(1).U8(16).U16(9).U8(4).U32(7), "ItCliMsg: message 327 refused: bag index beyond the bag slots"},
        {Wire().Id(327).U16(1).U8(0).U16(9).U8(4).U32(7), "ItCliMsg: message 327 refused: bag slot occupied"},
        {Wire().Id(327).U16(1).U8(2).U16(9).U8(4).U32(99), "ItCliMsg: message 327 names item 99, which was never announced"},
        {NewBag(1, 1, 0, 9, 4), "ItCliMsg: message 320 refused: bag slot occupied"},
        {NewBag(1, 2, 0, 9, 4), "ItCliMsg: message 320 refused: bag slot occupied"},
        {NewBag(1, 7, 0, 9, 4), "ItCliMsg: message 320 refused: unknown bag type"},
        {NewBag(9, 1, 1, 9, 4), "ItCliMsg: message 320 names inventory 9, which does not exist"},
        {Commit(6, 1), "ItCliMsg: message 346 refused: market list beyond 5"},
        {Put(1, 99, 3, 1), "ItCliMsg: message 319 names item 99, which was never announced"},
        {Put(1, 14, 99, 1), "ItCliMsg: message 319 names bag 99, which does not exist"},
        {Put(9, 14, 3, 1), "ItCliMsg: message 319 names inventory 9, which does not exist"},
        {Put(1, 14, 3, 4), "ItCliMsg: message 319 refused: slot beyond the bag"},
        {Put(1, 14, 3, 0), "ItCliMsg: message 319 refused: slot occupied"},
        {Put(1, 15, 3, 1), "ItCliMsg: message 319 refused: item lies in another slot"},
        {Move(1, 14, 3, 0), "ItCliMsg: message 332 refused: slot occupied"},
        {Move(1, 14, 98, 0), "ItCliMsg: message 332 names bag 98, which does not exist"},
        {Sets(1, 4, 10, 0), "ItCliMsg: message 328 refused: weapon set beyond 3"},
        {Wire().Id(329).U16(1).U8(4), "ItCliMsg: message 329 refused: weapon set beyond 3"},
        {Pair(334, 1, 14), "ItCliMsg: message 334 refused: item not held"},
        {Wire().Id(335).U16(1).U16(6), "ItCliMsg: message 335 refused: bag not attached to the inventory"},
        {Wire().Id(335).U16(1).U16(97), "ItCliMsg: message 335 names bag 97, which does not exist"},
        {Wire().Id(339).U16(1).U32(15).U32(15), "ItCliMsg: message 339 refused: an item swapped with itself"},
        {Wire().Id(339).U16(1).U32(15).U32(14), "ItCliMsg: message 339 refused: swapped item not in a bag"},
        {Wire().Id(341).U16(1).U32(14).U16(3).U8(1),
         "ItCliMsg: message 341 refused: the item's bag is not in bag slots 0 to 4"},
        {Wire().Id(341).U16(1).U32(7).U16(3).U8(0), "ItCliMsg: message 341 refused: slot occupied"},
        {Wire().Id(324).U16(1).U16(96), "ItCliMsg: message 324 names bag 96, which does not exist"},
        {Wire().Id(330).U16(9).U16(3).U8(1), "ItCliMsg: message 330 names inventory 9, which does not exist"},
        {Pair(321, 9, 1), "ItCliMsg: message 321 names inventory 9, which does not exist"},
        {Pair(338, 9, 1), "ItCliMsg: message 338 names inventory 9, which does not exist"},
        {Wire().Id(351).U32(0).U32(99), "ItCliMsg: message 351 names item 99, which was never announced"},
        {Wire().Id(326).U16(9), nullptr},
        {Pair(334, 1, 0), nullptr},
        {Pair(334, 1, 99), nullptr},
        {Wire().Id(351).U32(0).U32(0), nullptr},
        {Wire().Id(333).U16(9).U8(3).U8(3), nullptr},
        {Wire().Id(350).U16(9).U8(0), nullptr},
    };
    Standard();
    // Item 15 in slot 0 of carried bag 3; item 7 the container of carried
    // bag 5 at index 1; bag 6 attached to nothing.
    FeedAll({Put(1, 15, 3, 0), Item(7, kBagItem), NewBag(1, 1, 1, 5, 2, 7), NewBag(1, 1, 16, 6, 2)});
    // Taken once for all cases: as each case must leave the state equal to it, the order of the
    // cases does not matter.
    const std::string before = State();
    events.Take();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "ignored");
        // Feed still expects the message to count as one consumed, so a refusal must not stop the
        // stream.
        Feed(c.msg);
        EXPECT_EQ(log.Take(), c.line ? Lines{c.line} : Lines{});
        EXPECT_EQ(events.Take(), Lines{});
        // Compares the whole text, so a handler that changes something before it refuses is caught
        // as well.
        EXPECT_EQ(State(), before);
    }
}

TEST_F(ItemInv, ShrinkingABagReleasesTheItemsOfTheDroppedSlots) {
    Standard();
    // The items lie so that each resize below drops an occupied slot: 14 in slot 3 of bag 3 and 12
    // in slot 5 of the equipment bag. Item 15 in slot 1 stays.
    FeedAll({Put(1, 14, 3, 3), Put(1, 15, 3, 1), Put(1, 12, 2, 5)});
    events.Take();
    // Going from 4 slots to 2 drops slots 2 and 3, which releases item 14.
    Feed(Wire().Id(330).U16(1).U16(3).U8(2));
    // Going from 9 slots to 3 releases item 12. An equipped item sends 0x100000ef before
    // 0x100000ee, and the new count is announced after the items have left.
    Feed(Wire().Id(330).U16(1).U16(2).U8(3));
    EXPECT_EQ(events.Take(), (Lines{"0x100000ee 1 14 0 3", "0x100000e4 1 0 2", "0x100000ef 1 12 5",
                                   "0x100000ee 1 12 16 5", "0x100000e4 1 16 3"}));
    for (u32 id : {12u, 14u}) {
        // Released items still exist; they have merely lost their bag and their held mark.
        const CItem* item = ItCliItemGet(id);
        EXPECT_EQ(item->holdingBag, nullptr);
        EXPECT_EQ(item->flags & ITCLI_HELD, 0u);
    }
    EXPECT_EQ(ItCliBagFind(3)->itemCount, 1);
    // The bag goes; no item keeps pointing at it (the check reads every link).
    Feed(NewBag(1, 1, 0, 3, 1));
    // The new bag 3 took the old one's id and place at index 0, so its only slot is free for item
    // 14. A bag with a different id at that index would be refused.
    Feed(Put(1, 14, 3, 0));
    EXPECT_EQ(ItCliItemGet(15)->holdingBag, nullptr);
}

TEST_F(ItemInv, DestroyedItemsLeaveNoLinksBehind) {
    Standard();
    // Links item 10 from the equipment and two weapon sets, makes 13 the held bundle and 7 the
    // container of bag 5, so that each kind of link is tested when its item goes.
    FeedAll({Put(1, 10, 2, 0), Sets(1, 2, 10, 12), Pair(338, 1, 13), Item(7, kBagItem), NewBag(1, 1, 1, 5, 2, 7),
             Put(1, 14, 3, 1)});
    events.Take();
    // Replaced silently: it leaves the equipment, the weapon sets and the
    // market.
    Feed(MsgBase(353, Base{10}));
    EXPECT_EQ(events.Take(), Lines{});
    const ItCliInventory* inv = ItCliInventoryFind(1);
    EXPECT_EQ(inv->equipment->slots[0], nullptr);
    EXPECT_EQ(inv->equipment->itemCount, 0);
    // Set 0 was filled by equipping the weapon while that set was active, set 2 by the message;
    // both have to let go.
    EXPECT_EQ(inv->sets[0].weapon, nullptr);
    EXPECT_EQ(inv->sets[2].weapon, nullptr);
    EXPECT_EQ(inv->sets[2].offhand, ItCliItemGet(12));
    // The new record under id 10 starts unheld, although the old one was equipped.
    EXPECT_EQ(ItCliItemGet(10)->flags, 0u);
    // 351: a held item is taken out first (announced); the bundle and a bag's
    // container go silently.
    Feed(Wire().Id(351).U32(5).U32(14));
    Feed(Wire().Id(351).U32(0).U32(13));
    Feed(Wire().Id(351).U32(0).U32(7));
    Feed(Wire().Id(351).U32(8).U32(8));
    // Each destroyed item sends 0x100000f6, and a nonzero first number adds 0x100000f5. When both
    // numbers are equal only 0x100000f8 is sent, and the item need not exist: 8 was never
    // announced.
    EXPECT_EQ(events.Take(), (Lines{"0x100000ee 1 14 0 1", "0x100000f6 14", "0x100000f5 5", "0x100000f6 13",
                                   "0x100000f6 7", "0x100000f8 8"}));
    EXPECT_EQ(inv->heldBundle, nullptr);
    // The bag outlives its container, so its pointer has to be cleared or it would lead to a
    // destroyed item.
    EXPECT_EQ(ItCliBagFind(5)->container, nullptr);
    EXPECT_EQ(inv->bags[1], ItCliBagFind(5)) << "the bag stays";
    for (u32 id : {7u, 13u, 14u})
        EXPECT_EQ(ItCliItemFind(id), nullptr);
}

TEST_F(ItemInv, EquipmentDescriptionsCopyAtMostThreeValues) {
    Standard();
    events.Take();
    auto* inv = ItCliInventoryFind(1);
    // As a request leaves it (the request itself needs a game connection;
    // the loopback run sends one).
    inv->description = static_cast<ItCliEquipDescription*>(MEMALLOC(sizeof(ItCliEquipDescription), MEM_FLAG_ZERO));
    // Each entry has a slot, an item word, a value count, three value words and a colour. The
    // three words are present whatever the count says: with count 5 the values are 1, 2, 3 and the
    // colour 4; with count 1 only 7 is kept, 8 and 9 are skipped and the colour is 5.
    Feed(Wire().Id(350).U16(1).U8(2).U8(3).U16(900).U8(5).U16(1).U16(2).U16(3).U16(4).U8(8).U16(901).U8(1)
             .U16(7).U16(8).U16(9).U16(5));
    EXPECT_EQ(events.Take(), Lines{"0x100000f7 1"});
    const ItCliEquipDescription& d = *inv->description;
    EXPECT_EQ(d.received, 1u);
    ASSERT_EQ(d.count, 2u);
    EXPECT_EQ(d.entries[0].slot, 3u);
    EXPECT_EQ(d.entries[0].itemWord, 900u);
    // The count is stored as sent, so it can exceed the three values held. Code that reads the
    // values has to limit itself.
    EXPECT_EQ(d.entries[0].valueCount, 5u);
    EXPECT_EQ(d.entries[0].values[2], 3u);
    EXPECT_EQ(d.entries[0].colour, 4u);
    EXPECT_EQ(d.entries[1].values[0], 7u);
    // The description was allocated zeroed, so a value that is not copied reads 0.
    EXPECT_EQ(d.entries[1].values[1], 0u) << "only the counted values";
    EXPECT_EQ(d.entries[1].colour, 5u);
}

TEST_F(ItemInv, QueriesOfTheInventory) {
    Standard();
    // Spreads the items over bag indexes 0, 2, 7 and 8 and the equipment bag, so that each query
    // has items it must find and items it must leave out.
    FeedAll({NewBag(1, 1, 2, 5, 1), Put(1, 14, 3, 2), Put(1, 15, 5, 0), Put(1, 10, 2, 0), Put(1, 11, 4, 0),
             NewBag(1, 1, 7, 6, 2), Put(1, 12, 6, 1)});
    CItem* item14 = ItCliItemGet(14);
    CItem* item15 = ItCliItemGet(15);
    // The keys are set directly in the records; three items share key 40, so a repeated search has
    // somewhere to go.
    item14->data.nameKey = 40;
    item15->data.nameKey = 40;
    ItCliItemGet(12)->data.nameKey = 40;
    const ItCliInventory* inv = ItCliInventoryFind(1);
    struct Group {
        u32 group, capacity;
        std::vector<u32> want;
    };
    // Group 1 finds the carried bags at indexes 0 and 2, group 2 the equipment, and group 4 the
    // bags at indexes 7 and 8, in index order. With capacity 1 the result is cut to the first item
    // and the count says 1.
    for (const Group& g : {Group{1, 9, {14, 15}}, Group{1, 1, {14}}, Group{2, 9, {10}}, Group{3, 9, {}},
                           Group{4, 9, {12, 11}}, Group{5, 9, {}}}) {
        // Holds 9 ids, the largest capacity passed below.
        u32 ids[9] = {};
        u32 count = 0;
        ItCliInvCollectItems(inv, g.group, ids, g.capacity, &count);
        EXPECT_EQ(std::vector<u32>(ids, ids + count), g.want) << "group " << g.group;
    }
    EXPECT_EQ(ItCliInvFindFreeBag(inv), 0u);
    // Cutting bag 3 to one slot drops slot 2 and releases item 14, so it can be placed again in
    // slot 0 and fill the bag.
    Feed(Wire().Id(330).U16(1).U16(3).U8(1));
    Feed(Put(1, 14, 3, 0));
    // 16 means that no bag was found. Bag 6 still has an empty slot, but at index 7 it is not
    // considered.
    EXPECT_EQ(ItCliInvFindFreeBag(inv), 16u) << "bag 3 full at one slot, bag 5 full";
    // The last argument is where to resume: null starts from the beginning, and an item continues
    // behind it. Passing each result back in yields 14, 15 and then 12.
    EXPECT_EQ(ItCliInvFindItemByKey(inv, ITCLI_BAG_CARRIED, 40, nullptr), item14);
    EXPECT_EQ(ItCliInvFindItemByKey(inv, ITCLI_BAG_CARRIED, 40, item14), item15);
    EXPECT_EQ(ItCliInvFindItemByKey(inv, ITCLI_BAG_CARRIED, 40, item15), ItCliItemGet(12))
        << "bag 6 at index 7 is carried too";
    EXPECT_EQ(ItCliInvFindItemByKey(inv, ITCLI_BAG_CARRIED, 41, nullptr), nullptr);
    // Key 0 is matched like any other key; it finds item 11, whose key this test never set.
    EXPECT_EQ(ItCliInvFindItemByKey(inv, ITCLI_BAG_STORAGE, 0, nullptr), ItCliItemGet(11));
}

TEST_F(ItemInv, InventoriesComeAndGo) {
    Standard();
    // Creates a secondary inventory, fills a carried and an equipment slot, and commits list 3 so
    // that the reset has a market list to announce.
    FeedAll({Inv(2, 1), Put(1, 14, 3, 0), Put(1, 10, 2, 0), Stage(4), Commit(3, 0)});
    EXPECT_EQ(ItCliInventoryCurrent(), ItCliInventoryFind(1)) << "a secondary one never becomes current";
    Feed(Inv(3));
    // A new primary inventory takes over as current even while the earlier one still exists.
    EXPECT_EQ(ItCliInventoryCurrent(), ItCliInventoryFind(3));
    Feed(Wire().Id(323).U16(1));
    EXPECT_EQ(ItCliInventoryFind(1), nullptr);
    EXPECT_EQ(ItCliBagFind(3), nullptr) << "its carried bag goes";
    ASSERT_NE(ItCliBagFind(2), nullptr) << "the equipment bag stays until the reset";
    // The bag remains but its owner is gone, so the pointer has to be null; the check after each
    // message would report a stale one.
    EXPECT_EQ(ItCliBagFind(2)->owner, nullptr);
    EXPECT_EQ(ItCliItemGet(14)->flags & ITCLI_HELD, 0u);
    Feed(Wire().Id(326).U16(3));
    // After message 326 for the current inventory there is none, and inventory 1 is already gone.
    EXPECT_EQ(ItCliInventoryCurrent(), nullptr);
    events.Take();
    ItCliReset();
    // The reset announces list 3, the only one that was created.
    EXPECT_EQ(events.Take(), Lines{"0x100000f2 3"});
    EXPECT_TRUE(Ctx()->inventories.inventories.IsEmpty());
    // The count of the table itself is 0, so the ownerless equipment bag is gone as well.
    EXPECT_EQ(Ctx()->bags.bags.Count(), 0u);
}

TEST_F(ItemInv, StagedEntriesCarryTheirAge) {
    // Fixes the clock at 1000 seconds past its base, in units of 10000000 per second, so that
    // timestamps come out as exact numbers.
    TimeSetSources(nullptr, []() -> u64 { return 116444736000000000ull + 1000ull * 10000000u; });
    FeedAll({Wire().Id(345).U32(4).U32(1).U32(2).U32(30), Commit(0, 9), Commit(0, 8)});
    // Restored before the assertions, because a failed ASSERT leaves the test and would hand the
    // fixed clock to the tests after it.
    TimeSetSources(nullptr, nullptr);
    const ItCliMarketList* l = Ctx()->market.lists[0];
    ASSERT_TRUE(l);
    EXPECT_EQ(l->entries.Count(), 0u) << "a commit without staged entries empties the list";
    EXPECT_EQ(l->value, 8u);
    // Staged under the real clock, so only the entry staged after it, under the fixed clock, has a
    // timestamp that can be checked.
    FeedAll({Wire().Id(345).U32(4).U32(1).U32(2).U32(30)});
    TimeSetSources(nullptr, []() -> u64 { return 116444736000000000ull + 1000ull * 10000000u; });
    FeedAll({Wire().Id(345).U32(5).U32(1).U32(2).U32(30), Commit(1, 0)});
    TimeSetSources(nullptr, nullptr);
    // One commit takes all staged entries in the order they came, so index 1 is item 5.
    ASSERT_EQ(Ctx()->market.lists[1]->entries.Count(), 2u);
    // The clock's 1000 seconds less the age of 30.
    EXPECT_EQ(Ctx()->market.lists[1]->entries[1].timestamp, 970u);
    EXPECT_EQ(Ctx()->market.staging.Count(), 0u);
}

// Random runs of inventory messages against an independent model of bags,
// slots and held bits (tools/game/item_inv_model.py): after every message
// the client's state equals the model's.
TEST_F(ItemInv, RandomRunsMatchTheModelOfBagsAndSlots) {
    // The last argument is the number of runs, which is checked at the end so that output cut
    // short does not pass.
    const std::string out = chartest::Run(chartest::Python("item_inv_model.py") + " runs 190 40");
    ASSERT_FALSE(out.empty()) << "item_inv_model.py failed";
    std::istringstream lines(out);
    std::string line;
    u32 runs = 0, steps = 0;
    while (std::getline(lines, line)) {
        // The model starts each run from an empty state, so the client has to be reset as well.
        if (line == "run") {
            ItCliReset();
            ++runs;
            continue;
        }
        // Apart from the run marker, a line is a message in hexadecimal, one space, and the state
        // expected after it. Only the first space separates, since the state contains spaces
        // itself.
        const size_t space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        Wire w;
        // Two hexadecimal digits make one byte; "4501" becomes 0x45, then 0x01.
        for (size_t i = 0; i + 1 < space; i += 2)
            w.U8(u32(std::stoul(line.substr(i, 2), nullptr, 16)));
        Feed(w);
        // Stops at the first difference, since each later state would build on the wrong one. The
        // run and the message bytes are printed so that the step can be repeated.
        ASSERT_EQ(Summary(), line.substr(space + 1)) << "run " << runs << " message " << line.substr(0, space);
        ++steps;
    }
    EXPECT_EQ(runs, 40u);
    // Refusals and broadcasts are not compared in these runs, only the resulting state, so what
    // was captured is dropped.
    log.Take();
    events.Take();
}

}  // namespace
