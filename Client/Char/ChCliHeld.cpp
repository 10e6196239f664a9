/*
 * Records what each character agent holds and passes the changes on to bundle listeners and the
 * agent view. The message handlers all end in SetHeld, which updates the agent first, then
 * announces bundle changes, swaps the costume effect and hands the item to the view last. Agents
 * store items by server slot; kViewSlot translates on the way to the view and kServerSlot on the
 * way back. The stored item type belongs to slot 0 alone.
 */
#include "Client/Char/ChCliHeld.h"

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliAgent.h"
#include "Client/Char/ChCliSeam.h"
#include "Text/ConstTables.h"

namespace {

// The two arrays are inverses and must change together: server slot 3 is view slot 5, and
// kServerSlot[5] is 3.
constexpr u32 kViewSlot[CH_CLI_HELD_SLOTS] = {0, 1, 2, 5, 3, 6, 4, 7, 8};
constexpr u32 kServerSlot[CH_CLI_HELD_SLOTS] = {0, 1, 2, 4, 6, 3, 5, 7, 8};

// The costume effect of an item held in slot 7 or 8; CH_CLI_EFFECT_NONE
// for other slots, unknown items and items without a costume row.
u32 CostumeEffect(u32 slot, u32 item) {
    if (!item || (slot != 7 && slot != 8))
        return CH_CLI_EFFECT_NONE;
    u32 code = 0, type = 0;
    if (!ChCliSeam().itemInfo(item, &code, &type))
        return CH_CLI_EFFECT_NONE;
    u32 effect = CH_CLI_EFFECT_NONE;
    if (slot == 7) {
        // Row 0 means no row was found, so the lookup result doubles as the test.
        if (const u32 row = ConstCostumeFindRow(code, 0))
            effect = ConstCostumeKind(row);
    } else if (const u32 row = ConstCostumeFind(code, 0)) {
        effect = ConstCostumeKind2(row);
    }
    // Values outside the aura table become none, so SetHeld passes ConstAuraGet only indexes below
    // CONST_AURA_COUNT.
    return effect < CONST_AURA_COUNT ? effect : CH_CLI_EFFECT_NONE;
}

// An empty hand gives 46 and an unknown item 0; neither equals the bundle type 6, so neither can
// raise a bundle notice.
u32 ItemType(AgentId agent, u32 item) {
    if (!item)
        return CH_CLI_ITEM_TYPE_EMPTY;
    u32 code = 0, type = 0;
    if (!ChCliSeam().itemInfo(item, &code, &type)) {
        LogPrintfA(2, "ChCli: agent %u holds item %u, which the item client does not know", agent, item);
        return 0;
    }
    return type;
}

ChCliAgent* Holder(AgentId agent) {
    ChCliAgent* a = ChCliAgentFind(agent);
    if (!a)
        LogPrintfA(2, "ChCli: held items of agent %u, which is not a character; dropped", agent);
    return a;
}

void SetHeld(ChCliAgent* a, u32 slot, u32 item) {
    const ChCliSeamOps& seam = ChCliSeam();
    const AgentId agent = a->agent;
    // Read before the writes below, because the notices and the effect swap compare the old state
    // with the new.
    const u32 old0 = a->heldItems[0];
    const u32 oldType = a->heldItemType;
    const u32 old = a->heldItems[slot];
    a->heldItems[slot] = item;
    if (slot == 0)
        a->heldItemType = ItemType(agent, item);
    // Swapping one bundle for another announces only the new one; a bundle replaced by another
    // item or by nothing announces the drop. Setting the same item again announces neither.
    if (slot == 0 && item != old0) {
        if (item && a->heldItemType == CH_CLI_ITEM_TYPE_BUNDLE) {
            const ChCliBundleEvent event = {agent, item};
            seam.broadcast(CH_CLI_EVENT_BUNDLE_TAKEN, reinterpret_cast<uintptr_t>(&event));
        } else if (old0 && oldType == CH_CLI_ITEM_TYPE_BUNDLE) {
            seam.broadcast(CH_CLI_EVENT_BUNDLE_DROPPED, reinterpret_cast<uintptr_t>(&agent));
        }
    }
    // The old effect goes off before the new one goes on. When both items share an effect, the
    // reverse order would leave it off.
    const u32 oldEffect = CostumeEffect(slot, old);
    if (oldEffect != CH_CLI_EFFECT_NONE)
        seam.charSetEffect(agent, oldEffect, 0);
    if (!item) {
        seam.charClearHeldItem(agent, kViewSlot[slot]);
        return;
    }
    const u32 effect = CostumeEffect(slot, item);
    if (effect != CH_CLI_EFFECT_NONE) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(ConstAuraGet(effect)->file, name);
        seam.preloadModel(name);
        seam.charSetEffect(agent, effect, 1);
    }
    seam.charSetHeldItem(agent, kViewSlot[slot], item);
}

}  // namespace

u32 ChCliHeldViewSlot(u32 serverSlot) {
    ASSERT_MSG(serverSlot < CH_CLI_HELD_SLOTS, "ChCli: held-item slot out of range");
    return kViewSlot[serverSlot];
}

void ChCliSetHeldItem(AgentId agent, u32 serverSlot, u32 item) {
    if (serverSlot >= CH_CLI_HELD_SLOTS) {
        LogPrintfA(2, "ChCli: held item %u in slot %u of agent %u dropped", item, serverSlot, agent);
        return;
    }
    if (ChCliAgent* a = Holder(agent))
        SetHeld(a, serverSlot, item);
}

// The agent view may hear of each slot in turn; the agent is looked up
// again in case one of its calls removed it.
void ChCliOnHeldItemsHands(AgentId agent, const u32* items) {
    // Called once for its log line; the loop uses the silent lookup, so an agent that vanishes
    // midway is not logged for each remaining slot.
    if (!Holder(agent))
        return;
    for (u32 slot = 0; slot < 2; ++slot)
        if (ChCliAgent* a = ChCliAgentFind(agent))
            SetHeld(a, slot, items[slot]);
}

void ChCliOnHeldItemsAll(AgentId agent, const u32* items) {
    if (!Holder(agent))
        return;
    // The caller's array must hold nine items, in server-slot order.
    for (u32 slot = 0; slot < CH_CLI_HELD_SLOTS; ++slot)
        if (ChCliAgent* a = ChCliAgentFind(agent))
            SetHeld(a, slot, items[slot]);
}

void ChCliOnHeldItemSet(AgentId agent, u32 slot, u32 item) {
    ChCliSetHeldItem(agent, slot, item);
}

u32 ChCliGetAgentHeldItem(AgentId agent, u32 viewSlot) {
    ASSERT_MSG(viewSlot < CH_CLI_HELD_SLOTS, "ChCli: held-item view slot out of range");
    const ChCliAgent* a = ChCliAgentFind(agent);
    // View slot 3, for example, reads heldItems[4].
    return a ? a->heldItems[kServerSlot[viewSlot]] : 0;
}

u32 ChCliGetAgentBundleItem(AgentId agent) {
    const ChCliAgent* a = ChCliAgentFind(agent);
    return a && a->heldItemType == CH_CLI_ITEM_TYPE_BUNDLE ? a->heldItems[0] : 0;
}

void ChCliHeldApplyOps(ChCliMsgOps* ops) {
    ops->heldItemsHands = ChCliOnHeldItemsHands;
    ops->heldItemsAll = ChCliOnHeldItemsAll;
    ops->heldItemSet = ChCliOnHeldItemSet;
}
