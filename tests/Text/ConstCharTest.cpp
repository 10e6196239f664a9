/*
 * Compares the encoded texts and table lookups for keys, times, weekly rotations and character
 * appearance with values worked out independently. Text results are word sequences, so the tests
 * encode the expected id and arguments themselves and compare the two sequences. The fixture
 * supplies the property context for the text tests, while the pure table tests run without it.
 * Most tables are probed at their first and last entries, and the death tests step just outside
 * them and look for the module's name in the message.
 */
#include "Text/ConstChar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/os/OsTime.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Platform/PlatInput.h"

namespace {

using Words = std::vector<TextWord>;

// Copies the coded words including the terminator, so that two texts are compared by content and
// not by address.
Words W(const TextWord* coded) {
    return Words(coded, coded + TextCodedLen(coded) + 1);
}

// The context is made current for the test and detached again before it is destroyed. The teardown
// also puts back the US layout, because the key name test switches to the German one and the
// setting would otherwise carry over into later tests.
class ConstChar : public testing::Test {
protected:
    void SetUp() override {
        TextRegisterSlot();
        m_ctx = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(m_ctx);
    }
    void TearDown() override {
        PlatKeyboardSetCurrent(PLAT_LAYOUT_US);
        PropSetContext(nullptr);
        PropContextDestroy(m_ctx);
    }
    PropContext* m_ctx = nullptr;
};

// Printable keys go through text 8 with the character as argument 7, while function-like keys use
// a numbered text and named keys an id of their own. The character comes from the current layout:
// key 89 reads Y on the US layout and Z on the German one, and key 90 then reads Y.
TEST_F(ConstChar, KeyNamesFollowTheLayoutAndNumbering) {
    EXPECT_EQ(W(ConstKeyName(33)), W(TextEncodeIdArgs(1553, {TextArgNum(1, 2)})));
    EXPECT_EQ(W(ConstKeyName(100)), W(TextEncodeIdArgs(1584, {TextArgNum(1, 5)})));
    EXPECT_EQ(W(ConstKeyName(109)), W(TextEncodeIdArgs(1587, {TextArgNum(1, 3)})));
    EXPECT_EQ(W(ConstKeyName(89)), W(TextEncodeIdArgs(8, {TextArgStr(7, u"Y")})));
    EXPECT_EQ(W(ConstKeyName(6)), W(TextEncodeIdArgs(8, {TextArgStr(7, u",")})));
    EXPECT_EQ(W(ConstKeyName(9)), W(TextEncodeId(1530)));  // Escape: the key's name
    EXPECT_EQ(W(ConstKeyName(21)), W(TextEncodeId(1542)));  // Space is not printable
    PlatKeyboardSetCurrent(PLAT_LAYOUT_GERMAN);
    EXPECT_EQ(W(ConstKeyName(89)), W(TextEncodeIdArgs(8, {TextArgStr(7, u"Z")})));
    EXPECT_EQ(W(ConstKeyName(90)), W(TextEncodeIdArgs(8, {TextArgStr(7, u"Y")})));
}

TEST_F(ConstChar, ActionsShareNumberedTexts) {
    // Demo rows: action a has texts 40000 + 2 (a - 128) and the next id.
    const struct {
        u32 action, n, m;
    } cases[] = {{128, 0, 0}, {129, 1, 0}, {132, 4, 0}, {133, 0, 0}, {157, 8, 0},
                 {171, 8, 0}, {181, 2, 0}, {198, 9, 0}, {201, 12, 0}, {229, 1, 1},
                 {236, 8, 1}, {237, 1, 2}, {252, 8, 3}, {253, 0, 0}, {261, 0, 0}};
    for (const auto& c : cases) {
        // Column 0 is the action's name and column 1 its description. Action 237 gives 40000 + 2 *
        // 109 = 40218 for the name and 40219 for the description, both with the arguments 1 and 2.
        const TextId name = 40000 + 2 * (c.action - 128);
        for (u32 col = 0; col < 2; ++col) {
            Words want;
            // A zero n means a text without arguments, and a zero m means that argument 2 is left
            // out.
            if (!c.n)
                want = W(TextEncodeId(name + col));
            else if (!c.m)
                want = W(TextEncodeIdArgs(name + col, {TextArgNum(1, c.n)}));
            else
                want = W(TextEncodeIdArgs(name + col, {TextArgNum(1, c.n), TextArgNum(2, c.m)}));
            EXPECT_EQ(W(col ? ConstKeyActionText(c.action) : ConstKeyName(c.action)), want)
                << c.action;
        }
    }
}

TEST(ConstCharTables, DefaultBindings) {
    const u32* b = ConstKeyDefaultBindings();
    const u32 actions[][2] = {
        {0, 137}, {1, 148}, {2, 208}, {3, 160}, {4, 147}, {9, 175}, {10, 158}, {13, 149},
        {14, 195}, {15, 192}, {16, 174}, {17, 161}, {18, 190}, {20, 136}, {21, 128},
        {22, 149}, {28, 172}, {29, 162}, {30, 163}, {31, 173}, {32, 129}, {33, 130},
        {34, 131}, {35, 132}, {36, 178}, {37, 179}, {38, 180}, {39, 181}, {40, 184},
        {41, 228}, {42, 141}, {43, 135}, {49, 164}, {50, 165}, {51, 166}, {52, 167},
        {53, 168}, {54, 169}, {55, 170}, {56, 171}, {65, 162}, {66, 194}, {67, 147},
        {68, 163}, {69, 146}, {70, 160}, {71, 186}, {72, 138}, {73, 139}, {74, 218},
        {75, 143}, {76, 142}, {77, 140}, {78, 185}, {79, 189}, {80, 191}, {81, 145},
        {82, 183}, {83, 172}, {84, 159}, {85, 182}, {86, 188}, {87, 173}, {88, 177},
        {89, 253}, {90, 144}, {105, 136}, {113, 187}, {115, 187}};
    // The fixed lists, the range 91 to 104 and the action pairs together cover all 117 keys
    // without overlap, so no zero from this fill is left at the end. A key outside the pairs is
    // bound either to its own number or to 116. Two keys may share an action, as 13 and 22 do with
    // 149.
    std::vector<u32> want(117, 0);
    for (u32 k : {5, 6, 7, 8, 11, 12, 19, 23, 24, 25, 26, 27, 48, 57, 106, 110, 111, 116})
        want[k] = k;
    for (u32 k = 91; k <= 104; ++k)
        want[k] = k;
    for (u32 k : {44, 45, 46, 47, 58, 59, 60, 61, 62, 63, 64, 107, 108, 109, 112, 114})
        want[k] = 116;
    for (const auto& a : actions)
        want[a[0]] = a[1];
    EXPECT_EQ(std::vector<u32>(b, b + 117), want);
}

TEST_F(ConstChar, TimeTexts) {
    EXPECT_EQ(W(ConstTimeFormatHms(3599)),
              W(TextEncodeIdArgs(31896, {TextArgStr(7, u"59"), TextArgStr(8, u"59")})));
    // The hour field appears from 3600 seconds on, under a different text id with three arguments.
    EXPECT_EQ(W(ConstTimeFormatHms(3600)),
              W(TextEncodeIdArgs(31895, {TextArgStr(7, u"01"), TextArgStr(8, u"00"),
                                         TextArgStr(9, u"00")})));
    EXPECT_EQ(W(ConstTimeFormatHms(0)),
              W(TextEncodeIdArgs(31896, {TextArgStr(7, u"00"), TextArgStr(8, u"00")})));
    // 4000000000 seconds are 1111111 hours, 6 minutes and 40 seconds. The hours are capped at 999
    // while minutes and seconds keep their true values.
    EXPECT_EQ(W(ConstTimeFormatHms(4000000000u)),
              W(TextEncodeIdArgs(31895, {TextArgStr(7, u"999"), TextArgStr(8, u"06"),
                                         TextArgStr(9, u"40")})));
    // Local hour 0 and 12 of a day, found through the local date of noon UTC.
    OsDateParts base;
    const u64 day = 10000ull * 86400 * 10000000;  // a file time in 1628
    for (u32 hour : {0u, 12u, 13u}) {
        u64 t = day;
        OsFileTimeToLocalDate(&base, t);
        // Moves forward to the wanted local hour and back to its full minute. The added 24 keeps
        // the unsigned difference from wrapping before the remainder is taken: from hour 20 to
        // hour 13 it is 17 hours. If the minutes outweigh the hours, the 64-bit sum wraps and
        // still comes out right.
        t += (u64(hour + 24 - base.hour) % 24) * 3600 * 10000000 -
             u64(base.minute) * 60 * 10000000;
        OsDateParts check;
        OsFileTimeToLocalDate(&check, t);
        // Guards the cases below: if the local offset changed between the two times, the shift
        // would have missed its hour.
        ASSERT_EQ(check.hour, hour);
        Words half = W(TextEncodeId(hour < 12 ? 1632 : 1633));
        // Hours 0 and 12 both show as 12 and differ in the half-day text. Argument 2 carries the
        // 24-hour value alongside.
        EXPECT_EQ(W(ConstTimeFormatClock(t)),
                  W(TextEncodeIdArgs(1634, {TextArgNum(1, hour == 13 ? 1 : 12),
                                            TextArgStr(7, u"00"), TextArgNum(2, hour),
                                            TextArgCoded(10, half.data())})))
            << hour;
    }
    // Each unit boundary of the duration.
    for (u32 s : {59u, 60u, 3599u, 3600u, 86399u, 86400u}) {
        TimeDuration d;
        TimeSplitDuration(s, &d);
        Words unit = W(TextEncodeId(1636 + d.unit));
        EXPECT_EQ(W(ConstTimeFormatDuration(s)),
                  W(TextEncodeIdArgs(1635, {TextArgNum(1, d.count), TextArgCoded(10, unit.data())})))
            << s;
        // The split count and unit must give the same text as the seconds they came from.
        EXPECT_EQ(W(ConstTimeFormatUnitCount(d.count, d.unit)), W(ConstTimeFormatDuration(s))) << s;
    }
    // A count and unit given directly; a unit past years names years.
    const struct {
        // The count is taken as given, so 90 of unit 1 is not turned into a larger unit. Unit 9 is
        // held at 6, giving 1636 + 6 = 1642.
        u32 count, unit, text;
    } units[] = {{1, 2, 1638}, {90, 1, 1637}, {3, 6, 1642}, {4, 9, 1642}};
    for (const auto& u : units)
        EXPECT_EQ(W(ConstTimeFormatUnitCount(u.count, u.unit)),
                  W(TextEncodeIdArgs(1635, {TextArgNum(1, u.count), TextArgCoded(10, W(TextEncodeId(u.text)).data())})))
            << u.unit;
    EXPECT_EQ(ConstTimeWeekdayName(6, true), 1605u);
    // The two forms of the month names adjoin: month 12 of the first is 1617 and month 1 of the
    // second is 1618.
    EXPECT_EQ(ConstTimeMonthName(12, false), 1617u);
    EXPECT_EQ(ConstTimeMonthName(1, true), 1618u);
}

// 10080 minutes are seven days, and one turn falls exactly on the start value, so the minute
// before still shows the previous entries. Twenty weeks run past the points where A shows 12
// again, after nine weeks, and B shows 28 again, after six.
TEST(ConstCharTables, WeeklyRotationTurnsEvery10080Minutes) {
    const u32 start = 222660;
    EXPECT_EQ(ConstCharWeeklyA(start), 12u);
    EXPECT_EQ(ConstCharWeeklyB(start), 28u);
    EXPECT_EQ(ConstCharWeeklyA(start - 1), 128u);
    EXPECT_EQ(ConstCharWeeklyB(start - 1), 30u);
    for (u32 week = 0; week < 20; ++week) {
        const u32 m = start + week * 10080;
        EXPECT_EQ(ConstCharWeeklyA(m), ConstCharWeeklyA(m + 10079));
        EXPECT_NE(ConstCharWeeklyA(m + 10079), ConstCharWeeklyA(m + 10080));
        EXPECT_NE(ConstCharWeeklyB(m + 10079), ConstCharWeeklyB(m + 10080));
    }
    EXPECT_EQ(ConstCharWeeklyA(start + 9 * 10080), 12u);
    EXPECT_EQ(ConstCharWeeklyB(start + 6 * 10080 + 5), 28u);
}

// A choice is an index within one of three sets, and the flat list joins the sets with repeated
// choices merged. The flat length is therefore the number of distinct choices, and the restyle
// counts must agree with it.
TEST(ConstCharTables, AppearanceAndFlatLists) {
    EXPECT_EQ(ConstCharAppearanceCount(0, 0, 1, 1), 16u);
    EXPECT_EQ(ConstCharAppearanceCount(0, 2, 9, 0), 10u);
    EXPECT_EQ(ConstCharAppearanceCount(2, 2, 9, 1), 13u);
    EXPECT_EQ(ConstCharAppearanceCount(7, 1, 8, 1), 7u);
    EXPECT_EQ(ConstCharAppearanceCount(4, 1, 3, 0), 0u);
    const u32 lengths1[10] = {24, 27, 24, 28, 30, 30, 7, 7, 16, 16};
    const u32 lengths2[2][10] = {{26, 27, 28, 27, 25, 27, 8, 9, 11, 12},
                                 {29, 29, 26, 32, 29, 28, 10, 10, 13, 11}};
    const u32 lengths7[10] = {22, 21, 20, 20, 18, 22, 6, 7, 8, 8};
    for (u32 feature : {1u, 2u, 7u})
        for (u32 prof = 1; prof <= 10; ++prof)
            for (u32 sex = 0; sex < 2; ++sex) {
                // In these expected lengths the sex matters for feature 2 alone.
                const u32 want = feature == 1   ? lengths1[prof - 1]
                                 : feature == 2 ? lengths2[sex][prof - 1]
                                                : lengths7[prof - 1];
                const u32 n = ConstCharFlatCount(feature, prof, sex);
                EXPECT_EQ(n, want) << feature << " " << prof << " " << sex;
                const u32 restyle = feature == 1   ? ConstCharHairColorCount(prof)
                                    : feature == 2 ? ConstCharHairStyleCount(prof, sex)
                                                   : ConstCharSkinColorCount(prof);
                EXPECT_EQ(restyle, want) << feature << " " << prof << " " << sex;
                // Every choice maps to a flat index whose first holder maps back.
                std::vector<bool> seen(n, false);
                for (u32 set = 0; set < 3; ++set)
                    for (u32 i = 0; i < ConstCharAppearanceCount(feature, set, prof, sex); ++i) {
                        const u32 f = ConstCharChoiceToFlat(feature, prof, sex, i, set);
                        ASSERT_LT(f, n);
                        seen[f] = true;
                        u32 i2, s2;
                        ASSERT_TRUE(ConstCharFlatToChoice(feature, prof, sex, f, &i2, &s2));
                        // Repeats share a flat index, so the way back may give another choice than
                        // the one started from. It gives the holder in the earliest set, which
                        // can't lie after the current one, and that holder must map to the same
                        // index.
                        EXPECT_LE(s2, set);
                        EXPECT_EQ(ConstCharChoiceToFlat(feature, prof, sex, i2, s2), f);
                    }
                // No flat index may be left without a choice that leads to it.
                EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
                u32 i, s;
                // The 32-entry list, feature 2 for profession 4 and sex 1, is left out of this
                // check.
                if (n < 32) {
                    EXPECT_FALSE(ConstCharFlatToChoice(feature, prof, sex, n, &i, &s));
                }
            }
    // The repeated choices of the list.
    EXPECT_EQ(ConstCharChoiceToFlat(7, 3, 0, 5, 1), 0u);
    EXPECT_EQ(ConstCharChoiceToFlat(7, 5, 1, 7, 2), 6u);
    EXPECT_EQ(ConstCharChoiceToFlat(2, 1, 0, 1, 2), 0u);
    EXPECT_EQ(ConstCharChoiceToFlat(2, 3, 0, 0, 1), 0u);
    EXPECT_EQ(ConstCharChoiceToFlat(2, 3, 0, 0, 2), 0u);
    EXPECT_EQ(ConstCharChoiceToFlat(2, 3, 1, 6, 1), 4u);
    EXPECT_EQ(ConstCharChoiceToFlat(2, 3, 1, 3, 2), 4u);
    // Flat order does not follow the order within a set. These eleven choices of set 1 land on 0
    // to 11 in mixed order and skip 5.
    const u32 prof4[11] = {3, 2, 4, 8, 6, 1, 7, 0, 11, 10, 9};
    for (u32 i = 0; i < 11; ++i)
        EXPECT_EQ(ConstCharChoiceToFlat(1, 4, 0, i, 1), prof4[i]);
    u32 i, s;
    // Flat 9 first turns up in set 1 and flat 11 in set 2, so the index and the set have to be
    // read together.
    ASSERT_TRUE(ConstCharFlatToChoice(1, 2, 0, 9, &i, &s));
    EXPECT_EQ(i, 6u);
    EXPECT_EQ(s, 1u);
    ASSERT_TRUE(ConstCharFlatToChoice(1, 2, 0, 11, &i, &s));
    EXPECT_EQ(i, 0u);
    EXPECT_EQ(s, 2u);
}

TEST(ConstCharDeathTest, BoundsNameTheirModule) {
    EXPECT_DEATH(ConstCharAppearanceCount(8, 0, 1, 0), "ConstChar");
    EXPECT_DEATH(ConstCharAppearanceCount(0, 0, 11, 0), "ConstChar");
    EXPECT_DEATH(ConstCharFlatCount(1, 0, 0), "ConstChar");
    EXPECT_DEATH(ConstCharHairStyleCount(11, 0), "ConstChar");
    EXPECT_DEATH(ConstCharHairStyleCount(1, 2), "ConstChar");
    EXPECT_DEATH(ConstCharHairColorCount(0), "ConstChar");
    EXPECT_DEATH(ConstCharSkinColorCount(11), "ConstChar");
    // The names of plain keys end at 116 and the actions tested above end at 261, so 117 and 262
    // lie just past the two ranges. Key 100 has a name but no action text.
    EXPECT_DEATH(ConstKeyName(117), "ConstKey");
    EXPECT_DEATH(ConstKeyName(262), "ConstKey");
    EXPECT_DEATH(ConstKeyActionText(100), "ConstKey");
    EXPECT_DEATH(ConstTimeMonthName(0, false), "ConstTime");
    EXPECT_DEATH(ConstChapterName(6), "ConstChapter");
    EXPECT_DEATH(ConstCharKindText(0), "ConstCharKind");
    EXPECT_DEATH(ConstCharKindText(4), "ConstCharKind");
}

TEST(ConstCharTables, SmallTables) {
    EXPECT_EQ(ConstCharIsNone(0x6E6F6E63u), 1u);
    EXPECT_EQ(ConstCharIsNone(0x6E6F6E6Eu), 1u);
    EXPECT_EQ(ConstCharIsNone(0x6E6F6E64u), 0u);
    EXPECT_EQ(ConstCharTypeCode(7), 35u);
    EXPECT_EQ(ConstChapterText3(1), 40923u);
    EXPECT_EQ(ConstObserveText(9), 69104u);
    EXPECT_EQ(ConstCharKindText(1), 33633u);
    // The ids do not rise with the kind: 2 and 3 are swapped, so a base plus the kind would give
    // the wrong text.
    EXPECT_EQ(ConstCharKindText(2), 33635u);
    EXPECT_EQ(ConstCharKindText(3), 33634u);
    u32 n;
    const ConstUnicodeRange* r = ConstUnicodeRanges(&n);
    ASSERT_EQ(n, 13u);
    EXPECT_EQ(r[12].last, 65511u);
}

}  // namespace

