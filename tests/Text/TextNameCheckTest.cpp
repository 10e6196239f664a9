/*
 * Checks the player text functions: tidying a name in place, checking names and tags by script,
 * the scripts of each region, and the e-mail and chat checks. The checkers copy the input into a
 * caller's buffer of a given size, put # in place of a refused character and report what was
 * wrong. Name and chat checks report bits that can combine, while normalizing and the e-mail check
 * return a single code, 0 for success. The tables therefore compare the output text as well as the
 * result.
 */
#include "Text/TextNameCheck.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using std::u16string;

// Works in place: outer blanks go, inner runs shrink to one space, and each word gets a capital
// followed by small letters. A single letter or nothing gives 27, but the buffer is still tidied,
// as " x " becomes "X".
TEST(TextNameCheck, NormalizeTidiesWordsAndCountsLetters) {
    char16_t a[] = u"   jOHN  sMITH\t";
    EXPECT_EQ(GmNameNormalize(a), 0u);
    EXPECT_EQ(u16string(a), u"John Smith");
    char16_t b[] = u" x \n";
    EXPECT_EQ(GmNameNormalize(b), 27u);
    EXPECT_EQ(u16string(b), u"X");
    char16_t c[] = u"\t ";
    EXPECT_EQ(GmNameNormalize(c), 27u);
    EXPECT_EQ(u16string(c), u"");
}

// Ideographs of the demo sets: U+4F80.. set 0x40 (script 0), U+4F00.. set
// 0x10 (script 1), U+4E80.. set 0x04 (Japanese); U+9000 is in none.
TEST(TextNameCheck, NamesByScriptAndKind) {
    // Result bits seen here: 0x01 too long, 0x02 too short, 0x04 no character of the script
    // itself, 0x08 no second word in script 2, 0x10 unfit or misplaced character, 0x20 digit, 0x40
    // space. The last column is the room left. In script 2 a name may have 19 units, so the 9 of
    // "Abc Defgh" leave 10. In script 0 an ideograph counts 2 of 16, so two leave 12. In script 3,
    // U+30FC passes after kana but not after a Latin letter, and U+30FB passes between characters
    // but not at the end.
    const struct {
        u32 kind, script;
        const char16_t* in;
        u32 result;
        const char16_t* out;
        u32 left;
    } cases[] = {
        {0, 2, u"Abc Defgh", 0, u"Abc Defgh", 10},
        {0, 2, u"Abcdef", 0x08, u"Abcdef", 13},
        {0, 2, u"Ab1c Def", 0x20, u"Ab#c Def", 11},
        {0, 2, u"abc Def", 0x10, u"#bc Def", 12},
        {0, 2, u"Abcdefghijklmnopqrst", 0x09, u"Abcdefghijklmnopqrst", 0},
        {0, 2, u"Abc Def ", 0x10, u"Abc Def#", 11},
        {0, 2, u"Abc  Def", 0x10, u"Abc #Def", 11},
        {0, 2, u"Ab", 0x0A, u"Ab", 17},
        {0, 2, u"", 0x0A, u"", 19},
        {0, 2, u"Abc D\uAC00f", 0x10, u"Abc D#f", 12},
        {1, 2, u"Abcdefghijklmnopqrst Uvw", 0, u"Abcdefghijklmnopqrst Uvw", 7},
        {0, 0, u"\u4F80\u4F81", 0, u"\u4F80\u4F81", 12},
        {0, 0, u"\u4F80", 0x02, u"\u4F80", 14},
        {0, 0, u"Abcd", 0x04, u"Abcd", 12},
        {0, 0, u"\u9000\u4F80", 0x12, u"#\u4F80", 13},
        {0, 0, u"\u4F80 \u4F81", 0x40, u"\u4F80#\u4F81", 11},
        {0, 1, u"\u4F00\u5000", 0, u"\u4F00\u5000", 12},
        {0, 1, u"\u4F80\u4F00", 0x10, u"#\u4F00", 13},
        {2, 2, u"abc", 0, u"abc", 1},
        {2, 2, u"ABCD", 0, u"ABCD", 0},
        {2, 2, u"ab c", 0x50, u"ab##", 0},
        {2, 0, u"\u4F80\u4F81\u4F82\u4F83", 0, u"\u4F80\u4F81\u4F82\u4F83", 0},
        {2, 1, u"\u4F00\u4F01\u4F02\u4F03\u4F04", 0x01, u"\u4F00\u4F01\u4F02\u4F03\u4F04", 0},
        {2, 0, u"\u4F80", 0x02, u"\u4F80", 2},
        {0, 3, u"\u3042\u3044a\u30FC", 0x10, u"\u3042\u3044a#", 9},
        {0, 3, u"\u3042\u30A2\u30FC", 0, u"\u3042\u30A2\u30FC", 10},
        {0, 3, u"\u3042\u3044\u30FB", 0x10, u"\u3042\u3044#", 10},
        {0, 3, u"\u3042\u30FB\u4E80", 0, u"\u3042\u30FB\u4E80", 10},
        {0, 3, u"Abcd", 0x04, u"Abcd", 12},
        {0, 4, u"\uD55C\uAE00 12", 0, u"\uD55C\uAE00 12", 14},
        {0, 4, u"Abc Def", 0x04, u"Abc Def", 12},
        {2, 4, u"\uD55C1", 0x20, u"\uD55C#", 2},
    };
    for (const auto& c : cases) {
        char16_t out[33];
        // Starting at 99, a value no case expects, shows up a checker that fails to write its
        // outputs.
        u32 result = 99, left = 99;
        // Kind 0 is the name, 1 the long name and 2 the tag; the three share one signature, so one
        // loop runs them.
        void (*check)(char16_t*, const char16_t*, u32, u32, u32*, u32*) =
            c.kind == 0 ? GmNameCheckName : c.kind == 1 ? GmNameCheckLongName : GmNameCheckTag;
        check(out, c.in, 33, c.script, &result, &left);
        const std::string what = "kind " + std::to_string(c.kind) + " script " +
                                 std::to_string(c.script) + " case " +
                                 std::to_string(&c - cases);
        EXPECT_EQ(result, c.result) << what;
        EXPECT_EQ(u16string(out), c.out) << what;
        EXPECT_EQ(left, c.left) << what;
    }
}

