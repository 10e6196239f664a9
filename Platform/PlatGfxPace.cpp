/*
 * Turns a present interval into a count of blanks and sleeps until the next present is due,
 * keeping that due time in the pacer from one call to the next.
 */
#include "Platform/PlatGfxPace.h"

#include <errno.h>
#include <time.h>

#include <algorithm>

#include "Platform/PlatGfxTypes.h"

namespace {

uint64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

void SleepNs(uint64_t ns) {
    timespec t{time_t(ns / 1000000000u), long(ns % 1000000000u)};
    // A signal cuts the sleep short and leaves the rest in t, so the loop resumes with what
    // remains.
    while (nanosleep(&t, &t) == -1 && errno == EINTR) {
    }
}

}  // namespace

uint32_t PlatGfxPresentBlanks(uint32_t interval) {
    switch (interval) {
    case PLATGFX_PRESENT_INTERVAL_IMMEDIATE: return 0;
    case 2: return 2;
    case 4: return 3;
    case 8: return 4;
    default: return 1;  // the default and interval one
    }
}

PlatGfxPaceClock PlatGfxPaceRealClock() {
    return {&MonotonicNs, &SleepNs};
}

void PlatGfxPacer::Wait(uint32_t blanks, uint32_t refreshHz) {
    if (!blanks) {
        next = 0;
        return;
    }
    const uint64_t period = uint64_t(blanks) * 1000000000u / (refreshHz ? refreshHz : 60);
    uint64_t now = clock.now();
    if (next > now) {
        // Never more than one period, whatever the clock did.
        const uint64_t wait = std::min(next - now, period);
        clock.sleep(wait);
        // Counting the planned wait, not the real one, keeps oversleep out of the cadence.
        now += wait;
    }
    next = now + period;
}
