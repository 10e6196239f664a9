/*
 * Keeps textures keyed by file id, so that repeated requests for one file share a single opened
 * texture. Acquire and release move a use count on the entry, and an entry whose count falls to
 * zero stays cached until a trim or the cache's destruction frees it. Handing out a texture moves
 * its entry to the tail of the table's list, while trimming walks from the head, so textures not
 * asked for lately go first. A single shared cache sits on top, created for its first user and
 * destroyed with its last.
 */
#include "Ui/SkillsItems/Skills/GmCtlTextureCache.h"

#include <cstddef>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/HashBytes.h"

struct GmCtlTextureCacheEntry {
    HashNode node;
    u32 fileId;
    HGrTexture texture;
    // Holds on the entry, not handles given out; above zero it keeps the entry from being trimmed.
    u32 uses;
};

struct GmCtlTextureCache {
    THash<GmCtlTextureCacheEntry> table;
    u32 count;
    GmCtlTextureConversion* conversion;
};

namespace {

constexpr u32 kTextureFlags = 0x30;
constexpr u32 kSharedTrimLimit = 100;
constexpr u32 kMaxSlots = 1u << 16;

const GmCtlTextureOps kDefaultOps = {
    [](u32 fileId, u32 flags) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(fileId, name);
        return GrTextureOpenFile(name, flags);
    },
    [](ImgPixelFormat format, const ImgSize& size, u32 flags) {
        return GrTextureCreateEmpty(format, size, 0, flags);
    },
    [](HGrTexture dst, HGrTexture src) { GrTextureBlt(dst, 0, 0, src, 0); },
};
// Borrowed pointer, not a copy, so a table that is set must outlive its use here.
const GmCtlTextureOps* g_ops = &kDefaultOps;

GmCtlTextureCache* g_shared = nullptr;
u32 g_sharedUsers = 0;

GmCtlTextureCacheEntry* Find(const GmCtlTextureCache* cache, u32 fileId) {
    return cache->table.Find(HashDword(fileId),
                             [fileId](const GmCtlTextureCacheEntry* e) { return e->fileId == fileId; });
}

// The new entry starts with zero uses; a caller that wants to hold it must count the use itself.
GmCtlTextureCacheEntry* Create(GmCtlTextureCache* cache, u32 fileId) {
    auto* e = new GmCtlTextureCacheEntry{};
    e->fileId = fileId;
    e->texture = g_ops->open(fileId, kTextureFlags);
    // Conversion happens only here, so entries made before a conversion is set or cleared keep the
    // texture they have.
    if (const GmCtlTextureConversion* c = cache->conversion) {
        HGrTexture converted = g_ops->createEmpty(c->format, ImgSize{c->width, c->height}, kTextureFlags);
        g_ops->blt(converted, e->texture);
        // The entry keeps only the converted copy, so the opened source is closed once it has been
        // drawn across.
        HandleClose(e->texture);
        e->texture = converted;
    }
    cache->table.Add(e, HashDword(fileId));
    ++cache->count;
    return e;
}

void Free(GmCtlTextureCache* cache, GmCtlTextureCacheEntry* e) {
    ASSERT(cache->count > 0);
    HandleCloseSafe(e->texture);
    cache->table.Remove(e);
    delete e;
    --cache->count;
}

}  // namespace

const GmCtlTextureOps* GmCtlTextureDefaultOps() {
    return &kDefaultOps;
}

void GmCtlTextureSetOps(const GmCtlTextureOps* ops) {
    g_ops = ops ? ops : &kDefaultOps;
}

GmCtlTextureCache* GmCtlTextureCacheCreate() {
    auto* cache = new GmCtlTextureCache{};
    cache->table.Initialize(u32(offsetof(GmCtlTextureCacheEntry, node)), 8);
    // Every skill's icon may be cached at once; buckets keep doubling past the
    // container's usual cap so lookups stay short.
    cache->table.SetMaxSlots(kMaxSlots);
    return cache;
}

void GmCtlTextureCacheDestroy(GmCtlTextureCache* cache) {
    ASSERT(cache);
    // Free unlinks the entry, so Head yields a new one each time until the table is empty.
    while (GmCtlTextureCacheEntry* e = cache->table.Head()) {
        ASSERT_MSG(e->uses == 0, "icon texture still in use");
        Free(cache, e);
    }
    ASSERT(cache->count == 0);
    delete cache->conversion;
    delete cache;
}

void GmCtlTextureCacheSetConversion(GmCtlTextureCache* cache, const GmCtlTextureConversion* record) {
    ASSERT(cache);
    if (!record) {
        delete cache->conversion;
        cache->conversion = nullptr;
        return;
    }
    if (!cache->conversion)
        cache->conversion = new GmCtlTextureConversion{};
    *cache->conversion = *record;
}

