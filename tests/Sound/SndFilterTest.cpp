/*
 * Tests the filter that follows the loudness of 16-bit samples, storing one level per closed block
 * in a ring. Process appends at writeIndex, while GetValue reads at readIndex and then moves it on
 * by the elapsed time set beforehand.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Sound/SndFilter.h"

namespace {

const PlatWaveFormat kMono44k{1, 1, 44100, 88200, 2, 16, 0};  // 44 samples per block

// Alternates between -amplitude and +amplitude, giving a steady loudness; amplitude 0 gives
// silence.
std::vector<i16> Tone(u32 blocks, i16 amplitude) {
    std::vector<i16> s(size_t(blocks) * 44);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = (i & 1) ? amplitude : i16(-amplitude);
    return s;
}

// The level after each closed block, read straight from the ring.
std::vector<float> Levels(const SndFilter* f, u32 from, u32 to) {
    // Indexes the ring without wrapping, so the range must stay within entries already written.
    std::vector<float> out;
    for (u32 i = from; i < to; ++i)
        out.push_back(f->ring[i]);
    return out;
}

TEST(SndFilterTest, LevelRisesAndFallsWithBoundedVelocity) {
    SndFilter* f = SndFilterCreate(nullptr);
    f->SetFormat(&kMono44k, 1000000);
    std::vector<i16> loud = Tone(6000, 32767);
    SndFilterChainProcess(f, loud.data(), u32(loud.size() * 2));
    std::vector<i16> quiet = Tone(6000, 0);
    SndFilterChainProcess(f, quiet.data(), u32(quiet.size() * 2));
    u32 written = f->writeIndex;
    ASSERT_GT(written, 11000u);
    std::vector<float> lv = Levels(f, 0, written);

    float prevLevel = 0, prevVel = 0;
    bool reachedTop = false;
    // The last of the 6000 blocks closes only when later samples arrive, so the tone alone
    // accounts for entries 0 to 5998.
    for (u32 i = 0; i < 5999; ++i) {  // the blocks of the tone
        float vel = lv[i] - prevLevel;
        // The step between levels may grow by at most 0.00009 per block, with 1e-7 for rounding.
        // From rest, 0.4 therefore takes at least 94 blocks: 0.00009 * 94 * 95 / 2 is about 0.402.
        ASSERT_LE(vel - prevVel, 0.00009f + 1e-7f) << i;
        ASSERT_LE(lv[i], 0.4f);
        if (lv[i] == 0.4f)
            reachedTop = true;
        // Resting at the ceiling counts as zero velocity, so the fall is measured from a
        // standstill.
        prevVel = lv[i] == 0.4f ? 0.0f : vel;
        prevLevel = lv[i];
    }
    EXPECT_TRUE(reachedTop);
    EXPECT_FLOAT_EQ(lv[5998], 0.4f);
    bool fellToZero = false;
    for (u32 i = 5999; i < written; ++i) {
        float vel = lv[i] - prevLevel;
        ASSERT_GE(vel - prevVel, -0.00004f - 1e-7f) << i;
        ASSERT_GE(lv[i], 0.0f);
        fellToZero |= lv[i] == 0.0f;
        prevVel = lv[i] == 0.0f ? 0.0f : vel;
        prevLevel = lv[i];
    }
    EXPECT_TRUE(fellToZero);
    SndFilterRelease(f);
}

TEST(SndFilterTest, ReadsRunAheadAndStopAtTheWriteIndex) {
    SndFilter* f = SndFilterCreate(nullptr);
    f->SetFormat(&kMono44k, 100000);
    float v = -1;
    f->GetValue(&v);  // nothing processed: the current level
    EXPECT_EQ(v, 0.0f);
    std::vector<i16> loud = Tone(400, 32767);
    f->Process(loud.data(), u32(loud.size() * 2));
    ASSERT_EQ(f->writeIndex, 399u);
    f->GetValue(&v);  // no elapsed time yet: the current level
    EXPECT_EQ(v, f->level);
    // Each read moves on by 150: from 200 to 350, then to 500, which is cut to 399.
    SndFilterChainSetElapsed(f, 150);
    f->GetValue(&v);
    EXPECT_EQ(v, f->ring[200]);
    EXPECT_EQ(f->readIndex, 350u);
    f->GetValue(&v);
    EXPECT_EQ(v, f->ring[350]);
    EXPECT_EQ(f->readIndex, 399u);  // stopped at the last written entry
    f->GetValue(&v);
    EXPECT_EQ(v, 0.0f);
    SndFilterChainReset(f);
    EXPECT_EQ(f->readIndex, 200u);
    SndFilterRelease(f);
}

// At 88 bytes per block these sizes hold at most two whole blocks, far fewer than the usual read
// lead of 200 entries.
TEST(SndFilterTest, SmallSoundsStayInsideTheirRing) {
    for (u32 size : {0u, 1u, 100u, 200u, 201u}) {
        SCOPED_TRACE(size);
        SndFilter* f = SndFilterCreate(nullptr);
        SndFilterAddRef(f);
        f->SetFormat(&kMono44k, size);
        EXPECT_GE(f->ringSize, 1u);
        EXPECT_LT(f->readIndex, f->ringSize);
        std::vector<i16> loud = Tone(500, 20000);
        f->Process(loud.data(), u32(loud.size() * 2) + 1);  // odd byte ignored
        SndFilterChainSetElapsed(f, 1000);
        float v;
        for (int i = 0; i < 3; ++i) {
            f->GetValue(&v);
            EXPECT_LE(v, 0.4f);
            EXPECT_LT(f->readIndex, f->ringSize);
        }
        // One release for the creation and one for the added reference.
        SndFilterRelease(f);
        SndFilterRelease(f);
    }
}

TEST(SndFilterDeathTest, ParentIsFatal) {
    SndFilter* f = SndFilterCreate(nullptr);
    EXPECT_DEATH(SndFilterCreate(f), "");
    // The death check ran in a child process, so this process still owns the filter.
    SndFilterRelease(f);
}

}  // namespace
