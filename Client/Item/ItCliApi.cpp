/*
 * Answers what windows ask about items, bags and the current inventory, and turns their actions
 * into messages to the server. Queries look the id up in the client's item or inventory tables and
 * read the record found; most assert when it is missing, while a few return 0 instead. Requests
 * take the softer path: ids, indexes and limits are checked first, a failed check returns 0, and
 * only then is an ItCliMsgSend function called. Moves and bag requests change no record here; they
 * only send. Name queries share the composer and the three output arrays of the thread's item
 * context, so each composition replaces the text of the one before.
 */
#include "Client/Item/ItCliApi.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliMsg.h"
#include "Text/ConstItem.h"
#include "Text/ItemName.h"

using ItemClient::CBag;
using ItemClient::CItem;

namespace {

// Lookup for queries: a missing id asserts, so callers use the result without a null test.
// Requests go through Held instead, which logs and lets them return 0.
CItem* Item(u32 id) {
    CItem* item = ItCliItemFind(id);
    ASSERT_MSG(item, "ItCliApi: no such item");
    return item;
}

// Adds to Item the demand that ITCLI_NAMED is set. Callers that read kind, name forms or modifiers
// come through here, so a record announced without name data stops at the assert rather than being
// read.
CItem* NamedItem(u32 id) {
    CItem* item = Item(id);
    ASSERT_MSG(item->flags & ITCLI_NAMED, "ItCliApi: item without name data");
    return item;
}

ItCliInventory* Current() {
    ItCliInventory* inv = ItCliInventoryCurrent();
    ASSERT_MSG(inv, "ItCliApi: no current inventory");
    return inv;
}

ItCliInventory* Inventory(u32 id) {
    ItCliInventory* inv = ItCliInventoryFind(id);
    ASSERT_MSG(inv, "ItCliApi: no such inventory");
    return inv;
}

// The index must be in range, but a valid index may have no bag behind it. The result is then
// null, and each caller turns that into its own empty answer.
const CBag* CurrentBag(u32 bagIndex) {
    ASSERT_MSG(bagIndex < ITCLI_BAG_SLOTS, "ItCliApi: bag index beyond 15");
    return Current()->bags[bagIndex];
}

// A null pointer and an empty string both count as no text.
u32 HasText(const CItem* item) {
    return item->customText && item->customText[0] ? 1 : 0;
}

// A refused request: one line naming what was wrong.
template <class... A>
u32 Refuse(const char* format, A... args) {
    // Returning 0 lets a request log and fail in one statement, as "return Refuse(...)".
    LogPrintfA(2, format, args...);
    return 0;
}

// Once this returns true, a second ItCliItemFind on the same id needs no null test; Move and the
// bag requests rely on that.
bool Held(u32 item, const char* request) {
    if (ItCliItemFind(item))
        return true;
    LogPrintfA(2, "ItCliApi: %s names item %u, which the client does not hold", request, item);
    return false;
}

// The soft counterpart of Current: null after a log line, so the request can return 0 instead of
// asserting.
ItCliInventory* CurrentOrLog(const char* request) {
    ItCliInventory* inv = ItCliInventoryCurrent();
    if (!inv)
        LogPrintfA(2, "ItCliApi: %s without a current inventory", request);
    return inv;
}

// The key is cleared before the first check, so each failing path leaves 0 in it. Both sides of
// the bit 6 comparison are reduced to true or false first: the masked flag is 0 or 64 while the
// callers pass 0 or 1, and comparing them directly would never match a set bit.
u32 NameKey(u32 id, u32* key, u32 flagged) {
    ASSERT(key);
    *key = 0;
    const CItem* item = ItCliItemFind(id);
    if (!item || !(item->flags & ITCLI_NAMED) || ((item->data.itemFlags & ITCLI_IF_BIT6) != 0) != (flagged != 0))
        return 0;
    *key = item->data.nameKey;
    return 1;
}

// An empty text of just the terminator. Handing this out in place of null lets callers read the
// first word without a test, which Decorate does.
constexpr TextWord kNoWords[1] = {0};
constexpr u32 ITCLI_TEXT_SEPARATOR = 2;
constexpr u32 ITCLI_TEXT_CUSTOM = 2503;
constexpr u32 ITCLI_TEXT_SUFFIX = 77462;
constexpr u32 ITCLI_IF_SUFFIX = 1u << 30;

const TextWord* Words(const TextWord* w) {
    return w ? w : kNoWords;
}
// An array without elements has no first word to point at, so it is replaced by the empty text.
const TextWord* Form(const TArray<TextWord>& form) {
    return form.Count() ? form.Ptr() : kNoWords;
}

// Form 1, form 2 and the detail, in that order. The pointers lead into the context's composed
// arrays, or to kNoWords, and own nothing: the next Compose on the thread overwrites what they
// show.
struct Forms {
    const TextWord* f[3];
};

// Single entry to the composer for held items, PvP items and PvP upgrades. The three texts are
// written to the context's own arrays, which keeps them alive after the return without anyone
// having to free them.
Forms Compose(const TextWord* nameData, u32 quantity, u32 type, u32 extra, u32 flags, u32 itemFlags, u32 base,
              u32 value, u32 modCount, const u32* mods) {
    ItCliContext* c = ItCliGetContext();
    ASSERT(c);
    ItemNameCompose(&c->composer, nameData, quantity, type, extra, flags, itemFlags, base, value, modCount, mods,
                    &c->composed[0], &c->composed[1], &c->composed[2]);
    return {{Form(c->composed[0]), Form(c->composed[1]), Form(c->composed[2])}};
}

// Quantity 0 stands for the item's own: a stack of 20 is composed with 20 when 0 is passed, and
// with 5 when 5 is passed.
Forms ComposeItem(const CItem* it, u32 quantity, u32 extra, u32 flags) {
    return Compose(it->data.nameData, quantity ? quantity : it->quantity, it->data.itemType, extra, flags,
                   it->data.itemFlags, it->data.baseValue, it->nameValue, it->modifierCount, it->modifiers);
}

// The custom text and the suffix, after the detail.
const TextWord* Decorate(const CItem* it, u32 flags, const TextWord* detail) {
    // An empty detail must not begin with a separator, so the custom text then starts a new text
    // instead of being appended.
    if ((flags & 0x4) && HasText(it)) {
        const TextArgs text = {TextArgStr(7, it->customText)};
        detail = detail[0] ? TextAppendIdArgs(TextAppendId(detail, ITCLI_TEXT_SEPARATOR), ITCLI_TEXT_CUSTOM, text)
                           : TextEncodeIdArgs(ITCLI_TEXT_CUSTOM, text);
    }
    // This tests the detail as the step above left it. With flags 0x14, an empty detail, a custom
    // text and item flag bit 30, the custom text comes first, then a separator, then the suffix.
    if ((flags & 0x10) && (it->data.itemFlags & ITCLI_IF_SUFFIX))
        detail = detail[0] ? TextAppendId(TextAppendId(detail, ITCLI_TEXT_SEPARATOR), ITCLI_TEXT_SUFFIX)
                           : TextEncodeId(ITCLI_TEXT_SUFFIX);
    return detail;
}

// The count includes the end marker: two modifiers followed by CONST_PVP_MODS_END give 3, a list
// holding only the marker gives 1, and a null list gives 0.
u32 ModCount(const u32* mods) {
    u32 n = 0;
    while (mods && mods[n] != CONST_PVP_MODS_END)
        ++n;
    return mods ? n + 1 : 0;
}

// Shared by both move requests. Bad indexes are logged, while situations that can arise in
// ordinary use (no free bag, no bag at the index, already in place, too small a stack) return 0
// without a line from this function. Nothing is moved locally; the item's record keeps its bag and
// slot here.
u32 Move(const char* request, u32 itemId, u32 quantity, bool withQuantity, u32 bagIndex, u32 slot) {
    ItCliInventory* inv = CurrentOrLog(request);
    if (!inv || !Held(itemId, request))
        return 0;
    const CItem* item = ItCliItemFind(itemId);
    // This must come before the range check, because ITCLI_BAG_INDEX_ANY is 0xFFFFFFFF and would
    // be refused there. The search only chooses the bag; the slot stays the one the caller passed.
    // ITCLI_BAG_EQUIPMENT serves as its "nothing found" answer.
    if (bagIndex == ITCLI_BAG_INDEX_ANY) {
        bagIndex = ItCliInvFindFreeBag(inv);
        if (bagIndex == ITCLI_BAG_EQUIPMENT)
            return 0;  // every carried bag is full
    }
    if (bagIndex >= ITCLI_BAG_SLOTS)
        return Refuse("ItCliApi: %s to bag index %u", request, bagIndex);
    const CBag* bag = inv->bags[bagIndex];
    if (!bag)
        return 0;
    if (slot >= bag->slots.Count())
        return Refuse("ItCliApi: %s to slot %u of a bag of %u slots", request, slot, bag->slots.Count());
    // The item already lies in that slot, so there is nothing to ask the server for.
    if (item->holdingBag == bag && item->slot == slot)
        return 0;
    if (withQuantity) {
        // More than the stack holds cannot be moved: 30 out of a stack of 20 sends nothing, while
        // the full 20 is allowed.
        if (item->quantity < quantity)
            return 0;
        ItCliMsgSendMoveItemQuantity(itemId, quantity, bag->bagId, slot);
    } else {
        // Both messages name the bag by its bagId, not by the index the window used.
        ItCliMsgSendMoveItem(itemId, bag->bagId, slot);
    }
    return 1;
}

}  // namespace

