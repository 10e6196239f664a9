/*
 * Implements events and semaphores as one counted object guarded by a single process-wide mutex. A
 * wait scans its objects in index order and takes the first with a non-zero count; otherwise it
 * registers a stack-held Waiter with each object and sleeps. Setting or releasing an object
 * changes the count, then wakes its registered waiters, which scan again and may find the count
 * already taken.
 */
#include "Platform/PlatEvent.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

// One lock serialises every kernel object, which keeps waits on several
// objects atomic; each waiter sleeps on its own condition variable.
namespace {

struct Waiter {
    std::condition_variable cv;
};

std::mutex& Lock() {
    static std::mutex* s = new std::mutex;  // outlives exit handlers
    return *s;
}

}  // namespace

struct PlatWaitable {
    enum Kind { Event, Semaphore } kind;
    bool manualReset;
    // For semaphores this stays within 0 to maximum.
    uint32_t count;  // events: 0 or 1
    uint32_t maximum;
    std::vector<Waiter*> waiters;
};

namespace {

// The caller holds the lock, so the list cannot change during the loop and each Waiter is still
// alive.
void WakeAll(PlatWaitable* w) {
    for (Waiter* waiter : w->waiters)
        waiter->cv.notify_one();
}

// Caller holds the lock.
bool TryTake(PlatWaitable* w) {
    if (w->count == 0)
        return false;
    // A manual-reset event keeps its count, so further waits succeed until it is reset.
    if (w->kind == PlatWaitable::Semaphore || !w->manualReset)
        --w->count;
    return true;
}

}  // namespace

PlatWaitable* PlatEventCreate(bool manualReset, bool initiallySet) {
    return new (std::nothrow)
        PlatWaitable{PlatWaitable::Event, manualReset, initiallySet ? 1u : 0u, 1u, {}};
}

void PlatEventSet(PlatWaitable* event) {
    std::lock_guard<std::mutex> lock(Lock());
    event->count = 1;
    WakeAll(event);
}

void PlatEventReset(PlatWaitable* event) {
    std::lock_guard<std::mutex> lock(Lock());
    event->count = 0;
}

PlatWaitable* PlatSemaphoreCreate(uint32_t initial, uint32_t maximum) {
    if (maximum == 0 || initial > maximum)
        return nullptr;
    return new (std::nothrow) PlatWaitable{PlatWaitable::Semaphore, false, initial, maximum, {}};
}

bool PlatSemaphoreRelease(PlatWaitable* sem, uint32_t count) {
    std::lock_guard<std::mutex> lock(Lock());
    // Subtracting avoids the overflow that adding first could cause. With maximum 10 and count 8,
    // releasing 2 succeeds, while 3 fails and leaves the count at 8.
    if (count == 0 || count > sem->maximum - sem->count)
        return false;
    sem->count += count;
    WakeAll(sem);
    return true;
}

uint32_t PlatWaitAny(PlatWaitable* const* objects, uint32_t count, uint32_t ms) {
    if (count == 0 || count > 64)
        return kPlatWaitTimeout;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(Lock());
    Waiter waiter;
    for (;;) {
        for (uint32_t i = 0; i < count; ++i)
            if (TryTake(objects[i]))
                return i;
        // A zero time-out is a pure poll: one scan, no registration.
        if (ms == 0)
            return kPlatWaitTimeout;
        for (uint32_t i = 0; i < count; ++i)
            objects[i]->waiters.push_back(&waiter);
        bool timedOut = false;
        if (ms == kPlatInfinite)
            waiter.cv.wait(lock);
        else
            timedOut = waiter.cv.wait_until(lock, deadline) == std::cv_status::timeout;
        // Deregister after every wake-up, spurious ones included; a pointer left behind would
        // dangle once this function returns. An object passed twice was pushed twice, and each
        // pass removes one entry.
        for (uint32_t i = 0; i < count; ++i) {
            auto& list = objects[i]->waiters;
            auto it = std::find(list.begin(), list.end(), &waiter);
            if (it != list.end())
                list.erase(it);
        }
        // An object may have been signalled between the time-out and regaining the lock, so scan
        // once more before reporting failure.
        if (timedOut) {
            for (uint32_t i = 0; i < count; ++i)
                if (TryTake(objects[i]))
                    return i;
            return kPlatWaitTimeout;
        }
    }
}

bool PlatWait(PlatWaitable* object, uint32_t ms) {
    return PlatWaitAny(&object, 1, ms) == 0;
}

void PlatWaitableClose(PlatWaitable* object) {
    delete object;
}
