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
#include "Client/Item/ItCliItem.h"
#include "Client/Item/ItCliMarket.h"
#include "Client/Item/ItCliMsg.h"
#include "Client/Item/ItCliView.h"

using namespace climsg;
using ItemClient::CItem;

namespace {

// The format descriptors, the record arrays and the buffers for coded words share this size, so a
// change here alters the wire format and the records together.
constexpr u32 kNameUnits = 64;
constexpr MsgFieldDesc kName = Str(kNameUnits);
constexpr MsgFieldDesc kCell = Str(8);

// ---------------------------------------------------------------------------
// Records

struct RecId {
    // The id comes first in each record here, which lets Pending read it from a record whose type
    // it does not know.
    u32 id;
};
struct RecWord {
    // The records with lettered fields are shared by messages with the same number of words.
    // Widths on the wire don't matter here: message 348 carries a u32 and a u8, yet fills the
    // 32-bit a and b of RecPair.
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
struct RecText {
    u32 id, row, column;
    // One row of this array per kCell in the format of message 313. A cell is 8 units including
    // the terminator, so at most 7 units of text.
    char16_t cells[ITCLI_TEXT_STRINGS][8];
};
struct RecCustomText {
    u32 id, item;
    char16_t text[32];
};
struct RecValues {
    // The list of up to three values arrives as its count, followed by room for three whatever the
    // count is.
    u32 id, a, b, count, values[3];
};
struct RecBase {
    u32 id;
    // Filled straight from the decoded fields, so ItCliBaseData has to keep the order of
    // ITCLI_BASE_FIELDS with 32 bits for each field.
    ItCliBaseData base;
};
struct NameFields {
    // Must follow ITCLI_NAME_FIELDS word for word: key, quantity, the name units, then the group
    // of modifiers as its count and its room.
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
    // Messages refer to items by id only. An unknown id is logged and gives null, and the handlers
    // that use this lookup then drop the message.
    CItem* item = ItCliItemFind(itemId);
    if (!item)
        LogPrintfA(2, "ItCliMsg: message %u names item %u, which was never announced", msg, itemId);
    return item;
}

CItem* WithNames(u32 msg, u32 itemId) {
    CItem* item = Named(msg, itemId);
    // For messages that only make sense once name data has arrived. An item known by its base data
    // alone is treated like an unknown one, with its own log line.
    if (item && !(item->flags & ITCLI_NAMED)) {
        LogPrintfA(2, "ItCliMsg: message %u names item %u, which has no name data", msg, itemId);
        return nullptr;
    }
    return item;
}

bool BaseUsable(u32 msg, const ItCliBaseData& b, const NameFields* names) {
    // The register flag is masked out first, so a file id that consists of nothing but that flag
    // is refused just like 0.
    if ((b.modelFileId & ~ITCLI_FILE_REGISTER) == 0) {
        if (names)
            LogPrintfA(2, "FileId=0, item name=%d. type=%d", i32(names->nameKey), i32(b.itemType));
        else
            LogPrintfA(2, "FileId=0, type=%d", i32(b.itemType));
        return false;
    }
    // The limit itself is already out of range: the highest id that passes is ITCLI_ITEM_ID_LIMIT
    // - 1.
    if (b.itemId >= ITCLI_ITEM_ID_LIMIT) {
        LogPrintfA(2, "ItCliMsg: message %u: item id %u beyond the limit %u", msg, b.itemId, ITCLI_ITEM_ID_LIMIT);
        return false;
    }
    return true;
}

// The name data as a coded string, when it is one.
bool NamesUsable(u32 msg, u32 itemId, const NameFields& n, TextWord (&words)[kNameUnits]) {
    // The record holds the name as char16_t while the coded-string functions take TextWord, hence
    // the copy. The words are written even when a check below fails, so a caller may use them only
    // after a true result.
    std::memcpy(words, n.nameData, sizeof words);
    if (!TextIsValidCoded(words)) {
        LogPrintfA(2, "ItCliMsg: message %u: name data of item %u is no coded string", msg, itemId);
        return false;
    }
    // The test for a nonzero count must come first, since 0 - 1 would wrap to 4294967295 as an
    // index. The index also relies on the decoder keeping the count within the group's maximum.
    // Only the last modifier is compared with the end word.
    if (n.modCount && n.mods[n.modCount - 1] == ITCLI_MOD_END) {
        LogPrintfA(2, "ItCliMsg: message %u: modifiers of item %u end in the end word", msg, itemId);
        return false;
    }
    return true;
}

// Expects words that NamesUsable has accepted; it checks nothing itself.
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
    // Written as a negated comparison because every comparison with NaN is false: `ms < 0.0f`
    // would let NaN through to the rounding.
    if (!(ms >= 0.0f))
        ms = 0.0f;
    // Limits the value, infinity included, before it is converted to an integer. The bits
    // 0x3FC00000 are 1.5 seconds and become 1500 ms, provided that lies below the maximum.
    if (ms > float(ITCLI_ASSIGN_MAX_MS))
        ms = float(ITCLI_ASSIGN_MAX_MS);
    // The order differs from the record: the duration comes from the third field and the second
    // field goes last.
    ItCliAssignStart(r.a, MathRoundToUInt(ms), r.b);
}

void OnTextCell(const RecText& r) {
    // The row is checked before the table is touched, and a row equal to the limit is already
    // refused.
    if (r.row >= ITCLI_TEXT_ROW_LIMIT) {
        LogPrintfA(2, "ItCliMsg: text row %u beyond the limit %u", r.row, ITCLI_TEXT_ROW_LIMIT);
        return;
    }
    // The table function takes an array of string pointers. These point into the record, so they
    // are good only as long as this handler's record is.
    const char16_t* strings[ITCLI_TEXT_STRINGS];
    for (u32 i = 0; i < ITCLI_TEXT_STRINGS; ++i)
        strings[i] = r.cells[i];
    ItCliTextTableSet(r.row, r.column, strings);
}

void OnQuantity(const RecPair& r) {
    // The quantity arrives together with the name data in SetNames, so an item without name data
    // is refused here.
    if (CItem* item = WithNames(r.id, r.a)) {
        // Only the low byte counts although the field is 32 bits wide: 300 (0x12C) is stored as 44
        // (0x2C).
        ItCliItemSetQuantity(r.a, r.b & 0xFF);
        ItCliItemNotifyChanged(item);
    }
}

void OnCustomText(const RecCustomText& r) {
    // Needs only an announced item; name data is not required for a custom text.
    if (CItem* item = Named(r.id, r.item)) {
        ItCliItemSetCustomText(r.item, r.text);
        ItCliItemNotifyChanged(item);
    }
}

void OnFile(const RecPair& r) {
    // The function takes a count and an array, so the single value is passed as an array of one.
    // No item is looked up, and the message works without any announced item.
    ItCliFileTableRegister(r.a, 1, &r.b);
}

void OnValue(const RecPair& r) {
    if (CItem* item = Named(r.id, r.a)) {
        ItCliItemSetValue(r.a, r.b);
        ItCliItemNotifyChanged(item);
    }
}

void OnValueClear(const RecWord& r) {
    // Has the same effect as message 343 with the value 0, including the change notice.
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
    // The flag is cleared on the item record itself, whether or not an agent shows the item.
    item->data.itemFlags &= ~ITCLI_IF_BIT13;
    // Agent id 0 means that there is no view to update. The table is fetched anew for each
    // message, so one installed later takes effect at once.
    if (item->agentId)
        ItCliGetViewOps()->setItemValue(item->agentId, r.b);
}

void OnKind(const RecPair& r) {
    // The cast loses nothing, because the field is a single byte on the wire. No change notice is
    // sent from here.
    if (CItem* item = Named(r.id, r.a))
        item->kind = u8(r.b);
}

// Messages 352 to 356: base data, with name data when `names` is given;
// `replace` destroys an existing item first and announces nothing.
void Apply(u32 msg, const ItCliBaseData& base, const NameFields* names, bool replace) {
    // Filled by NamesUsable only when names are given, and read below under the same condition.
    TextWord words[kNameUnits];
    // All checks run before anything is changed, so a refused replacement leaves the existing item
    // and its market entry as they were.
    if (!BaseUsable(msg, base, names) || (names && !NamesUsable(msg, base.itemId, *names, words)))
        return;
    // The old item must go before ItCliItemSetBase runs, so that the base data goes to a new item
    // and not over the old one. The market entry under the same id is dropped with it.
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
    // Looked up once more after the name data is set, so that no pointer from before those calls
    // is used. A null result simply ends the message without a notice.
    CItem* item = ItCliItemFind(base.itemId);
    if (item && existed && !replace)
        ItCliItemNotifyChanged(item);
}

void OnBase(const RecBase& r) {
    // Message 352 updates an item in place, or announces it when the id is new. Subscribers are
    // told only in the first case.
    Apply(r.id, r.base, nullptr, false);
}

void OnBaseReplace(const RecBase& r) {
    Apply(r.id, r.base, nullptr, true);
}

void OnNames(const RecNames& r) {
    TextWord words[kNameUnits];
    // The item is looked up before the name data is checked, so name data for an unknown item is
    // logged as an unknown item and looked at no further. Unlike messages 355 and 356, this one
    // cannot create an item.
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
    // Any other kind is dropped without a log line. The broadcast has 0 in its first place, not
    // the kind.
    if (r.a == 3)
        CliBroadcast(ITCLI_EVENT_KIND_VALUE, {0, r.b});
}
// The message still needs a handler, so that it is accepted and decoded without any effect.
void OnIgnored(const RecTriple&) {}
void OnTriple342(const RecTriple& r) {
    CliBroadcast(ITCLI_EVENT_TRIPLE_342, {r.a, r.b, r.c});
}
void OnMatch349(const RecPair& r) {
    // The pair (5, 5) is broadcast as 5, while (5, 6) and (0, 0) do nothing.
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
// The event code is a template argument because CliRecvEntry takes the handler as one. Each code
// thus yields a separate function, and nothing has to be looked up at run time.
template <u32 Code>
void OnSignal(const RecId&) {
    CliBroadcast(Code);
}
// The counterpart of OnSignal for messages with one byte, which travels as the event's only
// argument.
template <u32 Code>
void OnByte(const RecWord& r) {
    CliBroadcast(Code, {r.a});
}
void OnPair363(const RecPair& r) {
    CliBroadcast(ITCLI_EVENT_PAIR_363, {r.a, r.b});
}

// The inventory, bag and market messages are taken and set aside until
// their records are kept.
u32 Pending(const void* record, void*) {
    // The record type is unknown here, so the id is copied from its first four bytes without
    // assuming a type or an alignment.
    u32 id;
    std::memcpy(&id, record, 4);
    LogPrintfA(2, "ItCliMsg: message %u not handled yet", id);
    return 1;
}
// N is deduced from the array, so the length cannot drift from the format. The entry refers to the
// array rather than copying it, which is why the formats are objects at namespace scope.
template <size_t N>
constexpr CliRecvDef PendingEntry(const u32 (&format)[N]) {
    return {format, u32(N), Pending, 0};
}

// ---------------------------------------------------------------------------
// Formats

constexpr u32 kAssign[] = {310, kU32, kU16, kU32};
// Each format starts with the message id, followed by the field descriptors in wire order. Their
// order has to match the record named for the format in kRecvs.
constexpr u32 kValue311[] = {311, kU32};
constexpr u32 kPair312[] = {312, kU32, kU32};
constexpr u32 kTextCell[] = {313, kU32, kU8, kCell, kCell, kCell, kCell};
constexpr u32 kQuantity[] = {314, kU32, kU32};
constexpr u32 kCustomText[] = {315, kU32, Str(32)};
constexpr u32 kFile[] = {316, kU32, kU32};
constexpr u32 kKindValue[] = {317, kU8, kU32};
constexpr u32 kIgnored[] = {318, kU32, kU16, kU8};
// From here to message 339 the formats belong to entries handled by Pending. They still describe
// the full layout, since the decoder needs it to take the message.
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
// No format exists for id 331, nor for 340 further down.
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
// Messages 352 to 356 are built from these two lists, so a layout change stays the same in all of
// them. The nine base fields fill ItCliBaseData.
#define ITCLI_BASE_FIELDS kU32, kU32, kU8, kU8, kU16, kU16, kU8, kU32, kU32
// The group comes last because the descriptor after it is what it repeats: one u32 for each
// modifier.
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

// Sorted by message id. Each CliRecvEntry ties a format to the record it is decoded into and to
// its handler. To take up a pending message, add its record and handler and replace its
// PendingEntry.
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
    PendingEntry(kPutItem),
    PendingEntry(kBagCreate),
    PendingEntry(kGoldAdd),
    PendingEntry(kStorageGoldAdd),
    PendingEntry(kInventoryDestroy),
    PendingEntry(kBagCompact),
    PendingEntry(kInventoryCreate),
    PendingEntry(kInventoryDrop),
    PendingEntry(kBagAttachAt),
    PendingEntry(kWeaponSet),
    PendingEntry(kActiveSet),
    PendingEntry(kBagResize),
    PendingEntry(kMoveItem),
    PendingEntry(kBagSlotsSwap),
    PendingEntry(kTakeItem),
    PendingEntry(kBagDetach),
    PendingEntry(kGoldSub),
    PendingEntry(kStorageGoldSub),
    PendingEntry(kHeldBundle),
    PendingEntry(kSwapItems),
    PendingEntry(kContainerPut),
    CliRecvEntry<RecTriple, OnTriple342>(kTriple342),
    CliRecvEntry<RecPair, OnValue>(kValue),
    CliRecvEntry<RecWord, OnValueClear>(kValueClear),
    PendingEntry(kMarketStage),
    PendingEntry(kMarketCommit),
    CliRecvEntry<RecPair, OnAssignEnd>(kAssignEnd),
    CliRecvEntry<RecPair, OnKind>(kKind),
    CliRecvEntry<RecPair, OnMatch349>(kMatch349),
    PendingEntry(kEquipDescription),
    PendingEntry(kDestroy),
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
    PendingEntry(kViewValue),
    CliRecvEntry<RecPair, OnPair363>(kPair363),
    CliRecvEntry<RecValues, OnValues364>(kValues364),
    CliRecvEntry<RecId, OnSignal<ITCLI_EVENT_SIGNAL_365>>(kSignal365),
    CliRecvEntry<RecId, OnSignal<ITCLI_EVENT_SIGNAL_366>>(kSignal366),
    CliRecvEntry<RecWord, OnByte<ITCLI_EVENT_BYTE_367>>(kByte367),
};
// Registration passes the constant and not the size of the array, so the two must agree: 56
// entries, ids 310 to 367 without 331 and 340.
static_assert(std::size(kRecvs) == ITCLI_MSG_RECV_COUNT);

}  // namespace

// The array is local to this source file and is registered from another one. The pointer carries
// no length; callers pair it with ITCLI_MSG_RECV_COUNT.
const CliRecvDef* ItCliMsgRecvTable() {
    return kRecvs;
}
