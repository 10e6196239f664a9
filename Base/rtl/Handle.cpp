/*
 * Hands out handle records from blocks of 256 and recycles them through two free lists under one
 * lock. HandleCreate takes a reference on the object and fills a record, HandleLookup checks the
 * key and returns the object, and HandleClose drops the reference and gives the record back. The
 * lock covers only the table's lists and counts; a record's own fields are read and written
 * outside it.
 */
#include "Base/rtl/Handle.h"

#include <cstddef>
#include <mutex>
#include <new>

#include "Base/rtl/HandleCount.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Str.h"

// HandleLookup compares keys and not type names, so types that share a key, such as HFile and
// HArchive, are not told apart by it. A key of 0 turns the check off.
const HandleTypeInfo HandleTypeTable[] = {
    {"HFile", HandleKey("file")},
    {"HArchive", HandleKey("file")},
    {"HCmdParser", HandleKey("cmd")},
    {"HProfile", 0},
    {"HProfKeyEnum", 0},
    {"HProfSectionEnum", 0},
    {"HRiff", 0},
    {"HCryptKey", HandleKey("cryp")},
    {"HFrameImageList", 0},
    {"HGrDevice", HandleKey("grdv")},
    {"HGrPerfGraph", HandleKey("grpg")},
    {"HGrModel", HandleKey("grmd")},
    {"HGrFont", HandleKey("grfo")},
    {"HGrGeoset", HandleKey("grgm")},
    {"HGrDynaset", HandleKey("grgm")},
    {"HGrCloth", HandleKey("grgm")},
    {"HGrCloud", HandleKey("grgm")},
    {"HGrLightning", HandleKey("grgm")},
    {"HGrStreak", HandleKey("grgm")},
    {"HGrMaterial", HandleKey("grmt")},
    {"HGrMaterialProgram", HandleKey("grmp")},
    {"HGrTexture", HandleKey("grtx")},
    {"HGrTextureCube", HandleKey("grtx")},
    {"HGrTextureSheet", HandleKey("grts")},
    {"HGrLight", HandleKey("grlt")},
    {"HGrLightZone", HandleKey("grlz")},
    {"HMapOverlay", HandleKey("ovrl")},
    {"HModel", HandleKey("mdl ")},
    {"HComposite", HandleKey("comp")},
    {"HCompositePlayer", HandleKey("comp")},
    {"HSound", HandleKey("asnd")},
    {"HMusic", HandleKey("amus")},
    {"HDecodeTask", HandleKey("sdec")},
    {"HSndScriptCode", HandleKey("scod")},
    {"HSndScriptContext", HandleKey("sctx")},
    {"HShadow", 0},
    {"HStreak", 0},
};
const u32 HandleTypeCount = sizeof(HandleTypeTable) / sizeof(HandleTypeTable[0]);

