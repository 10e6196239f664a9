/*
 * Supplies a process clock in wrapping 32-bit milliseconds, per-thread time bases on the
 * performance counter, one-shot or repeating timers, and idle callbacks for the workers. Timers
 * sit in a heap keyed by due time; a single thread pops the due ones, calls them without the lock
 * and queues them again by the delay they return. Starting or moving a timer wakes that thread
 * when the timer may be the earliest. Stopping one just puts it on a list, from which the timer
 * thread or the shutdown frees it. Idle callbacks are kept apart under their own lock and run on
 * the workers.
 */
#include "Base/os/ExeTimer.h"

#include <atomic>
#include <algorithm>
#include <chrono>
#include <new>
#include <vector>

#include "Base/os/ExeIo.h"
#include "Base/os/ExeThread.h"
#include "Base/os/OsLock.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/PriQ.h"
#include "Base/rtl/Prop.h"
#include "Platform/PlatEvent.h"
#include "Platform/PlatThread.h"
#include "Platform/PlatTime.h"

// link.queue is non-null while the timer is in the heap, and the code tests it before each
// removal. stopLink is separate, so a timer can be in the heap and on the stop list at once. The
// service lock guards the scheduling state.
struct ExeTimer {
    PriQLink link;  // key = due time
    ExeTimerFn callback;
    u32 param;
    PropContext* creator;
    ListLink stopLink;
    bool negativeLogged;
    bool stopping;
};

namespace {

std::atomic<u32 (*)()> s_mmSource{nullptr};
// Zero means not chosen yet; ExeTimeOffsetFor sets the lowest bit, so a chosen offset is never
// zero.
std::atomic<u32> s_offset{0};
std::atomic<u64 (*)()> s_counterSource{nullptr};
std::atomic<u64> s_counterFrequency{0};

u32 MultimediaMs() {
    auto f = s_mmSource.load(std::memory_order_relaxed);
    return f ? f() : PlatTimeGetMs();
}

struct TimerService {
    CritSect lock;
    TPriQ<ExeTimer> heap{i32(offsetof(ExeTimer, link))};
    TListDecl<ExeTimer, offsetof(ExeTimer, stopLink)> stopList;
    PlatThread* thread = nullptr;
    PlatWaitable* wake = nullptr;
    bool running = false;
    bool started = false;
    // Holds the function, not the timer, so ExeTimerStop can compare it after the timer itself may
    // have been freed.
    std::atomic<ExeTimerFn> runningCallback{nullptr};
};

TimerService& Service() {
    // Never destroyed: a static made after the I/O exit handler was
    // registered would go first and drop the timers stopped at exit.
    static TimerService* s = new TimerService;
    return *s;
}

CritSect s_idleLock;
std::vector<ExeIdleFn> s_idle;  // guarded by s_idleLock

// The caller holds s.lock. A stopped timer may still be scheduled, so it leaves the heap before
// its memory goes.
void FreeStopped(TimerService& s) {
    while (ExeTimer* t = s.stopList.Head()) {
        s.stopList.Unlink(t);
        if (t->link.queue)
            s.heap.Remove(t);
        t->~ExeTimer();
        MemFree(t);
    }
}

// The key of a queued timer must not change in place, or the heap order would break; hence remove,
// set, insert. The caller holds s.lock.
void Reschedule(TimerService& s, ExeTimer* t, u32 due) {
    if (t->link.queue)
        s.heap.Remove(t);
    t->link.key = due;
    s.heap.Insert(t);
}

u32 TimerThread(ExeThreadRecord*) {
    TimerService& s = Service();
    CritSectEnter(&s.lock);
    while (s.running) {
        u32 now = ExeTimeGetMs();
        // The timer thread frees timers here, between callbacks, so top stays valid after its
        // callback even if it was stopped meanwhile.
        FreeStopped(s);
        u32 wait = kPlatInfinite;
        while (ExeTimer* top = s.heap.Top()) {
            // The signed difference survives the clock's wrap: key 0x00000005 and now 0xFFFFFFFB
            // give 10 ms ahead, not a time long past.
            i32 ahead = i32(top->link.key - now);
            if (ahead > 0) {
                wait = u32(ahead);
                break;
            }
            // Popped before the call, so the callback can set its own timer again; link.queue then
            // shows afterwards whether it did.
            s.heap.Pop();
            ExeTimerFn callback = top->callback;
            // Published before the lock is released, so an ExeTimerStop that gets the lock during
            // the call finds the callback running.
            s.runningCallback.store(callback);
            CritSectLeave(&s.lock);
            PropSetContext(top->creator);
            u32 result = callback(top->param);
            PropSetContext(nullptr);
            s.runningCallback.store(nullptr);
            CritSectEnter(&s.lock);
            // The next delay counts from the end of the callback: one that takes 30 ms and returns
            // 100 starts about every 130 ms.
            now = ExeTimeGetMs();
            if (top->stopping)
                continue;  // freed from the stop list
            // Must come before the sign test, since kExeTimerNever is -1 as a signed value. A time
            // the callback set itself stays in force.
            if (result == kExeTimerNever)
                continue;
            if (i32(result) < 0) {
                if (!top->negativeLogged) {
                    top->negativeLogged = true;
                    LogPrintfA(2, "ExeTimer: negative sleep from %p",
                               reinterpret_cast<void*>(callback));
                }
                // A negative delay becomes two minutes, which keeps the timer alive without a busy
                // loop; it is logged once per timer.
                result = 120000;
            }
            u32 due = now + result;
            if (top->link.queue) {  // the callback set it again itself
                // The earlier time wins: if the callback set 50 ms and returned 200, the 50 ms
                // stays.
                if (i32(due - top->link.key) < 0)
                    Reschedule(s, top, due);
            } else {
                top->link.key = due;
                s.heap.Insert(top);
            }
        }
        CritSectLeave(&s.lock);
        // The event resets itself on a wait, so a signal sent after the lock was released is kept
        // and ends this wait at once. Without an event the thread polls, sleeping at most 16 ms.
        if (s.wake)
            PlatWait(s.wake, wait);
        else
            PlatSleepMs(wait == kPlatInfinite ? 16 : (wait < 16 ? wait : 16));
        CritSectEnter(&s.lock);
    }
    CritSectLeave(&s.lock);
    return 0;
}

void WakeIfEarliest(TimerService& s, ExeTimer* t) {
    // Ties count as earliest: the thread may be sleeping toward the same time.
    ExeTimer* top = s.heap.Top();
    // If t became the top it is compared with itself and gives 0. A t behind the top needs no
    // signal: the thread already wakes for the top, and an early wake-up merely finds nothing due.
    if (top && s.wake && i32(t->link.key - top->link.key) <= 0)
        PlatEventSet(s.wake);
}

ExeTimeBase& ThreadBase() {
    thread_local ExeTimeBase base{};
    thread_local bool ready = false;
    if (!ready) {
        ExeTimeBaseInit(&base);
        ready = true;
    }
    return base;
}

}  // namespace

