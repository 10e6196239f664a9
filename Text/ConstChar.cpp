/*
 * Maps keys, dates, durations and character choices to text ids, coded texts or plain numbers,
 * mainly through fixed tables. Composite texts are built by encoding names into local arrays and
 * passing them as numbered arguments to one enclosing text id. For appearance, BuildFlat joins the
 * lists of three sets into one numbering, and the counts and the conversions in both directions
 * rebuild it on each call, so they cannot disagree. Indexes are mostly checked before a table is
 * touched, and a bad one is fatal.
 */
#include "Text/ConstChar.h"

#include "Base/os/OsInput.h"
#include "Base/os/OsTime.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Text/ConstTablesData.h"

// module is only a label for the failure report. The condition is evaluated wherever the macro
// stands, with no build switch around it.
#define CONST_CHECK(module, cond) ((cond) ? (void)0 : AssertFatal(#cond, module, __LINE__))

namespace {

// ---------------------------------------------------------------- keys

constexpr u32 kBindings[CONST_KEY_COUNT] = {
    137, 148, 208, 160, 147, 5,   6,   7,   8,   175, 158, 11,  12,  149, 195, 192, 174,
    161, 190, 19,  136, 128, 149, 23,  24,  25,  26,  27,  172, 162, 163, 173, 129, 130,
    131, 132, 178, 179, 180, 181, 184, 228, 141, 135, 116, 116, 116, 116, 48,  164, 165,
    166, 167, 168, 169, 170, 171, 57,  116, 116, 116, 116, 116, 116, 116, 162, 194, 147,
    163, 146, 160, 186, 138, 139, 218, 143, 142, 140, 185, 189, 191, 145, 183, 172, 159,
    182, 188, 173, 177, 253, 144, 91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101,
    102, 103, 104, 136, 106, 116, 116, 116, 110, 111, 116, 187, 116, 187, 116,
};

// Actions sharing one row text take a number (and a second one).
bool ActionNumber(u32 action, u32* first, u32* second) {
    // lo and hi are both included. base is the number shown for lo, and a second of 0 means that
    // the text takes one number only.
    struct Run {
        u32 lo, hi, base, second;
    };
    // Action 199 lies in the run from 198 with base 9, so it gets 10. Action 238 gets 2 and, as
    // its second number, 2.
    static const Run kRuns[] = {
        {129, 132, 1, 0}, {150, 157, 1, 0}, {164, 171, 1, 0}, {180, 181, 1, 0},
        {198, 201, 9, 0}, {229, 236, 1, 1}, {237, 244, 1, 2}, {245, 252, 1, 3},
    };
    for (const Run& r : kRuns)
        if (action >= r.lo && action <= r.hi) {
            *first = r.base + action - r.lo;
            *second = r.second;
            return true;
        }
    return false;
}

// Column 0 serves ConstKeyName and column 1 ConstKeyActionText. The action must already be
// checked, since it indexes the table after a plain subtraction.
const TextWord* ActionText(u32 action, u32 column) {
    const TextId id = g_constKeyActions[action - CONST_ACTION_FIRST][column];
    u32 n, m;
    // n and m are set only when a run matched, so they may be read only past this return.
    if (!ActionNumber(action, &n, &m))
        return TextEncodeId(id);
    if (!m)
        return TextEncodeIdArgs(id, {TextArgNum(1, n)});
    return TextEncodeIdArgs(id, {TextArgNum(1, n), TextArgNum(2, m)});
}

// ---------------------------------------------------------------- time

void TwoDigits(char16_t out[4], u32 v) {
    // The remainder keeps the result at two digits, which with the terminator fits the four units.
    StrPrintfW(out, 4, u"%02u", v % 100);
}

}  // namespace

