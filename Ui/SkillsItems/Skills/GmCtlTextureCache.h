#pragma once
// Interface icon textures by archive file id, shared by every control that
// shows the same icon. Released entries stay cached until a trim frees the
// least recently used ones, so rebuilt bars and scrolled lists reopen no files.
#include "Base/rtl/Types.h"
#include "Engine/Graphics/GrTex.h"

struct GmCtlTextureCache;
struct GmCtlTextureCacheEntry;

struct GmCtlTextureConversion {
    ImgPixelFormat format;
    u32 width, height;
};

// Where the textures come from; the defaults are the graphics layer's.
struct GmCtlTextureOps {
    HGrTexture (*open)(u32 fileId, u32 flags);
    HGrTexture (*createEmpty)(ImgPixelFormat format, const ImgSize& size, u32 flags);
    void (*blt)(HGrTexture dst, HGrTexture src);
};
const GmCtlTextureOps* GmCtlTextureDefaultOps();
void GmCtlTextureSetOps(const GmCtlTextureOps* ops);  // null: the defaults

GmCtlTextureCache* GmCtlTextureCacheCreate();
void GmCtlTextureCacheDestroy(GmCtlTextureCache* cache);
void GmCtlTextureCacheSetConversion(GmCtlTextureCache* cache, const GmCtlTextureConversion* record);
// With `out`, a new handle (the caller closes it) and the entry moves to the
// recency tail; without, the entry keeps its place.
void GmCtlTextureCacheAcquire(GmCtlTextureCache* cache, u32 fileId, HGrTexture* out);
void GmCtlTextureCacheGet(GmCtlTextureCache* cache, u32 fileId, HGrTexture* out);
void GmCtlTextureCacheRelease(GmCtlTextureCache* cache, u32 fileId);
GmCtlTextureCacheEntry* GmCtlTextureCachePreload(GmCtlTextureCache* cache, u32 fileId);
void GmCtlTextureCacheTrim(GmCtlTextureCache* cache, u32 limit);

// Inspection for tests and tools.
u32 GmCtlTextureCacheCount(const GmCtlTextureCache* cache);
// Use count of a cached id, or -1 when absent.
i64 GmCtlTextureCacheUses(const GmCtlTextureCache* cache, u32 fileId);
// File ids from least to most recent; returns the count, fills up to `max`.
u32 GmCtlTextureCacheOrder(const GmCtlTextureCache* cache, u32* ids, u32 max);

// The one instance of the interface: created by its first user, destroyed
// by its last.
GmCtlTextureCache* GmCtlSharedTextureCacheAcquire();
void GmCtlSharedTextureCacheRelease();
GmCtlTextureCache* GmCtlSharedTextureCache();  // null while none
u32 GmCtlSharedTextureCacheUsers();
void GmCtlSharedTextureCachePreload(u32 count, const u32* fileIds);
void GmCtlSharedTextureCacheTrim();  // to 100 entries
