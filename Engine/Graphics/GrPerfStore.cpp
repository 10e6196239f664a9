/*
 * Keeps time-stamped copies of the running totals in age order and answers counter queries by
 * subtracting one copy from another. Each added sample goes to the tail, then samples that have
 * left the window move from the head to a free list, which later samples draw on before
 * allocating. The sample list holds at least one node from initialisation to destruction, and the
 * readers rely on that without checking.
 */
#include "Engine/Graphics/GrPerfStore.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Time.h"

namespace {

// Misuse reports carry the counter module's name and lines.
constexpr const char* kSource = "GrPerf";
constexpr u32 kWindowMs = 1000;

GrPerfSampleStore s_main;
bool s_mainUp = false;

GrPerfSample* NewSample() {
    void* block = MemAlloc(sizeof(GrPerfSample), 0, kSource, __LINE__);
    return new (block) GrPerfSample;  // links itself to itself
}

// Mirrors NewSample: the node was built by placement new in a MemAlloc block, so its destructor is
// run by hand before the block is freed.
void FreeSample(GrPerfSample* sample) {
    sample->~GrPerfSample();
    MemFree(sample);
}

const GrPerfSample* Newest(const GrPerfSampleStore* store) {
    return store->samples.Tail();
}

}  // namespace

void GrPerfStoreInit(GrPerfSampleStore* store) {
    ASSERT(store != nullptr);
    for (TList<GrPerfSample>* list : {&store->samples, &store->free}) {
        ListInitHead(list);
        // The lists find a node's link by this byte offset, so it must be set before the first
        // insert.
        list->SetLinkOffset(i32(offsetof(GrPerfSample, link)));
    }
    GrPerfSample* first = NewSample();
    // This zero sample is the baseline for the first differences, and it makes the first added
    // sample carry frame number 1.
    MemZero(first->totals, sizeof(first->totals));
    first->stamp = TimeGetMs();
    store->samples.InsertTail(first);
}

void GrPerfStoreDestroy(GrPerfSampleStore* store) {
    ASSERT(store != nullptr);
    for (TList<GrPerfSample>* list : {&store->samples, &store->free}) {
        while (GrPerfSample* s = list->Head()) {
            list->Unlink(s);
            FreeSample(s);
        }
    }
}

void GrPerfAddSample(GrPerfSampleStore* store, const GrPerfTotals* totals) {
    ASSERT(store != nullptr && totals != nullptr);
    // Must run before the insert, while the newest sample is still that of the previous frame.
    if (totals->slot[GR_PERF_FRAME_SLOT] != Newest(store)->totals[GR_PERF_FRAME_SLOT] + 1)
        AssertFatal("", kSource, 91);
    u32 now = TimeGetMs();
    GrPerfSample* node = store->free.Tail();
    if (node)
        store->free.Unlink(node);
    else
        node = NewSample();
    store->samples.InsertTail(node);
    MemCopy(node->totals, totals->slot, sizeof(node->totals));
    node->stamp = now;

    // Keep the newest sample at least a second old as the oldest; a stamp
    // ahead of the clock is as old as can be.
    for (;;) {
        GrPerfSample* oldest = store->samples.Head();
        GrPerfSample* next = store->samples.Next(oldest);
        if (!next)
            AssertFatal("", kSource, 110);
        // With now 5000 and stamps 3900, 3950, 4100 and 5000, the sample at 3900 goes because the
        // next is 1050 ms old; 3950 stays because its next is 900 ms old. The sample just added
        // has age 0, so the loop stops there at the latest.
        if (u32(now - next->stamp) < kWindowMs)
            break;
        store->samples.Unlink(oldest);
        store->free.InsertTail(oldest);
    }
}

u32 GrPerfNewest(const GrPerfSampleStore* store, u32 slot) {
    return Newest(store)->totals[slot];
}

u32 GrPerfSinceNewest(const GrPerfSampleStore* store, u32 slot, u32 current) {
    return current - Newest(store)->totals[slot];
}

u32 GrPerfLastDelta(const GrPerfSampleStore* store, u32 slot) {
    const GrPerfSample* newest = Newest(store);
    const GrPerfSample* before = store->samples.Prev(newest);
    // With a single sample the difference is taken with itself and gives 0.
    if (!before)
        before = newest;
    return newest->totals[slot] - before->totals[slot];
}

u32 GrPerfWindowDelta(const GrPerfSampleStore* store, u32 slot) {
    return Newest(store)->totals[slot] - store->samples.Head()->totals[slot];
}

u32 GrPerfStoreCounter(const GrPerfSampleStore* store, u32 slot, u32 kind, u32 current) {
    if (slot >= GR_PERF_TOTAL_SLOTS)
        AssertFatal("", kSource, 291);
    if (kind >= 5)
        AssertFatal("", kSource, 292);
    switch (kind) {
    case 0: {
        u32 frames = GrPerfWindowDelta(store, GR_PERF_FRAME_SLOT);
        if (frames == 0)
            AssertFatal("", kSource, 323);
        // Adding half the divisor rounds to nearest: 7 over 2 frames gives (7 + 1) / 2 = 4.
        return (GrPerfWindowDelta(store, slot) + frames / 2) / frames;
    }
    case 1:
        return GrPerfSinceNewest(store, slot, current);
    case 2:
        return GrPerfLastDelta(store, slot);
    case 3:
        return GrPerfWindowDelta(store, slot);
    default:
        return GrPerfNewest(store, slot);
    }
}

void GrPerfStoreStartup() {
    if (s_mainUp)
        return;
    GrPerfStoreInit(&s_main);
    s_mainUp = true;
    // The store lives for the process; its nodes go back at exit.
    static const bool registered = std::atexit(GrPerfStoreExit) == 0;
    (void)registered;
}

void GrPerfStoreExit() {
    // The exit handler may run after an explicit exit; the flag turns that second call into a
    // no-op.
    if (!s_mainUp)
        return;
    GrPerfStoreDestroy(&s_main);
    s_mainUp = false;
}

GrPerfSampleStore* GrPerfStoreMain() {
    ASSERT(s_mainUp);
    return &s_main;
}
