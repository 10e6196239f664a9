/*
 * Holds the preference descriptors as constant tables and answers lookups on them. A row's
 * position is the index that the getters, cursor walks and clamps use, while its recordId is the
 * number by which the record code identifies flags, values and placements, so the two numberings
 * are independent. The getters go from index to row, Next walks the rows of one scope, and Find
 * goes back from record id to index. Value rows also carry function pointers for clamping and for
 * a code list; both receive the row index, so one function can serve several rows.
 */
#include "App/PrConst.h"

#include "App/PrApi.h"
#include "Base/rtl/Assert.h"

namespace {

// One-letter scopes keep the rows below short. L rows stay out of the account and character
// records, because the record code walks just the scope it is given.
constexpr PrScope A = PR_SCOPE_ACCOUNT;
constexpr PrScope C = PR_SCOPE_CHARACTER;
constexpr PrScope L = PR_SCOPE_LOCAL;

// Value lists for kChoices. A row stores a bare pointer, so its count has to equal the length of
// its list: 3 with kSort, 5 with kFive.
constexpr i32 kSort[] = {0, 1, 2};
constexpr i32 kFour[] = {0, 1, 2, 3};
constexpr i32 kFive[] = {0, 1, 2, 3, 4};
// This list starts below zero, so the values are signed and a position differs from its value:
// position 0 holds -1.
constexpr i32 kUiScale[] = {-1, 0, 1, 2};

// Row order is the choice index. For PR_DEF_RECOMMENDED rows the last column is not the source of
// the default.
const PrChoiceDesc kChoices[PR_CHOICE_COUNT] = {
    {u"CharSortOrder", 3, kSort, 7, L, PR_DEF_NONE, 0},
    {u"MultiSample", 4, kFour, 3, L, PR_DEF_FIXED, 0},
    {u"Reflections", 4, kFour, 0, L, PR_DEF_RECOMMENDED, 0},
    {u"ShaderQuality", 4, kFour, 6, L, PR_DEF_FIXED, 3},
    {u"ShadowQuality", 4, kFour, 2, L, PR_DEF_RECOMMENDED, 0},
    {u"TerrainQuality", 5, kFive, 1, L, PR_DEF_RECOMMENDED, 0},
    {u"UiScale", 4, kUiScale, 5, L, PR_DEF_FIXED, 0},
};

// F0 and F1 make nameless rows with a fixed default of 0 or 1, FN a nameless row without a
// default, and LF a named row in local scope. The named flags are therefore exactly the local
// ones.
#define F0(id, sc) {nullptr, id, sc, PR_DEF_FIXED, 0}
#define F1(id, sc) {nullptr, id, sc, PR_DEF_FIXED, 1}
#define FN(id, sc) {nullptr, id, sc, PR_DEF_NONE, 0}
#define LF(name, id, kind, def) {name, id, L, kind, def}

// Row order is the flag index, so a row inserted in the middle shifts all later indexes. Record
// ids must stay unique, because Find stops at the first match. A missing row would still compile
// and leave a zeroed one at the end. Example: F1(36, C) is index 11 with record id 36, a character
// flag that defaults to 1.
const PrFlagDesc kFlags[PR_FLAG_COUNT] = {
    F0(72, A), F0(73, A), F0(17, A), F0(16, A), F0(31, A), F0(35, A), F0(18, A), F0(19, A),  // 0-7
    F0(20, A), F0(21, A), F0(22, A),                                                      // 8-10
    F1(36, C), F1(58, C), F1(10, C), F1(11, C), F1(12, C), F1(13, C),                     // 11-16
    FN(48, A), F1(76, A),                                                                 // 17-18
    LF(u"LanguageAudioMatchText", 49, PR_DEF_FIXED, 1),                                   // 19
    LF(u"AutoHideUi", 40, PR_DEF_NONE, 0),                                                // 20
    F1(9, A), F0(5, A), F1(3, A), F1(47, A),                                              // 21-24
    FN(38, A), FN(37, A), FN(63, A), FN(64, A), FN(65, A), FN(66, A), FN(67, A),          // 25-31
    FN(68, A), FN(69, A), FN(70, A), FN(71, A),                                           // 32-35
    F0(30, A), F0(79, A), F0(53, A), F0(54, A), F0(55, A), F0(56, A), F0(57, A), F0(52, A),  // 36-43
    LF(u"PostProcess", 1, PR_DEF_RECOMMENDED, 0),                                         // 44
    LF(u"EmailAddress", 15, PR_DEF_FIXED, 1),                                             // 45
    LF(u"Windowed", 2, PR_DEF_NONE, 0),                                                   // 46
    F1(4, A), F1(6, C), F0(7, C), F1(77, A), F0(43, A), F0(42, A), F0(50, A),             // 47-53
    LF(u"SoundEax", 34, PR_DEF_FIXED, 0),                                                 // 54
    LF(u"SoundGlobalFocus", 39, PR_DEF_FIXED, 0),                                         // 55
    LF(u"SoundHardware3d", 33, PR_DEF_FIXED, 0),                                          // 56
    F1(60, A), F1(75, A), F1(14, A), F0(78, A), F1(25, A), F1(26, A), F1(27, A), F1(28, A),  // 57-64
    LF(u"VerticalSync", 29, PR_DEF_FIXED, 1),                                             // 65
    F0(8, A),                                                                             // 66
    LF(u"WarnOnUrlLaunchGeneric", 61, PR_DEF_FIXED, 1),                                   // 67
    LF(u"WarnOnUrlLaunchWiki", 62, PR_DEF_FIXED, 1),                                      // 68
    FN(41, A), F1(74, A),                                                                 // 69-70
    LF(u"MarketplaceDelistWarning", 80, PR_DEF_FIXED, 1),                                 // 71
    LF(u"MarketplaceOverdraftWarning", 81, PR_DEF_FIXED, 1),                              // 72
    LF(u"SealedC0", 82, PR_DEF_FIXED, 1),                                                 // 73
    LF(u"SealedC1", 83, PR_DEF_FIXED, 1),                                                 // 74
    LF(u"SealedC2", 84, PR_DEF_FIXED, 1),                                                 // 75
    LF(u"SealedC3", 85, PR_DEF_FIXED, 1),                                                 // 76
    LF(u"SealedC4", 86, PR_DEF_FIXED, 1),                                                 // 77
    LF(u"SoundOptimizeStereo", 87, PR_DEF_FIXED, 0),                                      // 78
    F1(88, A),                                                                            // 79
    LF(u"PortalAuth", 89, PR_DEF_NONE, 0),                                                // 80
    LF(u"DisablePortal", 90, PR_DEF_NONE, 0),                                             // 81
    LF(u"PlayerResolution", 91, PR_DEF_FIXED, 0),                                         // 82
};

#undef F0
#undef F1
#undef FN
#undef LF

// The first pair also supplies the default of a PR_DEF_CODE_FIRST row, so its place matters: here
// the default is value 1, whose code is 0.
constexpr PrCodePair kPartySort[] = {{1, 0}, {0, 1}};
constexpr PrCodePair kRarity[] = {{2, 2}, {0, 0}, {1, 1}};
// Value and code part ways after 2: value 3 has code 7, and values 4 to 7 have codes 3 to 6. Both
// columns must stay free of duplicates for the mapping to work in both directions.
constexpr PrCodePair kSortMethod[] = {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};
constexpr PrCodePair kViewMode[] = {{2, 2}, {0, 0}, {1, 1}};

// Chosen by value index, so the case labels must follow the row order of kValues: 0, 16, 17 and 18
// are the rows that name CodeList. The counts are written by hand and must match the arrays. The
// returned list is static data.
const PrCodePair* CodeList(u32 index, u32* count) {
    switch (index) {
    case 0:
        *count = 2;
        return kPartySort;
    case 16:
        *count = 3;
        return kRarity;
    case 17:
        *count = 8;
        return kSortMethod;
    case 18:
        *count = 3;
        return kViewMode;
    default:
        // Reached when a row names CodeList but has no case here; the count of 0 leaves the caller
        // nothing to loop over.
        ASSERT_MSG(false, "value without a code list");
        *count = 0;
        return nullptr;
    }
}

// Inclusive bounds for one value. The present field tells a real range from an empty row, since {}
// would otherwise read as 0 to 0 and force every value to 0.
struct Range {
    u32 min, max;
    bool present;
};
// Works as no upper limit, since a u32 cannot exceed it: ScreenSizeX is in effect checked against
// 640 alone.
constexpr u32 kMax = 0xFFFFFFFFu;
// Per value index; rows without a range pass unchanged.
const Range kRanges[PR_VALUE_COUNT] = {
    {}, {}, {}, {}, {}, {}, {},
    {0, 100, true},             // 7 FloaterScale
    {0, 0x38000, true},         // 8 FullscreenGamma
    {0, 5, true},               // 9 InventoryBag
    {}, {},
    {0, 65535, true},           // 12 LastDevice
    {},
    {640, kMax, true},          // 14 ScreenSizeX
    {480, kMax, true},          // 15 ScreenSizeY
    {}, {}, {},
    {0, 4, true},               // 19 SoundQuality
    {0, 7, true},               // 20 StorageBagPage
    {0, 6, true},               // 21 Territory
    {0, 2, true},               // 22 TextureLod
    {},
    {0, 100, true}, {0, 100, true}, {0, 100, true}, {0, 100, true}, {0, 100, true},  // 24-28 volumes
    {},
    {0, 0x7FFFFFFF, true},      // 30 WindowPosX
    {0, 0x7FFFFFFF, true},      // 31 WindowPosY
    {20, kMax, true},           // 32 WindowSizeX
    {20, kMax, true},           // 33 WindowSizeY
    {}, {},
};

// Naming CC in a row has no effect until kRanges has bounds at the same index.
constexpr PrClampFn CC = PrClampClientValue;
constexpr u32 CHK = PR_VALUE_CHECK;

// Row order must match kRanges and the cases of CodeList, as all three are reached by the same
// index. Names may repeat: rows 3 and 4 share one and differ in record id (29 and 30) and default
// (18 and 7), so a name alone does not identify a row.
const PrValueDesc kValues[PR_VALUE_COUNT] = {
    {u"AutoTournPartySort", 0, 27, A, CC, CodeList, PR_DEF_CODE_FIRST, 0},
    {u"ChatState", 0, 16, L, nullptr, nullptr, PR_DEF_FIXED, 0},
    {u"ChatTab", 0, 14, L, nullptr, nullptr, PR_DEF_FIXED, 0},
    {u"DistrictLastVisitedLanguage", 0, 29, A, CC, nullptr, PR_DEF_LOAD_ONLY, 18},
    {u"DistrictLastVisitedLanguage", 0, 30, A, CC, nullptr, PR_DEF_LOAD_ONLY, 7},
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 31, A, CC, nullptr, PR_DEF_LOAD_ONLY, 18},
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 32, A, CC, nullptr, PR_DEF_LOAD_ONLY, 7},
    {u"FloaterScale", CHK, 21, L, CC, nullptr, PR_DEF_FIXED, 50},
    {u"FullscreenGamma", 0, 15, L, CC, nullptr, PR_DEF_FIXED, 0},
    {u"InventoryBag", CHK, 12, L, CC, nullptr, PR_DEF_FIXED, 1},
    {u"Language", CHK, 0, L, PrClampLanguage, nullptr, PR_DEF_LANGUAGE, 0},
    {u"LanguageAudio", CHK, 20, L, PrClampAudioLanguage, nullptr, PR_DEF_LANGUAGE, 0},
    {u"LastDevice", CHK, 13, L, CC, nullptr, PR_DEF_NONE, 0},
    {u"Refresh", 0, 1, L, nullptr, nullptr, PR_DEF_FIXED, 0},
    {u"ScreenSizeX", 0, 2, L, CC, nullptr, PR_DEF_FIXED, 1024},
    {u"ScreenSizeY", 0, 3, L, CC, nullptr, PR_DEF_FIXED, 768},
    {u"SkillListFilterRarity", 0, 24, A, CC, CodeList, PR_DEF_CODE_FIRST, 0},
    {u"SkillListSortMethod", 0, 25, A, CC, CodeList, PR_DEF_CODE_FIRST, 0},
    {u"SkillListViewMode", 0, 26, A, CC, CodeList, PR_DEF_CODE_FIRST, 0},
    {u"SoundQuality", CHK, 17, L, CC, nullptr, PR_DEF_FIXED, 2},
    {u"StorageBagPage", 0, 23, L, CC, nullptr, PR_DEF_NONE, 0},
    {u"Territory", 0, 22, L, CC, nullptr, PR_DEF_NONE, 0},
    {u"TextureLod", 0, 4, L, CC, nullptr, PR_DEF_RECOMMENDED, 0},
    {u"TexFilterMode", 0, 28, L, nullptr, nullptr, PR_DEF_FIXED, 0},
    {u"VolBackground", CHK, 9, L, CC, nullptr, PR_DEF_FIXED, 75},
    {u"VolDialog", CHK, 18, L, CC, nullptr, PR_DEF_FIXED, 75},
    {u"VolEffect", CHK, 10, L, CC, nullptr, PR_DEF_FIXED, 75},
    {u"VolMusic", CHK, 11, L, CC, nullptr, PR_DEF_FIXED, 75},
    {u"VolUi", CHK, 19, L, CC, nullptr, PR_DEF_FIXED, 75},
    {u"Vote", 0, 33, A, nullptr, nullptr, PR_DEF_NONE, 0},
    {u"WindowPosX", 0, 5, L, CC, nullptr, PR_DEF_FIXED, 0},
    {u"WindowPosY", 0, 6, L, CC, nullptr, PR_DEF_FIXED, 0},
    {u"WindowSizeX", 0, 7, L, CC, nullptr, PR_DEF_FIXED, 1024},
    {u"WindowSizeY", 0, 8, L, CC, nullptr, PR_DEF_FIXED, 768},
    {u"SealedSeed", 0, 34, L, nullptr, nullptr, PR_DEF_FIXED, 0},
    {u"SealedCount", 0, 35, L, nullptr, nullptr, PR_DEF_FIXED, 0},
};