// Tries the sources in a fixed order: action text, the character the key types, a numbered name,
// and last the name table. The order matters, as the later steps also see codes for which no
// printable character was found.
const TextWord* ConstKeyName(u32 code) {
    CONST_CHECK("ConstKey", code < CONST_KEY_COUNT ||
                                (code >= CONST_ACTION_FIRST &&
                                 code < CONST_ACTION_FIRST + CONST_ACTION_COUNT));
    if (code >= CONST_ACTION_FIRST)
        return ActionText(code, 0);
    // Codes 91 to 106 skip the character lookup. Otherwise 95 to 104 could come out as bare digits
    // and never reach their own numbered text below.
    if (code < 91 || code > 106) {
        const char16_t c = OsKeyToChar(code);
        // Leaves out control characters, the blank and delete, which would show as nothing; those
        // keys are named by the steps below.
        if (c > 32 && c != 127) {
            const char16_t text[2] = {c, 0};
            return TextEncodeIdArgs(8, {TextArgStr(7, text)});
        }
    }
    // Codes 32 to 43 are numbered 1 to 12. The runs below work alike: 95 to 104 give 0 to 9, and
    // 107 to 111 give 1 to 5.
    if (code >= 32 && code <= 43)
        return TextEncodeIdArgs(1553, {TextArgNum(1, code - 31)});
    if (code >= 95 && code <= 104)
        return TextEncodeIdArgs(1584, {TextArgNum(1, code - 95)});
    if (code >= 107 && code <= 111)
        return TextEncodeIdArgs(1587, {TextArgNum(1, code - 106)});
    return TextEncodeId(g_constKeyNames[code]);
}

const TextWord* ConstKeyActionText(u32 action) {
    CONST_CHECK("ConstKey", action >= CONST_ACTION_FIRST &&
                                action < CONST_ACTION_FIRST + CONST_ACTION_COUNT);
    return ActionText(action, 1);
}

const u32* ConstKeyDefaultBindings() {
    return kBindings;
}

// Relies on consecutive ids starting at weekday 0: the long names take 1592 to 1598 and the short
// ones 1599 to 1605.
TextId ConstTimeWeekdayName(u32 weekday, bool shortForm) {
    CONST_CHECK("ConstTime", weekday <= 6);
    return (shortForm ? 1599 : 1592) + weekday;
}

// Months count from 1, hence the subtraction: month 12 gives 1617 in the long form and 1629 in the
// short form.
TextId ConstTimeMonthName(u32 month, bool shortForm) {
    CONST_CHECK("ConstTime", month >= 1 && month <= 12);
    return (shortForm ? 1618 : 1606) + month - 1;
}

// Both forms get day, month and year under the same argument numbers, so the chosen text alone
// decides their order and look.
const TextWord* ConstTimeFormatDate(u64 fileTime, bool longForm) {
    OsDateParts d;
    OsFileTimeToLocalDate(&d, fileTime);
    return TextEncodeIdArgs(longForm ? 1630 : 61774,
                            {TextArgNum(1, d.day), TextArgNum(2, d.month), TextArgNum(3, d.year)});
}

const TextWord* ConstTimeFormatDateLong(u64 fileTime) {
    OsDateParts d;
    OsFileTimeToLocalDate(&d, fileTime);
    // These arrays hold the coded names that the final call takes by pointer, so they must live
    // until it returns.
    TArray<TextWord> weekday, month;
    TextBufEncodeId(&weekday, ConstTimeWeekdayName(d.weekday, false));
    TextBufEncodeId(&month, ConstTimeMonthName(d.month, false));
    return TextEncodeIdArgs(1631, {TextArgCoded(10, weekday.Ptr()), TextArgNum(1, d.day),
                                   TextArgCoded(11, month.Ptr()), TextArgNum(2, d.year)});
}

// Passes the hour in both the 12-hour and the 24-hour form, so the text can use either. For 13:05
// the arguments are 1, "05", 13 and the second half-day name.
const TextWord* ConstTimeFormatClock(u64 fileTime) {
    OsDateParts d;
    OsFileTimeToLocalDate(&d, fileTime);
    char16_t minutes[4];
    TwoDigits(minutes, d.minute);
    // Hours 0 and 12 both leave a remainder of 0 and must read as 12.
    const u32 hour12 = d.hour % 12 == 0 ? 12 : d.hour % 12;
    TArray<TextWord> half;
    TextBufEncodeId(&half, d.hour < 12 ? 1632 : 1633);
    return TextEncodeIdArgs(1634, {TextArgNum(1, hour12), TextArgStr(7, minutes),
                                   TextArgNum(2, d.hour), TextArgCoded(10, half.Ptr())});
}

