/*
 * Pins down the arithmetic behind character data: packed bit fields, the experience curve, pools
 * that change over time, and the choice of the next timer. A pool keeps a value, a maximum and a
 * rate; its value at a later time is computed from these, and advancing stores that result.
 * Several cases feed in extreme server values, which must be clamped or refused. Timer cases run
 * inside a world scope that supplies the clock.
 */
#include "Text/CharData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/Agent/AgTimer.h"
#include "tests/Engine/Agent/AgWorldScope.h"

namespace {

// Field 0 is five bits wide at bit 15, so 0x3F loses its top bit and leaves 0x1F. Field 6 drops
// the 2 entirely, since its single bit is clear there.
TEST(CharData, PackedFieldsDropBitsAboveTheWidth) {
    EXPECT_EQ(CharDataPack(0, 0x3F), 0x1Fu << 15);
    EXPECT_EQ(CharDataPack(4, 7), 3u << 30);
    EXPECT_EQ(CharDataPack(6, 2), 0u);
    for (u32 f = 0; f < CHAR_DATA_FIELDS; ++f)
        EXPECT_EQ(CharDataUnpack(f, CharDataPack(f, 0xFFFFFFFFu) | CharDataPack(f, 1)),
                  CharDataUnpack(f, 0xFFFFFFFFu));
    EXPECT_EQ(CharDataUnpack(2, 0xABCDEF12u), (0xABCDEF12u >> 24) & 0x3F);
}

TEST(CharData, RankStepsAndTheCurve) {
    EXPECT_EQ(CharDataRankStep(0), 0);
    EXPECT_EQ(CharDataRankStep(12), 20);
    EXPECT_EQ(CharDataNextRankStep(0), 1);
    EXPECT_EQ(CharDataNextRankStep(11), 20);
    EXPECT_EQ(CharDataNextRankStep(12), -1);
    EXPECT_EQ(CharDataExperienceForLevel(21), 168000u);
    EXPECT_EQ(CharDataExperienceForLevel(22), 182600u);
    EXPECT_EQ(CharDataLevelForExperience(182599), 21u);
    EXPECT_EQ(CharDataLevelForExperience(182600), 22u);
    EXPECT_EQ(CharDataLevelForExperience(0), 0u);
    u64 lo = 0, hi = 0;
    CharDataLevelBounds(0xFFFFFFFFu, &lo, &hi);  // server data: must not wrap
    EXPECT_LE(lo, 0xFFFFFFFFu);
    EXPECT_GT(hi, 0xFFFFFFFFu);
}

TEST(CharPool, RateClampsAtTheLowerBound) {
    CharPool p;
    CharPoolInit(&p);
    EXPECT_EQ(p.value, 1.0f);
    p.maximum = 10;
    CharPoolSetValue(&p, 1000, 3);
    CharPoolSetRate(&p, 1000, -5);
    // Times are in milliseconds and rates per second: 3 - 5 * 0.3 = 1.5, and after 600 ms the
    // value reaches 0 and stays there.
    EXPECT_FLOAT_EQ(CharPoolValueAt(&p, 1300), 1.5f);
    EXPECT_FLOAT_EQ(CharPoolValueAt(&p, 1600), 0.0f);
    CharPoolAdvance(&p, 1600);
    CharPoolAdvance(&p, 5000);
    EXPECT_EQ(p.value, 0.0f);

    CharPoolSetValue(&p, 0, -2);
    // A value already below zero is neither raised to 0 nor drained further by the negative rate.
    EXPECT_FLOAT_EQ(CharPoolValueAt(&p, 3000), -2.0f);
    CharPoolAdvance(&p, 3000);
    EXPECT_EQ(p.value, -2.0f);
    EXPECT_EQ(CharPoolSetRate(&p, 3000, -5), 0);
    EXPECT_EQ(CharPoolSetRate(&p, 3000, 100), 1);
    EXPECT_FLOAT_EQ(CharPoolValueAt(&p, 4000), 10.0f);  // capped at the maximum
}

TEST(CharPool, MaximumWithFollow) {
    CharPool p;
    CharPoolInit(&p);
    CharPoolSetMax(&p, 0, 100, false);
    CharPoolSetValue(&p, 0, 90);
    EXPECT_EQ(CharPoolSetMax(&p, 0, 100, true), 0);
    // With follow set, the value moves by the change in maximum: 90 + 20 = 110, then 110 - 40 =
    // 70.
    EXPECT_EQ(CharPoolSetMax(&p, 0, 120, true), 1);
    EXPECT_EQ(p.value, 110.0f);
    EXPECT_EQ(CharPoolSetMax(&p, 0, 80, true), 1);
    EXPECT_EQ(p.value, 70.0f);
    CharPoolSetValue(&p, 0, 500);
    EXPECT_EQ(p.value, 80.0f);
    // Server data: a zero maximum is refused and changes nothing.
    EXPECT_EQ(CharPoolSetMax(&p, 0, 0, true), 0);
    EXPECT_EQ(p.maximum, 80.0f);
}

TEST(CharPool, FractionFromTheServerIsTakenIntoRange) {
    struct Case {
        float fraction, want;
    } cases[] = {{0.5f, 40}, {1.5f, 80}, {-1, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), 80}};
    for (const Case& c : cases) {
        CharPool p{1, 80, 0, 0};
        CharPoolSetFraction(&p, 0, c.fraction);
        EXPECT_EQ(p.value, c.want) << c.fraction;
    }
}

struct Counter : AgTimerEntry {
    int due = 0;
    void OnTimer() override { ++due; }
};

TEST(CharTimer, EarliestBySignedDifferenceAndMaskZeroDequeues) {
    AgWorldScope world;
    AgTimerSetTime(world.Clock(0), 0xFFFFFF00u);
    Counter t;
    const u32 due[] = {0x00000100u, 0xFFFFFFF0u, 0xFFFFFF10u};
    // Bit i of the mask selects due[i]. From the clock, the first entry is 512 ms ahead across the
    // wrap and the second 240, so the second wins although 0x100 is the smaller number.
    CharTimerScheduleEarliest(&t, 0x3, 3, due);
    EXPECT_EQ(t.Due(), 0xFFFFFFF0u);
    CharTimerScheduleEarliest(&t, 0x7, 3, due);
    EXPECT_EQ(t.Due(), 0xFFFFFF10u);
    CharTimerScheduleEarliest(&t, 0x1, 3, due);
    EXPECT_EQ(t.Due(), 0x100u);
    EXPECT_TRUE(t.IsQueued());
    CharTimerScheduleEarliest(&t, 0, 3, due);
    EXPECT_FALSE(t.IsQueued());
}

}  // namespace