TEST(TextNameCheck, LongInputIsCutInsideTheBuffer) {
    char16_t out[8];
    // Fills the buffer with a marker so that a write past the stated size can be seen.
    for (char16_t& c : out)
        c = u'?';
    u32 result, left;
    // The size counts the terminator: 5 keeps four letters and ends at out[4]. The cut itself sets
    // 0x01, though four letters are far below the maximum of 19.
    GmNameCheckName(out, u"Abcdefgh Ijk", 5, 2, &result, &left);
    EXPECT_EQ(u16string(out), u"Abcd");
    EXPECT_EQ(out[5], u'?');
    EXPECT_TRUE(result & 0x01);
    // Twelve ideographs in a 12-unit buffer: the eleven kept pass the
    // maximum of 16 at the ninth.
    const char16_t* wide = u"\u4F80\u4F81\u4F82\u4F83\u4F84\u4F85\u4F86\u4F87\u4F88\u4F89"
                           u"\u4F8A\u4F8B";
    char16_t cut[12];
    GmNameCheckName(cut, wide, 12, 0, &result, &left);
    // Eight ideographs of 2 use up the 16, so the last three of the eleven become # and report
    // 0x01 rather than 0x10.
    EXPECT_EQ(u16string(cut),
              u"\u4F80\u4F81\u4F82\u4F83\u4F84\u4F85\u4F86\u4F87###");
    EXPECT_EQ(result, 0x01u);
    EXPECT_EQ(left, 0u);
}