// --- Items -----------------------------------------------------------------

u32 ItCliItemExists(u32 item) {
    return ItCliItemFind(item) ? 1 : 0;
}

// Points into the client's own record rather than to a copy, so it must not be kept beyond the
// life of that record.
const ItCliItemData* ItCliGetItem(u32 item) {
    return &Item(item)->data;
}

u32 ItCliGetItemQuantity(u32 item) {
    return Item(item)->quantity;
}

u32 ItCliGetItemFlags(u32 item) {
    return Item(item)->flags;
}

u32 ItCliIsItemHeld(u32 item) {
    return Item(item)->flags & ITCLI_HELD ? 1 : 0;
}

u32 ItCliGetItemSlot(u32 item) {
    return Item(item)->slot;
}

// ITCLI_BAG_SLOTS is one past the last valid index. Test for it before passing the result to a bag
// query, since CurrentBag asserts on it.
u32 ItCliGetItemBagIndex(u32 item) {
    const CBag* bag = Item(item)->holdingBag;
    return bag ? u32(bag->index) : ITCLI_BAG_SLOTS;
}

// A slot number names an equipment slot only inside a bag of the equipment type. In other bags it
// is just a position, so slot 3 of a carried bag must not be reported as equipment slot 3.
u32 ItCliGetItemEquipSlot(u32 item) {
    const CItem* it = Item(item);
    const CBag* bag = it->holdingBag;
    return bag && bag->type == ITCLI_BAG_EQUIPMENT_TYPE ? it->slot : ITCLI_EQUIP_SLOT_NONE;
}

