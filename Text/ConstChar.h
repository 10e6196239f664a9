#pragma once
// Keys and actions with their default bindings, date and time texts, the
// appearance choices of character creation and the small world tables.
#include "Base/rtl/Types.h"
#include "Text/TextCoded.h"

constexpr u32 CONST_KEY_COUNT = 117;     // key codes 0-116
constexpr u32 CONST_ACTION_FIRST = 128;  // action codes 128-261
constexpr u32 CONST_ACTION_COUNT = 134;

// A key: its character in the active keyboard layout when printable, else
// its name; an action: its name, numbered where actions share one text.
const TextWord* ConstKeyName(u32 code);
const TextWord* ConstKeyActionText(u32 action);
const u32* ConstKeyDefaultBindings();  // 117 command codes

const TextWord* ConstTimeFormatDate(u64 fileTime, bool longForm);
const TextWord* ConstTimeFormatDateLong(u64 fileTime);
const TextWord* ConstTimeFormatClock(u64 fileTime);
const TextWord* ConstTimeFormatHms(u32 seconds);
const TextWord* ConstTimeFormatHoursMinutes(u32 seconds);
const TextWord* ConstTimeFormatDuration(u32 seconds);
// Text 1635: the count and the name of the unit (TimeDuration's, 0 seconds to 6 years).
const TextWord* ConstTimeFormatUnitCount(u32 count, u32 unit);
TextId ConstTimeWeekdayName(u32 weekday, bool shortForm);  // 0-6
TextId ConstTimeMonthName(u32 month, bool shortForm);      // 1-12

// Appearance choices: feature 0-7, set 0-2, profession 1-10, sex 0-1.
u32 ConstCharAppearanceCount(u32 feature, u32 set, u32 profession, u32 sex);
// The choices a restyle offers: profession 1-10, sex 0-1.
u32 ConstCharHairStyleCount(u32 profession, u32 sex);
u32 ConstCharHairColorCount(u32 profession);
u32 ConstCharSkinColorCount(u32 profession);
// The joined choice lists of features 1, 2 and 7 (others have none): their
// length, a flat index (below 32) to the first (index, set) holding it, and
// back. A choice repeated in a later set maps to its earlier flat index.
u32 ConstCharFlatCount(u32 feature, u32 profession, u32 sex);
bool ConstCharFlatToChoice(u32 feature, u32 profession, u32 sex, u32 flat, u32* index,
                           u32* set);
u32 ConstCharChoiceToFlat(u32 feature, u32 profession, u32 sex, u32 index, u32 set);
// Entries featured in the week holding `minutes` (since 2001-01-01 UTC).
u32 ConstCharWeeklyA(u32 minutes);
u32 ConstCharWeeklyB(u32 minutes);
u32 ConstCharIsNone(u32 fourCc);
u32 ConstCharTypeCode(u32 type);  // 0-7

TextId ConstChapterName(u32 chapter);  // 0-5, three text columns
TextId ConstChapterText2(u32 chapter);
TextId ConstChapterText3(u32 chapter);
const TextWord* ConstTournamentResultText(u32 state, u32 countA, u32 countB);
TextId ConstObserveText(u32 index);  // 0-9
TextId ConstCharKindText(u32 kind);  // reward kinds 1-3

struct ConstUnicodeRange {
    u32 first, last;
};
const ConstUnicodeRange* ConstUnicodeRanges(u32* count);

TextId ConstTournamentText(u32 index);  // 0-31
TextId ConstTournamentKindText(u32 kind);  // event kinds 0-31
// 1-24 from a list, 100-102 fixed texts, anything else CONST_TEXT_NONE.
TextId ConstObserveLookup(u32 code);
// The text lists of the character tables: list 0-4 (9, 14, 14, 4, 12 words).
TextId ConstCharTextList(u32 list, u32 index);
u32 ConstCharTextListCount(u32 list);
