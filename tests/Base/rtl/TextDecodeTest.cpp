/*
 * Checks the decoding of bytes of unknown encoding: if the whole input is valid UTF-8 it is read
 * as such, otherwise each byte becomes the unit of the same value.
 */
#include <gtest/gtest.h>

#include "Base/rtl/TextDecode.h"

TEST(TextDecode, Utf8OrLatin1) {
    struct Case {
        std::string bytes;
        std::u16string wide;
    } cases[] = {
        {"abc", u"abc"},
        {"\xC3\xA9t\xC3\xA9", u"\x00e9t\x00e9"},
        {"\xE4\xB8\xAD", u"\x4e2d"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"\xC0\xAF", u"\x00C0\x00AF"},      // overlong: not UTF-8
        {"x\xE2\x82", u"x\x00E2\x0082"},     // truncated at the end
        {"\xE9t\xE9", u"\x00e9t\x00e9"},     // 8-bit text
        {"\xF4\x90\x80\x80", u"\x00F4\x0090\x0080\x0080"},  // above U+10FFFF
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextBytesToWide(c.bytes.data(), c.bytes.size()), c.wide) << c.bytes;
    std::u16string out = u"unchanged";
    // A failed conversion leaves the caller's string alone.
    EXPECT_FALSE(TextUtf8ToWide("\xFF", 1, &out));
    EXPECT_EQ(out, u"unchanged");
}
