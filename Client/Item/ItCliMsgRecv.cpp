// Server-to-client formats of the item set and their handlers. Each handler
// reads a copy of the decoded record: {u32 id, fields}, every integer
// widened to 32 bits, a string(n) as n units terminated by the decoder, a
// list as its count and room for its maximum, a group as its count and its
// repetitions.
#include <bit>
#include <cstring>
#include <iterator>

#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Client/Item/ItCliAssign.h"
#include "Client/Item/ItCliFileTable.h"
#include "Client/Item/ItCliInv.h"
#include "Client/Item/ItCliItem.h"
#include "Client/Item/ItCliMarket.h"
#include "Client/Item/ItCliMsg.h"
#include "Client/Item/ItCliView.h"

using namespace climsg;
using ItemClient::CBag;
using ItemClient::CItem;

namespace {

constexpr u32 kNameUnits = 64;
constexpr MsgFieldDesc kName = Str(kNameUnits);
constexpr MsgFieldDesc kCell = Str(8);

// ---------------------------------------------------------------------------
// Records

struct RecId {
    u32 id;
};
struct RecWord {
    u32 id, a;
};
struct RecPair {
    u32 id, a, b;
};
struct RecTriple {
    u32 id, a, b, c;
};
struct RecQuad {
    u32 id, a, b, c, d;
};
struct RecFive {
    u32 id, a, b, c, d, e;
};
struct RecSix {
    u32 id, a, b, c, d, e, f;
};
struct RecEquip {
    u32 id, inventory, count;
    ItCliEquipWire entries[ITCLI_EQUIP_ENTRIES];
};
struct RecText {
    u32 id, row, column;
    char16_t cells[ITCLI_TEXT_STRINGS][8];
};
struct RecCustomText {
    u32 id, item;
    char16_t text[32];
};
struct RecValues {
    u32 id, a, b, count, values[3];
};
struct RecBase {
    u32 id;
    ItCliBaseData base;
};
struct NameFields {
    u32 nameKey, quantity;
    char16_t nameData[kNameUnits];
    u32 modCount;
    u32 mods[ITCLI_MOD_MAX];
};
struct RecNames {
    u32 id, item;
    NameFields names;
};
struct RecBaseNames {
    u32 id;
    ItCliBaseData base;
    NameFields names;
};

// ---------------------------------------------------------------------------
// Checks of what the server sends

CItem* Named(u32 msg, u32 itemId) {
    CItem* item = ItCliItemFind(itemId);
    if (!item)
        LogPrintfA(2, "ItCliMsg: message %u names item %u, which was never announced", msg, itemId);
    return item;
}

CItem* WithNames(u32 msg, u32 itemId) {
    CItem* item = Named(msg, itemId);
    if (item && !(item->flags & ITCLI_NAMED)) {
        LogPrintfA(2, "ItCliMsg: message %u names item %u, which has no name data", msg, itemId);
        return nullptr;
    }
    return item;
}

bool BaseUsable(u32 msg, const ItCliBaseData& b, const NameFields* names) {
    if ((b.modelFileId & ~ITCLI_FILE_REGISTER) == 0) {
        if (names)
            LogPrintfA(2, "FileId=0, item name=%d. type=%d", i32(names->nameKey), i32(b.itemType));
        else
            LogPrintfA(2, "FileId=0, type=%d", i32(b.itemType));
        return false;
    }
    if (b.itemId >= ITCLI_ITEM_ID_LIMIT) {
        LogPrintfA(2, "ItCliMsg: message %u: item id %u beyond the limit %u", msg, b.itemId, ITCLI_ITEM_ID_LIMIT);
        return false;
    }
    return true;
}

// The name data as a coded string, when it is one.
bool NamesUsable(u32 msg, u32 itemId, const NameFields& n, TextWord (&words)[kNameUnits]) {
    std::memcpy(words, n.nameData, sizeof words);
    if (!TextIsValidCoded(words)) {
        LogPrintfA(2, "ItCliMsg: message %u: name data of item %u is no coded string", msg, itemId);
        return false;
    }
    if (n.modCount && n.mods[n.modCount - 1] == ITCLI_MOD_END) {
        LogPrintfA(2, "ItCliMsg: message %u: modifiers of item %u end in the end word", msg, itemId);
        return false;
    }
    return true;
}

void SetNames(u32 itemId, const NameFields& n, const TextWord* words) {
    ItCliItemSetNameData(itemId, n.nameKey, n.quantity, words, n.modCount, n.mods);
}

// ---------------------------------------------------------------------------
// Item records

void OnAssign(const RecTriple& r) {
    if (!WithNames(r.id, r.a))
        return;
    // Seconds as a float from the wire; NaN and below 0 count as 0.
    float ms = std::bit_cast<float>(r.c) * 1000.0f;
    if (!(ms >= 0.0f))
        ms = 0.0f;
    if (ms > float(ITCLI_ASSIGN_MAX_MS))
        ms = float(ITCLI_ASSIGN_MAX_MS);
    ItCliAssignStart(r.a, MathRoundToUInt(ms), r.b);
}

void OnTextCell(const RecText& r) {
    if (r.row >= ITCLI_TEXT_ROW_LIMIT) {
        LogPrintfA(2, "ItCliMsg: text row %u beyond the limit %u", r.row, ITCLI_TEXT_ROW_LIMIT);
        return;
    }
    const char16_t* strings[ITCLI_TEXT_STRINGS];
    for (u32 i = 0; i < ITCLI_TEXT_STRINGS; ++i)
        strings[i] = r.cells[i];
    ItCliTextTableSet(r.row, r.column, strings);
}

void OnQuantity(const RecPair& r) {
    if (CItem* item = WithNames(r.id, r.a)) {
        ItCliItemSetQuantity(r.a, r.b & 0xFF);
        ItCliItemNotifyChanged(item);
    }
}

void OnCustomText(const RecCustomText& r) {
    if (CItem* item = Named(r.id, r.item)) {
        ItCliItemSetCustomText(r.item, r.text);
        ItCliItemNotifyChanged(item);
    }
}

void OnFile(const RecPair& r) {
    ItCliFileTableRegister(r.a, 1, &r.b);
}

void OnValue(const RecPair& r) {
    if (CItem* item = Named(r.id, r.a)) {
        ItCliItemSetValue(r.a, r.b);
        ItCliItemNotifyChanged(item);
    }
}

void OnValueClear(const RecWord& r) {
    if (CItem* item = Named(r.id, r.a)) {
        ItCliItemSetValue(r.a, 0);
        ItCliItemNotifyChanged(item);
    }
}

void OnAssignEnd(const RecPair& r) {
    CItem* item = Named(r.id, r.a);
    if (!item)
        return;
    ItCliAssignEnd(r.a);
    item->data.itemFlags &= ~ITCLI_IF_BIT13;
    if (item->agentId)
        ItCliGetViewOps()->setItemValue(item->agentId, r.b);
}

void OnKind(const RecPair& r) {
    if (CItem* item = Named(r.id, r.a))
        item->kind = u8(r.b);
}

// Messages 352 to 356: base data, with name data when `names` is given;
// `replace` destroys an existing item first and announces nothing.
void Apply(u32 msg, const ItCliBaseData& base, const NameFields* names, bool replace) {
    TextWord words[kNameUnits];
    if (!BaseUsable(msg, base, names) || (names && !NamesUsable(msg, base.itemId, *names, words)))
        return;
    if (replace && ItCliItemFind(base.itemId)) {
        ItCliItemDestroy(base.itemId);
        ItCliMarketRemoveItem(base.itemId);
    }
    u32 existed = 0;
    ItCliItemSetBase(&base, &existed);
    // Subscribers of a file notice sent meanwhile have had their turn: the
    // record is looked up again.
    if (names && ItCliItemFind(base.itemId))
        SetNames(base.itemId, *names, words);
    CItem* item = ItCliItemFind(base.itemId);
    if (item && existed && !replace)
        ItCliItemNotifyChanged(item);
}

void OnBase(const RecBase& r) {
    Apply(r.id, r.base, nullptr, false);
}

void OnBaseReplace(const RecBase& r) {
    Apply(r.id, r.base, nullptr, true);
}

void OnNames(const RecNames& r) {
    TextWord words[kNameUnits];
    if (Named(r.id, r.item) && NamesUsable(r.id, r.item, r.names, words))
        SetNames(r.item, r.names, words);
}

void OnBaseNames(const RecBaseNames& r) {
    Apply(r.id, r.base, &r.names, false);
}

void OnBaseNamesReplace(const RecBaseNames& r) {
    Apply(r.id, r.base, &r.names, true);
}

// ---------------------------------------------------------------------------
// Messages the windows interpret: a broadcast each

void OnValue311(const RecWord& r) {
    CliBroadcast(ITCLI_EVENT_VALUE, {r.a});
}
void OnPair312(const RecPair& r) {
    CliBroadcast(ITCLI_EVENT_PAIR, {r.a, r.b});
}
void OnKindValue(const RecPair& r) {
    if (r.a == 3)
        CliBroadcast(ITCLI_EVENT_KIND_VALUE, {0, r.b});
}
void OnIgnored(const RecTriple&) {}
void OnTriple342(const RecTriple& r) {
    CliBroadcast(ITCLI_EVENT_TRIPLE_342, {r.a, r.b, r.c});
}
void OnMatch349(const RecPair& r) {
    if (r.a != 0 && r.a == r.b)
        CliBroadcast(ITCLI_EVENT_ITEM_MATCH, {r.a});
}
// The three value slots whatever the count (the decoder zeroes unused ones).
void OnValues357(const RecValues& r) {
    CliBroadcast(ITCLI_EVENT_VALUES_357, {r.a, r.b, r.values[0], r.values[1], r.values[2]});
}
void OnValues364(const RecValues& r) {
    CliBroadcast(ITCLI_EVENT_VALUES_364, {r.a, r.b, r.values[0], r.values[1], r.values[2]});
}
template <u32 Code>
void OnSignal(const RecId&) {
    CliBroadcast(Code);
}
template <u32 Code>
void OnByte(const RecWord& r) {
    CliBroadcast(Code, {r.a});
}
void OnPair363(const RecPair& r) {
    CliBroadcast(ITCLI_EVENT_PAIR_363, {r.a, r.b});
}

// ---------------------------------------------------------------------------
// Inventories, bags and market lists. Every check comes before the first
// change, so a refused message leaves every table as it was.

ItCliInventory* Inventory(u32 msg, u32 id) {
    ItCliInventory* inv = ItCliInventoryFind(id);
    if (!inv)
        LogPrintfA(2, "ItCliMsg: message %u names inventory %u, which does not exist", msg, id);
    return inv;
}

CBag* Bag(u32 msg, u32 bagId) {
    CBag* bag = ItCliBagFind(bagId);
    if (!bag)
        LogPrintfA(2, "ItCliMsg: message %u names bag %u, which does not exist", msg, bagId);
    return bag;
}

bool Refuse(u32 msg, const char* why) {
    LogPrintfA(2, "ItCliMsg: message %u refused: %s", msg, why);
    return false;
}

// A slot of the bag that can take the item (free, or the item's own).
bool SlotFits(u32 msg, const CBag* bag, u32 slot, const CItem* item) {
    if (slot >= bag->slots.Count())
        return Refuse(msg, "slot beyond the bag");
    if (bag->slots[slot] && bag->slots[slot] != item)
        return Refuse(msg, "slot occupied");
    return true;
}

// Null for item id 0 or one the table does not hold.
CItem* Optional(u32 itemId) {
    return itemId ? ItCliItemFind(itemId) : nullptr;
}

// The bag the message replaces, when it has the id.
void DestroyBagWithId(u32 bagId) {
    if (CBag* old = ItCliBagFind(bagId))
        ItCliBagDestroy(old);
}

// Whether the place a bag of the type takes at the index is free once the
// bag with `bagId` is gone (an index beyond the bag slots takes none).
bool BagSlotFree(const ItCliInventory* inv, i32 type, u32 index, u32 bagId) {
    const CBag* there = type == ITCLI_BAG_EQUIPMENT_TYPE ? inv->equipment
                        : index < ITCLI_BAG_SLOTS        ? inv->bags[index]
                                                         : nullptr;
    return !there || there->bagId == bagId;
}

void OnPutItem(const RecQuad& r) {
    CItem* item = Named(r.id, r.b);
    CBag* bag = item ? Bag(r.id, r.c) : nullptr;
    ItCliInventory* inv = bag ? Inventory(r.id, r.a) : nullptr;
    if (!inv || !SlotFits(r.id, bag, r.d, nullptr))
        return;
    if (item->holdingBag)
        return void(Refuse(r.id, "item lies in another slot"));
    ItCliInvPutItem(inv, item, bag, r.d);
    if (ItCliItemFind(r.b) == item && (item->data.itemFlags & ITCLI_IF_COMPOSITE))
        ItCliFileTableRequestComposite(item->data.modelFileId);
}

void OnBagCreate(const RecSix& r) {
    const i32 type = i32(r.b);
    const i32 index = ItCliBagIndexByType(type, r.c);
    if (index < 0)
        return void(Refuse(r.id, "unknown bag type"));
    ItCliInventory* inv = Inventory(r.id, r.a);
    if (!inv)
        return;
    if (!BagSlotFree(inv, type, u32(index), r.d))
        return void(Refuse(r.id, "bag slot occupied"));
    DestroyBagWithId(r.d);
    CItem* container = Optional(r.f);
    CBag* bag = ItCliBagCreate();
    ItCliBagInit(bag, type, index, r.d, r.e, container);
    if (container)
        container->flags |= ITCLI_HELD;
    ItCliInvAttachBag(inv, bag);
}

void OnGold(const RecPair& r) {
    if (ItCliInventory* inv = Inventory(r.id, r.a))
        ItCliInvAddGold(inv, r.b);
}

void OnStorageGold(const RecPair& r) {
    if (ItCliInventory* inv = Inventory(r.id, r.a))
        ItCliInvAddStorageGold(inv, r.b);
}

void OnGoldSpent(const RecPair& r) {
    if (ItCliInventory* inv = Inventory(r.id, r.a))
        ItCliInvAddGold(inv, 0u - r.b);
}

void OnStorageGoldSpent(const RecPair& r) {
    if (ItCliInventory* inv = Inventory(r.id, r.a))
        ItCliInvAddStorageGold(inv, 0u - r.b);
}

void OnInventoryDestroy(const RecWord& r) {
    if (Inventory(r.id, r.a))
        ItCliInventoryDestroy(r.a);
}

void OnBagCompact(const RecPair& r) {
    CBag* bag = Bag(r.id, r.b);
    if (ItCliInventory* inv = bag ? Inventory(r.id, r.a) : nullptr)
        ItCliInvCompactBag(inv, bag);
}

void OnInventoryCreate(const RecPair& r) {
    if (ItCliInventoryFind(r.a))
        return void(Refuse(r.id, "inventory exists"));
    ItCliInventoryCreate(r.a, r.b);
}

void OnInventoryDrop(const RecWord& r) {
    if (ItCliInventoryFind(r.a))
        ItCliInventoryDestroy(r.a);
}

void OnBagAttachAt(const RecFive& r) {
    ItCliInventory* inv = Inventory(r.id, r.a);
    if (!inv)
        return;
    if (r.b >= ITCLI_BAG_SLOTS)
        return void(Refuse(r.id, "bag index beyond the bag slots"));
    if (!BagSlotFree(inv, ITCLI_BAG_CARRIED, r.b, r.c))
        return void(Refuse(r.id, "bag slot occupied"));
    CItem* container = Named(r.id, r.e);
    if (!container)
        return;
    ItCliInvTakeItem(inv, container);
    // Subscribers of the removal have had their turn: look everything up
    // again.
    if (ItCliItemFind(r.e) != container || ItCliInventoryFind(r.a) != inv || !BagSlotFree(inv, ITCLI_BAG_CARRIED, r.b, r.c))
        return;
    DestroyBagWithId(r.c);
    CBag* bag = ItCliBagCreate();
    ItCliBagInit(bag, ITCLI_BAG_CARRIED, i32(r.b), r.c, r.d, container);
    ItCliInvAttachBagAt(inv, bag, r.b);
}

void OnWeaponSet(const RecQuad& r) {
    ItCliInventory* inv = Inventory(r.id, r.a);
    if (!inv)
        return;
    if (r.b >= ITCLI_WEAPON_SETS)
        return void(Refuse(r.id, "weapon set beyond 3"));
    ItCliInvSetWeaponSet(inv, r.b, Optional(r.c), Optional(r.d));
}

void OnActiveSet(const RecPair& r) {
    ItCliInventory* inv = Inventory(r.id, r.a);
    if (!inv)
        return;
    if (r.b >= ITCLI_WEAPON_SETS)
        return void(Refuse(r.id, "weapon set beyond 3"));
    ItCliInvSetActiveSet(inv, r.b);
}

void OnBagResize(const RecTriple& r) {
    CBag* bag = Bag(r.id, r.b);
    if (ItCliInventory* inv = bag ? Inventory(r.id, r.a) : nullptr)
        ItCliInvResizeBag(inv, bag, r.c);
}

void OnMoveItem(const RecQuad& r) {
    CItem* item = Named(r.id, r.b);
    CBag* bag = item ? Bag(r.id, r.c) : nullptr;
    ItCliInventory* inv = bag ? Inventory(r.id, r.a) : nullptr;
    if (inv && SlotFits(r.id, bag, r.d, item))
        ItCliInvMoveItem(inv, item, bag, r.d);
}

void OnBagSlotsSwap(const RecTriple& r) {
    if (r.b == r.c)
        return;
    ItCliInventory* inv = Inventory(r.id, r.a);
    if (!inv)
        return;
    if (r.b >= ITCLI_CARRIED_BAGS || r.c >= ITCLI_CARRIED_BAGS)
        return void(Refuse(r.id, "bag slot beyond 4"));
    if (!inv->bags[r.b])
        return void(Refuse(r.id, "bag slot A empty"));
    ItCliInvSwapBagSlots(inv, r.b, r.c);
}

void OnTakeItem(const RecPair& r) {
    CItem* item = Optional(r.b);
    if (!item)
        return;
    if (!(item->flags & ITCLI_HELD))
        return void(Refuse(r.id, "item not held"));
    if (ItCliInventory* inv = Inventory(r.id, r.a))
        ItCliInvTakeItem(inv, item);
}

void OnBagDetach(const RecPair& r) {
    CBag* bag = Bag(r.id, r.b);
    ItCliInventory* inv = bag ? Inventory(r.id, r.a) : nullptr;
    if (!inv)
        return;
    if (bag->type == ITCLI_BAG_EQUIPMENT_TYPE ? inv->equipment != bag
                                              : bag->index < 0 || bag->index >= i32(ITCLI_BAG_SLOTS) ||
                                                    inv->bags[bag->index] != bag)
        return void(Refuse(r.id, "bag not attached to the inventory"));
    // The bag and its container part for good.
    if (CItem* container = bag->container) {
        if (container->providedBag == bag)
            container->providedBag = nullptr;
        bag->container = nullptr;
    }
    ItCliInvDetachBag(inv, bag);
}

void OnHeldBundle(const RecPair& r) {
    if (ItCliInventory* inv = Inventory(r.id, r.a))
        ItCliInvSetHeldBundle(inv, Optional(r.b));
}

void OnSwapItems(const RecTriple& r) {
    CItem* a = Named(r.id, r.b);
    CItem* b = a ? Named(r.id, r.c) : nullptr;
    ItCliInventory* inv = b ? Inventory(r.id, r.a) : nullptr;
    if (!inv)
        return;
    if (a == b)
        return void(Refuse(r.id, "an item swapped with itself"));
    if (!a->holdingBag || !b->holdingBag)
        return void(Refuse(r.id, "swapped item not in a bag"));
    ItCliInvSwapItems(inv, a, b);
}

void OnContainerPut(const RecQuad& r) {
    ItCliInventory* inv = Inventory(r.id, r.a);
    CItem* item = inv ? Named(r.id, r.b) : nullptr;
    CBag* bag = item ? Bag(r.id, r.c) : nullptr;
    if (!bag)
        return;
    CBag* provided = item->providedBag;
    if (!provided || provided->index < 0 || provided->index >= i32(ITCLI_CARRIED_BAGS) ||
        inv->bags[provided->index] != provided)
        return void(Refuse(r.id, "the item's bag is not in bag slots 0 to 4"));
    if (item->holdingBag)
        return void(Refuse(r.id, "item lies in another slot"));
    if (!SlotFits(r.id, bag, r.d, nullptr))
        return;
    ItCliInvDetachContainerBag(inv, provided);
    if (ItCliItemFind(r.b) != item || ItCliBagFind(r.c) != bag || ItCliInventoryFind(r.a) != inv)
        return;
    if (item->providedBag == provided) {
        provided->container = nullptr;
        item->providedBag = nullptr;
    }
    if (SlotFits(r.id, bag, r.d, nullptr) && !item->holdingBag)
        ItCliInvPutItem(inv, item, bag, r.d);
}

void OnMarketStage(const RecQuad& r) {
    ItCliMarketStage(r.a, r.b, r.c, r.d);
}

void OnMarketCommit(const RecPair& r) {
    if (r.a >= ITCLI_MARKET_LISTS)
        return void(Refuse(r.id, "market list beyond 5"));
    ItCliMarketCommit(r.a, r.b);
}

void OnEquipDescription(const RecEquip& r) {
    if (ItCliInventory* inv = ItCliInventoryFind(r.inventory))
        ItCliInvSetEquipDescription(inv, r.count, r.entries);
}

void OnDestroy(const RecPair& r) {
    const u32 a = r.a, b = r.b;
    if (a && a == b) {
        CliBroadcast(ITCLI_EVENT_ITEM_SAME, {a});
        return;
    }
    if (b) {
        CItem* item = Named(r.id, b);
        if (!item)
            return;
        if (CBag* holder = item->holdingBag; holder && holder->owner) {
            ItCliInvTakeItem(holder->owner, item);
            item = ItCliItemFind(b);
        }
        if (item) {
            ItCliItemDestroy(b);
            CliBroadcast(ITCLI_EVENT_ITEM_DESTROYED, {b});
        }
    }
    if (a)
        CliBroadcast(ITCLI_EVENT_ITEM_A, {a});
}

void OnViewNotice(const RecPair& r) {
    ItCliGetViewOps()->itemNotice(r.a, r.b);
}

// ---------------------------------------------------------------------------
// Formats

constexpr u32 kAssign[] = {310, kU32, kU16, kU32};
constexpr u32 kValue311[] = {311, kU32};
constexpr u32 kPair312[] = {312, kU32, kU32};
constexpr u32 kTextCell[] = {313, kU32, kU8, kCell, kCell, kCell, kCell};
constexpr u32 kQuantity[] = {314, kU32, kU32};
constexpr u32 kCustomText[] = {315, kU32, Str(32)};
constexpr u32 kFile[] = {316, kU32, kU32};
constexpr u32 kKindValue[] = {317, kU8, kU32};
constexpr u32 kIgnored[] = {318, kU32, kU16, kU8};
constexpr u32 kPutItem[] = {319, kU16, kU32, kU16, kU8};
constexpr u32 kBagCreate[] = {320, kU16, kU8, kU8, kU16, kU8, kU32};
constexpr u32 kGoldAdd[] = {321, kU16, kU32};
constexpr u32 kStorageGoldAdd[] = {322, kU16, kU32};
constexpr u32 kInventoryDestroy[] = {323, kU16};
constexpr u32 kBagCompact[] = {324, kU16, kU16};
constexpr u32 kInventoryCreate[] = {325, kU16, kU8};
constexpr u32 kInventoryDrop[] = {326, kU16};
constexpr u32 kBagAttachAt[] = {327, kU16, kU8, kU16, kU8, kU32};
constexpr u32 kWeaponSet[] = {328, kU16, kU8, kU32, kU32};
constexpr u32 kActiveSet[] = {329, kU16, kU8};
constexpr u32 kBagResize[] = {330, kU16, kU16, kU8};
constexpr u32 kMoveItem[] = {332, kU16, kU32, kU16, kU8};
constexpr u32 kBagSlotsSwap[] = {333, kU16, kU8, kU8};
constexpr u32 kTakeItem[] = {334, kU16, kU32};
constexpr u32 kBagDetach[] = {335, kU16, kU16};
constexpr u32 kGoldSub[] = {336, kU16, kU32};
constexpr u32 kStorageGoldSub[] = {337, kU16, kU32};
constexpr u32 kHeldBundle[] = {338, kU16, kU32};
constexpr u32 kSwapItems[] = {339, kU16, kU32, kU32};
constexpr u32 kContainerPut[] = {341, kU16, kU32, kU16, kU8};
constexpr u32 kTriple342[] = {342, kU32, kU8, kU8};
constexpr u32 kValue[] = {343, kU32, kU32};
constexpr u32 kValueClear[] = {344, kU32};
constexpr u32 kMarketStage[] = {345, kU32, kU32, kU32, kU32};
constexpr u32 kMarketCommit[] = {346, kU8, kU8};
constexpr u32 kAssignEnd[] = {347, kU32, kU16};
constexpr u32 kKind[] = {348, kU32, kU8};
constexpr u32 kMatch349[] = {349, kU32, kU32};
constexpr u32 kEquipDescription[] = {350, kU16, Group(7), kU8, kU16, kU8, kU16, kU16, kU16, kU16};
constexpr u32 kDestroy[] = {351, kU32, kU32};
#define ITCLI_BASE_FIELDS kU32, kU32, kU8, kU8, kU16, kU16, kU8, kU32, kU32
#define ITCLI_NAME_FIELDS kU32, kU32, kName, Group(ITCLI_MOD_MAX), kU32
constexpr u32 kBase[] = {352, ITCLI_BASE_FIELDS};
constexpr u32 kBaseReplace[] = {353, ITCLI_BASE_FIELDS};
constexpr u32 kNames[] = {354, kU32, ITCLI_NAME_FIELDS};
constexpr u32 kBaseNames[] = {355, ITCLI_BASE_FIELDS, ITCLI_NAME_FIELDS};
constexpr u32 kBaseNamesReplace[] = {356, ITCLI_BASE_FIELDS, ITCLI_NAME_FIELDS};
#undef ITCLI_BASE_FIELDS
#undef ITCLI_NAME_FIELDS
constexpr u32 kValues357[] = {357, kU16, kU32, List32(3), kData};
constexpr u32 kSignal358[] = {358};
constexpr u32 kSignal359[] = {359};
constexpr u32 kSignal360[] = {360};
constexpr u32 kByte361[] = {361, kU8};
constexpr u32 kViewValue[] = {362, kU16, kU16};
constexpr u32 kPair363[] = {363, kU8, kU32};
constexpr u32 kValues364[] = {364, kU16, kU32, List32(3), kData};
constexpr u32 kSignal365[] = {365};
constexpr u32 kSignal366[] = {366};
constexpr u32 kByte367[] = {367, kU8};

const CliRecvDef kRecvs[] = {
    CliRecvEntry<RecTriple, OnAssign>(kAssign),
    CliRecvEntry<RecWord, OnValue311>(kValue311),
    CliRecvEntry<RecPair, OnPair312>(kPair312),
    CliRecvEntry<RecText, OnTextCell>(kTextCell),
    CliRecvEntry<RecPair, OnQuantity>(kQuantity),
    CliRecvEntry<RecCustomText, OnCustomText>(kCustomText),
    CliRecvEntry<RecPair, OnFile>(kFile),
    CliRecvEntry<RecPair, OnKindValue>(kKindValue),
    CliRecvEntry<RecTriple, OnIgnored>(kIgnored),
    CliRecvEntry<RecQuad, OnPutItem>(kPutItem),
    CliRecvEntry<RecSix, OnBagCreate>(kBagCreate),
    CliRecvEntry<RecPair, OnGold>(kGoldAdd),
    CliRecvEntry<RecPair, OnStorageGold>(kStorageGoldAdd),
    CliRecvEntry<RecWord, OnInventoryDestroy>(kInventoryDestroy),
    CliRecvEntry<RecPair, OnBagCompact>(kBagCompact),
    CliRecvEntry<RecPair, OnInventoryCreate>(kInventoryCreate),
    CliRecvEntry<RecWord, OnInventoryDrop>(kInventoryDrop),
    CliRecvEntry<RecFive, OnBagAttachAt>(kBagAttachAt),
    CliRecvEntry<RecQuad, OnWeaponSet>(kWeaponSet),
    CliRecvEntry<RecPair, OnActiveSet>(kActiveSet),
    CliRecvEntry<RecTriple, OnBagResize>(kBagResize),
    CliRecvEntry<RecQuad, OnMoveItem>(kMoveItem),
    CliRecvEntry<RecTriple, OnBagSlotsSwap>(kBagSlotsSwap),
    CliRecvEntry<RecPair, OnTakeItem>(kTakeItem),
    CliRecvEntry<RecPair, OnBagDetach>(kBagDetach),
    CliRecvEntry<RecPair, OnGoldSpent>(kGoldSub),
    CliRecvEntry<RecPair, OnStorageGoldSpent>(kStorageGoldSub),
    CliRecvEntry<RecPair, OnHeldBundle>(kHeldBundle),
    CliRecvEntry<RecTriple, OnSwapItems>(kSwapItems),
    CliRecvEntry<RecQuad, OnContainerPut>(kContainerPut),
    CliRecvEntry<RecTriple, OnTriple342>(kTriple342),
    CliRecvEntry<RecPair, OnValue>(kValue),
    CliRecvEntry<RecWord, OnValueClear>(kValueClear),
    CliRecvEntry<RecQuad, OnMarketStage>(kMarketStage),
    CliRecvEntry<RecPair, OnMarketCommit>(kMarketCommit),
    CliRecvEntry<RecPair, OnAssignEnd>(kAssignEnd),
    CliRecvEntry<RecPair, OnKind>(kKind),
    CliRecvEntry<RecPair, OnMatch349>(kMatch349),
    CliRecvEntry<RecEquip, OnEquipDescription>(kEquipDescription),
    CliRecvEntry<RecPair, OnDestroy>(kDestroy),
    CliRecvEntry<RecBase, OnBase>(kBase),
    CliRecvEntry<RecBase, OnBaseReplace>(kBaseReplace),
    CliRecvEntry<RecNames, OnNames>(kNames),
    CliRecvEntry<RecBaseNames, OnBaseNames>(kBaseNames),
    CliRecvEntry<RecBaseNames, OnBaseNamesReplace>(kBaseNamesReplace),
    CliRecvEntry<RecValues, OnValues357>(kValues357),
    CliRecvEntry<RecId, OnSignal<ITCLI_EVENT_SIGNAL_358>>(kSignal358),
    CliRecvEntry<RecId, OnSignal<ITCLI_EVENT_SIGNAL_359>>(kSignal359),
    CliRecvEntry<RecId, OnSignal<ITCLI_EVENT_SIGNAL_360>>(kSignal360),
    CliRecvEntry<RecWord, OnByte<ITCLI_EVENT_BYTE_361>>(kByte361),
    CliRecvEntry<RecPair, OnViewNotice>(kViewValue),
    CliRecvEntry<RecPair, OnPair363>(kPair363),
    CliRecvEntry<RecValues, OnValues364>(kValues364),
    CliRecvEntry<RecId, OnSignal<ITCLI_EVENT_SIGNAL_365>>(kSignal365),
    CliRecvEntry<RecId, OnSignal<ITCLI_EVENT_SIGNAL_366>>(kSignal366),
    CliRecvEntry<RecWord, OnByte<ITCLI_EVENT_BYTE_367>>(kByte367),
};
static_assert(std::size(kRecvs) == ITCLI_MSG_RECV_COUNT);

}  // namespace

const CliRecvDef* ItCliMsgRecvTable() {
    return kRecvs;
}
