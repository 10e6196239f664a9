/*
 * Adapts platform calls to the sound engine's convention of a result code plus an output pointer.
 * Locks, semaphores, threads and open files are handles that pass from a create or open call,
 * through their use, to a matching free or close. File-wide state is small: one static section,
 * the file-system lock with its busy flag, the last wave-device count and two test hooks. The
 * clocks and the device count look at their hook first and turn to the platform when it is null.
 * Disk work is bracketed by setting the busy flag and clearing it again, which holds the
 * file-system lock in between.
 */
#include "Sound/Engine/win32/SndLibOsMisc.h"

#include <atomic>
#include <mutex>
#include <new>
#include <string>

#include "Platform/PlatCodePage.h"
#include "Platform/PlatEvent.h"
#include "Platform/PlatFile.h"
#include "Platform/PlatModule.h"
#include "Platform/PlatOsVersion.h"
#include "Platform/PlatSysInfo.h"
#include "Platform/PlatThread.h"
#include "Platform/PlatWaveDevice.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/win32/MeteredSection.h"

// The owning thread may enter again without blocking, but each enter needs its own leave before
// another thread can get in.
struct SndLibCriticalSection {
    std::recursive_mutex mutex;
};

// The read position lives here and is handed to each read, so seeking is plain bookkeeping and
// needs no platform call.
struct SndLibOsFile {
    int fd;
    uint32_t position;
};

namespace {

constexpr int32_t kSemaphoreMaximum = 65535;
constexpr uint32_t kCodePageUtf8 = 65001;

// Never destroyed: engine threads may still hold it while the process ends.
SndLibCriticalSection* StaticSection() {
    alignas(SndLibCriticalSection) static unsigned char storage[sizeof(SndLibCriticalSection)];
    // The local static's initialiser runs once even if several threads arrive together. What is
    // static is only a pointer, so no destructor for the section is run at exit.
    static SndLibCriticalSection* section = new (storage) SndLibCriticalSection;
    return section;
}

std::atomic<uint64_t (*)()> g_testClock{nullptr};
std::atomic<uint32_t (*)()> g_testWaveDevices{nullptr};
// -1 means that no check has been made yet.
std::atomic<int32_t> g_lastWaveDevices{-1};

SndLibCriticalSection* g_fileSystemLock = nullptr;
bool g_diskBusy = false;

// Nice values standing in for the levels -2..3.
constexpr int kNice[] = {10, 5, 0, -5, -10, -15};

// Travels from the creating thread to the new one on the heap. It is released as raw memory
// without a destructor call, so its fields must stay trivially destructible.
struct ThreadStart {
    SndLibOsThreadRoutine routine;
    void* parameter;
    int level;
};

// First code to run on a new thread. It copies the start record and frees it before calling the
// routine, so the record does not stay allocated for as long as the routine runs.
uint32_t ThreadTrampoline(void* arg) {
    ThreadStart start = *static_cast<ThreadStart*>(arg);
    SndLibMemFree(arg, __FILE__, __LINE__);
    // Level 0 leaves the priority untouched. The range check also guards the table index: level -1
    // reads entry 1, nice 5, and level 3 reads entry 5, nice -15.
    if (start.level >= kSndLibThreadLevelLowest && start.level <= kSndLibThreadLevelHighest &&
        start.level != 0)
        PlatThreadSetCurrentNice(kNice[start.level - kSndLibThreadLevelLowest]);
    return start.routine(start.parameter);
}

// Converts one code point at a time and appends to the output, so after a failure the string may
// hold the part converted so far.
bool Utf16ToUtf8(const char16_t* name, std::string* out) {
    for (const char16_t* u = name; *u;) {
        // A high surrogate followed by a low one is taken as a pair: D83D DE00 makes one character
        // from two units. Looking at u[1] stays inside the string because *u is not the
        // terminator. An unpaired surrogate goes to the encoder as a single unit.
        uint32_t units = (*u >= 0xD800 && *u < 0xDC00 && u[1] >= 0xDC00 && u[1] < 0xE000) ? 2 : 1;
        char bytes[8];
        int n = PlatCodePageEncodeChar(kCodePageUtf8, u, units, bytes, sizeof bytes);
        if (n < 0)
            return false;
        out->append(bytes, size_t(n));
        u += units;
    }
    return true;
}

uint32_t WaveDeviceCount() {
    if (uint32_t (*hook)() = g_testWaveDevices.load())
        return hook();
    return PlatWaveOutCount() + PlatWaveInCount();
}

}  // namespace