TEST(TextNameCheck, RegionsAndRules) {
    u32 n;
    const u32* s = GmNameRegionScripts(1, &n);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(s[0], 4u);
    EXPECT_EQ(s[1], 2u);
    s = GmNameRegionScripts(6, &n);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(s[0], 0u);
    // A region number outside the table gets script 2 alone.
    s = GmNameRegionScripts(42, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(s[0], 2u);
    // The main script is also the first entry of the region's list in the cases above: 4 for
    // region 1 and 0 for region 6.
    const u32 mains[] = {2, 4, 2, 1, 3, 0, 0, 2};
    for (i32 r = 0; r < 8; ++r)
        EXPECT_EQ(GmNameRegionMainScript(r), mains[r]) << r;
    const u32 rules[] = {0x77, 0x77, 0x3B, 0x77, 0x17, 0x77};
    for (u32 k = 0; k < 6; ++k)
        EXPECT_EQ(GmNameRules(k), rules[k]) << k;
}

TEST(TextNameCheck, Email) {
    const struct {
        const char16_t* in;
        u32 bufSize, flags, result;
        const char16_t* out;
    } cases[] = {
        {u"Some.One@Example.com", 64, 0, 0, u"some.one@example.com"},
        {u"@example.com", 64, 0, 27, u"@example.com"},
        {u"a..b@example.com", 64, 0, 28, u"a.#b@example.com"},
        {u"a@b@example.com", 64, 0, 28, u"a@b#example.com"},
        {u"someone@example", 64, 0, 27, u"someone@example"},
        {u"someone@example", 64, 2, 0, u"someone@example"},
        {u"someone@example.co-", 64, 0, 28, u"someone@example.co#"},
        {u"a+b@x.com", 64, 0, 0, u"a+b@x.com"},
        {u"ab@x+y.com", 64, 0, 28, u"ab@x#y.com"},
        {u"a b@x.com", 64, 0, 28, u"a#b@x.com"},
        {u"a\u00E9b@x.com", 64, 0, 28, u"a#b@x.com"},
        {u"ab\\x.com", 64, 4, 0, u"ab\\x.com"},
        {u"a;b@x.com", 64, 0, 28, u"a#b@x.com"},
        {u"a;b@x.com", 64, 4, 0, u"a;b@x.com"},
        {u"someone@example.com", 8, 0, 30, u"someone"},
        {u"a@b.c", 6, 0, 0, u"a@b.c"},
        {u"", 8, 0, 27, u""},
    };
    for (const auto& c : cases) {
        char16_t out[64];
        EXPECT_EQ(GmEmailCheck(out, c.in, c.bufSize, c.flags), c.result)
            << std::string(c.in, c.in + std::char_traits<char16_t>::length(c.in));
        EXPECT_EQ(u16string(out), c.out);
    }
    EXPECT_EQ(GmEmailCharAllowed(u'_', 0), 1u);
    EXPECT_EQ(GmEmailCharAllowed(u'\\', 0), 0u);
    EXPECT_EQ(GmEmailCharAllowed(u'\\', 4), 1u);
    EXPECT_EQ(GmEmailCharAllowed(0xE9, 4), 0u);
}

TEST(TextNameCheck, Chat) {
    // Bit 0x01 reports a cut, 0x02 a control character and 0x08 a character outside the chosen
    // set. Unrestricted lifts the set check but not the control check: U+0001 still becomes #
    // while the Hangul after it stays. U+0080 counts as a control character even in set 7, which
    // keeps U+00E9.
    const struct {
        const char16_t* in;
        u32 bufSize, set;
        bool unrestricted;
        u32 bits;
        const char16_t* out;
    } cases[] = {
        {u"hello, world", 122, 0, false, 0, u"hello, world"},
        {u"hi \uAC00", 122, 0, false, 0x08, u"hi #"},
        {u"a\x01" u"b", 122, 0, false, 0x02, u"a#b"},
        {u"a\x01\uAC00", 122, 0, true, 0x02, u"a#\uAC00"},
        {u"\uAC00", 122, 1, false, 0, u"\uAC00"},
        {u"\uAC00\u3042", 122, 9, false, 0x08, u"##"},
        {u"\u4E00\u4F80\u9000", 122, 1, false, 0x08, u"\u4E00##"},
        {u"\u4F80\u9000", 122, 5, false, 0x08, u"\u4F80#"},
        {u"\u4F80\uAC00\u00E9", 122, 7, false, 0, u"\u4F80\uAC00\u00E9"},
        {u"a\u0080b", 122, 7, false, 0x02, u"a#b"},
        {u"abcd", 3, 0, false, 0x01, u"ab"},
        {u"\u00E9\u0100\u0391", 122, 0, false, 0, u"\u00E9\u0100\u0391"},
    };
    for (const auto& c : cases) {
        char16_t out[122];
        u32 bits = 99;
        // The return value is 138 as soon as one bit is set; the bits tell which problems were
        // met.
        EXPECT_EQ(GmChatTextCheck(out, c.in, c.bufSize, c.set, c.unrestricted, &bits),
                  c.bits ? 138u : 0u)
            << (&c - cases);
        EXPECT_EQ(bits, c.bits) << (&c - cases);
        EXPECT_EQ(u16string(out), c.out) << (&c - cases);
    }
}

TEST(TextNameCheckDeathTest, BadArgumentsAreProgrammingErrors) {
    char16_t out[4];
    u32 r, l;
    // Scripts run from 0 to 4, so 5 is the first invalid one. A zero size leaves no room even for
    // the terminator.
    EXPECT_DEATH(GmNameCheckName(out, u"Ab", 4, 5, &r, &l), "");
    EXPECT_DEATH(GmNameCheckTag(out, u"Ab", 0, 2, &r, &l), "");
    EXPECT_DEATH(GmEmailCheck(out, nullptr, 4, 0), "");
}

}  // namespace
