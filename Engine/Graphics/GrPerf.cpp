/*
 * Sums amounts into a static array of running totals and copies the whole array into the main
 * sample store at each frame tick. A read hands the store the live total as well, so that the part
 * of a frame not yet sampled can be worked out.
 */
#include "Engine/Graphics/GrPerf.h"

#include "Engine/Graphics/GrPerfStore.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"

namespace {

// Running totals; the store keeps their copies at each frame end.
u32 s_counters[GR_PERF_COUNTERS];
// GrPerfFrameTick copies the array by the size of the store's slots, so the two counts must match.
static_assert(GR_PERF_COUNTERS == GR_PERF_TOTAL_SLOTS && GR_PERF_FRAMES == GR_PERF_FRAME_SLOT);

}  // namespace

void GrPerfAdd(u32 index, u32 amount) {
    ASSERT(index < GR_PERF_COUNTERS);
    s_counters[index] += amount;
}

void GrPerfAddCounter(u32 index, u32 amount) {
    ASSERT(index == 2 || index == 6 || index == 7 || (index >= 14 && index <= 17));
    s_counters[index] += amount;
}

u32 GrPerfGetCounter(u32 index, u32 kind) {
    ASSERT(index < GR_PERF_COUNTERS);
    ASSERT(kind <= GR_PERF_TOTAL);
    const GrPerfSampleStore* store = GrPerfStoreMain();
    // An average before the first frame end has nothing to divide by.
    if (kind == GR_PERF_AVERAGE && GrPerfWindowDelta(store, GR_PERF_FRAMES) == 0)
        return 0;
    return GrPerfStoreCounter(store, index, kind, s_counters[index]);
}

void GrPerfFrameTick() {
    // Goes up before the copy, because GrPerfAddSample insists that this slot is exactly one above
    // the newest sample.
    ++s_counters[GR_PERF_FRAMES];
    GrPerfTotals totals;
    MemCopy(totals.slot, s_counters, sizeof(totals.slot));
    GrPerfAddSample(GrPerfStoreMain(), &totals);
}

void GrPerfBlitWarning(const char* file, int line, const char16_t* function,
                       ImgPixelFormat dst, ImgPixelFormat src, u32 flags) {
    char16_t text[256];
    StrPrintfW(text, 256, u"%s: No direct blitter for conversion from %s to %s%s%s%s", function,
               ImgFmtGetName(src), ImgFmtGetName(dst), (flags & 1) ? u" (blending)" : u"",
               (flags & 4) ? u" (preserve rgb)" : u"", (flags & 2) ? u" (preserve alpha)" : u"");
    // The debug sink discards messages in this build.
    (void)file;
    (void)line;
}

void GrPerfTestReset() {
    // The store must go down first, since GrPerfStoreStartup does nothing while it is up.
    GrPerfStoreExit();
    MemZero(s_counters, sizeof(s_counters));
    GrPerfStoreStartup();
}
