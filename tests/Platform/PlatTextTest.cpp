/*
 * Checks the conversion of UTF-8 to UTF-16: valid sequences, malformed bytes replaced by U+FFFD,
 * and output cut to a small buffer. The returned count leaves out the terminator.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/PlatText.h"

TEST(PlatText, AnsiIsUtf8) {
    struct Case {
        const char* in;
        std::u16string out;
    } cases[] = {
        {"plain", u"plain"},
        {"caf\xC3\xA9", u"caf\u00e9"},
        {"\xE2\x82\xAC", u"\u20ac"},
        {"\xF0\x9D\x84\x9E!", u"\U0001D11E!"},
        {"\xC3", u"\uFFFD"},               // cut sequence
        {"\xC0\xAF", u"\uFFFD\uFFFD"},     // overlong
        {"\xED\xA0\x80", u"\uFFFD"},       // encoded surrogate
        {"a\xFF" "b", u"a\uFFFDb"},
    };
    for (const Case& c : cases) {
        char16_t buf[16];
        EXPECT_EQ(PlatAnsiToWide(c.in, buf, 16), c.out.size()) << c.in;
        EXPECT_EQ(std::u16string(buf), c.out) << c.in;
    }
    char16_t small[3];
    EXPECT_EQ(PlatAnsiToWide("ab\xF0\x9D\x84\x9E", small, 3), 2u);  // a pair never split
    EXPECT_EQ(std::u16string(small), u"ab");
    // After "x" one unit is left before the terminator, too little for the pair, so the count is
    // 1.
    EXPECT_EQ(PlatAnsiToWide("x\xF0\x9D\x84\x9E", small, 3), 1u);
}
