/*
 * Tests the performance counters on a hand-driven clock, then the performance graphs through a
 * recording back end. In the counter half, Frame adds an amount, moves the clock and ticks, so a
 * test controls both what a frame counted and how long it took, and reads the result back by
 * counter kind. In the graph half, samples travel through a device's command buffer and are
 * inspected after a flush, while the callbacks meant for a back end are called directly.
 */
#include <gtest/gtest.h>

#include "Base/rtl/Time.h"
#include "Engine/Graphics/GrDdi.h"
#include "Engine/Graphics/GrPerf.h"

namespace {

u32 g_ms;
u32 Ms() {
    return g_ms;
}

class GrPerfTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_ms = 100000;
        TimeSetSources(&Ms, nullptr);
        GrPerfTestReset();
    }
    void TearDown() override { TimeSetSources(nullptr, nullptr); }
    // One frame of `ms` milliseconds that adds `amount` to counter 12.
    static void Frame(u32 ms, u32 amount) {
        // The amount goes in before the tick because the tick closes the frame; anything added
        // later counts for the next one.
        GrPerfAdd(12, amount);
        g_ms += ms;
        GrPerfFrameTick();
    }
};

TEST_F(GrPerfTest, SteadyFiftyFramesASecond) {
    EXPECT_EQ(GrPerfGetCounter(GR_PERF_FRAMES, GR_PERF_AVERAGE), 0u);  // no frame yet
    for (u32 i = 0; i < 200; ++i) {
        Frame(20, 10);
        // At i = 60 there are 61 frames of 20 ms, or 1220 ms, so from here on the one-second
        // window is full and spans about 1000 / 20 = 50 frames.
        if (i < 60)
            continue;
        u32 window = GrPerfGetCounter(GR_PERF_FRAMES, GR_PERF_WINDOW);
        EXPECT_TRUE(window == 50 || window == 51) << window;
        EXPECT_EQ(GrPerfGetCounter(GR_PERF_FRAMES, GR_PERF_AVERAGE), 1u);
    }
    EXPECT_EQ(GrPerfGetCounter(12, GR_PERF_LAST_FRAME), 10u);
    EXPECT_EQ(GrPerfGetCounter(12, GR_PERF_AVERAGE), 10u);
    EXPECT_EQ(GrPerfGetCounter(12, GR_PERF_TOTAL), 2000u);
    // Added after the last tick, the 3 belongs to the frame under way; the total stays at 200 * 10
    // until another tick.
    GrPerfAdd(12, 3);
    EXPECT_EQ(GrPerfGetCounter(12, GR_PERF_CURRENT), 3u);
    EXPECT_EQ(GrPerfGetCounter(12, GR_PERF_TOTAL), 2000u);
}

TEST_F(GrPerfTest, AveragesRoundToNearest) {
    Frame(300, 1);
    Frame(300, 2);
    Frame(300, 2);  // 5 over 3 frames
    // 5 / 3 is 1.67 and rounds to 2. The three frames last 900 ms together, less than the window,
    // so the sum still holds 1 + 2 + 2.
    EXPECT_EQ(GrPerfGetCounter(12, GR_PERF_AVERAGE), 2u);
    EXPECT_EQ(GrPerfGetCounter(12, GR_PERF_WINDOW), 5u);
    // Long frames: the window keeps the newest snapshot at least 1 s old.
    Frame(2000, 7);
    // The snapshot before this frame is already 2000 ms old, so the window starts there and holds
    // the last frame's 7 alone.
    EXPECT_EQ(GrPerfGetCounter(GR_PERF_FRAMES, GR_PERF_WINDOW), 1u);
    EXPECT_EQ(GrPerfGetCounter(12, GR_PERF_AVERAGE), 7u);
}

TEST_F(GrPerfTest, Misuse) {
    const struct {
        u32 index, kind;
    } reads[] = {{18, 0}, {0, 5}};
    for (auto r : reads)
        EXPECT_DEATH(GrPerfGetCounter(r.index, r.kind), "");
    // The bound runs one past the last counter to cover an index out of range. Counter 12 is
    // refused here although Frame raises it through GrPerfAdd: GrPerfAddCounter accepts a narrower
    // set.
    for (u32 i = 0; i < GR_PERF_COUNTERS + 1; ++i) {
        bool allowed = i == 2 || i == 6 || i == 7 || (i >= 14 && i <= 17);
        if (allowed) {
            u32 before = GrPerfGetCounter(i, GR_PERF_CURRENT);
            GrPerfAddCounter(i, 1);
            EXPECT_EQ(GrPerfGetCounter(i, GR_PERF_CURRENT), before + 1);
        } else {
            EXPECT_DEATH(GrPerfAddCounter(i, 1), "") << i;
        }
    }
    // Through the back ends' table too.
    GrDdiCallback<GrCbPerfAddCounter>(GrDdiGetCallbacks(), GR_CB_PERF_ADD_COUNTER)(14, 2);
    // 1 from the loop above plus 2 through the table.
    EXPECT_EQ(GrPerfGetCounter(14, GR_PERF_CURRENT), 3u);
    // A tick that skips a frame.
    GrPerfAdd(GR_PERF_FRAMES, 1);
    EXPECT_DEATH(GrPerfFrameTick(), "");
}