void GmCtlTextureCacheAcquire(GmCtlTextureCache* cache, u32 fileId, HGrTexture* out) {
    ASSERT(cache && fileId);
    GmCtlTextureCacheEntry* e = Find(cache, fileId);
    if (!e)
        e = Create(cache, fileId);
    ++e->uses;
    // Without an output the call only takes a hold: no handle is duplicated and the entry keeps
    // its place in the trim order.
    if (out) {
        *out = HandleDup(e->texture);
        cache->table.MoveToTail(e);
    }
}

// Hands out another duplicate handle without adding a use, so the caller must already be covered
// by an earlier acquire.
void GmCtlTextureCacheGet(GmCtlTextureCache* cache, u32 fileId, HGrTexture* out) {
    ASSERT(cache);
    GmCtlTextureCacheEntry* e = Find(cache, fileId);
    ASSERT_MSG(e, "icon texture not cached");
    ASSERT_MSG(e->uses > 0, "icon texture not held");
    ASSERT(out);
    *out = HandleDup(e->texture);
    cache->table.MoveToTail(e);
}

void GmCtlTextureCacheRelease(GmCtlTextureCache* cache, u32 fileId) {
    ASSERT(cache);
    GmCtlTextureCacheEntry* e = Find(cache, fileId);
    ASSERT_MSG(e, "icon texture not cached");
    ASSERT_MSG(e->uses > 0, "icon texture released more often than acquired");
    --e->uses;
}

GmCtlTextureCacheEntry* GmCtlTextureCachePreload(GmCtlTextureCache* cache, u32 fileId) {
    ASSERT(cache && fileId);
    if (GmCtlTextureCacheEntry* e = Find(cache, fileId))
        return e;
    return Create(cache, fileId);
}

// The limit is a target, not a guarantee, because held entries are passed over. With 130 entries,
// a limit of 100 and only 12 unused, toFree starts at 30, 12 are freed and 118 remain.
void GmCtlTextureCacheTrim(GmCtlTextureCache* cache, u32 limit) {
    ASSERT(cache);
    if (cache->count <= limit)
        return;
    u32 toFree = cache->count - limit;
    GmCtlTextureCacheEntry* e = cache->table.Head();
    while (e && toFree) {
        // Read before Free, which deletes the entry and its link.
        GmCtlTextureCacheEntry* next = cache->table.Next(e);
        if (e->uses == 0) {
            Free(cache, e);
            --toFree;
        }
        e = next;
    }
}

u32 GmCtlTextureCacheCount(const GmCtlTextureCache* cache) {
    return cache->count;
}

// Tells apart -1, not cached, from 0, cached but held by nobody.
i64 GmCtlTextureCacheUses(const GmCtlTextureCache* cache, u32 fileId) {
    const GmCtlTextureCacheEntry* e = Find(cache, fileId);
    return e ? i64(e->uses) : -1;
}

// Returns the full entry count even when it exceeds max: with 5 entries and max 2, two ids are
// written and 5 is returned.
u32 GmCtlTextureCacheOrder(const GmCtlTextureCache* cache, u32* ids, u32 max) {
    u32 n = 0;
    for (const GmCtlTextureCacheEntry* e : cache->table) {
        if (n < max)
            ids[n] = e->fileId;
        ++n;
    }
    return n;
}

GmCtlTextureCache* GmCtlSharedTextureCacheAcquire() {
    if (g_sharedUsers == 0) {
        ASSERT_MSG(!g_shared, "one shared icon cache");
        g_shared = GmCtlTextureCacheCreate();
    }
    ++g_sharedUsers;
    return g_shared;
}

void GmCtlSharedTextureCacheRelease() {
    ASSERT(g_sharedUsers > 0);
    // The last user must leave after every texture hold is released, since destruction asserts
    // that no entry is in use.
    if (--g_sharedUsers == 0) {
        GmCtlTextureCacheDestroy(g_shared);
        g_shared = nullptr;
    }
}

// Takes no use, so the pointer is null without users and goes stale once the last one releases.
GmCtlTextureCache* GmCtlSharedTextureCache() {
    return g_shared;
}

u32 GmCtlSharedTextureCacheUsers() {
    return g_sharedUsers;
}

void GmCtlSharedTextureCachePreload(u32 count, const u32* fileIds) {
    ASSERT(g_shared);
    if (count == 0)
        return;
    ASSERT(fileIds);
    for (u32 i = 0; i < count; ++i)
        GmCtlTextureCachePreload(g_shared, fileIds[i]);
}

void GmCtlSharedTextureCacheTrim() {
    ASSERT(g_shared);
    GmCtlTextureCacheTrim(g_shared, kSharedTrimLimit);
}
