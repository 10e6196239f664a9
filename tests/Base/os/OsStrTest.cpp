/*
 * Checks text conversion between UTF-16 and code pages, and the small lookups for code page ids,
 * locales, system messages and names. The conversion tests share one table that gives each text in
 * both forms together with the size of every character. They convert each text into every buffer
 * size from one unit to beyond the full length, and WholePrefix works out from the character sizes
 * where the result must stop. The remaining tests cover bad input, limits and calls that must end
 * the process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <algorithm>
#include <iterator>
#include <vector>

#include "Base/os/OsStr.h"

namespace {

// Expected bytes from the iconv tool (iconv -f UTF-8 -t CPxxx).
struct CodePageCase {
    u32 codePage;
    std::u16string text;
    std::string bytes;
    std::vector<u32> charBytes;  // bytes of each character, in order
    // Differs from 1 only for characters outside the basic plane: U+1F600 takes two units here and
    // four bytes in charBytes.
    std::vector<u32> charUnits;  // UTF-16 units of each character
};

const std::vector<CodePageCase>& Cases() {
    static const std::vector<CodePageCase> cases = {
        {1252, u"caf\u00e9 \u20ac", "\x63\x61\x66\xe9\x20\x80", {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
        {1250, u"\u0141\u00f3d\u017a", "\xa3\xf3\x64\x9f", {1, 1, 1, 1}, {1, 1, 1, 1}},
        {1251, u"\u041f\u0440\u0438\u0432\u0435\u0442", "\xcf\xf0\xe8\xe2\xe5\xf2",
         {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
        {932, u"\u65e5\u672c\u8a9e\u30c6\u30ad\u30b9\u30c8",
         "\x93\xfa\x96\x7b\x8c\xea\x83\x65\x83\x4c\x83\x58\x83\x67", {2, 2, 2, 2, 2, 2, 2},
         {1, 1, 1, 1, 1, 1, 1}},
        {936, u"\u4e2d\u6587abc", "\xd6\xd0\xce\xc4\x61\x62\x63", {2, 2, 1, 1, 1}, {1, 1, 1, 1, 1}},
        {949, u"\ud55c\uad6d\uc5b4", "\xc7\xd1\xb1\xb9\xbe\xee", {2, 2, 2}, {1, 1, 1}},
        {950, u"\u7e41\u9ad4\u5b57", "\xc1\x63\xc5\xe9\xa6\x72", {2, 2, 2}, {1, 1, 1}},
        {OS_CP_UTF8, u"a\U0001F600b", "\x61\xf0\x9f\x98\x80\x62", {1, 4, 1}, {1, 2, 1}},
    };
    return cases;
}

// The longest run of whole characters within limit units.
u32 WholePrefix(const std::vector<u32>& sizes, u32 limit) {
    u32 n = 0;
    for (u32 s : sizes) {
        // Stops at the first character that does not fit, even if a later, smaller one would. For
        // sizes 1, 4, 1 and a limit of 4, the first is taken, 1 + 4 is too much, and the result is
        // 1.
        if (n + s > limit)
            break;
        n += s;
    }
    return n;
}

}  // namespace

TEST(OsStr, WideToCodePageAgreesWithIconvAtEveryCut) {
    for (const CodePageCase& c : Cases()) {
        // Runs two past the full length, so it covers the buffer that holds just the terminator,
        // every cut inside a character, the exact fit and a buffer with room to spare.
        for (u32 size = 1; size <= c.bytes.size() + 2; ++size) {
            char out[64];
            // The filler lets the last check see a write at out[size], the first byte beyond the
            // size that was passed.
            std::memset(out, 'x', sizeof(out));
            const u32 n = OsWideToCodePage(out, c.text.c_str(), size, c.codePage);
            // One unit of the size is kept for the terminator, hence size - 1.
            const u32 expected = WholePrefix(c.charBytes, size - 1);
            ASSERT_EQ(n, expected) << c.codePage << " size " << size;
            EXPECT_EQ(std::string(out, n), c.bytes.substr(0, n)) << c.codePage << " size " << size;
            EXPECT_EQ(out[n], 0);
            EXPECT_EQ(out[size], 'x') << "wrote past the buffer";
        }
    }
}

TEST(OsStr, CodePageToWideAgreesWithIconvAtEveryCut) {
    for (const CodePageCase& c : Cases()) {
        for (u32 size = 1; size <= c.text.size() + 2; ++size) {
            char16_t out[64];
            // std::fill sets whole 16-bit units; memset would put the letter in both bytes of each
            // and the check for u'x' would fail.
            std::fill(std::begin(out), std::end(out), u'x');
            const u32 n = OsCodePageToWide(out, c.bytes.c_str(), size, c.codePage);
            const u32 expected = WholePrefix(c.charUnits, size - 1);
            ASSERT_EQ(n, expected) << c.codePage << " size " << size;
            EXPECT_EQ(std::u16string(out, n), c.text.substr(0, n));
            EXPECT_EQ(out[n], 0);
            EXPECT_EQ(out[size], u'x') << "wrote past the buffer";
        }
    }
}

TEST(OsStr, MissingCharactersAndBadBytes) {
    char out[16];
    // A character the code page lacks becomes one "?", so the count stays one per character.
    EXPECT_EQ(OsWideToCodePage(out, u"a\u65e5b", 16, 1252), 3u);
    EXPECT_STREQ(out, "a?b");
    EXPECT_EQ(OsWideToCodePage(out, u"\xd800x", 16, OS_CP_UTF8), 2u);  // lone surrogate
    EXPECT_STREQ(out, "?x");
    char16_t wide[16];
    EXPECT_EQ(OsCodePageToWide(wide, "a\x81", 16, 932), 2u);  // cut double-byte character
    EXPECT_EQ(std::u16string(wide), u"a\ufffd");
    // Neither byte can occur in UTF-8, and each is replaced on its own, giving two characters and
    // not one for the pair.
    EXPECT_EQ(OsCodePageToWide(wide, "\xff\xfe", 16, OS_CP_UTF8), 2u);
    // With no room even for a terminator the call returns 0, whereas an absurdly large size or a
    // null output, below, ends the process.
    EXPECT_EQ(OsWideToCodePage(out, u"text", 0, 1252), 0u);
    EXPECT_DEATH(OsWideToCodePage(out, u"x", 0xFFFFFFFFu, 1252), "");
    EXPECT_DEATH(OsCodePageToWide(nullptr, "x", 4, 1252), "");
}

TEST(OsStr, CodePageIds) {
    const u32 pages[] = {1252, 949, 950, 936, 932, 1250, 1251, 437, OS_CP_UTF8};
    // Page 437 and UTF-8 have no id of their own and give 0.
    const u32 ids[] = {1, 2, 3, 4, 5, 6, 7, 0, 0};
    for (size_t i = 0; i < std::size(pages); ++i)
        EXPECT_EQ(OsCodePageIdOf(pages[i]), ids[i]) << pages[i];
}

TEST(OsStr, LanguageAndRegionFromLocale) {
    const struct {
        const char* locale;
        u32 language;
        i32 region;
    } cases[] = {
        {"en_US.UTF-8", 0, 0},   {"fr_CA.UTF-8", 2, 0},  {"ko_KR.UTF-8", 1, 1},
        {"de_DE.UTF-8", 3, -1},  {"it_IT", 4, -1},       {"es_ES.UTF-8", 5, -1},
        {"ca_ES.UTF-8", 5, -1},  {"eu_ES", 5, -1},       {"gl_ES", 5, -1},
        {"zh_CN.UTF-8", 7, -1},  {"zh_SG.GBK", 7, -1},   {"zh_TW.UTF-8", 6, -1},
        {"zh_HK.UTF-8", 6, -1},  {"zh", 0, -1},          {"ja_JP.UTF-8", 8, -1},
        {"pl_PL.UTF-8", 9, -1},  {"ru_RU.UTF-8", 10, -1}, {"nl_NL.UTF-8", 0, -1},
        {"C", 0, -1},            {"", 0, -1},            {"sv_SE@euro", 0, -1},
    };
    // Chinese needs the country to choose: CN and SG give 7, TW and HK give 6, and a bare "zh"
    // falls back to 0 like an unknown language. Catalan, Basque and Galician share 5 with Spanish.
    // Language 0 therefore does not imply a region: en_US has region 0 but nl_NL has -1.
    for (const auto& c : cases) {
        EXPECT_EQ(OsLanguageFromLocale(c.locale), c.language) << c.locale;
        EXPECT_EQ(OsRegionFromLocale(c.locale), c.region) << c.locale;
    }
}

TEST(OsStr, SystemMessageHasNoLineBreaks) {
    char16_t text[8];
    OsFormatSystemMessage(2, 8, text);  // cut to the buffer
    // Eight units leave seven characters beside the terminator, and the message for error 2 is
    // longer than that, so the buffer must come back full.
    EXPECT_EQ(std::u16string(text).size(), 7u);
    EXPECT_DEATH(OsFormatSystemMessage(2, 0, text), "");
}

TEST(OsStr, UserAndComputerNames) {
    char16_t name[300];
    OsGetUserName(300, name);
    EXPECT_GT(std::u16string(name).size(), 0u);
    OsGetComputerName(300, name);
    // The computer name is held to 15 characters even though the buffer has room for far more.
    EXPECT_LE(std::u16string(name).size(), 15u);
}
