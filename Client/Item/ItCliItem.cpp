/*
 * Keeps the item records of the calling thread's context in a table indexed by item id, with the
 * record memory drawn from a pool. A record is filled in two steps: base data creates or resets
 * it, then name data brings the modifier words and coded strings from which the name forms are
 * composed. A later change of quantity or value composes the forms again from those stored inputs.
 * All composing goes through buffers shared in the context, and each result is copied into strings
 * the record owns. The item text table lives in the same context, as rows of cells that grow on
 * demand.
 */
#include "Client/Item/ItCliItem.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Client/CliModule.h"
#include "Client/Item/ItCliAssign.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliFileTable.h"
#include "Client/Item/ItCliMsg.h"
#include "Client/Item/ItCliView.h"
#include "Text/ConstItem.h"

using ItemClient::CItem;

namespace {

// The compiled book table: {name text, five model files, the row's own file}.
constexpr u32 kBookFirstFile = 1;
constexpr u32 kBookFiles = 5;
constexpr u32 kBookOwnFile = 6;
constexpr u32 kBookRows = 33;

ItCliContext* Context() {
    ItCliContext* c = ItCliGetContext();
    ASSERT(c);
    return c;
}

// Allocates one word more than count for the closing 0, so the source need not be terminated. The
// caller owns the copy.
TextWord* DupWords(const TextWord* words, u32 count) {
    auto* copy = static_cast<TextWord*>(MEMALLOC((count + 1) * sizeof(TextWord), 0));
    MemCopy(copy, words, count * sizeof(TextWord));
    copy[count] = 0;
    return copy;
}

// A composed form as an owned string; none for an empty one.
TextWord* TakeForm(const TArray<TextWord>& form) {
    // The form ends at the first zero word or at the end of the array, whichever comes first.
    u32 n = 0;
    while (n < form.Count() && form[n])
        ++n;
    return n ? DupWords(form.Ptr(), n) : nullptr;
}

// Frees the old string before storing the new one, so value must not point into what the slot
// holds.
void Replace(TextWord** slot, TextWord* value) {
    MemFree(*slot);
    *slot = value;
}

// Leaves ITCLI_NAMED as it is; callers must clear it, since rebuilding the names asserts that
// nameData is present.
void FreeNames(CItem* item) {
    MemFree(item->modifiers);
    item->modifiers = nullptr;
    item->modifierCount = 0;
    MemFree(item->customText);
    item->customText = nullptr;
    Replace(&item->data.nameForm3, nullptr);
    Replace(&item->data.nameData, nullptr);
    Replace(&item->data.nameForm1, nullptr);
    Replace(&item->data.nameForm2, nullptr);
}

// Zeroing gives null pointers and no flags, but colour and kind have nonzero "none" values and are
// set apart.
void Construct(CItem* item, u32 itemId) {
    MemZero(item, sizeof *item);
    item->itemId = itemId;
    item->colour = ITCLI_NO_COLOUR;
    item->kind = ITCLI_KIND_NONE;
}

// Composes with the stored inputs and flags 255, which produce every form.
void Compose(ItCliContext* c, const CItem* item, bool form2) {
    // The results land in the context's shared buffers and must be taken before the next call
    // overwrites them. The modifier count passed includes the end word.
    ItemNameCompose(&c->composer, item->data.nameData, item->quantity, item->data.itemType, 0, 255,
                    item->data.itemFlags, item->data.baseValue, item->nameValue, item->modifierCount,
                    item->modifiers, &c->composed[0], form2 ? &c->composed[1] : nullptr, &c->composed[2]);
}

// Model files of the book row the item names, for items of type 43.
void RegisterBookFiles(const CItem* item) {
    // A missing modifier and an explicit 33 both mean no book, so neither is logged.
    const u32 row = ItCliModifierValue(item, ITCLI_MOD_BOOK_ROW, ITCLI_BOOK_NONE);
    if (row == ITCLI_BOOK_NONE)
        return;
    // The value is an 18-bit field of a modifier word, so it is checked before it indexes the
    // table; 34 and above end here.
    if (row >= kBookRows) {
        LogPrintfA(2, "ItCliItem: item %u names book row %u of %u", item->itemId, row, kBookRows);
        return;
    }
    const u32* words = ConstItemSeven(row);
    u32 files[kBookFiles + 1];
    u32 n = 0;
    for (u32 i = 0; i < kBookFiles; ++i)
        if (words[kBookFirstFile + i])
            files[n++] = words[kBookFirstFile + i];
    if (words[kBookOwnFile])
        files[n++] = words[kBookOwnFile];
    if (n)
        ItCliFileTableRegister(item->itemId, n, files);
}

// The end word 0xC0000000 would decode to id 0 and be found by a search for that id. Writing the
// bound as i + 1 < count also keeps an empty list, with count 0, from wrapping.
u32 FindWord(const CItem* item, u32 id, u32* word) {
    // The end word is not a modifier.
    for (u32 i = 0; i + 1 < item->modifierCount; ++i)
        if (ItCliModifierId(item->modifiers[i]) == id) {
            *word = item->modifiers[i];
            return 1;
        }
    return 0;
}

}  // namespace

