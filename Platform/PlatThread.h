#pragma once
// Thread services the C++ library does not offer.
#include <cstdint>
#include <string>
#include <vector>

struct PlatWaitable;

// Blocks the calling thread for good (used when another thread is already
// ending the process).
[[noreturn]] void PlatThreadParkForever();

// A thread created held: its body starts only after PlatThreadResume. The
// name (UTF-8, cut to 15 bytes) is what the system's tools show. Null on
// failure, with the system error in *error when given.
using PlatThreadBody = uint32_t (*)(void* arg);
struct PlatThread;
PlatThread* PlatThreadCreateSuspended(PlatThreadBody body, void* arg, const char* name,
                                      uint32_t* error);
void PlatThreadResume(PlatThread* thread);
// True once the body has returned; waits up to ms.
bool PlatThreadJoin(PlatThread* thread, uint32_t ms);
// The thread's end as a waitable (signalled when the body returned).
PlatWaitable* PlatThreadWaitable(PlatThread* thread);
uint32_t PlatThreadExitCode(PlatThread* thread);
// System thread id (0 before the thread runs).
uint64_t PlatThreadId(PlatThread* thread);
// Best effort; an unprivileged process may not raise priorities.
void PlatThreadRaisePriority(PlatThread* thread);
// Sets the calling thread's nice value (-20..19); false when refused, as an
// unprivileged process may only lower its priority.
bool PlatThreadSetCurrentNice(int nice);
// Releases the handle; the thread runs on. A thread never resumed ends
// without running its body. Null allowed.
void PlatThreadClose(PlatThread* thread);

uint64_t PlatThreadCurrentId();
// Names of the process's threads as the system shows them.
std::vector<std::string> PlatProcessThreadNames();
// CPU time used by the whole process, in microseconds.
uint64_t PlatProcessCpuMicros();
// Milliseconds of a monotonic clock.
uint32_t PlatMonotonicMs();
void PlatSleepMs(uint32_t ms);
