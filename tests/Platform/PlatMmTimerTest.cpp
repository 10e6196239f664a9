/*
 * Checks a periodic timer against the steady clock with real sleeps, so the assertions allow slack
 * for a busy machine. Callbacks report back through the user pointer or, in one test, a static
 * object; the shared fields are atomics because the test reads them while ticks may be running.
 * Kill is tried from outside during a tick, where it must wait, and from inside a tick, where
 * waiting for itself would hang.
 */
#include "Platform/PlatMmTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

void Count(uint32_t, void* user) { ++*static_cast<std::atomic<int>*>(user); }

}  // namespace

TEST(PlatMmTimer, TicksAtItsPeriod) {
    std::atomic<int> ticks{0};
    const auto start = Clock::now();
    uint32_t id = PlatMmTimerStart(10, Count, &ticks);
    ASSERT_NE(id, 0u);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Deadlines are absolute, so a late thread catches up: give a loaded
    // machine a moment for that before judging.
    int got = 0;
    double expected = 0;
    for (int i = 0; i < 200; ++i) {
        got = ticks;
        // A 10 ms period is 100 ticks a second: after 1.004 s this gives 100.4, floored to 100, so
        // counts from 98 to 102 pass.
        expected = std::chrono::duration<double>(Clock::now() - start).count() * 100;
        if (std::abs(got - std::floor(expected)) <= 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(PlatMmTimerKill(id));
    EXPECT_NEAR(got, std::floor(expected), 2.0);
    EXPECT_GE(expected, 100.0);
    // Read after the kill, so one more tick in the next 50 ms, five periods long, would show.
    const int after = ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ticks, after);
}

TEST(PlatMmTimer, KillWaitsForATickInProgress) {
    struct Slow {
        std::atomic<bool> inTick{false}, tickDone{false};
    } slow;
    uint32_t id = PlatMmTimerStart(
        5,
        [](uint32_t, void* user) {
            auto* s = static_cast<Slow*>(user);
            // Later ticks return at once, so just the first is slow.
            if (s->tickDone)
                return;
            s->inTick = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            s->tickDone = true;
        },
        &slow);
    ASSERT_NE(id, 0u);
    // Wait until the callback is inside its 200 ms sleep, so that the kill overlaps it.
    while (!slow.inTick)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(PlatMmTimerKill(id));
    EXPECT_TRUE(slow.tickDone);
    EXPECT_FALSE(PlatMmTimerKill(id));
}

TEST(PlatMmTimer, KillInsideATickReturnsAtOnce) {
    struct Self {
        std::atomic<uint32_t> id{0};
        std::atomic<int> ticks{0};
        std::atomic<bool> killed{false};
        std::atomic<double> killSeconds{-1};
    };
    static Self self;  // the tick has no user pointer here
    // A static object outlives the test body, so a repeated run must reset it.
    self.ticks = 0;
    self.killed = false;
    self.killSeconds = -1;
    uint32_t id = PlatMmTimerStart(
        5,
        [](uint32_t id, void*) {
            ++self.ticks;
            if (self.killed)
                return;
            const auto t0 = Clock::now();
            self.killed = PlatMmTimerKill(id);
            // Written last: once the waiting loop sees a value of 0 or more, killed is set too.
            self.killSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
        },
        nullptr);
    ASSERT_NE(id, 0u);
    for (int i = 0; i < 2000 && self.killSeconds < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(self.killed);
    EXPECT_LT(self.killSeconds, 0.05);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(self.ticks, 1);
    EXPECT_FALSE(PlatMmTimerKill(id));
}

TEST(PlatMmTimer, RefusesBadArgumentsAndAnswersTheThreadClass) {
    EXPECT_EQ(PlatMmTimerStart(0, Count, nullptr), 0u);
    EXPECT_EQ(PlatMmTimerStart(10, nullptr, nullptr), 0u);
    EXPECT_FALSE(PlatMmTimerKill(0));
    EXPECT_FALSE(PlatMmTimerKill(0xFFFFFFF0u));
    uint32_t index = 0;
    void* handle = PlatMmSetThreadClass("Pro Audio", &index);
    EXPECT_NE(handle, nullptr);
    EXPECT_TRUE(PlatMmRevertThreadClass(handle));
    EXPECT_EQ(PlatMmSetThreadClass(nullptr, &index), nullptr);
}
