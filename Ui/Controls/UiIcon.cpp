/*
 * Loads icon textures on demand, keeps them in four caches and composes image-list cells from them
 * or from a named texture. Each cache links the same heap entries into a hash table for lookup and
 * a recency list for eviction, and has a loader that turns a key into a texture. UiIconCacheGet
 * lends the cached handle, while the item and upgrade getters return duplicates that outlive an
 * eviction. The cell setters put overlays on the icon, so UiIconOverlaysLoad has to run before
 * them. UiIconShutdown empties everything, and a later call sets the caches up again.
 */
#include "Ui/Controls/UiIcon.h"

#include <cstddef>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Text/ConstItem.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiServices.h"

namespace {

// One cached icon, linked into both containers of its cache by the embedded nodes. It owns
// `texture` until Free closes it.
struct Entry {
    u32 key = 0;
    HGrTexture texture = nullptr;
    HashNode hashNode;
    ListLink recent;
};

// The loader runs only on a miss. Between calls `count` equals the number of entries and does not
// exceed `capacity`.
struct Cache {
    Cache(HGrTexture (*loader)(u32), u32 entries) : load(loader), capacity(entries) {}
    HGrTexture (*load)(u32 key);
    u32 capacity;
    u32 count = 0;
    bool ready = false;
    TList<Entry> recent;  // least recently used first
    THash<Entry> table;
};

HGrTexture LoadItem(u32 item) {
    UiItemIconRecord r{};
    UiSvc().itemGet(item, &r);
    return UiSvc().loadUiTexture(r.file, r.flags, r.dye[0], r.dye[1]);
}

// Undoes the packing of UiIconCacheGetPair: key 685 is item 685 / 340 = 2 with dye 685 % 340 = 5.
HGrTexture LoadPvpItem(u32 key) {
    const ConstItemPvpRecord* r = ConstItemPvpGet(key / UI_ICON_PVP_DYES);
    return UiSvc().loadUiTexture(r->fileId, r->flags | 0x20000000u, key % UI_ICON_PVP_DYES,
                                 r->itemClass);
}

HGrTexture LoadPvpUpgrade(u32 upgrade) {
    const ConstItemPvpUpgradeRecord* r = ConstItemPvpUpgradeGet(upgrade);
    return UiSvc().loadUiTexture(r->fileId, r->flags | 0x20000000u, 0, 0);
}

HGrTexture LoadSkill(u32 skill) {
    const UiArtName n = UiArtFile(UiSvc().skillIconFileId(skill));
    return FrGr().textureOpenFile(n.text, 80);
}

Cache s_caches[UI_ICON_CACHE_COUNT] = {
    Cache(LoadItem, 54), Cache(LoadPvpItem, 54), Cache(LoadPvpUpgrade, 54), Cache(LoadSkill, 64)};

HFrameImageList s_overlays = nullptr;
HGrTexture s_recharge = nullptr;

// Prepares the cache on first use, since both containers need their link offsets before they hold
// an entry. Even a count query initializes it.
Cache& Of(UiIconCacheKind kind) {
    ASSERT_MSG(kind < UI_ICON_CACHE_COUNT, "icon cache");
    Cache& c = s_caches[kind];
    if (!c.ready) {
        c.recent.SetLinkOffset(i32(offsetof(Entry, recent)));
        c.table.Initialize(u32(offsetof(Entry, hashNode)), c.capacity);
        c.ready = true;
    }
    return c;
}

Entry* Find(Cache& c, u32 key) {
    return c.table.Find(HashDword(key), [key](const Entry* e) { return e->key == key; });
}

// Leaves `count` alone: an eviction swaps one entry for another, and the other callers correct the
// count themselves. The entry must leave both containers before its memory goes, and handles lent
// by UiIconCacheGet end here.
void Free(Cache& c, Entry* e) {
    c.table.Remove(e);
    c.recent.Unlink(e);
    HandleCloseSafe(e->texture);
    e->~Entry();
    MemFree(e);
}

HGrTexture Duplicate(HGrTexture t) {
    return t ? FrGr().textureDuplicate(t) : nullptr;
}

}  // namespace

HGrTexture UiIconCacheGet(UiIconCacheKind kind, u32 key) {
    ASSERT_MSG(key != 0, "icon key 0");
    Cache& c = Of(kind);
    Entry* e = Find(c, key);
    if (!e) {
        e = new (MEMALLOC(sizeof(Entry), 0)) Entry();
        e->key = key;
        // A null result is kept like a texture, so the load is not tried again until the entry is
        // evicted or removed.
        e->texture = c.load(key);
        c.table.Add(e, HashDword(key));
        // The new entry is not in the recency list yet, so Head is the oldest of the earlier ones.
        // At 54 of 54 entries the newcomer replaces it and the count stays 54.
        if (c.count < c.capacity)
            ++c.count;
        else
            Free(c, c.recent.Head());
    }
    // To the most recent end.
    if (e->recent.IsLinked())
        c.recent.Unlink(e);
    c.recent.InsertTail(e);
    return e->texture;
}

HGrTexture UiIconCacheGetPair(UiIconCacheKind kind, u32 item, u32 dye) {
    ASSERT_MSG(item != 0, "icon key 0");
    // The bound keeps the keys of different items apart: dye 340 of item 1 would give 680, the
    // same as dye 0 of item 2.
    ASSERT_MSG(dye < UI_ICON_PVP_DYES, "icon dye");
    return UiIconCacheGet(kind, dye + UI_ICON_PVP_DYES * item);
}

void UiIconCacheRemove(UiIconCacheKind kind, u32 key) {
    Cache& c = Of(kind);
    if (Entry* e = Find(c, key)) {
        Free(c, e);
        // The count follows the entries, so a removal leaves room and a full
        // cache always has an entry to evict.
        --c.count;
    }
}