// Drops the hours below 3600 seconds: 75 gives "01" and "15", while 3725 gives "01", "02" and
// "05". The argument numbers shift between the two texts, since 7 is the minutes in one and the
// hours in the other.
const TextWord* ConstTimeFormatHms(u32 seconds) {
    char16_t mm[4], ss[4];
    TwoDigits(mm, seconds / 60 % 60);
    TwoDigits(ss, seconds % 60);
    if (seconds < 3600)
        return TextEncodeIdArgs(31896, {TextArgStr(7, mm), TextArgStr(8, ss)});
    char16_t hh[8];
    u32 hours = seconds / 3600;
    if (hours > 999)
        hours = 999;  // three digits at most
    StrPrintfW(hh, 8, u"%02u", hours);
    return TextEncodeIdArgs(31895, {TextArgStr(7, hh), TextArgStr(8, mm), TextArgStr(9, ss)});
}

// The ids 1638 and 1637 are the names ConstTimeFormatUnitCount uses for units 2 and 1. 5400
// seconds give 1 and 30; unlike in ConstTimeFormatHms, hours have no upper limit and minutes no
// leading zero.
const TextWord* ConstTimeFormatHoursMinutes(u32 seconds) {
    TArray<TextWord> h, m;
    TextBufEncodeId(&h, 1638);
    TextBufEncodeId(&m, 1637);
    return TextEncodeIdArgs(59835, {TextArgNum(1, seconds / 3600), TextArgCoded(10, h.Ptr()),
                                    TextArgNum(2, seconds / 60 % 60),
                                    TextArgCoded(11, m.Ptr())});
}

// TimeSplitDuration reduces the time to one count and one unit, and the unit number then selects
// the name.
const TextWord* ConstTimeFormatDuration(u32 seconds) {
    TimeDuration d;
    TimeSplitDuration(seconds, &d);
    return ConstTimeFormatUnitCount(d.count, d.unit);
}

const TextWord* ConstTimeFormatUnitCount(u32 count, u32 unit) {
    constexpr u32 kUnits = 7;
    TArray<TextWord> name;
    // A unit beyond the last one takes the last name, 1642, so an unknown unit is not fatal.
    TextBufEncodeId(&name, 1636 + (unit < kUnits ? unit : kUnits - 1));
    return TextEncodeIdArgs(1635, {TextArgNum(1, count), TextArgCoded(10, name.Ptr())});
}

// ---------------------------------------------------------------- appearance

namespace {

// [feature 0, 1, 2, 7][set][sex][profession 1-10]
constexpr u8 kAppearance[4][3][2][10] = {
    {{{9, 11, 10, 11, 12, 11, 0, 0, 0, 0}, {16, 13, 11, 15, 13, 12, 0, 0, 0, 0}},
     {{7, 7, 7, 7, 7, 7, 7, 7, 0, 0}, {7, 7, 7, 7, 7, 8, 7, 7, 0, 0}},
     {{8, 8, 8, 8, 8, 8, 0, 0, 10, 8}, {8, 8, 8, 8, 8, 8, 0, 0, 9, 9}}},
    {{{8, 7, 5, 11, 8, 10, 0, 0, 0, 0}, {8, 7, 5, 11, 8, 10, 0, 0, 0, 0}},
     {{8, 8, 5, 11, 8, 10, 7, 7, 0, 0}, {8, 8, 5, 11, 8, 10, 7, 7, 0, 0}},
     {{16, 16, 16, 16, 16, 16, 0, 0, 16, 16}, {16, 16, 16, 16, 16, 16, 0, 0, 16, 16}}},
    {{{9, 10, 12, 9, 8, 9, 0, 0, 0, 0}, {10, 10, 10, 11, 10, 9, 0, 0, 0, 0}},
     {{9, 8, 8, 8, 8, 9, 8, 9, 0, 0}, {10, 10, 10, 10, 10, 10, 10, 10, 0, 0}},
     {{9, 9, 10, 10, 9, 9, 0, 0, 11, 12}, {9, 9, 8, 11, 9, 9, 0, 0, 13, 11}}},
    {{{8, 7, 7, 7, 6, 9, 0, 0, 0, 0}, {8, 7, 7, 7, 6, 9, 0, 0, 0, 0}},
     {{7, 7, 6, 6, 6, 6, 6, 7, 0, 0}, {7, 7, 6, 6, 6, 6, 6, 7, 0, 0}},
     {{8, 8, 8, 8, 8, 8, 0, 0, 8, 8}, {8, 8, 8, 8, 8, 8, 0, 0, 8, 8}}},
};

// Feature 1: set 1 reorders set 0 and adds choices (professions 1-6).
constexpr i8 kFeature1Set1[6][11] = {
    {5, 2, 0, 6, 3, 1, 4, 7, -1, -1, -1},    {7, 8, 4, 0, 2, 3, 9, 10, -1, -1, -1},
    {5, 6, 3, 7, 1, -1, -1, -1, -1, -1, -1}, {3, 2, 4, 8, 6, 1, 7, 0, 11, 10, 9},
    {8, 7, 9, 10, 5, 11, 12, 13, -1, -1, -1}, {10, 0, 4, 2, 11, 12, 1, 13, 6, 5, -1},
};

// The features with lists are not consecutive, so they are mapped to table rows; -1 stands for a
// feature without a row. Feature 0 has row 0, yet the joined numbering leaves it out, which is why
// the conversions test for row > 0.
i32 FeatureRow(u32 feature) {
    switch (feature) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 7: return 3;
    default: return -1;
    }
}

