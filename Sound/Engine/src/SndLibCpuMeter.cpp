/*
 * Measures busy time between Start and Stop, less the stretches marked by Exclude, and smooths it
 * against the time from one Stop to the next. GetUsage reports the figure of the last Stop.
 */
#include "Sound/Engine/src/SndLibCpuMeter.h"

#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace {

uint32_t Now() {
    uint32_t us = 0;
    SndLibTimeGetUs(&us);
    return us;
}

// b - a on the wrapping clock, when b is not earlier than a.
bool Since(uint32_t a, uint32_t b, uint32_t* span) {
    *span = b - a;
    // Spans of 2^31 microseconds or more, about 36 minutes, count as running backwards.
    return int32_t(*span) >= 0;
}

}  // namespace

void SndLibCpuMeter::Clear() {
    *this = SndLibCpuMeter{};
}

void SndLibCpuMeter::Start() {
    periodStart = Now();
    running = 1;
}

void SndLibCpuMeter::Exclude(bool on) {
    if (!running)
        return;
    lastExclude = on;
    if (on) {
        if (excludeDepth++ == 0)
            excludeStart = Now();
        return;
    }
    if (excludeDepth == 0 || --excludeDepth > 0)
        return;
    excludeEnd = Now();
    uint32_t span = 0;
    if (Since(excludeStart, excludeEnd, &span) && span > 0)
        excluded += span;
}

void SndLibCpuMeter::Stop(float smoothingPercent) {
    const float d = smoothingPercent * 0.01f;
    const uint32_t now = Now();
    uint32_t elapsed = 0;
    if (!Since(previousEnd, now, &elapsed))
        elapsed = 0;
    // Both sums decay by d and settle at 1 / (1 - d) times their input. With d = 0.95, 10000 us
    // between stops and 2500 busy, period nears 200000, scale 10000, usage 500 and percent 25.
    period = float(elapsed) + d * period;
    uint32_t span = 0;
    const float scale = period * (1.0f - d);
    // A zero scale (no time passed yet, or no smoothing left) would make the
    // usage infinite for good.
    if (Since(periodStart, now, &span) && span > 0 && scale > 0.0f) {
        const uint32_t busy = span > excluded ? span - excluded : 0;
        usage = d * usage + float(busy) * 100.0f / scale;
    } else {
        usage = d * usage;
    }
    percent = (1.0f - d) * usage;
    lastStop = lastStopCopy = now;
    previousEnd = now;
    excluded = 0;
    excludeDepth = 0;
    running = 0;
}

void SndLibCpuMeter::GetUsage(float* out) const {
    if (out)
        *out = percent;
}
