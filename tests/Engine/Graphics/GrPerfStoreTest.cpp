// The performance sample store on a test clock, read through the counter
// kinds: window trimming by unsigned age, wrapping totals and clocks, node
// reuse.
#include <gtest/gtest.h>

#include "Base/rtl/Mem.h"
#include "Base/rtl/Time.h"
#include "Engine/Graphics/GrPerf.h"
#include "Engine/Graphics/GrPerfStore.h"

namespace {

u32 g_ms;
u32 Ms() {
    return g_ms;
}

enum : u32 { kAverage, kSoFar, kLast, kWindow, kTotal };

#define EXPECT_PERF_FATAL(stmt, line) \
    EXPECT_DEATH(stmt, "Assertion failed: \r\nFile: GrPerf\\(" #line "\\)")

class GrPerfStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_ms = 100000;
        TimeSetSources(&Ms, nullptr);
        GrPerfStoreInit(&store);
    }
    void TearDown() override {
        GrPerfStoreDestroy(&store);
        EXPECT_TRUE(store.samples.IsEmpty() && store.free.IsEmpty());
        TimeSetSources(nullptr, nullptr);
    }
    u32 Read(u32 slot, u32 kind) { return GrPerfStoreCounter(&store, slot, kind, totals.slot[slot]); }
    // One frame end at `at` ms: slot 4 goes up by one, slot 9 by `amount`.
    void FrameAt(u32 at, u32 amount = 0) {
        totals.slot[9] += amount;
        ++totals.slot[GR_PERF_FRAME_SLOT];
        g_ms = at;
        GrPerfAddSample(&store, &totals);
    }
    static u32 Count(const TList<GrPerfSample>& list) {
        u32 n = 0;
        for (GrPerfSample* s : list) {
            (void)s;
            ++n;
        }
        return n;
    }
    // Kinds 2 and 3 agree on every slot.
    void ExpectLastIsWindow() {
        for (u32 i = 0; i < GR_PERF_TOTAL_SLOTS; ++i)
            EXPECT_EQ(Read(i, kLast), Read(i, kWindow)) << i;
    }

    GrPerfSampleStore store;
    GrPerfTotals totals{};
};

TEST_F(GrPerfStoreTest, BeforeAndAfterTheFirstFrame) {
    totals.slot[3] = 77;  // counted in the frame under way
    for (u32 i = 0; i < GR_PERF_TOTAL_SLOTS; ++i) {
        EXPECT_EQ(Read(i, kTotal), 0u);
        EXPECT_EQ(Read(i, kLast), 0u);
        EXPECT_EQ(Read(i, kWindow), 0u);
    }
    EXPECT_EQ(Read(3, kSoFar), 77u);
    EXPECT_PERF_FATAL(Read(3, kAverage), 323);  // no frame to divide by

    for (u32 i = 0; i < GR_PERF_TOTAL_SLOTS; ++i) {
        if (i != GR_PERF_FRAME_SLOT)
            totals.slot[i] += i * 3;
    }
    FrameAt(100016, 5);
    EXPECT_EQ(Count(store.samples), 2u);
    ExpectLastIsWindow();
    EXPECT_EQ(Read(GR_PERF_FRAME_SLOT, kWindow), 1u);
    EXPECT_EQ(Read(9, kLast), 32u);
    EXPECT_EQ(Read(3, kTotal), 86u);
    EXPECT_EQ(Read(3, kAverage), 86u);
    totals.slot[3] += 4;
    EXPECT_EQ(Read(3, kSoFar), 4u);
    EXPECT_EQ(Read(3, kTotal), 86u);
}

TEST_F(GrPerfStoreTest, SteadySixtyFramesASecondReusesNodes) {
    const u32 start = g_ms;
    auto frame = [&](u32 i) { FrameAt(start + i * 1000 / 60, 2); };
    u32 i = 1;
    for (; i <= 180; ++i)
        frame(i);
    // The oldest is the newest sample a full second old: 61 samples, 60 frames.
    EXPECT_EQ(Count(store.samples), 61u);
    EXPECT_EQ(Read(GR_PERF_FRAME_SLOT, kWindow), 60u);
    EXPECT_EQ(Read(GR_PERF_FRAME_SLOT, kLast), 1u);
    EXPECT_EQ(Read(9, kWindow), 120u);
    EXPECT_EQ(Read(9, kAverage), 2u);
    u32 nodes = Count(store.samples) + Count(store.free);

    u64 requests = MemTestRequestCount();
    MemTestFailFrom(1);  // any allocation from here on ends the process
    for (; i <= 600; ++i)
        frame(i);
    MemTestFailFrom(0);
    EXPECT_EQ(MemTestRequestCount(), requests);
    EXPECT_EQ(Count(store.samples) + Count(store.free), nodes);
    EXPECT_EQ(Count(store.samples), 61u);
    EXPECT_EQ(Read(GR_PERF_FRAME_SLOT, kWindow), 60u);
}

