/*
 * Hands out and takes back units of a count under a spin lock, and lets threads sleep on an event
 * while the count is zero. Wait and Release change the count and set the event with the lock held,
 * but Wait lets go of the lock before it sleeps, so that a releaser can get in.
 */
#include "Sound/Engine/win32/MeteredSection.h"

#include "Platform/PlatEvent.h"
#include "Platform/PlatLastError.h"
#include "Platform/PlatThread.h"
#include "Sound/Engine/src/SndLibMemory.h"

namespace {

void Lock(MeteredSectionBlock* b) {
    while (b->lock.exchange(1, std::memory_order_acquire) == 1)
        PlatSleepMs(1);
}

void Unlock(MeteredSectionBlock* b) {
    b->lock.exchange(0, std::memory_order_release);
}

bool NameTooLong(const char* name) {
    // A name of 128 characters passes with its terminator at index 128; nothing past that index is
    // read.
    for (uint32_t n = 0; n <= kMeteredSectionNameMax; ++n)
        if (name[n] == 0)
            return false;
    return true;
}

}  // namespace

MeteredSection* MeteredSectionCreate(int32_t initial, int32_t maximum, const char* name) {
    if (maximum <= 0 || maximum < initial || initial < 0 ||
        (name && NameTooLong(name))) {
        PlatSetLastError(kPlatErrorInvalidParameter);
        return nullptr;
    }
    MeteredSection* s = SndLibNew<MeteredSection>(__FILE__, __LINE__);
    if (!s)
        return nullptr;
    s->event = PlatEventCreate(false, false);
    s->view = SndLibNew<MeteredSectionBlock>(__FILE__, __LINE__);
    if (!s->event || !s->view) {
        MeteredSectionClose(s);
        return nullptr;
    }
    MeteredSectionBlock* b = s->view;
    b->lock.store(0, std::memory_order_relaxed);
    b->waiters.store(0, std::memory_order_relaxed);
    b->available.store(uint32_t(initial), std::memory_order_relaxed);
    b->maximum.store(uint32_t(maximum), std::memory_order_relaxed);
    // Written last and with release order, so whoever sees 1 also sees the four words before it.
    b->initialised.exchange(1, std::memory_order_release);
    return s;
}

// Waiters count themselves in and out: a releaser sets the auto-reset event
// once, and the waiter that takes a unit passes the signal on while units and
// sleepers remain, since the event counts one signal however often it is set.
uint32_t MeteredSectionWait(MeteredSection* s, uint32_t timeoutMs) {
    MeteredSectionBlock* b = s->view;
    const uint32_t start = PlatMonotonicMs();
    Lock(b);
    for (;;) {
        uint32_t available = b->available.load(std::memory_order_relaxed);
        if (available > 0) {
            b->available.store(available - 1, std::memory_order_relaxed);
            // With 3 units and two more sleepers, the taker leaves 2 and sets the event for the
            // next one, who does the same.
            if (available > 1 && b->waiters.load(std::memory_order_relaxed) > 0)
                PlatEventSet(s->event);
            Unlock(b);
            return 0;
        }
        b->waiters.fetch_add(1, std::memory_order_relaxed);
        // No unit is left, so a pending signal would only wake a sleeper
        // to find nothing.
        PlatEventReset(s->event);
        // A release after this point leaves the event set until a waiter consumes it, so no signal
        // is lost before PlatWait.
        Unlock(b);
        uint32_t left = timeoutMs;
        if (timeoutMs != kPlatInfinite) {
            // Counted from the start of the call: of 100 ms, a wake after 30 ms that finds no unit
            // leaves 70.
            uint32_t spent = PlatMonotonicMs() - start;
            left = spent < timeoutMs ? timeoutMs - spent : 0;
        }
        bool signalled = PlatWait(s->event, left);
        // Being woken grants nothing. Another thread may take the unit first, so the loop reads
        // the count again.
        Lock(b);
        b->waiters.fetch_sub(1, std::memory_order_relaxed);
        if (!signalled) {
            Unlock(b);
            return kMeteredSectionTimeout;
        }
    }
}

bool MeteredSectionRelease(MeteredSection* s, int32_t n, int32_t* previous) {
    MeteredSectionBlock* b = s->view;
    Lock(b);
    uint32_t available = b->available.load(std::memory_order_relaxed);
    if (previous)
        *previous = int32_t(available);
    // The 64-bit sum keeps a large n from wrapping. With 2 available and a maximum of 3, n = 2
    // fails; n = 0 succeeds and changes nothing.
    if (n >= 0 && int64_t(available) + n <= int64_t(b->maximum.load(std::memory_order_relaxed))) {
        b->available.store(available + uint32_t(n), std::memory_order_relaxed);
        if (n > 0 && b->waiters.load(std::memory_order_relaxed) > 0)
            PlatEventSet(s->event);
        Unlock(b);
        return true;
    }
    Unlock(b);
    PlatSetLastError(kPlatErrorInvalidParameter);
    return false;
}

void MeteredSectionClose(MeteredSection* s) {
    if (!s)
        return;
    // No thread may still be inside Wait or Release, as both use this block.
    SndLibDelete(s->view, __FILE__, __LINE__);
    PlatWaitableClose(s->event);
    SndLibDelete(s, __FILE__, __LINE__);
}
