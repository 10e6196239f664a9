// The thread back end: the work queue, the two workers that share the idle
// token, and the process quit event.
#include <atomic>
#include <cstdlib>
#include <new>

#include "Base/os/ExeIo.h"
#include "Base/os/ExeThread.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Platform/PlatEvent.h"
#include "Platform/PlatThread.h"

namespace {

struct Waiter {
    ListLink link;
    PlatWaitable* event = nullptr;
};

struct WorkItem {
    ListLink link;  // pending or running
    ExeIoObject* object = nullptr;
    void* request = nullptr;
    u32 key = 0;
    TListDecl<Waiter, offsetof(Waiter, link)> waiters;
};
using WorkList = TListDecl<WorkItem, offsetof(WorkItem, link)>;

struct WorkerPool {
    CritSect queueLock;
    WorkList pending;
    WorkList running;
    u32 lastKey = 0;
    bool shuttingDown = false;
    PlatThread* workers[2] = {};
    PlatWaitable* stop = nullptr;  // manual reset
    PlatWaitable* quit = nullptr;  // manual reset
    PlatWaitable* wake = nullptr;  // auto reset
} s_pool;

std::atomic<i32> s_idleToken{-1};
constexpr u32 kTurnRetryMs = 10;
std::atomic<ExeIdleRunFn> s_idleRun{nullptr};
std::atomic<u32> s_idleWakes{0};  // bumped before every wake of the idle turn
std::atomic<u32> s_pendingCount{0};  // items in s_pool.pending
std::atomic<ExeWorkerClockFn> s_clock{nullptr};
std::atomic<void (*)()> s_socketStop{nullptr};
std::atomic<void (*)()> s_turnTaken{nullptr};

WorkItem* FindItem(u32 key) {
    for (WorkList* list : {&s_pool.pending, &s_pool.running})
        for (WorkItem* item : *list)
            if (item->key == key)
                return item;
    return nullptr;
}

void WorkComplete(WorkItem* item) {
    item->object->CompleteRequest(item->request);
    CritSectLock lock(&s_pool.queueLock);
    s_pool.running.Unlink(item);
    for (Waiter* waiter : item->waiters) {
        item->waiters.Unlink(waiter);
        PlatEventSet(waiter->event);
    }
    item->object->Release();
}

u32 WorkerThread(ExeThreadRecord* record) {
    const u32 worker = static_cast<u32>(record->data) + 1;
    ExeIoSetNoWaitMark(1);
    bool holding = false;
    for (;;) {
        u32 wait = kExeInfinite;
        bool serve = true;
        if (!holding) {
            // Claimed only from free: a count raised by a failed claim would,
            // until lowered again, make the holder's next claim fail too,
            // and both workers would sleep without bound with the turn free.
            i32 free = -1;
            holding = s_idleToken.compare_exchange_strong(free, 0);
            if (!holding) {
                if (auto hook = s_turnTaken.load())
                    hook();
                // The turn may hold work only this worker can do (the
                // interactive context is bound to one worker; the holder then
                // only asks again soon): ask again soon too, not on a wake
                // that may never come.
                wait = kTurnRetryMs;
            }
        }
        if (holding) {
            const u32 wakes = s_idleWakes.load();
            ExeIdleRunFn run = s_idleRun.load();
            ExeWorkerClockFn clock = s_clock.load();
            u32 result = run ? run(clock ? clock() : PlatMonotonicMs(), worker) : kExeInfinite;
            if (result != 0) {
                s_idleToken.fetch_sub(1);
                holding = false;
                // The answer may predate a wake that came during the run, and the
                // other worker may have taken that wake and found the turn held:
                // ask again rather than sleep on a stale answer.
                wait = s_idleWakes.load() == wakes ? result : 0;
            } else {
                wait = 0;
                serve = false;  // the scheduler asked to run again at once
                // The wake that announced waiting work may have come to this
                // worker, which keeps the turn: pass it on.
                if (s_pendingCount.load() != 0)
                    PlatEventSet(s_pool.wake);
            }
        }
        if (serve) {
            CritSectEnter(&s_pool.queueLock);
            if (WorkItem* item = s_pool.pending.Head()) {
                s_pool.pending.Unlink(item);
                s_pendingCount.fetch_sub(1);
                s_pool.running.InsertTail(item);
                item->object->RunRequest(item->request, &s_pool.queueLock, item->key);
                WorkComplete(item);
                item->~WorkItem();
                MemFree(item);
                wait = 0;
            } else {
                CritSectLeave(&s_pool.queueLock);
            }
        }
        bool stop;
        if (wait == 0) {
            stop = PlatWait(s_pool.stop, 0);
        } else {
            PlatWaitable* objects[2] = {s_pool.stop, s_pool.wake};
            stop = PlatWaitAny(objects, 2, wait) == 0;
        }
        if (stop) {
            if (holding)  // a later start must find the token free
                s_idleToken.fetch_sub(1);
            return 0;
        }
    }
}

PlatWaitable* ResetOrCreate(PlatWaitable* event, bool manual, int line) {
    if (event) {
        PlatEventReset(event);
        return event;
    }
    event = PlatEventCreate(manual, false);
    if (!event)
        AssertFatal("event", "W9xThread", line);
    return event;
}

void WorkerStart() {
    s_pool.shuttingDown = false;
    s_pool.stop = ResetOrCreate(s_pool.stop, true, 327);
    if (!s_pool.wake)
        s_pool.wake = ResetOrCreate(nullptr, false, 334);
    s_pool.quit = ResetOrCreate(s_pool.quit, true, 342);
    for (uintptr_t i = 0; i < 2; ++i)
        if (!s_pool.workers[i])
            s_pool.workers[i] = ThreadCreate(WorkerThread, i, u"W9xWorker");
}

void WorkerStop(u32 ms) {
    for (;;) {
        CritSectEnter(&s_pool.queueLock);
        bool idle = s_pool.pending.IsEmpty() && s_pool.running.IsEmpty();
        CritSectLeave(&s_pool.queueLock);
        if (idle)
            break;
        PlatSleepMs(10);
    }
    {
        CritSectLock lock(&s_pool.queueLock);
        s_pool.shuttingDown = true;
    }
    if (s_pool.stop)
        PlatEventSet(s_pool.stop);
    bool allEnded = true;
    for (int i = 1; i >= 0; --i) {
        if (!s_pool.workers[i])
            continue;
        allEnded = PlatThreadJoin(s_pool.workers[i], ms) && allEnded;
        PlatThreadClose(s_pool.workers[i]);
        s_pool.workers[i] = nullptr;
    }
    if (auto stop = s_socketStop.load())
        stop();
    if (allEnded) {  // a worker still running keeps its events
        PlatWaitableClose(s_pool.stop);
        PlatWaitableClose(s_pool.wake);
        PlatWaitableClose(s_pool.quit);
    }
    s_pool.stop = s_pool.wake = s_pool.quit = nullptr;
}

u32 Wait(u32 key, u32 ms) {
    CritSectEnter(&s_pool.queueLock);
    WorkItem* item = FindItem(key);
    if (!item) {
        CritSectLeave(&s_pool.queueLock);
        return 1;
    }
    if (ms == 0) {
        CritSectLeave(&s_pool.queueLock);
        return 0;
    }
    Waiter waiter;
    waiter.event = PlatEventCreate(false, false);
    if (!waiter.event)
        AssertFatal("event", "W9xThread", 0);
    item->waiters.InsertTail(&waiter);
    CritSectLeave(&s_pool.queueLock);
    bool done = PlatWait(waiter.event, ms);
    if (!done) {
        CritSectLock lock(&s_pool.queueLock);
        if (waiter.link.IsLinked())
            ListLinkUnlink(&waiter.link);
        else
            done = true;  // completed between the time-out and the lock
    }
    PlatWaitableClose(waiter.event);
    return done ? 1 : 0;
}

void SignalQuit() {
    ASSERT(s_pool.quit);
    PlatEventSet(s_pool.quit);
}

void WaitQuit() {
    ASSERT(s_pool.quit && s_pool.wake);
    PlatEventSet(s_pool.wake);
    PlatWait(s_pool.quit, kPlatInfinite);
}

void NotImplemented() {
    AssertFatal("Not implemented", "W9xThread", 0);
}

void SetNotifyProc() {
    AssertFatal("SocketSetNotifyProc", "W9xSocket", 0);
}

void* Allocate(size_t bytes) {
    return MemAlloc(static_cast<u32>(bytes), 0, "W9xFile", 0);
}

}  // namespace

