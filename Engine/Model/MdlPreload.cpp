// Preloads: models built ahead of need from archive files that are still
// being fetched, the ready ones kept in least-recently-used order.
#include "Engine/Model/MdlPreload.h"

#include <cstddef>

#include "Base/rtl/Hash.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Engine/Model/MdlApi.h"

namespace {

// The links are embedded, so one record sits in the hash and the lists without further
// allocations.
struct ModelPreloadRecord {
    u32 id;
    HFile file;  // stream 2 while it is being fetched
    HashNode hashNode;
    ListLink usedLink;
    ListLink pendingLink;
    HModel model;
};

struct Preloads {
    THash<ModelPreloadRecord> hash{offsetof(ModelPreloadRecord, hashNode), 8};
    TListDecl<ModelPreloadRecord, offsetof(ModelPreloadRecord, usedLink)> used;
    TListDecl<ModelPreloadRecord, offsetof(ModelPreloadRecord, pendingLink)> pending;
    u32 count = 0;
};

Preloads& State() {
    static Preloads state;
    return state;
}

ModelPreloadRecord* Find(u32 id) {
    return State().hash.Find(HashDword(id),
                             [id](const ModelPreloadRecord* r) { return r->id == id; });
}

void Poll(ModelPreloadRecord* r) {
    // Nothing changes until the fetch is done, so a pending record can be polled as often as
    // needed.
    if (!FileIsReady(r->file))
        return;
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(r->id, name);
    const float origin[3] = {};
    r->model = ModelApiCreate(name, origin, 0, nullptr);
    State().pending.Unlink(r);
    HandleClose(r->file);
    r->file = nullptr;
}

void Release(ModelPreloadRecord* r) {
    Preloads& s = State();
    HandleCloseSafe(r->model);
    HandleCloseSafe(r->file);
    --s.count;
    // The containers refer to the record by address, so it has to leave them before it is
    // destroyed and freed.
    s.hash.Remove(r);
    ListLinkUnlink(&r->usedLink);
    ListLinkUnlink(&r->pendingLink);
    r->~ModelPreloadRecord();
    MemFree(r);
}

}  // namespace

u32 ModelPreload(const char16_t* name) {
    ASSERT(name != nullptr);
    const u32 id = FileNameToId(name);
    // Here 1 means there is nothing to wait for, whether the model is ready or no fetch is
    // possible. 0 asks the caller to try again.
    if (!id)
        return 1;
    Preloads& s = State();
    if (ModelPreloadRecord* r = Find(id)) {
        if (!r->model)
            Poll(r);
        // The tail is the most recently used end, so asking again protects a record from trimming.
        s.used.InsertTail(r);
        return r->model ? 1 : 0;
    }
    if (ModelDefIsCached(MDL_DEF_KIND_FILE, name) || !ArchiveHasDefault() ||
        !ArchiveCheckFile(nullptr, id, MDL_STREAM_BLOATED_MODEL))
        return 1;
    HFile file = ArchiveFileOpen(nullptr, id, MDL_STREAM_BLOATED_MODEL, FILE_READ, nullptr);
    if (!file)
        return 1;
    auto* r = new (MEMALLOC(sizeof(ModelPreloadRecord), MEM_FLAG_ZERO)) ModelPreloadRecord();
    r->id = id;
    r->file = file;
    ++s.count;
    s.hash.Add(r, HashDword(id));
    s.used.InsertTail(r);
    s.pending.InsertTail(r);
    // The file may be ready already, in which case the first call returns 1.
    Poll(r);
    return r->model ? 1 : 0;
}

void ModelPreloadUpdate() {
    Preloads& s = State();
    for (ModelPreloadRecord* r : s.pending)
        Poll(r);
    // Trims from the least recently used end. Records without a model are passed over, so the
    // count can stay above the limit.
    for (ModelPreloadRecord* r = s.used.Head(); r && s.count > MDL_PRELOAD_LIMIT;) {
        // Read before Release frees the record.
        ModelPreloadRecord* next = s.used.Next(r);
        if (r->model)
            Release(r);
        r = next;
    }
}

void ModelPreloadFlush() {
    Preloads& s = State();
    // Takes the head anew each time, because Release removes it.
    while (ModelPreloadRecord* r = s.hash.Head())
        Release(r);
}

u32 ModelPreloadCount() {
    return State().count;
}
