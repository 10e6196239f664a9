/*
 * Sets TL_SYSTEM_VERSION to good and malformed texts and checks both the structured and the packed
 * answer. Text that is not a complete major.minor pair falls back to 6.1.
 */
#include "Platform/PlatOsVersion.h"

#include "tests/Platform/AudioTestUtil.h"

#include <gtest/gtest.h>

using audiotest::ScopedEnv;

TEST(PlatOsVersion, AnswersSixOneUnlessTheSettingSaysOtherwise) {
    struct Case {
        const char* setting;
        uint32_t major, minor;
    };
    const Case cases[] = {
        {nullptr, 6, 1}, {"5.1", 5, 1}, {"10.0", 10, 0}, {"5", 6, 1},
        {"five", 6, 1},  {"5.1x", 6, 1}, {"", 6, 1},
    };
    for (const Case& c : cases) {
        ScopedEnv env("TL_SYSTEM_VERSION", c.setting);
        PlatOsVersionInfo v = PlatOsVersionGet();
        EXPECT_EQ(v.major, c.major) << (c.setting ? c.setting : "unset");
        EXPECT_EQ(v.minor, c.minor) << (c.setting ? c.setting : "unset");
        EXPECT_FALSE(v.legacyFamily);
        uint32_t packed = PlatOsVersionPacked();
        // The low byte holds the major and the next the minor: 5.1 gives 0x0105 in the low 16
        // bits.
        EXPECT_EQ(packed & 0xFF, c.major);
        EXPECT_EQ(packed >> 8 & 0xFF, c.minor);
        EXPECT_EQ(packed & 0x80000000u, 0u);
    }
}
