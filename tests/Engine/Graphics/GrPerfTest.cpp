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
        GrPerfAdd(12, amount);
        g_ms += ms;
        GrPerfFrameTick();
    }
};

TEST_F(GrPerfTest, SteadyFiftyFramesASecond) {
    EXPECT_EQ(GrPerfGetCounter(GR_PERF_FRAMES, GR_PERF_AVERAGE), 0u);  // no frame yet
    for (u32 i = 0; i < 200; ++i) {
        Frame(20, 10);
        if (i < 60)
            continue;
        u32 window = GrPerfGetCounter(GR_PERF_FRAMES, GR_PERF_WINDOW);
        EXPECT_TRUE(window == 50 || window == 51) << window;
        EXPECT_EQ(GrPerfGetCounter(GR_PERF_FRAMES, GR_PERF_AVERAGE), 1u);
    }
    EXPECT_EQ(GrPerfGetCounter(12, GR_PERF_LAST_FRAME), 10u);
    EXPECT_EQ(GrPerfGetCounter(12, GR_PERF_AVERAGE), 10u);
    EXPECT_EQ(GrPerfGetCounter(12, GR_PERF_TOTAL), 2000u);
    GrPerfAdd(12, 3);
    EXPECT_EQ(GrPerfGetCounter(12, GR_PERF_CURRENT), 3u);
    EXPECT_EQ(GrPerfGetCounter(12, GR_PERF_TOTAL), 2000u);
}

TEST_F(GrPerfTest, AveragesRoundToNearest) {
    Frame(300, 1);
    Frame(300, 2);
    Frame(300, 2);  // 5 over 3 frames
    EXPECT_EQ(GrPerfGetCounter(12, GR_PERF_AVERAGE), 2u);
    EXPECT_EQ(GrPerfGetCounter(12, GR_PERF_WINDOW), 5u);
    // Long frames: the window keeps the newest snapshot at least 1 s old.
    Frame(2000, 7);
    EXPECT_EQ(GrPerfGetCounter(GR_PERF_FRAMES, GR_PERF_WINDOW), 1u);
    EXPECT_EQ(GrPerfGetCounter(12, GR_PERF_AVERAGE), 7u);
}

TEST_F(GrPerfTest, Misuse) {
    const struct {
        u32 index, kind;
    } reads[] = {{18, 0}, {0, 5}};
    for (auto r : reads)
        EXPECT_DEATH(GrPerfGetCounter(r.index, r.kind), "");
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