namespace {

constexpr u32 kRecordsPerBlock = 256;

struct HandleBlock {
    HandleRecord records[kRecordsPerBlock];
    ListLink link;
};

// Blocks are never freed: a stale handle must keep reading as closed rather
// than reach freed memory, even after the last live handle went away.
struct HandleTable {
    std::mutex lock;
    HandleRecord* freeList[2] = {nullptr, nullptr};
    u32 toggle = 0;  // freed records go to freeList[toggle]
    TListDecl<HandleBlock, offsetof(HandleBlock, link)> blocks;
    u32 blockCount = 0;
    u32 liveCount = 0;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // outlives every static object
    return *table;
}

HandleRecord* Pop(HandleRecord** list) {
    HandleRecord* rec = *list;
    if (rec)
        *list = rec->nextFree;
    return rec;
}

// nextFree shares its storage with typeName, so the type name is lost from here on.
void Push(HandleRecord** list, HandleRecord* rec) {
    rec->nextFree = *list;
    *list = rec;
}

HandleRecord* AllocRecord() {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    // Take from the list that is not collecting freed records, so a closed
    // record is reused as late as possible.
    HandleRecord* rec = Pop(&t.freeList[t.toggle ^ 1]);
    if (!rec) {
        // The list that has been collecting closed records becomes the source, and the empty one
        // starts collecting. With toggle 0, closed records go to list 0 and new handles come from
        // list 1; once list 1 is empty, the roles swap.
        t.toggle ^= 1;
        rec = Pop(&t.freeList[t.toggle ^ 1]);
    }
    if (!rec) {
        // Both lists are empty here, so every record of every block must be live: 2 blocks mean
        // 512 live handles. A mismatch means a record was lost or freed twice.
        ASSERT(static_cast<u64>(t.blockCount) * kRecordsPerBlock == t.liveCount);
        auto* block = new (MEMALLOC(sizeof(HandleBlock), 0)) HandleBlock;
        t.blocks.InsertTail(block);
        ++t.blockCount;
        // Record 0 goes straight to the caller, and HandleCreate fills it in; the other 255 go to
        // the list that allocation takes from. Their fields must be set here because the new block
        // leaves them uninitialised.
        for (u32 i = 1; i < kRecordsPerBlock; ++i) {
            HandleRecord* r = &block->records[i];
            r->object = nullptr;
            r->accessKey = HANDLE_KEY_FREE;
            r->onClose = nullptr;
            r->onDup = nullptr;
            Push(&t.freeList[t.toggle ^ 1], r);
        }
        rec = &block->records[0];
    }
    ASSERT(t.liveCount != 0xFFFFFFFF);
    ++t.liveCount;
    return rec;
}

void FreeRecord(HandleRecord* rec) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    Push(&t.freeList[t.toggle], rec);
    ASSERT(t.liveCount != 0);
    --t.liveCount;
}

}  // namespace

HandleRecord* HandleCreate(RefObject* object, const char* typeName, u32 accessKey,
                           HandleCloseProc onClose, HandleDupProc onDup) {
    ASSERT(object);
    object->AddRef();
    HandleRecord* rec = AllocRecord();
    // The record may be a reused one, so every field is set; writing typeName also replaces the
    // free-list link.
    rec->typeName = typeName;
    rec->accessKey = accessKey;
    rec->onClose = onClose;
    rec->onDup = onDup;
    rec->object = object;
    return rec;
}

RefObject* HandleLookup(HandleRecord* handle, u32 accessKey) {
    if (!handle)
        return nullptr;
    // A closed record has a null object, so a stale handle stops here for as long as its record
    // has not been reused.
    ASSERT(handle->object);
    if (handle->accessKey && handle->accessKey != accessKey) {
        char text[80];
        StrPrintfA(text, sizeof(text), "accessKey (0x%x) != rec->accessKey (0x%x),  recObject (0x%Ix)",
                   accessKey, handle->accessKey, reinterpret_cast<size_t>(handle->object));
        AssertFatal(text, TL_FILE, __LINE__);
    }
    return handle->object;
}

void HandleClose(HandleRecord* handle) {
    ASSERT(handle);
    ASSERT(handle->object);
    RefObject* object = handle->object;
    // May delete the object, if this was the last reference. The table lock is not held here or
    // during the callback, so either may open or close other handles without deadlock.
    object->Release();
    handle->object = nullptr;
    handle->accessKey = HANDLE_KEY_FREE;
    // The callback finds the object already null and the key set to free, but can still read
    // typeName.
    if (handle->onClose)
        handle->onClose(handle);
    // Must come last: this overwrites typeName, and another thread may take the record as soon as
    // the lock is released.
    FreeRecord(handle);
}

u32 HandleLiveCount() {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.liveCount;
}

void HandleCloseSafe(HandleRecord* handle) {
    if (handle)
        HandleClose(handle);
}

HandleRecord* HandleDup(HandleRecord* handle) {
    ASSERT(handle);
    ASSERT(handle->object);
    HandleRecord* dup =
        HandleCreate(handle->object, handle->typeName, handle->accessKey, handle->onClose, handle->onDup);
    // Runs once the new record is complete, so the callback may use both handles.
    if (handle->onDup)
        handle->onDup(handle, dup);
    return dup;
}