TEST_F(GrPerfStoreTest, LongFramesAndAClockSteppingBackLeaveTwoSamples) {
    const struct {
        const char* what;
        u32 lastFrameMs;
    } cases[] = {
        {"a frame longer than a second", 1500},
        {"exactly a second", 1000},
        {"the clock stepped back", u32(-5000)},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        for (u32 k = 0; k < 30; ++k)
            FrameAt(g_ms + 20, 1);
        ASSERT_GT(Count(store.samples), 2u);
        FrameAt(g_ms + c.lastFrameMs, 1);
        EXPECT_EQ(Count(store.samples), 2u);
        ExpectLastIsWindow();
        EXPECT_EQ(Read(GR_PERF_FRAME_SLOT, kWindow), 1u);
        // The window fills up again from there.
        FrameAt(g_ms + 20, 1);
        EXPECT_EQ(Count(store.samples), 3u);
        EXPECT_EQ(Read(GR_PERF_FRAME_SLOT, kWindow), 2u);
    }
}

TEST_F(GrPerfStoreTest, TotalsAndTheClockWrapPastTwoToThe32) {
    GrPerfStoreDestroy(&store);
    g_ms = 0xFFFFF000u;  // wraps after about four seconds
    GrPerfStoreInit(&store);
    totals.slot[9] = 0xFFFFFF00u;
    totals.slot[GR_PERF_FRAME_SLOT] = 0;
    const u32 start = g_ms;
    for (u32 i = 1; i <= 600; ++i) {
        FrameAt(start + i * 1000 / 60, 0x40);
        if (i > 60) {  // the initial zero sample has left the window
            EXPECT_EQ(Count(store.samples), 61u) << i;
            EXPECT_EQ(Read(9, kWindow), 60u * 0x40) << i;
            EXPECT_EQ(Read(9, kLast), 0x40u) << i;
            EXPECT_EQ(Read(9, kAverage), 0x40u) << i;
        }
    }
    EXPECT_EQ(Read(9, kTotal), u32(0xFFFFFF00u + 600 * 0x40));
    // The frame count itself wraps too.
    totals.slot[GR_PERF_FRAME_SLOT] = 0xFFFFFFFFu;
    GrPerfStoreDestroy(&store);
    GrPerfStoreInit(&store);
    store.samples.Head()->totals[GR_PERF_FRAME_SLOT] = 0xFFFFFFFFu;
    FrameAt(g_ms + 16);
    EXPECT_EQ(Read(GR_PERF_FRAME_SLOT, kTotal), 0u);
    EXPECT_EQ(Read(GR_PERF_FRAME_SLOT, kWindow), 1u);
}

TEST_F(GrPerfStoreTest, AveragePerFrameRoundsHalfUp) {
    const struct {
        u32 amounts[3];
        u32 frames;
        u32 average;
    } cases[] = {
        {{1, 2}, 2, 2},     // 3 over 2
        {{0, 1}, 2, 1},     // 1 over 2
        {{1, 0, 0}, 3, 0},  // 1 over 3
        {{2, 2, 1}, 3, 2},  // 5 over 3
    };
    for (auto c : cases) {
        GrPerfStoreDestroy(&store);
        GrPerfStoreInit(&store);
        totals = GrPerfTotals{};
        for (u32 k = 0; k < c.frames; ++k)
            FrameAt(g_ms + 100, c.amounts[k]);
        EXPECT_EQ(Read(9, kAverage), c.average) << c.amounts[0] << c.amounts[1];
    }
}

TEST_F(GrPerfStoreTest, Misuse) {
    FrameAt(g_ms + 10);
    GrPerfTotals same = totals;
    EXPECT_PERF_FATAL(GrPerfAddSample(&store, &same), 91);  // slot 4 not incremented
    same.slot[GR_PERF_FRAME_SLOT] += 2;
    EXPECT_PERF_FATAL(GrPerfAddSample(&store, &same), 91);
    EXPECT_PERF_FATAL(GrPerfStoreCounter(&store, GR_PERF_TOTAL_SLOTS, kTotal, 0), 291);
    EXPECT_PERF_FATAL(Read(0, 5), 292);
}

TEST(GrPerfStoreMainTest, StartUpAndExitAreExplicitAndRepeatable) {
    GrPerfStoreExit();  // devices of earlier tests started it for the process
    EXPECT_DEATH(GrPerfStoreMain(), "");
    GrPerfStoreStartup();
    GrPerfStoreStartup();
    GrPerfSampleStore* s = GrPerfStoreMain();
    GrPerfTotals t{};
    t.slot[GR_PERF_FRAME_SLOT] = 1;
    GrPerfAddSample(s, &t);
    EXPECT_EQ(GrPerfNewest(s, GR_PERF_FRAME_SLOT), 1u);
    GrPerfStoreExit();
    GrPerfStoreExit();
    EXPECT_DEATH(GrPerfStoreMain(), "");
    // Later devices find the store started and the frame count in step with it.
    GrPerfTestReset();
}

}  // namespace
