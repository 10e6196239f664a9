#pragma once
// Clocks read through one indirection: while recorded events are replayed,
// a context's clock is a replay clock that the playback advances.
// Times are u32 milliseconds, compared by signed difference.
#include "Base/rtl/Types.h"

// 100-ns units from 1601-01-01 to 2001-01-01, the epoch of the system's own
// second and minute counts.
constexpr u64 TIME_EPOCH_2001 = 126227808000000000ull;

struct ReplayClock {
    u64 fileTime;  // 0 until started
    u32 ms;
};

enum : u32 {
    TIME_REPLAYING = 1,
    TIME_NOT_REPLAYING = 2,
};

// Registers the replay clock's slot functions (start-up, in slot order).
void TimeRegisterSlot();

// The process clocks behind the indirection; null restores the system's.
// For tests and for the timer module.
using TimeMsSource = u32 (*)();
using TimeFileTimeSource = u64 (*)();
void TimeSetSources(TimeMsSource ms, TimeFileTimeSource fileTime);

u32 TimeGetMs();
u32 TimeGetProcessMs();  // never replayed
u64 TimeGetFileTime();
u32 TimeGetMinutes();  // since 2001-01-01 00:00 UTC
u32 TimeGetSeconds();  // since 2001-01-01 00:00 UTC
u32 TimeGetUnix();     // seconds since 1970-01-01 00:00 UTC
u64 TimeSecondsToFileTime(u32 secondsSince2001);

struct TimeDuration {
    u32 unit;  // 0 seconds, 1 minutes, 2 hours, 3 days, 4 weeks, 5 months, 6 years
    u32 count;
};
void TimeSplitDuration(u32 seconds, TimeDuration* out);

void TimeReplayStart(u32 ms, u64 fileTime);
u32 TimeReplayAdvance(u32 dtMs);
void TimeSetReplayMode();
void TimeClearReplayMode();

// Application identity.
const char16_t* AppGetShortName();
const char16_t* AppGetName();
u32 AppGetBuildId();