u32 ItCliGetItemWeaponSets(u32 item) {
    return Item(item)->weaponSets;
}

u32 ItCliGetItemColour(u32 item) {
    return Item(item)->colour;
}

// The byte is reported only when a colour is set; with ITCLI_NO_COLOUR the stored byte is ignored
// and 0 returned.
u32 ItCliGetItemColourByte(u32 item) {
    const CItem* it = Item(item);
    return it->colour == ITCLI_NO_COLOUR ? 0 : it->colourByte;
}

u32 ItCliGetItemKind(u32 item) {
    return NamedItem(item)->kind;
}

u32 ItCliHasCustomText(u32 item) {
    return HasText(NamedItem(item));
}

u32 ItCliGetItemSlotMask(u32 item) {
    return ItemTypeSlotMask(NamedItem(item)->data.itemType);
}

// Two things rule an item out: lying in the bag with index 6, whatever its type, or having a type
// that is 0 or maps to no equipment slot. An item in no bag at all can still qualify.
u32 ItCliIsItemEquippable(u32 item) {
    const CItem* it = NamedItem(item);
    if (it->holdingBag && it->holdingBag->index == 6)
        return 0;
    const u32 type = it->data.itemType;
    return type != 0 && ItemTypeSlot(type) != ITCLI_EQUIP_SLOT_NONE ? 1 : 0;
}

// A quantity of 0 or 1, no custom text and item flag bit 7 clear; failing one of the three gives
// 0.
u32 ItCliIsItemPlain(u32 item) {
    const CItem* it = Item(item);
    return it->quantity <= 1 && !HasText(it) && !(it->data.itemFlags & ITCLI_IF_NOT_PLAIN) ? 1 : 0;
}

u32 ItCliGetItemOwnerInventory(u32 item) {
    const CItem* it = ItCliItemFind(item);
    if (!it)
        return 0;
    // An item that lies in no bag may itself provide one, and its owner is then found through that
    // bag. The bag holding the item takes precedence when both exist.
    const CBag* bag = it->holdingBag ? it->holdingBag : it->providedBag;
    return bag && bag->owner ? bag->owner->id : 0;
}

void ItCliGetContainerInfo(u32 item, u32* bagIndex, u32* itemCount) {
    ASSERT(bagIndex && itemCount);
    const CItem* it = Item(item);
    const CBag* bag = it->providedBag;
    // Both conditions are needed: a bag that is merely carried has the right type but provides
    // nothing yet. Either way both outputs are written, with ITCLI_BAG_SLOTS and 0 meaning "no
    // container".
    if (it->data.itemType == ITCLI_TYPE_BAG && bag) {
        *bagIndex = u32(bag->index);
        *itemCount = u32(bag->itemCount);
    } else {
        *bagIndex = ITCLI_BAG_SLOTS;
        *itemCount = 0;
    }
}

u32 ItCliGetNameKey(u32 item, u32* key) {
    return NameKey(item, key, 0);
}

u32 ItCliGetNameKeyFlagged(u32 item, u32* key) {
    return NameKey(item, key, 1);
}

u32 ItCliGetItemText(u32 item, u32 column, const char16_t* out[ITCLI_TEXT_STRINGS]) {
    // Without the modifier the row is ITCLI_BOOK_NONE, and the table lookup is still made with it.
    const u32 row = ItCliModifierValue(Item(item), ITCLI_MOD_BOOK_ROW, ITCLI_BOOK_NONE);
    return ItCliTextTableGet(row, column, out);
}

u32 ItCliGetItemTypeSlot(u32 itemType) {
    return ItemTypeSlot(itemType);
}