CItem* ItCliItemFind(u32 itemId) {
    ItCliContext* c = Context();
    return itemId < c->items.Count() ? c->items[itemId] : nullptr;
}

CItem* ItCliItemGet(u32 itemId) {
    CItem* item = ItCliItemFind(itemId);
    ASSERT_MSG(item, "ItCliItem: no such item");
    return item;
}

CItem* ItCliItemCreate(u32 itemId) {
    ItCliContext* c = Context();
    ASSERT(itemId < ITCLI_ITEM_ID_LIMIT);
    const u32 old = c->items.Count();
    if (itemId >= old) {
        c->items.SetCount(itemId + 1);
        // The find function takes null to mean no item, so new entries must be cleared. With 10
        // entries and id 14, the count becomes 15 and entries 10 to 14 are zeroed.
        MemZero(c->items.Elem(old), (itemId + 1 - old) * sizeof(CItem*));
    }
    ASSERT(c->items[itemId] == nullptr);
    auto* item = static_cast<CItem*>(PoolAlloc(&c->itemPool, sizeof(CItem), "ItCliItem"));
    Construct(item, itemId);
    c->items[itemId] = item;
    return item;
}

// For an existing record this is a reset: the names, modifiers and custom text go, while the held
// flag, the name value and the agent id stay.
void ItCliItemSetBase(const ItCliBaseData* base, u32* existed) {
    ASSERT(base && existed);
    CItem* item = ItCliItemFind(base->itemId);
    u32 keptFlags = 0, keptValue = 0;
    if (item) {
        // The assignment has to end here, because the flags are overwritten below and
        // ITCLI_ASSIGNED would be lost.
        if (item->flags & ITCLI_ASSIGNED)
            ItCliAssignEnd(item->itemId);
        keptFlags = item->flags & ITCLI_HELD;
        keptValue = item->nameValue;
        FreeNames(item);
        item->flags &= ~ITCLI_NAMED;
        *existed = 1;
    } else {
        item = ItCliItemCreate(base->itemId);
        *existed = 0;
    }
    ItCliItemData& d = item->data;
    d.modelFileId = base->modelFileId & ~ITCLI_FILE_REGISTER;
    d.itemType = u8(base->itemType);
    d.typeByte2 = u8(base->typeByte2);
    d.baseWord = u16(base->baseWord);
    d.itemFlags = base->itemFlags;
    d.baseValue = base->baseValue;
    item->flags = keptFlags;
    item->nameValue = keptValue;
    item->quantity = 1;
    // Zero means no colour, so the wire value is one too high: 1 stores colour 0.
    if (base->colourPlusOne) {
        item->colour = u16(base->colourPlusOne - 1);
        item->colourByte = u8(base->colourByte);
    } else {
        item->colour = ITCLI_NO_COLOUR;
        item->colourByte = 0;
    }
    item->kind = ITCLI_KIND_NONE;
    // A held item still lies in its bag, so its bag, slot and weapon-set bits survive the reset.
    if (!(keptFlags & ITCLI_HELD)) {
        item->holdingBag = nullptr;
        item->slot = 0;
        item->weaponSets = 0;
    }
    // The id registered is the stored one, already stripped of the register bit.
    if ((base->modelFileId & ITCLI_FILE_REGISTER) && !(d.itemFlags & ITCLI_IF_COMPOSITE))
        ItCliFileTableRegister(item->itemId, 1, &d.modelFileId);
}

void ItCliItemSetNameData(u32 itemId, u32 nameKey, u32 quantity, const TextWord* nameData, u32 modCount,
                          const u32* mods) {
    ASSERT(nameData && TextIsValidCoded(nameData));
    CItem* item = ItCliItemGet(itemId);
    item->data.nameKey = nameKey;
    item->quantity = u8(quantity);
    // Modifiers, quantity and name data must all be stored before the rebuild, which reads them
    // from the record.
    ItCliModifierSet(item, modCount, mods);
    Replace(&item->data.nameData, DupWords(nameData, TextCodedLen(nameData)));
    ItCliItemRebuildNames(item);
    item->flags |= ITCLI_NAMED;
    if (item->data.itemType == ITCLI_TYPE_EXTRA_FILES)
        RegisterBookFiles(item);
}

void ItCliItemSetValue(u32 itemId, u32 value) {
    CItem* item = ItCliItemGet(itemId);
    // Without name data the value is only stored; the rebuild in ItCliItemSetNameData picks it up
    // later.
    item->nameValue = value;
    if (item->flags & ITCLI_NAMED)
        ItCliItemRebuildNames(item);
}

void ItCliItemSetQuantity(u32 itemId, u32 quantity) {
    CItem* item = ItCliItemGet(itemId);
    ASSERT(item->flags & ITCLI_NAMED);
    item->quantity = u8(quantity);
    ItCliContext* c = Context();
    // Form 2 is not requested, so composed[1] is not refreshed here and nameForm2 keeps its
    // string.
    Compose(c, item, false);
    Replace(&item->data.nameForm1, TakeForm(c->composed[0]));
    Replace(&item->data.nameForm3, TakeForm(c->composed[2]));
}

