#pragma once
// Presents paced to the display where nothing else waits for it: a device
// with no window (headless), or a window whose swap interval the driver
// refuses. The clock is injectable, so the pacing is tested without time.
#include <cstdint>

// Vertical blanks a present waits for under a presentation interval: one
// for the default and interval one, two to four for the full-screen
// intervals two to four, none for immediate.
uint32_t PlatGfxPresentBlanks(uint32_t interval);

// Monotonic nanoseconds, and a sleep of that many.
struct PlatGfxPaceClock {
    uint64_t (*now)();
    void (*sleep)(uint64_t ns);
};
PlatGfxPaceClock PlatGfxPaceRealClock();

struct PlatGfxPacer {
    PlatGfxPaceClock clock = PlatGfxPaceRealClock();
    uint64_t next = 0;  // the earliest time of the next present; 0: none yet
    // Waits until `blanks` refresh periods (at `refreshHz`, 60 when 0) have
    // passed since the last paced present; a late frame starts the cadence anew.
    void Wait(uint32_t blanks, uint32_t refreshHz);
};