u32 UiIconCacheCount(UiIconCacheKind kind) {
    return Of(kind).count;
}

u32 UiIconCacheCapacity(UiIconCacheKind kind) {
    return Of(kind).capacity;
}

u32 UiIconCacheHas(UiIconCacheKind kind, u32 key) {
    return Find(Of(kind), key) ? 1 : 0;
}

HGrTexture UiIconItemGet(u32 item) {
    return Duplicate(UiIconCacheGet(UI_ICON_CACHE_ITEM, item));
}

HGrTexture UiIconPvpItemGet(u32 item, u32 dye) {
    return Duplicate(UiIconCacheGetPair(UI_ICON_CACHE_PVP_ITEM, item, dye));
}

HGrTexture UiIconPvpUpgradeGet(u32 upgrade) {
    return Duplicate(UiIconCacheGet(UI_ICON_CACHE_PVP_UPGRADE, upgrade));
}

void UiIconItemInvalidate(u32 item) {
    // The removal comes first, so that a window fetching the icon in answer to the broadcast
    // misses the cache and loads it anew.
    UiIconCacheRemove(UI_ICON_CACHE_ITEM, item);
    FrMsgBroadcast(UI_ICON_ITEM_CHANGED, item, 0);
}

void UiIconItemForget(u32 item) {
    UiIconCacheRemove(UI_ICON_CACHE_ITEM, item);
}

HFrameImageList UiIconCreateImageList(u32 cellCount, u32 flags) {
    HFrameImageList list;
    if (flags & 1) {
        list = FrImageListCreate(15, 7, 18, UI_ICON_CELL, UI_ICON_CELL, cellCount);
        FrImageListAdd(list, 0, 7, 18);
    } else {
        list = FrImageListCreate(21, 0, 0x100000, UI_ICON_CELL, UI_ICON_CELL, cellCount);
        FrImageListAdd(list, 0, 7, 0);
    }
    FrImageListSetParams(list, 2, 0);
    return list;
}

void UiIconOverlaysLoad() {
    ASSERT_MSG(!s_overlays, "icon overlays loaded twice");
    s_overlays = UiArtImageList(UI_ICON_OVERLAY_FILE, UI_ICON_CELL, UI_ICON_CELL, 256, 128, 5);
}

HFrameImageList UiIconOverlays() {
    return s_overlays;
}

namespace {

// Overlay slot 2 writes the second plane; slot 3 blends over what is there.
void Overlay(HFrameImageList list, u32 cell, u32 overlay, u32 slot) {
    ASSERT_MSG(s_overlays, "icon overlays not loaded");
    FrImageListCopy(list, cell, s_overlays, overlay, slot);
}

}  // namespace

void UiIconSetSkillCell(HFrameImageList list, u32 cell, u32 skill, u32 flags) {
    ASSERT(list);
    // Recharging wins over the skill, whose number is then ignored. The skill icon below is only
    // borrowed from the cache and is therefore not closed here.
    if (flags & UI_ICON_RECHARGING) {
        if (!s_recharge) {
            const UiArtName n = UiArtFile(UI_ICON_RECHARGE_FILE);
            s_recharge = FrGr().textureOpenFile(n.text, 80);
        }
        if (s_recharge)
            FrImageListSetImage(list, cell, s_recharge, FrGrPoint{0, 0}, 0, 0);
        Overlay(list, cell, 0, 2);
    } else if (skill) {
        // A 64 x 64 icon less its 4-texel border fills the cell.
        if (HGrTexture icon = UiIconCacheGet(UI_ICON_CACHE_SKILL, skill))
            FrImageListSetImage(list, cell, icon, FrGrPoint{4, 4}, 0, 0);
        Overlay(list, cell, 0, 2);
        if (ConstSkillGet(skill)->flags & SKILL_FLAG_ELITE)
            Overlay(list, cell, 2, 3);
    } else {
        Overlay(list, cell, 1, 2);
    }
    if (flags & UI_ICON_MARK_B)
        Overlay(list, cell, 4, 3);
    if (flags & UI_ICON_MARK_A)
        Overlay(list, cell, 3, 3);
    // Dimming comes last because it works on the cell as composed so far. The copy is owned here
    // and is closed once it has been written back.
    if (flags & UI_ICON_DIMMED) {
        FrSize size{};
        FrPoint origin{};
        HGrTexture copy = FrImageListGetImageRect(list, cell, &size, &origin);
        FrGr().textureAddLevel(copy, 0, 1.0f, 0.0f, 0.25f, 1.0f);
        FrImageListSetImage(list, cell, copy, FrGrPoint{0, 0}, 0, 0);
        HandleClose(copy);
    }
}

void UiIconSetTextureCell(HFrameImageList list, u32 cell, const char16_t* texture) {
    ASSERT(list);
    ASSERT_MSG(texture && texture[0], "icon texture name");
    if (HGrTexture t = FrGr().textureOpenFile(texture, 80)) {
        FrImageListSetImage(list, cell, t, FrGrPoint{0, 0}, 0, 0);
        HandleClose(t);
    }
    Overlay(list, cell, 0, 2);
}

void UiIconShutdown() {
    for (Cache& c : s_caches) {
        if (!c.ready)
            continue;
        // Free unlinks the head, which ends the loop. The entries go before the table is
        // destroyed, because Free removes them from it.
        while (Entry* e = c.recent.Head())
            Free(c, e);
        c.count = 0;
        c.table.Destroy();
        c.ready = false;
    }
    HandleCloseSafe(s_overlays);
    s_overlays = nullptr;
    HandleCloseSafe(s_recharge);
    s_recharge = nullptr;
}