// Order matters beyond the index: the string section of a record carries no ids, so the strings of
// a scope are written and read in this order. SlotOrder is the single account row and there is no
// character row.
const PrStringDesc kStrings[PR_STRING_COUNT] = {
    {u"Email", 0, 0, L},
    {u"SlotOrder", PR_STRING_CASE_SENSITIVE, 1, A},
    {u"SecurityCharacterName", PR_STRING_CASE_SENSITIVE, 2, L},
};

// Record id of each placement index, for example index 4 has id 3. The ids run from 0 to 102
// without 2 and 41, and none occurs twice. The record writer has room for a 16-byte mask, so an id
// above 127 would not fit.
constexpr u8 kPlacementIds[PR_PLACEMENT_COUNT] = {
    49, 50, 55, 44, 3,  58, 0,  77, 78, 7,   // 0-9
    82, 5,  48, 56, 76, 54, 53, 57, 59, 10,  // 10-19
    6,  60, 4,  45, 61, 29, 62, 11, 13, 12,  // 20-29
    8,  63, 9,  1,  14, 15, 28, 18, 19, 20,  // 30-39
    90, 21, 22, 23, 47, 24, 25, 80, 26, 27,  // 40-49
    68, 69, 70, 31, 17, 39, 81, 32, 33, 93,  // 50-59
    89, 34, 42, 35, 46, 36, 91, 51, 65, 66,  // 60-69
    85, 30, 16, 84, 86, 87, 88, 79, 37, 64,  // 70-79
    38, 92, 52, 83, 71, 72, 73, 74, 75, 40,  // 80-89
    67, 43, 94, 95, 96, 97, 98, 99, 100, 101, 102,  // 90-100
};

