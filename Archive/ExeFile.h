#pragma once
// The file layer over the archive engine: one volume per open archive path,
// shared stream objects with reference-counted content blocks, compressed
// storage with a trailer, and the CRC check that marks corrupt streams for
// repair. Every operation and every I/O completion runs under one lock.
#include "Archive/ExeArchive.h"
#include "Base/os/File.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct ExeFileArchive;

enum : u32 {
    EXE_FILE_OPEN_READ = 1,
    EXE_FILE_OPEN_WRITE = 2,
    EXE_FILE_OPEN_SHARED_RO = 8,
};

enum : u32 {
    EXE_FILE_STORE_AS_GIVEN = 1,  // write flag: no compression
};

constexpr u16 STREAM_TRAILER_SIZE = 0x8001;  // record type: u32 uncompressed size

ExeFileArchive* ExeFileArchiveOpen(const char16_t* fullPath, u32 flags, u32* error,
                                   FileProgressFn progress);
void ExeFileArchiveRelease(ExeFileArchive* volume);
bool ExeFileHasStream(ExeFileArchive* volume, ArchiveFileId id, u32 stream);
// Read: loads the stored bytes asynchronously; a missing stream opens only
// with write too (then *token stays 0).
bool ExeFileStreamOpen(ExeFileArchive* volume, ArchiveFileId id, u32 stream, u32 flags, u32* token);
void ExeFileStreamRelease(ExeFileArchive* volume, ArchiveFileId id, u32 stream, u32* token);
bool ExeFileStreamIsReady(ExeFileArchive* volume, ArchiveFileId id, u32 stream);
// Decoded content followed by two zero bytes; length 0 when corrupt.
const void* ExeFileStreamLock(ExeFileArchive* volume, ArchiveFileId id, u32 stream, u32* size);
// The stored bytes as they are (compressed image and trailer).
const void* ExeFileStreamLockRaw(ExeFileArchive* volume, ArchiveFileId id, u32 stream, u32* size,
                                 u32* trailer);
void ExeFileUnlock(const void* content);
void ExeFileStreamWrite(ExeFileArchive* volume, ArchiveFileId id, u32 stream, const void* data,
                        u32 size, u32 flags, u32* token);
// Stores bytes already in stored form; the last `trailer` bytes are the trailer.
void ExeFileStreamWriteRaw(ExeFileArchive* volume, ArchiveFileId id, u32 stream, const void* data,
                           u32 size, u32 trailer, u32* token);
bool ExeFileDelete(ExeFileArchive* volume, ArchiveFileId id);
bool ExeFileAlias(ExeFileArchive* volume, ArchiveFileId newId, ArchiveFileId existingId);
bool ExeFileGetIdRange(ExeFileArchive* volume, ArchiveFileId id, ArchiveFileId* lowest,
                       ArchiveFileId* highest);
void ExeFileSetAutoCommit(ExeFileArchive* volume, bool on);
void ExeFileEnumerate(ExeFileArchive* volume, TArray<ArchiveEnumRecord>* out);
void ExeFileSetIoCap(u64 bytes);
// For checks: whether the volume has no commit or request in flight.
bool ExeFileArchiveIsIdle(ExeFileArchive* volume);
u32 ExeFileArchiveGeneration(ExeFileArchive* volume);

// Copies every stream of `list` (an enumeration of `source`) that the
// destination lacks, as stored bytes in source offset order, with one
// commit. progress returns 0 to cancel.
using ExeFileMergeProgressFn = u32 (*)(void* context, u64 done, u64 total);
void ExeFileMerge(ExeFileArchive* source, ExeFileArchive* dest, TArray<ArchiveEnumRecord>* list,
                  ExeFileMergeProgressFn progress, void* context, bool* cancelled);

// The front end's layer: archive streams here, disk files through the
// built-in disk layer, with one table so a path is open as one kind only.
FileLayer* ExeFileLayerGet();
