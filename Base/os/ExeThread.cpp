/*
 * Threads made by ThreadCreate carry a heap record that is linked into a registry under one lock
 * and lives until the thread's body returns. ThreadCreate fills and links the record while the
 * thread is suspended; Trampoline runs the body, then unlinks and frees the record. ExeThreadVisit
 * walks the registry for thread dumps, which come either from the watchdog's key poll or from
 * ExeThreadShutdown when threads are left over. The watchdog thread is created directly on the
 * platform layer, so it is neither in the registry nor in the counter that shutdown waits on.
 */
#include "Base/os/ExeThread.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "Base/os/ExeIo.h"
#include "Base/os/OsLock.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Platform/PlatCrash.h"
#include "Platform/PlatEvent.h"
#include "Platform/PlatKeys.h"
#include "Platform/PlatThread.h"

namespace {

CritSect s_registryLock;
TListDecl<ExeThreadRecord, offsetof(ExeThreadRecord, link)> s_registry;
std::atomic<u32> s_shutdownLimitMs{10000};
std::atomic<void (*)()> s_dumpWriter{nullptr};

// ExeWatchdogStart and ExeThreadShutdown set up and take down thread and event; the atomics may
// change while the watchdog runs. A non-null thread tells shutdown that there is a watchdog to
// stop.
struct Watchdog {
    std::atomic<u32> flags{0};
    std::atomic<u32> started{0};
    std::atomic<bool> stop{false};
    std::atomic<u32> intervalMs{5000};
    PlatThread* thread = nullptr;
    PlatWaitable* event = nullptr;
} s_watchdog;

u32 Trampoline(void* arg) {
    auto* record = static_cast<ExeThreadRecord*>(arg);
    PlatCrashThreadInit();  // so that a stack overflow here is reported too
    ExeIoCounterAdd(2, 1);
    ExeIoCounterAdd(1, 1);
    u32 result = record->body(record);
    {
        // The record leaves the registry before it is freed, so a visitor holding the lock cannot
        // meet a dead one. Counter 1 drops only after that: once shutdown sees it at 0, the
        // counted threads are out of the registry.
        CritSectLock lock(&s_registryLock);
        s_registry.Unlink(record);
    }
    MemFree(record);
    ExeIoCounterAdd(1, -1);
    PlatCrashThreadDone();
    return result;
}

void StandInDump() {
    LogPrintfA(2, "Check Deadlock");
    // The watchdog and shutdown already hold the registry lock here; the visit enters it a second
    // time, which works because the lock is re-entrant.
    ExeThreadVisit(
        [](const ExeThreadRecord* r, void*) {
            LogPrintfA(2, "Thread %s (%llu)", OsWideToUtf8(r->name).c_str(),
                   static_cast<unsigned long long>(PlatThreadId(r->thread)));
        },
        nullptr);
}

void WriteDump() {
    if (auto writer = s_dumpWriter.load())
        writer();
    else
        StandInDump();
}

bool ChordHeld() {
    for (u32 vk : {kVkD, kVkL, kVkMenu, kVkShift, kVkControl})
        if (!PlatKeyIsDown(vk))
            return false;
    return true;
}

u32 WatchdogThread(void*) {
    for (;;) {
        // The event ends the wait early for a stop; otherwise the time-out paces the key poll. The
        // chord must be down at the moment of a poll, so with the default interval it may have to
        // be held for up to 5 seconds.
        PlatWait(s_watchdog.event, s_watchdog.intervalMs.load());
        if (s_watchdog.stop.load())
            return 0;
        CritSectLock lock(&s_registryLock);
        if ((s_watchdog.flags.load() & 1) && ChordHeld())
            WriteDump();
    }
}

}  // namespace

