/*
 * Holds the arithmetic for character data: bit fields in one 32-bit word, rank steps, the curve
 * between experience and level, and pools that drift with time. A pool stores a value, the time it
 * was true and a rate, and the present amount is worked out on demand. Changing the maximum or
 * rate therefore first brings the stored value up to the given time. Times are 32-bit milliseconds
 * compared by signed difference, so they may wrap around.
 */
#include "Text/CharData.h"

#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/TimerEntry.h"

namespace {

struct FieldRow {
    u32 field, shift, width;
};

// Indexed by field number, so the rows must stay in order, which Field asserts. Together they
// cover all 32 bits without overlap.
constexpr FieldRow kFields[CHAR_DATA_FIELDS] = {
    {0, 15, 5}, {1, 10, 5}, {2, 24, 6}, {3, 20, 4}, {4, 30, 2}, {5, 1, 4}, {6, 0, 1}, {7, 5, 5},
};

constexpr i32 kRankSteps[CHAR_DATA_MAX_RANK + 1] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20};

const FieldRow& Field(u32 field) {
    ASSERT(field < CHAR_DATA_FIELDS);
    const FieldRow& row = kFields[field];
    ASSERT(row.field == field);
    return row;
}

// Width must stay below 32, or the shift is undefined.
u32 Mask(u32 width) {
    return (1u << width) - 1;
}

// Above this amount the curve is linear.
constexpr u32 kLinearFrom = 182600;

// The maximum applies in either mode, the lower bound only with clamp. With clamp, base 10 and
// delta -15 give 0, while base -5 and delta -2 stay at -5.
float Limited(const CharPool* pool, float base, float delta, bool clamp) {
    float v = base + delta;
    if (v > pool->maximum)
        v = pool->maximum;
    if (clamp) {
        // A pool already below zero does not sink further by its rate.
        float lower = base > 0.0f ? 0.0f : base;
        if (v < lower)
            v = lower;
    }
    return v;
}

// Seconds since the last update. The unsigned difference read as signed survives a counter wrap
// and turns negative for an earlier time.
float Elapsed(const CharPool* pool, u32 time) {
    return float(i32(time - pool->time)) * 0.001f;
}

}  // namespace

// Bits beyond the field's width are cut off: 17 in the four-bit field 5 is stored as 1. Words for
// different fields can be joined with OR.
u32 CharDataPack(u32 field, u32 value) {
    const FieldRow& row = Field(field);
    return (value & Mask(row.width)) << row.shift;
}

u32 CharDataUnpack(u32 field, u32 word) {
    const FieldRow& row = Field(field);
    return (word >> row.shift) & Mask(row.width);
}

i32 CharDataRankStep(u32 rank) {
    ASSERT(rank <= CHAR_DATA_MAX_RANK);
    return kRankSteps[rank];
}

i32 CharDataNextRankStep(u32 rank) {
    ASSERT(rank <= CHAR_DATA_MAX_RANK);
    return rank == CHAR_DATA_MAX_RANK ? -1 : kRankSteps[rank + 1];
}

// The quadratic and the line meet at level 22, where both give 182600. Level 1 starts at 2000.
u64 CharDataExperienceForLevel(u32 level) {
    u64 n = level;
    if (n > 21)
        return 15000 * n - 147400;
    return (300 * n + 1700) * n;
}

// Inverts the curve. Below the linear part it solves 300n² + 1700n = x: for 2000 the root is 2300,
// less 1700 leaves 600, and 600 / 600 is level 1.
u32 CharDataLevelForExperience(u32 experience) {
    u64 x = experience;
    u32 n;
    if (x >= kLinearFrom) {
        n = u32((x + 147400) / 15000);
    } else {
        float root = std::sqrt(float(u32(1200 * x + 2890000)));
        float b = root - 1700.0f;
        u32 rounded = b <= 0.0f ? 0 : u32(std::lround(b));
        n = rounded / 600;
        // The float root can miss by one near a level border, so the exact integer curve decides.
        // Level 0 starts at 0, so n cannot fall below zero.
        if (x < CharDataExperienceForLevel(n))
            --n;
        else if (x >= CharDataExperienceForLevel(n + 1))
            ++n;
    }
    ASSERT_MSG(CharDataExperienceForLevel(n) <= x && x < CharDataExperienceForLevel(n + 1), "CharData");
    return n;
}

