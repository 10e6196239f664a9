/*
 * Checks the limit that masks the detected processor features, and the parser for its text form.
 * The limit is shared state, and setting it returns the previous one, which a test has to put
 * back.
 */
#include <gtest/gtest.h>

#include "Base/rtl/CpuCaps.h"

TEST(CpuCaps, LimitMasksWhatWasFoundAndLifts) {
    const u32 before = CpuCapsLimit(CPU_ALL);
    const u32 found = CpuCaps();
    CpuCapsLimit(0);
    EXPECT_EQ(CpuCaps(), 0u);
    EXPECT_FALSE(CpuHas(CPU_SSSE3));
    // Asking for no feature is met even under a limit of none.
    EXPECT_TRUE(CpuHas(0));
    CpuCapsLimit(CPU_SSSE3 | CPU_SHA);
    EXPECT_EQ(CpuCaps(), found & (CPU_SSSE3 | CPU_SHA));
    CpuCapsLimit(CPU_ALL);
    EXPECT_EQ(CpuCaps(), found);
    CpuCapsLimit(before);
}

TEST(CpuCaps, ParsesLimitTexts) {
    const struct {
        const char* text;
        bool ok;
        u32 caps;
    } cases[] = {
        {"none", true, 0},
        {"all", true, CPU_ALL},
        {"ssse3", true, CPU_SSSE3},
        {"pclmul,sse41,avx2", true, CPU_PCLMUL | CPU_SSE41 | CPU_AVX2},
        {"sha,none", true, CPU_SHA},
        {"", false, 0},
        {"sse", false, 0},
        {"ssse3,", false, 0},
        {"SSSE3", false, 0},
    };
    for (const auto& c : cases) {
        // A marker value no case expects, to show that a refused text leaves the output untouched.
        u32 caps = 0xDEAD;
        EXPECT_EQ(CpuCapsParse(c.text, &caps), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(caps, c.caps) << c.text;
        else
            EXPECT_EQ(caps, 0xDEADu) << c.text;
    }
}
