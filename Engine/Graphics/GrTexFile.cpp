// The texture file caches: one per kind, each a hash of file entries by name
// and namespace plus the list of pending loads ordered by last visit, and
// the per-frame pass that polls and decodes a bounded amount.
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Graphics/GrTexInt.h"

namespace {

constexpr u32 PASS_INTERVAL = 10;
constexpr u64 PASS_BYTES = 65535;

u32 KeyOf(const char16_t* name, u32 ns) {
    return StrHashIW(name) ^ ns;
}

}  // namespace

GrTexFileCache::GrTexFileCache() {
    hash.Initialize(offsetof(CIGrTextureFile, hashNode), 8);
}

GrTexFileCache& GrTexCache2d() {
    static GrTexFileCache cache;
    cache.noun = u"Texture";
    return cache;
}

GrTexFileCache& GrTexCacheCube() {
    static GrTexFileCache cache;
    cache.noun = u"Cube texture";
    return cache;
}

CIGrTextureFile* GrTexFileFind(GrTexFileCache& cache, const char16_t* name, u32 ns) {
    return cache.hash.Find(KeyOf(name, ns), [&](const CIGrTextureFile* e) {
        return StrCmpIW(e->name, name) == 0 && e->ns == ns;
    });
}

CIGrTextureFile* GrTexFileCreate(GrTexFileCache& cache, const char16_t* name, u32 ns,
                                 CIGrTextureData* data) {
    auto* e = new (MEMALLOC(sizeof(CIGrTextureFile), 0)) CIGrTextureFile;
    e->name = StrDupW(name);
    e->ns = ns;
    e->stamp = cache.pass;
    e->data = data;
    e->file = nullptr;
    e->cache = &cache;
    e->inHash = true;
    cache.hash.Add(e, KeyOf(name, ns));
    cache.pending.InsertTail(e);
    return e;
}

void GrTexFileDestroy(CIGrTextureFile* e) {
    if (e->file)
        HandleClose(e->file);
    if (e->inHash)
        e->cache->hash.Remove(e);
    ListLinkUnlink(&e->pendingLink);
    if (e->data && e->data->file == e)
        e->data->file = nullptr;
    MemFree(e->name);
    e->~CIGrTextureFile();
    MemFree(e);
}

void GrTexFileAppendPending(CIGrTextureFile* e) {
    ListLinkUnlink(&e->pendingLink);
    e->cache->pending.InsertTail(e);
}

void GrTexFileReport(const CIGrTextureFile* e, const char16_t* what) {
    char16_t shown[11];
    const char16_t* name = e->name;
    if (u32 id = FileNameToId(e->name)) {
        StrPrintfW(shown, 11, u"%#08x", id);
        name = shown;
    }
    LogPrintfW(2, u"%s '%s' %s", e->cache->noun, name, what);
}

u32 GrTexFileLoadStep(CIGrTextureFile* e, bool forced, u64* counter) {
    if (!e->pendingLink.IsLinked())
        return 1;
    if (!e->file) {
        e->file = FileOpen(e->name, FILE_READ, nullptr);
        if (!e->file) {
            // An archive may still obtain the file.
            if (FileNameToId(e->name))
                return 1;
            ListLinkUnlink(&e->pendingLink);
            e->data->RefuseContent(e, u"file not found");
            return 0;
        }
        GrTexFileAppendPending(e);
    }
    if (!forced && !FileIsReady(e->file))
        return 1;
    u32 bytes = 0;
    const void* content = FileLock(e->file, &bytes);
    if (counter)
        *counter += bytes;
    ListLinkUnlink(&e->pendingLink);
    // The data may only change once the entry is settled: decoding sets the
    // texture ready, and readers then never come back here. Decoding also
    // runs the texture's queued operations, which may drop its last
    // reference (a texture closed while it loaded): it is held until the
    // file is let go, and its release may then take this entry with it.
    CIGrTextureData* data = e->data;
    data->AddRef();
    data->LoadContent(e, content ? bytes : 0, content);
    if (content)
        FileUnlock(e->file, content);
    HandleClose(e->file);
    e->file = nullptr;
    data->Release();
    return 1;
}

void GrTexFileStart(CIGrTextureFile* e) {
    if (!GrTexFileLoadStep(e, false, nullptr))
        GrTexFileDestroy(e);
    else
        e->data->file = e;
}

u32 GrTexFileForceLoad(CIGrTextureData* data) {
    CIGrTextureFile* e = data->file;
    if (!e || !e->file || data->ready)
        return 0;
    GrTexFileLoadStep(e, true, nullptr);
    return 1;
}

void GrTexFilePass(GrTexFileCache& cache) {
    ++cache.pass;
    u64 bytes = 0;
    while (CIGrTextureFile* e = cache.pending.Head()) {
        if (cache.pass - e->stamp < PASS_INTERVAL)
            break;
        e->stamp = cache.pass;
        GrTexFileAppendPending(e);
        if (!GrTexFileLoadStep(e, false, &bytes))
            GrTexFileDestroy(e);
        if (bytes > PASS_BYTES)
            break;
    }
}

void GrTextureFilePass() {
    GrTexFilePass(GrTexCache2d());
}

void GrTextureCubeFilePass() {
    GrTexFilePass(GrTexCacheCube());
}

u32 GrTextureFileCount(u32 cube) {
    GrTexFileCache& c = cube ? GrTexCacheCube() : GrTexCache2d();
    u32 n = 0;
    for (CIGrTextureFile* e : c.hash) {
        (void)e;
        ++n;
    }
    return n;
}

u32 GrTexturePendingCount(u32 cube) {
    GrTexFileCache& c = cube ? GrTexCacheCube() : GrTexCache2d();
    u32 n = 0;
    for (CIGrTextureFile* e : c.pending) {
        (void)e;
        ++n;
    }
    return n;
}

ImgLevelTable* GrTexPlaceholderLevels() {
    static u8 block[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static ImgLevelTable table[2] = {block, nullptr};
    return table;
}
