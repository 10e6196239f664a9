#pragma once
// Disk files through the I/O back end: opened with exclusive read-write
// access where possible (shared read-only otherwise), read and written at
// 64-bit offsets either at once on the caller's thread or as queued work.
#include "Base/os/ExeIo.h"
#include "Base/rtl/Types.h"

// ExeIoError: the error word of the disk entries.
enum : u32 {
    EXE_IO_OK = 0,
    EXE_IO_NOT_FOUND = 2,
    EXE_IO_BAD_PATH = 3,  // also unreachable, invalid and every unexpected error
    EXE_IO_ACCESS = 4,    // access denied or the file exists
    EXE_IO_SHARING = 5,
};

enum : u32 {
    EXE_FILE_WRITE = 1,       // writable, created when missing
    EXE_FILE_MUST_EXIST = 4,
    EXE_FILE_READ_ONLY = 8,   // shared read-only; with EXE_FILE_WRITE fatal
};

enum : u32 {
    EXE_IO_NOTIFY = 1,     // call the notification procedure at the end
    EXE_IO_IMMEDIATE = 2,  // on the caller's thread: nothing queued or notified
};

enum : u32 {
    EXE_DISK_FLUSH = 0,  // flush, optionally setting the size first
    EXE_DISK_READ = 1,
    EXE_DISK_NOTIFY = 2,
    EXE_DISK_WRITE = 3,
};

constexpr u32 EXE_SIZE_UNCHANGED = 0xFFFFFFFFu;  // in both halves of a size

class ExeDiskFile;

// What the notification procedure sees of a finished request.
struct ExeDiskRequest {
    u32 operation;
    u32 notify;
    void* completionData;
    u32 key;         // filled when the request runs
    u64 offset;      // read, write
    void* buffer;    // read, write
    u32 count;       // read, write
    u32 transferred; // read, write: bytes moved before the end or an error
    u32 result;      // ExeIoError of every operation
    bool setSize;    // flush
    u64 newSize;     // flush
};

using ExeDiskNotifyProc = void (*)(ExeDiskFile* file, u32 operation, ExeDiskRequest* request,
                                   void** notifyData);

// Full path only (fatal otherwise). Null with *error on failure.
ExeDiskFile* ExeIoFileOpen(const char16_t* path, ExeDiskNotifyProc proc, u32* error, u32 flags,
                           u32 reserved, void* notifyData, u64* size, u64* lastWrite);
// With a size other than EXE_SIZE_UNCHANGED:EXE_SIZE_UNCHANGED the file gets
// that size once every queued request of it has run. Drops the caller's
// reference.
void ExeIoFileClose(ExeDiskFile* file, u32 sizeLow, u32 sizeHigh);
// Return the key of the queued request, or 0 with EXE_IO_IMMEDIATE (then
// *error, when given, gets the ExeIoError). A read ending at the end of the
// file fills the rest of the buffer with zeros.
u32 ExeIoFileRead(ExeDiskFile* file, void* buffer, u32 offsetLow, u32 offsetHigh, u32 count,
                  u32 flags, void* completionData, u32* error = nullptr);
u32 ExeIoFileWrite(ExeDiskFile* file, const void* buffer, u32 offsetLow, u32 offsetHigh,
                   u32 count, u32 flags, void* completionData, u32* error = nullptr);
// Queued: set the size (unless unchanged), then sync the data to the disk.
u32 ExeIoFileFlush(ExeDiskFile* file, u32 notify, u32 sizeLow, u32 sizeHigh,
                   void* completionData);
// Queued: no I/O; its end tells that the file's earlier requests have run.
u32 ExeIoFileNotify(ExeDiskFile* file, u32 notify, void* completionData);
u32 ExeIoFileSetTime(ExeDiskFile* file, u64 lastWrite);
u32 ExeIoFileDelete(const char16_t* path);

// From the platform layer's error numbers.
u32 ExeIoMapError(u32 platformError);

// The back end's disk entries.
void W9xFileFillBackEnd(ExeIoBackEnd* table);

// A write that finds the disk full ends the process through this handler
// (the default reports "Disk full!" and exits with code 1).
using ExeDiskFullFn = void (*)();
void ExeIoSetDiskFullHandler(ExeDiskFullFn handler);
