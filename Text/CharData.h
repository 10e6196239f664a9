#pragma once
// Character formulas: the packed character word, attribute rank steps, the
// experience curve, and resource pools that change linearly with time.
#include "Base/rtl/Types.h"

class TimerEntry;

constexpr u32 CHAR_DATA_FIELDS = 8;
constexpr u32 CHAR_DATA_MAX_RANK = 12;

u32 CharDataPack(u32 field, u32 value);
u32 CharDataUnpack(u32 field, u32 word);
i32 CharDataRankStep(u32 rank);
i32 CharDataNextRankStep(u32 rank);

// Experience is 64-bit so that every 32-bit amount from the server has a
// level whose upper bound is representable.
u64 CharDataExperienceForLevel(u32 level);
u32 CharDataLevelForExperience(u32 experience);
void CharDataLevelBounds(u32 experience, u64* levelStart, u64* nextLevelStart);
// The bounds of the level the experience reaches; returns the next one.
u64 CharDataLevelRange(u32 experience, u64* levelStart, u64* nextLevelStart);
// The scale table's value at min(index, 20).
u32 CharDataScaleValue(u32 index);

struct CharPool {
    float value;
    float maximum;
    float rate;  // units per second
    u32 time;    // milliseconds of the last update
};

void CharPoolInit(CharPool* pool);
float CharPoolSet(CharPool* pool, u32 time, float base, float delta, bool clamp);
void CharPoolAdvance(CharPool* pool, u32 time);
float CharPoolValueAt(const CharPool* pool, u32 time);
// Server data: the fraction is taken into [0, 1], not a number as 0.
void CharPoolSetFraction(CharPool* pool, u32 time, float fraction);
void CharPoolSetValue(CharPool* pool, u32 time, float value);
// A zero maximum is refused (logged, returns 0).
int CharPoolSetMax(CharPool* pool, u32 time, i32 maximum, bool follow);
int CharPoolSetRate(CharPool* pool, u32 time, float rate);

// Queues the timer at the earliest due time among the entries whose mask bit
// is set; with no such entry the timer leaves the queue.
void CharTimerScheduleEarliest(TimerEntry* timer, u32 mask, u32 count, const u32* due);
