#include <gtest/gtest.h>

#include "Platform/PlatDisplaySdl.h"
#include "tests/Platform/display/DisplayScript.h"

TEST(PlatDisplayReal, ScriptGivesTheSameMessagesOnBothDisplays) {
    ASSERT_EQ(PlatDisplayStart(false), PlatDisplayKind::Headless);
    const auto headless = display_script::Run();
    ASSERT_EQ(PlatDisplayStart(true), PlatDisplayKind::Real);
    const auto real = display_script::Run(&headless);
    ASSERT_EQ(headless.size(), real.size());
    for (size_t i = 0; i < real.size(); ++i)
        EXPECT_EQ(display_script::Describe(headless[i].seen), display_script::Describe(real[i].seen))
            << real[i].op;
}

// A request on a window the window manager already destroyed answers with an
// error that must not end the process.
TEST(PlatDisplayReal, RequestOnAGoneWindowIsCountedNotFatal) {
    ASSERT_EQ(PlatDisplayStart(true), PlatDisplayKind::Real);
    const uint32_t before = PlatRealGoneWindowErrors();
    ASSERT_TRUE(PlatRealTestRequestOnMissingWindow());
    EXPECT_EQ(PlatRealGoneWindowErrors(), before + 1);
}
