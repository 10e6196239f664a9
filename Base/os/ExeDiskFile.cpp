/*
 * Serves disk files through a table of back-end entries. Apart from deletion, the ExeIoFile
 * functions check their arguments and call the table, which W9xFileFillBackEnd must have pointed
 * at the W9x functions. Reads and writes run at once or, like flushes and notify requests, become
 * a queued ExeDiskRequest that ExeDiskFile::RunRequest carries out before calling the file's
 * notification procedure if asked. Both paths share DoRead and DoWrite, and ExeIoMapError
 * translates the platform's errors.
 */
#include "Base/os/ExeDiskFile.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/os/OsLock.h"
#include "Base/os/OsPath.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Platform/PlatFile.h"

// Owns the descriptor until the destructor closes it. m_lock keeps queued requests of one file
// from overlapping and guards m_writeError; immediate transfers do not take it.
class ExeDiskFile final : public ExeIoObject {
public:
    ExeDiskFile(int fd, ExeDiskNotifyProc proc, void* data) : m_fd(fd), m_proc(proc), m_data(data) {}
    ~ExeDiskFile() override;

    void RunRequest(void* request, CritSect* queueLock, u32 key) override;
    void CompleteRequest(void* request) override { MemFree(request); }

    int Fd() const { return m_fd; }
    void SetCloseSize(u64 size) {
        m_closeSize = size;
        m_setSizeAtClose = true;
    }

private:
    CritSect m_lock;
    int m_fd;
    ExeDiskNotifyProc m_proc;
    void* m_data;
    bool m_setSizeAtClose = false;
    u64 m_closeSize = 0;
    u32 m_writeError = EXE_IO_OK;  // first failed write since the last flush
};

