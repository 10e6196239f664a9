/*
 * Checks the pool that hands out connections between units, the mixing of one unit's output into
 * another's input through a level matrix, and the functions that fill such matrices. A rig owns a
 * pool and two units, and taking from it gives a connection already reset and linked between them.
 * A change of volume or level is reached over a ramp of 64 frames, so tests of steady results
 * first mix enough frames to finish it. Mixed samples are compared for exact equality, which works
 * because the numbers are exact in binary or the expected value repeats the same float operations
 * in the same order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibDspConnection.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace SndLibDspConnectionTest {
namespace {

// An address that is only passed around and has no system object behind it. It must not be null,
// since Take and SetLevelsFromPan refuse a null system in the tests below.
SndLibSystem* const kSystem = reinterpret_cast<SndLibSystem*>(0x5000);

// Bytes held by the library's allocator now. Tests compare two readings instead of expecting zero,
// because other allocations may be live when a test starts.
uint32_t InUse() {
    uint32_t current = 0;
    SndLibMemGetStats(&current, nullptr);
    return current;
}

// A pool with its command lock and a unit on each side of the connections.
struct Rig {
    SndLibDspConnectionPool pool;
    SndLibCriticalSection* lock = nullptr;
    SndLibDsp from, to;

    // The defaults give two output rows and eight input columns. Tests that depend on the matrix
    // shape pass their own numbers, outputs first.
    explicit Rig(int out = 2, int in = 8, int count = 4) {
        SndLibCriticalSectionCreate(&lock, false);
        EXPECT_EQ(pool.Init(kSystem, lock, count, out, in), kSndLibOk);
        from.m_system = kSystem;
        to.m_system = kSystem;
    }
    // The pool goes first because it was given the lock in Init and must not outlive it.
    ~Rig() {
        pool.Release();
        SndLibCriticalSectionFree(lock);
    }
    // Does by hand the linking that the pool leaves to its caller. A connection may come back from
    // the free list with old state, so it is reset before its ends and both list links are set.
    // InsertBefore on a list head appends at the tail.
    SndLibDspConnection* Take() {
        SndLibDspConnection* c = nullptr;
        EXPECT_EQ(pool.Take(&c, true), kSndLibOk);
        c->Reset();
        c->m_input = &from;
        c->m_output = &to;
        to.m_inputs.InsertBefore(&c->m_inputLink);
        from.m_outputs.InsertBefore(&c->m_outputLink);
        return c;
    }
};

// The rule is (count / 128 + 1) * 128. For 300, the integer division gives 2, so a block holds 3 *
// 128 = 384. An exact multiple still goes one step up, so 128 gives 256, and 0 gives a usable
// block of 128.
TEST(SndLibDspConnectionPool, BlocksHoldTheCountRoundedPastAMultipleOf128) {
    struct Case {
        int count, perBlock;
    } cases[] = {{0, 128}, {1, 128}, {100, 128}, {127, 128}, {128, 256}, {300, 384}};
    for (const Case& c : cases) {
        SndLibDspConnectionPool pool;
        ASSERT_EQ(pool.Init(kSystem, nullptr, c.count, 2, 2), kSndLibOk);
        EXPECT_EQ(pool.PerBlock(), c.perBlock) << c.count;
        pool.Release();
    }
    SndLibDspConnectionPool pool;
    EXPECT_EQ(pool.Init(kSystem, nullptr, -1, 2, 2), kSndLibErrInvalidParam);
}

TEST(SndLibDspConnectionPool, TakesGrowsGivesBackAndRunsOut) {
    // Read before the inner scope opens, so the reading at the end comes after the rig's
    // destructor has released every block.
    const uint32_t before = InUse();
    {
        SndLibDspConnectionPool unowned;
        ASSERT_EQ(unowned.Init(nullptr, nullptr, 0, 2, 2), kSndLibOk);
        // Starts as a non-null value so that the null seen afterwards proves the failed call wrote
        // its result.
        SndLibDspConnection* none = reinterpret_cast<SndLibDspConnection*>(1);
        EXPECT_EQ(unowned.Take(&none, false), kSndLibErrUninitialised);
        EXPECT_EQ(none, nullptr);
        unowned.Release();

        Rig rig(2, 2, 0);
        EXPECT_EQ(rig.pool.Take(nullptr, false), kSndLibErrInvalidParam);
        EXPECT_EQ(rig.pool.GiveBack(nullptr, false), kSndLibErrInvalidParam);
        SndLibDspConnection* linked = rig.Take();
        EXPECT_EQ(linked->m_inputLink.owner, linked);
        EXPECT_EQ(rig.to.m_inputs.next, &linked->m_inputLink);
        EXPECT_EQ(rig.from.m_outputs.next, &linked->m_outputLink);
        // Giving back also unlinks the connection from both units and clears its ends, so a caller
        // need not touch the lists first.
        EXPECT_EQ(rig.pool.GiveBack(linked, true), kSndLibOk);
        EXPECT_TRUE(rig.to.m_inputs.Empty());
        EXPECT_TRUE(rig.from.m_outputs.Empty());
        EXPECT_EQ(linked->m_input, nullptr);
        EXPECT_EQ(linked->m_output, nullptr);

        // 128 blocks of 128, then nothing: 33.
        std::vector<SndLibDspConnection*> taken;
        SndLibDspConnection* c = nullptr;
        ASSERT_EQ(rig.pool.Take(&c, false), kSndLibOk);
        EXPECT_EQ(c, linked);  // given back to the front of the free list
        taken.push_back(c);
        // Starts at 1 because one connection was already taken above. Each pointer must be a
        // multiple of 16, in later blocks as well as in the first.
        for (int i = 1; i < 128 * SndLibDspConnectionPool::kMaxBlocks; ++i) {
            ASSERT_EQ(rig.pool.Take(&c, false), kSndLibOk) << i;
            ASSERT_EQ(reinterpret_cast<uintptr_t>(c) % 16, 0u);
            taken.push_back(c);
        }
        EXPECT_EQ(rig.pool.Take(&c, false), kSndLibErrInternal);
        EXPECT_EQ(c, nullptr);
        // With the pool exhausted, one connection given back is the only free one, so the next
        // Take has to return that same pointer.
        rig.pool.GiveBack(taken[5000], false);
        EXPECT_EQ(rig.pool.Take(&c, false), kSndLibOk);
        EXPECT_EQ(c, taken[5000]);
    }
    EXPECT_EQ(InUse(), before);
}

// Mixes `frames` frames of a constant source into a cleared destination.
std::vector<float> MixConstant(SndLibDspConnection* c, int out, int in, uint32_t frames, float value = 1.0f) {
    std::vector<float> source(size_t(frames) * size_t(in), value);
    std::vector<float> dest(size_t(frames) * size_t(out), 0.0f);
    c->Mix(dest.data(), source.data(), out, in, frames);
    return dest;
}

TEST(SndLibDspConnection, RampFromSilenceLandsExactlyOnItsTarget) {
    Rig rig;
    SndLibDspConnection* c = rig.Take();
    // The order matters here. A ramp starts only when volume times level changes, and with all
    // levels still 0 the product stays 0.
    c->SetVolume(0.0f);
    EXPECT_EQ(c->m_rampRemaining, 0);  // nothing to move yet
    const float one[2] = {1.0f, 0.0f};  // a value per row
    ASSERT_EQ(c->SetLevels(one, 1), kSndLibOk);
    EXPECT_EQ(c->m_rampRemaining, 0);  // volume 0 x new target: still nothing
    c->SetVolume(1.0f);
    EXPECT_EQ(c->m_rampRemaining, 64);
    // Frame f is mixed with f / 64, so frame 0 is silent, frame 32 has 0.5 and frame 64 is the
    // first at full level. Sixty-fourths are exact in binary, which allows the exact comparison.
    const std::vector<float> out = MixConstant(c, 1, 1, 100);
    for (uint32_t f = 0; f < 100; ++f)
        ASSERT_EQ(out[f], f < 64 ? float(f) / 64.0f : 1.0f) << f;
    EXPECT_EQ(c->m_rampRemaining, 0);

    // A level no float holds exactly: the ramp still ends on volume x target,
    // whether it runs in one block or across several.
    for (uint32_t split : {64u, 1u, 40u, 63u}) {
        SCOPED_TRACE(split);
        SndLibDspConnection* d = rig.Take();
        d->SetVolume(0.7f);
        const float level[2] = {0.3f, 0.0f};
        d->SetLevels(level, 1);
        // Both calls together mix 70 frames, more than the 64 of the ramp. The splits end the
        // first call just after the ramp's start, in its middle, one frame before its end and
        // exactly at its end.
        MixConstant(d, 1, 1, split);
        MixConstant(d, 1, 1, 70 - split);
        EXPECT_EQ(d->m_rampRemaining, 0);
        // Adding 64 rounded steps could miss the goal by a few last bits, so equality holds only
        // if the ramp sets its final value outright.
        EXPECT_EQ(d->m_current[0][0], 0.7f * 0.3f);
        EXPECT_EQ(MixConstant(d, 1, 1, 1)[0], 0.7f * 0.3f);
    }
}

TEST(SndLibDspConnection, VolumeZeroAddsNothingButARampTowardsItFades) {
    Rig rig;
    SndLibDspConnection* c = rig.Take();
    // Identity takes effect at once without a ramp, as the four full frames of 0.5 below show.
    c->Identity();
    c->SetVolume(1.0f);
    EXPECT_EQ(c->m_rampRemaining, 0);  // the same volume again: no ramp
    EXPECT_EQ(MixConstant(c, 2, 2, 4, 0.5f), std::vector<float>(8, 0.5f));
    c->SetVolume(0.0f);
    EXPECT_EQ(c->m_rampRemaining, 64);
    const std::vector<float> out = MixConstant(c, 2, 2, 80);
    for (uint32_t f = 0; f < 80; ++f) {
        const float want = f < 64 ? 1.0f - float(f) / 64.0f : 0.0f;
        ASSERT_EQ(out[2 * f], want) << f;
        ASSERT_EQ(out[2 * f + 1], want) << f;
    }
    // Now silent and still: the destination keeps exactly what it held.
    std::vector<float> dest = {0.25f, -3.0f};
    // Huge values make any leftover gain visible: a gain of only 1e-30 would already move the
    // destination by 1.
    const float source[2] = {1e30f, -1e30f};
    c->Mix(dest.data(), source, 2, 2, 1);
    EXPECT_EQ(dest, (std::vector<float>{0.25f, -3.0f}));
    c->Mix(dest.data(), nullptr, 2, 2, 1);  // no source block: nothing
    EXPECT_EQ(dest, (std::vector<float>{0.25f, -3.0f}));
    // The range reaches down to -1, so a negative volume is kept as an inverted signal and is not
    // raised to 0.
    c->SetVolume(-7.0f);  // clamped
    EXPECT_EQ(c->m_volume, -1.0f);
}

TEST(SndLibDspConnection, MixAddsThroughTheMatrix) {
    Rig rig(2, 3);
    SndLibDspConnection* c = rig.Take();
    // Row-major, one row per output and one column per input: the first output takes 0.5, 0.25 and
    // 2, the second -1, 0 and 0.125.
    const float levels[6] = {0.5f, 0.25f, 2.0f, -1.0f, 0.0f, 0.125f};
    c->SetLevels(levels, 3);
    MixConstant(c, 2, 3, 64);  // let the ramp finish
    const float source[6] = {1.0f, 2.0f, 3.0f, -4.0f, 0.5f, 8.0f};
    float dest[4] = {10.0f, 20.0f, 30.0f, 40.0f};
    c->Mix(dest, source, 2, 3, 2);
    // The first frame adds 0.5 + 0.5 + 6 = 7 to the 10 already there. The row is summed before it
    // is added to the destination.
    EXPECT_EQ(dest[0], 10.0f + (1.0f * 0.5f + 2.0f * 0.25f + 3.0f * 2.0f));
    EXPECT_EQ(dest[1], 20.0f + (1.0f * -1.0f + 2.0f * 0.0f + 3.0f * 0.125f));
    EXPECT_EQ(dest[2], 30.0f + (-4.0f * 0.5f + 0.5f * 0.25f + 8.0f * 2.0f));
    EXPECT_EQ(dest[3], 40.0f + (-4.0f * -1.0f + 0.5f * 0.0f + 8.0f * 0.125f));

    // Wider sources and destinations than the matrices: the rest reads as 0.
    std::vector<float> wide(20 * 4, 1.0f), out(4 * 4, 0.0f);
    // The source has 20 channels and the destination 4. Only the three set columns count, so the
    // first output is 0.5 + 0.25 + 2 = 2.75, and outputs 2 and 3 have no row and stay as they
    // were.
    c->Mix(out.data(), wide.data(), 4, 20, 4);
    EXPECT_EQ(out[0], 2.75f);
    EXPECT_EQ(out[1], -0.875f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[3], 0.0f);

    // Mixing allocates nothing.
    const uint32_t before = InUse();
    for (int i = 0; i < 1000; ++i)
        c->Mix(out.data(), wide.data(), 4, 20, 4);
    EXPECT_EQ(InUse(), before);
}

TEST(SndLibDspConnection, EveryChannelPairGivesThePlainLoopsFloats) {
    const int pairs[][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 6}, {2, 8}, {6, 1}, {6, 2},
                            {6, 6}, {8, 1}, {8, 2}, {8, 8}, {3, 5}, {16, 16}};
    uint32_t seed = 12345;
    // A fixed sequence, so a failure can be repeated. The top 24 bits of the seed are shifted to a
    // range around zero and divided by 2^22, which gives values from -2 up to just below 2 that a
    // float holds exactly.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 22);
    };
    for (const auto& p : pairs) {
        const int out = p[0], in = p[1];
        SCOPED_TRACE(std::to_string(out) + " from " + std::to_string(in));
        Rig rig(out, in);
        SndLibDspConnection* c = rig.Take();
        const int rows = c->m_rows;
        // Sized by the connection's own row count, which may differ from the number of outputs
        // asked for, because SetLevels reads that many rows.
        std::vector<float> levels(size_t(rows * in));
        for (float& l : levels)
            l = next();
        ASSERT_EQ(c->SetLevels(levels.data(), in), kSndLibOk);
        MixConstant(c, out, in, 64);
        // An odd length, so a loop that handles frames in groups of 2, 4 or 8 is left with a
        // remainder to deal with.
        const uint32_t frames = 37;
        std::vector<float> source(frames * size_t(in)), dest(frames * size_t(out)), want;
        for (float& v : source)
            v = next();
        for (float& v : dest)
            v = next();
        want = dest;
        // The reference result. Each row is summed from column 0 upwards and added once, and a
        // faster path for a channel pair must keep this order because float addition depends on
        // it.
        for (uint32_t f = 0; f < frames; ++f)
            for (int r = 0; r < out && r < rows; ++r) {
                float sum = 0.0f;
                for (int col = 0; col < in; ++col)
                    sum += source[f * size_t(in) + size_t(col)] * levels[size_t(r * in + col)];
                want[f * size_t(out) + size_t(r)] += sum;
            }
        c->Mix(dest.data(), source.data(), out, in, frames);
        ASSERT_EQ(dest, want);
    }
}

TEST(SndLibDspConnection, SetAndGetLevels) {
    struct Case {
        int rows;
        int count;
        // True where columns from count upwards keep their old targets. That happens with six rows
        // and a count of 1 or 2; in the other cases those columns become 0.
        bool keepsOtherColumns;
    } cases[] = {{6, 1, true}, {6, 2, true}, {6, 3, false}, {8, 1, false}, {2, 2, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.rows) + " rows, count " + std::to_string(k.count));
        Rig rig(k.rows, k.rows);
        SndLibDspConnection* c = rig.Take();
        ASSERT_EQ(c->m_rows, k.rows);
        const int cols = c->m_columns;
        for (int r = 0; r < k.rows; ++r)
            for (int col = 0; col < cols; ++col)
                c->m_target[r][col] = 9.0f;
        // Numbered from 1 in row-major order, so a misplaced value is easy to name. With count 2,
        // row 1 column 0 is element 2 and holds 3.
        std::vector<float> matrix(size_t(k.rows * k.count));
        for (size_t i = 0; i < matrix.size(); ++i)
            matrix[i] = float(i + 1);
        ASSERT_EQ(c->SetLevels(matrix.data(), k.count), kSndLibOk);
        EXPECT_EQ(c->m_levelsSetUp, 1);
        EXPECT_EQ(c->m_rampRemaining, 64);
        for (int r = 0; r < k.rows; ++r)
            for (int col = 0; col < cols; ++col) {
                const float want = col < k.count ? matrix[size_t(r * k.count + col)] : (k.keepsOtherColumns ? 9.0f : 0.0f);
                ASSERT_EQ(c->m_target[r][col], want) << r << "," << col;
            }
        // Two columns wider than the connection and filled with -1, so the zeros found in the last
        // column prove that GetLevels pads the rows it writes.
        std::vector<float> back(size_t(k.rows * (cols + 2)), -1.0f);
        ASSERT_EQ(c->GetLevels(back.data(), cols + 2), kSndLibOk);
        for (int r = 0; r < k.rows; ++r) {
            EXPECT_EQ(back[size_t(r * (cols + 2))], c->m_target[r][0]);
            EXPECT_EQ(back[size_t(r * (cols + 2) + cols + 1)], 0.0f);
        }
        EXPECT_EQ(c->SetLevels(matrix.data(), cols + 1), kSndLibErrInvalidParam);  // wider than a row
        EXPECT_EQ(c->SetLevels(nullptr, 1), kSndLibErrInvalidParam);
        EXPECT_EQ(c->GetLevels(nullptr, 1), kSndLibErrInvalidParam);
        // Cleared by hand so that a ramp started by the empty call would show.
        c->m_rampRemaining = 0;
        EXPECT_EQ(c->SetLevels(matrix.data(), 0), kSndLibOk);  // nothing
        EXPECT_EQ(c->m_rampRemaining, 0);
    }
}

TEST(SndLibDspConnection, IdentityAndCopy) {
    Rig rig(2, 2);
    SndLibDspConnection* c = rig.Take();
    c->Identity();
    EXPECT_TRUE(c->IsIdentity(2, 2));
    // Any leading square of the identity counts as one, but a shape that is not square or is
    // larger than the matrix does not.
    EXPECT_TRUE(c->IsIdentity(1, 1));
    EXPECT_FALSE(c->IsIdentity(2, 1));
    EXPECT_FALSE(c->IsIdentity(3, 3));
    SndLibDspConnection* d = rig.Take();
    c->SetVolume(0.5f);
    EXPECT_FALSE(c->IsIdentity(2, 2));
    // Copies in the middle of a ramp: the current levels are still 1 while the volume is already
    // 0.5. Steps and remaining frames must come along, or the two outputs below would part within
    // the first 64 frames.
    d->CopyFrom(*c);
    EXPECT_EQ(d->m_volume, 0.5f);
    EXPECT_EQ(d->m_rampRemaining, c->m_rampRemaining);
    EXPECT_EQ(d->m_step[1][1], c->m_step[1][1]);
    EXPECT_EQ(d->m_current[0][0], 1.0f);
    EXPECT_EQ(MixConstant(d, 2, 2, 70), MixConstant(c, 2, 2, 70));
    c->Reset();
    EXPECT_EQ(c->m_volume, 1.0f);
    EXPECT_EQ(c->m_levelsSetUp, 0);
    EXPECT_EQ(c->m_target[0][0], 0.0f);
    EXPECT_EQ(c->m_current[0][0], 0.0f);
}

TEST(SndLibDspConnection, PanLevelsFollowTheSpeakerMode) {
    const float s = std::sqrt(0.5f);
    // For one input in mode 2 the pan keeps equal power: 0.5 gives sqrt(0.25) on the left and
    // sqrt(0.75) on the right. Mode 1000 is linear instead and gives 0.25 and 0.75. With two
    // inputs the pan only turns down the far side, so 0.5 halves the left and leaves the right at
    // 1.
    struct Case {
        uint32_t mode;
        int in;
        float pan;
        std::vector<float> row0, row1;  // the first `in` columns
    } cases[] = {
        {2, 1, 0.0f, {s}, {s}},
        {2, 1, 1.0f, {0.0f}, {1.0f}},
        {2, 1, -1.0f, {1.0f}, {0.0f}},
        {2, 1, 0.5f, {std::sqrt(0.25f)}, {std::sqrt(0.75f)}},
        {1000, 1, 0.5f, {0.25f}, {0.75f}},
        {2, 2, 0.5f, {0.5f, 0.0f}, {0.0f, 1.0f}},
        {2, 2, -0.5f, {1.0f, 0.0f}, {0.0f, 0.5f}},
        {2, 4, 0.5f, {0.5f, 0.0f, 0.707f * 0.5f, -0.707f * 0.5f}, {0.0f, 1.0f, 0.707f, -0.707f}},
        {2, 6, -0.5f, {1.0f, 0.0f, 0.707f, 0.0f, -0.872f, -0.49f}, {0.0f, 0.5f, 0.707f * 0.5f, 0.0f, 0.49f * 0.5f, 0.872f * 0.5f}},
        {1000, 8, 0.0f, {1, 0, 0.707f, 0, -0.872f, -0.49f, 1, 0}, {0, 1, 0.707f, 0, 0.49f, 0.872f, 0, 1}},
        {2, 3, 0.7f, {1, 0, 0}, {0, 1, 0}},
        {5, 1, 0.0f, {s}, {s}},
        {7, 2, 1.0f, {0.0f, 0.0f}, {0.0f, 1.0f}},
        {6, 6, 0.3f, {1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}},
        {1, 3, 0.9f, {1, 1, 1}, {0, 0, 0}},
        {0, 2, -1.0f, {1, 0}, {0, 1}},
        {9, 1, 1.0f, {1}, {0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("mode " + std::to_string(k.mode) + ", " + std::to_string(k.in) + " in, pan " + std::to_string(k.pan));
        Rig rig(2, 8);
        SndLibDspConnection* c = rig.Take();
        // Leftovers that the pan has to overwrite. Only the first columns, as many as there are
        // inputs, are checked afterwards.
        for (int col = 0; col < 8; ++col)
            c->m_target[0][col] = c->m_target[1][col] = 5.0f;
        ASSERT_EQ(c->SetLevelsFromPan(k.pan, 2, k.in, k.mode), kSndLibOk);
        EXPECT_EQ(c->m_levelsSetUp, 1);
        for (int col = 0; col < k.in; ++col) {
            EXPECT_FLOAT_EQ(c->m_target[0][col], k.row0[size_t(col)]) << col;
            EXPECT_FLOAT_EQ(c->m_target[1][col], k.row1[size_t(col)]) << col;
        }
    }
    Rig rig;
    SndLibDspConnection* c = rig.Take();
    // The system is reached through the input unit, so a unit without a system and a missing unit
    // fail alike.
    rig.from.m_system = nullptr;
    EXPECT_EQ(c->SetLevelsFromPan(0.0f, 2, 1, 2), kSndLibErrInternal);
    c->m_input = nullptr;
    EXPECT_EQ(c->SetLevelsFromPan(0.0f, 2, 1, 2), kSndLibErrInternal);
}

TEST(SndLibSpeakerLevels, EightLevelsBecomeAMatrixPerSpeakerMode) {
    // Eight different levels, so a result built from the wrong speaker gives a different number.
    const float L[8] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f};
    enum { FL, FR, C, LFE, BL, BR, SL, SR };
    auto sq = [&](int s) { return L[s] * L[s]; };
    // Squares are weighted and summed where several speakers fold into one. In mode 2 with one
    // input, the left row is sqrt(0.81 + 0.0625 + 0.245), about 1.057, from the front left, back
    // left and centre levels.
    struct Case {
        uint32_t mode;
        int n, layout, count;
        std::vector<float> matrix;  // rows x n, row-major
    } cases[] = {
        {0, 2, 0, 0, {}},
        {1, 1, 0, 1, {std::sqrt(sq(FL) + 0.5f * sq(C) + 0.25f * sq(BL))}},
        {1, 2, 0, 1, {std::sqrt(sq(FL) + 0.5f * sq(C) + 0.25f * sq(BL)), 0}},
        {1, 4, 0, 4, {L[FL], 0, 0.5f * L[BL], 0}},
        {1, 8, 0, 8, {L[0], L[1], L[2], L[3], L[4], L[5], L[6], L[7]}},
        {2, 1, 0, 1, {std::sqrt(sq(FL) + 0.25f * sq(BL) + 0.5f * sq(C)), std::sqrt(sq(FR) + 0.25f * sq(BR) + 0.5f * sq(C))}},
        {2, 6, 0, 6, {L[FL], 0, 0.5f * L[C], 0.5f * L[LFE], 0.5f * L[BL], 0,  //
                      0, L[FR], 0.5f * L[C], 0.5f * L[LFE], 0, 0.5f * L[BR]}},
        {2, 8, 0, 8, {L[FL], 0, 0.5f * L[C], 0.5f * L[LFE], 0.5f * L[BL], 0, 0.75f * L[SL], 0,  //
                      0, L[FR], 0.5f * L[C], 0.5f * L[LFE], 0, 0.5f * L[BR], 0, 0.75f * L[SR]}},
        {3, 1, 0, 1, {L[FL] + L[C], L[FR] + L[C], L[BL], L[BR]}},
        {3, 2, 0, 2, {L[FL], 0, 0, L[FR], L[BL], 0, 0, L[BR]}},
        {4, 2, 0, 2, {L[FL], 0, 0, L[FR], 0.5f * L[C], 0.5f * L[C], L[BL], 0, 0, L[BR]}},
        {4, 4, 0, 4, {L[FL], 0, 0, 0, 0, L[FR], 0, 0, 0.5f * L[C], 0.5f * L[C], 0, 0, 0, 0, L[BL], 0, 0, 0, 0, L[BR]}},
        {5, 1, 0, 1, {L[0], L[1], L[2], L[3], L[4], L[5]}},
        {6, 4, 0, 4, {L[FL], 0, 0, 0, 0, L[FR], 0, 0, 0.5f * L[C], 0.5f * L[C], 0, 0, 0.5f * L[LFE], 0.5f * L[LFE], 0, 0,
                      0, 0, 0.5f * L[BL], 0, 0, 0, 0, 0.5f * L[BR], 0, 0, 0.5f * L[SL], 0, 0, 0, 0, 0.5f * L[SR]}},
        {7, 1, 0, 1, {sq(FL) + 0.707f * sq(C) - 0.872f * sq(BL) - 0.49f * sq(BR),
                      sq(FR) + 0.707f * sq(C) + 0.49f * sq(BL) + 0.872f * sq(BR)}},
        {7, 4, 0, 4, {sq(FL), 0, 0.5f * sq(BL), 0, 0, sq(FR), 0, 0.5f * sq(BR)}},
        {2, 3, 1, 3, {0.707f * L[C], 0.707f * L[C], 0.707f * L[C], 0.707f * L[C], 0.707f * L[C], 0.707f * L[C]}},
        {2, 3, 2, 3, {L[FL], 0, L[FL], 0, L[FR], 0}},
        {1, 3, 0, 0, {}},  // a count the table does not list
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("mode " + std::to_string(k.mode) + ", n " + std::to_string(k.n) + ", layout " + std::to_string(k.layout));
        const int rows = SndLibSpeakerModeRows(k.mode);
        std::vector<float> m(size_t(rows * k.n), -9.0f);
        // Preset to -1 so that an expected count of 0 must really have been written.
        int count = -1;
        SndLibSpeakerLevelsToMatrix(L, k.mode, k.n, k.layout, m.data(), &count);
        EXPECT_EQ(count, k.count);
        // Cases without a matrix have a count of 0 and check nothing else.
        if (k.matrix.empty())
            continue;
        ASSERT_EQ(m.size(), k.matrix.size());
        for (size_t i = 0; i < m.size(); ++i)
            EXPECT_FLOAT_EQ(m[i], k.matrix[i]) << "row " << i / size_t(k.n) << " column " << i % size_t(k.n);
    }
}

}  // namespace
}  // namespace SndLibDspConnectionTest
