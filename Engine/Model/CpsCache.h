#pragma once
// The two texture caches of composites: part textures by file id (bit 31 set
// for the low-resolution variants) and monster skins by character id. Each
// entry holds one texture reference; both are flushed together.
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

using HGrTexture = HandleRecord*;

enum CompositeCacheKind : u32 { CPS_CACHE_TEXTURE, CPS_CACHE_SKIN };

// A new handle on the cached texture (null when there is no entry), and
// whether it is a stand-in.
HGrTexture CompositeCacheFind(CompositeCacheKind kind, u32 key, u32* synthesized);
// Takes a reference of its own; an entry under the key is replaced.
void CompositeCacheAdd(CompositeCacheKind kind, u32 key, HGrTexture texture, u32 synthesized);
void CompositeCacheRemove(CompositeCacheKind kind, u32 key);
u32 CompositeCacheCount(CompositeCacheKind kind);
// Releases every entry of both caches.
void CompositeCacheFlush();
