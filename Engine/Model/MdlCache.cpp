// The definition cache, its release list and the opening of model files.
#include <cmath>
#include <cstddef>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlSeams.h"

namespace {

// A function-local static is built on first use. The table links entries through the node inside
// each header, so adding a definition changes that definition itself.
THash<ModelDefHeader>& Cache() {
    static THash<ModelDefHeader> cache(offsetof(ModelDefHeader, cacheNode), 8);
    return cache;
}

// Entries sit in order of expiry, because ModelDefRelease adds the same delay to the current time
// and appends at the tail.
TList<ModelDefHeader>& ReleaseList() {
    static TListDecl<ModelDefHeader, offsetof(ModelDefHeader, releaseLink)> list;
    return list;
}

// Animation definitions being parsed, outermost first: a dependency found
// among them names a file that is still loading.
struct Loading {
    // One slot more than the nesting limit: the outermost definition plus MDL_MAX_DEP_NESTING
    // dependencies. DepOpen refuses once depth exceeds the limit, so the push in LoadAnim stays in
    // range.
    const ModelAnimDef* defs[MDL_MAX_DEP_NESTING + 1];
    u32 depth = 0;
};
Loading s_loading;

// File and animation definitions share one table, so a name can be present once per kind, and the
// kind must match as well as the name. Hash and comparison both ignore case; they have to agree or
// a lookup would miss.
ModelDefHeader* Find(u32 kind, const char16_t* name) {
    return Cache().Find(StrHashIW(name), [&](const ModelDefHeader* d) {
        return d->kind == kind && StrCmpIW(d->name, name) == 0;
    });
}

// Does not look for duplicates; Open calls it only after Find came back empty.
void Insert(ModelDefHeader* def) {
    Cache().Add(def, StrHashIW(def->name));
}

// Needs a reference count of zero. The definition leaves the table and the release list before it
// is freed, so neither keeps a dangling link. The casts rely on the header being at the start of
// both definition types.
void Destroy(ModelDefHeader* def) {
    ASSERT(def->refCount == 0);
    // A definition made without Open, like the file definition of ModelCreateForCombine, was not
    // put into the table.
    if (def->cacheNode.entryLink.IsLinked())
        Cache().Remove(def);
    ListLinkUnlink(&def->releaseLink);
    if (def->kind == MDL_DEF_KIND_FILE)
        ModelFileDefDestroy(reinterpret_cast<ModelFileDef*>(def));
    else
        ModelAnimDefDestroy(reinterpret_cast<ModelAnimDef*>(def));
}

// Failure is not reported here; ModelStreamOpen notices it when its second open fails too.
void BloatFromPacked(u32 id) {
    HFile packed = ArchiveFileOpen(nullptr, id, MDL_STREAM_PACKED_MODEL, FILE_READ, nullptr);
    if (!packed)
        return;
    u32 size;
    if (const void* data = FileLock(packed, &size)) {
        ModelBloat(id, data, size);
        FileUnlock(packed, data);
    }
    HandleClose(packed);
}

// A small model shows as well as its picture would; a flat one has no
// picture worth taking.
void CheckImpostor(const ModelFileDef* file, ModelAnimDef* anim) {
    // Without the flag there is nothing to clear, and without meshes the flag is left as it is.
    if (!file->meshCount || !(anim->flags & MDL_ANIM_IMPOSTOR))
        return;
    u64 indices = 0;
    for (u32 k = 0; k < file->meshCount; ++k)
        indices += MdlWord(file->meshes[k], 3);
    const u64 pieces = u64(file->streakCount) + file->lightningCount + file->shapeCount +
                       file->emitterCount + file->meshCount;
    // With at least one mesh, a piece count of 1 means that mesh stands alone. One mesh with 299
    // indices counts as small; with 300, or with an emitter beside it, it does not.
    const bool small = indices <= 299 && pieces <= 1;
    const ModelBounds& b = anim->bounds[0];
    if (small || std::fabs(b.values[1] - b.values[2]) < 2.0f)
        anim->flags &= ~u32(MDL_ANIM_IMPOSTOR);
}

// The definition is on the loading stack just while it is parsed, so that DepOpen can recognise
// it. A result other than zero makes ModelFileOpen convert the packed stream again.
u32 LoadAnim(ModelAnimDef* def, const char16_t* name, HRiff riff) {
    ASSERT(s_loading.depth <= MDL_MAX_DEP_NESTING);
    s_loading.defs[s_loading.depth++] = def;
    const u32 code = ModelAnimDefLoad(def, name, riff);
    --s_loading.depth;
    return code;
}

bool IsLoading(const ModelDefHeader* def) {
    for (u32 i = 0; i < s_loading.depth; ++i)
        if (&s_loading.defs[i]->header == def)
            return true;
    return false;
}


// The dependency comes back with a reference that DepRelease gives up; null means it was refused.
// A dependency whose file cannot be read is still returned, only empty.
ModelAnimDef* DepOpen(const char16_t* owner, const char16_t* depName) {
    const ModelFileLabel label(owner), depLabel(depName);
    char16_t name[OS_MAX_PATH];
    if (!ModelResolveFileName(owner, depName, name)) {
        LogPrintfA(2, "Model: dependency '%S' of '%S' refused", depLabel.text, label.text);
        return nullptr;
    }
    ModelDefHeader* cached = Find(MDL_DEF_KIND_ANIM, name);
    // If A names B and B names A, A is cached but still on the stack, so B's request is refused.
    // Otherwise B would get a half-parsed A, and the two would hold references on each other.
    if ((cached && IsLoading(cached)) || s_loading.depth > MDL_MAX_DEP_NESTING) {
        LogPrintfA(2, "Model: dependency '%S' of '%S' loops or nests too deep", depLabel.text,
                   label.text);
        return nullptr;
    }
    ModelAnimDef* dep;
    ModelFileOpen(name, nullptr, &dep, nullptr);
    return dep;
}

void DepRelease(ModelAnimDef* dep, u32 discard) {
    ModelDefRelease(&dep->header, discard != 0);
}

const ModelDepOps kCacheDeps = {DepOpen, DepRelease};

template <class Entries>
u32 CountOf(const Entries& entries) {
    // Counted by walking the entries, so the cost grows with their number.
    u32 n = 0;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        ++n;
    return n;
}

template <class Def>
Def* Open(u32 kind, const char16_t* name, Def* (*create)(const char16_t*), Def** created) {
    auto* def = reinterpret_cast<Def*>(Find(kind, name));
    if (!def) {
        def = create(name);
        // Inserted before anything is loaded, so a dependency that leads back to this name finds
        // it. It stays cached even if loading fails, and later opens then share the empty
        // definition.
        Insert(&def->header);
        *created = def;
    }
    ModelDefAddRef(&def->header);
    return def;
}

}  // namespace

