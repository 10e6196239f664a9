#pragma once
// Performance counters: 18 running totals, read through the sample store's
// one-second history as per-frame averages, last-frame values and totals.
// The store must be up (graphics start-up) before a read or a frame tick.
#include "Base/rtl/Types.h"
#include "Engine/Image/ImgFmt.h"

constexpr u32 GR_PERF_COUNTERS = 18;
constexpr u32 GR_PERF_FRAMES = 4;

enum : u32 {
    GR_PERF_AVERAGE = 0,     // per frame over the window
    GR_PERF_CURRENT = 1,     // this frame so far
    GR_PERF_LAST_FRAME = 2,
    GR_PERF_WINDOW = 3,      // window total
    GR_PERF_TOTAL = 4,       // running total at the newest snapshot
};

// Engine code adds to its own counters here.
void GrPerfAdd(u32 index, u32 amount);
// The back ends' entry: only counters 2, 6, 7 and 14-17.
void GrPerfAddCounter(u32 index, u32 amount);
u32 GrPerfGetCounter(u32 index, u32 kind);
void GrPerfFrameTick();

// A conversion that took more than one step; the message goes to the
// debug sink, which discards it.
void GrPerfBlitWarning(const char* file, int line, const char16_t* function,
                       ImgPixelFormat dst, ImgPixelFormat src, u32 flags);

// For tests: counters zero, the store made afresh with one sample stamped now.
void GrPerfTestReset();