PlatThread* ThreadCreate(ExeThreadBody body, uintptr_t data, const char16_t* name) {
    auto* record = static_cast<ExeThreadRecord*>(MemAlloc(sizeof(ExeThreadRecord), MEM_FLAG_ZERO,
                                                          "ExeThread", 342));
    // The zeroed block is enough for the plain fields, but the link needs its constructor run
    // before it can join a list.
    new (&record->link) ListLink;
    record->body = body;
    record->data = data;
    size_t n = 0;
    // Stopping at 15 leaves name[15] for the terminator; a null name gives an empty one.
    for (; name && name[n] && n < 15; ++n)
        record->name[n] = name[n];
    record->name[n] = 0;

    u32 error = 0;
    PlatThread* thread =
        PlatThreadCreateSuspended(Trampoline, record, OsWideToUtf8(record->name).c_str(), &error);
    if (!thread) {
        LogPrintfA(2, "%s (%u)", "ExeThread", error);
        AssertFatal("_beginthreadex", "ExeThread", 366);
    }
    record->thread = thread;
    {
        // The thread is still suspended, so its handle and registry entry are in place before the
        // body can run or Trampoline can unlink the record.
        CritSectLock lock(&s_registryLock);
        s_registry.InsertTail(record);
    }
    // From here on the record belongs to the new thread, which may already have freed it; only the
    // local handle may be used.
    PlatThreadResume(thread);
    return thread;
}

PlatThread* ThreadCreate(ExeThreadBody body, uintptr_t data, const char* name) {
    char16_t wide[16] = {};
    // Going through unsigned char keeps bytes above 0x7F from being sign-extended: 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (size_t i = 0; name && name[i] && i < 15; ++i)
        wide[i] = static_cast<unsigned char>(name[i]);
    return ThreadCreate(body, data, wide);
}

void ExeThreadVisit(void (*visit)(const ExeThreadRecord*, void*), void* context) {
    // A finishing thread blocks in Trampoline on this lock, so records stay valid during the walk.
    // For the same reason visit must not wait for a registered thread to end.
    CritSectLock lock(&s_registryLock);
    for (ExeThreadRecord* record : s_registry)
        visit(record, context);
}

void ExeThreadSetDumpWriter(void (*writer)()) {
    s_dumpWriter.store(writer);
}

void ExeThreadSetShutdownLimit(u32 ms) {
    s_shutdownLimitMs.store(ms);
}

// ms bounds the join of the watchdog alone; the wait for registered threads has its own limit, set
// by ExeThreadSetShutdownLimit.
void ExeThreadShutdown(u32 ms) {
    if (s_watchdog.thread) {
        s_watchdog.stop.store(true);
        PlatEventSet(s_watchdog.event);
        bool ended = PlatThreadJoin(s_watchdog.thread, ms);
        PlatThreadClose(s_watchdog.thread);
        s_watchdog.stop.store(false);
        s_watchdog.thread = nullptr;
        s_watchdog.started.store(0);
        if (ended)  // a watchdog still running keeps its event
            PlatWaitableClose(s_watchdog.event);
        s_watchdog.event = nullptr;
    }

    // The limit is spent in 10 ms steps: 10000 gives 1000 sleeps, and a limit below 10 gives none.
    const u32 sleeps = s_shutdownLimitMs.load() / 10;
    for (u32 i = 0; ExeGetCounter(1) != 0 && i < sleeps; ++i)
        ExeSleep(10);

    CritSectLock lock(&s_registryLock);
    if (!s_registry.IsEmpty()) {
        LogPrintfA(2, "Deadlock on shutdown");
        WriteDump();
    }
}

void ExeWatchdogSetInterval(u32 ms) {
    s_watchdog.intervalMs.store(ms);
}

u32 ExeWatchdogStart(u32 set, u32 clear) {
    u32 flags = s_watchdog.flags.load();
    // A failed exchange reloads flags, so the new value is computed again from what another thread
    // stored. Clear wins over set: flags 0 with set 3 and clear 1 gives 2.
    while (!s_watchdog.flags.compare_exchange_weak(flags, (flags | set) & ~clear)) {
    }
    flags = (flags | set) & ~clear;
    // A call that only clears bits changes the flags of a running watchdog but does not start one.
    if (set == 0)
        return flags;
    if (s_watchdog.started.exchange(1) == 1)
        return flags;
    s_watchdog.event = PlatEventCreate(false, false);
    if (!s_watchdog.event)
        ExeFatalFormat("CreateEvent %#x", 8u);
    u32 error = 0;
    s_watchdog.thread = PlatThreadCreateSuspended(WatchdogThread, nullptr, nullptr, &error);
    if (!s_watchdog.thread)
        ExeFatalFormat("_beginthreadex %#x", error);
    PlatThreadResume(s_watchdog.thread);
    PlatThreadRaisePriority(s_watchdog.thread);
    return flags;
}