const ModelDepOps* ModelCacheDepOps() {
    return &kCacheDeps;
}

void ModelDefAddRef(ModelDefHeader* def) {
    ASSERT(def != nullptr);
    // A definition waiting for its expiry is taken back into use here; left in the list, it would
    // be destroyed while referenced.
    ListLinkUnlink(&def->releaseLink);
    ++def->refCount;
}

// At the last reference the definition is destroyed at once, or stays cached until its expiry, so
// reopening it soon needs no file access.
void ModelDefRelease(ModelDefHeader* def, bool immediate) {
    ASSERT(def && def->refCount != 0);
    if (--def->refCount)
        return;
    if (immediate) {
        Destroy(def);
        return;
    }
    def->expiry = TimeGetMs() + MDL_DEF_EXPIRY_MS;
    ReleaseList().InsertTail(def);
}

void ModelDefsReleaseExpired() {
    const u32 now = TimeGetMs();
    while (ModelDefHeader* def = ReleaseList().Head()) {
        // The signed difference survives the wrap of the 32-bit clock: with expiry 0xFFFFFFFB and
        // now 5 it is 10, so the entry has expired. The first entry still waiting ends the scan,
        // since the later ones expire no earlier.
        if (i32(now - def->expiry) < 0)
            break;
        Destroy(def);
    }
}

void ModelDefsReleaseAll() {
    // Destroying an animation definition releases its dependencies onto the
    // tail, so the list is emptied head first until nothing comes back.
    while (ModelDefHeader* def = ReleaseList().Head())
        Destroy(def);
}

u32 ModelDefCacheCount() {
    return CountOf(Cache());
}

u32 ModelDefReleaseCount() {
    return CountOf(ReleaseList());
}

u32 ModelDefIsCached(u32 kind, const char16_t* name) {
    ASSERT(name != nullptr);
    return Find(kind, name) ? 1 : 0;
}

bool ModelNameHasParentSegment(const char16_t* path) {
    for (const char16_t* p = path; *p;) {
        const char16_t* end = p;
        while (*end && *end != u'/' && *end != u'\\')
            ++end;
        // Only a whole segment counts: "a/../b" is caught, "a..b" is not.
        if (end - p == 2 && p[0] == u'.' && p[1] == u'.')
            return true;
        p = *end ? end + 1 : end;
    }
    return false;
}

