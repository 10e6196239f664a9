#pragma once
// One open archive file: header, file table, directory of ids and the commit
// protocol. All I/O goes through the owner's operations; the engine is not
// thread-safe and every call, completions included, comes under the owner's
// lock.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

using ArchiveFileId = u32;
struct ExeArchive;

// Every operation receives the owner's context first. A write's bytes may be
// reused by the engine as soon as the call returns: the owner copies them
// or keeps them until the write is done. "Now" operations complete before
// they return; a read-now that fails returns false.
using ArchiveFlushFn = void (*)(void* ctx);
using ArchiveMarkerFn = void (*)(void* ctx);
using ArchiveReadFn = void (*)(void* ctx, void* buffer, u64 offset, u32 size);
using ArchiveReadNowFn = bool (*)(void* ctx, void* buffer, u64 offset, u32 size);
using ArchiveWriteFn = void (*)(void* ctx, const void* buffer, u64 offset, u32 size);
using ArchiveProgressFn = void (*)(void* ctx, u32 step, u32 total);

enum : u32 {
    ARCHIVE_IO_FLUSH_DONE = 0,
    ARCHIVE_IO_MARKER_DONE = 2,
};

enum ArchiveOpenStatus : u32 {
    ARCHIVE_OPEN_OK = 0,
    ARCHIVE_OPEN_FAILED = 1,
    // Opened for writing, the file holds bytes that no table could be
    // recovered from: the owner moves the file aside and opens an empty
    // one; it is never overwritten here.
    ARCHIVE_OPEN_SET_ASIDE = 2,
};

// Read-only owners pass null flush, marker, write and writeNow.
ExeArchive* ExeArchiveOpen(bool create, ArchiveFlushFn flush, u64 fileSize, ArchiveReadFn read,
                           ArchiveReadNowFn readNow, ArchiveProgressFn progress,
                           ArchiveMarkerFn marker, ArchiveWriteFn write, ArchiveWriteFn writeNow,
                           void* context, ArchiveOpenStatus* status = nullptr);
// Returns the allocation end: the size the file may be cut to.
u64 ExeArchiveClose(ExeArchive* archive);

u32 ExeArchiveFind(ExeArchive* archive, ArchiveFileId id, u32 stream);
bool ExeArchiveGetEntry(ExeArchive* archive, ArchiveFileId id, u32 stream, u32* index,
                        u32* size, u32* trailer);
// Issues the owner's read of the entry's stored bytes; the owner checks the
// CRC when the read completes.
void ExeArchiveRead(ExeArchive* archive, u32 index, void* buffer, u32* expectedCrc);
u32 ExeArchiveWrite(ExeArchive* archive, ArchiveFileId id, u32 stream, const void* data, u32 size,
                    u32 trailer);
bool ExeArchiveDelete(ExeArchive* archive, ArchiveFileId id);
bool ExeArchiveAlias(ExeArchive* archive, ArchiveFileId newId, ArchiveFileId existingId);
bool ExeArchiveGetIdRange(ExeArchive* archive, ArchiveFileId id, ArchiveFileId* lowest,
                          ArchiveFileId* highest);
void ExeArchiveSetAutoCommit(ExeArchive* archive, bool on);
void ExeArchiveMarkCorrupt(ExeArchive* archive);
void ExeArchiveIoDone(ExeArchive* archive, u32 kind);

#pragma pack(push, 1)
struct ArchiveEnumRecord {
    u64 offset;
    u32 size;  // stored size plus trailer length
    u8 stream;
    u8 marks;
    u16 zero;
    u32 lowestId;
    u32 highestId;
};
#pragma pack(pop)
static_assert(sizeof(ArchiveEnumRecord) == 24);
void ExeArchiveEnumerate(ExeArchive* archive, TArray<ArchiveEnumRecord>* out);

// State for owners and checks.
bool ExeArchiveIsIdle(const ExeArchive* archive);
u32 ExeArchiveGeneration(const ExeArchive* archive);
u64 ExeArchiveAllocEnd(const ExeArchive* archive);
