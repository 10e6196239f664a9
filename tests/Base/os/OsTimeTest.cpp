#include <gtest/gtest.h>

#include "Base/os/OsTime.h"
#include "Base/rtl/Time.h"

TEST(OsTime, DatesAndFileTimes) {
    const struct {
        u32 year, month, weekday, day, hour, minute, second;
        u64 fileTime;
    } cases[] = {
        {1601, 1, 1, 1, 0, 0, 0, 0},
        {1900, 1, 1, 1, 0, 0, 0, 94354848000000000ull},
        {1970, 1, 4, 1, 0, 0, 0, 116444736000000000ull},
        {2001, 1, 1, 1, 0, 0, 0, TIME_EPOCH_2001},
        {2000, 2, 2, 29, 23, 59, 59, 125963423990000000ull},
    };
    for (const auto& c : cases) {
        OsDateParts parts{};
        OsFileTimeToDate(&parts, c.fileTime + 234 * 10000);
        EXPECT_EQ(parts.year, c.year);
        EXPECT_EQ(parts.month, c.month);
        EXPECT_EQ(parts.weekday, c.weekday) << c.year;
        EXPECT_EQ(parts.day, c.day);
        EXPECT_EQ(parts.hour, c.hour);
        EXPECT_EQ(parts.minute, c.minute);
        EXPECT_EQ(parts.second, c.second);
        EXPECT_EQ(parts.millisecond, 234u);
        EXPECT_EQ(OsDateToFileTime(&parts), c.fileTime) << c.year;
    }
    OsDateParts bad{2001, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_EQ(OsDateToFileTime(&bad), 0u);
    bad = {2001, 13, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(OsDateToFileTime(&bad), 0u);
}

TEST(OsTime, PackedTimes) {
    EXPECT_EQ(OsPackedTimeToFileTime(0), 94354848000000000ull);  // 1900-01-01 00:00
    OsDateParts parts{};
    OsFileTimeToDate(&parts, OsPackedTimeToFileTime((90u << 16) | 36890));  // 2001-01-01 01:30
    EXPECT_EQ(parts.year, 2001u);
    EXPECT_EQ(parts.month, 1u);
    EXPECT_EQ(parts.day, 1u);
    EXPECT_EQ(parts.hour, 1u);
    EXPECT_EQ(parts.minute, 30u);
}

TEST(OsTime, PerfCounterAdvances) {
    const u64 a = OsPerfCounter();
    EXPECT_GE(OsPerfCounter(), a);
    EXPECT_GT(OsPerfFrequency(), 0u);
}
