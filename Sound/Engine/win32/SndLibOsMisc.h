#pragma once
// The sound engine's only road to the operating system: recursive locks,
// semaphores, threads at the engine's priority levels, clocks, libraries,
// disk files and the wave-device check. Every call answers a SndLibResult and
// writes its result through an output pointer.
#include <cstdint>

#include "Sound/Engine/src/SndLibResult.h"

struct SndLibCriticalSection;
struct MeteredSection;
struct PlatModule;
struct PlatThread;
struct SndLibOsFile;

// Recursive for the thread that holds it. `useStatic` hands out the engine's
// one static section (which the memory pool locks with) instead of a new one.
SndLibResult SndLibCriticalSectionCreate(SndLibCriticalSection** section, bool useStatic);
SndLibResult SndLibCriticalSectionFree(SndLibCriticalSection* section);
SndLibResult SndLibCriticalSectionEnter(SndLibCriticalSection* section);
SndLibResult SndLibCriticalSectionLeave(SndLibCriticalSection* section);

// Holds a section for its scope; a null section is skipped.
class SndLibLockGuard {
public:
    explicit SndLibLockGuard(SndLibCriticalSection* section) : m_section(section) {
        SndLibCriticalSectionEnter(m_section);
    }
    ~SndLibLockGuard() { SndLibCriticalSectionLeave(m_section); }
    SndLibLockGuard(const SndLibLockGuard&) = delete;
    SndLibLockGuard& operator=(const SndLibLockGuard&) = delete;

private:
    SndLibCriticalSection* m_section;
};

// Counting, at most 65535, starting at 0. Null is the invalid value.
using SndLibSemaphore = MeteredSection*;
SndLibResult SndLibSemaphoreCreate(SndLibSemaphore* semaphore);
SndLibResult SndLibSemaphoreFree(SndLibSemaphore semaphore);
SndLibResult SndLibSemaphoreWait(SndLibSemaphore semaphore);
SndLibResult SndLibSemaphoreSignal(SndLibSemaphore semaphore);

// Engine priority levels, lowest to time critical. They are a request: where
// the system refuses a priority the thread keeps the default.
constexpr int kSndLibThreadLevelLowest = -2;
constexpr int kSndLibThreadLevelHighest = 3;
using SndLibOsThread = PlatThread*;
using SndLibOsThreadRoutine = uint32_t (*)(void* parameter);
// A level outside -2..3 leaves the default priority; the stack size is not
// used. 42 when the thread cannot be made.
SndLibResult SndLibOsThreadCreate(const char* name, SndLibOsThreadRoutine routine, void* parameter,
                                  int level, uint32_t stackSize, SndLibOsThread* handle);
// The thread runs on.
SndLibResult SndLibOsThreadClose(SndLibOsThread handle);

SndLibResult SndLibTimeGetMs(uint32_t* ms);
// Wraps every 71.6 minutes.
SndLibResult SndLibTimeGetUs(uint32_t* us);
// count x 1000000 / frequency without overflowing 64 bits, cut to 32 bits.
uint32_t SndLibCounterToUs(uint64_t count, uint64_t frequency);
SndLibResult SndLibSleep(uint32_t ms);
SndLibResult SndLibGetCurrentThreadId(uint64_t* id);

// Libraries by their platform names ("avrt.dll"): 23 when the library cannot
// be loaded, 25 when the export is missing.
SndLibResult SndLibLibraryLoad(const char* name, PlatModule** handle);
SndLibResult SndLibLibraryGetProc(PlatModule* handle, const char* name, void** address);
SndLibResult SndLibLibraryFree(PlatModule* handle);

// Output plus input wave devices against the count of the last check; the
// first check never reports a change.
SndLibResult SndLibWaveDevicesChanged(bool* changed);

// The file-system lock serialises the disk reads of all systems: made when
// missing by the first system, freed by the close of the last.
SndLibResult SndLibFileSystemLockCreate();
void SndLibFileSystemLockFree();
// true: takes the file-system lock, then sets the disk-busy flag; false:
// clears the flag, then leaves the lock. 37 when there is no lock.
SndLibResult SndLibFileSetDiskBusy(bool busy);
bool SndLibFileDiskBusy();

// Opens an existing file for reading (8-bit or UTF-16 name). A missing file
// or folder, or a name the system cannot take, gives 23; anything else 19.
// Sizes past 32 bits read as 0xFFFFFFFF.
SndLibResult SndLibOsFileOpen(const void* name, bool utf16, uint32_t* size, SndLibOsFile** handle);
SndLibResult SndLibOsFileClose(SndLibOsFile* handle);
// Stores the bytes read; 22 when fewer than `count` were read.
SndLibResult SndLibOsFileRead(SndLibOsFile* handle, void* buffer, uint32_t count, uint32_t* read);
SndLibResult SndLibOsFileSeek(SndLibOsFile* handle, uint32_t position);

// The operating system version the automatic output choice reads: the
// platform's stand-in for the Windows version, never the kernel's release.
SndLibResult SndLibOsGetVersion(uint32_t* major, uint32_t* minor);

// Test seams. The clock hook answers microseconds; both engine clocks read it
// (milliseconds are its thousandths), so tests step engine time exactly. The
// device hook replaces the platform's count and forgets the last count. Null
// restores the platform.
void SndLibOsTestSetClock(uint64_t (*us)());
void SndLibOsTestSetWaveDeviceCount(uint32_t (*count)());
