/*
 * Carries out equip, unequip and bag-move requests after working out who holds an item and where
 * it sits. GmMoveItem is the main branch: an item outside the equipment slots goes out as a bag
 * move, while an equipped one is traced from its inventory to its agent and passed to
 * GmUnequipToBag. Client reads and sends go through the table behind Ops(), except that the dye
 * test also reads the item client directly. Several helpers assert on a zero id, so callers have
 * to rule that out first.
 */
#include "Ui/SkillsItems/Items/GmItemHelpers.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliHero.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Pregame/UiApi.h"

namespace {

// Filled by position: the order must follow the members of GmItemHelperOps.
const GmItemHelperOps kGmItemHelperDefaults = {
    ItCliItemExists,
    ItCliGetItemQuantity,
    ItCliGetItemEquipSlot,
    ItCliGetContainerInfo,
    ItCliGetItemOwnerInventory,
    [] { return ItCliHasInventory() ? ItCliGetInventoryId() : 0u; },
    ItCliGetBagId,
    ItCliMoveItem,
    ItCliMoveItemQuantity,
    ItCliSendBagItemTarget,
    [] { return u32(ChCliGetPlayerAgentId()); },
    ChCliHeroAgentNext,
    ChCliFindHeroByAgent,
    ChCliUseItem,
    ChCliUseItemOn,
    ChCliRequest83,
    ChCliRequest84,
    [](u32 fileId) { UiPlaySound(UiArtFile(fileId).text, 0); },
};

const GmItemHelperOps* s_gmItemOps = &kGmItemHelperDefaults;

// Reads the pointer on every call, so a newly installed table takes effect with the next
// operation.
const GmItemHelperOps& Ops() { return *s_gmItemOps; }

bool IsPlayer(u32 agent) { return agent == Ops().playerAgent(); }

}  // namespace

void GmItemHelpersInstall(const GmItemHelperOps* ops) { s_gmItemOps = ops ? ops : &kGmItemHelperDefaults; }

const GmItemHelperOps& GmItemHelpersDefaults() { return kGmItemHelperDefaults; }

// Bit n stands for slot n, and 0x1FC is bits 2 to 8. A mask of 0x5 (slots 0 and 2) passes both
// this test and the weapon one, so the two do not exclude each other.
bool GmIsArmorSlotMask(u32 mask) {
    ASSERT_MSG(mask <= GM_SLOT_MASK_ALL, "item helpers: slot mask beyond 0x1FF");
    return (mask & 0x1FC) != 0;
}

bool GmIsWeaponSlotMask(u32 mask) {
    ASSERT_MSG(mask <= GM_SLOT_MASK_ALL, "item helpers: slot mask beyond 0x1FF");
    return (mask & 0x3) != 0;
}

// The player's own inventory is compared first; otherwise heroNext walks the heroes, advancing the
// cursor from 0 until it returns null. Inventory 0 asserts, so callers test for it beforehand.
u32 GmGetInventoryAgent(u32 inventory) {
    ASSERT_MSG(inventory, "item helpers: no inventory");
    if (inventory == Ops().currentInventory())
        return Ops().playerAgent();
    u32 cursor = 0;
    while (const HeroAgent* h = Ops().heroNext(&cursor))
        if (h->inventory == inventory)
            return h->agent;
    return 0;
}

u32 GmGetAgentItemRecord(u32 agent) {
    ASSERT_MSG(agent, "item helpers: no agent");
    if (IsPlayer(agent))
        return Ops().currentInventory();
    const HeroAgent* h = Ops().heroByAgent(agent);
    return h ? h->inventory : 0;
}

// Strict form: an agent that is neither the player nor a hero asserts. Code that may act on an
// outdated agent goes through GmItemHelpersEquip instead.
void GmEquipItem(u32 item, u32 agent) {
    ASSERT_MSG(item && agent, "item helpers: equip without item or agent");
    Ops().playSound(GM_ITEM_SOUND_EQUIP);
    if (IsPlayer(agent)) {
        Ops().equip(item);
        return;
    }
    ASSERT_MSG(Ops().heroByAgent(agent), "item helpers: equip on an agent that is no hero");
    Ops().equipOn(agent, item);
}

// Tests the same conditions that GmEquipItem asserts on, so a stale request ends in a log line.
void GmItemHelpersEquip(u32 item, u32 agent) {
    if (!item || !agent || (!IsPlayer(agent) && !Ops().heroByAgent(agent))) {
        LogPrintfA(2, "GmItemHelpers: equip of item %u on agent %u, no longer the player or a hero", item, agent);
        return;
    }
    GmEquipItem(item, agent);
}