u32 ItCliUpgradeFits(u32 target, u32 upgrade) {
    const CItem* t = NamedItem(target);
    const CItem* u = NamedItem(upgrade);
    // An upgrade of kind ITCLI_KIND_NONE goes with targets of any kind; otherwise the two kinds
    // must be equal.
    if (u->data.itemType != ITCLI_TYPE_UPGRADE || (u->kind != ITCLI_KIND_NONE && u->kind != t->kind))
        return 0;
    if (!ItemUpgradeFits(u->data.itemFlags, t->data.itemType, t->data.itemFlags, true))
        return 0;
    // The list ends at modifierCount or at ITCLI_MOD_END, whichever comes first. An upgrade may
    // carry several group modifiers, and one that matches is enough.
    for (u32 i = 0; i < u->modifierCount && u->modifiers[i] != ITCLI_MOD_END; ++i) {
        const u32 word = u->modifiers[i];
        // The type group is the 10-bit argument in bits 8 to 17 of the word. If the low 18 bits
        // are 0x00512, the shift and mask give 5 and the low byte 0x12 plays no part.
        if (ItCliModifierId(word) == ITCLI_MOD_UPGRADE_GROUP && ItemTypeMatches((word >> 8) & 0x3FF, t->data.itemType))
            return 1;
    }
    return 0;
}

u32 ItCliGetPvpItemId(u32 item) {
    const CItem* it = NamedItem(item);
    if (!(it->data.itemFlags & ITCLI_IF_PVP))
        return 0;
    // A missing modifier reads as row 0. That needs no separate case, since the function returns 0
    // for "none" as well.
    const u32 row = ItCliModifierValue(it, ITCLI_MOD_PVP_ITEM, 0);
    if (row >= CONST_PVP_ITEMS || !ConstItemPvpGet(row)->fileId)
        return 0;
    return row;
}

u32 ItCliGetPvpItemModifier(u32 pvpItem, u32* argument, u32* lowByte) {
    ASSERT(argument && lowByte);
    ASSERT_MSG(pvpItem < CONST_PVP_ITEMS, "ItCliApi: PvP item beyond 339");
    *argument = 51;
    *lowByte = 0;
    // Modifier 1 only fills the outputs provisionally and the loop goes on, so a later one
    // replaces it and a 633 replaces either and ends the search. For the ids 1, 1, 633 the outputs
    // come from the 633 and the result is 1; for 1, 1 they come from the second and the result is
    // 0.
    for (const u32* m = ConstItemPvpGet(pvpItem)->modifiers; m && *m != CONST_PVP_MODS_END; ++m) {
        const u32 id = ItCliModifierId(*m);
        if (id != 633 && id != 1)
            continue;
        *argument = (*m >> 8) & 0x3FF;
        *lowByte = *m & 0xFF;
        if (id == 633)
            return 1;
    }
    return 0;
}

u32 ItCliGetItemModifier(u32 item, u32 modId) {
    const CItem* it = NamedItem(item);
    // Some ids are read as a whole value and others as an argument, and the last number in each
    // call is the answer when the item lacks the modifier. Callers depend on these defaults, so an
    // id added here needs both choices made for it.
    switch (modId) {
    case 647: return ItCliModifierValue(it, 647, ITCLI_BOOK_NONE);
    case 648: return ItCliModifierValue(it, 648, 0);
    // Only upgrades are asked for their 603 modifier; an item of another type gets the default 46
    // even if it carries one.
    case 603: return it->data.itemType == ITCLI_TYPE_UPGRADE ? ItCliModifierArg(it, 603, 46) : 46;
    case 587: return ItCliModifierArg(it, 587, 14);
    case 598: return ItCliModifierValue(it, 598, 0);
    case 592: return ItCliModifierArg(it, 592, 41);
    case 606: return ItCliModifierArg(it, 606, 8);
    case 614: return ItCliModifierValue(it, 614, 0);
    default: ASSERT_MSG(false, "ItCliApi: no query for this modifier"); return 0;
    }
}

// The same modifier is read twice with different defaults. If it is present with value 5, both
// results are 5; if absent, the return value is 14 and *out is 0.
u32 ItCliGetItemModifier590(u32 item, u32* out) {
    ASSERT(out);
    const CItem* it = NamedItem(item);
    *out = ItCliModifierValue(it, 590, 0);
    return ItCliModifierValue(it, 590, 14);
}

// Uses the plain lookup rather than NamedItem, so an id the client lacks answers 0 instead of
// asserting.
u32 ItCliItemIsCustomized(u32 item) {
    const CItem* it = ItCliItemFind(item);
    return it && HasText(it) ? 1 : 0;
}

u32 ItCliItemCanCustomize(u32 item) {
    const CItem* it = ItCliItemFind(item);
    return it && (it->data.itemFlags & ITCLI_IF_CUSTOMIZABLE) && !HasText(it) ? 1 : 0;
}

u32 ItCliGetItemProfession(u32 item) { return Item(item)->data.typeByte2; }

// The craft fields share the 16-bit field and its byte that colour reads:
// the same "none" (1513) and the byte 0 without it.
u32 ItCliGetItemRecipeId(u32 item) {
    return ItCliGetItemColour(item);
}

u32 ItCliGetItemRecipeFactor(u32 item) {
    return ItCliGetItemColourByte(item);
}

const TextWord* ItCliGetItemName(u32 item, u32 flags, u32 quantity) {
    const CItem* it = NamedItem(item);
    // With bits 0 and 1 both set and no quantity given, the stored form 1 is returned and the
    // composer's arrays stay untouched. An explicit quantity has to be composed, even if it equals
    // the item's own.
    if ((flags & 0x3) == 0x3 && !quantity)
        return Words(it->data.nameForm1);
    const Forms f = ComposeItem(it, quantity, 0, flags);
    return flags & 0x2 ? f.f[0] : f.f[1];
}