u32 ExeIoEnqueue(ExeIoObject* object, void* request) {
    auto* item = static_cast<WorkItem*>(MEMALLOC(sizeof(WorkItem), MEM_FLAG_ZERO));
    new (item) WorkItem;
    item->object = object;
    item->request = request;
    u32 key;
    {
        CritSectLock lock(&s_pool.queueLock);
        if (s_pool.shuttingDown)
            AssertFatal("!s_shuttingDown", "W9xThread", 85);
        object->AddRef();
        if (++s_pool.lastKey == 0)
            ++s_pool.lastKey;
        key = item->key = s_pool.lastKey;
        s_pool.pending.InsertTail(item);
        s_pendingCount.fetch_add(1);
    }
    if (s_pool.wake)
        PlatEventSet(s_pool.wake);
    return key;
}

void ExeIoRelease(ExeIoObject* object) {
    CritSectLock lock(&s_pool.queueLock);
    object->Release();
}

void ExeIoTestSetNextKey(u32 key) {
    CritSectLock lock(&s_pool.queueLock);
    s_pool.lastKey = key - 1;
}

void ExeIoTestSetTurnTaken(void (*hook)()) {
    s_turnTaken.store(hook);
}

void ExeIoSetIdleRunner(ExeIdleRunFn run) {
    s_idleRun.store(run);
    s_idleWakes.fetch_add(1);
    // A worker that found no runner sleeps without bound: wake one to take the turn.
    if (s_pool.wake)
        PlatEventSet(s_pool.wake);
}

void ExeIoSetWorkerClock(ExeWorkerClockFn clock) {
    s_clock.store(clock);
}

void ExeIoSetSocketStop(void (*stop)()) {
    s_socketStop.store(stop);
}

void W9xThreadFillBackEnd(ExeIoBackEnd* t) {
    t->signalQuit = SignalQuit;
    t->waitQuit = WaitQuit;
    t->start = WorkerStart;
    t->stop = WorkerStop;
    t->sleep = PlatSleepMs;
    t->unsupported5 = NotImplemented;
    t->allocate = Allocate;
    t->free = MemFree;
    t->constantOne = [] { return 1u; };
    t->wait = Wait;
    t->socketSetNotifyProc = SetNotifyProc;
    t->noop25 = [] {};
    t->unsupported27 = [](u32, u32, u32) { return 0u; };
    t->noop28 = [] {};
    t->noop29 = [](u32) {};
}
