/*
 * Walks the tables of an item context without changing them and stops at the first inconsistency.
 * Breach checks items, timers, files and text rows, and calls BagBreach last, so a bag error is
 * reported only when the rest holds. BagBreach first collects the bags and inventories that exist,
 * then tests links in both directions against those sets. Bag and inventory pointers are looked up
 * in the sets before they are followed.
 */
#pragma once
// What must hold of an item context between messages; the first breach as
// text, empty when there is none. The fuzz target checks after every piece
// of a stream: texts are made only for a breach.
#include <set>
#include <string>

#include "Client/Item/ItCliContext.h"

namespace itemtest {

// Bags, slots and inventories: every held item's bag holds it at its slot,
// item counts match, and no link points outside the tables.
inline std::string BagBreach(const ItCliContext* c) {
    using ItemClient::CBag;
    using ItemClient::CItem;
    // True when the table holds this very pointer under the item's own id. Null gives false, so
    // callers test for allowed nulls first.
    const auto itemAt = [c](const CItem* item) {
        return item && item->itemId < c->items.Count() && c->items.Ptr()[item->itemId] == item;
    };
    std::set<const CBag*> bags;
    std::set<u32> bagIds;
    // The table may have holes. A bag's number is its index here, while bagId is a separate id
    // that must be unique.
    for (u32 n = 0; n < c->bags.bags.Count(); ++n) {
        const CBag* bag = c->bags.bags.Ptr()[n];
        if (!bag)
            continue;
        const auto at = [&] { return "bag " + std::to_string(bag->bagId) + ": "; };
        if (bag->number != n)
            return at() + "number";
        if (!bagIds.insert(bag->bagId).second)
            return at() + "id twice";
        bags.insert(bag);
        i32 count = 0;
        for (u32 s = 0; s < bag->slots.Count(); ++s) {
            const CItem* item = bag->slots.Ptr()[s];
            if (!item)
                continue;
            ++count;
            if (!itemAt(item))
                return at() + "slot holds no item of the table";
            // The link has to agree from both ends; the loop over items below tests the other
            // direction.
            if (item->holdingBag != bag || item->slot != s)
                return at() + "item " + std::to_string(item->itemId) + " does not know its slot";
        }
        if (count != bag->itemCount)
            return at() + "item count";
        // A bag without a container is fine, but a container must name this bag as the one it
        // provides.
        if (bag->container && (!itemAt(bag->container) || bag->container->providedBag != bag))
            return at() + "container";
    }
    // A free number must lie inside the table and point at an empty place, or reusing it would
    // overwrite a live bag.
    for (u32 n : c->bags.freeNumbers)
        if (n >= c->bags.bags.Count() || c->bags.bags.Ptr()[n])
            return "free bag number " + std::to_string(n) + " in use";
    for (const CItem* item : c->items) {
        if (!item)
            continue;
        const auto at = [&] { return "item " + std::to_string(item->itemId) + ": "; };
        if (const CBag* bag = item->holdingBag) {
            // The order matters: the bag must be known before its slots are read, and the slot in
            // range before it is indexed.
            if (!bags.count(bag) || item->slot >= bag->slots.Count() || bag->slots.Ptr()[item->slot] != item)
                return at() + "holding bag does not hold it";
            // This holds one way only: an item in a bag with an owner must be marked held, while
            // the flag is not tested for items in bags without one.
            if (!(item->flags & ITCLI_HELD) && bag->owner)
                return at() + "in an attached bag but not held";
        }
        if (item->providedBag && (!bags.count(item->providedBag) || item->providedBag->container != item))
            return at() + "provided bag";
    }
    std::set<const ItCliInventory*> invs;
    for (const ItCliInventory* inv : c->inventories.inventories)
        invs.insert(inv);
    // Having no current inventory is allowed; a secondary one must never be current.
    if (c->inventories.current && (!invs.count(c->inventories.current) || c->inventories.current->secondary))
        return "current inventory";
    for (const ItCliInventory* inv : invs) {
        const auto at = [&] { return "inventory " + std::to_string(inv->id) + ": "; };
        for (u32 i = 0; i < ITCLI_BAG_SLOTS; ++i) {
            const CBag* bag = inv->bags[i];
            if (bag && (!bags.count(bag) || bag->owner != inv || bag->index != i32(i)))
                return at() + "bag slot " + std::to_string(i);
        }
        if (inv->equipment && (!bags.count(inv->equipment) || inv->equipment->owner != inv))
            return at() + "equipment bag";
        if (inv->heldBundle && !itemAt(inv->heldBundle))
            return at() + "held bundle";
        for (const ItCliWeaponSet& set : inv->sets)
            if ((set.weapon && !itemAt(set.weapon)) || (set.offhand && !itemAt(set.offhand)))
                return at() + "weapon set";
        // The active set is used as an index, so it must stay in range even when the sets are
        // empty.
        if (inv->activeSet >= ITCLI_WEAPON_SETS)
            return at() + "active set";
        if (inv->description && inv->description->count > ITCLI_EQUIP_ENTRIES)
            return at() + "description";
    }
    for (const CBag* bag : bags) {
        if (!bag->owner)
            continue;
        if (!invs.count(bag->owner))
            return "bag " + std::to_string(bag->bagId) + ": owner gone";
        const ItCliInventory* o = bag->owner;
        // A bag with an owner is either its equipment bag or sits at its own index. The index is
        // range-checked before use because a bag's index can lie outside the bag slots, as 16
        // does.
        const bool placed = o->equipment == bag ||
                            (bag->index >= 0 && bag->index < i32(ITCLI_BAG_SLOTS) && o->bags[bag->index] == bag);
        if (!placed)
            return "bag " + std::to_string(bag->bagId) + ": owner does not hold it";
    }
    return {};
}

// Returns the first breach found, or the empty string that BagBreach gives when everything holds.
inline std::string Breach(const ItCliContext* c) {
    const auto at = [](u32 id, const char* what) { return "item " + std::to_string(id) + ": " + what; };
    std::set<u32> assigned;
    for (u32 id = 0; id < c->items.Count(); ++id) {
        const ItemClient::CItem* item = c->items.Ptr()[id];
        if (!item)
            continue;
        if (item->itemId != id)
            return at(id, "stored under another id");
        if (id >= ITCLI_ITEM_ID_LIMIT)
            return at(id, "beyond the limit");
        // Stored ids must be nonzero and must not have the top bit set.
        if (item->data.modelFileId == 0 || (item->data.modelFileId & 0x80000000u))
            return at(id, "model file id");
        if (item->flags & ~(ITCLI_ASSIGNED | ITCLI_NAMED | ITCLI_HELD))
            return at(id, "flags");
        // Flag and pointer are compared as booleans: either one without the other is a breach.
        if (((item->flags & ITCLI_NAMED) != 0) != (item->data.nameData != nullptr))
            return at(id, "name data and its flag disagree");
        if (item->data.nameData && !TextIsValidCoded(item->data.nameData))
            return at(id, "name data is no coded string");
        if ((item->flags & ITCLI_NAMED) && (!item->data.nameForm1 || !item->data.nameForm2))
            return at(id, "names not composed");
        // The count includes the closing ITCLI_MOD_END word, hence the limit of ITCLI_MOD_MAX + 1.
        // A count of 0 requires a null pointer.
        if (item->modifierCount) {
            if (!item->modifiers || item->modifierCount > ITCLI_MOD_MAX + 1 ||
                item->modifiers[item->modifierCount - 1] != ITCLI_MOD_END)
                return at(id, "modifier words");
        } else if (item->modifiers) {
            return at(id, "modifiers without count");
        }
        if (item->flags & ITCLI_ASSIGNED)
            assigned.insert(id);
    }
    std::set<u32> timed;
    for (const ItCliItemTimer* t : c->timers) {
        // A timer must belong to this context, and an item may have at most one; the insertion
        // fails for a second.
        if (t->context != c || !timed.insert(t->itemId).second)
            return at(t->itemId, "timer");
        if (!t->IsQueued())
            return at(t->itemId, "timer not queued");
    }
    // Equality covers both directions: an assigned item without a timer and a timer whose item is
    // not marked assigned.
    if (timed != assigned)
        return "timers and assigned items disagree";
    std::set<u32> files;
    for (const ItemClient::CFileTable::FileDef* d : c->files.files)
        if (!files.insert(d->fileId).second)
            return "file " + std::to_string(d->fileId) + " entered twice";
    // Notices may be on without a callback installed, but not the reverse.
    if (c->files.callbackInstalled && !c->files.noticesOn)
        return "completion callback without notices";
    if (c->texts.Count() > ITCLI_TEXT_ROW_LIMIT)
        return "text rows beyond the limit";
    return BagBreach(c);
}

}  // namespace itemtest
