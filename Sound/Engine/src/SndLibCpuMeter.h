#pragma once
// The share of time a thread spends in one piece of work, smoothed over the
// periods between stops. Each meter belongs to one thread; stamps are the
// engine's 32-bit microsecond clock and wrap.
#include <cstdint>

struct SndLibCpuMeter {
    uint32_t periodStart;
    uint32_t lastStop;
    uint32_t excludeStart;
    uint32_t excludeEnd;
    uint32_t previousEnd;
    uint32_t lastStopCopy;
    float usage;           // accumulated U
    float period;          // smoothed P
    float percent;         // reported
    uint32_t lastExclude;  // the last exclusion flag
    uint32_t excluded;     // excluded microseconds of this period
    uint32_t excludeDepth;
    uint8_t running;

    void Clear();
    void Start();
    // Nested stretches: the first "on" opens one, the matching last "off"
    // closes it. Ignored unless running.
    void Exclude(bool on);
    // The mixer smooths with 95 percent.
    void Stop(float smoothingPercent);
    void GetUsage(float* percent) const;
};