void ItCliComposeItemName(u32 item, u32 flags, u32 quantity, u32 extra, const TextWord** name,
                          const TextWord** detail) {
    ASSERT(name);
    const CItem* it = NamedItem(item);
    const TextWord* full;
    // Only flags 0xFD and 0xFF pass, bit 1 being masked out because it merely picks the form.
    // These take the three stored forms; other flags, or an explicit quantity, go through the
    // composer.
    if ((flags & ~0x2u) == 0xFD && !quantity) {
        *name = Words(flags & 0x2 ? it->data.nameForm1 : it->data.nameForm2);
        full = Words(it->data.nameForm3);
    } else {
        const Forms f = ComposeItem(it, quantity, extra, flags);
        *name = flags & 0x2 ? f.f[0] : f.f[1];
        full = f.f[2];
    }
    // The detail is optional and the name is not. The decoration is applied after both branches,
    // since neither of them adds the custom text or the suffix in this function.
    if (detail)
        *detail = Decorate(it, flags, full);
}

const TextWord* ItCliGetItemDetailName(u32 item, u32 flags, u32 extra) {
    const CItem* it = NamedItem(item);
    // The mask ignores bits 1, 3 and 4, so the stored detail is used when bits 0, 2, 5, 6 and 7
    // are all set and nothing higher is. 0xE5 and 0xFF qualify; 0xE1 lacks bit 2 and is composed.
    // An extra value always forces composition.
    const TextWord* detail = !extra && (flags & ~0x1Au) == 0xE5 ? Words(it->data.nameForm3)
                                                                : ComposeItem(it, 0, extra, flags).f[2];
    return Decorate(it, flags, detail);
}

void ItCliComposePvpItemName(u32 pvpItem, u32 flags, const TextWord** name, const TextWord** detail) {
    ASSERT(name && detail);
    ASSERT_MSG(pvpItem < CONST_PVP_ITEMS, "ItCliApi: PvP item beyond 339");
    const ConstItemPvpRecord* row = ConstItemPvpGet(pvpItem);
    // A table row has no stack or item record behind it, so quantity 1 and zeros stand in for
    // extra, base value and name value. Bit 0 of the row's flags is cleared before the composer
    // sees them.
    const Forms f = Compose(TextEncodeId(row->name), 1, row->itemType, 0, flags, row->flags & ~1u, 0, 0,
                            ModCount(row->modifiers), row->modifiers);
    *name = flags & 0x2 ? f.f[0] : f.f[1];
    *detail = f.f[2];
}

void ItCliComposePvpUpgradeName(u32 upgrade, u32 flags, u32 modCount, const u32* mods, const TextWord** name,
                                const TextWord** detail) {
    ASSERT(name && detail && (mods || !modCount));
    ASSERT_MSG(upgrade < CONST_PVP_UPGRADES, "ItCliApi: PvP upgrade beyond 389");
    const ConstItemPvpUpgradeRecord* row = ConstItemPvpUpgradeGet(upgrade);
    // Here the modifiers come from the caller, with an explicit count, and not from the row. The
    // type is fixed to ITCLI_TYPE_UPGRADE; null modifiers are accepted only with a count of 0.
    const Forms f = Compose(TextEncodeId(row->name), 1, ITCLI_TYPE_UPGRADE, 0, flags, row->flags & ~1u, 0, 0,
                            modCount, mods);
    *name = flags & 0x2 ? f.f[0] : f.f[1];
    *detail = f.f[2];
}

const TextWord* ItCliFormatMoney(u32 amount, bool shortForm) {
    return ItemNameFormatAmount(amount, shortForm);
}

// --- The current inventory -------------------------------------------------

u32 ItCliHasInventory() {
    return ItCliInventoryCurrent() ? 1 : 0;
}

u32 ItCliGetInventoryId() {
    return Current()->id;
}

u32 ItCliGetGoldCharacter() {
    return Current()->gold;
}

u32 ItCliGetGoldStorage() {
    return Current()->storageGold;
}

u32 ItCliGetStorageBagCount() {
    return Current()->storageBags;
}

u32 ItCliGetActiveWeaponSet() {
    return Current()->activeSet;
}

void ItCliGetWeaponSet(u32 set, u32* weapon, u32* offhand) {
    ASSERT(weapon && offhand);
    ASSERT_MSG(set < ITCLI_WEAPON_SETS, "ItCliApi: weapon set beyond 3");
    const ItCliWeaponSet& pair = Current()->sets[set];
    *weapon = pair.weapon ? pair.weapon->itemId : 0;
    // Without a weapon this is false, so an offhand held alone is still reported.
    const bool twoHanded = pair.weapon && (pair.weapon->data.itemFlags & ITCLI_IF_TWO_HANDED);
    *offhand = pair.offhand && !twoHanded ? pair.offhand->itemId : 0;
}