bool ModelResolveFileName(const char16_t* owner, const char16_t* name,
                          char16_t out[OS_MAX_PATH]) {
    ASSERT(owner && name);
    // A name that gives an archive id needs no folder and is taken unchanged, whatever the owner
    // is.
    if (FileNameToId(name)) {
        StrCopyW(out, name, OS_MAX_PATH);
        return true;
    }
    // An archive file names archive files only; a loose file stays inside
    // its own folder.
    if (FileNameToId(owner) || !*name || !PathIsRelative(name) || ModelNameHasParentSegment(name) ||
        StrLenW(name) >= OS_MAX_PATH)
        return false;
    char16_t folder[OS_MAX_PATH];
    PathSplit(owner, nullptr, folder, nullptr, nullptr);
    if (!*folder) {
        StrCopyW(out, name, OS_MAX_PATH);
        return true;
    }
    char16_t full[OS_MAX_PATH];
    if (!PathGetFullIn(full, name, OS_MAX_PATH, folder))
        return false;
    StrCopyW(out, full, OS_MAX_PATH);
    return true;
}

HFile ModelStreamOpen(const char16_t* name, u32 flags) {
    ASSERT(name != nullptr);
    // The no-bloat flag is meant for this function alone and is removed before the flags reach the
    // file layer.
    const u32 open = flags & ~MDL_OPEN_NO_BLOAT;
    // Preset so that the log line has a code even when no default archive is set and no open was
    // tried.
    u32 error = FILE_ERR_NOT_FOUND;
    HFile file = nullptr;
    if (const u32 id = FileNameToId(name)) {
        if (ArchiveHasDefault()) {
            file = ArchiveFileOpen(nullptr, id, MDL_STREAM_BLOATED_MODEL, open, &error);
            // The first request for a packed model converts it and then opens the result; the flag
            // turns that off.
            if (!file && !(flags & MDL_OPEN_NO_BLOAT)) {
                BloatFromPacked(id);
                file = ArchiveFileOpen(nullptr, id, MDL_STREAM_BLOATED_MODEL, open, &error);
            }
        }
    } else {
        file = FileOpen(name, open, &error);
    }
    if (!file)
        LogPrintfA(2, "Model: file '%S' could not be opened (%u)", ModelFileLabel(name).text,
                   error);
    return file;
}

// Each requested definition comes back non-null with a reference added, even when the file is
// missing or invalid; it is then empty.
void ModelFileOpen(const char16_t* name, ModelFileDef** fileOut, ModelAnimDef** animOut,
                   HFile* fileHandle) {
    ASSERT(name != nullptr);
    if (fileHandle)
        *fileHandle = nullptr;
    ModelFileDef* newFile = nullptr;
    ModelAnimDef* newAnim = nullptr;
    if (fileOut)
        *fileOut = Open(MDL_DEF_KIND_FILE, name, ModelFileDefCreate, &newFile);
    if (animOut)
        *animOut = Open(MDL_DEF_KIND_ANIM, name, ModelAnimDefCreate, &newAnim);
    // With both definitions already cached the file is not opened, so a requested handle stays
    // null.
    if (!newFile && !newAnim)
        return;
    HFile file = ModelStreamOpen(name, FILE_READ);
    if (!file)
        return;
    const ModelFileLabel label(name);
    u32 size = 0;
    const void* data = FileLock(file, &size);
    const u32 version = data ? RiffGetVersion(size, data) : 0;
    HRiff riff = version == 2 || version == 5
                     ? RiffOpen(RIFF_FLAG_CALLER_BUFFER, size, data)
                     : nullptr;
    if (!riff) {
        LogPrintfA(2, "Model: invalid model file '%S'", label.text);
    } else {
        if (newAnim && LoadAnim(newAnim, name, riff)) {
            // Written by an older bloat: convert the packed stream again,
            // once, and take what the second parse gives.
            LogPrintfA(1, "Model: rebloating '%S'", label.text);
            // The first parse may have filled part of the definition; the second has to start from
            // an empty one.
            ModelAnimDefEmpty(newAnim);
            // The reader works on the locked bytes, so it is closed before they are unlocked, here
            // and at the end.
            RiffClose(riff);
            FileUnlock(file, data);
            if (const u32 id = FileNameToId(name))
                BloatFromPacked(id);
            data = FileLock(file, &size);
            riff = data ? RiffOpen(RIFF_FLAG_CALLER_BUFFER, size, data) : nullptr;
            if (riff)
                LoadAnim(newAnim, name, riff);
        }
        if (newFile && riff)
            ModelFileDefLoad(newFile, name, riff);
        if (newFile && newAnim)
            CheckImpostor(newFile, newAnim);
    }
    if (riff)
        RiffClose(riff);
    if (data)
        FileUnlock(file, data);
    // The open file passes to a caller that asked for it, who then has to close it.
    if (fileHandle)
        *fileHandle = file;
    else
        HandleClose(file);
}
