/*
 * Converts a character summary between its in-memory record and the little-endian blob kept by the
 * server. Decoding lifts an older layout step by step through a converter table into a scratch
 * array, then reads the result with the one layout-6 reader; encoding writes layout 6 alone. A
 * record must be initialised before use, because later calls resize its item array and compare
 * against its old values. A separate update path compares live values with the record and
 * overwrites it only on a difference. The source of map flags is a single pointer shared by all
 * records.
 */
#include "Ui/Pregame/UiChSummary.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/BitIo.h"
#include "Text/CharData.h"
#include "Text/ConstTables.h"

namespace {

// Byte offsets in layout 6; the layout number itself fills bytes 0 and 1. Bytes 33 to 36, between
// the count and the first entry at 37, are written as zero and not read.
constexpr u32 kOffMapId = 2, kOffMapWord = 4, kOffAppearance = 8, kOffKey = 12, kOffFlags = 28, kOffCount = 32;
constexpr u32 kOldItemBytes = 4;
constexpr u32 kLayout3Header = 33;
constexpr u32 kItemFlagBit = 1u << 14;
constexpr u32 kKeepPosition = 0x400;

// Built byte by byte, so the pointer needs no alignment and the host's byte order does not matter:
// bytes 34 12 (hex) give 0x1234.
u32 Get16(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8;
}
u32 Get32(const u8* p) {
    return Get16(p) | Get16(p + 2) << 16;
}
void Put16(u8* p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}
void Put32(u8* p, u32 v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// Wipes the old content of `out`, so a converter's source must not lie in it. The zeros also stand
// for whatever bytes the converter leaves unset.
u8* Zeroed(TArray<u8>* out, u32 size) {
    out->SetCount(size);
    std::memset(out->Ptr(), 0, size);
    return out->Ptr();
}

// Layouts 4 and 5 share layout 6's header with 4-byte entries.
bool OldEntriesFit(u32 size, const u8* data) {
    if (size < UI_CH_SUMMARY_HEADER)
        return false;
    const u32 n = data[kOffCount];
    return n <= UI_CH_SUMMARY_MAX_ITEMS && u64(size) >= UI_CH_SUMMARY_HEADER + u64(kOldItemBytes) * n;
}

// Here the entries start right after the count, at 33, and the key sits at 16 instead of 12. The
// flags word is built, not copied: campaign 2 for primary profession 7 or 8, otherwise 1, with
// level and secondary left 0.
int Layout3To4(u32 size, const u8* data, void* converted, TArray<u8>* out) {
    if (size <= 36)
        return 0;
    const u32 n = data[kOffCount];
    if (n >= 6 || u64(size) < kLayout3Header + u64(kOldItemBytes) * n)
        return 0;
    u8* o = Zeroed(out, UI_CH_SUMMARY_HEADER + kOldItemBytes * n);
    Put16(o, 4);
    std::memcpy(o + kOffMapId, data + kOffMapId, 10);  // map id, map word, appearance
    std::memcpy(o + kOffKey, data + 16, 16);
    const u32 profession = CharDataUnpack(3, Get32(data + kOffAppearance));
    Put32(o + kOffFlags, profession == 7 || profession == 8 ? 2 : 1);
    o[kOffCount] = u8(n);
    std::memcpy(o + UI_CH_SUMMARY_HEADER, data + kLayout3Header, kOldItemBytes * n);
    *static_cast<u32*>(converted) = 1;
    return 1;
}

int Layout4To5(u32 size, const u8* data, void*, TArray<u8>* out) {
    if (!OldEntriesFit(size, data))
        return 0;
    const u32 n = data[kOffCount];
    const u32 length = UI_CH_SUMMARY_HEADER + kOldItemBytes * n;
    u8* o = Zeroed(out, length);
    std::memcpy(o, data, length);
    Put16(o, 5);
    // Keeps campaign, level, type flag and secondary (bits 0 to 13), drops everything above them
    // and sets the item flag: 0x8141 becomes 0x4141.
    Put32(o + kOffFlags, (Get32(data + kOffFlags) & 0x3FFF) | kItemFlagBit);
    return 1;
}

int Layout5To6(u32 size, const u8* data, void*, TArray<u8>* out) {
    if (!OldEntriesFit(size, data))
        return 0;
    const u32 n = data[kOffCount];
    u8* o = Zeroed(out, UI_CH_SUMMARY_HEADER + UI_CH_SUMMARY_ITEM_BYTES * n);
    std::memcpy(o, data, UI_CH_SUMMARY_HEADER);
    Put16(o, 6);
    // Entries grow from 4 to 5 bytes, so a block copy would misplace them; the added flag byte
    // stays 0.
    for (u32 i = 0; i < n; ++i)
        std::memcpy(o + UI_CH_SUMMARY_HEADER + UI_CH_SUMMARY_ITEM_BYTES * i,
                    data + UI_CH_SUMMARY_HEADER + kOldItemBytes * i, kOldItemBytes);
    return 1;
}

// Indexed by the layout a converter reads; entry i produces layout i + 1. Layouts 0 to 2 have no
// converter.
const RecordUpgradeFn kConverters[UI_CH_SUMMARY_LAYOUT] = {
    nullptr, nullptr, nullptr, Layout3To4, Layout4To5, Layout5To6,
};

// An id outside the mission table yields no flags, so Update treats such a map as one whose
// position is stored.
u32 TableMapFlags(u32 map) {
    return map < CONST_MISSION_COUNT ? ConstMissionGet(map)->flags : 0;
}
u32 (*s_mapFlags)(u32) = TableMapFlags;

void Reset(UiChSummary* s) {
    s->appearance = 0;
    s->campaign = 1;
    s->level = 0;
    s->mapId = 0;
    s->mapWord = UI_CH_SUMMARY_MAP_WORD;
    s->secondary = 0;
    std::memset(s->key, 0, sizeof s->key);
    s->typeFlag = 0;
    s->itemFlag = 0;
    s->items.SetCount(0);
}

u32 Fail(UiChSummary* s) {
    Reset(s);
    return 0;
}

u32 FullDecode(UiChSummary* s, u32 size, const u8* blob, u32* converted) {
    const u32 layout = Get16(blob);
    if (layout > UI_CH_SUMMARY_LAYOUT)
        return Fail(s);
    TArray<u8> scratch;
    const u8* data = blob;
    if (layout < UI_CH_SUMMARY_LAYOUT) {
        u32 wasLayout3 = 0;
        if (RecordUpgrade(size, blob, layout, UI_CH_SUMMARY_LAYOUT, kConverters, &wasLayout3, &scratch) !=
            UI_CH_SUMMARY_LAYOUT)
            return Fail(s);
        *converted = wasLayout3;
        data = scratch.Ptr();
        size = scratch.Count();
    }
    if (size < UI_CH_SUMMARY_HEADER)
        return Fail(s);
    const u32 n = data[kOffCount];
    // The count is bounded before it is multiplied; five items need 37 + 25 = 62 bytes, which fits
    // the 64-byte limit.
    if (n > UI_CH_SUMMARY_MAX_ITEMS || size < UI_CH_SUMMARY_HEADER + UI_CH_SUMMARY_ITEM_BYTES * n)
        return Fail(s);
    s->appearance = Get32(data + kOffAppearance);
    for (u32 i = 0; i < 4; ++i)
        s->key[i] = Get32(data + kOffKey + 4 * i);
    // Mirrors the packing in Encode: 0x4D41 splits into campaign 1, level 20, type flag 0,
    // secondary 3 and item flag 1.
    const u32 flags = Get32(data + kOffFlags);
    s->campaign = flags & 0xF;
    s->level = (flags >> 4) & 0x1F;
    s->typeFlag = (flags >> 9) & 1;
    s->secondary = (flags >> 10) & 0xF;
    s->itemFlag = (flags >> 14) & 1;
    s->mapId = Get16(data + kOffMapId);
    s->mapWord = Get32(data + kOffMapWord);
    s->items.SetCount(n);
    for (u32 i = 0; i < n; ++i) {
        const u8* e = data + UI_CH_SUMMARY_HEADER + UI_CH_SUMMARY_ITEM_BYTES * i;
        s->items[i] = {Get16(e), Get16(e + 2), e[4]};
    }
    return 1;
}

}  // namespace

// Has to run before Decode or Update, which leave some fields alone or compare with them.
void UiChSummaryInit(UiChSummary* s) {
    ASSERT(s);
    s->items.SetChunk(21);
    Reset(s);
}

u32 UiChSummaryDecode(UiChSummary* s, u32 size, const u8* blob, u32* converted) {
    ASSERT(s && (blob || size == 0));
    u32 ignored = 0;
    if (!converted)
        converted = &ignored;
    *converted = 0;
    // The size comes from the server; the blob never holds more than 64.
    if (size > UI_CH_SUMMARY_MAX_BYTES)
        return Fail(s);
    // Eight bytes are a short form, recognised by size before any layout number is read; the first
    // four are the appearance. Fields not set here, such as level and items, keep their earlier
    // values.
    if (size == 8) {
        s->appearance = Get32(blob);
        s->mapId = 0;
        s->mapWord = UI_CH_SUMMARY_MAP_WORD;
        std::memset(s->key, 0, sizeof s->key);
        return 1;
    }
    if (size == 1 && blob[0] == 0) {
        s->appearance = 0;
        s->mapId = 0;
        s->mapWord = UI_CH_SUMMARY_MAP_WORD;
        std::memset(s->key, 0, sizeof s->key);
        return 1;
    }
    // A layout number takes two bytes. An empty blob, whose pointer may be null, also ends here
    // without being read.
    if (size < 2)
        return Fail(s);
    return FullDecode(s, size, blob, converted);
}

void UiChSummaryEncode(const UiChSummary* s, TArray<u8>* out) {
    ASSERT(s && out);
    const u32 n = s->items.Count();
    ASSERT_MSG(n <= UI_CH_SUMMARY_MAX_ITEMS, "summary holds more than five items");
    const u32 start = out->Count();
    const u32 size = UI_CH_SUMMARY_HEADER + UI_CH_SUMMARY_ITEM_BYTES * n;
    out->SetCount(start + size);
    // Taken after SetCount, since growing the array may move its storage. Bytes before `start`
    // belong to the caller and stay as they are.
    u8* o = out->Ptr() + start;
    std::memset(o, 0, size);
    Put16(o, UI_CH_SUMMARY_LAYOUT);
    Put16(o + kOffMapId, s->mapId);
    Put32(o + kOffMapWord, s->mapWord);
    Put32(o + kOffAppearance, s->appearance);
    for (u32 i = 0; i < 4; ++i)
        Put32(o + kOffKey + 4 * i, s->key[i]);
    Put32(o + kOffFlags, (s->campaign & 0xF) | (s->level & 0x1F) << 4 | (s->typeFlag & 1) << 9 |
                             (s->secondary & 0xF) << 10 | (s->itemFlag & 1) << 14);
    o[kOffCount] = u8(n);
    for (u32 i = 0; i < n; ++i) {
        u8* e = o + UI_CH_SUMMARY_HEADER + UI_CH_SUMMARY_ITEM_BYTES * i;
        // Item and dye keep their low 16 bits and the flag its low 8; higher bits are lost in the
        // blob.
        Put16(e, s->items[i].item);
        Put16(e + 2, s->items[i].dye);
        e[4] = u8(s->items[i].flag);
    }
}

u32 UiChSummaryGetItem(const UiChSummary* s, u32 index, u32* item, u32* dye, u32* flag) {
    ASSERT(s && item && dye && flag);
    if (index >= s->items.Count()) {
        *item = *dye = *flag = 0;
        return 0;
    }
    const UiChSummaryItem& e = s->items[index];
    *item = e.item;
    *dye = e.dye;
    *flag = e.flag;
    return 1;
}

u32 UiChSummaryPrimaryProfession(const UiChSummary* s) {
    ASSERT(s);
    return CharDataUnpack(3, s->appearance);
}

u32 UiChSummaryHasLocationKey(const UiChSummary* s) {
    ASSERT(s);
    return (s->key[0] | s->key[1] | s->key[2] | s->key[3]) != 0;
}

// Items are compared by position, so the same items in another order count as a change. With
// positionFlag 0 a moved character alone does not.
u32 UiChSummaryUpdate(UiChSummary* s, const UiChSummaryLive* v) {
    ASSERT(s && v);
    ASSERT_MSG(v->itemCount <= UI_CH_SUMMARY_MAX_ITEMS, "summary holds more than five items");
    ASSERT(v->itemCount == 0 || (v->itemIds && v->dyes && v->itemFlags));
    // Compared as it would be stored, so that an unchanged character of this
    // kind does not count as changed on every refresh.
    const u32 campaign = v->typeFlag && v->campaign == 1 ? 0 : v->campaign;
    bool same = s->typeFlag == v->typeFlag && s->appearance == v->appearance && s->level == v->level &&
                s->campaign == campaign && s->secondary == v->secondary;
    if (same && v->positionFlag)
        same = std::memcmp(s->key, v->key, sizeof s->key) == 0 && s->mapId == v->mapId &&
               s->mapWord == v->mapWord;
    if (same && s->items.Count() == v->itemCount) {
        for (u32 i = 0; same && i < v->itemCount; ++i) {
            const UiChSummaryItem& e = s->items[i];
            same = e.item == v->itemIds[i] && e.dye == v->dyes[i] && e.flag == v->itemFlags[i];
        }
    } else {
        same = false;
    }
    if (same)
        return 0;
    // On a map with the keep bit the earlier position stays, while the rest of the record is still
    // refreshed.
    if (v->positionFlag && !(s_mapFlags(v->mapId) & kKeepPosition)) {
        s->mapId = v->mapId;
        std::memcpy(s->key, v->key, sizeof s->key);
        s->mapWord = v->mapWord;
    }
    s->appearance = v->appearance;
    s->level = v->level;
    s->campaign = campaign;
    s->secondary = v->secondary;
    s->typeFlag = v->typeFlag;
    s->itemFlag = v->itemFlag;
    s->items.SetCount(v->itemCount);
    for (u32 i = 0; i < v->itemCount; ++i)
        s->items[i] = {v->itemIds[i], v->dyes[i], v->itemFlags[i]};
    return 1;
}

// Null brings back the table lookup. The choice applies to later updates of every record.
void UiChSummarySetMapFlagsSource(u32 (*mapFlags)(u32 map)) {
    s_mapFlags = mapFlags ? mapFlags : TableMapFlags;
}