void GmUnequipToBag(u32 agent, u32 equipSlot, i32 bagIndex, u32 place) {
    ASSERT_MSG(agent, "item helpers: unequip without agent");
    Ops().playSound(GM_ITEM_SOUND_UNEQUIP);
    // Bag ids live in the current inventory; without one there is nowhere to put it.
    if (!Ops().currentInventory()) {
        LogPrintfA(2, "GmItemHelpers: unequip of slot %u without a current inventory", equipSlot);
        return;
    }
    // The bag index is turned into the id that both unequip requests carry; they differ only in
    // the extra agent for a hero.
    const u32 bag = Ops().bagId(bagIndex);
    if (IsPlayer(agent)) {
        Ops().unequip(equipSlot, bag, place);
        return;
    }
    ASSERT_MSG(Ops().heroByAgent(agent), "item helpers: unequip from an agent that is no hero");
    Ops().unequipOn(agent, equipSlot, bag, place);
}

u32 GmMoveItem(u32 item, u32 quantity, u32 bagIndex, u32 place) {
    ASSERT_MSG(quantity, "item helpers: move of no items");
    ASSERT_MSG(bagIndex < 16, "item helpers: bag index beyond 15");
    // The server may have withdrawn the item while a confirmation was open.
    if (!item || !Ops().itemExists(item)) {
        LogPrintfA(2, "GmItemHelpers: move of item %u, which the client does not hold", item);
        return 0;
    }
    // 16 is one past the last bag index and marks an item that is not a bag in use. It is preset
    // so that it still holds if the call leaves the value alone.
    u32 inUse = 16, second = 0;
    Ops().itemBagValues(item, &inUse, &second);
    if (inUse != 16 && second)
        return second;
    const u32 slot = Ops().itemEquipSlot(item);
    const u32 held = Ops().itemQuantity(item);
    // Equipment slots run from 0 to 8, so 9 means the item fits none and is moved between bags. Of
    // a stack of 20, a request for 20 sends moveItem and a request for 5 sends moveItemPart; a bag
    // in use goes to storeBagItem whatever the quantity.
    if (slot == 9) {
        if (inUse != 16)
            Ops().storeBagItem(item, bagIndex, place);
        else if (quantity == held)
            Ops().moveItem(item, bagIndex, place);
        else
            Ops().moveItemPart(item, quantity, bagIndex, place);
        return 0;
    }
    // Equipment comes off whole: the server may have stacked an equipped item
    // above 1 after the split was asked.
    if (quantity != held)
        LogPrintfA(2, "GmItemHelpers: %u of equipped item %u holding %u asked; the whole stack moves", quantity,
                   item, held);
    const u32 owner = Ops().itemOwnerInventory(item);
    // An owner of 0 must not reach GmGetInventoryAgent, which asserts on it.
    const u32 agent = owner ? GmGetInventoryAgent(owner) : 0;
    if (!agent) {
        LogPrintfA(2, "GmItemHelpers: equipped item %u lies in no inventory of the player or a hero", item);
        return 0;
    }
    GmUnequipToBag(agent, slot, i32(bagIndex), place);
    return 0;
}

u32 GmItemProtection(u32) {
    return 0;
}

// Takes plain values so that the rule can be checked without an item client. The ownerAgent test
// before the comparison keeps an unowned item from matching when the player agent is 0 as well.
bool GmItemDyeableFrom(bool held, u32 itemFlags, u32 itemType, u32 ownerAgent, u32 player) {
    constexpr u32 kNoDye = 0x200, kTypeDye = 10;
    return held && !(itemFlags & kNoDye) && itemType != kTypeDye && ownerAgent && ownerAgent == player;
}

// The context and existence checks come first because the record is dereferenced below. An item in
// a hero's inventory yields the hero's agent, which differs from the player's, so the answer is 0.
u32 GmItemIsDyeable(u32 item) {
    if (!item || !ItCliGetContext() || !Ops().itemExists(item))
        return 0;
    const u32 inventory = Ops().itemOwnerInventory(item);
    const ItCliItemData* d = ItCliGetItem(item);
    return GmItemDyeableFrom(true, d->itemFlags, d->itemType, inventory ? GmGetInventoryAgent(inventory) : 0u,
                             Ops().playerAgent())
               ? 1u
               : 0u;
}
