// Pages poll the cache from every update: a loaded entry costs one hash
// look-up and never reaches the file layer again.
#include "Ui/StoreVendorTemplates/Store/StoreFile.h"

#include <cstddef>
#include <vector>

#include "Archive/Dn.h"
#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/HashBytes.h"
#include "Engine/Frame/Fr.h"
#include "Net/Login/Gc.h"
#include "Text/ConstItem.h"
#include "Text/TextCoded.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"

namespace {

struct StoreFileEntry {
    HashNode node;
    u32 fileId = 0;
    HFile handle = nullptr;
    bool loaded = false;
};

// Pages poll hundreds of ids a frame: beside the table that owns the
// entries, an open-addressed index of them answers a poll in a probe or two;
// its slots carry the id and the loaded mark, so a poll of a loaded file
// reads nothing else.
struct StoreFileSlot {
    u32 fileId;
    u32 loaded;
    StoreFileEntry* entry;  // null: empty
};

struct StoreFileCache {
    THash<StoreFileEntry> table{u32(offsetof(StoreFileEntry, node)), 8};
    std::vector<StoreFileSlot> index = std::vector<StoreFileSlot>(64);
    u32 count = 0;
    StoreFileCache() { table.SetMaxSlots(1024); }

    static u32 Slot(u32 fileId, size_t size) { return u32((fileId * 0x9E3779B1u) >> 7) & u32(size - 1); }
    // The id's slot, or the empty one where it would go.
    StoreFileSlot* Find(u32 fileId) {
        const u32 mask = u32(index.size() - 1);
        for (u32 i = Slot(fileId, index.size());; i = (i + 1) & mask) {
            StoreFileSlot* s = &index[i];
            if (!s->entry || s->fileId == fileId)
                return s;
        }
    }
    void Place(StoreFileEntry* e) { *Find(e->fileId) = StoreFileSlot{e->fileId, e->loaded ? 1u : 0u, e}; }
    void Add(StoreFileEntry* e) {
        table.Add(e, HashDword(e->fileId));
        if (u64(++count) * 2 > index.size()) {
            index.assign(index.size() * 2, StoreFileSlot{});
            for (StoreFileEntry* x : table)
                Place(x);
        } else {
            Place(e);
        }
    }
    void Forget() {
        index.assign(64, StoreFileSlot{});
        count = 0;
    }
    // At exit the handle layer may already be gone: the entries go, their
    // handles with the process.
    ~StoreFileCache() {
        for (StoreFileEntry* e : table) {
            table.Remove(e);
            delete e;
        }
    }
};

StoreFileCache& StoreFiles() {
    static StoreFileCache cache;
    return cache;
}

StoreFileRequestFn s_storeFileRequester;

}  // namespace

void StoreFileSetRequester(StoreFileRequestFn fn) { s_storeFileRequester = fn; }

u32 StoreFileRequest(u32 f, u32 release) {
    if (f == 0)
        return 0;
    StoreFileCache& cache = StoreFiles();
    StoreFileSlot* slot = cache.Find(f);
    if (slot->loaded)
        return 1;
    StoreFileEntry* e = slot->entry;
    if (!e) {
        (s_storeFileRequester ? s_storeFileRequester : DnRequestFiles)(1, &f, STORE_FILE_REQUEST_FLAGS);
        e = new StoreFileEntry;
        e->fileId = f;
        cache.Add(e);
    }
    if (!e->handle) {
        if (!ArchiveHasDefault())
            return 0;
        e->handle = FileOpenById(f, FILE_READ, nullptr);
    }
    if (!e->handle || !FileIsReady(e->handle))
        return 0;
    e->loaded = true;
    cache.Find(f)->loaded = 1;
    // A page may clear the cache from the broadcast: the entry is not
    // touched after it.
    HFile handle = e->handle;
    if (release)
        e->handle = nullptr;
    FrMsgBroadcast(STORE_BC_FILE_READY, f, 0);
    if (release)
        HandleClose(handle);
    return 1;
}

u32 StoreFileRequestRelease(u32 fileId) { return StoreFileRequest(fileId, 1); }

void StoreFileClear() {
    StoreFileCache& cache = StoreFiles();
    cache.Forget();
    for (StoreFileEntry* e : cache.table) {
        if (e->handle)
            HandleClose(e->handle);
        cache.table.Remove(e);
        delete e;
    }
}

void StoreFilePreloadGroup(u32 group) {
    StoreFilePreloadGroupFor(group, ConstStoreVariant(u32(GcGetHomeRegion()), TextGetLanguage()));
}

void StoreFilePreloadGroupFor(u32 group, u32 variant) {
    for (u32 g = 0; g < ConstStoreCategoryCount(); ++g) {
        u32 first = 0, last = 0;
        ConstStoreCategory(g, &first, &last);
        if (StoreRecordGroup(ConstStoreSorted(first)) != group)
            continue;
        for (u32 k = first; k <= last; ++k) {
            const ConstStoreRecord* r = ConstStoreSorted(k);
            if (StoreRecordVariant(r) != 0 && StoreRecordVariant(r) != variant)
                continue;
            for (u32 i = 0; i < 4; ++i)
                if (const u32 f = StoreRecordImage(r, i))
                    StoreFileRequest(f, 0);
        }
    }
}

u32 StoreFileEntryCount() {
    u32 n = 0;
    for (StoreFileEntry* e : StoreFiles().table) {
        (void)e;
        ++n;
    }
    return n;
}

u32 StoreFileSlotCount() { return StoreFiles().table.SlotCount(); }
