/*
 * Converts dates to file times (100 ns steps counted from 1601) and back, and brings packed 32-bit
 * times onto the same scale. Fixed constants give the expected values first; a Python script then
 * works out the packed times independently.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "Base/os/OsTime.h"
#include "Base/rtl/Time.h"
#include "tests/TestPyRun.h"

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
        // The added 234 ms must show up in millisecond, yet the way back has to give the bare
        // c.fileTime: OsDateToFileTime leaves the milliseconds out.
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
    // Zero is the answer for a date that does not exist, here 29 February 2001 and then month 13.
    // It is also the proper result for 1601-01-01, the first case above, so zero alone does not
    // prove a bad date.
    OsDateParts bad{2001, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_EQ(OsDateToFileTime(&bad), 0u);
    bad = {2001, 13, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(OsDateToFileTime(&bad), 0u);
}

TEST(OsTime, PackedTimes) {
    EXPECT_EQ(OsPackedTimeToFileTime(0), 94354848000000000ull);  // 1900-01-01 00:00
    OsDateParts parts{};
    // The high 16 bits hold minutes of the day, the low 16 days since 1900-01-01: 90 is 01:30, and
    // 36890 is 101 years of 365 days plus 25 leap days.
    OsFileTimeToDate(&parts, OsPackedTimeToFileTime((90u << 16) | 36890));  // 2001-01-01 01:30
    EXPECT_EQ(parts.year, 2001u);
    EXPECT_EQ(parts.month, 1u);
    EXPECT_EQ(parts.day, 1u);
    EXPECT_EQ(parts.hour, 1u);
    EXPECT_EQ(parts.minute, 30u);
}

// Against the calendar of a Python oracle: the first day, a leap day and the
// last day and minute a packed time can name.
TEST(OsTime, PackedTimesAgainstTheCalendar) {
    const u32 leapDay = 38044;  // 2004-02-29
    // Days 59 and 60 are 1 and 2 March 1900, since 1900 had no leap day.
    const u32 packed[] = {0, (615u << 16) | leapDay, (1439u << 16) | 65535, (1u << 16) | 59, 60, (720u << 16) | 36524};
    std::string input;
    for (const u32 p : packed)
        input += std::to_string(p) + "\n";
    std::string out;
    ASSERT_EQ(TestPyRunArgs({std::string(TL_TEST_SOURCE_DIR) + "/tests/Base/os/packed_time_oracle.py"}, input, &out), 0);
    std::istringstream lines(out);
    for (const u32 p : packed) {
        u64 expected = 0;
        std::string date, time;
        ASSERT_TRUE(lines >> expected >> date >> time) << p;
        const u64 got = OsPackedTimeToFileTime(p);
        EXPECT_EQ(got, expected) << p;
        OsDateParts parts{};
        OsFileTimeToDate(&parts, got);
        char text[32];
        std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", parts.year, parts.month, parts.day, parts.hour,
                      parts.minute);
        EXPECT_EQ(text, date + " " + time) << p;
    }
}

TEST(OsTime, PerfCounterAdvances) {
    const u64 a = OsPerfCounter();
    // Equal readings pass, as two calls can fall within one tick.
    EXPECT_GE(OsPerfCounter(), a);
    EXPECT_GT(OsPerfFrequency(), 0u);
}