u32 ItCliGetEquippedItem(u32 inventory, u32 equipSlot, u32* active) {
    ASSERT(active);
    ASSERT_MSG(equipSlot < ITCLI_EQUIP_SLOT_NONE, "ItCliApi: equipment slot beyond 8");
    const ItCliInventory* inv = Inventory(inventory);
    const CBag* bag = inv->equipment;
    // The slot is checked against the bag's real size as well, since the assert above only bounds
    // it by the number of equipment slots. No equipment bag, a short bag and an empty slot all
    // give item 0 and active 0.
    const CItem* item = bag && equipSlot < bag->slots.Count() ? bag->slots[equipSlot] : nullptr;
    *active = item ? ItCliInvIsItemActive(inv, item) : 0;
    return item ? item->itemId : 0;
}

u32 ItCliGetBagId(i32 bagIndex) {
    // -1 is answered before the current inventory is looked up, so it works without one. Other
    // negative values assert, and must do so before the cast to unsigned.
    if (bagIndex == -1)
        return 0;
    ASSERT_MSG(bagIndex >= 0, "ItCliApi: negative bag index");
    const CBag* bag = CurrentBag(u32(bagIndex));
    return bag ? bag->bagId : 0;
}

u32 ItCliGetBagType(u32 bagIndex) {
    const CBag* bag = CurrentBag(bagIndex);
    return bag ? u32(bag->type) : 0;
}

// Gives the item that provides the bag, not one lying in it; 0 when the bag is missing or has no
// container item.
u32 ItCliGetBagItemId(u32 bagIndex) {
    const CBag* bag = CurrentBag(bagIndex);
    return bag && bag->container ? bag->container->itemId : 0;
}

u32 ItCliGetBagSlotCount(u32 bagIndex) {
    const CBag* bag = CurrentBag(bagIndex);
    return bag ? bag->slots.Count() : 0;
}

u32 ItCliGetBagItems(u32 bagIndex, TArray<u32>* ids) {
    ASSERT(ids);
    // Emptied first, so a missing bag leaves no ids from an earlier call. Free slots are pushed as
    // 0 below, which keeps the position in the array equal to the slot number.
    ids->Truncate(0);
    const CBag* bag = CurrentBag(bagIndex);
    if (!bag)
        return 0;
    for (const CItem* item : bag->slots)
        ids->Push(item ? item->itemId : 0);
    return bag->slots.Count();
}

void ItCliGetInventoryItems(u32 inventory, u32 capacity, u32* ids, u32* count) {
    ASSERT(count && (ids || !capacity));
    const ItCliInventory* inv = Inventory(inventory);
    u32 carried = 0, equipped = 0;
    // Two passes fill one array, the second writing behind the first. With a capacity of 10 and 7
    // ids from the first pass, the second gets ids + 7 and room for 3. A null array stays null
    // instead of being offset.
    ItCliInvCollectItems(inv, 1, ids, capacity, &carried);
    ItCliInvCollectItems(inv, 2, ids ? ids + carried : nullptr, capacity - carried, &equipped);
    *count = carried + equipped;
}

u32 ItCliFindItemByKey(u32 key, u32 startItem) {
    const CItem* start = nullptr;
    // Start item 0 hands the search a null start. Any other id must be in the item table, or the
    // assert fires.
    if (startItem) {
        start = ItCliItemFind(startItem);
        ASSERT_MSG(start, "ItCliApi: start item not in the table");
    }
    const CItem* found = ItCliInvFindItemByKey(Current(), ITCLI_BAG_CARRIED, key, start);
    return found ? found->itemId : 0;
}

// The limit is the number of carried bags, not the number of slots in a bag.
u32 ItCliIsValidSlotIndex(u32 value) {
    return value < ITCLI_CARRIED_BAGS ? 1 : 0;
}

u32 ItCliGetEquipDescription(u32 inventory, u8 out[200]) {
    ASSERT(out);
    const ItCliInventory* inv = ItCliInventoryFind(inventory);
    // A description object can exist before its content has arrived, so the received mark is
    // tested too. On failure the buffer is zeroed, and callers never see its old bytes.
    if (!inv || !inv->description || !inv->description->received) {
        MemZero(out, 200);
        return 0;
    }
    // Copies the first 200 bytes of the description record as they lie in memory, so changing the
    // order or size of its leading fields changes what callers read.
    MemCopy(out, inv->description, 200);
    return 1;
}

u32 ItCliHasEquipDescription(u32 inventory) {
    const ItCliInventory* inv = ItCliInventoryFind(inventory);
    return inv && inv->description && inv->description->received ? 1 : 0;
}

u32 ItCliRequestEquipDescription(u32 inventory) {
    ItCliInventory* inv = ItCliInventoryFind(inventory);
    if (!inv)
        return Refuse("ItCliApi: equipment description of inventory %u, which the client does not hold", inventory);
    // The 1 returned below says that the inventory was found and the request handed on, not that a
    // description is there; ItCliHasEquipDescription tells that.
    ItCliInvRequestEquipDescription(inv);
    return 1;
}

// --- Requests --------------------------------------------------------------

u32 ItCliSendItemRequest(u32 item) {
    if (!Held(item, "item request"))
        return 0;
    ItCliMsgSendItemRequest(item);
    return 1;
}

