#pragma once
// Performance sample store: a copy of the engine's 18 running totals as they
// stood at the end of each frame of about the last second, each stamped
// with the millisecond clock. The counter query answers from it.
#include "Base/rtl/List.h"
#include "Base/rtl/Types.h"

constexpr u32 GR_PERF_TOTAL_SLOTS = 18;
constexpr u32 GR_PERF_FRAME_SLOT = 4;  // counts ended frames

// Totals only ever grow, modulo 2^32.
struct GrPerfTotals {
    u32 slot[GR_PERF_TOTAL_SLOTS];
};

struct GrPerfSample {
    u32 totals[GR_PERF_TOTAL_SLOTS];
    u32 stamp;      // TimeGetMs when taken
    ListLink link;  // in the samples or in the free list, never both
};

struct GrPerfSampleStore {
    TList<GrPerfSample> samples;  // oldest first; never empty while initialised
    TList<GrPerfSample> free;     // left the window, reused last in first out
};

// One zero sample stamped now.
void GrPerfStoreInit(GrPerfSampleStore* store);
// Frees every node of both lists.
void GrPerfStoreDestroy(GrPerfSampleStore* store);
// Once per ended frame, after slot 4 of `totals` went up by exactly one.
void GrPerfAddSample(GrPerfSampleStore* store, const GrPerfTotals* totals);

// Readers: slot below 18, unchecked; differences wrap at 32 bits.
u32 GrPerfNewest(const GrPerfSampleStore* store, u32 slot);
u32 GrPerfSinceNewest(const GrPerfSampleStore* store, u32 slot, u32 current);
u32 GrPerfLastDelta(const GrPerfSampleStore* store, u32 slot);
u32 GrPerfWindowDelta(const GrPerfSampleStore* store, u32 slot);

// A counter read by kind: 0 average per frame over the window (rounded half
// up), 1 so far in the frame under way (`current` is the slot's running
// total now), 2 the last ended frame, 3 the window, 4 the running total at
// the last frame end.
u32 GrPerfStoreCounter(const GrPerfSampleStore* store, u32 slot, u32 kind, u32 current);

// The process's one store, made and freed by explicit start-up and exit
// calls; both are safe to call again.
void GrPerfStoreStartup();
void GrPerfStoreExit();
GrPerfSampleStore* GrPerfStoreMain();  // fatal outside start-up and exit