namespace {

TEST(ConstCharTables, TournamentObserveAndTextLists) {
    EXPECT_EQ(ConstTournamentText(31), 73031u);  // demo ids
    EXPECT_EQ(ConstTournamentKindText(0), 73100u);
    EXPECT_EQ(ConstTournamentKindText(31), 73131u);
    EXPECT_EQ(ConstObserveLookup(1), 68000u);
    EXPECT_EQ(ConstObserveLookup(24), 68023u);
    EXPECT_EQ(ConstObserveLookup(102), 68102u);
    // Codes 1 to 24 map to 68000 + code - 1, whereas 102 maps to 68102. These codes sit around
    // those ranges and get the common fallback text instead of ending the process.
    for (u32 code : {0u, 25u, 99u, 103u, 0xFFFFFFFFu})
        EXPECT_EQ(ConstObserveLookup(code), 100267u) << code;
    const u32 counts[5] = {9, 14, 14, 4, 12};
    for (u32 l = 0; l < 5; ++l)
        EXPECT_EQ(ConstCharTextListCount(l), counts[l]);
    // List 3 holds four texts, so index 3 is its last and 4 must be refused.
    EXPECT_EQ(ConstCharTextList(3, 3), 95122u);
    EXPECT_DEATH(ConstCharTextList(3, 4), "ConstChar");
    EXPECT_DEATH(ConstTournamentText(32), "ConstTournament");
    EXPECT_DEATH(ConstTournamentKindText(32), "ConstTournamentKind");
}

}  // namespace