void CharDataLevelBounds(u32 experience, u64* levelStart, u64* nextLevelStart) {
    u32 n = CharDataLevelForExperience(experience);
    if (levelStart)
        *levelStart = CharDataExperienceForLevel(n);
    if (nextLevelStart)
        *nextLevelStart = CharDataExperienceForLevel(n + 1);
}

u64 CharDataLevelRange(u32 experience, u64* levelStart, u64* nextLevelStart) {
    u64 start = 0;
    u64 next = 0;
    CharDataLevelBounds(experience, &start, &next);
    if (levelStart)
        *levelStart = start;
    if (nextLevelStart)
        *nextLevelStart = next;
    return next;
}

u32 CharDataScaleValue(u32 index) {
    static constexpr u32 kScale[21] = {50,  60,  70,  80,  90,  100, 125, 150, 175, 200, 250,
                                       300, 350, 400, 475, 550, 625, 700, 800, 900, 1000};
    return kScale[index < 20 ? index : 20];
}

// A full pool of 1 at rate 0. Raising the maximum to 100 with follow then leaves it full, at 1 +
// 99.
void CharPoolInit(CharPool* pool) {
    *pool = CharPool{1.0f, 1.0f, 0.0f, 0};
}

float CharPoolSet(CharPool* pool, u32 time, float base, float delta, bool clamp) {
    pool->value = Limited(pool, base, delta, clamp);
    pool->time = time;
    return pool->value;
}

// Makes the drifted value the new base: 10 at rate 2 becomes 13 after 1500 ms. CharPoolValueAt
// gives the same number without storing it.
void CharPoolAdvance(CharPool* pool, u32 time) {
    CharPoolSet(pool, time, pool->value, Elapsed(pool, time) * pool->rate, true);
}

float CharPoolValueAt(const CharPool* pool, u32 time) {
    return Limited(pool, pool->value, Elapsed(pool, time) * pool->rate, true);
}

void CharPoolSetFraction(CharPool* pool, u32 time, float fraction) {
    if (!(fraction >= 0.0f))  // also not a number
        fraction = 0.0f;
    else if (fraction > 1.0f)
        fraction = 1.0f;
    CharPoolSet(pool, time, fraction * pool->maximum, 0.0f, false);
}

void CharPoolSetValue(CharPool* pool, u32 time, float value) {
    CharPoolSet(pool, time, value, 0.0f, false);
}

int CharPoolSetMax(CharPool* pool, u32 time, i32 maximum, bool follow) {
    if (maximum == 0) {
        LogPrintfA(2, "CharPool: zero maximum refused");
        return 0;
    }
    float newMax = float(maximum);
    if (newMax == pool->maximum)
        return 0;
    // The elapsed time must be settled under the old maximum before the new one takes effect.
    CharPoolAdvance(pool, time);
    float diff = newMax - pool->maximum;
    pool->maximum = newMax;
    // With follow the value moves by the same amount as the maximum: 80 of 100 becomes 100 of 120.
    // Without it, 80 stays 80 unless the new maximum is lower.
    float v = follow ? pool->value + diff : pool->value;
    pool->value = v > newMax ? newMax : v;
    return 1;
}

int CharPoolSetRate(CharPool* pool, u32 time, float rate) {
    if (rate == pool->rate)
        return 0;
    // Time already passed counts at the old rate; storing the new rate first would apply it
    // backwards.
    CharPoolAdvance(pool, time);
    pool->rate = rate;
    return 1;
}

void CharTimerScheduleEarliest(TimerEntry* timer, u32 mask, u32 count, const u32* due) {
    ASSERT(timer && (count == 0 || due));
    bool found = false;
    u32 earliest = 0;
    for (u32 i = 0; i < count && i < 32; ++i) {
        if (!(mask & (1u << i)))
            continue;
        // The flag is needed because 0 is a valid due time. The signed difference ranks 0xFFFFFFF0
        // before 5 across a wrap.
        if (!found || i32(due[i] - earliest) < 0)
            earliest = due[i];
        found = true;
    }
    if (found)
        TimerSetDue(timer, earliest);
    else
        TimerDequeue(timer);
}