u32 ExeTimeOffsetFor(u32 t) {
    // The result puts the clock at 0xFFFFxxxx, or at 0x7FFFxxxx if bit 7 of t is set, where xxxx
    // is the low half of t. For t = 0x1234, a is 0xFFFF1234 and the offset 0xFFFF0001, so the
    // clock starts at 0xFFFF1235 and wraps after about 61 seconds. For t = 0x80 it starts at
    // 0x7FFF0081, just short of the sign change.
    u32 a = (t << 24) ^ 0xFFFF0000u;
    a = a | (t & 0xFFFFu) | 0x7FFF0000u;
    return (a - t) | 1u;
}

u32 ExeTimeGetMs() {
    u32 t = MultimediaMs();
    u32 offset = s_offset.load(std::memory_order_relaxed);
    if (offset == 0) {
        u32 expected = 0;
        // Several threads may get here with different t; the first exchange wins and the reload
        // gives them the same offset.
        s_offset.compare_exchange_strong(expected, ExeTimeOffsetFor(t));
        offset = s_offset.load();
    }
    return t + offset;
}

u64 ExeTimeGetFileTime() {
    return PlatTimeGetFileTime();
}

u64 ExeTimePerfCounter() {
    if (auto f = s_counterSource.load(std::memory_order_relaxed))
        return f();
    return u64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count());
}

u64 ExeTimePerfFrequency() {
    if (s_counterSource.load(std::memory_order_relaxed))
        return s_counterFrequency.load();
    return 1000000000ull;
}

void ExeTimeTestSetSource(u32 (*multimediaMs)()) {
    s_mmSource.store(multimediaMs);
    s_offset.store(0);
}

void ExeTimeTestSetCounter(u64 (*counter)(), u64 frequency) {
    s_counterFrequency.store(frequency);
    s_counterSource.store(counter);
}

