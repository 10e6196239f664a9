/*
 * Drives the processor and memory self-test through its step, table and report functions. A step
 * answers 1 while results match the expected table and 0 from the first mismatch on. That state
 * lives on in the process between calls, so the tests that spoil the table or end the program do
 * so in a child process.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Base/os/ExeSelfTest.h"

TEST(ExeSelfTest, TableHoldsTheReferenceValues) {
    const u32 first[] = {0x4C3CDF18, 0x8DCF1A5B, 0x14E7F9A7, 0x5E5CF95F};
    const u32 last[] = {0x3C3FE226, 0x766C366D, 0xDE704B71};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(g_exeSelfTestExpected[i], first[i]) << i;
    // Starts at 1021 so that the three values land on indexes 1021 to 1023, the end of the table.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(g_exeSelfTestExpected[1021 + i], last[i]) << i;
    static u32 computed[1024];
    ExeSelfTestComputeReference(computed);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(computed[i], g_exeSelfTestExpected[i]) << i;
}

TEST(ExeSelfTest, SoundMachinePassesEveryCycleAndRefills) {
    // 8 fill passes, 1024 cycles of 8 blocks, then a refill and a new start.
    for (u32 i = 0; i < 8 + 8192 + 8 + 8; ++i)
        ASSERT_EQ(ExeSelfTestStep(0), 1u) << i;
    EXPECT_EQ(ExeSelfTestStep(5), 1u);
}

TEST(ExeSelfTestDeathTest, CorruptedTableIsAMalfunctionFirstSeenAtTheNinthPass) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            g_exeSelfTestExpected[0] ^= 1;
            // A large first budget still runs a single pass.
            int result = ExeSelfTestStep(100000) == 1 ? 0 : 10;
            for (int i = 0; i < 7; ++i)
                result += ExeSelfTestStep(0) == 1 ? 0 : 20;
            result += ExeSelfTestStep(0) == 0 ? 0 : 30;
            result += ExeSelfTestStep(100) == 0 ? 0 : 40;  // stays failed
            std::_Exit(result == 0 ? 7 : result);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST(ExeSelfTestDeathTest, ReportNamesTheProgramAndExitsWithOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs this test again from its start in the child, so the name is set
    // there too.
    ExeSelfTestSetName("Korvanthel", 1);
    EXPECT_EQ(ExeSelfTestGetWord(), 1u);
    EXPECT_EXIT(ExeSelfTestReport(), ::testing::ExitedWithCode(1),
                "Korvanthel detected a possible hardware malfunction\\. This may be due to a faulty "
                "or overheating processor or memory chip\\. The application will now terminate\\.");
}