// A repeated choice of a later set: its earlier flat index, else -1.
i32 Repeat(u32 feature, u32 profession, u32 sex, u32 set, u32 index) {
    // For feature 7 and profession 1, set 0 takes flat 0 to 7. In set 1, index 5 is flat 0 again,
    // so its other six choices become 8 to 13.
    if (feature == 7) {
        if (profession <= 6 && set == 1 && index == 5)
            return 0;
        if (profession == 5 && set == 2 && index == 7)
            return 6;
    } else if (feature == 2 && sex == 0) {
        if (profession == 1 && set == 2 && index == 1)
            return 0;
        if (profession == 3 && (set == 1 || set == 2) && index == 0)
            return 0;
    } else if (feature == 2) {
        if (profession == 3 && ((set == 1 && index == 6) || (set == 2 && index == 3)))
            return 4;
    }
    return -1;
}

// flat[set][index]; returns the list length.
u32 BuildFlat(u32 feature, u32 profession, u32 sex, u8 flat[3][32]) {
    // next is both the first free flat number and, at the end, the count of distinct choices. Sets
    // are walked in order, so a repeat always refers to a number already given.
    const i32 row = FeatureRow(feature);
    u32 next = 0;
    for (u32 set = 0; set < 3; ++set) {
        const u32 count = row < 0 || feature == 0 ? 0 : kAppearance[row][set][sex][profession - 1];
        for (u32 i = 0; i < count; ++i) {
            i32 f = Repeat(feature, profession, sex, set, i);
            // These rows replace the plain numbering. Their -1 padding is never reached, because
            // each row has as many real entries as the count for that profession.
            if (feature == 1 && set == 1 && profession <= 6)
                f = kFeature1Set1[profession - 1][i];
            // A number below next is a repeat and is stored as it is. For profession 2 and feature
            // 1, set 0 ends with next at 7; set 1 then names 7 and 8 as new, 4, 0, 2 and 3 as
            // repeats, and 9 and 10 as new, so set 2 starts at 11.
            if (f < 0 || u32(f) >= next) {
                if (f >= 0)
                    next = u32(f);  // a new choice named by its place
                f = i32(next++);
            }
            flat[set][i] = u8(f);
        }
    }
    return next;
}

// Must run before the appearance tables are read: sex and profession - 1 index them directly, and
// profession 0 would wrap around.
void CheckChoice(u32 feature, u32 profession, u32 sex) {
    CONST_CHECK("ConstChar", feature <= 7 && profession >= 1 && profession <= 10 && sex <= 1);
}

}  // namespace

