/*
 * Converts between calendar dates and file time, which counts 100 ns units from 1601, then
 * compares the clocks with the system's and checks the path of the running executable.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "Platform/PlatPath.h"
#include "Platform/PlatTime.h"

TEST(PlatTime, CalendarConversion) {
    struct Case {
        PlatUtcTime utc;
        uint64_t fileTime;
    } cases[] = {
        {{1601, 1, 1, 0, 0, 0}, 0},
        {{1970, 1, 1, 0, 0, 0}, 116444736000000000ull},
        {{2001, 1, 1, 0, 0, 0}, 126227808000000000ull},
        {{2001, 1, 1, 0, 0, 10}, 126227808100000000ull},
    };
    for (const Case& c : cases) {
        // Starts at 1 so that the 1601 case, whose answer is 0, proves the output was written.
        uint64_t ft = 1;
        ASSERT_TRUE(PlatTimeFileTimeFromUtc(c.utc, &ft));
        EXPECT_EQ(ft, c.fileTime);
        PlatUtcTime back{};
        ASSERT_TRUE(PlatTimeUtcFromFileTime(c.fileTime, &back));
        EXPECT_EQ(back.year, c.utc.year);
        EXPECT_EQ(back.second, c.utc.second);
    }
    uint64_t ft;
    EXPECT_FALSE(PlatTimeFileTimeFromUtc({1600, 12, 31, 23, 59, 59}, &ft));
}

TEST(PlatTime, ClocksAdvance) {
    auto sys = std::chrono::system_clock::now().time_since_epoch();
    // Microseconds times 10 gives 100 ns units; the constant is the 1970 row of the table above.
    uint64_t want = 116444736000000000ull + uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(sys).count()) * 10;
    uint64_t now = PlatTimeGetFileTime();
    EXPECT_LT(now > want ? now - want : want - now, 600000000ull);  // within a minute
    uint32_t a = PlatTimeGetMs();
    uint32_t b = PlatTimeGetMs();
    // The signed difference survives a wrap of the counter: from 0xFFFFFFFF to 1 it is 2.
    EXPECT_GE(int32_t(b - a), 0);
}

TEST(PlatPath, ExecutableIsThisTest) {
    std::string p = PlatGetExePath();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p[0], '/');
    EXPECT_NE(p.find("platform_tests"), std::string::npos);
}
