/*
 * Tests the clock functions, the application's names and the path functions. FakeClocks puts two
 * globals in place of the millisecond and file time sources, so a test sets the time by assigning
 * them. The replay clock belongs to the current property context: it is started once, answers only
 * while replay mode is on, and then moves only through TimeReplayAdvance.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Base/rtl/Path.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Platform/PlatTime.h"

namespace {

u64 g_fileTime;
u32 g_ms;
u64 FakeFileTime() {
    return g_fileTime;
}
u32 FakeMs() {
    return g_ms;
}

// The cleanup sits in the destructor because a failed ASSERT leaves the test early, and fake
// sources or replay mode must not reach the next test.
struct FakeClocks {
    FakeClocks() { TimeSetSources(FakeMs, FakeFileTime); }
    ~FakeClocks() {
        TimeSetSources(nullptr, nullptr);
        TimeClearReplayMode();
    }
};

// File time of a UTC date through the C++ calendar, independent of the C library.
u64 CalendarFileTime(std::chrono::sys_seconds t) {
    // The constant is the file time of 1970-01-01, where the C++ clock counts from; a second has
    // 10000000 units of 100 ns.
    return 116444736000000000ull + u64(t.time_since_epoch().count()) * 10000000ull;
}

}  // namespace

TEST(Time, EpochOf2001) {
    using namespace std::chrono;
    FakeClocks clocks;
    // Checked first, since the expected values below count from this constant.
    EXPECT_EQ(CalendarFileTime(sys_days{2001y / 1 / 1}), TIME_EPOCH_2001);

    ASSERT_TRUE(PlatTimeFileTimeFromUtc({2001, 1, 1, 0, 0, 10}, &g_fileTime));
    EXPECT_EQ(TimeGetSeconds(), 10u);
    EXPECT_EQ(TimeGetMinutes(), 0u);

    struct Case {
        PlatUtcTime utc;
        sys_seconds t;
    } cases[] = {
        {{2001, 1, 1, 0, 1, 0}, sys_days{2001y / 1 / 1} + minutes(1)},
        {{2004, 2, 29, 23, 59, 59}, sys_days{2004y / 2 / 29} + hours(23) + minutes(59) + seconds(59)},
        {{2026, 12, 12, 16, 30, 5}, sys_days{2026y / 12 / 12} + hours(16) + minutes(30) + seconds(5)},
        {{2137, 2, 7, 6, 28, 15}, sys_days{2137y / 2 / 7} + hours(6) + minutes(28) + seconds(15)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(PlatTimeFileTimeFromUtc(c.utc, &g_fileTime));
        EXPECT_EQ(g_fileTime, CalendarFileTime(c.t));
        // The last row is the latest second that fits: 0xFFFFFFFF seconds after the start of 2001.
        u32 secs = u32((c.t - sys_seconds(sys_days{2001y / 1 / 1})).count());
        EXPECT_EQ(TimeGetSeconds(), secs);
        EXPECT_EQ(TimeGetMinutes(), secs / 60);
        EXPECT_EQ(TimeSecondsToFileTime(secs), g_fileTime);
    }
}

TEST(Time, SplitDuration) {
    struct Case {
        // Units go from 0 for seconds to 6 for years, and the largest unit that fits is used,
        // rounded down. One second short of a year, 31556925, still gives 11 months; 0xFFFFFFFF /
        // 31556926 gives 136 years.
        u32 seconds, unit, count;
    } cases[] = {{0, 0, 0},         {59, 0, 59},      {60, 1, 1},        {3599, 1, 59},     {3600, 2, 1},
                 {86400, 3, 1},     {604799, 3, 6},   {604800, 4, 1},    {2629744, 5, 1},   {31556925, 5, 11},
                 {31556926, 6, 1},  {0xFFFFFFFF, 6, 136}};
    for (const Case& c : cases) {
        TimeDuration d{};
        TimeSplitDuration(c.seconds, &d);
        EXPECT_EQ(d.unit, c.unit) << c.seconds;
        EXPECT_EQ(d.count, c.count) << c.seconds;
    }
}

TEST(Time, ReplayClockHoldsUntilAdvanced) {
    FakeClocks clocks;
    TimeRegisterSlot();
    PropContext* c = PropContextCreate(0);
    PropSetContext(c);
    g_ms = 500;
    g_fileTime = TIME_EPOCH_2001;
    EXPECT_EQ(TimeGetMs(), 500u);

    // 600000000 units of 100 ns are 60 seconds, hence the minute 1 below.
    TimeReplayStart(1000, TIME_EPOCH_2001 + 600000000ull);
    EXPECT_EQ(TimeGetMs(), 500u);  // not replaying yet
    TimeSetReplayMode();
    // The process clock moves on to show that the replayed time does not follow it.
    g_ms = 777;
    EXPECT_EQ(TimeGetMs(), 1000u);
    EXPECT_EQ(TimeGetMs(), 1000u);
    EXPECT_EQ(TimeGetMinutes(), 1u);
    EXPECT_EQ(TimeGetProcessMs(), 777u);  // never replayed
    // Advancing moves both times: 1000 + 60000 ms, and the file time from second 60 to second 120.
    EXPECT_EQ(TimeReplayAdvance(60000), 61000u);
    EXPECT_EQ(TimeGetMs(), 61000u);
    EXPECT_EQ(TimeGetSeconds(), 120u);

    // A thread without a replay clock keeps the process clock.
    PropSetContext(nullptr);
    EXPECT_EQ(TimeGetMs(), 777u);
    PropSetContext(c);
    TimeClearReplayMode();
    EXPECT_EQ(TimeGetMs(), 777u);
    // The context is detached first, so that the thread does not keep one that is destroyed.
    PropSetContext(nullptr);
    PropContextDestroy(c);
}

TEST(TimeDeath, ReplayClockMisuse) {
    FakeClocks clocks;
    TimeRegisterSlot();
    PropContext* c = PropContextCreate(0);
    PropSetContext(c);
    EXPECT_EXIT(TimeReplayAdvance(1), testing::ExitedWithCode(1), "fileTime != 0");
    // A file time of 0 marks a clock that has not been started, so it cannot be a start time.
    EXPECT_EXIT(TimeReplayStart(1, 0), testing::ExitedWithCode(1), "fileTime != 0");
    // Both calls run in the child process, so replay mode stays off in this one.
    EXPECT_EXIT((TimeSetReplayMode(), TimeGetMs()), testing::ExitedWithCode(1), "fileTime != 0");
    // Started in this process, so that the child begins with a running clock and fails on the
    // second start.
    TimeReplayStart(1, 5);
    EXPECT_EXIT(TimeReplayStart(1, 5), testing::ExitedWithCode(1), "clock->fileTime == 0");
    PropSetContext(nullptr);
    PropContextDestroy(c);
}

TEST(Time, ApplicationIdentity) {
    EXPECT_EQ(std::u16string(AppGetShortName()), u"Kv");
    EXPECT_EQ(std::u16string(AppGetName()), u"Korvanthel");
    EXPECT_EQ(AppGetBuildId(), 36670u);
}

TEST(Path, SplittingAndJoining) {
    char16_t out[64];
    struct Case {
        const char16_t* src;
        // Everything up to and including the last slash or backslash, or nothing if there is none.
        const char16_t* dir;
        // Only the last extension goes, and a dot in a directory name does not count: "/x.d/name"
        // stays whole.
        const char16_t* noExt;
        // Replaces the last extension or adds one; the dot is supplied if the argument lacks it.
        const char16_t* setExt;      // with "dat"
        // Added only where the name has no extension yet.
        const char16_t* defaultExt;  // with ".ini"
    } cases[] = {
        {u"/a/b/c.txt", u"/a/b/", u"/a/b/c", u"/a/b/c.dat", u"/a/b/c.txt"},
        {u"a\\b\\c.tar.gz", u"a\\b\\", u"a\\b\\c.tar", u"a\\b\\c.tar.dat", u"a\\b\\c.tar.gz"},
        {u"/x.d/name", u"/x.d/", u"/x.d/name", u"/x.d/name.dat", u"/x.d/name.ini"},
        {u"name", u"", u"name", u"name.dat", u"name.ini"},
        {u"/dir/", u"/dir/", u"/dir/", u"/dir/.dat", u"/dir/.ini"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(PathGetDir(out, c.src, 64));
        EXPECT_EQ(std::u16string(out), c.dir);
        ASSERT_TRUE(PathRemoveExt(out, c.src, 64));
        EXPECT_EQ(std::u16string(out), c.noExt);
        ASSERT_TRUE(PathSetExt(out, c.src, u"dat", 64));
        EXPECT_EQ(std::u16string(out), c.setExt);
        ASSERT_TRUE(PathSetDefaultExt(out, c.src, u".ini", 64));
        EXPECT_EQ(std::u16string(out), c.defaultExt);
    }
    struct Join {
        // A separator is added only if the directory is not empty and does not end in one of
        // either kind. A name that starts with a slash replaces the directory.
        const char16_t *dir, *name, *want;
    } joins[] = {{u"/a", u"b", u"/a/b"}, {u"/a/", u"b", u"/a/b"}, {u"a\\", u"b", u"a\\b"}, {u"", u"b", u"b"}, {u"/a", u"/b", u"/b"}};
    for (const Join& j : joins) {
        ASSERT_TRUE(PathJoin(out, 64, j.dir, j.name));
        EXPECT_EQ(std::u16string(out), j.want);
    }
    // The destination may be an input.
    std::u16string(u"/data").copy(out, 6);
    // The copy function of std::u16string writes no terminator, so it is set by hand after the 5
    // characters.
    out[5] = 0;
    ASSERT_TRUE(PathJoin(out, 64, out, u"file"));
    EXPECT_EQ(std::u16string(out), u"/data/file");
    // A result that does not fit is refused, never cut.
    EXPECT_FALSE(PathJoin(out, 6, u"/abc", u"d"));
    // The refused call still leaves an empty string behind.
    EXPECT_EQ(out[0], 0);
    // "/abc/d" has 6 characters, so 7 is the smallest size that holds it with the terminator.
    EXPECT_TRUE(PathJoin(out, 7, u"/abc", u"d"));

    char16_t exe[4096];
    ASSERT_TRUE(PathGetExeDir(exe, 4096));
    std::u16string dir = exe;
    EXPECT_EQ(dir.front(), u'/');
    EXPECT_EQ(dir.back(), u'/');
    // Holds only if the test program is built into a directory with this path in it.
    EXPECT_NE(dir.find(u"/tests/Base/rtl/"), std::u16string::npos);
}

TEST(PathDeath, Misuse) {
    char16_t out[8];
    // A size of 0 is fatal, while a result that is merely too long makes PathJoin return false.
    EXPECT_EXIT(PathGetDir(out, u"x", 0), testing::ExitedWithCode(1), "");
    // Unlike the directory given to PathJoin, the extension may not be the destination buffer.
    EXPECT_EXIT(PathSetExt(out, u"x", out, 8), testing::ExitedWithCode(1), "dst != extension");
}
