#pragma once
// Icon textures of items, competitive items with dyes, competitive upgrades
// and skills, each in a cache that keeps the most recently used, and the
// 56 x 56 cells of icon image lists filled from them with overlays.
#include "Engine/Frame/FrGraphics.h"

enum UiIconCacheKind : u32 {
    UI_ICON_CACHE_ITEM,
    UI_ICON_CACHE_PVP_ITEM,
    UI_ICON_CACHE_PVP_UPGRADE,
    UI_ICON_CACHE_SKILL,
    UI_ICON_CACHE_COUNT,
};

constexpr u32 UI_ICON_CELL = 56;
constexpr u32 UI_ICON_PVP_DYES = 340;                 // key = dye + 340 x item
constexpr u32 UI_ICON_ITEM_CHANGED = 0x10000170;      // broadcast; wparam the item
constexpr u32 UI_ICON_OVERLAY_FILE = 104946;
constexpr u32 UI_ICON_RECHARGE_FILE = 122685;

// Cell flags of UiIconSetSkillCell.
enum UiIconCellFlag : u32 {
    UI_ICON_DIMMED = 0x1,
    UI_ICON_RECHARGING = 0x4,
    UI_ICON_MARK_A = 0x8,   // overlay 3
    UI_ICON_MARK_B = 0x10,  // overlay 4
};

// The cached texture (not duplicated: valid until evicted or removed).
// A key of 0 is fatal.
HGrTexture UiIconCacheGet(UiIconCacheKind cache, u32 key);
HGrTexture UiIconCacheGetPair(UiIconCacheKind cache, u32 item, u32 dye);
void UiIconCacheRemove(UiIconCacheKind cache, u32 key);
u32 UiIconCacheCount(UiIconCacheKind cache);
u32 UiIconCacheCapacity(UiIconCacheKind cache);
u32 UiIconCacheHas(UiIconCacheKind cache, u32 key);

// New duplicates the caller closes; 0 is fatal.
HGrTexture UiIconItemGet(u32 item);
HGrTexture UiIconPvpItemGet(u32 item, u32 dye);
HGrTexture UiIconPvpUpgradeGet(u32 upgrade);
// Drops the item's icon and broadcasts UI_ICON_ITEM_CHANGED, so windows
// fetch it again; Forget drops it silently.
void UiIconItemInvalidate(u32 item);
void UiIconItemForget(u32 item);

// An empty list of 56 x 56 cells with an overlay plane; flag bit 0 selects
// the compressed sheets.
HFrameImageList UiIconCreateImageList(u32 cellCount, u32 flags);
// The shared overlay list (5 images of file 104946); twice is fatal.
void UiIconOverlaysLoad();
HFrameImageList UiIconOverlays();
// skill 0: the empty slot. Flags UiIconCellFlag.
void UiIconSetSkillCell(HFrameImageList list, u32 cell, u32 skill, u32 flags);
// The named texture (not empty) with the frame overlay.
void UiIconSetTextureCell(HFrameImageList list, u32 cell, const char16_t* texture);

// Empties the caches and frees the overlays and the kept art, as at exit.
void UiIconShutdown();
