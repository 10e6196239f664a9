/*
 * Puts text on the clipboard and reads it back with different limits, then checks that a zero
 * limit or an array already in use ends the process.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/os/OsClipboard.h"

TEST(OsClipboard, TextIsCutToTheLimitAndAlwaysTerminated) {
    ASSERT_EQ(OsClipboardSetText(u"h\u00e9llo"), 1u);
    struct Case {
        u32 max;
        const char16_t* expect;
    } cases[] = {{1, u""}, {3, u"h\u00e9"}, {6, u"h\u00e9llo"}, {100, u"h\u00e9llo"}};
    // The limit includes the terminating zero: 3 leaves room for two characters, and 1 for none.
    for (const Case& c : cases) {
        TArray<char16_t> out;
        const u32 n = OsClipboardGetText(c.max, &out);
        ASSERT_EQ(n, out.Count());
        EXPECT_EQ(out[n - 1], 0);
        EXPECT_EQ(std::u16string(out.Ptr()), c.expect) << c.max;
    }
    ASSERT_EQ(OsClipboardSetText(u""), 1u);
    TArray<char16_t> out;
    EXPECT_EQ(OsClipboardGetText(10, &out), 1u);
}

TEST(OsClipboardDeathTest, MisuseIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TArray<char16_t> out;
    EXPECT_EXIT(OsClipboardGetText(0, &out), ::testing::ExitedWithCode(1), "OsClipboard\\(19\\)");
    // The output array must be empty on entry.
    out.Push(u'x');
    EXPECT_EXIT(OsClipboardGetText(5, &out), ::testing::ExitedWithCode(1), "OsClipboard\\(21\\)");
}
