/*
 * Covers the string routines that write into a growing TArray instead of a fixed buffer: formatted
 * printing, tokens and clipboard text. Each leaves a terminator at the end, and Count includes it.
 * Printing appends and can be repeated on one array, while the token and clipboard calls accept
 * only an empty one.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/rtl/Str.h"
#include "Base/rtl/StrBuf.h"

TEST(StrBuf, PrintfAppendsAndGrows) {
    TArray<char> s;
    EXPECT_EQ(StrBufPrintfA(&s, "%s=%d", "x", 5), 3u);
    EXPECT_EQ(s.Count(), 4u);  // the terminator counts
    EXPECT_STREQ(s.Ptr(), "x=5");
    StrBufPrintfA(&s, ";%08X", 0xBEEFu);
    EXPECT_STREQ(s.Ptr(), "x=5;0000BEEF");
    // The second call writes over the first terminator: 3 + 9 characters and one new terminator
    // make 13.
    EXPECT_EQ(s.Count(), 13u);

    // Long results take the growth path; the text must come out whole.
    std::string big(1000, 'q');
    // The result counts only what this call appended, without the terminator: 1 + 1000 + 1 + 300 =
    // 1302.
    EXPECT_EQ(StrBufPrintfA(&s, "[%s]%*d", big.c_str(), 300, 7), 1302u);
    std::string expect = "x=5;0000BEEF[" + big + "]" + std::string(299, ' ') + "7";
    EXPECT_EQ(std::string(s.Ptr()), expect);
    EXPECT_EQ(s.Count(), expect.size() + 1);

    TArray<char16_t> w;
    StrBufPrintfW(&w, u"%s|%S", u"\x3042", "b");
    StrBufPrintfW(&w, u"%c", u'!');
    EXPECT_EQ(std::u16string(w.Ptr()), u"\x3042|b!");
    EXPECT_EQ(w.Count(), 5u);

    // An array without a terminator keeps all its characters.
    TArray<char> raw;
    raw.Push('a');
    StrBufPrintfA(&raw, "b");
    EXPECT_STREQ(raw.Ptr(), "ab");
}

TEST(StrBuf, TokenArrayHasNoSizeLimit) {
    std::u16string longToken(5000, u'z');
    std::u16string text = u"  \"" + longToken + u" y\" next";
    const char16_t* cursor = text.c_str();
    TArray<char16_t> out;
    EXPECT_TRUE(StrTokenArrayW(&cursor, &out, u" \""));
    EXPECT_EQ(std::u16string(out.Ptr()), longToken + u" y");
    // Emptied between calls because a used array is fatal; the cursor keeps its place in the text.
    out.Truncate(0);
    EXPECT_TRUE(StrTokenArrayW(&cursor, &out, u" \""));
    EXPECT_EQ(std::u16string(out.Ptr()), u"next");
    out.Truncate(0);
    EXPECT_FALSE(StrTokenArrayW(&cursor, &out, u" \""));
    // Even without a token the array gets a terminator, so it can be read as an empty string.
    EXPECT_EQ(out.Count(), 1u);
    EXPECT_EQ(out[0], 0);
}

TEST(StrBuf, ClipboardRoundTripAndCut) {
    ASSERT_EQ(StrClipboardSetW(u"clip\x3042"), 1);
    TArray<char16_t> out;
    // Unlike the print functions, this count includes the terminator: 5 units + 1.
    EXPECT_EQ(StrClipboardGetW(&out, 100), 6u);
    EXPECT_EQ(std::u16string(out.Ptr()), u"clip\x3042");
    TArray<char16_t> cut;
    // The limit includes the terminator too, so 3 leaves room for two characters.
    EXPECT_EQ(StrClipboardGetW(&cut, 3), 3u);
    EXPECT_EQ(std::u16string(cut.Ptr()), u"cl");
    TArray<char16_t> one;
    EXPECT_EQ(StrClipboardGetW(&one, 1), 1u);
    EXPECT_EQ(one[0], 0);
}

TEST(StrBufDeath, NonEmptyArraysAreFatal) {
    TArray<char16_t> used;
    used.Push(u'x');
    const char16_t* cursor = u"a";
    EXPECT_EXIT(StrTokenArrayW(&cursor, &used, u" "), testing::ExitedWithCode(1), "StrBuf");
    EXPECT_EXIT(StrClipboardGetW(&used, 10), testing::ExitedWithCode(1), "StrBuf");
    TArray<char16_t> empty;
    // A limit of 0 has no room even for the terminator, so it is fatal although the array is
    // empty.
    EXPECT_EXIT(StrClipboardGetW(&empty, 0), testing::ExitedWithCode(1), "StrBuf");
}