u32 ItCliSendItemPair(u32 item, u32 second, u32 value) {
    if (!Held(item, "item pair") || !Held(second, "item pair"))
        return 0;
    ItCliMsgSendItemPair(item, second, value);
    return 1;
}

u32 ItCliSendItemChoice(u32 item, u32 choice, u32 bagIndex, u32 value) {
    if (!Held(item, "item choice"))
        return 0;
    if (choice > ITCLI_CHOICE_MAX)
        return Refuse("ItCliApi: item choice %u beyond %u", choice, ITCLI_CHOICE_MAX);
    const ItCliInventory* inv = CurrentOrLog("item choice");
    if (!inv)
        return 0;
    u32 bagId = 0;
    // Both markers leave the bag id at 0. A real index is translated to the bag's id, and one
    // without a bag sends nothing.
    if (bagIndex != ITCLI_BAG_INDEX_ANY && bagIndex != ITCLI_BAG_EQUIPMENT) {
        if (bagIndex >= ITCLI_BAG_SLOTS)
            return Refuse("ItCliApi: item choice in bag index %u", bagIndex);
        if (!inv->bags[bagIndex])
            return 0;
        bagId = inv->bags[bagIndex]->bagId;
    }
    ItCliMsgSendItemChoice(item, choice, bagId, value);
    return 1;
}

u32 ItCliSendItemTrash(u32 item) {
    if (!Held(item, "trash"))
        return 0;
    ItCliMsgSendItemTrash(item);
    return 1;
}

u32 ItCliSendItemOnItems(u32 item, u32 count, const u32* targets) {
    if (!Held(item, "item on items"))
        return 0;
    // Count and pointer are checked before the loop reads a target. One target the client does not
    // hold then cancels the whole request, so a partial list is never sent.
    if (count < 1 || count > ITCLI_ON_ITEMS_MAX || !targets)
        return Refuse("ItCliApi: item on %u items; 1 to %u are sent", count, ITCLI_ON_ITEMS_MAX);
    for (u32 i = 0; i < count; ++i)
        if (!Held(targets[i], "item on items"))
            return 0;
    ItCliMsgSendItemOnItems(item, count, targets);
    return 1;
}

u32 ItCliSendBagEquip(u32 bagItem, u32 bagIndex) {
    if (!Held(bagItem, "bag equip"))
        return 0;
    const CItem* it = ItCliItemFind(bagItem);
    // Only a bag that does not yet provide one can be equipped; ItCliSendBagItemTarget demands the
    // opposite.
    if (it->data.itemType != ITCLI_TYPE_BAG || it->providedBag)
        return Refuse("ItCliApi: bag equip of item %u, which is no free bag", bagItem);
    // The message counts bag positions from 1: index 0 is sent as 1.
    ItCliMsgSendBagEquip(bagItem, bagIndex + 1);
    return 1;
}

u32 ItCliSendItemOnItem(u32 item, u32 target) {
    if (!Held(item, "item on item") || !Held(target, "item on item"))
        return 0;
    ItCliMsgSendItemOnItem(item, target);
    return 1;
}

u32 ItCliSendItemValue(u32 item, u32 value) {
    if (!Held(item, "item value"))
        return 0;
    ItCliMsgSendItemValue(item, value);
    return 1;
}

u32 ItCliSendItemCommand(u32 item) {
    if (!Held(item, "item command"))
        return 0;
    ItCliMsgSendItemCommand(item);
    return 1;
}

u32 ItCliMoveItem(u32 item, u32 bagIndex, u32 slot) {
    // The quantity 0 is a filler that Move does not read when withQuantity is false.
    return Move("move", item, 0, false, bagIndex, slot);
}

u32 ItCliMoveItemQuantity(u32 item, u32 quantity, u32 bagIndex, u32 slot) {
    return Move("move of a quantity", item, quantity, true, bagIndex, slot);
}

u32 ItCliSendBagRequest(u32 bagIndex) {
    if (bagIndex != 6)
        return Refuse("ItCliApi: bag request for bag index %u; only 6 is asked for", bagIndex);
    const ItCliInventory* inv = CurrentOrLog("bag request");
    if (!inv || !inv->bags[6])
        return 0;
    ItCliMsgSendBagRequest(inv->bags[6]->bagId);
    return 1;
}

u32 ItCliSendBagValue(i32 bagIndex, i32 value) {
    // Negative values are turned away while still signed; after the cast below, -1 would be
    // 4294967295.
    if (bagIndex < 0 || value < 0)
        return 0;
    if (u32(bagIndex) >= ITCLI_BAG_SLOTS)
        return Refuse("ItCliApi: bag value for bag index %d", bagIndex);
    const ItCliInventory* inv = CurrentOrLog("bag value");
    if (!inv || !inv->bags[bagIndex])
        return 0;
    // This message carries the bag index itself, unlike the bag request above, which sends the
    // bagId. The bag is looked up only to make sure there is one.
    ItCliMsgSendBagValue(u32(bagIndex), u32(value));
    return 1;
}