SndLibResult SndLibCriticalSectionCreate(SndLibCriticalSection** section, bool useStatic) {
    if (!section)
        return kSndLibErrInvalidParam;
    if (useStatic) {
        *section = StaticSection();
        return kSndLibOk;
    }
    *section = SndLibNew<SndLibCriticalSection>(__FILE__, __LINE__);
    return *section ? kSndLibOk : kSndLibErrMemory;
}

SndLibResult SndLibCriticalSectionFree(SndLibCriticalSection* section) {
    if (!section)
        return kSndLibErrInvalidParam;
    // The static section is shared by everyone who asked for it, so freeing it succeeds but leaves
    // it usable.
    if (section != StaticSection())
        SndLibDelete(section, __FILE__, __LINE__);
    return kSndLibOk;
}

SndLibResult SndLibCriticalSectionEnter(SndLibCriticalSection* section) {
    if (!section)
        return kSndLibErrInvalidParam;
    section->mutex.lock();
    return kSndLibOk;
}

SndLibResult SndLibCriticalSectionLeave(SndLibCriticalSection* section) {
    if (!section)
        return kSndLibErrInvalidParam;
    section->mutex.unlock();
    return kSndLibOk;
}

SndLibResult SndLibSemaphoreCreate(SndLibSemaphore* semaphore) {
    if (!semaphore)
        return kSndLibErrInvalidParam;
    *semaphore = MeteredSectionCreate(0, kSemaphoreMaximum, nullptr);
    return *semaphore ? kSndLibOk : kSndLibErrMemory;
}

SndLibResult SndLibSemaphoreFree(SndLibSemaphore semaphore) {
    if (!semaphore)
        return kSndLibErrInvalidParam;
    MeteredSectionClose(semaphore);
    return kSndLibOk;
}

SndLibResult SndLibSemaphoreWait(SndLibSemaphore semaphore) {
    if (!semaphore)
        return kSndLibErrInvalidParam;
    // Waits without a time limit; the calling thread sleeps until a signal provides a count.
    MeteredSectionWait(semaphore, kPlatInfinite);
    return kSndLibOk;
}

SndLibResult SndLibSemaphoreSignal(SndLibSemaphore semaphore) {
    if (!semaphore)
        return kSndLibErrInvalidParam;
    MeteredSectionRelease(semaphore, 1, nullptr);
    return kSndLibOk;
}

// The handle is cleared before the routine is checked, so a failed call leaves null in it.
SndLibResult SndLibOsThreadCreate(const char* name, SndLibOsThreadRoutine routine, void* parameter,
                                  int level, uint32_t /*stackSize*/, SndLibOsThread* handle) {
    if (!handle)
        return kSndLibErrInvalidParam;
    *handle = nullptr;
    if (!routine)
        return kSndLibErrInvalidParam;
    // On the heap because this function may return before the new thread reads the record.
    auto* start = SndLibNew<ThreadStart>(__FILE__, __LINE__, ThreadStart{routine, parameter, level});
    if (!start)
        return kSndLibErrMemory;
    PlatThread* thread = PlatThreadCreateSuspended(ThreadTrampoline, start, name, nullptr);
    if (!thread) {
        // The trampoline never ran, so the record still belongs to this function. Once the thread
        // is resumed, the trampoline frees it.
        SndLibMemFree(start, __FILE__, __LINE__);
        return kSndLibErrMemory;
    }
    // The new thread may already be running before the caller's handle is written, so the routine
    // cannot count on finding it there.
    PlatThreadResume(thread);
    *handle = thread;
    return kSndLibOk;
}

