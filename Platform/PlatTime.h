#pragma once
// Clocks and the system's calendar conversion.
#include <cstdint>

// Milliseconds of a monotonic clock; wraps every 49.7 days.
uint32_t PlatTimeGetMs();

// Current UTC time in 100-ns units since 1601-01-01 00:00 UTC.
uint64_t PlatTimeGetFileTime();

struct PlatUtcTime {
    int year, month, day;  // month 1..12, day 1..31
    int hour, minute, second;
};
// Through the C library's own calendar conversion (timegm / gmtime_r).
// False when the date lies outside what a file time can express.
bool PlatTimeFileTimeFromUtc(const PlatUtcTime& utc, uint64_t* fileTime);
bool PlatTimeUtcFromFileTime(uint64_t fileTime, PlatUtcTime* utc);
