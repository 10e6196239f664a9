#pragma once
// The process-wide cache of store images by archive file id: the first
// request asks the file servers, later ones poll until the file is there.
#include "Base/rtl/Types.h"

constexpr u32 STORE_BC_FILE_READY = 0x20000006;  // wparam: the file id
constexpr u32 STORE_FILE_REQUEST_FLAGS = 0x10;   // high priority

// 1 once the file is there (0 for id 0). With `release` the handle is closed
// as soon as the file is there; otherwise it is kept until StoreFileClear.
u32 StoreFileRequest(u32 fileId, u32 release);
u32 StoreFileRequestRelease(u32 fileId);
// Closes every handle and forgets every entry (a store window closed).
void StoreFileClear();
// Every image of the page group's products that suits the variant.
void StoreFilePreloadGroup(u32 group);
void StoreFilePreloadGroupFor(u32 group, u32 variant);

// Where the files are asked of the file servers; null restores the download
// queue's request.
using StoreFileRequestFn = void (*)(u32 count, const u32* fileIds, u32 flags);
void StoreFileSetRequester(StoreFileRequestFn fn);
// How many entries the cache holds, and its bucket count.
u32 StoreFileEntryCount();
u32 StoreFileSlotCount();
