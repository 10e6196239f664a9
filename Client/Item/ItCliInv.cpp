/*
 * Tracks which item sits in which bag slot, which bag belongs to which inventory, and which items
 * the weapon sets and the held bundle refer to. The links run both ways: a slot points at its item
 * and the item records bag and slot, so put and remove change both sides before they broadcast.
 * Moves and swaps are built from those two calls. Changes to equipment slots 0 and 1 also rewrite
 * the active weapon set and announce the other slot again, because its active state can depend on
 * them. Dropping and forgetting an item clear links without broadcasting.
 */
#include "Client/Item/ItCliInv.h"

#include <cstddef>
#include <new>

#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Mem.h"
#include "Client/CliModule.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliMsg.h"
#include "Text/ItemName.h"

using ItemClient::CBag;
using ItemClient::CItem;

namespace {

constexpr u32 kSlotStep = 16;

ItCliContext* Context() {
    ItCliContext* c = ItCliGetContext();
    ASSERT(c);
    return c;
}

u32 IdOf(const CItem* item) {
    return item ? item->itemId : 0;
}

CItem* EquipmentItem(const ItCliInventory* inv, u32 slot) {
    const CBag* bag = inv->equipment;
    return bag && slot < bag->slots.Count() ? bag->slots[slot] : nullptr;
}

void Announce(const ItCliInventory* inv, const CItem* item) {
    CliBroadcast(ITCLI_EVENT_WEAPON_SET_BITS, {inv->id, item->itemId, item->weaponSets});
}

// Repeats the equipped event so that subscribers get the current active state. With a bundle held,
// slot 0 can yield two events: first the weapon with active 0, then the bundle as slot 0 with
// active 1, so the bundle is the last one heard.
void ReannounceEquipment(const ItCliInventory* inv, u32 slot) {
    if (const CItem* item = EquipmentItem(inv, slot))
        CliBroadcast(ITCLI_EVENT_EQUIPPED, {inv->id, item->itemId, slot, ItCliInvIsItemActive(inv, item)});
    if (slot == 0 && inv->heldBundle && inv->heldBundle->data.itemType == ITCLI_TYPE_BUNDLE)
        CliBroadcast(ITCLI_EVENT_EQUIPPED, {inv->id, inv->heldBundle->itemId, 0, 1});
}

// The active set takes the weapon and offhand of the equipment.
void FollowEquipment(ItCliInventory* inv) {
    ItCliInvSetWeaponSet(inv, inv->activeSet, EquipmentItem(inv, 0), EquipmentItem(inv, 1));
}

// The bag goes out before its contents, so a subscriber knows the bag when its items arrive;
// AnnounceDetached runs the other way round.
void AnnounceBag(const ItCliInventory* inv, const CBag* bag) {
    CliBroadcast(ITCLI_EVENT_BAG_ATTACHED, {inv->id, u32(bag->index), IdOf(bag->container)});
    for (u32 s = 0; s < bag->slots.Count(); ++s)
        if (const CItem* item = bag->slots[s])
            CliBroadcast(ITCLI_EVENT_ITEM_PUT, {inv->id, item->itemId, u32(bag->index), s});
}

void AnnounceDetached(const ItCliInventory* inv, const CBag* bag) {
    if (bag->type != ITCLI_BAG_CARRIED)
        return;
    for (u32 s = 0; s < bag->slots.Count(); ++s)
        if (const CItem* item = bag->slots[s])
            CliBroadcast(ITCLI_EVENT_ITEM_REMOVED, {inv->id, item->itemId, u32(bag->index), s});
    CliBroadcast(ITCLI_EVENT_BAG_DETACHED, {inv->id, u32(bag->index)});
}

// The slot of an inventory that holds the bag, or null.
CBag** SlotOf(ItCliInventory* inv, const CBag* bag) {
    if (inv->equipment == bag)
        return &inv->equipment;
    for (CBag*& b : inv->bags)
        if (b == bag)
            return &b;
    return nullptr;
}

// Growing clears just the added pointers: from 5 to 20 slots, elements 5 to 19 become null. A null
// slot means free, so an uncleared one would be read as an item.
void SetSlotCount(CBag* bag, u32 count) {
    const u32 old = bag->slots.Count();
    bag->slots.SetCount(count);
    if (count > old)
        MemZero(bag->slots.Elem(old), (count - old) * sizeof(CItem*));
}

void FreeDescription(ItCliInventory* inv) {
    MemFree(inv->description);
    inv->description = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Inventory set

ItCliInventory* ItCliInventoryCreate(u32 id, u32 secondary) {
    ItCliContext* c = Context();
    ASSERT_MSG(!ItCliInventoryFind(id), "ItCliInv: inventory exists");
    // The memory comes zeroed and without a constructor run, so the hash node is built in place
    // before the table links it. Other members start from the zeros, such as the null bags and
    // active set 0.
    auto* inv = static_cast<ItCliInventory*>(MEMALLOC(sizeof(ItCliInventory), MEM_FLAG_ZERO));
    new (&inv->node) HashNode;
    inv->id = id;
    inv->secondary = secondary ? 1 : 0;
    c->inventories.inventories.Add(inv, HashDword(id));
    // A later primary inventory replaces the current one; a secondary one leaves it alone.
    if (!inv->secondary)
        c->inventories.current = inv;
    return inv;
}

ItCliInventory* ItCliInventoryFind(u32 id) {
    ItCliContext* c = Context();
    return c->inventories.inventories.Find(HashDword(id), [id](const ItCliInventory* i) { return i->id == id; });
}

ItCliInventory* ItCliInventoryCurrent() {
    return Context()->inventories.current;
}

void ItCliInventoryDestroy(u32 id) {
    ItCliContext* c = Context();
    ItCliInventory* inv = ItCliInventoryFind(id);
    ASSERT_MSG(inv, "ItCliInv: no such inventory");
    if (c->inventories.current == inv)
        c->inventories.current = nullptr;
    ItCliInventoryEmpty(inv);
    c->inventories.inventories.Remove(inv);
    MemFree(inv);
}

// Leaves the inventory registered under its id but without bags, sets, gold or description.
// Destruction runs this first, because the final MemFree releases just the structure itself.
void ItCliInventoryEmpty(ItCliInventory* inv) {
    for (CBag*& bag : inv->bags) {
        if (!bag)
            continue;
        // Slot and owner are cleared before the destroy call, so ItCliBagDestroy sees an unowned
        // bag and leaves the inventory alone; the storage count is zeroed in one go below.
        CBag* gone = bag;
        bag = nullptr;
        gone->owner = nullptr;
        ItCliBagDestroy(gone);
    }
    // The equipment bag stays in the bag table, attached to nothing.
    if (inv->equipment) {
        inv->equipment->owner = nullptr;
        inv->equipment = nullptr;
    }
    inv->heldBundle = nullptr;
    inv->storageBags = 0;
    inv->activeSet = 0;
    inv->secondary = 0;
    inv->gold = 0;
    inv->storageGold = 0;
    for (ItCliWeaponSet& set : inv->sets)
        set = {};
    FreeDescription(inv);
}

void ItCliInventoryDestroyAll() {
    ItCliContext* c = Context();
    while (ItCliInventory* inv = c->inventories.inventories.Head())
        ItCliInventoryDestroy(inv->id);
    c->inventories.current = nullptr;
}

// ---------------------------------------------------------------------------
// Bag table

CBag* ItCliBagCreate() {
    ItCliBagTable& t = Context()->bags;
    u32 number;
    // A bag's number is its position in the table. Numbers of destroyed bags are used again,
    // latest first: with bags 0 to 2 and bag 1 destroyed, the next bag gets 1 and the table
    // doesn't grow.
    if (t.freeNumbers.Count()) {
        number = t.freeNumbers.Pop();
    } else {
        number = t.bags.Count();
        t.bags.Push(nullptr);
    }
    auto* bag = static_cast<CBag*>(PoolAlloc(&t.pool, sizeof(CBag), "ItCliBag"));
    new (bag) CBag{};
    bag->type = ITCLI_BAG_NEW;
    bag->number = number;
    bag->slots.SetChunk(kSlotStep);
    t.bags[number] = bag;
    return bag;
}

void ItCliBagInit(CBag* bag, i32 type, i32 index, u32 bagId, u32 slotCount, CItem* container) {
    ASSERT(bag && bag->itemCount == 0);
    bag->type = type;
    bag->index = index;
    bag->bagId = bagId;
    bag->container = container;
    bag->itemCount = 0;
    // Truncating first makes SetSlotCount see zero old slots, so it clears the full new range and
    // no pointer from an earlier use remains.
    bag->slots.Truncate(0);
    SetSlotCount(bag, slotCount);
    if (container) {
        // An item is the container of one bag at a time.
        if (container->providedBag && container->providedBag != bag)
            container->providedBag->container = nullptr;
        container->providedBag = bag;
    }
}

// The items outlive the bag: they lose their holding bag, slot and held flag, and no event goes
// out. An owner that still has the bag attached loses its pointer as well.
void ItCliBagDestroy(CBag* bag) {
    ItCliBagTable& t = Context()->bags;
    ASSERT_MSG(bag && bag->number < t.bags.Count() && t.bags[bag->number] == bag, "ItCliBag: not in the table");
    for (CItem*& item : bag->slots) {
        if (!item)
            continue;
        item->holdingBag = nullptr;
        item->slot = 0;
        item->flags &= ~ITCLI_HELD;
        item = nullptr;
    }
    if (bag->container && bag->container->providedBag == bag)
        bag->container->providedBag = nullptr;
    if (ItCliInventory* inv = bag->owner) {
        if (CBag** slot = SlotOf(inv, bag)) {
            *slot = nullptr;
            if (bag->type == ITCLI_BAG_STORAGE && inv->storageBags)
                --inv->storageBags;
        }
    }
    // Read before the destructor runs, because the table entry is cleared after the bag's memory
    // has gone back to the pool.
    const u32 number = bag->number;
    bag->~CBag();
    PoolFree(&t.pool, bag);
    t.bags[number] = nullptr;
    t.freeNumbers.Push(number);
}

CBag* ItCliBagFind(u32 bagId) {
    for (CBag* bag : Context()->bags.bags)
        if (bag && bag->bagId == bagId)
            return bag;
    return nullptr;
}

void ItCliBagDestroyAll() {
    ItCliBagTable& t = Context()->bags;
    // Destroying a bag nulls its entry but doesn't shrink the table, so counting up by number
    // reaches each one. The table and the free list go afterwards, because each destroy still
    // pushes its number.
    for (u32 n = 0; n < t.bags.Count(); ++n)
        if (t.bags[n])
            ItCliBagDestroy(t.bags[n]);
    t.bags.Free();
    t.freeNumbers.Free();
    PoolFreeAll(&t.pool);
}

// Carried and storage bags keep the index they were given, the other known types have a fixed one.
// Results 6 and 5 are the positions that ItCliInvCollectItems reads as groups 3 and 5.
i32 ItCliBagIndexByType(i32 type, u32 index) {
    switch (type) {
    case ITCLI_BAG_CARRIED:
    case ITCLI_BAG_STORAGE:
        return i32(index);
    case ITCLI_BAG_EQUIPMENT_TYPE:
        return ITCLI_BAG_EQUIPMENT;
    case ITCLI_BAG_SPECIAL:
        return 6;
    case ITCLI_BAG_SPECIAL_5:
        return 5;
    default:
        return -1;
    }
}

// ---------------------------------------------------------------------------
// Bags of an inventory

void ItCliInvAttachBag(ItCliInventory* inv, CBag* bag) {
    ASSERT(inv && bag);
    if (bag->type == ITCLI_BAG_EQUIPMENT_TYPE) {
        ASSERT_MSG(!inv->equipment, "ItCliInv: equipment bag set");
        inv->equipment = bag;
    } else {
        // An index outside the bag array, such as the -1 that ItCliBagIndexByType gives for an
        // unknown type, leaves the bag unattached and without an owner, and nothing is announced.
        if (bag->index < 0 || bag->index >= i32(ITCLI_BAG_SLOTS))
            return;
        ASSERT_MSG(!inv->bags[bag->index], "ItCliInv: bag slot occupied");
        inv->bags[bag->index] = bag;
    }
    if (bag->type == ITCLI_BAG_STORAGE)
        ++inv->storageBags;
    for (CItem* item : bag->slots)
        if (item)
            item->flags |= ITCLI_HELD;
    bag->owner = inv;
    if (bag->type == ITCLI_BAG_CARRIED)
        AnnounceBag(inv, bag);
}

// The container item counts as held while it has no holding bag, so it must be out of its slot
// beforehand. bag->index must already match the argument: it isn't written here, and both the
// announcement and a later detach go by it.
void ItCliInvAttachBagAt(ItCliInventory* inv, CBag* bag, u32 index) {
    ASSERT(inv && bag && bag->container && index < ITCLI_BAG_SLOTS);
    ASSERT_MSG(!inv->bags[index], "ItCliInv: bag slot occupied");
    bag->owner = inv;
    CItem* container = bag->container;
    container->providedBag = bag;
    container->holdingBag = nullptr;
    container->flags |= ITCLI_HELD;
    inv->bags[index] = bag;
    if (bag->type == ITCLI_BAG_CARRIED)
        AnnounceBag(inv, bag);
}

// Takes the bag off the inventory but leaves the items in its slots. Their weapon set entries go
// first, while the bag is still attached. The detach events come last, when the links are cut, so
// a subscriber finds the bag unowned.
void ItCliInvDetachBag(ItCliInventory* inv, CBag* bag) {
    ASSERT(inv && bag);
    for (CItem* item : bag->slots) {
        if (!item)
            continue;
        item->flags &= ~ITCLI_HELD;
        if (item->weaponSets)
            ItCliInvRemoveFromWeaponSets(inv, item);
    }
    if (bag->type == ITCLI_BAG_EQUIPMENT_TYPE) {
        ASSERT_MSG(inv->equipment == bag, "ItCliInv: not the equipment bag");
        inv->equipment = nullptr;
    } else {
        ASSERT_MSG(bag->index >= 0 && bag->index < i32(ITCLI_BAG_SLOTS) && inv->bags[bag->index] == bag,
                   "ItCliInv: bag not attached");
        inv->bags[bag->index] = nullptr;
    }
    if (bag->type == ITCLI_BAG_STORAGE && inv->storageBags)
        --inv->storageBags;
    bag->owner = nullptr;
    AnnounceDetached(inv, bag);
}

// Unlike ItCliInvDetachBag, this accepts just the carried positions and leaves the items' held
// flags and weapon sets as they are.
void ItCliInvDetachContainerBag(ItCliInventory* inv, CBag* bag) {
    ASSERT(inv && bag);
    ASSERT_MSG(bag->index >= 0 && bag->index < i32(ITCLI_CARRIED_BAGS) && inv->bags[bag->index] == bag,
               "ItCliInv: container bag not attached");
    inv->bags[bag->index] = nullptr;
    bag->owner = nullptr;
    AnnounceDetached(inv, bag);
}

// ---------------------------------------------------------------------------
// Items in bags

void ItCliInvPutItem(ItCliInventory* inv, CItem* item, CBag* bag, u32 slot) {
    ASSERT(inv && item);
    ASSERT_MSG(bag && slot < bag->slots.Count() && !bag->slots[slot], "ItCliInv: slot not free");
    ASSERT_MSG(!item->holdingBag, "ItCliInv: item held elsewhere");
    bag->slots[slot] = item;
    ++bag->itemCount;
    // ItCliInvIsItemActive tests this flag and the slot, so both are set before the equipped event
    // asks for the active state.
    item->flags |= ITCLI_HELD;
    item->holdingBag = bag;
    item->slot = u8(slot);
    if (bag->type == ITCLI_BAG_EQUIPMENT_TYPE) {
        CliBroadcast(ITCLI_EVENT_EQUIPPED, {inv->id, item->itemId, slot, ItCliInvIsItemActive(inv, item)});
        // Slots 0 and 1 are weapon and offhand, and 1 - slot names the other one. A two-handed
        // weapon put into slot 0 turns the offhand inactive, so slot 1 is announced again; after
        // that the active set takes over the new pair.
        if (slot <= 1) {
            ReannounceEquipment(inv, 1 - slot);
            FollowEquipment(inv);
        }
    } else {
        CliBroadcast(ITCLI_EVENT_ITEM_PUT, {inv->id, item->itemId, u32(bag->index), slot});
    }
}

void ItCliInvRemoveItem(ItCliInventory* inv, CItem* item, CBag* bag, u32 slot) {
    ASSERT(inv && item);
    ASSERT_MSG(bag && slot < bag->slots.Count() && bag->slots[slot] == item, "ItCliInv: slot holds another item");
    bag->slots[slot] = nullptr;
    --bag->itemCount;
    item->flags &= ~ITCLI_HELD;
    item->holdingBag = nullptr;
    item->slot = 0;
    const u32 itemId = item->itemId;
    if (bag->type == ITCLI_BAG_EQUIPMENT_TYPE) {
        CliBroadcast(ITCLI_EVENT_UNEQUIPPED, {inv->id, itemId, slot});
        if (slot <= 1)
            ReannounceEquipment(inv, 1 - slot);
        CliBroadcast(ITCLI_EVENT_ITEM_REMOVED, {inv->id, itemId, u32(bag->index), slot});
        // The slot is already empty, so the active set gets null for it. The item's bits for other
        // sets stay, which is why ItCliInvTakeItem clears those as well.
        if (slot <= 1)
            FollowEquipment(inv);
    } else {
        CliBroadcast(ITCLI_EVENT_ITEM_REMOVED, {inv->id, itemId, u32(bag->index), slot});
    }
}

void ItCliInvTakeItem(ItCliInventory* inv, CItem* item) {
    ASSERT(inv && item);
    if (item->holdingBag)
        ItCliInvRemoveItem(inv, item, item->holdingBag, item->slot);
    if (item->weaponSets)
        ItCliInvRemoveFromWeaponSets(inv, item);
}

// Removal comes first, so the target may be the very slot the item leaves. Any other occupied
// target trips the check in ItCliInvPutItem. An item that moves into storage also leaves the
// weapon sets.
void ItCliInvMoveItem(ItCliInventory* inv, CItem* item, CBag* bag, u32 slot) {
    ASSERT(inv && item && bag);
    if (item->holdingBag)
        ItCliInvRemoveItem(inv, item, item->holdingBag, item->slot);
    ItCliInvPutItem(inv, item, bag, slot);
    if (bag->type == ITCLI_BAG_STORAGE)
        ItCliInvRemoveFromWeaponSets(inv, item);
}

void ItCliInvSwapItems(ItCliInventory* inv, CItem* a, CItem* b) {
    ASSERT(inv && a && b && a != b);
    ASSERT_MSG(a->holdingBag && b->holdingBag, "ItCliInv: swapped item not held");
    CBag* bagA = a->holdingBag;
    CBag* bagB = b->holdingBag;
    // Taken down now, because removal resets an item's slot to 0.
    const u32 slotA = a->slot, slotB = b->slot;
    // Each item is checked against the other one's bag, since that is where it is going.
    if (bagA->type == ITCLI_BAG_STORAGE)
        ItCliInvRemoveFromWeaponSets(inv, b);
    if (bagB->type == ITCLI_BAG_STORAGE)
        ItCliInvRemoveFromWeaponSets(inv, a);
    // Both items come out before either goes in, as a put needs a free slot and an item without a
    // holding bag. With a in slot 3 of bagA and b in slot 7 of bagB, a ends in slot 7 of bagB and
    // b in slot 3 of bagA.
    ItCliInvRemoveItem(inv, a, bagA, slotA);
    ItCliInvRemoveItem(inv, b, bagB, slotB);
    ItCliInvPutItem(inv, a, bagB, slotB);
    ItCliInvPutItem(inv, b, bagA, slotA);
}

void ItCliInvCompactBag(ItCliInventory* inv, CBag* bag) {
    ASSERT(inv && bag);
    u32 to = 0;
    for (u32 from = 0; from < bag->slots.Count(); ++from) {
        CItem* item = bag->slots[from];
        if (!item)
            continue;
        // Clearing the old slot first matters when from equals to: the other order would wipe the
        // item just written. Slots A, empty, B become A, B, empty, with B's slot going from 2 to
        // 1; holding bag and item count stay the same.
        bag->slots[from] = nullptr;
        bag->slots[to] = item;
        item->slot = u8(to);
        ++to;
    }
    if (bag->type == ITCLI_BAG_CARRIED)
        CliBroadcast(ITCLI_EVENT_BAG_COMPACTED, {inv->id, u32(bag->index)});
}

void ItCliInvResizeBag(ItCliInventory* inv, CBag* bag, u32 slotCount) {
    ASSERT(inv && bag);
    // Items of slots that go are taken out as a removal does, so none keeps
    // pointing at a slot that no longer exists.
    for (u32 s = slotCount; s < bag->slots.Count(); ++s)
        if (CItem* item = bag->slots[s])
            ItCliInvRemoveItem(inv, item, bag, s);
    // Shrinking from 20 to 15 slots has emptied 15 to 19 before they are cut off; growing from 20
    // to 25 adds null slots 20 to 24.
    if (slotCount < bag->slots.Count())
        bag->slots.Truncate(slotCount);
    else
        SetSlotCount(bag, slotCount);
    CliBroadcast(ITCLI_EVENT_BAG_RESIZED, {inv->id, u32(bag->index), slotCount});
}

// Position a must hold a bag, while b may be empty, which makes this a plain move. Each bag's
// index follows its new position, because detaching and searching check the two against each
// other.
void ItCliInvSwapBagSlots(ItCliInventory* inv, u32 a, u32 b) {
    ASSERT(inv);
    ASSERT_MSG(a < ITCLI_CARRIED_BAGS && b < ITCLI_CARRIED_BAGS && inv->bags[a], "ItCliInv: bag slots");
    CBag* bagA = inv->bags[a];
    CBag* bagB = inv->bags[b];
    inv->bags[b] = bagA;
    bagA->index = i32(b);
    inv->bags[a] = bagB;
    if (bagB)
        bagB->index = i32(a);
    CliBroadcast(ITCLI_EVENT_BAG_SLOTS_SWAPPED, {inv->id, a, b});
}

// ---------------------------------------------------------------------------
// Weapon sets, held bundle, gold

void ItCliInvSetWeaponSet(ItCliInventory* inv, u32 set, CItem* weapon, CItem* offhand) {
    ASSERT(inv);
    if (inv->secondary)
        return;
    ASSERT_MSG(set < ITCLI_WEAPON_SETS, "ItCliInv: weapon set");
    // Bit n of an item's weaponSets stands for set n, so set 1 gives 2.
    const u8 bit = u8(1u << set);
    for (CItem** position : {&inv->sets[set].weapon, &inv->sets[set].offhand}) {
        CItem* now = position == &inv->sets[set].weapon ? weapon : offhand;
        if (now == *position)
            continue;
        // The events go out before the position is written, so a subscriber that reads the set at
        // that moment still finds the previous item there, while the bit in the announced item has
        // already changed.
        if (CItem* old = *position) {
            old->weaponSets &= u8(~bit);
            Announce(inv, old);
        }
        if (now) {
            now->weaponSets |= bit;
            Announce(inv, now);
        }
        *position = now;
    }
    // Goes out even when neither position changed.
    CliBroadcast(ITCLI_EVENT_WEAPON_SET, {inv->id, set});
}

// Switches the number and announces it; the equipment bag stays as it is. From then on
// FollowEquipment writes slots 0 and 1 into the newly chosen set.
void ItCliInvSetActiveSet(ItCliInventory* inv, u32 set) {
    ASSERT(inv);
    if (inv->secondary)
        return;
    ASSERT_MSG(set < ITCLI_WEAPON_SETS, "ItCliInv: weapon set");
    if (set == inv->activeSet)
        return;
    inv->activeSet = set;
    CliBroadcast(ITCLI_EVENT_ACTIVE_SET, {inv->id, set});
}

void ItCliInvRemoveFromWeaponSets(ItCliInventory* inv, CItem* item) {
    ASSERT(inv && item);
    if (inv->secondary)
        return;
    // Types that belong in slots above 1 have no place in a weapon pair.
    const u32 slot = ItemTypeSlot(item->data.itemType);
    if (slot > 1)
        return;
    for (u32 n = 0; n < ITCLI_WEAPON_SETS; ++n) {
        if (!(item->weaponSets & (1u << n)))
            continue;
        // The other half of the pair is handed back unchanged, so just this item's side is
        // emptied. An item with bits 3, in sets 0 and 1, takes two calls.
        const ItCliWeaponSet pair = inv->sets[n];
        if (slot == 1)
            ItCliInvSetWeaponSet(inv, n, pair.weapon, nullptr);
        else
            ItCliInvSetWeaponSet(inv, n, nullptr, pair.offhand);
    }
}

// Slot 0 is active unless a bundle is held; slot 1 also needs a slot 0 without a two-handed
// weapon; higher slots are active whenever the item is held. An offhand in slot 1 thus gives 1
// beside a one-handed weapon, 0 beside a two-handed one and 0 with a bundle. The bag type isn't
// looked at, so the answer makes sense for equipped items.
u32 ItCliInvIsItemActive(const ItCliInventory* inv, const CItem* item) {
    ASSERT(inv && item);
    if (!(item->flags & ITCLI_HELD))
        return 0;
    if (item->slot != 1)
        return item->slot == 0 && inv->heldBundle ? 0 : 1;
    if (inv->heldBundle)
        return 0;
    const CItem* weapon = EquipmentItem(inv, 0);
    return weapon && (weapon->data.itemFlags & ITCLI_IF_TWO_HANDED) ? 0 : 1;
}

// Null means that no bundle is held. The pointer changes first, since the active state of both
// slots is worked out from it when they are announced again.
void ItCliInvSetHeldBundle(ItCliInventory* inv, CItem* item) {
    ASSERT(inv);
    inv->heldBundle = item;
    ReannounceEquipment(inv, 0);
    ReannounceEquipment(inv, 1);
}

// The sum wraps at 32 bits, so a decrease can be passed as a wrapped delta: 100 plus 0xFFFFFFF6
// gives 90. Keeping the total in range is up to the caller. The event carries the new total, not
// the delta.
void ItCliInvAddGold(ItCliInventory* inv, u32 delta) {
    ASSERT(inv);
    inv->gold += delta;
    CliBroadcast(ITCLI_EVENT_GOLD, {inv->id, inv->gold});
}

void ItCliInvAddStorageGold(ItCliInventory* inv, u32 delta) {
    ASSERT(inv);
    inv->storageGold += delta;
    CliBroadcast(ITCLI_EVENT_STORAGE_GOLD, {inv->id, inv->storageGold});
}

// ---------------------------------------------------------------------------
// Equipment description

void ItCliInvRequestEquipDescription(ItCliInventory* inv) {
    ASSERT(inv);
    if (!inv->description)
        inv->description =
            static_cast<ItCliEquipDescription*>(MEMALLOC(sizeof(ItCliEquipDescription), MEM_FLAG_ZERO));
    // Marks the reply as outstanding. Later requests reuse the buffer, so the entries of an
    // earlier reply stay in it until the next one overwrites them.
    inv->description->received = 0;
    ItCliMsgSendEquipDescription(inv->id);
}

void ItCliInvSetEquipDescription(ItCliInventory* inv, u32 count, const ItCliEquipWire* entries) {
    ASSERT(inv && count <= ITCLI_EQUIP_ENTRIES && (entries || !count));
    ItCliEquipDescription* d = inv->description;
    // Without an earlier request there is no buffer, and the reply is dropped without an event.
    if (!d)
        return;
    d->count = count;
    for (u32 i = 0; i < count; ++i) {
        const ItCliEquipWire& w = entries[i];
        ItCliEquipEntry& e = d->entries[i];
        e.slot = w.slot & 0xFF;
        e.itemWord = w.itemWord & 0xFFFF;
        e.valueCount = w.valueCount & 0xFF;
        // valueCount keeps the number sent, while no more than ITCLI_EQUIP_VALUES are stored, so a
        // reader has to apply the same limit. The masks keep the low bits: a value of 0x10005 is
        // stored as 5.
        const u32 values = e.valueCount < ITCLI_EQUIP_VALUES ? e.valueCount : ITCLI_EQUIP_VALUES;
        for (u32 v = 0; v < values; ++v)
            e.values[v] = w.values[v] & 0xFFFF;
        e.colour = w.colour & 0xFFFF;
    }
    d->received = 1;
    CliBroadcast(ITCLI_EVENT_EQUIP_DESCRIPTION, {inv->id});
}

// ---------------------------------------------------------------------------
// Queries

void ItCliInvCollectItems(const ItCliInventory* inv, u32 group, u32* ids, u32 capacity, u32* count) {
    // The count is read as well as written, so calls for several groups can append to one list:
    // starting at 3 with a capacity of 5, up to two more ids land in ids[3] and ids[4]. A full
    // list ends the call without an error.
    ASSERT(inv && count && (ids || !capacity));
    const CBag* bags[ITCLI_BAG_SLOTS];
    u32 n = 0;
    const auto range = [&](u32 first, u32 last) {
        for (u32 i = first; i <= last; ++i)
            bags[n++] = inv->bags[i];
    };
    switch (group) {
    case 1: range(0, 4); break;
    case 2: bags[n++] = inv->equipment; break;
    case 3: range(6, 6); break;
    case 4: range(7, 15); break;
    case 5: range(5, 5); break;
    default: ASSERT_MSG(false, "ItCliInv: item group");
    }
    for (u32 b = 0; b < n; ++b) {
        if (!bags[b])
            continue;
        for (const CItem* item : bags[b]->slots) {
            if (*count >= capacity)
                return;
            if (item)
                ids[(*count)++] = item->itemId;
        }
    }
}

u32 ItCliInvFindFreeBag(const ItCliInventory* inv) {
    ASSERT(inv);
    for (u32 i = 0; i < ITCLI_CARRIED_BAGS; ++i) {
        const CBag* bag = inv->bags[i];
        if (bag && u32(bag->itemCount) < bag->slots.Count())
            return i;
    }
    // No carried bag has room. The caller must test for this value before using the result as a
    // carried position.
    return ITCLI_BAG_EQUIPMENT;
}

// Finds the first match after start, or from the beginning when start is null, so passing each
// result back in walks through the matches. If start is in slot 3, the search resumes at slot 4 of
// that bag and at slot 0 of the bags after it.
CItem* ItCliInvFindItemByKey(const ItCliInventory* inv, i32 bagType, u32 key, const CItem* start) {
    ASSERT(inv);
    u32 firstBag = 0, firstSlot = 0;
    if (start) {
        const CBag* bag = start->holdingBag;
        ASSERT_MSG(bag && bag->owner == inv, "ItCliInv: start item of another inventory");
        if (bag->type != bagType)
            return nullptr;
        ASSERT_MSG(bag->index >= 0 && bag->index < i32(ITCLI_BAG_SLOTS) && inv->bags[bag->index] == bag,
                   "ItCliInv: start bag of another inventory");
        firstBag = u32(bag->index);
        firstSlot = start->slot + 1u;
    }
    for (u32 b = firstBag; b < ITCLI_BAG_SLOTS; ++b) {
        const CBag* bag = inv->bags[b];
        if (!bag)
            continue;
        // A higher type ends the search, so it relies on the bags sitting in order of rising type;
        // a match behind a higher type isn't reached.
        if (bag->type > bagType)
            break;
        if (bag->type != bagType)
            continue;
        for (u32 s = b == firstBag ? firstSlot : 0; s < bag->slots.Count(); ++s) {
            CItem* item = bag->slots[s];
            if (item && item->data.nameKey == key)
                return item;
        }
    }
    return nullptr;
}

void ItCliInvDropFromBag(CItem* item) {
    ASSERT(item);
    if (CBag* bag = item->holdingBag) {
        // The slot is cleared just when it still points back at this item, which keeps another
        // item's entry and the count intact.
        if (item->slot < bag->slots.Count() && bag->slots[item->slot] == item) {
            bag->slots[item->slot] = nullptr;
            --bag->itemCount;
        }
        item->holdingBag = nullptr;
        item->slot = 0;
    }
}

// Cuts the links to an item without any event. Weapon sets and held bundles are plain pointers,
// and the item doesn't record which inventory has them, so the loop goes through all inventories;
// a pointer left behind would dangle once the item is freed.
void ItCliInvForgetItem(CItem* item) {
    ASSERT(item);
    ItCliContext* c = Context();
    ItCliInvDropFromBag(item);
    if (CBag* bag = item->providedBag) {
        if (bag->container == item)
            bag->container = nullptr;
        item->providedBag = nullptr;
    }
    for (ItCliInventory* inv : c->inventories.inventories) {
        if (inv->heldBundle == item)
            inv->heldBundle = nullptr;
        for (ItCliWeaponSet& set : inv->sets) {
            if (set.weapon == item)
                set.weapon = nullptr;
            if (set.offhand == item)
                set.offhand = nullptr;
        }
    }
    item->flags &= ~ITCLI_HELD;
    item->weaponSets = 0;
}
