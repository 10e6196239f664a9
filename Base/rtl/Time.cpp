/*
 * Answers time queries either from the calling thread's replay clock or from the process clocks,
 * which are an installed source or else the platform. The replay clock is used only while replay
 * mode is on and the thread has one, and it moves only through TimeReplayAdvance. Minutes, seconds
 * and Unix time are computed from the file time, so they follow a replay too. TimeReplayStart must
 * come before a replayed read or an advance, because both assert a non-zero file time.
 */
#include "Base/rtl/Time.h"

#include <atomic>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Platform/PlatTime.h"

namespace {

std::atomic<u32> s_replayMode{0};
std::atomic<TimeMsSource> s_ms{nullptr};
std::atomic<TimeFileTimeSource> s_fileTime{nullptr};

void* CreateClock() {
    // The zero fill matters: fileTime 0 marks a clock that has not started, and TimeReplayStart
    // asserts it.
    return MEMALLOC(sizeof(ReplayClock), MEM_FLAG_ZERO);
}

void DestroyClock(void* clock) {
    MemFree(clock);
}

// The thread's replay clock when playback is on and the thread has one.
ReplayClock* ReplayingClock() {
    // The initial mode 0 counts as not replaying, just like TIME_NOT_REPLAYING.
    if (s_replayMode.load(std::memory_order_relaxed) != TIME_REPLAYING)
        return nullptr;
    return static_cast<ReplayClock*>(PropGetSlot(PROP_SLOT_REPLAY_CLOCK));
}

ReplayClock* ThreadClock() {
    auto* clock = static_cast<ReplayClock*>(PropGetSlot(PROP_SLOT_REPLAY_CLOCK));
    ASSERT_MSG(clock, "thread has no replay clock");
    return clock;
}

u64 SystemFileTime() {
    TimeFileTimeSource f = s_fileTime.load(std::memory_order_relaxed);
    return f ? f() : PlatTimeGetFileTime();
}

}  // namespace

void TimeRegisterSlot() {
    PropRegisterCreate(PROP_SLOT_REPLAY_CLOCK, CreateClock);
    PropRegisterDestroy(PROP_SLOT_REPLAY_CLOCK, DestroyClock);
}

void TimeSetSources(TimeMsSource ms, TimeFileTimeSource fileTime) {
    s_ms.store(ms);
    s_fileTime.store(fileTime);
}

u32 TimeGetProcessMs() {
    TimeMsSource f = s_ms.load(std::memory_order_relaxed);
    return f ? f() : PlatTimeGetMs();
}

u32 TimeGetMs() {
    if (ReplayClock* clock = ReplayingClock()) {
        ASSERT(clock->fileTime != 0);
        return clock->ms;
    }
    return TimeGetProcessMs();
}

u64 TimeGetFileTime() {
    if (ReplayClock* clock = ReplayingClock()) {
        ASSERT(clock->fileTime != 0);
        return clock->fileTime;
    }
    return SystemFileTime();
}

u32 TimeGetMinutes() {
    // 600000000 units make a minute, and 210379680 minutes are TIME_EPOCH_2001 in that unit.
    return u32(TimeGetFileTime() / 600000000ull - 210379680ull);
}

u32 TimeGetSeconds() {
    return u32((TimeGetFileTime() - TIME_EPOCH_2001) / 10000000ull);
}

u32 TimeGetUnix() {
    // The constant is the span from 1601 to 1970 in 100-ns units.
    return u32((TimeGetFileTime() - 116444736000000000ull) / 10000000ull);
}

u64 TimeSecondsToFileTime(u32 secondsSince2001) {
    return (u64(secondsSince2001) + 12622780800ull) * 10000000ull;
}

void TimeSplitDuration(u32 seconds, TimeDuration* out) {
    static const u32 kLength[] = {1, 60, 3600, 86400, 604800, 2629744, 31556926};
    // Walks down to the largest unit that fits and drops the remainder: 90000 seconds gives unit
    // 3, count 1. Zero seconds stops at unit 0 with count 0.
    u32 unit = 6;
    while (unit > 0 && seconds < kLength[unit])
        --unit;
    out->unit = unit;
    out->count = seconds / kLength[unit];
}

void TimeReplayStart(u32 ms, u64 fileTime) {
    ReplayClock* clock = ThreadClock();
    ASSERT(fileTime != 0);
    ASSERT(clock->fileTime == 0);
    clock->fileTime = fileTime;
    clock->ms = ms;
}

u32 TimeReplayAdvance(u32 dtMs) {
    ReplayClock* clock = ThreadClock();
    ASSERT(clock->fileTime != 0);
    // A millisecond is 10000 units. The widening comes first because 500000 ms already makes
    // 5000000000 units, more than a u32 holds.
    clock->fileTime += u64(dtMs) * 10000u;
    clock->ms += dtMs;
    return clock->ms;
}

void TimeSetReplayMode() {
    s_replayMode.store(TIME_REPLAYING);
}

void TimeClearReplayMode() {
    s_replayMode.store(TIME_NOT_REPLAYING);
}

const char16_t* AppGetShortName() {
    return u"Kv";
}

const char16_t* AppGetName() {
    return u"Korvanthel";
}

u32 AppGetBuildId() {
    return 36670;
}
