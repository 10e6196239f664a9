#pragma once
// The market lists of the merchant windows: entries staged by message 345
// and committed into one of six lists by message 346.
#include "Base/rtl/Array.h"

struct ItCliMarketEntry {
    u32 itemId, a, b, timestamp;  // timestamp: Unix seconds
};
constexpr u32 ITCLI_MARKET_LISTS = 6;
struct ItCliMarketList {
    TArray<ItCliMarketEntry> entries;
    u32 value;
};
struct ItCliMarket {
    TArray<ItCliMarketEntry> staging;
    ItCliMarketList* lists[ITCLI_MARKET_LISTS];  // owned, null when none
};

// Appends {item, a, b, now - age seconds} to the staging array.
void ItCliMarketStage(u32 itemId, u32 a, u32 b, u32 age);
// List index below ITCLI_MARKET_LISTS.
void ItCliMarketCommit(u32 list, u32 value);
// Removes the first entry of the item from each list, the last entry taking
// its place.
void ItCliMarketRemoveItem(u32 itemId);
// Frees every list (announcing each) and the staging array.
void ItCliMarketClear();
