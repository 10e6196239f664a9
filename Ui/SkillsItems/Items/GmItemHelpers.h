#pragma once
// How the interface moves items between an inventory's bags and an agent's
// equipment, and maps agents to their inventories. Equipment changes go out
// as character-client requests, bag moves as item-client requests.
#include "Base/rtl/Types.h"

struct HeroAgent;

constexpr u32 GM_ITEM_SOUND_EQUIP = 91608;
constexpr u32 GM_ITEM_SOUND_UNEQUIP = 91625;
constexpr u32 GM_SLOT_MASK_ALL = 0x1FF;

// What the helpers read and send; the defaults are the item and character
// clients and the interface's sound.
struct GmItemHelperOps {
    u32 (*itemExists)(u32 item);
    u32 (*itemQuantity)(u32 item);
    u32 (*itemEquipSlot)(u32 item);
    void (*itemBagValues)(u32 item, u32* inUse, u32* second);
    u32 (*itemOwnerInventory)(u32 item);
    u32 (*currentInventory)();  // 0 without one
    u32 (*bagId)(i32 bagIndex);
    u32 (*moveItem)(u32 item, u32 bagIndex, u32 place);                 // 117
    u32 (*moveItemPart)(u32 item, u32 quantity, u32 bagIndex, u32 place);  // 120
    u32 (*storeBagItem)(u32 item, u32 bagIndex, u32 place);             // 128 {place + 1}
    u32 (*playerAgent)();
    const HeroAgent* (*heroNext)(u32* cursor);
    const HeroAgent* (*heroByAgent)(u32 agent);
    void (*equip)(u32 item);                                       // 52
    void (*equipOn)(u32 agent, u32 item);                          // 53
    void (*unequip)(u32 slot, u32 bagId, u32 place);               // 83
    void (*unequipOn)(u32 agent, u32 slot, u32 bagId, u32 place);  // 84
    void (*playSound)(u32 fileId);
};

// Null puts the defaults back.
void GmItemHelpersInstall(const GmItemHelperOps* ops);
const GmItemHelperOps& GmItemHelpersDefaults();

// Masks beyond the nine equipment slots are a programming error.
bool GmIsArmorSlotMask(u32 mask);   // any of slots 2-8
bool GmIsWeaponSlotMask(u32 mask);  // slot 0 or 1
// The player's character for the current inventory, a hero's agent for its
// inventory, else 0.
u32 GmGetInventoryAgent(u32 inventory);
// The current inventory for the player's character, a hero's for its agent,
// else 0.
u32 GmGetAgentItemRecord(u32 agent);
void GmEquipItem(u32 item, u32 agent);
// Bag index -1 names no bag (bag id 0).
void GmUnequipToBag(u32 agent, u32 equipSlot, i32 bagIndex, u32 place);
// Returns the bag's second value when the item is a bag in use that may
// not move (nothing is sent then), else 0.
u32 GmMoveItem(u32 item, u32 quantity, u32 bagIndex, u32 place);

// The item's protection word as the windows read it: non-zero asks the
// removal confirmation first and marks the item. The item client keeps no
// such word yet (its own record flags say held, named, timed, which every
// held item has), so no item reads as protected.
u32 GmItemProtection(u32 item);

// The dye test: a dye fits the item when the client holds it, it lacks
// item flag 0x200, is no dye itself and lies in the player's inventory.
u32 GmItemIsDyeable(u32 item);
bool GmItemDyeableFrom(bool held, u32 itemFlags, u32 itemType, u32 ownerAgent, u32 player);

// The game view's names for the equip and store requests.
// The equip request drops, with a log line, an agent that is neither the
// player nor a hero any more (a confirmation may be answered after the server
// took the hero away).
void GmItemHelpersEquip(u32 item, u32 agent);
inline u32 GmItemHelpersMove(u32 item, u32 quantity, u32 bagIndex, u32 place) {
    return GmMoveItem(item, quantity, bagIndex, place);
}
