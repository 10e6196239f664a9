/*
 * Checks that a DSP connection's Mix gives, bit for bit, what a plain matrix loop gives, whichever
 * route it takes for a set of levels. A table of level matrices goes through one helper, which
 * sets up a fresh connection, mixes 64 quiet frames to finish the level ramp, then mixes real
 * input and compares the result with the reference loop. The ramp has to be over first, since the
 * reference knows fixed levels only. The last test instead compares Mix with itself, on one block
 * against the same frames split at the end of the ramp.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibDspConnection.h"

namespace SndLibDspConnectionFastPathTest {
namespace {

// An address with no object behind it, used for its identity alone: the pool and the DSPs are
// given the same one, and nothing may read through it.
SndLibSystem* const kSystem = reinterpret_cast<SndLibSystem*>(0x5000);

// The defining rule, written out: levels of exactly 0 add nothing, and a
// row's sum starts with its first kept term.
void Reference(float* dest, const float* source, const std::vector<float>& levels, int out, int in,
               uint32_t frames) {
    for (uint32_t f = 0; f < frames; ++f)
        for (int r = 0; r < out; ++r) {
            // Marks whether the row has a term yet. Starting from 0.0f would lose a sign: 0.0 +
            // -0.0 is +0.0, while a first term of -0.0 taken as it is stays -0.0.
            bool any = false;
            float sum = 0.0f;
            for (int c = 0; c < in; ++c) {
                const float l = levels[size_t(r * in + c)];
                // True for -0.0f too. Skipping differs from multiplying, since an infinite or NaN
                // sample times 0 would put NaN into the output.
                if (l == 0.0f)
                    continue;
                const float term = source[f * size_t(in) + size_t(c)] * l;
                sum = any ? sum + term : term;
                any = true;
            }
            // A row without a kept term leaves the destination untouched; adding 0.0f would turn a
            // -0.0 there into +0.0.
            if (any)
                dest[f * size_t(out) + size_t(r)] += sum;
        }
}

// Same bits, or NaN on both sides (payloads may differ).
void ExpectSameBits(const std::vector<float>& got, const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(got[i]) && std::isnan(want[i]))
            continue;
        // Compares bytes because == takes 0.0 and -0.0 as equal. A failed ASSERT leaves this
        // helper and not the calling test.
        ASSERT_EQ(std::memcmp(&got[i], &want[i], 4), 0) << i << ": " << got[i] << " want " << want[i];
    }
}

// Values that tell the paths apart: zeros of both signs, infinities, NaN,
// subnormals and ordinary samples.
std::vector<float> Samples(size_t n, uint32_t seed) {
    // -1e-40 and 3e-39 lie below the smallest normal float, about 1.18e-38, so a path that flushes
    // such values to zero is found out.
    const float special[] = {0.0f, -0.0f, std::numeric_limits<float>::infinity(), -1e-40f,
                             std::numeric_limits<float>::quiet_NaN(), 1e30f, 3e-39f, -0.5f};
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top four bits pick a special value in 3 of 16 cases. Otherwise 24 bits, shifted down
        // by 2^23 and divided by 2^22, give a sample from -2 to just under 2. The same seed
        // repeats the same values.
        v[i] = (seed >> 28) < 3 ? special[(seed >> 8) % 8] : float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 22);
    }
    return v;
}

struct Case {
    const char* name;
    int in;
    // Input c reaches output r with levels[r * in + c]. In {0.8, tiny, 0, 0.6} the tiny level
    // feeds the right input into the left output.
    std::vector<float> levels;  // out rows x in
};

// Each case after its ramp has run out, against the rule written out.
void ExpectPlainLoopBits(int out, const std::vector<Case>& cases) {
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Guards the table: a list of the wrong length would make the reference loop read outside
        // it.
        ASSERT_EQ(k.levels.size(), size_t(out * k.in));
        // Frame counts around the vector width, with the destination both
        // on and off a 16-byte boundary.
        for (uint32_t frames : {1u, 3u, 4u, 37u, 1024u}) {
            // Two floats are 8 bytes, so the two offsets cannot both fall on a 16-byte boundary.
            for (size_t offset : {0u, 2u}) {
                SndLibDspConnectionPool pool;
                ASSERT_EQ(pool.Init(kSystem, nullptr, 1, out, k.in), kSndLibOk);
                SndLibDsp from;
                from.m_system = kSystem;
                SndLibDspConnection* c = nullptr;
                ASSERT_EQ(pool.Take(&c, false), kSndLibOk);
                c->Reset();
                c->m_input = &from;
                ASSERT_EQ(c->SetLevels(k.levels.data(), k.in), kSndLibOk);
                // Let the ramp run out first.
                std::vector<float> scratch(64 * size_t(out)), quiet(64 * size_t(k.in));
                c->Mix(scratch.data(), quiet.data(), out, k.in, 64);
                // Proves that the 64 frames used up the ramp, so the mix compared below runs at
                // fixed levels from its first frame.
                ASSERT_EQ(c->m_rampRemaining, 0);

                const std::vector<float> source = Samples(frames * size_t(k.in), frames * 7 + uint32_t(k.in));
                // The destination starts with values, special ones included, because Mix adds to
                // it and does not overwrite.
                std::vector<float> buffer = Samples(frames * size_t(out) + offset, frames * 13 + uint32_t(out));
                // Copied before Mix changes the buffer, so that the reference adds to the same
                // starting values.
                std::vector<float> want(buffer.begin() + long(offset), buffer.end());
                Reference(want.data(), source.data(), k.levels, out, k.in, frames);
                c->Mix(buffer.data() + offset, source.data(), out, k.in, frames);
                SCOPED_TRACE(std::to_string(frames) + " frames, offset " + std::to_string(offset));
                ExpectSameBits(std::vector<float>(buffer.begin() + long(offset), buffer.end()), want);
                pool.Release();
            }
        }
    }
}

TEST(SndLibDspConnectionFastPath, StereoOutputGivesThePlainLoopsBits) {
    // Small but not 0, so its term has to be kept. A route that took near-zero levels as silent
    // would give other bits.
    const float tiny = 0.00005f;
    // The shapes sit close together on purpose: a cross level of -0.0 counts as absent, as on the
    // plain diagonal, while a tiny one makes the matrix a mixed one.
    ExpectPlainLoopBits(2, {
                               {"mono centre", 1, {0.70710677f, 0.70710677f}},
                               {"mono hard left", 1, {1.0f, 0.0f}},
                               {"mono negative zero", 1, {-0.0f, 0.5f}},
                               {"mono silent", 1, {0.0f, 0.0f}},
                               {"stereo diagonal", 2, {0.8f, 0.0f, 0.0f, 0.6f}},
                               {"stereo negative zero cross", 2, {0.8f, -0.0f, -0.0f, 0.6f}},
                               {"stereo tiny cross kept", 2, {0.8f, tiny, 0.0f, 0.6f}},
                               {"stereo tiny cross right", 2, {0.8f, 0.0f, -tiny, 0.6f}},
                               {"stereo full matrix", 2, {0.5f, 0.5f, 0.25f, 0.75f}},
                               {"stereo silent left", 2, {0.0f, 0.0f, 0.0f, 1.0f}},
                               {"stereo swapped", 2, {0.0f, 1.0f, 1.0f, 0.0f}},
                           });
}

// n x n levels: `diagonal` on the diagonal, `cross` at (row, column) pairs.
std::vector<float> Square(int n, std::vector<float> diagonal, std::vector<std::pair<int, int>> cross = {},
                          float crossLevel = 0.0f) {
    // `diagonal` needs n entries. The cross levels are written last, share one value and would
    // replace a diagonal entry at the same place.
    std::vector<float> m(size_t(n * n), 0.0f);
    for (int r = 0; r < n; ++r)
        m[size_t(r * n + r)] = diagonal[size_t(r)];
    for (auto [r, c] : cross)
        m[size_t(r * n + c)] = crossLevel;
    return m;
}

TEST(SndLibDspConnectionFastPath, SurroundOutputGivesThePlainLoopsBits) {
    const float tiny = 0.00005f;
    // In the swapped row the last two diagonal entries are 0 and the pairs (4, 5) and (5, 4) are
    // 1, so output 4 takes input 5 and the other way round.
    ExpectPlainLoopBits(6, {
                               {"mono to 5.1 all speakers", 1, {1.0f, 0.5f, 0.7f, 0.1f, 0.25f, -0.3f}},
                               {"mono to 5.1 silent LFE", 1, {1.0f, 0.5f, 0.7f, 0.0f, 0.25f, 0.3f}},
                               {"mono to 5.1 negative zero", 1, {1.0f, 0.5f, -0.0f, 0.2f, 0.25f, 0.3f}},
                               {"mono to 5.1 only centre", 1, {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f}},
                               {"5.1 diagonal", 6, Square(6, {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f})},
                               {"5.1 negative zero cross", 6,
                                Square(6, {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f}, {{0, 1}, {5, 4}, {3, 2}}, -0.0f)},
                               {"5.1 tiny cross kept", 6,
                                Square(6, {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f}, {{4, 0}}, tiny)},
                               {"5.1 silent diagonal entry", 6, Square(6, {0.9f, 0.8f, 0.7f, 0.0f, 0.5f, 0.4f})},
                               {"5.1 swapped rears", 6,
                                Square(6, {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f}, {{4, 5}, {5, 4}}, 1.0f)},
                           });
    ExpectPlainLoopBits(8, {
                               {"mono to 7.1 all speakers", 1, {1.0f, 0.5f, 0.7f, 0.1f, 0.25f, -0.3f, 0.6f, 0.4f}},
                               {"mono to 7.1 silent side", 1, {1.0f, 0.5f, 0.7f, 0.1f, 0.25f, 0.3f, 0.0f, 0.4f}},
                               {"mono to 7.1 negative zero", 1, {-0.0f, 0.5f, 0.7f, 0.1f, 0.25f, 0.3f, 0.6f, 0.4f}},
                               {"7.1 diagonal", 8, Square(8, {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f})},
                               {"7.1 negative zero cross", 8,
                                Square(8, {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f}, {{7, 0}, {1, 6}},
                                       -0.0f)},
                               {"7.1 tiny cross kept", 8,
                                Square(8, {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f}, {{6, 7}}, -tiny)},
                               {"7.1 silent diagonal entry", 8,
                                Square(8, {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.0f})},
                           });
}

// A block whose first frames finish a ramp and whose rest runs at the fixed
// levels gives what the same frames give in two blocks.
TEST(SndLibDspConnectionFastPath, RampEndingInsideTheBlock) {
    // The first pair gives the list its type, and the bare braces after it follow. Each is
    // outputs, then inputs.
    for (auto [out, in] : {std::pair{2, 1}, {2, 2}, {6, 1}, {6, 6}, {8, 1}, {8, 8}}) {
        SCOPED_TRACE(std::to_string(in) + " to " + std::to_string(out));
        SndLibDspConnectionPool pool;
        ASSERT_EQ(pool.Init(kSystem, nullptr, 2, out, in), kSndLibOk);
        SndLibDsp from;
        from.m_system = kSystem;
        SndLibDspConnection *one = nullptr, *two = nullptr;
        ASSERT_EQ(pool.Take(&one, false), kSndLibOk);
        ASSERT_EQ(pool.Take(&two, false), kSndLibOk);
        // Levels the kernels take once the ramp is over.
        std::vector<float> levels(size_t(out * in), 0.0f);
        // One input fills a single column, otherwise the diagonal is set. The levels fall by 0.1
        // per output, from 0.9 to about 0.2 for the eighth, so none becomes 0.
        for (int r = 0; r < out; ++r)
            levels[size_t(r * in + (in == 1 ? 0 : r))] = 0.9f - 0.1f * float(r);
        // Both connections get the same setup, so a difference in the output can come from the
        // split alone.
        for (SndLibDspConnection* c : {one, two}) {
            c->Reset();
            c->m_input = &from;
            ASSERT_EQ(c->SetLevels(levels.data(), in), kSndLibOk);
        }
        // 64 frames of ramp, then 45 at fixed levels; 45 is not a multiple of 4, so one frame is
        // left over after groups of four.
        const uint32_t frames = 64 + 45;
        const std::vector<float> source = Samples(frames * size_t(in), 99);
        std::vector<float> whole(frames * size_t(out), 0.25f), split(frames * size_t(out), 0.25f);
        one->Mix(whole.data(), source.data(), out, in, frames);
        two->Mix(split.data(), source.data(), out, in, 64);
        // Continues where the first call stopped. Both pointers move on by 64 frames of their own
        // channel count: with 6 outputs and 1 input, 384 floats and 64.
        two->Mix(split.data() + 64 * size_t(out), source.data() + 64 * size_t(in), out, in, frames - 64);
        ExpectSameBits(whole, split);
        pool.Release();
    }
}

}  // namespace
}  // namespace SndLibDspConnectionFastPathTest