namespace {

std::atomic<ExeDiskFullFn> s_diskFull{nullptr};

using OpenFn = ExeDiskFile* (*)(const char16_t*, ExeDiskNotifyProc, u32*, u32, u32, void*, u64*,
                                u64*);
using CloseFn = void (*)(ExeDiskFile*, u32, u32);
using ReadFn = u32 (*)(ExeDiskFile*, void*, u32, u32, u32, u32, void*, u32*);
using WriteFn = u32 (*)(ExeDiskFile*, const void*, u32, u32, u32, u32, void*, u32*);
using FlushFn = u32 (*)(ExeDiskFile*, u32, u32, u32, void*);
using NotifyFn = u32 (*)(ExeDiskFile*, u32, void*);
using SetTimeFn = u32 (*)(ExeDiskFile*, u64);

// Table entries share one generic function pointer type. Fn must match the target's signature
// exactly, which the compiler cannot check, so each alias above has to change together with its
// W9x function.
template <class Fn>
Fn Entry(ExeIoEntryFn entry) {
    return reinterpret_cast<Fn>(entry);
}

u64 MakeU64(u32 low, u32 high) {
    return (u64(high) << 32) | low;
}

// A handler that returns does not save the process: the default report and exit follow. _Exit
// skips destructors and exit handlers.
[[noreturn]] void DiskFull() {
    if (ExeDiskFullFn handler = s_diskFull.load())
        handler();
    LogPrintfA(0, "Disk full!");
    std::fputs("Error: Disk full!\n", stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

// A short read leaves no stale bytes: with 40 of 100 read, the last 60 are zeroed, also when an
// error cut it short.
u32 DoRead(int fd, ExeDiskRequest* r) {
    u32 err = PlatFileReadAt(fd, r->buffer, r->count, r->offset, &r->transferred);
    if (r->transferred < r->count)
        std::memset(static_cast<u8*>(r->buffer) + r->transferred, 0, r->count - r->transferred);
    return err == PLAT_ERR_NONE ? EXE_IO_OK : ExeIoMapError(err);
}

u32 DoWrite(int fd, ExeDiskRequest* r) {
    u32 err = PlatFileWriteAt(fd, r->buffer, r->count, r->offset);
    if (err == PLAT_ERR_DISK_FULL)
        DiskFull();
    // All or nothing: a failed write reports 0 even if some bytes reached the disk.
    r->transferred = err == PLAT_ERR_NONE ? r->count : 0;
    return err == PLAT_ERR_NONE ? EXE_IO_OK : ExeIoMapError(err);
}

ExeDiskRequest* NewRequest(u32 op, u32 notify, void* completionData) {
    // The zero fill matters: result starts as EXE_IO_OK and setSize as false.
    auto* r = static_cast<ExeDiskRequest*>(MemAlloc(sizeof(ExeDiskRequest), MEM_FLAG_ZERO, "W9xFile", __LINE__));
    r->operation = op;
    r->notify = notify;
    r->completionData = completionData;
    return r;
}

// Entry 8.
ExeDiskFile* W9xOpen(const char16_t* path, ExeDiskNotifyProc proc, u32* error, u32 flags,
                     u32 /*reserved*/, void* data, u64* size, u64* lastWrite) {
    if ((flags & EXE_FILE_WRITE) && (flags & EXE_FILE_READ_ONLY))
        AssertFatal("!(flags & FILE_WRITE) || !(flags & FILE_READ_ONLY)", "W9xFile", 354);
    const std::string name = OsWideToUtf8(path);
    int fd = -1;
    // This starting value sends a read-only open straight to the second attempt below.
    u32 err = PLAT_ERR_SHARING;
    if (!(flags & EXE_FILE_READ_ONLY)) {
        const bool create = (flags & EXE_FILE_WRITE) && !(flags & EXE_FILE_MUST_EXIST);
        err = PlatFileOpen(name.c_str(), PLAT_OPEN_WRITE | (create ? PLAT_OPEN_CREATE : 0u), &fd);
    }
    if (err != PLAT_ERR_NONE) {
        // A caller that asked to write gets the error instead of a file that can only be read.
        if (flags & EXE_FILE_WRITE) {
            *error = ExeIoMapError(err);
            return nullptr;
        }
        err = PlatFileOpen(name.c_str(), 0, &fd);
        if (err != PLAT_ERR_NONE) {
            *error = ExeIoMapError(err);
            return nullptr;
        }
    }
    // A size that was asked for is required, so failure closes the descriptor, which no object
    // owns yet. An unreadable time just becomes 0.
    if (size && (err = PlatFileSize(fd, size)) != PLAT_ERR_NONE) {
        PlatFileClose(fd);
        *error = ExeIoMapError(err);
        return nullptr;
    }
    if (lastWrite && PlatFileTime(fd, lastWrite) != PLAT_ERR_NONE)
        *lastWrite = 0;
    *error = EXE_IO_OK;
    return new ExeDiskFile(fd, proc, data);
}

// Entry 10.
void W9xClose(ExeDiskFile* file, u32 sizeLow, u32 sizeHigh) {
    // Unchanged needs both halves: low 0xFFFFFFFF with high 0 is a real size, 4294967295.
    if (sizeLow != EXE_SIZE_UNCHANGED || sizeHigh != EXE_SIZE_UNCHANGED)
        file->SetCloseSize(MakeU64(sizeLow, sizeHigh));  // applied after the queued requests
    // This may destroy the file, so it must not be used afterwards.
    ExeIoRelease(file);
}

u32 Queue(ExeDiskFile* file, ExeDiskRequest* r) {
    return ExeIoEnqueue(file, r);
}

// Entries 11 and 12.
u32 Transfer(u32 op, ExeDiskFile* file, void* buffer, u32 offLow, u32 offHigh, u32 count,
             u32 flags, void* completionData, u32* error) {
    // The request keeps the caller's buffer pointer, not a copy of the data, so with queued work
    // the buffer must stay valid until the request has run.
    ExeDiskRequest* r = NewRequest(op, flags & EXE_IO_NOTIFY, completionData);
    r->offset = MakeU64(offLow, offHigh);
    r->buffer = buffer;
    r->count = count;
    if (!(flags & EXE_IO_IMMEDIATE))
        return Queue(file, r);
    // Runs without m_lock and is not ordered against requests still queued. A failed write is
    // reported only through *error and is not remembered for the next flush.
    u32 result = op == EXE_DISK_READ ? DoRead(file->Fd(), r) : DoWrite(file->Fd(), r);
    MemFree(r);
    if (error)
        *error = result;
    return 0;
}

u32 W9xRead(ExeDiskFile* file, void* buffer, u32 offLow, u32 offHigh, u32 count, u32 flags,
            void* completionData, u32* error) {
    return Transfer(EXE_DISK_READ, file, buffer, offLow, offHigh, count, flags, completionData, error);
}

u32 W9xWrite(ExeDiskFile* file, const void* buffer, u32 offLow, u32 offHigh, u32 count,
             u32 flags, void* completionData, u32* error) {
    return Transfer(EXE_DISK_WRITE, file, const_cast<void*>(buffer), offLow, offHigh, count, flags,
                    completionData, error);
}

// Entry 13.
u32 W9xFlush(ExeDiskFile* file, u32 notify, u32 sizeLow, u32 sizeHigh, void* completionData) {
    ExeDiskRequest* r = NewRequest(EXE_DISK_FLUSH, notify, completionData);
    r->setSize = sizeLow != EXE_SIZE_UNCHANGED || sizeHigh != EXE_SIZE_UNCHANGED;
    r->newSize = MakeU64(sizeLow, sizeHigh);
    return Queue(file, r);
}

// Entry 16.
u32 W9xNotify(ExeDiskFile* file, u32 notify, void* completionData) {
    return Queue(file, NewRequest(EXE_DISK_NOTIFY, notify, completionData));
}

// Entry 17.
u32 W9xSetTime(ExeDiskFile* file, u64 lastWrite) {
    // Runs at once, not through the queue, so a write still waiting can run later and change the
    // time again.
    return ExeIoMapError(PlatFileSetTime(file->Fd(), lastWrite));
}

}  // namespace

ExeDiskFile::~ExeDiskFile() {
    // Needs the descriptor, so it comes before the close. No caller is waiting for a result here,
    // so a failure is only logged.
    if (m_setSizeAtClose) {
        u32 err = PlatFileSetSize(m_fd, m_closeSize);
        if (err != PLAT_ERR_NONE)
            LogPrintfA(1, "Setting the size at close failed [%#x]", err);
    }
    PlatFileClose(m_fd);
}

void ExeDiskFile::RunRequest(void* request, CritSect* queueLock, u32 key) {
    auto* r = static_cast<ExeDiskRequest*>(request);
    // Entered with queueLock held. Taking m_lock before giving up queueLock keeps a later request
    // of this file from slipping in between; the other way round, requests could run out of order.
    CritSectEnter(&m_lock);
    CritSectLeave(queueLock);
    switch (r->operation) {
    case EXE_DISK_READ:
        r->result = DoRead(m_fd, r);
        break;
    case EXE_DISK_WRITE:
        r->result = DoWrite(m_fd, r);
        // Keeps the first error: if writes fail with EXE_IO_ACCESS and then EXE_IO_SHARING, the
        // flush reports EXE_IO_ACCESS.
        if (r->result != EXE_IO_OK && m_writeError == EXE_IO_OK)
            m_writeError = r->result;
        break;
    case EXE_DISK_FLUSH: {
        u32 err = r->setSize ? PlatFileSetSize(m_fd, r->newSize) : PLAT_ERR_NONE;
        if (err == PLAT_ERR_NONE)
            err = PlatFileSync(m_fd);
        // Completions of one file may be delivered out of order; a flush
        // that reports success vouches for every write before it.
        r->result = m_writeError != EXE_IO_OK ? m_writeError : ExeIoMapError(err);
        // Cleared so that the next flush answers only for writes after this one.
        m_writeError = EXE_IO_OK;
        break;
    }
    // EXE_DISK_NOTIFY lands here with nothing to do; its result stays EXE_IO_OK from the zeroed
    // allocation.
    default:
        break;
    }
    // Released before the notification, so a slow procedure does not hold up the file's other
    // requests.
    CritSectLeave(&m_lock);
    if (r->notify) {
        r->key = key;
        // Passing the address of m_data lets the procedure replace the file's data for later
        // calls.
        m_proc(this, r->operation, r, &m_data);
    }
}

u32 ExeIoMapError(u32 platformError) {
    switch (platformError) {
    case PLAT_ERR_NONE:
        return EXE_IO_OK;
    case PLAT_ERR_FILE_NOT_FOUND:
        return EXE_IO_NOT_FOUND;
    case PLAT_ERR_PATH_NOT_FOUND:
    case PLAT_ERR_INVALID_NAME:
        return EXE_IO_BAD_PATH;
    case PLAT_ERR_ACCESS_DENIED:
    case PLAT_ERR_FILE_EXISTS:
    case PLAT_ERR_ALREADY_EXISTS:
        return EXE_IO_ACCESS;
    case PLAT_ERR_SHARING:
        return EXE_IO_SHARING;
    default:
        LogPrintfA(1, "Unexpected Win32 error [%#x]", platformError);
        return EXE_IO_BAD_PATH;
    }
}

void W9xFileFillBackEnd(ExeIoBackEnd* t) {
    t->fileOpen = reinterpret_cast<ExeIoEntryFn>(&W9xOpen);
    t->fileClose = reinterpret_cast<ExeIoEntryFn>(&W9xClose);
    t->fileRead = reinterpret_cast<ExeIoEntryFn>(&W9xRead);
    t->fileWrite = reinterpret_cast<ExeIoEntryFn>(&W9xWrite);
    t->fileFlush = reinterpret_cast<ExeIoEntryFn>(&W9xFlush);
    t->fileNotify = reinterpret_cast<ExeIoEntryFn>(&W9xNotify);
    t->fileSetTime = reinterpret_cast<ExeIoEntryFn>(&W9xSetTime);
}

void ExeIoSetDiskFullHandler(ExeDiskFullFn handler) {
    // The store is atomic, so the handler can change while other threads write. Null brings back
    // the default report and exit.
    s_diskFull.store(handler);
}

ExeDiskFile* ExeIoFileOpen(const char16_t* path, ExeDiskNotifyProc proc, u32* error, u32 flags,
                           u32 reserved, void* notifyData, u64* size, u64* lastWrite) {
    if (!path)
        AssertFatal("path", "ExeIo", 372);
    if (!proc)
        AssertFatal("notifyProc", "ExeIo", 373);
    if (!error)
        AssertFatal("error", "ExeIo", 374);
    char16_t full[OS_MAX_PATH];
    if (!PathGetFull(full, path, OS_MAX_PATH))
        AssertFatal("PathGetFull(fullPath, path)", "ExeIo", 381);
    // The path must equal its own full form, so a relative path stops here instead of depending on
    // the current directory.
    if (StrCmpW(full, path) != 0)
        AssertFatal("!StrCmpI(fullPath, path)", "ExeIo", 382);
    // Comes before the table is used. The read, write, flush and close calls need a file opened
    // here, so they do not repeat it.
    ExeIoStart();
    return Entry<OpenFn>(ExeIoGetBackEnd()->fileOpen)(path, proc, error, flags, reserved, notifyData,
                                                      size, lastWrite);
}

void ExeIoFileClose(ExeDiskFile* file, u32 sizeLow, u32 sizeHigh) {
    if (!file)
        AssertFatal("file", "ExeIo", 442);
    Entry<CloseFn>(ExeIoGetBackEnd()->fileClose)(file, sizeLow, sizeHigh);
}

u32 ExeIoFileRead(ExeDiskFile* file, void* buffer, u32 offsetLow, u32 offsetHigh, u32 count,
                  u32 flags, void* completionData, u32* error) {
    if (!file)
        AssertFatal("file", "ExeIo", 456);
    if (!buffer)
        AssertFatal("buffer", "ExeIo", 457);
    if (!count)
        AssertFatal("bytes", "ExeIo", 458);
    return Entry<ReadFn>(ExeIoGetBackEnd()->fileRead)(file, buffer, offsetLow, offsetHigh, count,
                                                      flags, completionData, error);
}

u32 ExeIoFileWrite(ExeDiskFile* file, const void* buffer, u32 offsetLow, u32 offsetHigh,
                   u32 count, u32 flags, void* completionData, u32* error) {
    if (!file)
        AssertFatal("file", "ExeIo", 472);
    if (!buffer)
        AssertFatal("buffer", "ExeIo", 473);
    if (!count)
        AssertFatal("bytes", "ExeIo", 474);
    return Entry<WriteFn>(ExeIoGetBackEnd()->fileWrite)(file, buffer, offsetLow, offsetHigh, count,
                                                        flags, completionData, error);
}

u32 ExeIoFileFlush(ExeDiskFile* file, u32 notify, u32 sizeLow, u32 sizeHigh,
                   void* completionData) {
    ASSERT(file);
    return Entry<FlushFn>(ExeIoGetBackEnd()->fileFlush)(file, notify, sizeLow, sizeHigh,
                                                        completionData);
}

u32 ExeIoFileNotify(ExeDiskFile* file, u32 notify, void* completionData) {
    ASSERT(file);
    return Entry<NotifyFn>(ExeIoGetBackEnd()->fileNotify)(file, notify, completionData);
}

u32 ExeIoFileSetTime(ExeDiskFile* file, u64 lastWrite) {
    ASSERT(file);
    return Entry<SetTimeFn>(ExeIoGetBackEnd()->fileSetTime)(file, lastWrite);
}

u32 ExeIoFileDelete(const char16_t* path) {
    // Goes directly to OsFileDelete, without table or queue, and returns its value unmapped.
    return OsFileDelete(path);
}
