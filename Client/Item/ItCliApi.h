#pragma once
// What the windows read of items, bags and the current inventory, and the
// item requests they send. Every function works on the item context of the
// calling thread.
//
// Queries that name an item need an item the client holds (a window asking
// for another is a programming error); ItCliItemExists tells first.
// Requests check everything they are handed, since a window may hold an id
// the server has since withdrawn: a refused request sends nothing, logs a
// line and returns 0; a sent one returns 1.
#include "Base/rtl/Array.h"
#include "Client/Item/ItCliInv.h"
#include "Client/Item/ItCliItem.h"

constexpr u32 ITCLI_CHOICE_MAX = 17;
constexpr u32 ITCLI_CREATION_A_LIMIT = 9;
constexpr u32 ITCLI_CREATION_B_LIMIT = 14;
constexpr u32 ITCLI_PVP_ITEM_MAX = 339;
constexpr u32 ITCLI_PVP_UPGRADE_MAX = 389;
constexpr u32 ITCLI_PVP_B_MAX = 9;
constexpr u32 ITCLI_IF_BIT6 = 1u << 6;
constexpr u32 ITCLI_IF_NOT_PLAIN = 1u << 7;
constexpr u32 ITCLI_IF_CUSTOMIZABLE = 1u << 25;
constexpr u32 ITCLI_IF_PVP = 1u << 28;
constexpr u8 ITCLI_TYPE_UPGRADE = 8;
constexpr u32 ITCLI_MOD_UPGRADE_GROUP = 603;  // argument: the type group an upgrade fits
constexpr u32 ITCLI_MOD_PVP_ITEM = 630;       // value: the PvP item row
constexpr u32 ITCLI_BAG_INDEX_ANY = 0xFFFFFFFFu;  // -1: the first carried bag with room

// --- Items -----------------------------------------------------------------
u32 ItCliItemExists(u32 item);  // never fatal
const ItCliItemData* ItCliGetItem(u32 item);
u32 ItCliGetItemQuantity(u32 item);
u32 ItCliGetItemFlags(u32 item);
u32 ItCliIsItemHeld(u32 item);
u32 ItCliGetItemSlot(u32 item);
u32 ItCliGetItemBagIndex(u32 item);   // ITCLI_BAG_SLOTS when in no bag
u32 ItCliGetItemEquipSlot(u32 item);  // ITCLI_EQUIP_SLOT_NONE outside the equipment bag
u32 ItCliGetItemWeaponSets(u32 item);
u32 ItCliGetItemColour(u32 item);
u32 ItCliGetItemColourByte(u32 item);
// These need name data.
u32 ItCliGetItemKind(u32 item);
u32 ItCliHasCustomText(u32 item);
u32 ItCliGetItemSlotMask(u32 item);
u32 ItCliIsItemEquippable(u32 item);
u32 ItCliIsItemPlain(u32 item);
// 0 for an id the client does not hold.
u32 ItCliGetItemOwnerInventory(u32 item);
void ItCliGetContainerInfo(u32 item, u32* bagIndex, u32* itemCount);
// Never fatal: 0 and key 0 when the item is missing or unnamed.
u32 ItCliGetNameKey(u32 item, u32* key);
u32 ItCliGetNameKeyFlagged(u32 item, u32* key);
u32 ItCliGetItemText(u32 item, u32 column, const char16_t* out[ITCLI_TEXT_STRINGS]);
u32 ItCliGetItemTypeSlot(u32 itemType);

// Both need name data: the upgrade is of type 8, of no kind or the
// target's, its family fits the target and its modifier 603 names a type
// group the target belongs to.
u32 ItCliUpgradeFits(u32 target, u32 upgrade);
// Needs name data: the PvP item row (modifier 630) of an item with item
// flags bit 28 when that row is in use, else 0.
u32 ItCliGetPvpItemId(u32 item);
// Modifier 633 of a PvP item row (0-339): its argument and low byte and 1;
// else those of the row's last modifier 1, or 51 and 0, and 0.
u32 ItCliGetPvpItemModifier(u32 pvpItem, u32* argument, u32* lowByte);

// The modifier queries of the windows: 647, 648, 603, 587, 598, 592, 606
// and 614, each with its form and default; other ids are fatal.
u32 ItCliGetItemModifier(u32 item, u32 modId);
// Modifier 590: the value or 14, and the value or 0 in *out.
u32 ItCliGetItemModifier590(u32 item, u32* out);
// Customisation, never fatal (0 for an id the client lacks): an item is
// customised once it carries its owner's custom text; one with item flag
// 0x2000000 that is not yet customised may be.
u32 ItCliItemIsCustomized(u32 item);
u32 ItCliItemCanCustomize(u32 item);
// The profession the item belongs to: its second type byte, 11 for none.
u32 ItCliGetItemProfession(u32 item);

