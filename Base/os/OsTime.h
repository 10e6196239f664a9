#pragma once
// System times: the performance counter and calendar dates of file times
// (100-ns units since 1601-01-01 UTC).
#include "Base/rtl/Types.h"

struct OsDateParts {
    u32 year, month, weekday, day;  // month 1..12, weekday 0 = Sunday
    u32 hour, minute, second, millisecond;
};

u64 OsPerfCounter();
u64 OsPerfFrequency();
void OsFileTimeToDate(OsDateParts* out, u64 fileTime);
void OsFileTimeToLocalDate(OsDateParts* out, u64 fileTimeUtc);
// Milliseconds are taken as 0; 0 for a date that does not exist.
u64 OsDateToFileTime(const OsDateParts* parts);
// Low 16 bits: days since 1900-01-01; high 16 bits: minutes of that day.
u64 OsPackedTimeToFileTime(u32 packed);