void ItCliItemSetCustomText(u32 itemId, const char16_t* text) {
    CItem* item = ItCliItemGet(itemId);
    MemFree(item->customText);
    item->customText = StrDupW(text ? text : u"");
}

void ItCliItemRebuildNames(CItem* item) {
    ASSERT(item && item->data.nameData);
    ItCliContext* c = Context();
    Compose(c, item, true);
    Replace(&item->data.nameForm1, TakeForm(c->composed[0]));
    Replace(&item->data.nameForm2, TakeForm(c->composed[1]));
    Replace(&item->data.nameForm3, TakeForm(c->composed[2]));
}

void ItCliItemNotifyChanged(CItem* item) {
    ASSERT(item);
    const u32 itemId = item->itemId;
    if (item->agentId)
        ItCliGetViewOps()->refreshItemView(item->agentId);
    // Subscribers may change the item module; the record is not read again.
    CliBroadcast(ITCLI_EVENT_ITEM_CHANGED, {itemId});
    ItCliGetCompositeOps()->itemChanged(itemId);
}

// Links from bags and weapon sets are not touched here, so they must be dropped beforehand; the
// record's memory goes back to the pool.
void ItCliItemDestroy(u32 itemId) {
    ItCliContext* c = Context();
    CItem* item = ItCliItemGet(itemId);
    if (item->flags & ITCLI_ASSIGNED)
        ItCliAssignEnd(itemId);
    FreeNames(item);
    item->nameValue = 0;
    item->flags &= ~ITCLI_NAMED;
    ASSERT(c->items[itemId] == item);
    c->items[itemId] = nullptr;
    PoolFree(&c->itemPool, item);
}

void ItCliItemDestroyAll() {
    ItCliContext* c = Context();
    // Destroying an item nulls its entry without shrinking the table, so the loop bound holds.
    // Going item by item frees the owned strings before the pool goes.
    for (u32 id = 0; id < c->items.Count(); ++id)
        if (c->items[id])
            ItCliItemDestroy(id);
    c->items.Free();
    PoolFreeAll(&c->itemPool);
}

// Argument and value are overlapping views of one word. For 0x28712345 the id is 0x287 (647), the
// argument 0x123 and the value 0x12345.
u32 ItCliModifierArg(const CItem* item, u32 id, u32 fallback) {
    u32 word;
    return FindWord(item, id, &word) ? (word >> 8) & 0x3FF : fallback;
}

u32 ItCliModifierValue(const CItem* item, u32 id, u32 fallback) {
    u32 word;
    return FindWord(item, id, &word) ? word & 0x3FFFF : fallback;
}

// The old array is freed before the copy, so words must not point into it. A count of 0 still
// stores the end word alone, giving modifierCount 1.
void ItCliModifierSet(CItem* item, u32 count, const u32* words) {
    ASSERT(item && count <= ITCLI_MOD_MAX && (words || !count));
    ASSERT_MSG(count == 0 || words[count - 1] != ITCLI_MOD_END, "ItCliModifierSet: end word given");
    MemFree(item->modifiers);
    item->modifiers = static_cast<u32*>(MEMALLOC((count + 1) * sizeof(u32), 0));
    MemCopy(item->modifiers, words, count * sizeof(u32));
    item->modifiers[count] = ITCLI_MOD_END;
    item->modifierCount = count + 1;
}

void ItCliTextTableSet(u32 row, u32 column, const char16_t* const strings[ITCLI_TEXT_STRINGS]) {
    ASSERT(row < ITCLI_TEXT_ROW_LIMIT && column < 0x10000 && strings);
    ItCliContext* c = Context();
    if (row >= c->texts.Count())
        c->texts.SetCount(row + 1);
    TArray<ItCliTextCell>& cells = c->texts[row];
    if (column >= cells.Count())
        cells.SetCount(column + 1);
    // Null is stored as an empty string. The old string is freed before the new one is copied, so
    // the input must not be a pointer obtained from this same cell.
    for (u32 i = 0; i < ITCLI_TEXT_STRINGS; ++i) {
        char16_t*& s = cells[column].strings[i];
        MemFree(s);
        s = StrDupW(strings[i] ? strings[i] : u"");
    }
}

u32 ItCliTextTableGet(u32 row, u32 column, const char16_t* out[ITCLI_TEXT_STRINGS]) {
    ASSERT(out);
    ItCliContext* c = Context();
    if (row >= c->texts.Count() || column >= c->texts[row].Count()) {
        for (u32 i = 0; i < ITCLI_TEXT_STRINGS; ++i)
            out[i] = nullptr;
        return 0;
    }
    // The strings stay owned by the table, and setting the same cell again frees them.
    for (u32 i = 0; i < ITCLI_TEXT_STRINGS; ++i)
        out[i] = c->texts[row][column].strings[i];
    return 1;
}
