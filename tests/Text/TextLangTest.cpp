/*
 * Checks the language tables: the ordered language list, the text ids of language names, which
 * codes have text or voice, how regions group and which languages they offer, and which embedded
 * text variant is picked. The list is shared state that LangListBuild fills and LangListCount and
 * LangListGet read, so a test must build it before it compares the contents. The other lookups are
 * tested as plain functions of their arguments. Several cases pin the fallback to code 0, English,
 * when a language doesn't fit.
 */
#include "Text/TextLang.h"

#include <gtest/gtest.h>

#include <vector>

#include "Text/Const.h"

namespace {

// Copies the shared list as the last LangListBuild left it, so a whole ordering can be compared at
// once.
std::vector<u32> List() {
    std::vector<u32> out;
    for (u32 i = 0; i < LangListCount(); ++i)
        out.push_back(LangListGet(i));
    return out;
}

TEST(TextLang, ListPutsTheDefaultFirst) {
    // The default moves to the front and the other codes keep ascending order: with 3 first, 0, 1,
    // 2 and 4 follow.
    LangListBuild(3);
    EXPECT_EQ(List(), (std::vector<u32>{3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 17}));
    LangListBuild(17);
    EXPECT_EQ(List(), (std::vector<u32>{17, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    LangListBuild(12);  // not in the table: English first
    EXPECT_EQ(List(), (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}));
    // Leaves the shared list with English first, so the default 12 tried above does not carry
    // over.
    LangListBuild(0);
}

TEST(TextLang, Table) {
    EXPECT_EQ(LangNameTextId(0), 2563u);
    EXPECT_EQ(LangNameTextIdAlt(0), 57796u);
    EXPECT_EQ(LangNameTextId(8), 57795u);
    EXPECT_EQ(LangNameTextIdAlt(10), 58782u);
    EXPECT_EQ(LangNameTextId(17), 2572u);
    EXPECT_EQ(LangNameTextIdAlt(17), 57806u);
    // Code 11 is not in the list; both lookups then give the same id.
    EXPECT_EQ(LangNameTextId(11), 100267u);
    EXPECT_EQ(LangNameTextIdAlt(11), 100267u);
    for (u32 code : {0u, 1u, 6u, 8u, 9u, 10u, 17u})
        EXPECT_EQ(LangIsTextLanguage(code), 1u) << code;
    EXPECT_EQ(LangIsTextLanguage(7), 0u);
    // Code 7 has voice but no text, while 6, 8, 9, 10 and 17 have text but no voice.
    for (u32 code = 0; code < 18; ++code)
        EXPECT_EQ(LangIsAudioLanguage(code), code <= 5 || code == 7 ? 1u : 0u) << code;
}

TEST(TextLang, RegionsVoiceAndCodePages) {
    // (what, argument, other argument, expected)
    enum Op { SHARE, VOICE, REGION_LANG, REGION_COUNT, VARIANT };
    // One table serves five functions. In the VOICE rows a code without voice takes the system's
    // language, and 0 if that has none either: (9, 3) gives 3, but (9, 8) gives 0. In the SHARE
    // rows region 7 does not share even with itself.
    const struct {
        Op op;
        i32 a, b;
        u32 want;
    } cases[] = {
        {SHARE, 1, 4, 1},     {SHARE, 5, 6, 0},     {SHARE, 5, 5, 1},
        {SHARE, 3, -2, 1},    {SHARE, 6, -2, 0},    {SHARE, 0, 7, 0},
        {SHARE, 7, 7, 0},     {SHARE, 4, 0, 1},     {SHARE, 4, 5, 0},
        // voice language of a code on a system whose language is b
        {VOICE, 8, 0, 0},     {VOICE, 7, 0, 7},     {VOICE, 9, 3, 3},
        {VOICE, 9, 8, 0},     {VOICE, 2, 8, 2},
        {REGION_LANG, 2, 9, 9}, {REGION_LANG, 2, 1, 0}, {REGION_LANG, 1, 3, 0},
        {REGION_COUNT, 2, 0, 7}, {REGION_COUNT, 0, 0, 1},
        // variant of the embedded texts: code-page class a, language b
        {VARIANT, 1, 1, 0},   {VARIANT, 1, 3, 3},   {VARIANT, 1, 5, 5},
        {VARIANT, 2, 1, 1},   {VARIANT, 3, 6, 6},   {VARIANT, 4, 7, 7},
        {VARIANT, 5, 8, 8},   {VARIANT, 6, 9, 9},   {VARIANT, 7, 10, 10},
        {VARIANT, 7, 9, 0},   {VARIANT, 0, 3, 0},   {VARIANT, 2, 2, 0},
    };
    for (const auto& c : cases) {
        u32 got = 0;
        switch (c.op) {
        case SHARE:
            got = DistrictRegionsShareGroup(c.a, c.b);
            break;
        case VOICE:
            got = LangAudioLanguageDefaultFor(u32(c.a), u32(c.b));
            break;
        case REGION_LANG:
            got = DistrictRegionLanguage(c.a, u32(c.b));
            break;
        case REGION_COUNT:
            // The count comes back through the pointer; the returned list is compared after the
            // loop.
            DistrictRegionLanguages(c.a, &got);
            break;
        case VARIANT:
            got = ConstTxtEmbVariant(u32(c.a), u32(c.b));
            break;
        }
        EXPECT_EQ(got, c.want) << c.op << " " << c.a << " " << c.b;
    }
    u32 n = 0;
    const u32* langs = DistrictRegionLanguages(2, &n);
    EXPECT_EQ(std::vector<u32>(langs, langs + n), (std::vector<u32>{0, 2, 3, 4, 5, 9, 10}));
}

TEST(TextLang, EmbeddedVariantsFallBackToEnglish) {
    // Slots without an initializer are null. Slot 0 is the fallback and slot 3 has its own text.
    const char* const row[CONST_TXT_EMB_VARIANTS] = {"OK", nullptr, nullptr, "Gut"};
    EXPECT_STREQ(ConstTxtEmbPick(row, ConstTxtEmbVariant(1, 3)), "Gut");
    EXPECT_STREQ(ConstTxtEmbPick(row, ConstTxtEmbVariant(1, 1)), "OK");  // Korean on 1252
    EXPECT_STREQ(ConstTxtEmbPick(row, ConstTxtEmbVariant(2, 1)), "OK");  // no Korean text yet
    // The program's table holds English alone.
    EXPECT_STREQ(ConstTxtEmbGet(56), "Do you want to continue?");
    // rfind with position 0 matches at the start alone, so this is a prefix test.
    EXPECT_EQ(std::string(ConstTxtEmbGet(8)).rfind("Unable To Connect\n\nKorvanthel is unable", 0),
              0u);
}

TEST(TextLangDeathTest, ListIndexAboveIsFatal) {
    // The list has twelve entries, so 11 is the last valid index.
    EXPECT_DEATH(LangListGet(12), "");
}

}  // namespace
