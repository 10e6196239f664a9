#pragma once
// The download queue the rest of the client uses: requests by base id,
// collected while the interface asks for it, tracked so that they can be
// cancelled, suspended and issued again, done callbacks, and the expansion
// of downloaded records by the module that owns their kind.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

enum DnFileRequestFlags : u32 {
    DN_TRACK_A = 0x1,
    DN_CLEAR_UNKNOWN = 0x2,  // clears the tracker's remaining-count-unknown bit
    DN_NO_DEPENDENCIES = 0x4,
    DN_LOW = 0x8,  // tracked requests only
    DN_HIGH = 0x10,
    DN_EVERY_FILE = 0x20,
    DN_TRACK_B = 0x10000,
};

void DnRequestFiles(u32 count, const u32* baseIds, u32 flags);
// Request id, or -1 (a tracked request while suspended).
u32 DnRequestNow(u32 count, const u32* baseIds, u32 flags);
void DnFlushRequests();
// 1 while requests of the low kind (DN_LOW) would be refused.
u32 DnDefersRequests();
void DnSetEnabled(u32 on);
u32 DnDownloadsEnabled();
void DnSuspend(u32 on);
// While a cinematic plays, requests in progress are cancelled and kept (the
// others dropped) and issued again after it.
void DnSetCinematicActive(u32 on);
void DnCancelAll();
void DnRequestManifest1();
void DnRequestManifests();
// 0 issues at once; 1, 2 and 4 collect (the interface's screens).
void DnSetCollectState(u32 state);
u32 DnGetCollectState();
void DnStoreNow();

using DnDoneFn = void (*)();
void DnWhenDone(DnDoneFn callback, u32 list);
void DnCancelWhenDone(DnDoneFn callback);
// Bytes received since progress tracking began (status 2 or 3), else 0;
// returns the file client's status.
u32 DnPoll(u32* bytes);
// The same poll, with the progress tracker's figures.
struct DnTrackFigures;
void DnPollProgress(DnTrackFigures* figures);
// The background download: what the queue issued and the file client has
// not yet stored. Reads only; the poll clears downloads-outstanding.
u32 DnIsDownloading();
// Its bytes still to come (an estimate from the files seen since progress
// tracking began), 0 when none; at most 0xFFFFFFFF.
void DnPendingBytes(u32* bytes);
// Cancels the tracked requests still running and frees both lists; collected
// ids stay.
void DnDropQueuedRequests();
// Forgets the collected ids without issuing them.
void DnDropFileRequests();
// Cancels the tracked requests of the low class (DN_LOW) still running and
// frees them; the others stay.
void DnDropBackground();
// Forgets everything (shut-down and tests).
void DnReset();

// The manifest lists of base ids (list 1 and 2); none until the constant
// tables plug in. Null restores that.
using DnManifestFn = const u32* (*)(u32 list, u32* count);
void DnSetManifestSource(DnManifestFn get);

// Record kinds of downloaded files.
enum DnKind : u32 {
    DN_KIND_PLAIN = 0,
    DN_KIND_IMAGE = 1,        // "ATEX"
    DN_KIND_SERVER_MAP = 2,   // chunked version 1: refused
    DN_KIND_MAP = 3,          // chunked version 3: storage context only
    DN_KIND_MODEL = 4,        // chunked version 2
    DN_KIND_MODEL5 = 5,       // chunked version 5
    DN_KIND_MAP_TEXTURE = 6,  // "ATTX"
    DN_KIND_STORED = 7,       // chunked version 8
    DN_KIND_INVALID = 0xFFFFFFFF,  // chunked version 4, 6 or 7
};
u32 DnBloatType(u32 size, const void* data);
// Kind, then the expansion. Output bytes go to `out`; a job left in *job
// means the caller calls again later. Results: 1 expanded (or nothing to
// do), 0 refused (*failed set).
u32 DnBloatFile(u32 fileId, u32 size, const void* data, u32* failed, TArray<u8>* out, void** job);
u32 DnBloatExpand(u32 fileId, u32 kind, u32 size, const void* data, u32* failed, TArray<u8>* out,
                  void** job);

// The expansions of the graphics, model and map modules.
struct DnBloatHooks {
    u32 (*imageBloat)(u32 size, const void* data, TArray<u8>* out, void** job);
    u32 (*modelBloat)(u32 fileId, u32 size, const void* data, void** job);
    u32 (*mapBloat)(u32 fileId, u32 size, const void* data);
    void (*mapTextureBloat)(u32 size, const void* data, TArray<u8>* out);
};
// Null restores the stand-ins, which record their calls and expand nothing.
void DnSetBloatHooks(const DnBloatHooks* hooks);
struct DnBloatCall {
    u32 kind;
    u32 fileId;
    u32 size;
};
// The stand-ins' record, oldest first; cleared by the read.
void DnTakeBloatCalls(TArray<DnBloatCall>* out);

// The loader of the language string files: one file, high priority.
void DnTextFileLoader(u32 fileId);
