#pragma once
// The character summary: what the pre-game screens show of a character
// without entering a map, as the login server keeps it with the character
// (a versioned blob of at most 64 bytes; layouts 3 to 5 are read by
// converting them to layout 6).
#include "Base/rtl/Array.h"

constexpr u32 UI_CH_SUMMARY_LAYOUT = 6;
constexpr u32 UI_CH_SUMMARY_MAX_BYTES = 64;
constexpr u32 UI_CH_SUMMARY_MAX_ITEMS = 5;
constexpr u32 UI_CH_SUMMARY_HEADER = 37;
constexpr u32 UI_CH_SUMMARY_ITEM_BYTES = 5;
constexpr u32 UI_CH_SUMMARY_MAP_WORD = 0x6E657762;  // 'newb'

struct UiChSummaryItem {
    u32 item;  // composite item id
    u32 dye;
    u32 flag;
};
static_assert(sizeof(UiChSummaryItem) == 12);

struct UiChSummary {
    u32 appearance;
    u32 campaign;  // 0-15
    u32 key[4];    // location key
    TArray<UiChSummaryItem> items;
    u32 level;  // 0-31
    u32 mapId;
    u32 mapWord;
    u32 typeFlag;
    u32 secondary;  // secondary profession, 0 none
    u32 itemFlag;
};

void UiChSummaryInit(UiChSummary* s);
// 1 on success; on failure the record is reset and 0 returned. `converted`
// (may be null) tells whether the blob was in layout 3.
u32 UiChSummaryDecode(UiChSummary* s, u32 size, const u8* blob, u32* converted);
// Appends the layout-6 blob.
void UiChSummaryEncode(const UiChSummary* s, TArray<u8>* out);
// 1 with the entry, or 0 with all outputs 0 past the end.
u32 UiChSummaryGetItem(const UiChSummary* s, u32 index, u32* item, u32* dye, u32* flag);
u32 UiChSummaryPrimaryProfession(const UiChSummary* s);
u32 UiChSummaryHasLocationKey(const UiChSummary* s);

// The live values of the current character; 1 when the record changed.
struct UiChSummaryLive {
    u32 typeFlag;
    u32 positionFlag;  // 0: the position below is neither compared nor stored
    u32 mapId;
    u32 mapWord;
    u32 key[4];
    u32 appearance;
    u32 campaign;
    u32 itemCount;  // at most 5
    const u32* itemIds;
    const u32* dyes;
    const u32* itemFlags;
    u32 secondary;
    u32 level;
    u32 itemFlag;
};
u32 UiChSummaryUpdate(UiChSummary* s, const UiChSummaryLive* live);
// Whether a map keeps the stored position (compiled maps with flag 0x400);
// the default asks the game tables.
void UiChSummarySetMapFlagsSource(u32 (*mapFlags)(u32 map));