// The size of a single set's list, repeats included. Features without a table row give 0.
u32 ConstCharAppearanceCount(u32 feature, u32 set, u32 profession, u32 sex) {
    CheckChoice(feature, profession, sex);
    CONST_CHECK("ConstChar", set <= 2);
    const i32 row = FeatureRow(feature);
    return row < 0 ? 0 : kAppearance[row][set][sex][profession - 1];
}

// The joined lists hold each choice once.
u32 ConstCharHairStyleCount(u32 profession, u32 sex) {
    return ConstCharFlatCount(2, profession, sex);
}

// Sex 0 can stand for both, because the table rows for this feature are the same for either sex.
// The same holds for feature 7 below.
u32 ConstCharHairColorCount(u32 profession) {
    return ConstCharFlatCount(1, profession, 0);
}

u32 ConstCharSkinColorCount(u32 profession) {
    return ConstCharFlatCount(7, profession, 0);
}

u32 ConstCharFlatCount(u32 feature, u32 profession, u32 sex) {
    CheckChoice(feature, profession, sex);
    u8 flat[3][32];
    return BuildFlat(feature, profession, sex, flat);
}

// The lowest set wins when a flat number occurs more than once: feature 7, profession 1, flat 0
// gives set 0, index 0, although set 1, index 5 has it too. On false, index and set are left
// untouched.
bool ConstCharFlatToChoice(u32 feature, u32 profession, u32 sex, u32 flat, u32* index,
                           u32* set) {
    CheckChoice(feature, profession, sex);
    // The longest joined list just fits: feature 2, sex 1, profession 4 has 11 + 10 + 11 = 32
    // choices, numbered 0 to 31.
    CONST_CHECK("ConstChar", flat < 32 && index && set);
    u8 table[3][32];
    BuildFlat(feature, profession, sex, table);
    const i32 row = FeatureRow(feature);
    for (u32 s = 0; s < 3 && row > 0; ++s)
        for (u32 i = 0; i < kAppearance[row][s][sex][profession - 1]; ++i)
            if (table[s][i] == flat) {
                *index = i;
                *set = s;
                return true;
            }
    return false;
}

// Several choices can share one flat number, so converting back may give an earlier set. An index
// beyond the set's list is fatal here, whereas ConstCharFlatToChoice returns false for an unused
// number.
u32 ConstCharChoiceToFlat(u32 feature, u32 profession, u32 sex, u32 index, u32 set) {
    CheckChoice(feature, profession, sex);
    CONST_CHECK("ConstChar", set <= 2);
    const i32 row = FeatureRow(feature);
    // The test of row must stay first, as it keeps a row of -1 from indexing the table.
    CONST_CHECK("ConstChar", row > 0 && index < kAppearance[row][set][sex][profession - 1]);
    u8 table[3][32];
    BuildFlat(feature, profession, sex, table);
    return table[set][index];
}

// Steps through nine values, one per 10080 minutes, which is a week. The cycle starts at minute
// 222660.
u32 ConstCharWeeklyA(u32 minutes) {
    static const u32 kA[9] = {12, 130, 25, 24, 131, 129, 23, 132, 128};
    const i64 d = i64(minutes) - 222660;
    // Rounds down for times before the start as well. Plain division would round -1 / 10080 to 0
    // and make week 0 last two weeks; this gives -1.
    const i64 week = d >= 0 ? d / 10080 : -((-d + 10079) / 10080);
    // The remainder of a negative week is negative in C++, so 9 is added before the second one:
    // week -1 gives index 8.
    return kA[((week % 9) + 9) % 9];
}

// Same weeks as ConstCharWeeklyA but a cycle of six, so the pair of values repeats after 18 weeks.
u32 ConstCharWeeklyB(u32 minutes) {
    static const u32 kB[6] = {28, 9, 14, 92, 6, 30};
    const i64 d = i64(minutes) - 222660;
    const i64 week = d >= 0 ? d / 10080 : -((-d + 10079) / 10080);
    return kB[((week % 6) + 6) % 6];
}

u32 ConstCharIsNone(u32 fourCc) {
    // "cnon" and "nnon" as little-endian words
    return fourCc == 0x6E6F6E63u || fourCc == 0x6E6F6E6Eu ? 1 : 0;
}