void ExeTimeBaseInit(ExeTimeBase* base) {
    base->frequency = ExeTimePerfFrequency();
    // The frequency is the divisor in ExeTimeBaseRead, so zero cannot be let through.
    if (base->frequency == 0)
        AssertFatal("QueryPerformanceFrequency", "ExeTime", __LINE__);
    base->baseCounter = ExeTimePerfCounter();
    base->baseTime = base->last = ExeTimeGetMs();
}

u32 ExeTimeBaseRead(ExeTimeBase* base) {
    u64 counter = ExeTimePerfCounter();
    u32 t = ExeTimeGetMs();
    // q is the time since the base by the counter, m the same by the process clock. The counter is
    // believed while the two differ by at most 100 ms; beyond that the base is set anew from the
    // process clock.
    u64 q = (counter - base->baseCounter) * 1000ull / base->frequency;
    u32 m = t - base->baseTime;
    i64 diff = i64(q) - i64(m);
    if (q <= 0xFFFFFFFFull && diff >= -100 && diff <= 100) {
        u32 result = base->baseTime + u32(q);
        // Moving the base by exactly one second keeps the product above small and loses no
        // fraction. With q = 1500 and m = 1490 the next read starts from about 500 and 490. Both
        // must exceed 1000: with m = 950 the unsigned difference would wrap and force a resync.
        if (q > 1000 && m > 1000) {
            base->baseCounter += base->frequency;
            base->baseTime += 1000;
        }
        // A resync may have put the last result ahead of this one.
        if (i32(result - base->last) < 0)
            return base->last;
        base->last = result;
        return result;
    }
    u32 value = t;
    // Resyncing must not step back: with last = 5000 and t = 4800 the difference is 200 and last
    // is kept. With last = 4800 and t = 5000 it wraps to a huge value and t is taken.
    if (base->last - t < 0x7FFFFFFFu)
        value = base->last;
    base->baseCounter = counter;
    base->baseTime = base->last = value;
    return value;
}

u32 ExeTimeThreadMs() {
    return ExeTimeBaseRead(&ThreadBase());
}

void ExeTimerStart(ExeTimer** out, ExeTimerFn callback, u32 delayMs, u32 param,
                   PropContext* creator) {
    ASSERT(out && callback);
    auto* t = static_cast<ExeTimer*>(MEMALLOC(sizeof(ExeTimer), MEM_FLAG_ZERO));
    new (t) ExeTimer{};
    t->callback = callback;
    t->param = param;
    t->creator = creator;
    t->link.key = ExeTimeGetMs() + delayMs;
    *out = t;
    // The handle is already in *out, because the callback may run on the timer thread as soon as
    // the lock is released.
    TimerService& s = Service();
    CritSectLock lock(&s.lock);
    if (!s.started) {
        s.started = true;
        s.wake = PlatEventCreate(false, false);
        if (!s.wake)
            LogPrintfA(2, "CreateEvent %u", 8u);
        s.running = true;
        ExeIoSetTimerStop(ExeTimerShutdown);
        // The new thread blocks on s.lock until this call returns, so it first sees the heap with
        // this timer in it.
        s.thread = ThreadCreate(TimerThread, 0, "ExeTimer");
    }
    if (delayMs != kExeTimerNever) {
        s.heap.Insert(t);
        WakeIfEarliest(s, t);
    }
}

void ExeTimerSet(ExeTimer* timer, u32 delayMs, u32 flags) {
    ASSERT(timer);
    TimerService& s = Service();
    CritSectLock lock(&s.lock);
    if (delayMs == kExeTimerNever) {
        // Unscheduling leaves the timer allocated and ready to be set again; with
        // EXE_TIMER_EARLIER_ONLY the call changes nothing.
        if (!(flags & EXE_TIMER_EARLIER_ONLY) && timer->link.queue)
            s.heap.Remove(timer);
        return;
    }
    u32 due = ExeTimeGetMs() + delayMs;
    // A timer due at 1000 ignores a new time of 1200 but moves to 900. One that is not queued has
    // no time to keep and is scheduled regardless of the flag.
    if ((flags & EXE_TIMER_EARLIER_ONLY) && timer->link.queue &&
        i32(due - timer->link.key) >= 0)
        return;
    Reschedule(s, timer, due);
    WakeIfEarliest(s, timer);
}