// Fills the placement rows at compile time, so that the id list is the one part kept by hand. Row
// 69 is the single local one and rows 0 to 49 are shown by default; both tests use the index, not
// the record id.
struct PlacementTable {
    PrPlacementDesc rows[PR_PLACEMENT_COUNT];
    constexpr PlacementTable() : rows() {
        for (u32 i = 0; i < PR_PLACEMENT_COUNT; ++i)
            rows[i] = {kPlacementIds[i], i == 69 ? L : A, i < 50 ? PR_PLACEMENT_DEFAULT_SHOWN : 0u};
    }
};
constexpr PlacementTable kPlacements;

// Linear search from *cursor for a row of the scope. The cursor is left on the found row, so it
// doubles as that row's index, and the caller must step it or the same row comes back. With the
// account scope and a cursor of 11 in kFlags, the character rows 11 to 16 are passed over and row
// 17 is returned.
template <typename T, u32 N>
const T* Next(const T (&table)[N], PrScope scope, u32* cursor) {
    for (u32 i = *cursor; i < N; ++i) {
        if (table[i].scope == scope) {
            *cursor = i;
            return &table[i];
        }
    }
    *cursor = N;
    // With the cursor parked at N, a further call ends here as well.
    return nullptr;
}

// Maps a record id to its row by linear search. A miss gives N, which is no valid index, so
// callers compare with the row count first: flag id 23 is in no row and yields 83.
template <typename T, u32 N>
u32 Find(const T (&table)[N], u32 recordId) {
    for (u32 i = 0; i < N; ++i)
        if (table[i].recordId == recordId)
            return i;
    return N;
}

}  // namespace

