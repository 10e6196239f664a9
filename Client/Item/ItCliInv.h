#pragma once
// Inventories, bags and weapon sets: where the items of a character lie.
// Every operation works on the item context of the calling thread, and
// every change is announced to the inventory windows by a game event
// (ItCliMsg.h). Handlers check what the server names (records present,
// slots free and in range) before calling in here, where a breach is a
// programming error.
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Client/Item/ItCliItem.h"

constexpr u32 ITCLI_BAG_SLOTS = 16;      // bag indexes 0 to 15
constexpr u32 ITCLI_BAG_EQUIPMENT = 16;  // the equipment bag's index
constexpr u32 ITCLI_WEAPON_SETS = 4;
constexpr u32 ITCLI_CARRIED_BAGS = 5;    // bag slots 0 to 4
constexpr u32 ITCLI_EQUIP_SLOT_NONE = 9;
constexpr u32 ITCLI_EQUIP_ENTRIES = 7;
constexpr u32 ITCLI_EQUIP_VALUES = 3;

enum : i32 {
    ITCLI_BAG_CARRIED = 1,
    ITCLI_BAG_EQUIPMENT_TYPE = 2,
    ITCLI_BAG_SPECIAL = 3,
    ITCLI_BAG_STORAGE = 4,
    ITCLI_BAG_SPECIAL_5 = 5,
    ITCLI_BAG_NEW = 7,
};
constexpr u8 ITCLI_TYPE_BAG = 3;
constexpr u8 ITCLI_TYPE_BUNDLE = 6;
constexpr u32 ITCLI_IF_TWO_HANDED = 1u << 21;

// What message 350 tells of an inventory's equipment; the template windows
// copy the count and the seven entries.
struct ItCliEquipEntry {
    u32 slot, itemWord, valueCount;
    u32 values[ITCLI_EQUIP_VALUES];
    u32 colour;
};
struct ItCliEquipDescription {
    u32 count;
    ItCliEquipEntry entries[ITCLI_EQUIP_ENTRIES];
    u32 received;
};
static_assert(sizeof(ItCliEquipDescription) == 4 + 7 * 28 + 4);

struct ItCliWeaponSet {
    ItemClient::CItem* weapon;
    ItemClient::CItem* offhand;
};

struct ItCliInventory {
    u32 id;
    ItemClient::CBag* bags[ITCLI_BAG_SLOTS];
    ItemClient::CBag* equipment;
    ItemClient::CItem* heldBundle;
    u32 storageBags;
    ItCliWeaponSet sets[ITCLI_WEAPON_SETS];
    u32 activeSet;
    ItCliEquipDescription* description;  // owned
    u32 secondary;
    u32 gold;
    u32 storageGold;
    HashNode node;
};

namespace ItemClient {

class CBag {
public:
    i32 type;
    i32 index;
    u32 bagId;
    CItem* container;
    i32 itemCount;
    ItCliInventory* owner;  // null while attached to none
    TArray<CItem*> slots;   // null: free
    u32 number;             // in the bag table
};

}  // namespace ItemClient

struct ItCliInventorySet {
    THash<ItCliInventory> inventories;  // by id
    ItCliInventory* current;            // the last one made not secondary
};

struct ItCliBagTable {
    TArray<ItemClient::CBag*> bags;  // by number
    TArray<u32> freeNumbers;
    TNodePool pool;
};

// --- Inventory set ---------------------------------------------------------
ItCliInventory* ItCliInventoryCreate(u32 id, u32 secondary);
void ItCliInventoryDestroy(u32 id);
ItCliInventory* ItCliInventoryFind(u32 id);
ItCliInventory* ItCliInventoryCurrent();
void ItCliInventoryEmpty(ItCliInventory* inv);
void ItCliInventoryDestroyAll();

// --- Bag table -------------------------------------------------------------
ItemClient::CBag* ItCliBagCreate();
void ItCliBagInit(ItemClient::CBag* bag, i32 type, i32 index, u32 bagId, u32 slotCount,
                  ItemClient::CItem* container);
// Releases the bag's items and container, and its slot in an inventory.
void ItCliBagDestroy(ItemClient::CBag* bag);
ItemClient::CBag* ItCliBagFind(u32 bagId);
void ItCliBagDestroyAll();
// Bag index of a new bag of the type (message 320); -1 for an unknown type.
i32 ItCliBagIndexByType(i32 type, u32 index);

// --- Inventory operations --------------------------------------------------
void ItCliInvAttachBag(ItCliInventory* inv, ItemClient::CBag* bag);
void ItCliInvAttachBagAt(ItCliInventory* inv, ItemClient::CBag* bag, u32 index);
void ItCliInvDetachBag(ItCliInventory* inv, ItemClient::CBag* bag);
void ItCliInvDetachContainerBag(ItCliInventory* inv, ItemClient::CBag* bag);
void ItCliInvPutItem(ItCliInventory* inv, ItemClient::CItem* item, ItemClient::CBag* bag, u32 slot);
void ItCliInvRemoveItem(ItCliInventory* inv, ItemClient::CItem* item, ItemClient::CBag* bag, u32 slot);
void ItCliInvTakeItem(ItCliInventory* inv, ItemClient::CItem* item);
void ItCliInvMoveItem(ItCliInventory* inv, ItemClient::CItem* item, ItemClient::CBag* bag, u32 slot);
void ItCliInvSwapItems(ItCliInventory* inv, ItemClient::CItem* a, ItemClient::CItem* b);
void ItCliInvCompactBag(ItCliInventory* inv, ItemClient::CBag* bag);
// Items of the dropped slots are removed first.
void ItCliInvResizeBag(ItCliInventory* inv, ItemClient::CBag* bag, u32 slotCount);
void ItCliInvSwapBagSlots(ItCliInventory* inv, u32 a, u32 b);
void ItCliInvSetWeaponSet(ItCliInventory* inv, u32 set, ItemClient::CItem* weapon, ItemClient::CItem* offhand);
void ItCliInvSetActiveSet(ItCliInventory* inv, u32 set);
void ItCliInvSetHeldBundle(ItCliInventory* inv, ItemClient::CItem* item);
u32 ItCliInvIsItemActive(const ItCliInventory* inv, const ItemClient::CItem* item);
void ItCliInvRemoveFromWeaponSets(ItCliInventory* inv, ItemClient::CItem* item);
void ItCliInvAddGold(ItCliInventory* inv, u32 delta);
void ItCliInvAddStorageGold(ItCliInventory* inv, u32 delta);
void ItCliInvRequestEquipDescription(ItCliInventory* inv);
// Entries as message 350 carries them: at most seven.
struct ItCliEquipWire {
    u32 slot, itemWord, valueCount;
    u32 values[ITCLI_EQUIP_VALUES];
    u32 colour;
};
void ItCliInvSetEquipDescription(ItCliInventory* inv, u32 count, const ItCliEquipWire* entries);
// Groups: 1 bag slots 0-4, 2 the equipment bag, 3 bag slot 6, 4 bag slots
// 7-15, 5 bag slot 5.
void ItCliInvCollectItems(const ItCliInventory* inv, u32 group, u32* ids, u32 capacity, u32* count);
u32 ItCliInvFindFreeBag(const ItCliInventory* inv);
ItemClient::CItem* ItCliInvFindItemByKey(const ItCliInventory* inv, i32 bagType, u32 key,
                                        const ItemClient::CItem* start);
// Frees the item's bag slot silently.
void ItCliInvDropFromBag(ItemClient::CItem* item);
// Drops every link an inventory or bag keeps to the item, silently: the
// item record is about to go.
void ItCliInvForgetItem(ItemClient::CItem* item);

