#pragma once
// Between the request side and storage of the file client.
#include "App/Evt.h"
#include "Archive/Fc.h"

// The client's traces are discarded.
inline void FcTrace(const char*, ...) {}

// The calling thread's event context, or null on a thread without one.
EvtContext* FcCurrentContext();

// Storage.
void FcStoreStart(ExeFileArchive* archive, EvtContext* context);
void FcStoreStop();
// 1 when the archive holds fileId with baseId as its alias; otherwise the
// old version id to name in the request and whether the file was received
// and waits to be stored.
u32 FcStoreHas(u32 priority, u32 fileId, u32 baseId, u32* oldVersion, u32* waiting);
// Takes the data (MemAlloc'd) in every case; false when no record wants it.
bool FcStoreReceive(u32 fileId, u32 oldVersion, u32 checksum, u32 uncompressedSize,
                    u32 compressedSize, void* data);
u32 FcStoreNowLocal();
void FcStoreSetMode(u32 threshold, bool defer);
void FcStoreLowerPriorities();
void FcStorePurge();
u32 FcStoreCompareLists(u32 oldSize, const void* oldList, u32 newSize, const void* newList);

// Request side, called by storage without its lock.
void FcApiInstallList(u32 fileId, u32 baseId, u32 size, const void* data);
void FcApiPumpFromStorage(bool prune);

// Tests: where completion goes (the default passes the event barrier).
struct PropContext;
void FcTestSetBarrier(void (*barrier)(EvtContext* context, PropContext* owner, u32 requestId));