// The craft recipe of an item (1513: none) and the factor its material
// counts take (0 without a recipe), read from the base data's 16-bit
// field and byte that also serve as the colour.
u32 ItCliGetItemRecipeId(u32 item);
u32 ItCliGetItemRecipeFactor(u32 item);

// Names, through the item-name composer; all need name data. Results stay
// valid until the next composition on this thread or the next recycling of
// the text buffers. Flags bit 1 picks form 1 over form 2; on the detail,
// bit 2 appends the custom text and bit 4 the suffix of item flags bit 30.
// A quantity of 0 means the item's own.
const TextWord* ItCliGetItemName(u32 item, u32 flags, u32 quantity);
void ItCliComposeItemName(u32 item, u32 flags, u32 quantity, u32 extra, const TextWord** name,
                          const TextWord** detail);
const TextWord* ItCliGetItemDetailName(u32 item, u32 flags, u32 extra);
// Rows of the PvP item (0-339) and PvP upgrade (0-389) tables.
void ItCliComposePvpItemName(u32 pvpItem, u32 flags, const TextWord** name, const TextWord** detail);
void ItCliComposePvpUpgradeName(u32 upgrade, u32 flags, u32 modCount, const u32* mods, const TextWord** name,
                                const TextWord** detail);

// Subsystem 4's money text: thousands and units.
const TextWord* ItCliFormatMoney(u32 amount, bool shortForm);

// --- The current inventory -------------------------------------------------
// All but ItCliHasInventory need a current inventory.
u32 ItCliHasInventory();
u32 ItCliGetInventoryId();
u32 ItCliGetGoldCharacter();
u32 ItCliGetGoldStorage();
u32 ItCliGetStorageBagCount();
u32 ItCliGetActiveWeaponSet();
// The offhand reads 0 while the weapon is two-handed.
void ItCliGetWeaponSet(u32 set, u32* weapon, u32* offhand);
// The named inventory must exist.
u32 ItCliGetEquippedItem(u32 inventory, u32 equipSlot, u32* active);
u32 ItCliGetBagId(i32 bagIndex);  // -1 gives 0
u32 ItCliGetBagType(u32 bagIndex);
u32 ItCliGetBagItemId(u32 bagIndex);
u32 ItCliGetBagSlotCount(u32 bagIndex);
// One entry per slot, 0 for a free one; returns the slot count.
u32 ItCliGetBagItems(u32 bagIndex, TArray<u32>* ids);
void ItCliGetInventoryItems(u32 inventory, u32 capacity, u32* ids, u32* count);
u32 ItCliFindItemByKey(u32 key, u32 startItem);
u32 ItCliIsValidSlotIndex(u32 value);
u32 ItCliGetEquipDescription(u32 inventory, u8 out[200]);
u32 ItCliHasEquipDescription(u32 inventory);
u32 ItCliRequestEquipDescription(u32 inventory);

// --- Requests --------------------------------------------------------------
u32 ItCliSendItemRequest(u32 item);
u32 ItCliSendItemPair(u32 item, u32 second, u32 value);
u32 ItCliSendItemChoice(u32 item, u32 choice, u32 bagIndex, u32 value);
u32 ItCliSendItemTrash(u32 item);
u32 ItCliSendItemOnItems(u32 item, u32 count, const u32* targets);
u32 ItCliSendBagEquip(u32 bagItem, u32 bagIndex);
u32 ItCliSendItemOnItem(u32 item, u32 target);
u32 ItCliSendItemValue(u32 item, u32 value);
u32 ItCliSendItemCommand(u32 item);
u32 ItCliMoveItem(u32 item, u32 bagIndex, u32 slot);
u32 ItCliMoveItemQuantity(u32 item, u32 quantity, u32 bagIndex, u32 slot);
u32 ItCliSendBagRequest(u32 bagIndex);
u32 ItCliSendBagValue(i32 bagIndex, i32 value);
u32 ItCliSendInventoryItems(u32 itemA, u32 inventory, u32 itemB);
u32 ItCliSendSignalA();
u32 ItCliSendSignalB();
u32 ItCliSendSignalC();
u32 ItCliSendSignalD();
u32 ItCliSendSignalE();
u32 ItCliSendByte(u32 value);
u32 ItCliSetGoldBalances(u32 gold, u32 storageGold);
u32 ItCliSendBagItemTarget(u32 bagItem, u32 bagIndex, u32 value);
u32 ItCliSendItemSelect(u32 item);
u32 ItCliSendItemByte(u32 value, u32 item);
u32 ItCliSendInventoryItem(u32 inventory, u32 item);
u32 ItCliSendCreationChoice(u32 a, u32 b);
u32 ItCliCreatePvpItem(u32 inventory, u32 pvpItem, u32 count, const u32* upgrades, u32 a, u32 b, u32 c);
