/*
 * Converts file times to calendar dates and back with integer day arithmetic, and passes on the
 * platform's performance counter. Both directions go through a count of days since 1970-01-01,
 * shifted by kDays1601To1970 to the file time epoch. Splitting accepts any file time, while
 * OsDateToFileTime answers 0 for parts out of range.
 */
#include "Base/os/OsTime.h"

#include "Base/rtl/Assert.h"
#include "Platform/PlatSysInfo.h"

namespace {

constexpr u64 kTicksPerMs = 10000;
constexpr u64 kTicksPerDay = 864000000000ull;
constexpr i64 kDays1601To1970 = 134774;
constexpr u64 kMaxYear = 30827;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
i64 DaysFromCivil(i64 y, u32 m, u32 d) {
    // Years are counted from March, which puts the leap day last: 2024-02-29 becomes day 365 of
    // year 2023.
    y -= m <= 2;
    const i64 era = (y >= 0 ? y : y - 399) / 400;
    const u32 yoe = u32(y - era * 400);
    // (153 * month + 2) / 5 is the number of days before a month counted from March: 0, 31, 61, 92
    // and so on.
    const u32 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const u32 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the days in 400 years, 719468 the days from 0000-03-01 to 1970-01-01.
    return era * 146097 + i64(doe) - 719468;
}

void CivilFromDays(i64 z, i64* y, u32* m, u32* d) {
    z += 719468;
    const i64 era = (z >= 0 ? z : z - 146096) / 146097;
    const u32 doe = u32(z - era * 146097);
    // The corrections take out leap days before dividing by 365. On the last day of an era, 146096
    // becomes 145999 and gives year 399, not 400.
    const u32 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const u32 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const u32 mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = i64(yoe) + era * 400 + (*m <= 2);
}

bool IsLeap(u64 y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

}  // namespace

u64 OsPerfCounter() {
    const u64 counter = PlatPerfCounter();
    if (counter == 0)
        AssertFatal("QueryPerformanceCounter", "OsTime", 76);
    return counter;
}

u64 OsPerfFrequency() {
    return PlatPerfFrequency();
}

void OsFileTimeToDate(OsDateParts* out, u64 fileTime) {
    ASSERT(out);
    const u64 days = fileTime / kTicksPerDay;
    u64 rest = fileTime % kTicksPerDay;
    i64 y;
    u32 m, d;
    CivilFromDays(i64(days) - kDays1601To1970, &y, &m, &d);
    out->year = u32(y);
    out->month = m;
    out->day = d;
    out->weekday = u32((days + 1) % 7);  // 1601-01-01 was a Monday
    out->millisecond = u32((rest / kTicksPerMs) % 1000);
    rest /= kTicksPerMs * 1000;
    out->second = u32(rest % 60);
    out->minute = u32(rest / 60 % 60);
    out->hour = u32(rest / 3600);
}

void OsFileTimeToLocalDate(OsDateParts* out, u64 fileTimeUtc) {
    // The offset is asked for the instant being converted, not for the present, so daylight saving
    // follows the date. A local time before 1601 is held at 0.
    const i64 unixSeconds = i64(fileTimeUtc / 10000000ull) - kDays1601To1970 * 86400;
    const i64 offset = PlatLocalOffsetSeconds(unixSeconds) * 10000000ll;
    const i64 local = i64(fileTimeUtc) + offset;
    OsFileTimeToDate(out, local < 0 ? 0 : u64(local));
}

u64 OsDateToFileTime(const OsDateParts* parts) {
    ASSERT(parts);
    static const u32 kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const OsDateParts& p = *parts;
    // The month must be checked before it indexes kDaysIn below. The weekday is not looked at.
    if (p.year < 1601 || p.year > kMaxYear || p.month < 1 || p.month > 12 || p.day < 1)
        return 0;
    const u32 monthDays = kDaysIn[p.month - 1] + (p.month == 2 && IsLeap(p.year) ? 1 : 0);
    if (p.day > monthDays || p.hour > 23 || p.minute > 59 || p.second > 59)
        return 0;
    const i64 days = DaysFromCivil(p.year, p.month, p.day) + kDays1601To1970;
    const u64 seconds = u64(days) * 86400 + p.hour * 3600ull + p.minute * 60ull + p.second;
    return seconds * 10000000ull;
}

u64 OsPackedTimeToFileTime(u32 packed) {
    const u64 days = packed & 0xFFFF;
    const u64 minutes = packed >> 16;
    // 109207 is the days from 1601-01-01 to 1900-01-01. A packed 0x003C0001 is day 1, minute 60:
    // 1900-01-02 01:00.
    return ((days + 109207) * 1440 + minutes) * 600000000ull;
}