SndLibResult SndLibOsThreadClose(SndLibOsThread handle) {
    PlatThreadClose(handle);
    return kSndLibOk;
}

SndLibResult SndLibTimeGetMs(uint32_t* ms) {
    if (!ms)
        return kSndLibErrInvalidParam;
    // The hook is loaded once into a local, so the pointer tested is the pointer called even if
    // another thread swaps it. A hook reading of 1234567 gives 1234 ms.
    if (uint64_t (*hook)() = g_testClock.load())
        *ms = uint32_t(hook() / 1000);
    else
        *ms = PlatMonotonicMs();
    return kSndLibOk;
}

SndLibResult SndLibTimeGetUs(uint32_t* us) {
    if (!us)
        return kSndLibErrInvalidParam;
    if (uint64_t (*hook)() = g_testClock.load()) {
        *us = uint32_t(hook());
        return kSndLibOk;
    }
    const uint64_t frequency = PlatPerfFrequency();
    // Without a usable counter frequency the millisecond clock stands in, and the result moves in
    // steps of 1000.
    if (frequency == 0) {
        *us = PlatMonotonicMs() * 1000u;
        return kSndLibOk;
    }
    *us = SndLibCounterToUs(PlatPerfCounter(), frequency);
    return kSndLibOk;
}

// Whole seconds and the remainder are converted separately. With count 25000000 and frequency
// 10000000, two seconds give 2000000 and the remaining 5000000 ticks give 500000, together
// 2500000. The frequency must not be zero; SndLibTimeGetUs tests for that before calling.
uint32_t SndLibCounterToUs(uint64_t count, uint64_t frequency) {
    // Split so that count x 1000000 cannot overflow however long the
    // counter has run (a nanosecond counter would after five hours).
    return uint32_t(count / frequency * 1000000u + count % frequency * 1000000u / frequency);
}

SndLibResult SndLibSleep(uint32_t ms) {
    PlatSleepMs(ms);
    return kSndLibOk;
}

SndLibResult SndLibGetCurrentThreadId(uint64_t* id) {
    if (!id)
        return kSndLibErrInvalidParam;
    *id = PlatThreadCurrentId();
    return kSndLibOk;
}

SndLibResult SndLibLibraryLoad(const char* name, PlatModule** handle) {
    if (!name || !handle)
        return kSndLibErrInvalidParam;
    *handle = PlatModuleLoad(name, nullptr);
    return *handle ? kSndLibOk : kSndLibErrFileNotFound;
}

SndLibResult SndLibLibraryGetProc(PlatModule* handle, const char* name, void** address) {
    if (!handle || !name || !address)
        return kSndLibErrInvalidParam;
    *address = PlatModuleSymbol(handle, name);
    return *address ? kSndLibOk : kSndLibErrFormat;
}

SndLibResult SndLibLibraryFree(PlatModule* handle) {
    if (!handle)
        return kSndLibErrInvalidParam;
    PlatModuleFree(handle);
    return kSndLibOk;
}

SndLibResult SndLibWaveDevicesChanged(bool* changed) {
    if (!changed)
        return kSndLibErrInvalidParam;
    const int32_t count = int32_t(WaveDeviceCount());
    // Exchanging stores the new count and fetches the old one in a single step, so each check
    // compares with the one just before it. Counts of 3, 3 and 4 report false, false and true.
    const int32_t last = g_lastWaveDevices.exchange(count);
    *changed = last != -1 && last != count;
    return kSndLibOk;
}

SndLibResult SndLibFileSystemLockCreate() {
    if (g_fileSystemLock)
        return kSndLibOk;
    return SndLibCriticalSectionCreate(&g_fileSystemLock, false);
}

void SndLibFileSystemLockFree() {
    if (g_fileSystemLock)
        SndLibCriticalSectionFree(g_fileSystemLock);
    // Cleared so that a later create makes a new lock instead of taking the freed one for a live
    // one.
    g_fileSystemLock = nullptr;
}

