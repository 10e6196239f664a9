#pragma once
// The I/O back-end table: all waiting, queued work and worker threads of the
// process go through it.
#include "Base/os/OsLock.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

constexpr u32 kExeInfinite = 0xFFFFFFFFu;

// Base of every object that owns queued work. The count starts at 1; the
// object is destroyed when the last reference goes.
class ExeIoObject : public RefObject {
public:
    ExeIoObject() { AddRef(); }
    // Entered holding queueLock; must leave it (after taking any own lock, so
    // requests on one object run in queue order).
    virtual void RunRequest(void* request, CritSect* queueLock, u32 key) = 0;
    // Called after RunRequest on the same worker without any lock.
    virtual void CompleteRequest(void* request) = 0;
};

using ExeIoEntryFn = void (*)();  // placeholder type for entries filled elsewhere

// 30 entries in fixed order. The disk-file and socket modules fill (and type)
// their own entries.
struct ExeIoBackEnd {
    void (*signalQuit)();                   // 0
    void (*waitQuit)();                     // 1
    void (*start)();                        // 2
    void (*stop)(u32 ms);                   // 3
    void (*sleep)(u32 ms);                  // 4
    void (*unsupported5)();                 // 5
    void* (*allocate)(size_t bytes);        // 6
    void (*free)(void* block);              // 7
    ExeIoEntryFn fileOpen;                  // 8
    ExeIoEntryFn fileOpenEx;                // 9
    ExeIoEntryFn fileClose;                 // 10
    ExeIoEntryFn fileRead;                  // 11
    ExeIoEntryFn fileWrite;                 // 12
    ExeIoEntryFn fileFlush;                 // 13
    u32 (*constantOne)();                   // 14
    u32 (*wait)(u32 key, u32 ms);           // 15
    ExeIoEntryFn fileNotify;                // 16
    ExeIoEntryFn fileSetTime;               // 17
    ExeIoEntryFn socketConnect;             // 18
    ExeIoEntryFn socketCancelConnect;       // 19
    ExeIoEntryFn socketSend;                // 20
    ExeIoEntryFn socketSendNotify;          // 21
    ExeIoEntryFn socketShutdown;            // 22
    ExeIoEntryFn socketDestroy;             // 23
    void (*socketSetNotifyProc)();          // 24
    void (*noop25)();                       // 25
    ExeIoEntryFn socketSetNagle;            // 26
    u32 (*unsupported27)(u32, u32, u32);    // 27
    void (*noop28)();                       // 28
    void (*noop29)(u32);                    // 29
};
static_assert(sizeof(ExeIoBackEnd) == 30 * sizeof(void*));

// Start-up, once: thread-local mark, then the back end. A second call
// without ExeIoExit between is fatal.
void ExeIoInit();
// Installing twice is fatal.
void ExeIoInstallBackEnd(const ExeIoBackEnd* table);
const ExeIoBackEnd* ExeIoGetBackEnd();
// The thread back end's entries (workers, waits, quit event).
void W9xThreadFillBackEnd(ExeIoBackEnd* table);

// Idempotent; the first call registers the exit handler.
void ExeIoStart();
// Workers (draining the queue first), timer thread, lookup thread, threads.
void ExeIoShutdown();
void ExeIoSetShutdownTimeout(u32 ms);  // default kExeInfinite
void ExeIoExit();

void ExeSignalQuit();
void ExeWaitQuit();
void ExeSleep(u32 ms);

// Queues request for object (the queue holds a reference while queued);
// returns its key, never 0. Queuing while the workers stop is fatal.
u32 ExeIoEnqueue(ExeIoObject* object, void* request);
// Drops a reference on an object that queued work may also hold (counts
// change only under the queue lock).
void ExeIoRelease(ExeIoObject* object);
// 1 when the item named by key is finished (or never existed), 0 when not
// within ms.
u32 ExeIoWait(u32 key, u32 ms);

[[noreturn]] void ExeFatalFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Counters: 1 threads running a body, 2 threads ever started, 14 lookups in
// progress, 15 lookups started. An index above 16 is fatal.
u32 ExeGetCounter(u32 index);
void ExeIoCounterAdd(u32 index, i32 delta);

// The may-not-wait mark of the calling thread: 0 while idle callbacks run,
// 1 on worker threads outside them.
u32 ExeIoGetNoWaitMark();
void ExeIoSetNoWaitMark(u32 mark);

// Seams for the timer module and the socket and lookup threads.
using ExeIdleRunFn = u32 (*)(u32 nowMs, u32 worker);  // smallest wait asked
using ExeWorkerClockFn = u32 (*)();                    // this thread's clock
void ExeIoSetIdleRunner(ExeIdleRunFn run);
void ExeIoSetWorkerClock(ExeWorkerClockFn clock);
void ExeIoSetSocketStop(void (*stop)());
void ExeIoSetTimerStop(void (*stop)(u32 ms));
void ExeIoSetLookupStop(void (*stop)(u32 ms));

// Test hook: the key handed out next (0 stands for 1).
void ExeIoTestSetNextKey(u32 key);
// Test hook: called by a worker that found the idle turn held by the other.
void ExeIoTestSetTurnTaken(void (*hook)());
