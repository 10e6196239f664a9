/*
 * Two hash tables, one per cache kind, map a key to a texture handle that the entry owns. Adding
 * duplicates the caller's handle, finding duplicates the entry's, and removal closes it, so a
 * caller still closes each handle it passed in or got back.
 */
#include "Engine/Model/CpsCache.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/HashBytes.h"

namespace {

struct CacheEntry {
    u32 key;
    u32 synthesized;
    HGrTexture texture;
    HashNode node;
};

THash<CacheEntry>& Cache(CompositeCacheKind kind) {
    ASSERT(kind <= CPS_CACHE_SKIN);
    static THash<CacheEntry> caches[2] = {{offsetof(CacheEntry, node), 8},
                                         {offsetof(CacheEntry, node), 8}};
    return caches[kind];
}

CacheEntry* Find(CompositeCacheKind kind, u32 key) {
    return Cache(kind).Find(HashDword(key), [key](const CacheEntry* e) { return e->key == key; });
}

void Remove(CompositeCacheKind kind, CacheEntry* e) {
    Cache(kind).Remove(e);
    HandleClose(e->texture);
    delete e;
}

}  // namespace

HGrTexture CompositeCacheFind(CompositeCacheKind kind, u32 key, u32* synthesized) {
    const CacheEntry* e = Find(kind, key);
    if (synthesized)
        *synthesized = e ? e->synthesized : 0;
    return e ? HandleDup(e->texture) : nullptr;
}

void CompositeCacheAdd(CompositeCacheKind kind, u32 key, HGrTexture texture, u32 synthesized) {
    ASSERT(texture != nullptr);
    // Dropping any earlier entry first keeps one entry per key and closes the handle of the
    // replaced texture.
    CompositeCacheRemove(kind, key);
    auto* e = new CacheEntry{key, synthesized, HandleDup(texture), {}};
    Cache(kind).Add(e, HashDword(key));
}

void CompositeCacheRemove(CompositeCacheKind kind, u32 key) {
    if (CacheEntry* e = Find(kind, key))
        Remove(kind, e);
}

u32 CompositeCacheCount(CompositeCacheKind kind) {
    u32 n = 0;
    for (CacheEntry* e : Cache(kind)) {
        (void)e;
        ++n;
    }
    return n;
}

void CompositeCacheFlush() {
    for (CompositeCacheKind kind : {CPS_CACHE_TEXTURE, CPS_CACHE_SKIN}) {
        THash<CacheEntry>& c = Cache(kind);
        // The head is read afresh each time round, because Remove deletes the entry and an
        // iterator would be left pointing at freed memory.
        while (CacheEntry* e = c.Head())
            Remove(kind, e);
    }
}