TEST_F(GrPerfTest, BlitWarningIsQuiet) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    GrPerfBlitWarning("x.cpp", 1, u"GrImageBlt", IMG_FMT_RGB565, IMG_FMT_DXT1, 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace

#include "Engine/Graphics/GrPerfGraph.h"
#include "tests/Engine/Graphics/GrTestUtil.h"

namespace {

const char16_t* const kNames[2] = {u"a", u"b"};
const u32 kColors[2] = {1, 2};
const float kRange[2] = {0, 10};

TEST_F(GrTest, GraphSampleOutlivesTheGraph) {
    HGrDevice d = Create();
    HGrDevice other = Create();
    GrDeviceFlush(d);
    // Drops what was recorded up to this flush, so index 0 below is the first sample performed
    // afterwards.
    GrRec().samples.clear();
    HGrPerfGraph g = GrPerfGraphCreate(u"Load", 2, kNames, kColors, kRange, 0, nullptr);
    // Read while the handle is open, since the checks need the number after the graph is closed.
    u32 id = GrIdFromHandle(GR_ID_PERF_GRAPH, g)->IdNumber();
    const u32 sample[2] = {7, 9};
    GrPerfGraphAddSample(g, sample);
    // Another device's frame-time graph posts too, then that device goes.
    GrDevicePresent(other);
    HandleClose(other);
    // The second device was created last, so the last entry is the handle just closed.
    m_handles.pop_back();
    // The graph goes before the flush: the series count is gone with it, so
    // the back end reads nothing through the info callback, but the record's
    // samples are still owned by the buffer.
    std::vector<u32> kept;
    // The hook is called for other records too, so it filters by opcode and keeps just the first
    // sample. It takes two words because this test created the graph with two series.
    GrRec().script.onRecord = [&kept](u32, u32 op, const u8* rec) {
        if (op != GR_DDI_PERF_GRAPH_SAMPLE || !kept.empty())
            return;
        const u32* words = reinterpret_cast<const GrDdiCmdPerfSample*>(rec)->samples;
        kept.assign(words, words + 2);
    };
    HandleClose(g);
    GrDeviceFlush(d);
    ASSERT_FALSE(GrRec().samples.empty());
    // With the graph closed the info callback reports no series, so the back end stored the id
    // with no words after it.
    EXPECT_EQ(GrRec().samples[0], (std::vector<u32>{id}));
    EXPECT_EQ(kept, (std::vector<u32>{7, 9}));
    // This counts entries in the log, which was not cleared along with the samples.
    EXPECT_EQ(GrRec().Opcode(GR_DDI_PERF_GRAPH_SAMPLE).size(), 2u);
}

TEST_F(GrTest, GraphCallbacksAndLimits) {
    HGrDevice d = Create();
    u32 dev = Index(d);
    // One more than the limit of 32, so the call that must die still passes an array as long as it
    // claims.
    const char16_t* labels[33];
    for (auto& l : labels)
        l = u"x";
    HGrPerfGraph g = GrPerfGraphCreate(u"Load", 2, kNames, kColors, kRange, 32, labels);
    EXPECT_DEATH(GrPerfGraphCreate(u"Load", 2, kNames, kColors, kRange, 33, labels), "");
    EXPECT_DEATH(GrPerfGraphCreate(u"Load", 0, kNames, kColors, kRange, 0, nullptr), "");
    u32 id = GrIdFromHandle(GR_ID_PERF_GRAPH, g)->IdNumber();
    auto info = GrRec().Callback<GrCbPerfGraphGetInfo>(dev, GR_CB_PERF_GRAPH_GET_INFO);
    const char16_t* title = nullptr;
    const char16_t* const* names = nullptr;
    const char16_t* const* labs = nullptr;
    const u32* colors = nullptr;
    const float* range = nullptr;
    // 9 is a filler: the checks below show that the callback overwrites both counts, even with 0
    // for an unknown id.
    u32 n = 9, m = 9, word = 0;
    info(id, &title, &n, &names, &colors, &range, &m, &labs, &word);
    EXPECT_EQ(std::u16string(title), u"Load");
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(m, 32u);
    EXPECT_EQ(std::u16string(names[1]), u"b");
    EXPECT_EQ(colors[1], 2u);
    EXPECT_EQ(range[1], 10.0f);
    EXPECT_EQ(word, 0xFFFFFFFFu);
    GrRec().Callback<GrCbPerfGraphSetWord>(dev, GR_CB_PERF_GRAPH_SET_WORD)(id, 5);
    info(id, &title, &n, &names, &colors, &range, &m, &labs, &word);
    EXPECT_EQ(word, 5u);
    n = m = 9;
    info(id + 1, &title, &n, &names, &colors, &range, &m, &labs, &word);  // never used
    EXPECT_EQ(n + m, 0u);
    n = m = 9;
    info(1000, &title, &n, &names, &colors, &range, &m, &labs, &word);
    EXPECT_EQ(n + m, 0u);
    // Reading an unknown id yields zero counts, but writing to one ends the process.
    EXPECT_DEATH(GrRec().Callback<GrCbPerfGraphSetWord>(dev, GR_CB_PERF_GRAPH_SET_WORD)(id + 1, 5),
                 "");
    HandleClose(g);
}

}  // namespace
