/*
 * Pins down the 8-bit and UTF-16 string routines: search, comparison, copying, case, hashing,
 * number parsing, UTF-8 encoding, tokens and printing. Many tests walk a table and send the same
 * row through both character widths. Where the C library gives the same meaning, strtod and
 * snprintf supply the expected result; elsewhere it is written out. The copy, encode and print
 * tests share one rule: n is the size of the destination including the terminator, a longer result
 * is cut, and n = 0 writes nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"

namespace {

// Copies value by value, which is right for ASCII, all that the callers here pass. Where char is
// signed, a byte from 0x80 would turn into a unit such as 0xFFE9.
std::u16string Widen(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

}  // namespace

TEST(Str, SearchAndLengths) {
    const char16_t* w = u"abcabc";
    EXPECT_EQ(StrLenW(w), 6u);
    // Bytes include the terminator: (6 + 1) * 2 = 14, and 3 + 1 = 4 for the 8-bit text.
    EXPECT_EQ(StrBytesW(w), 14u);
    EXPECT_EQ(StrBytesA("abc"), 4u);
    EXPECT_EQ(StrFindCharW(w, u'c'), w + 2);
    // The limit of 2 covers indexes 0 and 1, and the first 'c' is at 2.
    EXPECT_EQ(StrFindCharW(w, u'c', 2), nullptr);
    // The terminator can be searched for like any character, as with strchr.
    EXPECT_EQ(StrFindCharW(w, 0), w + 6);
    EXPECT_EQ(StrFindCharA("ab", 'z', 100), nullptr);  // stops at the terminator
    EXPECT_EQ(StrFindLastCharW(w, u'b'), w + 4);
    EXPECT_EQ(StrFindLastCharA("abc", 'z'), nullptr);
    EXPECT_EQ(StrFindW(w, u"cab"), w + 2);
    // An empty pattern matches at the start, as with strstr.
    EXPECT_EQ(StrFindW(w, u""), w);
    EXPECT_EQ(StrFindW(w, u"abcabcx"), nullptr);
    const char* a = "xxHeLLo";
    EXPECT_EQ(StrFindA(a, "hello"), nullptr);
    EXPECT_EQ(StrFindIA(a, "hello"), a + 2);
    EXPECT_EQ(StrFindIW(u"\u00C4b", u"\u00E4B"), nullptr);  // only A-Z fold
    // Only the low four bits count, so 0x1C is taken as 12.
    EXPECT_EQ(StrHexDigit(0x1C), 'C');
}

TEST(Str, ComparisonsTable) {
    struct Case {
        const char* a;
        const char* b;
        // Compares at most this many characters: "abd" and "abc" are equal under a limit of 2.
        u32 max;
        // Results are exactly -1, 0 or 1. The second one folds to lower case, which matters for
        // '_' (0x5F): it is above 'A' (0x41) but below 'a' (0x61), so the sign turns.
        int cmp, cmpI;
    } cases[] = {
        {"abc", "abc", STR_UNBOUNDED, 0, 0},
        {"ABC", "abc", STR_UNBOUNDED, -1, 0},
        {"abc", "abd", STR_UNBOUNDED, -1, -1},
        {"abd", "abc", 2, 0, 0},
        {"ab", "abc", STR_UNBOUNDED, -1, -1},
        {"abc", "ab", STR_UNBOUNDED, 1, 1},
        {"x", "y", 0, 0, 0},
        {"\x80", "a", STR_UNBOUNDED, -1, -1},  // signed bytes
        {"_", "A", STR_UNBOUNDED, 1, -1},      // '_' lies between the cases
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(StrCmpA(c.a, c.b, c.max), c.cmp);
        EXPECT_EQ(StrCmpIA(c.a, c.b, c.max), c.cmpI);
        std::u16string wa, wb;  // the same bytes as unsigned code units
        for (const char* p = c.a; *p; ++p)
            wa.push_back(static_cast<u8>(*p));
        for (const char* p = c.b; *p; ++p)
            wb.push_back(static_cast<u8>(*p));
        // As a signed byte \x80 is -128 and sorts below 'a'; as the unit 0x0080 it is 128 and
        // sorts above.
        int expectW = c.a[0] == '\x80' ? 1 : c.cmp;
        EXPECT_EQ(StrCmpW(wa.c_str(), wb.c_str(), c.max), expectW);
        EXPECT_EQ(StrCmpIW(wa.c_str(), wb.c_str(), c.max), c.a[0] == '\x80' ? 1 : c.cmpI);
    }
    EXPECT_NE(StrCmpIW(u"\u00C4", u"\u00E4"), 0);
}

TEST(Str, CopiesCutAndTerminate) {
    char16_t buf[8];
    // The filler shows which units a call has written.
    std::fill(std::begin(buf), std::end(buf), u'#');
    StrCopyW(buf, u"hello", 0);
    EXPECT_EQ(buf[0], u'#');
    StrCopyW(buf, u"hello", 1);
    EXPECT_EQ(buf[0], 0);
    // With n = 1 only the terminator fits, and the unit after it must stay as it was.
    EXPECT_EQ(buf[1], u'#');
    // The result is the number of characters stored, 7 of 11, not the length of the source.
    EXPECT_EQ(StrCopyCountW(buf, u"hello world", 8), 7u);
    EXPECT_EQ(std::u16string(buf), u"hello w");
    EXPECT_EQ(StrCopyCountW(buf, u"hi", 8), 2u);

    StrCopyLowerW(buf, u"AbC\u00C4Z", 8);
    EXPECT_EQ(std::u16string(buf), u"abc\u00C4z");
    char16_t low[] = u"ABCDEF";
    // Here too n counts a terminator, so 4 covers three characters; none is written, and the rest
    // of the text stays.
    StrLowerW(low, 4);
    EXPECT_EQ(std::u16string(low), u"abcDEF");

    char a[6];
    StrCopyA(a, "abcdefgh", sizeof(a));
    EXPECT_STREQ(a, "abcde");

    char16_t app[8] = u"abc";
    // n is the size of the whole buffer, not the room left: 3 old characters, 4 new ones and the
    // terminator make 8. The result points at the new terminator.
    char16_t* end = StrAppendW(app, u"defghij", 8);
    EXPECT_EQ(std::u16string(app), u"abcdefg");
    EXPECT_EQ(end, app + 7);
    char full[4] = {'x', 'y', 'z', 'w'};  // unterminated within n - 1
    // With no terminator in the first three characters there is no room to append: 'q' is dropped,
    // and the last element is overwritten with a terminator.
    EXPECT_EQ(StrAppendA(full, "q", 4), full + 3);
    EXPECT_STREQ(full, "xyz");

    char16_t* dup = StrDupW(u"dup");
    EXPECT_EQ(std::u16string(dup), u"dup");
    // The copy belongs to the caller and goes back through MemFree.
    MemFree(dup);
    char* dupA = StrDupA("");
    EXPECT_STREQ(dupA, "");
    MemFree(dupA);
}

TEST(Str, HexToBytesTakesExactlyTheSize) {
    const struct {
        const char16_t* text;
        bool ok;
    } cases[] = {
        {u"00aBFf", true}, {u"00aBF", false}, {u"00aBFf0", false},  {u"00aBFf00", false},
        {u"0g aBFf", false}, {u"", false},     {u" 00aBFf", false},
    };
    for (const auto& c : cases) {
        // Three bytes take exactly six hex digits, with no spaces. The bytes are compared only
        // after success, so what a failed call leaves here is not fixed by this test.
        u8 out[3] = {};
        EXPECT_EQ(StrHexToBytesW(c.text, out, 3), c.ok);
        if (c.ok) {
            EXPECT_EQ(out[0], 0x00);
            EXPECT_EQ(out[1], 0xAB);
            EXPECT_EQ(out[2], 0xFF);
        }
    }
}

TEST(Str, CaseTables) {
    // The counter is wider than a character because a char16_t would wrap from 0xFFFF to 0 and
    // never end the loop.
    for (u32 c = 0; c < 0x10000; ++c) {
        char16_t ch = static_cast<char16_t>(c);
        bool az = c >= 'A' && c <= 'Z';
        // 0xD7, 0xD8 and 0xDE are left out and map to themselves, while 0xC4 becomes 0xE4.
        bool latin = (c >= 0xC0 && c <= 0xD6) || (c >= 0xD9 && c <= 0xDD);
        ASSERT_EQ(StrCharLowerW(ch), az || latin ? c + 32 : c) << c;
        // This pair changes ASCII letters only, so 0xC4 stays 0xC4 here.
        ASSERT_EQ(StrCharLower(ch), az ? c + 32 : c) << c;
        ASSERT_EQ(StrCharUpper(ch), (c >= 'a' && c <= 'z') ? c - 32 : c) << c;
    }
    EXPECT_EQ(StrCharIsLetter(u'q'), 1);
    EXPECT_EQ(StrCharIsLetter(u'5'), 0);
    // Not the Unicode notion of a letter: 0xD7 is the multiplication sign and counts, while 0x180
    // is a Latin letter and does not.
    EXPECT_EQ(StrCharIsLetter(0xD7), 1);
    EXPECT_EQ(StrCharIsLetter(0x17F), 1);
    EXPECT_EQ(StrCharIsLetter(0x180), 0);
    EXPECT_EQ(StrCharIsLetter(0xAC00), 1);
    EXPECT_EQ(StrCharIsLetter(0xFF40), 0);

    // Index of the range that holds the character, or -1 if none does. Several rows sit on an
    // edge: 0x1F is in range 0, 0x20 in range 1, and 0xA0 in none just before 0xA1 in range 2.
    struct {
        char16_t c;
        int range;
    } ranges[] = {{0x00, 0},     {0x1F, 0},    {0x20, 1},     {0x7F, -1},    {0xA0, -1},
                  {0xA1, 2},     {0x391, 3},   {0x460, -1},   {0x20B5, 4},   {0x2100, 5},
                  {0x266A, 5},   {0x3000, 6},  {0x3094, 7},   {0x30A1, 8},   {0x3129, 9},
                  {0x3131, 10},  {0x4E00, 11}, {0x9FA6, -1},  {0xD7A3, 12},  {0xF900, 13},
                  {0xFF01, 14},  {0xFF65, 15}, {0xFF9F, 15},  {0xFFE6, 16},  {0xFFFF, -1}};
    for (const auto& r : ranges)
        EXPECT_EQ(StrCharRange(r.c), r.range) << std::hex << static_cast<u32>(r.c);
}

TEST(Str, HashesGiveTheQuotedValues) {
    EXPECT_EQ(StrHashA(""), 844963502u);
    EXPECT_EQ(StrHashW(u""), 844963502u);
    EXPECT_EQ(StrHashA("abc"), 0x34EA71C8u);
    EXPECT_EQ(StrHashW(u"abc"), 0x34EA71C8u);  // ASCII enters the same way
    // Folding goes to upper case, so the case-blind hash of any spelling equals the exact hash of
    // "ABC", not that of "abc".
    EXPECT_EQ(StrHashIW(u"abc"), StrHashW(u"ABC"));
    EXPECT_EQ(StrHashIW(u"aBc"), StrHashIW(u"AbC"));
    EXPECT_NE(StrHashW(u"abc"), StrHashW(u"ABC"));
    EXPECT_EQ(StrHashW(u"abcdef", 3), StrHashW(u"abc"));
    // A limit of 0 takes in no characters and gives the value of the empty text.
    EXPECT_EQ(StrHashA("abc", 0), 844963502u);
    // Bytes from 0x80 enter sign-extended, unlike the same UTF-16 unit.
    EXPECT_NE(StrHashA("\xE4"), StrHashW(u"\u00E4"));
}

TEST(Str, NumberParsingFollowsTheCLibrary) {
    // strtol / strtoul on this machine have 64-bit longs; the expected values
    // below are the 32-bit ones.
    struct Case {
        const char* text;
        // Signed value with the base taken from the prefix, like strtol with base 0: "010" is
        // octal 8 and "+0x1F!" is 31. Too large values stop at the ends of the 32-bit range.
        i32 autoValue;
        // Characters consumed, including spaces and sign: "  42z" uses 4. In "0x" no digit follows
        // the prefix, so only the zero counts.
        u32 autoUsed;
        // Unsigned value in base 16. A minus sign negates modulo 2^32, so "-17" gives 0xFFFFFFE9.
        u32 hex;
        // Unsigned value in base 10, where a leading zero has no meaning. Overflow is judged
        // before the sign is applied: 2147483649 fits, and negated it is 2^32 - 2147483649 =
        // 0x7FFFFFFF.
        u32 dec;
        // Can be less than with the detected base: "+0x1F!" stops at the x after 2 characters.
        u32 decUsed;
    } cases[] = {
        {"  42z", 42, 4, 0x42, 42, 4},
        {"-17", -17, 3, 0u - 0x17, 0u - 17, 3},
        {"+0x1F!", 31, 5, 0x1F, 0, 2},
        {"010", 8, 3, 0x10, 10, 3},
        {"0x", 0, 1, 0, 0, 1},
        {"xyz", 0, 0, 0, 0, 0},
        {"2147483648", INT32_MAX, 10, 0xFFFFFFFF, 2147483648u, 10},
        {"-2147483649", INT32_MIN, 11, 0xFFFFFFFF, 0x7FFFFFFF, 11},
        {"4294967295", INT32_MAX, 10, 0xFFFFFFFF, 0xFFFFFFFF, 10},
        {"99999999999", INT32_MAX, 11, 0xFFFFFFFF, 0xFFFFFFFF, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* endA;
        EXPECT_EQ(StrToIntA(c.text, &endA), c.autoValue);
        EXPECT_EQ(static_cast<u32>(endA - c.text), c.autoUsed);
        // The unsigned forms agree with the C library wherever 32 bits suffice.
        EXPECT_EQ(StrToUIntA(c.text, nullptr, 10), c.dec);
        std::u16string w = Widen(c.text);
        const char16_t* endW;
        EXPECT_EQ(StrToIntAutoW(w.c_str(), &endW), c.autoValue);
        EXPECT_EQ(static_cast<u32>(endW - w.c_str()), c.autoUsed);
        EXPECT_EQ(StrToIntW(w.c_str(), &endW, 16), c.hex);
        EXPECT_EQ(StrToIntW(w.c_str(), &endW, 10), c.dec);
        EXPECT_EQ(static_cast<u32>(endW - w.c_str()), c.decUsed);
    }
    EXPECT_EQ(StrToUIntA("zz", nullptr, 36), 35u * 36 + 35);
    // Base 1 is not a valid base and yields 0 instead of a value.
    EXPECT_EQ(StrToUIntA("12", nullptr, 1), 0u);

    // The rows include overflow to infinity (1e400), a hexadecimal float (0x1p4 is 16) and a
    // comma, which ends the number in the default C locale.
    for (const char* text : {"3.25xyz", "  -1e3", ".5", "1e400", "0x1p4", "inf", "nan", "abc", "1,5"}) {
        SCOPED_TRACE(text);
        char* endC;
        double expect = std::strtod(text, &endC);
        std::u16string w = Widen(text);
        const char16_t* endW;
        double got = StrToFloatW(w.c_str(), &endW);
        // NaN is not equal to itself, so it needs a check of its own.
        if (std::isnan(expect))
            EXPECT_TRUE(std::isnan(got));
        else
            EXPECT_EQ(got, expect);
        // Holds for "abc" as well, where nothing is consumed and both ends stay at the start.
        EXPECT_EQ(endW - w.c_str(), endC - text);
    }
    const char16_t* end;
    EXPECT_EQ(StrToFloatW(u"2.5\u00E9", &end), 2.5);
    EXPECT_EQ(*end, u'\u00E9');
}

// Each UTF-16 unit is encoded by itself in one to three bytes. A surrogate pair therefore takes
// six bytes, where standard UTF-8 would use one sequence of four.
TEST(Str, Utf8EncodingMatchesPythonSurrogatepass) {
    // Expected bytes from Python: text.encode("utf-8", "surrogatepass").
    struct Case {
        std::u16string text;
        const char* utf8;
    } cases[] = {
        {u"A", "\x41"},
        {u"\x7F", "\x7F"},
        {u"\x80", "\xC2\x80"},
        {u"\x7FF", "\xDF\xBF"},
        {u"\x800", "\xE0\xA0\x80"},
        {u"\x20AC", "\xE2\x82\xAC"},
        {u"\xFFFF", "\xEF\xBF\xBF"},
        {u"\xD83D\xDE00", "\xED\xA0\xBD\xED\xB8\x80"},  // a pair, unit by unit
        {u"\xD800", "\xED\xA0\x80"},                    // lone high surrogate
        {u"\xDFFF" u"A", "\xED\xBF\xBF\x41"},           // lone low surrogate
        {u"A\xDBFF\xDC00" u"B", "\x41\xED\xAF\xBF\xED\xB0\x80\x42"},
    };
    for (const Case& c : cases) {
        char out[32];
        u32 len = StrWideToUtf8(out, c.text.c_str(), sizeof(out));
        EXPECT_EQ(std::string(out, len), c.utf8);
        EXPECT_EQ(out[len], 0);
        // The bound must include the terminator, since it serves to size a buffer: for U+20AC it
        // has to be at least 3 + 1 = 4.
        EXPECT_LE(len + 1, StrUtf8MaxBytes(c.text.c_str()));
    }
    // A character that does not fit with the terminator is left out whole.
    char out[8];
    std::memset(out, '#', sizeof(out));
    EXPECT_EQ(StrWideToUtf8(out, u"\x20AC", 3), 0u);
    EXPECT_EQ(out[0], 0);
    // After 'a' three bytes are left, but U+20AC and the terminator need four. With n = 5 both
    // characters fit, and the result of 4 leaves out the terminator.
    EXPECT_EQ(StrWideToUtf8(out, u"a\x20AC", 4), 1u);
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(StrWideToUtf8(out, u"a\x20AC", 5), 4u);
    EXPECT_EQ(StrWideToUtf8(out, u"abc", 0), 0u);
    EXPECT_EQ(out[0], 'a');  // n = 0 writes nothing
}

TEST(Str, Tokens) {
    // A double quote among the delimiters turns quoting on, so that blanks between quotes belong
    // to the token.
    struct Case {
        const char16_t* text;
        const char16_t* delimiters;
        std::vector<std::u16string> tokens;
    } cases[] = {
        {u"a \"b c\"", u" \"", {u"a", u"b c"}},
        {u"a \"b c\"", u" ", {u"a", u"\"b", u"c\""}},  // quote is an ordinary character
        {u"  x  y ", u" ", {u"x", u"y"}},
        {u"\"\" z", u" \"", {u"", u"z"}},              // two quotes: an empty token
        {u"\"open end", u" \"", {u"open end"}},
        {u"", u" ", {}},
        {u"   ", u" ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + StrLenW(c.text)));
        const char16_t* cursor = c.text;
        char16_t out[32];
        std::vector<std::u16string> got;
        // The return value, not the length of the token, ends the loop, so an empty quoted token
        // is still collected.
        while (StrTokenW(&cursor, out, 32, c.delimiters))
            got.push_back(out);
        EXPECT_EQ(got, c.tokens);
        EXPECT_EQ(*cursor, 0);
    }
    // Characters beyond the buffer are consumed but not stored.
    const char16_t* cursor = u"abcdef gh";
    char16_t out[4];
    EXPECT_TRUE(StrTokenW(&cursor, out, 4, u" "));
    EXPECT_EQ(std::u16string(out), u"abc");
    // The cursor stops on the delimiter, and the next call skips it.
    EXPECT_EQ(std::u16string(cursor), u" gh");
    // With n = 0 nothing can be stored, yet the token "gh" is consumed and reported.
    EXPECT_TRUE(StrTokenW(&cursor, out, 0, u" "));
    EXPECT_EQ(*cursor, 0);
}

TEST(StrPrintf, AgreesWithTheCLibraryOnNumbers) {
    // Formats whose meaning is the same here and in glibc; both widths of the
    // engine must produce exactly what snprintf does.
    struct Case {
        const char* format;
        // Passed as long long only for ll formats and as int otherwise. The h and hh forms cut it
        // further: 70000 prints as 4464 and 300 as 44.
        long long arg;
    } cases[] = {
        {"%d", 0},          {"%d", -42},        {"%5d|", 42},      {"%-5d|", 42},
        {"%05d", -42},      {"%+d", 7},         {"% d", 7},        {"%.3d", 5},
        {"%.0d|", 0},       {"%8.3d|", -5},     {"%u", 4294967295}, {"%x", 0xBEEF},
        {"%08X", 0xBEEF},   {"%#x", 0x1F},      {"%#X", 0},        {"%#o", 8},
        {"%#.0o", 0},       {"%o", 8},          {"%-08x|", 0xAB},  {"%c", 'Q'},
        {"%3c|", 'Q'},      {"%-3c|", 'Q'},     {"%%d", 0},        {"%i", -2147483647 - 1},
        {"%hd", 70000},     {"%hhu", 300},      {"%lld", -9000000000LL}, {"%llx", 0x123456789AB},
        {"%020lld", 1},     {"[%*d]", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        char expect[64];
        char got[64];
        char16_t gotW[64];
        std::u16string fmtW = Widen(c.format);
        // Variadic arguments must have the type the format reads, so each kind of format needs its
        // own calls.
        if (std::strstr(c.format, "ll")) {
            std::snprintf(expect, sizeof(expect), c.format, c.arg);
            StrPrintfA(got, 64, c.format, c.arg);
            StrPrintfW(gotW, 64, fmtW.c_str(), c.arg);
        } else if (std::strchr(c.format, '*')) {
            // A negative width from the argument list means left-aligned: -6 and 12 print as "[12
            // ]".
            std::snprintf(expect, sizeof(expect), c.format, -6, 12);
            StrPrintfA(got, 64, c.format, -6, 12);
            StrPrintfW(gotW, 64, fmtW.c_str(), -6, 12);
        } else {
            // 4294967295 becomes -1 here, and %u reads the same bits as 4294967295 again.
            int v = static_cast<int>(c.arg);
            std::snprintf(expect, sizeof(expect), c.format, v);
            StrPrintfA(got, 64, c.format, v);
            StrPrintfW(gotW, 64, fmtW.c_str(), v);
        }
        EXPECT_STREQ(got, expect);
        EXPECT_EQ(std::u16string(gotW), Widen(expect));
    }
    char got[64], expect[64];
    for (const char* f : {"%f", "%.2f", "%10.3e", "%g", "%-8.1f|", "%+.0f"}) {
        StrPrintfA(got, 64, f, 3.14159);
        std::snprintf(expect, 64, f, 3.14159);
        EXPECT_STREQ(got, expect) << f;
        char16_t gotW[64];
        StrPrintfW(gotW, 64, Widen(f).c_str(), 3.14159);
        EXPECT_EQ(std::u16string(gotW), Widen(expect)) << f;
    }
}

TEST(StrPrintf, TextWidthsFollowTheOriginalPlatform) {
    char a[64];
    char16_t w[64];
    // 8-bit format: %s is 8-bit text, %S UTF-16; explicit h and l decide alone.
    StrPrintfA(a, 64, "[%s|%S|%hs|%ls|%hS|%lS]", "n", u"w", "h", u"l", "H", u"L");
    EXPECT_STREQ(a, "[n|w|h|l|H|L]");
    // UTF-16 format: the reverse.
    StrPrintfW(w, 64, u"[%s|%S|%hs|%ls|%hS|%lS]", u"w", "n", "h", u"l", "H", u"L");
    EXPECT_EQ(std::u16string(w), u"[w|n|h|l|H|L]");
    StrPrintfW(w, 64, u"%c%C%lc%hc", u'\x3042', 'b', u'c', 'd');
    EXPECT_EQ(std::u16string(w), u"\x3042" u"bcd");
    StrPrintfA(a, 64, "%c%C", 'a', u'\x3042');  // no 8-bit form: shown as '?'
    EXPECT_STREQ(a, "a?");
    // Text crossing widths: Latin-1 maps, wider units do not.
    StrPrintfA(a, 64, "%S", u"\x00E9\x4E00");
    EXPECT_STREQ(a, "\xE9?");
    StrPrintfW(w, 64, u"%S", "\xE9");
    EXPECT_EQ(std::u16string(w), u"\x00E9");
    // Width and precision count characters; null prints as "(null)".
    StrPrintfW(w, 64, u"[%6.3s][%-4s][%.*S]", u"abcdef", u"ab", 2, "xyz");
    // Precision cuts first and width pads afterwards: "abcdef" becomes "abc" and then gets three
    // blanks in front.
    EXPECT_EQ(std::u16string(w), u"[   abc][ab  ][xy]");
    StrPrintfA(a, 64, "%s|%S", static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr));
    EXPECT_STREQ(a, "(null)|(null)");
    // %l is 32 bits wide here, as on the original platform.
    StrPrintfA(a, 64, "%lx %ld %I64d %zu", 0xFFFFFFFFu, -1, -5LL, size_t{9});
    EXPECT_STREQ(a, "ffffffff -1 -5 9");
    // %n writes nothing; unknown conversions show as written.
    int sink = 123;
    StrPrintfA(a, 64, "a%nb%y", &sink);
    EXPECT_STREQ(a, "ab%y");
    EXPECT_EQ(sink, 123);
    // A pointer prints as 16 upper-case hex digits without a 0x prefix.
    StrPrintfA(a, 64, "%p", reinterpret_cast<void*>(0xABC));
    EXPECT_STREQ(a, "0000000000000ABC");
}

TEST(StrPrintf, CutsAndTerminates) {
    char a[16];
    std::memset(a, '#', sizeof(a));
    EXPECT_EQ(StrPrintfA(a, 0, "abc"), 0u);
    EXPECT_EQ(a[0], '#');
    // The result is the number of characters stored; snprintf would return the full length, 10.
    EXPECT_EQ(StrPrintfA(a, 10, "%s", "0123456789"), 9u);  // 10 characters into n = 10
    EXPECT_STREQ(a, "012345678");
    EXPECT_EQ(StrPrintfA(a, 10, "%s", "012345678"), 9u);  // exactly fits
    EXPECT_STREQ(a, "012345678");
    EXPECT_EQ(StrPrintfA(a, 1, "%d", 5), 0u);
    EXPECT_EQ(a[0], 0);
    char16_t w[4];
    EXPECT_EQ(StrPrintfW(w, 4, u"%08X", 0xBEEFu), 3u);
    EXPECT_EQ(std::u16string(w), u"000");
    // The width puts 999999 blanks before the digit, so the three characters that fit are all
    // blanks.
    EXPECT_EQ(StrPrintfW(w, 4, u"%1000000d", 1), 3u);  // huge width, small buffer
    EXPECT_EQ(std::u16string(w), u"   ");
}