u32 ItCliSendInventoryItems(u32 itemA, u32 inventory, u32 itemB) {
    if (!inventory || !itemA || !itemB)
        return Refuse("ItCliApi: inventory items with an id 0");
    if (!ItCliInventoryFind(inventory))
        return Refuse("ItCliApi: inventory items of inventory %u, which the client does not hold", inventory);
    if (!Held(itemA, "inventory items") || !Held(itemB, "inventory items"))
        return 0;
    // The message takes the inventory first, while this function takes it between the two items.
    ItCliMsgSendInventoryItems(inventory, itemA, itemB);
    return 1;
}

// The five signals differ only in the number they send. They carry no ids, so there is nothing to
// check and the result is always 1.
u32 ItCliSendSignalA() { ItCliMsgSendSignal(123); return 1; }
u32 ItCliSendSignalB() { ItCliMsgSendSignal(124); return 1; }
u32 ItCliSendSignalC() { ItCliMsgSendSignal(125); return 1; }
u32 ItCliSendSignalD() { ItCliMsgSendSignal(132); return 1; }
u32 ItCliSendSignalE() { ItCliMsgSendSignal(133); return 1; }

u32 ItCliSendByte(u32 value) {
    ItCliMsgSendByte(value);
    return 1;
}

// Passes both balances on in one message; no line here writes the gold or storageGold that the
// getters read.
u32 ItCliSetGoldBalances(u32 gold, u32 storageGold) {
    ItCliMsgSendGoldBalances(gold, storageGold);
    return 1;
}

u32 ItCliSendBagItemTarget(u32 bagItem, u32 bagIndex, u32 value) {
    if (!Held(bagItem, "bag item target"))
        return 0;
    const CItem* it = ItCliItemFind(bagItem);
    if (it->data.itemType != ITCLI_TYPE_BAG || !it->providedBag)
        return Refuse("ItCliApi: bag item target with item %u, which provides no bag", bagItem);
    if (bagIndex >= ITCLI_BAG_SLOTS)
        return Refuse("ItCliApi: bag item target to bag index %u", bagIndex);
    const ItCliInventory* inv = CurrentOrLog("bag item target");
    if (!inv)
        return 0;
    const CBag* bag = inv->bags[bagIndex];
    // An index without a bag is not refused here, but sent as bag id 0. The value is sent counted
    // from 1, so 0 goes out as 1.
    ItCliMsgSendBagItemTarget(bagItem, bag ? bag->bagId : 0, value + 1);
    return 1;
}

u32 ItCliSendItemSelect(u32 item) {
    // Id 0 is tested first, so it returns 0 without the log line that Held writes for an unknown
    // item.
    if (!item || !Held(item, "item select"))
        return 0;
    ItCliMsgSendItemSelect(item);
    return 1;
}

u32 ItCliSendItemByte(u32 value, u32 item) {
    if (!item || !Held(item, "item byte"))
        return 0;
    ItCliMsgSendItemByte(value, item);
    return 1;
}

u32 ItCliSendInventoryItem(u32 inventory, u32 item) {
    if (!inventory || !ItCliInventoryFind(inventory))
        return Refuse("ItCliApi: inventory item of inventory %u, which the client does not hold", inventory);
    if (!item || !Held(item, "inventory item"))
        return 0;
    ItCliMsgSendInventoryItem(inventory, item);
    return 1;
}

u32 ItCliSendCreationChoice(u32 a, u32 b) {
    // The limits are exclusive: a runs from 0 to 8 and b from 0 to 13.
    if (a >= ITCLI_CREATION_A_LIMIT || b >= ITCLI_CREATION_B_LIMIT)
        return Refuse("ItCliApi: creation choice %u, %u beyond 8, 13", a, b);
    ItCliMsgSendCreationChoice(a, b);
    return 1;
}

u32 ItCliCreatePvpItem(u32 inventory, u32 pvpItem, u32 count, const u32* upgrades, u32 a, u32 b, u32 c) {
    if (!ItCliInventoryFind(inventory))
        return Refuse("ItCliApi: PvP item for inventory %u, which the client does not hold", inventory);
    // No upgrades at all is valid, and the pointer may then be null. This check must precede the
    // loop below, which reads the array up to count.
    if (count > ITCLI_PVP_UPGRADES_MAX || (count && !upgrades))
        return Refuse("ItCliApi: PvP item with %u upgrades; at most %u", count, ITCLI_PVP_UPGRADES_MAX);
    // These maxima are inclusive, unlike the creation limits above: row 339 is accepted and 340
    // refused.
    if (pvpItem > ITCLI_PVP_ITEM_MAX || b > ITCLI_PVP_B_MAX)
        return Refuse("ItCliApi: PvP item %u (b %u) beyond %u (%u)", pvpItem, b, ITCLI_PVP_ITEM_MAX, ITCLI_PVP_B_MAX);
    for (u32 i = 0; i < count; ++i)
        if (upgrades[i] > ITCLI_PVP_UPGRADE_MAX)
            return Refuse("ItCliApi: PvP upgrade %u beyond %u", upgrades[i], ITCLI_PVP_UPGRADE_MAX);
    ItCliMsgSendPvpItem(inventory, pvpItem, count, upgrades, a, b, c);
    return 1;
}