void ExeTimerStop(ExeTimer* timer, u32 flags) {
    ASSERT(timer);
    TimerService& s = Service();
    // Read before the timer goes on the stop list; after that the timer thread may free it at any
    // moment.
    ExeTimerFn callback = timer->callback;
    {
        CritSectLock lock(&s.lock);
        if (timer->stopping)
            AssertFatal("!timer->stopping", "ExeTimer", __LINE__);
        timer->stopping = true;
        s.stopList.InsertTail(timer);
        if (s.wake)
            PlatEventSet(s.wake);
    }
    if (flags & EXE_TIMER_WAIT) {
        // Threads carrying the no-wait mark, such as the workers outside idle callbacks, must not
        // block here.
        if (ExeIoGetNoWaitMark())
            AssertFatal("AssertCanWait", "ExeTimer", __LINE__);
        // The match is by function, so this also waits for another timer sharing the callback. A
        // callback must not stop its own timer with EXE_TIMER_WAIT: the loop would wait for its
        // own return.
        while (s.runningCallback.load() == callback)
            PlatSleepMs(1);
    }
}

void ExeTimerShutdown(u32 ms) {
    TimerService& s = Service();
    PlatThread* thread;
    {
        CritSectLock lock(&s.lock);
        s.running = false;
        // Taking the handle out under the lock lets a second shutdown skip the join. The join
        // itself runs unlocked, because the thread needs the lock to leave its loop.
        thread = s.thread;
        s.thread = nullptr;
        if (s.wake)
            PlatEventSet(s.wake);
    }
    if (thread) {
        PlatThreadJoin(thread, ms);
        PlatThreadClose(thread);
    }
    CritSectLock lock(&s.lock);
    PlatWaitableClose(s.wake);
    s.wake = nullptr;
    s.started = false;
    // The thread may have ended before emptying the stop list. After this, a timer still in the
    // heap is one that nobody stopped.
    FreeStopped(s);
    if (s.heap.Count() != 0)
        AssertFatal("timers still queued", "ExeTimer", __LINE__);
    CritSectLock idle(&s_idleLock);
    if (!s_idle.empty())
        AssertFatal("idle callbacks still registered", "ExeTimer", __LINE__);
}

void ExeTimerAddIdle(ExeIdleFn callback) {
    ASSERT(callback);
    ExeIoStart();
    {
        CritSectLock lock(&s_idleLock);
        if (s_idle.capacity() == s_idle.size())
            s_idle.reserve(s_idle.size() + 64);
        s_idle.push_back(callback);
    }
    ExeIoSetTimerStop(ExeTimerShutdown);
    // Set after the callback is in the list, because this call also wakes a worker, which should
    // find it there.
    ExeIoSetIdleRunner(ExeTimerIdleRun);
    ExeIoSetWorkerClock(ExeTimeThreadMs);
}

void ExeTimerRemoveIdle(ExeIdleFn callback) {
    CritSectLock lock(&s_idleLock);
    for (size_t i = 0; i < s_idle.size(); ++i) {
        if (s_idle[i] == callback) {
            // The last entry fills the gap, so the order of callbacks is not kept. One call
            // removes one entry; a callback added twice needs two removals.
            s_idle[i] = s_idle.back();
            s_idle.pop_back();
            return;
        }
    }
}

u32 ExeTimerIdleCount() {
    CritSectLock lock(&s_idleLock);
    return u32(s_idle.size());
}

u32 ExeTimerIdleRun(u32 nowMs, u32 worker) {
    PropSetContext(nullptr);
    ExeIdleFn copy[64];
    std::vector<ExeIdleFn> more;
    u32 count;
    {
        // Callbacks run from a copy without the lock, so they may add or remove idle callbacks
        // themselves. One removed during a pass may still be called in that pass. Up to 64 entries
        // fit on the stack without allocating.
        CritSectLock lock(&s_idleLock);
        count = u32(s_idle.size());
        if (count <= 64)
            std::copy(s_idle.begin(), s_idle.end(), copy);
        else
            more = s_idle;
    }
    const ExeIdleFn* list = count <= 64 ? copy : more.data();
    u32 mark = ExeIoGetNoWaitMark();
    // The mark is lifted so that callbacks may wait, for example in ExeTimerStop, and put back for
    // the worker afterwards.
    ExeIoSetNoWaitMark(0);
    u32 wait = kExeTimerNever;
    for (u32 i = 0; i < count; ++i) {
        u32 w = list[i](nowMs, worker);
        // kExeTimerNever is the largest u32, so any real wait beats it: answers of 50, never and
        // 20 give 20. An answer of 0 makes the worker run the pass again at once.
        if (w < wait)
            wait = w;
    }
    ExeIoSetNoWaitMark(mark);
    PropSetContext(nullptr);
    return wait;
}

void ExeTimerWakeIdle() {
    // Storing the same runner again is done for its side effect: it counts a wake and signals a
    // worker.
    ExeIoSetIdleRunner(ExeTimerIdleRun);
}