u32 ConstCharTypeCode(u32 type) {
    CONST_CHECK("ConstChar", type <= 7);
    return 28 + type;
}

TextId ConstChapterName(u32 chapter) {
    static const TextId k[6] = {41844, 41845, 41846, 41847, 57896, 72577};
    CONST_CHECK("ConstChapter", chapter <= 5);
    return k[chapter];
}

TextId ConstChapterText2(u32 chapter) {
    static const TextId k[6] = {2153, 2155, 40924, 40926, 57897, 72578};
    CONST_CHECK("ConstChapter", chapter <= 5);
    return k[chapter];
}

TextId ConstChapterText3(u32 chapter) {
    static const TextId k[6] = {2154, 40923, 40925, 40927, 57898, 72579};
    CONST_CHECK("ConstChapter", chapter <= 5);
    return k[chapter];
}

// A state beyond the table gets a text of its own and is not fatal. Both counts are passed
// whichever text is chosen.
const TextWord* ConstTournamentResultText(u32 state, u32 countA, u32 countB) {
    static const TextId k[5] = {73504, 73499, 73500, 73501, 73497};
    return TextEncodeIdArgs(state < 5 ? k[state] : 73496,
                            {TextArgNum(1, countA), TextArgNum(2, countB)});
}

TextId ConstObserveText(u32 index) {
    static const TextId k[10] = {2663, 2664, 2665, 2666, 2667, 2668, 2669, 65454, 69103, 69104};
    CONST_CHECK("ConstObserve", index <= 9);
    return k[index];
}

TextId ConstCharKindText(u32 kind) {
    // Kinds start at 1, and the ids are not in rising order, so they can't be computed from the
    // kind: kind 2 gives 33635.
    static const TextId k[3] = {33633, 33635, 33634};
    CONST_CHECK("ConstCharKind", kind >= 1 && kind <= 3);
    return k[kind - 1];
}

const ConstUnicodeRange* ConstUnicodeRanges(u32* count) {
    // The ranges are not sorted, as 0xAC00 stands before 19968, so a search has to go through them
    // all.
    static const ConstUnicodeRange k[] = {
        {33, 127},         {161, 255},       {256, 384},       {913, 1120},     {8208, 9835},
        {0x3000, 12320},   {12353, 0x3100},  {12549, 12586},   {12593, 12687},  {0xAC00, 55204},
        {19968, 40870},    {0xF900, 64107},  {65281, 65511},
    };
    *count = u32(sizeof k / sizeof k[0]);
    return k;
}

TextId ConstTournamentText(u32 index) {
    CONST_CHECK("ConstTournament", index < 32);
    return g_constSmall_tournament[index][0];
}

TextId ConstTournamentKindText(u32 kind) {
    CONST_CHECK("ConstTournamentKind", kind < 32);
    return g_constSmall_tournament_kind[kind][0];
}

// Two separate code ranges have texts: 1 to 24 and 100 to 102, where 101 is entry 1 of the second
// table. Other codes give CONST_TEXT_NONE and are not fatal.
TextId ConstObserveLookup(u32 code) {
    if (code >= 1 && code <= 24)
        return g_constSmall_observe_list[code - 1][0];
    if (code >= 100 && code <= 102)
        return g_constSmall_observe_fixed[code - 100][0];
    return CONST_TEXT_NONE;
}

u32 ConstCharTextListCount(u32 list) {
    // Must agree with the lengths of the five tables in ConstCharTextList, since these counts are
    // the only bound on the index there.
    static const u32 k[5] = {9, 14, 14, 4, 12};
    CONST_CHECK("ConstChar", list < 5);
    return k[list];
}

TextId ConstCharTextList(u32 list, u32 index) {
    // The call also checks list, and it does so before list is used to pick a table below.
    CONST_CHECK("ConstChar", index < ConstCharTextListCount(list));
    // The tables differ in length, so the array holds pointers to their one-column rows.
    static const u32 (*const k[5])[1] = {g_constSmall_char_list0, g_constSmall_char_list1,
                                         g_constSmall_char_list2, g_constSmall_char_list3,
                                         g_constSmall_char_list4};
    return k[list][index][0];
}
