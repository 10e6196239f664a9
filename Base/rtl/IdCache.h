#pragma once
// Set of non-zero 32-bit ids with open addressing: cheap membership tests
// for ids gathered in bulk. It grows before it is two thirds full.
#include "Base/rtl/Types.h"

struct IdCache {
    u32 count;
    u32 mask;  // slot count - 1
    u32 slotCount;
    u32* slots;  // 0 marks an empty slot
};

// A zero-filled IdCache is an empty set; IdCacheDestroy frees its slots.
void IdCacheDestroy(IdCache* cache);
// Only while the set is empty: room for n ids (the smallest power of two
// that is at least 2n slots).
void IdCacheInit(IdCache* cache, u32 n);
// 1 when added, 0 when present already. The id 0 is never stored (0).
int IdCacheAdd(IdCache* cache, u32 id);
int IdCacheContains(const IdCache* cache, u32 id);
// Returns the number of ids that were new.
u32 IdCacheAddMany(IdCache* cache, u32 n, const u32* ids);
void IdCacheRebuild(IdCache* cache, const u32* ids, u32 n);
void IdCacheClear(IdCache* cache);
