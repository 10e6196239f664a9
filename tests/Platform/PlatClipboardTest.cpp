/*
 * Sets UTF-16 text, one character of it a surrogate pair, and reads it back until another set
 * replaces it.
 */
#include <gtest/gtest.h>

#include "Platform/PlatClipboard.h"

TEST(PlatClipboard, HoldsTheLastTextSet) {
    EXPECT_EQ(PlatClipboardGetText(), u"");
    ASSERT_TRUE(PlatClipboardSetText(u"first \x3042\xD83D\xDE00"));
    EXPECT_EQ(PlatClipboardGetText(), u"first \x3042\xD83D\xDE00");
    ASSERT_TRUE(PlatClipboardSetText(u""));
    EXPECT_EQ(PlatClipboardGetText(), u"");
}
