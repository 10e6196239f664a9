/*
 * Tests the millisecond clock, the time base that refines it with a fast counter, the timer thread
 * and the idle procedures. The clock tests swap in fake sources driven by g_mm and g_counter, so
 * time moves only when a test changes them. The timer tests run real callbacks on the timer thread
 * and watch them through atomic counters. Fake sources and listeners are global, so each test that
 * installs them takes them out at its end.
 */
#include "Base/os/ExeTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "Base/os/ExeIo.h"
#include "Base/rtl/Log.h"
#include "OsTestInit.h"
#include "Platform/PlatThread.h"

namespace {

std::atomic<u32> g_mm{0};
u32 FakeMm() {
    return g_mm.load();
}
std::atomic<u64> g_counter{0};
u64 FakeCounter() {
    return g_counter.load();
}

TEST(ExeTime, FirstValueSitsJustBeforeAWrap) {
    for (u32 t : {0u, 1u, 0x7Fu, 0x80u, 0x12345678u, 0xFFFFFF00u, 0xABCD00FFu}) {
        u32 first = t + ExeTimeOffsetFor(t);
        // Bits 16 to 30 are all set, so a wrap is at most 65536 ms away. Bit 7 of the start value
        // picks which: 0x80 gives 0x7FFFxxxx, just before the sign changes, and 0 gives
        // 0xFFFFxxxx, just before the return to zero.
        EXPECT_EQ(first & 0x7FFF0000u, 0x7FFF0000u) << t;
        EXPECT_EQ(first >> 31, ((t >> 7) & 1u) ^ 1u) << t;
    }
    ExeTimeTestSetSource(FakeMm);
    g_mm = 5000;
    u32 a = ExeTimeGetMs();
    g_mm = 5000 + 70000;  // past the wrap
    u32 b = ExeTimeGetMs();
    EXPECT_GT(i32(b - a), 0);
    // 70000 is more than 65536, so the step surely crosses the wrap, and unsigned subtraction
    // still gives the true distance.
    EXPECT_EQ(b - a, 70000u);
    ExeTimeTestSetSource(nullptr);
}

TEST(ExeTime, TimeBaseFollowsCounterAndNeverRunsBackwards) {
    ExeTimeTestSetSource(FakeMm);
    ExeTimeTestSetCounter(FakeCounter, 1000000);  // microseconds
    g_mm = 100;
    g_counter = 5000000;
    ExeTimeBase base;
    ExeTimeBaseInit(&base);
    const u32 t0 = base.baseTime;
    {
        // The counter runs 90 ms ahead (within tolerance), then jumps: the
        // resync must not fall back to the process clock behind that result.
        ExeTimeBase ahead = base;
        g_mm = 150;
        g_counter = 5000000 + 140000;
        // The counter says 140 ms and the process clock 50 ms. The gap of 90 is tolerated and the
        // counter wins.
        EXPECT_EQ(ExeTimeBaseRead(&ahead) - t0, 140u);
        g_mm = 160;
        g_counter = 5000000 + 2000000;
        // Now the counter says 2000 ms and the clock 60 ms. The counter is dropped, but 60 lies
        // behind the 140 already handed out, so 140 is repeated.
        EXPECT_EQ(ExeTimeBaseRead(&ahead) - t0, 140u);
    }
    // In step: the counter gives the sub-millisecond-free time.
    g_mm = 150;
    g_counter = 5000000 + 50400;
    EXPECT_EQ(ExeTimeBaseRead(&base) - t0, 50u);
    // Both past a second: the base moves on by one second.
    g_mm = 1300;
    g_counter = 5000000 + 1200000;
    EXPECT_EQ(ExeTimeBaseRead(&base) - t0, 1200u);
    EXPECT_EQ(base.baseTime - t0, 1000u);
    // The counter jumps ahead by 500 ms: resync to the process clock, which
    // lies behind the last result; the base holds its last value.
    g_mm = 1310;
    g_counter = 5000000 + 1810000;
    u32 jumped = ExeTimeBaseRead(&base);
    // The counter stands at 1810 ms and the process clock at 1210 ms, so the clock's value is
    // taken; it is not behind the 1200 returned before.
    EXPECT_EQ(jumped - t0, 1210u);
    g_mm = 1250;  // the process clock goes back behind the last result
    g_counter = 5000000 + 1815000;
    u32 later = ExeTimeBaseRead(&base);
    // The clock now says 1150 ms, behind the 1210 just returned. The signed difference keeps this
    // check valid across a wrap.
    EXPECT_GE(i32(later - jumped), 0);
    g_mm = 1320;
    g_counter = 5000000 + 1815000 + 5000;
    EXPECT_GE(i32(ExeTimeBaseRead(&base) - later), 0);
    ExeTimeTestSetCounter(nullptr, 0);
    ExeTimeTestSetSource(nullptr);
}

std::atomic<u32> g_calls{0};
// Adds its parameter, so started with 1 it counts its own runs.
u32 CallOnce(u32 param) {
    g_calls += param;
    return kExeTimerNever;
}

// Polls for at least 20 seconds before giving up, and returns at once when the value is already
// reached.
bool WaitFor(const std::atomic<u32>& value, u32 want) {
    for (int i = 0; i < 10000 && value.load() < want; ++i)
        PlatSleepMs(2);
    return value.load() >= want;
}

TEST(ExeTimerThread, NeverResultStaysUnscheduledUntilSetAgain) {
    OsTestInit();
    g_calls = 0;
    ExeTimer* t = nullptr;
    ExeTimerStart(&t, CallOnce, 0, 1, nullptr);
    ASSERT_TRUE(WaitFor(g_calls, 1));
    PlatSleepMs(50);
    EXPECT_EQ(g_calls.load(), 1u);
    ExeTimerSet(t, 0, 0);
    ASSERT_TRUE(WaitFor(g_calls, 2));
    ExeTimerStop(t, EXE_TIMER_WAIT);
    ExeTimer* never = nullptr;
    // The parameter 100 would show up plainly in g_calls if this timer ever ran; the count must
    // stay at 2.
    ExeTimerStart(&never, CallOnce, kExeTimerNever, 100, nullptr);
    PlatSleepMs(30);
    EXPECT_EQ(g_calls.load(), 2u);
    ExeTimerStop(never, 0);
    ExeTimerShutdown(10000);
}

std::atomic<u32> g_negative{0};
std::atomic<u32> g_warnings{0};
u32 Negative(u32) {
    ++g_negative;
    // As an unsigned number this is 4294967291; it counts as negative only when read as a signed
    // value.
    return u32(-5);
}
u32 Nudge(u32) {
    return kExeTimerNever;
}
void CountWarnings(u32 level, const char16_t* text) {
    std::u16string s(text);
    if (level == 2 && s.find(u"ExeTimer: negative sleep from") != std::u16string::npos)
        ++g_warnings;
}

TEST(ExeTimerThread, NegativeResultWaitsTwoMinutesAndWarnsOnce) {
    OsTestInit();
    g_negative = 0;
    g_warnings = 0;
    LogAddListener(CountWarnings);
    // Installed before the first timer starts, so the due time is computed from the fake clock and
    // the two minutes pass without real waiting.
    ExeTimeTestSetSource(FakeMm);
    g_mm = 1000;
    ExeTimer* t = nullptr;
    ExeTimer* nudge = nullptr;
    ExeTimerStart(&t, Negative, 0, 0, nullptr);
    ASSERT_TRUE(WaitFor(g_negative, 1));
    // Makes the timer thread go through its schedule again while the clock stands still, so the
    // check below shows that the negative timer is really left waiting.
    ExeTimerStart(&nudge, Nudge, 0, 0, nullptr);
    PlatSleepMs(30);
    EXPECT_EQ(g_negative.load(), 1u);  // not before 120 s
    g_mm = 1000 + 120000;
    ExeTimerSet(nudge, 0, 0);  // wakes the thread
    ASSERT_TRUE(WaitFor(g_negative, 2));
    EXPECT_EQ(g_warnings.load(), 1u);
    ExeTimerStop(t, EXE_TIMER_WAIT);
    ExeTimerStop(nudge, EXE_TIMER_WAIT);
    ExeTimerShutdown(10000);
    ExeTimeTestSetSource(nullptr);
    LogRemoveListener(CountWarnings);
}

std::atomic<u32> g_inside{0};
std::atomic<u32> g_done{0};
u32 Slow(u32) {
    // g_inside is set before the sleep and g_done after it, which gives the test a window of 100
    // ms to call stop while the callback is running. A stop that returned early would find g_done
    // still 0.
    g_inside = 1;
    PlatSleepMs(100);
    g_done = 1;
    return 1;
}

TEST(ExeTimerThread, StopWithWaitReturnsOnlyAfterTheRunningCallback) {
    OsTestInit();
    ExeTimer* t = nullptr;
    ExeTimerStart(&t, Slow, 0, 0, nullptr);
    ASSERT_TRUE(WaitFor(g_inside, 1));
    ExeTimerStop(t, EXE_TIMER_WAIT);
    EXPECT_EQ(g_done.load(), 1u);
    ExeTimerShutdown(10000);
}

u32 IdleA(u32, u32) {
    return 40;
}
u32 IdleB(u32 now, u32 worker) {
    // Answers 9 only if both arguments arrive unchanged, so the smallest wait also proves that the
    // time and worker number are passed on.
    return now == 7 && worker == 2 ? 9 : 1000;
}

TEST(ExeTimerIdle, RunAsksTheSmallestWaitAndRemoveTakesOne) {
    OsTestInit();
    // With no idle procedure added there is nothing to wait for, so the answer is the never value.
    EXPECT_EQ(ExeTimerIdleRun(7, 2), kExeTimerNever);
    ExeTimerAddIdle(IdleA);
    ExeTimerAddIdle(IdleB);
    // Adding the same procedure twice makes two entries. The waits are then 40, 9 and 40, and
    // after IdleB is removed two entries of 40 remain, each needing its own remove call.
    ExeTimerAddIdle(IdleA);
    EXPECT_EQ(ExeTimerIdleRun(7, 2), 9u);
    ExeTimerRemoveIdle(IdleB);
    EXPECT_EQ(ExeTimerIdleRun(7, 2), 40u);
    EXPECT_EQ(ExeTimerIdleCount(), 2u);
    ExeTimerRemoveIdle(IdleA);
    ExeTimerRemoveIdle(IdleA);
    EXPECT_EQ(ExeTimerIdleCount(), 0u);
}

}  // namespace
