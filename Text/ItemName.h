#pragma once
// Item names and descriptions: an item's base name, quantity, type, flags
// and modifier words turned into coded strings.
#include "Base/rtl/Array.h"
#include "Text/TextCoded.h"

constexpr u32 ITEM_TYPE_COUNT = 46;
constexpr u32 ITEM_MOD_END = 0xC0000000u;

struct ItemTypeRecord {
    u8 slot;  // 9: not equippable
    TextId name;
    u32 flags;
    u32 mask;
};

// One per item context, reset by every composition.
struct ItemNameComposer {
    const TextWord* base = nullptr;
    u32 quantity = 0;
    u32 itemType = 0;
    u32 itemFlags = 0;
    u32 requestFlags = 0;
    u32 style = 0;
    TArray<TextWord> prefix;
    TArray<TextWord> suffix;
    TextId fullName = 100267;
    TArray<TextWord> line;
    u32 lineCategory = 1;
    u32 lineStyle = 2;
    TArray<TextWord> pending;
    TArray<TextWord> desc[3];
    u32 reqAttribute = 51;
    u32 reqValue = 0;
    u32 kind = 0;
    u32 skill = 0;
};

// Outputs may be null; the ones given are replaced. A description without
// lines is left empty (no words at all).
void ItemNameCompose(ItemNameComposer* c, const TextWord* base, u32 quantity, u32 itemType,
                     u32 context, u32 requestFlags, u32 itemFlags, u32 value, u32 extraValue,
                     u32 modCount, const u32* mods, TArray<TextWord>* name,
                     TArray<TextWord>* singular, TArray<TextWord>* description);

// Per-thread result, as the text encoder's.
const TextWord* ItemNameFormatAmount(u32 amount, bool flag);

const ItemTypeRecord* ItemTypeGet(u32 type);  // null for 46 or more
u32 ItemTypeSlot(u32 type);
u32 ItemTypeSlotMask(u32 type);
TextId ItemTypeName(u32 type);
u32 ItemTypeMatches(u32 target, u32 type);
u32 ItemUpgradeFits(u32 upgradeFlags, u32 type, u32 itemFlags, bool strict);
