#include <gtest/gtest.h>

#include "Sound/Engine/src/SndLibCpuMeter.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace SndLibCpuMeterTest {
namespace {

uint64_t g_now = 0;

// Engine time stepped by the test.
class SndLibCpuMeterClock : public testing::Test {
protected:
    void SetUp() override {
        g_now = 5'000'000;
        SndLibOsTestSetClock([] { return g_now; });
        m.Clear();
    }
    void TearDown() override { SndLibOsTestSetClock(nullptr); }

    // One period: `busy` us of work, then `idle` us outside it.
    void Period(uint32_t busy, uint32_t idle) {
        m.Start();
        g_now += busy;
        m.Stop(95.0f);
        g_now += idle;
    }
    float Usage() const {
        float percent = -1;
        m.GetUsage(&percent);
        return percent;
    }

    SndLibCpuMeter m{};
};

TEST_F(SndLibCpuMeterClock, SteadyLoadSettlesAtItsShare) {
    struct Case {
        uint32_t busy, idle;
        float percent;
    } cases[] = {{2000, 8000, 20.0f}, {5000, 5000, 50.0f}, {0, 10000, 0.0f}, {10000, 0, 100.0f}};
    for (const Case& c : cases) {
        m.Clear();
        for (int i = 0; i < 1000; ++i)
            Period(c.busy, c.idle);
        EXPECT_NEAR(Usage(), c.percent, 0.01f) << c.busy << "/" << c.idle;
    }
}

TEST_F(SndLibCpuMeterClock, OneStopFollowsTheSmoothingFormula) {
    // From a cleared meter: P = elapsed since 0, U = busy x 100 / (P x 0.05).
    const uint32_t start = uint32_t(g_now);
    m.Start();
    EXPECT_EQ(m.running, 1);
    g_now += 3000;
    m.Stop(95.0f);
    const float d = 0.95f;
    const float p = float(start + 3000);
    const float u = 3000.0f * 100.0f / (p * (1.0f - d));
    EXPECT_EQ(m.period, p);
    EXPECT_EQ(m.usage, u);
    EXPECT_EQ(Usage(), (1.0f - d) * u);
    EXPECT_EQ(m.previousEnd, start + 3000);
    EXPECT_EQ(m.running, 0);

    // A stop without time passing since the start only decays.
    m.Start();
    m.Stop(95.0f);
    EXPECT_EQ(m.usage, d * u);
    EXPECT_EQ(m.period, d * p);
}

TEST_F(SndLibCpuMeterClock, ExcludedStretchesNest) {
    Period(1000, 9000);
    SndLibCpuMeter same = m;  // the same history
    const uint64_t t = g_now;
    // 6 ms with a nested stretch of 4 ms excluded ...
    m.Start();
    g_now += 1000;
    m.Exclude(true);
    g_now += 1000;
    m.Exclude(true);
    g_now += 1000;
    m.Exclude(false);
    EXPECT_EQ(m.excluded, 0u);  // still inside the outer stretch
    g_now += 2000;
    m.Exclude(false);
    EXPECT_EQ(m.excluded, 4000u);
    m.Exclude(false);  // unmatched: nothing
    g_now += 1000;
    m.Stop(95.0f);
    EXPECT_EQ(m.excluded, 0u);
    EXPECT_EQ(m.excludeDepth, 0u);
    // ... weigh as 2 ms of work ending at the same time.
    g_now = t + 4000;
    same.Start();
    g_now = t + 6000;
    same.Stop(95.0f);
    EXPECT_EQ(m.period, same.period);
    EXPECT_EQ(m.usage, same.usage);
    EXPECT_EQ(m.percent, same.percent);
}

TEST_F(SndLibCpuMeterClock, IgnoresExclusionsWhenIdleAndClocksGoingBack) {
    m.Exclude(true);
    EXPECT_EQ(m.excludeDepth, 0u);
    Period(2000, 8000);
    const float period = m.period;
    g_now -= 50'000;  // the clock went backwards
    m.Start();
    g_now += 1000;
    m.Stop(95.0f);
    EXPECT_EQ(m.period, 0.95f * period);  // no elapsed time added
    EXPECT_GE(Usage(), 0.0f);
    // No time at all from a cleared meter: nothing infinite.
    m.Clear();
    g_now = 0;
    m.Start();
    m.Stop(95.0f);
    EXPECT_EQ(Usage(), 0.0f);
    m.Start();
    g_now += 100;
    m.Stop(100.0f);
    EXPECT_EQ(Usage(), 0.0f);
}

}  // namespace
}  // namespace SndLibCpuMeterTest