// The getters need an index below the row count, so a result of the Find functions has to be
// tested for a miss before it is passed on. The returned rows are static data.
const PrChoiceDesc* PrGetChoiceDesc(u32 index) {
    ASSERT(index < PR_CHOICE_COUNT);
    return &kChoices[index];
}
const PrFlagDesc* PrGetFlagDesc(u32 index) {
    ASSERT(index < PR_FLAG_COUNT);
    return &kFlags[index];
}
const PrStringDesc* PrGetStringDesc(u32 index) {
    ASSERT(index < PR_STRING_COUNT);
    return &kStrings[index];
}
const PrValueDesc* PrGetValueDesc(u32 index) {
    ASSERT(index < PR_VALUE_COUNT);
    return &kValues[index];
}
const PrPlacementDesc* PrGetPlacementDesc(u32 index) {
    ASSERT(index < PR_PLACEMENT_COUNT);
    return &kPlacements.rows[index];
}

// A cursor is an index into one table. It starts at 0 for a full pass and must not be carried over
// to another table.
const PrChoiceDesc* PrNextChoiceDesc(PrScope scope, u32* cursor) { return Next(kChoices, scope, cursor); }
const PrFlagDesc* PrNextFlagDesc(PrScope scope, u32* cursor) { return Next(kFlags, scope, cursor); }
const PrStringDesc* PrNextStringDesc(PrScope scope, u32* cursor) { return Next(kStrings, scope, cursor); }
const PrValueDesc* PrNextValueDesc(PrScope scope, u32* cursor) { return Next(kValues, scope, cursor); }
const PrPlacementDesc* PrNextPlacementDesc(PrScope scope, u32* cursor) {
    return Next(kPlacements.rows, scope, cursor);
}