// The lock stays held between the two calls, so the thread that set the flag must also clear it.
// The flag is changed only while the lock is held, which is why it is set after entering and
// cleared before leaving.
SndLibResult SndLibFileSetDiskBusy(bool busy) {
    if (!g_fileSystemLock)
        return kSndLibErrInvalidParam;
    if (busy) {
        SndLibCriticalSectionEnter(g_fileSystemLock);
        g_diskBusy = true;
    } else {
        g_diskBusy = false;
        SndLibCriticalSectionLeave(g_fileSystemLock);
    }
    return kSndLibOk;
}

bool SndLibFileDiskBusy() {
    return g_diskBusy;
}

SndLibResult SndLibOsFileOpen(const void* name, bool utf16, uint32_t* size, SndLibOsFile** handle) {
    if (!handle)
        return kSndLibErrInvalidParam;
    *handle = nullptr;
    if (!name)
        return kSndLibErrInvalidParam;
    std::string path;
    if (utf16) {
        if (!Utf16ToUtf8(static_cast<const char16_t*>(name), &path))
            return kSndLibErrFileNotFound;
    } else {
        path = static_cast<const char*>(name);
    }
    int fd = -1;
    uint32_t error = PlatFileOpen(path.c_str(), 0, &fd);
    uint64_t bytes = 0;
    if (error == PLAT_ERR_NONE)
        error = PlatFileSize(fd, &bytes);
    if (error != PLAT_ERR_NONE) {
        PlatFileClose(fd);
        if (error == PLAT_ERR_FILE_NOT_FOUND || error == PLAT_ERR_PATH_NOT_FOUND ||
            error == PLAT_ERR_INVALID_NAME)
            return kSndLibErrFileNotFound;
        return kSndLibErrFileBad;
    }
    *handle = SndLibNew<SndLibOsFile>(__FILE__, __LINE__, SndLibOsFile{fd, 0});
    // No handle exists to own the descriptor, so it has to be closed here.
    if (!*handle) {
        PlatFileClose(fd);
        return kSndLibErrMemory;
    }
    if (size)
        *size = bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bytes);
    return kSndLibOk;
}

SndLibResult SndLibOsFileClose(SndLibOsFile* handle) {
    if (!handle)
        return kSndLibErrFileBad;
    PlatFileClose(handle->fd);
    SndLibDelete(handle, __FILE__, __LINE__);
    return kSndLibOk;
}

// Reads at the handle's own position and moves it on by what was actually read. With 20 bytes left
// and 50 asked for, it stores 20, advances by 20 and returns the end-of-file code, so callers
// should look at the count even then. Asking for 0 bytes is not an end of file.
SndLibResult SndLibOsFileRead(SndLibOsFile* handle, void* buffer, uint32_t count, uint32_t* read) {
    if (read)
        *read = 0;
    if (!handle)
        return kSndLibErrFileBad;
    if (!read || (!buffer && count > 0))
        return kSndLibErrInvalidParam;
    uint32_t done = 0;
    if (PlatFileReadAt(handle->fd, buffer, count, handle->position, &done) != PLAT_ERR_NONE)
        return kSndLibErrFileBad;
    handle->position += done;
    *read = done;
    return done < count ? kSndLibErrFileEof : kSndLibOk;
}

// The position is not compared with the file's size here; it takes effect at the next read.
SndLibResult SndLibOsFileSeek(SndLibOsFile* handle, uint32_t position) {
    if (!handle)
        return kSndLibErrFileBad;
    handle->position = position;
    return kSndLibOk;
}

void SndLibOsTestSetClock(uint64_t (*us)()) {
    g_testClock.store(us);
}

void SndLibOsTestSetWaveDeviceCount(uint32_t (*count)()) {
    g_testWaveDevices.store(count);
    // Makes the next check a first one, so a count from the previous source is not compared with
    // one from the new source.
    g_lastWaveDevices.store(-1);
}

SndLibResult SndLibOsGetVersion(uint32_t* major, uint32_t* minor) {
    if (!major)
        return kSndLibErrInvalidParam;
    const PlatOsVersionInfo info = PlatOsVersionGet();
    *major = info.major;
    if (minor)
        *minor = info.minor;
    return kSndLibOk;
}
