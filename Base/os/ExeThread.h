#pragma once
// Named threads and their registry (for dumps and shut-down), the watchdog.
#include "Base/rtl/List.h"
#include "Base/rtl/Types.h"

struct PlatThread;
struct ExeThreadRecord;
using ExeThreadBody = u32 (*)(ExeThreadRecord* record);

struct ExeThreadRecord {
    ListLink link;
    ExeThreadBody body;
    PlatThread* thread;
    uintptr_t data;
    char16_t name[16];  // cut to 15 characters
};

// Starts body on a new thread named name (up to 15 characters, visible to
// the system's tools) and keeps it in the registry while it runs. The caller
// owns the handle (PlatThreadJoin, PlatThreadClose). Failure is fatal.
PlatThread* ThreadCreate(ExeThreadBody body, uintptr_t data, const char16_t* name);
PlatThread* ThreadCreate(ExeThreadBody body, uintptr_t data, const char* name);

// Stops the watchdog, waits for registered threads (10 s by default) and
// reports the ones left as "Deadlock on shutdown" with a thread dump.
void ExeThreadShutdown(u32 ms);
void ExeThreadSetShutdownLimit(u32 ms);

// Calls visit for each registered thread in creation order, under the
// registry lock (re-entrant: a dump writer may call it).
void ExeThreadVisit(void (*visit)(const ExeThreadRecord* record, void* context), void* context);

// The thread-dump report ("Check Deadlock") is written by the crash-report
// module; it is called under the registry lock. Null restores the stand-in,
// which lists the registered threads on the log.
void ExeThreadSetDumpWriter(void (*writer)());

// Flags bit 0: the key chord D, L, Alt, Shift, Ctrl writes a thread dump.
// Returns the new flags; starts the watchdog once when set is not 0.
u32 ExeWatchdogStart(u32 set, u32 clear);
void ExeWatchdogSetInterval(u32 ms);  // default 5000

// Virtual-key codes of the chord.
constexpr u32 kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12, kVkD = 0x44, kVkL = 0x4C;