u32 PrFindFlag(u32 recordId) { return Find(kFlags, recordId); }
u32 PrFindValue(u32 recordId) { return Find(kValues, recordId); }
u32 PrFindPlacement(u32 recordId) { return Find(kPlacements.rows, recordId); }

// An out-of-range value becomes the minimum, not the nearest bound or the row's default:
// FloaterScale 101 becomes 0 and ScreenSizeX 320 becomes 640. A negative number held in a u32 is
// huge, so WindowPosX -5 lies above 0x7FFFFFFF and becomes 0.
u32 PrClampClientValue(u32 index, u32 value) {
    ASSERT(index < PR_VALUE_COUNT);
    const Range& r = kRanges[index];
    // Above the maximum also falls to the minimum: a wrapped negative is small.
    if (r.present && (value < r.min || value > r.max))
        return r.min;
    return value;
}

// These two tests differ in purpose: 0 to 5 pass both, 7 passes for audio alone. The text test has
// no upper bound, so PrClampLanguage checks the range itself before it calls it.
bool PrLangIsText(u32 language) { return language != 7; }
bool PrLangIsAudio(u32 language) { return language <= 5 || language == 7; }

// Keeps 0 to 6, 8 to 10 and 17. A 7 becomes 0, and other numbers are replaced by the default
// language. The last line tests the replacement too, so a default of 7 also ends as 0. The index
// is unused and is there to fit PrClampFn.
u32 PrClampLanguage(u32, u32 value) {
    if (value != 17 && i32(value) < 0)
        value = PrDefaultLanguage();
    else if (value != 17 && value > 10)
        value = PrDefaultLanguage();
    return PrLangIsText(value) ? value : 0;
}

// Keeps 0 to 5 and 7. Otherwise the default language is used if it has audio, else 0: value 9
// gives 3 when the default is 3, but 0 when the default is 10.
u32 PrClampAudioLanguage(u32, u32 value) {
    if (PrLangIsAudio(value))
        return value;
    const u32 def = PrDefaultLanguage();
    return PrLangIsAudio(def) ? def : 0;
}
