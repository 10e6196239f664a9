/*
 * Checks the embedded texts, which are read by row number, and the file id sets of the manifest.
 * The text tests tie rows to the arguments their callers pass and to the crash dialog, which reads
 * its texts through a plugged-in function. The manifest tests replace whole sets, from an array or
 * from text, and put the default back afterwards, because the sets are shared by the whole
 * program.
 */
#include "Text/Const.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "App/AppCrash.h"

namespace {

// Conversions of a printf format, in order ("%%" is not one).
std::string Conversions(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        out += *p;
    }
    return out;
}

TEST(ConstTxtEmb, FormatRowsTakeTheirArguments) {
    // Callers pass exactly these; any other conversion reads garbage.
    const struct {
        u32 row;
        const char* conversions;
    } rows[] = {{10, "S"}, {17, "uuu"}, {18, "uu"}, {22, "u"}, {23, "u"}, {25, "u"}, {40, "uu"},
                {50, "u"}};
    for (u32 row = 0; row < CONST_TXT_EMB_ROWS; ++row) {
        // Stays empty for a row not listed above, so a conversion added to such a row fails.
        std::string expected;
        for (const auto& r : rows)
            if (r.row == row)
                expected = r.conversions;
        EXPECT_EQ(Conversions(ConstTxtEmbGet(row)), expected) << "row " << row;
    }
}

TEST(ConstTxtEmb, RowsTheFlowsShow) {
    EXPECT_STREQ(ConstTxtEmbGet(13), "OK");
    EXPECT_STREQ(ConstTxtEmbGet(27), "Korvanthel");
    EXPECT_STREQ(ConstTxtEmbGet(41), "Uninstall Successful");
    EXPECT_STREQ(ConstTxtEmbGet(52), "Korvanthel");
    // The error windows lead with their caption.
    const struct {
        u32 row;
        const char* first;
    } captions[] = {{8, "Unable To Connect\n"},
                    {9, "Unable To Install\n"},
                    {10, "Unable To Open Archive File\n"},
                    {11, "Already Running\n"}};
    for (const auto& c : captions)
        EXPECT_EQ(std::strncmp(ConstTxtEmbGet(c.row), c.first, std::strlen(c.first)), 0) << c.row;
    // The crash dialog shows these rows once the program plugs them in.
    CrashSetTextSource(ConstTxtEmbGet, 42);
    for (u32 i = 0; i < CRASH_TEXT_COUNT; ++i)
        EXPECT_STREQ(ConstTxtEmbGet(42 + i), CrashGetText(i)) << i;
    // Unplugs the source, which would otherwise stay in place for later tests.
    CrashSetTextSource(nullptr, 0);
}

TEST(ConstTxtEmbDeathTest, RowAboveTheTableIsFatal) {
    // EXPECT_EXIT checks for an orderly exit with code 1; the empty pattern accepts any message.
    EXPECT_EXIT(ConstTxtEmbGet(61), testing::ExitedWithCode(1), "");
}

TEST(ConstManifest, DefaultSetAndText) {
    u32 count = 0;
    const u32* ids = ConstManifestGet(0, &count);
    ASSERT_GT(count, 0u);
    EXPECT_EQ(ids[0], 0x1001u);

    const u32 mine[] = {0x2000, 0x2001, 0x2002};
    ConstManifestSet(1, mine, 3);
    ids = ConstManifestGet(1, &count);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(ids[2], 0x2002u);
    // A null list drops the custom set, and the default with one id is back.
    ConstManifestSet(1, nullptr, 0);
    ConstManifestGet(1, &count);
    EXPECT_EQ(count, 1u);

    // Ids are hexadecimal, with or without 0x, parted by blanks, commas or line breaks. A text
    // without ids is valid and gives an empty set.
    const struct {
        const char* text;
        bool ok;
        u32 count;
        u32 last;
    } cases[] = {
        {"1001 0x2000,\r\n3FFF", true, 3, 0x3FFF},
        {"", true, 0, 0},
        {"  ,\n", true, 0, 0},
        {"FFFFFFFF", true, 1, 0xFFFFFFFF},
        {"100000000", false, 0, 0},  // beyond 32 bits
        {"12g4", false, 0, 0},
        {"0x", false, 0, 0},
        {"0", false, 0, 0},  // no file has id 0
        {"-5", false, 0, 0},
    };
    for (const auto& c : cases) {
        // A known set goes in first, so that a rejected text can be seen to leave it untouched.
        const u32 before[] = {0x77};
        ConstManifestSet(2, before, 1);
        EXPECT_EQ(ConstManifestSetText(2, c.text), c.ok) << c.text;
        ids = ConstManifestGet(2, &count);
        if (!c.ok) {
            ASSERT_EQ(count, 1u) << c.text;
            EXPECT_EQ(ids[0], 0x77u);
            continue;
        }
        ASSERT_EQ(count, c.count) << c.text;
        // An empty set has no last id, and count - 1 would wrap.
        if (count) {
            EXPECT_EQ(ids[count - 1], c.last) << c.text;
        }
    }
    ConstManifestSet(2, nullptr, 0);
    EXPECT_EQ(ConstManifestProgramFileId(), 0x5C9F0u);
}

}  // namespace
