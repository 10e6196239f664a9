/*
 * Keeps one entry per archive file, asks for downloads and tells subscribers when the files an
 * item waited for are in. Registering adds unknown ids, requests the list and, with notices on,
 * queues the item and installs one completion callback shared by the waiting items. The callback
 * marks the entries delivered and broadcasts once per queued entry. Clearing must come before the
 * table is destroyed, as it removes the entries and cancels the callback.
 */
#include "Client/Item/ItCliFileTable.h"

#include <cstddef>
#include <new>
#include <utility>

#include "Archive/Dn.h"
#include "Base/rtl/Assert.h"
#include "Client/CliModule.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliMsg.h"
#include "Client/Item/ItCliView.h"

using ItemClient::CFileTable;

namespace {

constexpr u32 kListStep = 64;
// The list that runs once every pending download is stored.
constexpr u32 kDoneList = 1;

CFileTable* Table() {
    ItCliContext* c = ItCliGetContext();
    ASSERT(c);
    return &c->files;
}

CFileTable::FileDef* Find(CFileTable* t, u32 fileId) {
    return t->files.Find(fileId, [fileId](const CFileTable::FileDef* d) { return d->fileId == fileId; });
}

}  // namespace

namespace ItemClient {

CFileTable::CFileTable() {
    files.Initialize(u32(offsetof(FileDef, node)), 8);
    compositeFiles.SetChunk(kListStep);
    waiting.SetChunk(kListStep);
}

CFileTable::~CFileTable() {
    ASSERT(files.IsEmpty() && !callbackInstalled);
}

}  // namespace ItemClient

void ItCliFileTableRegister(u32 itemId, u32 count, const u32* fileIds) {
    ASSERT(fileIds || !count);
    CFileTable* t = Table();
    bool added = false;
    for (u32 i = 0; i < count; ++i) {
        // An id repeated within the same list is found here too, because its first occurrence is
        // already in the table.
        if (Find(t, fileIds[i]))
            continue;
        void* raw = PoolAlloc(&t->pool, sizeof(CFileTable::FileDef), "FileDef");
        auto* d = new (raw) CFileTable::FileDef{fileIds[i], {}, 0};
        t->files.Add(d, fileIds[i]);
        added = true;
    }
    if (!added)
        return;
    // One unknown id sends the whole list: with 5 and 6 known and 7 new, all three are requested.
    // A list of known ids has returned above, so its item isn't queued for a notice either.
    DnRequestFiles(count, fileIds, ITCLI_FILES_ITEM);
    if (!t->noticesOn)
        return;
    // Listed before the callback goes in: with nothing outstanding it runs
    // at once, and this item is then among those it announces.
    t->waiting.Push(itemId);
    if (!t->callbackInstalled) {
        t->callbackInstalled = 1;
        DnWhenDone(ItCliFileTableOnDone, kDoneList);
    }
}

void ItCliFileTableRequestComposite(u32 composite) {
    CFileTable* t = Table();
    t->compositeFiles.Truncate(0);
    ItCliGetCompositeOps()->addToManifest(1, &composite, &t->compositeFiles);
    DnRequestFiles(t->compositeFiles.Count(), t->compositeFiles.Ptr(), ITCLI_FILES_COMPOSITE);
}

void ItCliFileTableOnDone() {
    ItCliContext* c = ItCliGetContext();
    // Clearing the table resets this flag, so a completion that still arrives afterwards does
    // nothing.
    if (!c || !c->files.callbackInstalled)
        return;
    CFileTable* t = &c->files;
    // Everything is settled before the first subscriber runs: a subscriber
    // may register files again, or reset the module.
    TArray<u32> announce;
    if (t->noticesOn)
        announce = std::move(t->waiting);
    t->waiting.Truncate(0);
    t->waiting.SetChunk(kListStep);
    for (CFileTable::FileDef* d : t->files)
        d->delivered = 1;
    t->callbackInstalled = 0;
    for (u32 itemId : announce)
        CliBroadcast(ITCLI_EVENT_FILES_ARRIVED, {itemId});
}

void ItCliFileTableClear(CFileTable* t) {
    ASSERT(t);
    // The head is read afresh each round, since the entry just handled has gone back to the pool.
    while (CFileTable::FileDef* d = t->files.Head()) {
        t->files.Remove(d);
        d->~FileDef();
        PoolFree(&t->pool, d);
    }
    PoolFreeAll(&t->pool);
    t->noticesOn = 0;
    if (t->callbackInstalled) {
        DnCancelWhenDone(ItCliFileTableOnDone);
        t->callbackInstalled = 0;
    }
    t->waiting.Free();
}

void ItCliEnableFileNotices() {
    Table()->noticesOn = 1;
}
