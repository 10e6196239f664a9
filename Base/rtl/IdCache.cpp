/*
 * Keeps a set of ids in one power-of-two array, starting each search at the id's low bits and
 * stepping forward to the next slot, wrapping at the end. Adding checks the load first and, when
 * it would reach two thirds, gathers the ids and rebuilds into a larger array. Ids are never
 * removed singly, so an empty slot proves that a searched id is absent.
 */
#include "Base/rtl/IdCache.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"

namespace {

// Stores id when absent; the caller guarantees a free slot.
int Insert(IdCache* c, u32 id) {
    u32 start = id & c->mask;
    u32 i = start;
    do {
        if (c->slots[i] == id)
            return 0;
        if (c->slots[i] == 0) {
            c->slots[i] = id;
            ++c->count;
            return 1;
        }
        i = (i + 1) & c->mask;
    } while (i != start);
    AssertFatal("IdCache full", "IdCache", __LINE__);
}

bool Fits(const IdCache* c, u32 more) {
    // With 8 slots five ids fit (15 < 16) but a sixth does not (18 < 16 fails). A zero-filled set
    // fails for any count, so its first add allocates the slots.
    return (u64(c->count) + more) * 3 < u64(c->slotCount) * 2;
}

// Rebuilds from the stored ids followed by the new ones.
void GrowWith(IdCache* c, u32 n, const u32* ids) {
    u64 total = u64(c->count) + n;
    ASSERT(total <= 0x40000000u);
    // The ids are copied out first because the rebuild frees the old slots before it reads its
    // input.
    u32* all = static_cast<u32*>(MEMALLOC(u32(total ? total : 1) * 4, 0));
    u32 k = 0;
    for (u32 i = 0; i < c->slotCount; ++i) {
        if (c->slots[i])
            all[k++] = c->slots[i];
    }
    for (u32 i = 0; i < n; ++i)
        all[k++] = ids[i];
    IdCacheRebuild(c, all, k);
    MemFree(all);
}

}  // namespace

void IdCacheDestroy(IdCache* cache) {
    MemFree(cache->slots);
    *cache = {};
}

void IdCacheInit(IdCache* cache, u32 n) {
    if (cache->count != 0)
        return;
    ASSERT(n <= 0x40000000u);
    u32 slots = 1;
    while (slots < 2 * n)
        slots <<= 1;
    MemFree(cache->slots);
    cache->slots = static_cast<u32*>(MEMALLOC(slots * 4, MEM_FLAG_ZERO));
    cache->slotCount = slots;
    cache->mask = slots - 1;
}

int IdCacheAdd(IdCache* cache, u32 id) {
    if (id == 0 || IdCacheContains(cache, id))
        return 0;
    if (!Fits(cache, 1)) {
        GrowWith(cache, 1, &id);
        return 1;
    }
    return Insert(cache, id);
}

int IdCacheContains(const IdCache* cache, u32 id) {
    if (cache->count == 0 || id == 0)
        return 0;
    u32 start = id & cache->mask;
    u32 i = start;
    do {
        if (cache->slots[i] == id)
            return 1;
        if (cache->slots[i] == 0)
            return 0;
        i = (i + 1) & cache->mask;
    } while (i != start);
    return 0;
}

u32 IdCacheAddMany(IdCache* cache, u32 n, const u32* ids) {
    u32 before = cache->count;
    if (Fits(cache, n)) {
        for (u32 i = 0; i < n; ++i) {
            if (ids[i])
                Insert(cache, ids[i]);
        }
    } else {
        GrowWith(cache, n, ids);
    }
    return cache->count - before;
}

void IdCacheRebuild(IdCache* cache, const u32* ids, u32 n) {
    // IdCacheInit does nothing on a non-empty set, so the count is zeroed first. ids must not
    // point into the set's own slots.
    cache->count = 0;
    IdCacheInit(cache, n);
    for (u32 i = 0; i < n; ++i) {
        if (ids[i])
            Insert(cache, ids[i]);
    }
}

void IdCacheClear(IdCache* cache) {
    cache->count = 0;
    if (cache->slots)
        MemZero(cache->slots, cache->slotCount * 4);
}
