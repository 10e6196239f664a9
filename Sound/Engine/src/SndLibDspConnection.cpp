/*
 * Routes the sound of one unit into another and hands out the records that hold such routes. The
 * setters write target levels or the volume and then start a ramp; Mix walks the current levels
 * towards volume times target, frame by frame, and mixes the rest of the block at constant levels
 * with the fastest loop that fits. The kernels, fixed-size loops and general loop are
 * interchangeable in result, so the choice among them is one of speed alone. The pool cuts
 * records, list nodes and level matrices from blocks and moves the nodes between a free and a used
 * list.
 */
#include "Sound/Engine/src/SndLibDspConnection.h"

#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/win32/SndLibMixKernels.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace {

// Compared with the sum of absolute per-sample steps over the whole matrix. With 64 samples to a
// ramp, level changes adding up to less than about 0.000064 start none, and the current levels
// stay as they are.
constexpr float kRampThreshold = 0.000001f;

// Blocks are freed without running the records' destructors.
static_assert(std::is_trivially_destructible_v<SndLibDspConnection>);

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

int Min(int a, int b) {
    return a < b ? a : b;
}

using LevelTable = float[kSndLibMaxLevelRows][kSndLibMaxLevelRows];

// One output channel from its `n` kept terms (N above 0 fixes n).
template <int N>
void MixRow(float* __restrict dest, const float* __restrict source, const int* index, const float* kept, int n,
            int out, int in, uint32_t from, uint32_t to) {
    // Both branches read the first term outside the inner loop, so there must be at least one kept
    // term; MixLoop skips rows that have none.
    if constexpr (N > 0) {
        // Terms in registers: the stores into dest cannot touch them.
        int at[N];
        float level[N];
        for (int k = 0; k < N; ++k) {
            at[k] = index[k];
            level[k] = kept[k];
        }
        // dest already points at the row's own channel, so steps of `out` floats stay on that
        // channel. With in = 2, frame 3 reads from source + 6.
        for (uint32_t f = from; f < to; ++f) {
            const float* s = source + size_t(f) * size_t(in);
            float sum = s[at[0]] * level[0];
            for (int k = 1; k < N; ++k)
                sum += s[at[k]] * level[k];
            dest[size_t(f) * size_t(out)] += sum;
        }
    } else {
        for (uint32_t f = from; f < to; ++f) {
            const float* s = source + size_t(f) * size_t(in);
            float sum = s[index[0]] * kept[0];
            for (int k = 1; k < n; ++k)
                sum += s[index[k]] * kept[k];
            dest[size_t(f) * size_t(out)] += sum;
        }
    }
}

// dest[r] += sum over c of source[c] x levels[r][c], frame by frame, for the
// first `rows` x `columns` levels; `out` and `in` are the strides. O and I
// above 0 fix all four at compile time: the same operations in the same order.
// A level of exactly 0 adds nothing: its term is left out and a row's sum
// starts with its first kept term, which is what the kernels compute, so the
// fast paths give this loop's bits (silent routes stay silent for any input).
template <int O, int I>
void MixLoop(float* __restrict dest, const float* __restrict source, const LevelTable& levels, int out, int in,
             int rows, int columns, uint32_t from, uint32_t to) {
    if (O > 0) {
        out = rows = O;
        in = columns = I;
    }
    // Dense means that no level is 0, so nothing has to be left out and whole frames can be mixed
    // at once. With no columns it is false, and the row loop below then finds no terms and adds
    // nothing.
    bool dense = columns > 0;
    for (int r = 0; r < rows && dense; ++r)
        for (int c = 0; c < columns; ++c)
            dense = dense && levels[r][c] != 0.0f;
    if (dense) {
        for (uint32_t f = from; f < to; ++f) {
            const float* s = source + size_t(f) * size_t(in);
            float* d = dest + size_t(f) * size_t(out);
            for (int r = 0; r < rows; ++r) {
                float sum = s[0] * levels[r][0];
                for (int c = 1; c < columns; ++c)
                    sum += s[c] * levels[r][c];
                d[r] += sum;
            }
        }
        return;
    }
    // Row by row (rows are independent), each over its kept terms only.
    for (int r = 0; r < rows; ++r) {
        // Packs the non-zero columns to the front. Levels {0.5, 0, 0.25} give index {0, 2}, kept
        // {0.5, 0.25} and n = 2.
        int index[kSndLibMaxLevelRows];
        float kept[kSndLibMaxLevelRows];
        int n = 0;
        for (int c = 0; c < columns; ++c)
            if (levels[r][c] != 0.0f) {
                index[n] = c;
                kept[n++] = levels[r][c];
            }
        // Up to four terms the count is a compile-time constant; longer rows take the loop that
        // counts at run time. A row without terms leaves its output channel untouched.
        switch (n) {
        case 0:
            break;
        case 1:
            MixRow<1>(dest + r, source, index, kept, n, out, in, from, to);
            break;
        case 2:
            MixRow<2>(dest + r, source, index, kept, n, out, in, from, to);
            break;
        case 3:
            MixRow<3>(dest + r, source, index, kept, n, out, in, from, to);
            break;
        case 4:
            MixRow<4>(dest + r, source, index, kept, n, out, in, from, to);
            break;
        default:
            MixRow<0>(dest + r, source, index, kept, n, out, in, from, to);
            break;
        }
    }
}

// Takes the sizes out of the argument list, so that each size pair has the same function type and
// fits in one table.
template <int O, int I>
void MixFixed(float* dest, const float* source, const LevelTable& levels, uint32_t from, uint32_t to) {
    MixLoop<O, I>(dest, source, levels, O, I, O, I, from, to);
}

using MixFn = void (*)(float*, const float*, const LevelTable&, uint32_t, uint32_t);

struct FixedMix {
    int out, in;
    MixFn fn;
};
// Size pairs that are not listed, such as 6 in to 8 out, fall through to MixLoop<0, 0> at the end
// of Mix.
constexpr FixedMix kFixed[] = {
    {1, 1, MixFixed<1, 1>}, {1, 2, MixFixed<1, 2>}, {2, 1, MixFixed<2, 1>}, {2, 2, MixFixed<2, 2>},
    {2, 6, MixFixed<2, 6>}, {2, 8, MixFixed<2, 8>}, {6, 1, MixFixed<6, 1>}, {6, 2, MixFixed<6, 2>},
    {6, 6, MixFixed<6, 6>}, {8, 1, MixFixed<8, 1>}, {8, 2, MixFixed<8, 2>}, {8, 8, MixFixed<8, 8>},
};

// 5.1 and 7.1 kernels, on the same terms as the stereo ones: mono input
// with every level non-zero, or same-layout input with a non-zero diagonal
// and every cross level exactly 0. False when the levels do not fit.
bool SurroundKernel(float* dest, const float* source, const LevelTable& levels, int out, int in, uint32_t frame,
                    uint32_t length) {
    float diagonal[8];
    for (int r = 0; r < out; ++r) {
        for (int c = 0; c < in; ++c) {
            // Which levels the kernel would apply: with mono input the whole single column,
            // otherwise the diagonal. For 6 x 6, level [2][2] must be non-zero and [2][3] must be
            // 0; one misfit rejects the matrix before anything has been written to dest.
            const bool applied = in == 1 || c == r;
            if ((levels[r][c] != 0.0f) != applied)
                return false;
        }
        diagonal[r] = levels[r][in == 1 ? 0 : r];
    }
    const SndLibMixKernels& k = SndLibMixKernelsSelected();
    const size_t at = size_t(frame);
    alignas(16) float groups[12];
    if (out == 6)
        SndLibMixLevelGroups51(diagonal, groups);
    else
        SndLibMixLevelGroups71(diagonal, groups);
    const SndLibMixGroupsFn fn = out == 6 ? (in == 1 ? k.monoTo51 : k.s51To51) : (in == 1 ? k.monoTo71 : k.s71To71);
    // Starts behind the frames that the ramp has already mixed; the offsets count frames, hence
    // the factors `in` and `out`.
    fn(source + at * size_t(in), dest + at * size_t(out), length - frame, groups);
    return true;
}

}  // namespace

// Leaves a silent connection: the volume is back at 1, but the levels are 0 until a setter
// supplies new ones.
void SndLibDspConnection::Reset() {
    m_userData = 0;
    m_volume = 1.0f;
    for (int r = 0; r < m_rows; ++r) {
        std::memset(m_target[r], 0, sizeof(float) * size_t(m_columns));
        std::memset(m_current[r], 0, sizeof(float) * size_t(m_columns));
        std::memset(m_step[r], 0, sizeof(float) * size_t(m_columns));
    }
    m_levelsSetUp = 0;
}

void SndLibDspConnection::Identity() {
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < m_columns; ++c)
            m_current[r][c] = m_target[r][c] = r == c ? 1.0f : 0.0f;
    // A ramp still running would go on adding its old steps to the levels just written.
    m_rampRemaining = 0;
    m_volume = 1.0f;
}

void SndLibDspConnection::ClearTarget() {
    for (int r = 0; r < m_rows; ++r)
        std::memset(m_target[r], 0, sizeof(float) * size_t(m_columns));
}

// Entries outside the matrices are dropped.
void SndLibDspConnection::SetTarget(int row, int column, float level) {
    if (row < m_rows && column < m_columns)
        m_target[row][column] = level;
}

void SndLibDspConnection::StartRamp() {
    float sum = 0.0f;
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < m_columns; ++c) {
            const float step = (m_volume * m_target[r][c] - m_current[r][c]) / float(kSndLibLevelRampSamples);
            m_step[r][c] = step;
            sum += std::fabs(step);
        }
    if (sum >= kRampThreshold)
        m_rampRemaining = kSndLibLevelRampSamples;
}

// Builds the targets for a pan position from the speaker mode and the input width, then ramps to
// them. The cases are tried in order, and SetTarget drops entries that the matrices have no room
// for.
SndLibResult SndLibDspConnection::SetLevelsFromPan(float pan, int out, int in, uint32_t mode) {
    if (!m_input || !m_input->m_system)
        return kSndLibErrInternal;
    for (int r = 0; r < Min(out, m_rows); ++r)
        for (int c = 0; c < Min(in, m_columns); ++c)
            m_target[r][c] = 0.0f;
    // Maps pan -1..1 to p 0..1. The balance gains only turn down the side being moved away from:
    // pan 0.5 gives p = 0.75, gl = 0.5 and gr = 1, while the centre leaves both at 1.
    const float p = (pan + 1.0f) / 2.0f;
    const float gl = p > 0.5f ? (1.0f - p) * 2.0f : 1.0f;
    const float gr = p > 0.5f ? 1.0f : 2.0f * p;
    auto identity = [&] {
        for (int i = 0; i < Min(m_rows, m_columns); ++i)
            SetTarget(i, i, 1.0f);
    };
    const bool stereo = mode == 2 || mode == 1000;
    // Each input goes to the one output at full level, without scaling by the number of inputs;
    // pan plays no part.
    if (mode == 1) {
        for (int c = 0; c < in; ++c)
            SetTarget(0, c, 1.0f);
    } else if (mode == 1000 && in == 1) {
        // Linear split: the two levels add up to 1, so the centre gives 0.5 and 0.5.
        SetTarget(0, 0, 1.0f - p);
        SetTarget(1, 0, p);
    } else if ((stereo || (mode >= 3 && mode <= 7)) && in == 1) {
        // Constant-power split: the squares of the two levels add up to 1, so the centre gives
        // about 0.707 on each side.
        SetTarget(0, 0, std::sqrt(1.0f - p));
        SetTarget(1, 0, std::sqrt(p));
    } else if ((stereo || (mode >= 3 && mode <= 7)) && in == 2) {
        SetTarget(0, 0, gl);
        SetTarget(1, 1, gr);
    } else if (stereo && in == 4) {
        // Columns 2 and 3 feed both sides, column 3 with inverted sign; the pan gain scales a
        // whole row.
        const float row0[4] = {gl, 0.0f, 0.707f * gl, -0.707f * gl};
        const float row1[4] = {0.0f, gr, 0.707f * gr, -0.707f * gr};
        for (int c = 0; c < 4; ++c) {
            SetTarget(0, c, row0[c]);
            SetTarget(1, c, row1[c]);
        }
    } else if (stereo && (in == 6 || in == 8)) {
        // Six-channel input uses only the first six entries. Column 3 is 0 in both rows and so
        // does not reach the stereo output. Columns 4 and 5 enter the left row negative and the
        // right row positive, each stronger on its own side: 0.872 against 0.49.
        const float row0[8] = {gl, 0.0f, 0.707f * gl, 0.0f, -0.872f * gl, -0.49f * gl, gl, 0.0f};
        const float row1[8] = {0.0f, gr, 0.707f * gr, 0.0f, 0.49f * gr, 0.872f * gr, 0.0f, gr};
        for (int c = 0; c < in; ++c) {
            SetTarget(0, c, row0[c]);
            SetTarget(1, c, row1[c]);
        }
    } else {
        // Remaining combinations pass channels straight through and ignore pan.
        identity();
    }
    m_levelsSetUp = 1;
    StartRamp();
    return kSndLibOk;
}

SndLibResult SndLibDspConnection::SetLevels(const float* matrix, int count) {
    if (!matrix || count < 0 || count > m_columns)
        return kSndLibErrInvalidParam;
    if (count == 0)
        return kSndLibOk;
    // With six rows and one or two values per row, the columns not supplied keep their earlier
    // targets; in other cases they are set to 0.
    const bool keepRest = m_rows == 6 && count <= 2;
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < m_columns; ++c) {
            // The caller's rows are `count` wide, not m_columns wide: with count 2, row 3 column 1
            // is matrix[7]. The matrix must hold m_rows x count values.
            if (c < count)
                m_target[r][c] = matrix[r * count + c];
            else if (!keepRest)
                m_target[r][c] = 0.0f;
        }
    m_levelsSetUp = 1;
    StartRamp();
    return kSndLibOk;
}

// Reports targets, so the volume is not included and a running ramp does not show. The caller
// provides room for m_rows x count values.
SndLibResult SndLibDspConnection::GetLevels(float* matrix, int count) const {
    if (!matrix || count < 0)
        return kSndLibErrInvalidParam;
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < count; ++c)
            matrix[r * count + c] = c < m_columns ? m_target[r][c] : 0.0f;
    return kSndLibOk;
}

void SndLibDspConnection::SetVolume(float volume) {
    volume = Clamp(volume, -1.0f, 1.0f);
    // Compared after clamping: 1.7 on a connection already at 1 becomes 1 and starts no ramp. The
    // targets stay as they are, so going to 0 and back restores the old levels.
    if (volume == m_volume)
        return;
    m_volume = volume;
    StartRamp();
}

// Copies the level values, not the row pointers, since those point into each record's own part of
// its pool block. Matrices of different size share only their common corner. An unfinished ramp
// carries on from the same point in the copy.
void SndLibDspConnection::CopyFrom(const SndLibDspConnection& from) {
    m_volume = from.m_volume;
    const int rows = Min(m_rows, from.m_rows), columns = Min(m_columns, from.m_columns);
    for (int r = 0; r < rows; ++r) {
        std::memcpy(m_target[r], from.m_target[r], sizeof(float) * size_t(columns));
        std::memcpy(m_current[r], from.m_current[r], sizeof(float) * size_t(columns));
        std::memcpy(m_step[r], from.m_step[r], sizeof(float) * size_t(columns));
    }
    m_rampRemaining = from.m_rampRemaining;
    m_levelsSetUp = from.m_levelsSetUp;
}

// Exact comparison against the targets: a volume of 0.999 or a single stray cross level is enough
// for false.
bool SndLibDspConnection::IsIdentity(int out, int in) const {
    if (m_volume != 1.0f || out != in || out > m_rows || in > m_columns)
        return false;
    for (int r = 0; r < out; ++r)
        for (int c = 0; c < in; ++c)
            if (m_target[r][c] != (r == c ? 1.0f : 0.0f))
                return false;
    return true;
}

// Works in two phases: frames under a running ramp go through a plain loop whose levels move after
// each frame, and the rest of the block uses constant levels. Output is added to dest, so several
// inputs can be mixed into one buffer.
void SndLibDspConnection::Mix(float* dest, const float* source, int out, int in, uint32_t length) {
    if (!source || out <= 0 || in <= 0)
        return;
    // Channels beyond the matrices read as level 0.
    const int rows = Min(Min(out, m_rows), kSndLibMaxLevelRows);
    const int columns = Min(in, m_columns);
    uint32_t frame = 0;
    if (m_rampRemaining > 0) {
        // A ramp may span several blocks. With 64 samples left and a length of 48, all 48 frames
        // are ramped and 16 samples remain for the next call; with a length of 100, 36 frames are
        // left for the constant phase.
        const uint32_t ramp = length < uint32_t(m_rampRemaining) ? length : uint32_t(m_rampRemaining);
        for (; frame < ramp; ++frame) {
            const float* s = source + size_t(frame) * size_t(in);
            float* d = dest + size_t(frame) * size_t(out);
            for (int r = 0; r < rows; ++r) {
                float sum = 0.0f;
                for (int c = 0; c < columns; ++c)
                    sum += s[c] * m_current[r][c];
                d[r] += sum;
            }
            // Moves the whole matrix, even the entries this call does not mix, because one counter
            // serves them all.
            for (int r = 0; r < m_rows; ++r)
                for (int c = 0; c < m_columns; ++c)
                    m_current[r][c] += m_step[r][c];
        }
        m_rampRemaining = int16_t(m_rampRemaining - int(ramp));
        if (m_rampRemaining == 0) {
            // Sets the exact end values in place of the sums of 64 rounded steps. Levels meant to
            // be 0 become exactly 0, which the fast paths below test for.
            for (int r = 0; r < m_rows; ++r)
                for (int c = 0; c < m_columns; ++c)
                    m_current[r][c] = m_volume * m_target[r][c];
        }
    }
    if (m_volume == 0.0f || frame >= length)
        return;
    // The copy starts as zeros and holds the levels without row pointers, in the form that the
    // kernels' checks and MixLoop take.
    LevelTable levels = {};
    const int usable = Min(columns, kSndLibMaxLevelRows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < usable; ++c)
            levels[r][c] = m_current[r][c];
    // usable == in makes sure that no input channel was cut off by the matrix width; the kernels
    // read whole frames.
    if (out == 2 && rows == 2 && usable == in && (in == 1 || in == 2)) {
        // Stereo kernels: only where every level they apply is non-zero and
        // every level they leave out is exactly 0.
        const SndLibMixKernels& k = SndLibMixKernelsSelected();
        const size_t at = size_t(frame);
        if (in == 1 && levels[0][0] != 0.0f && levels[1][0] != 0.0f) {
            k.monoToStereo(source + at, dest + 2 * at, length - frame, levels[0][0], levels[1][0]);
            return;
        }
        if (in == 2 && levels[0][1] == 0.0f && levels[1][0] == 0.0f && levels[0][0] != 0.0f &&
            levels[1][1] != 0.0f) {
            k.stereoToStereo(source + 2 * at, dest + 2 * at, length - frame, levels[0][0], levels[1][1]);
            return;
        }
    }
    // SurroundKernel comes last in the condition because it does the mixing itself when it returns
    // true.
    if ((out == 6 || out == 8) && rows == out && usable == in && (in == 1 || in == out) &&
        SurroundKernel(dest, source, levels, out, in, frame, length))
        return;
    if (rows == out && usable == in) {
        for (const FixedMix& m : kFixed) {
            if (m.out == out && m.in == in) {
                m.fn(dest, source, levels, frame, length);
                return;
            }
        }
    }
    // Takes what is left, including matrices smaller than the blocks. The strides remain `out` and
    // `in`, so output channels beyond `rows` are skipped.
    MixLoop<0, 0>(dest, source, levels, out, in, rows, usable, frame, length);
}

SndLibResult SndLibDspConnectionPool::Init(SndLibSystem* system, SndLibCriticalSection* commandLock, int count,
                                           int outputChannels, int inputChannels) {
    if (count < 0)
        return kSndLibErrInvalidParam;
    m_system = system;
    m_commandLock = commandLock;
    // Rounds up to a multiple of 128 that is above count: 0 and 127 give 128, and 128 gives 256.
    m_perBlock = (count + 128) / 128 * 128;
    // At least two rows, and at least as many columns as rows, both capped at 16. Six outputs and
    // two inputs give 6 x 6 matrices; one output and one input give 2 x 2.
    m_rows = Min(outputChannels > 2 ? outputChannels : 2, kSndLibMaxLevelRows);
    const int widest = outputChannels > inputChannels ? outputChannels : inputChannels;
    m_columns = Min(widest > m_rows ? widest : m_rows, kSndLibMaxLevelRows);
    return AddBlock(&m_blocks[0]);
}

// Makes three allocations per block: the records, their list nodes and one zeroed float array for
// all the matrices. They succeed or fail together; after a failure the slot is emptied, so Take
// can find it and try again.
SndLibResult SndLibDspConnectionPool::AddBlock(Block* block) {
    const size_t n = size_t(m_perBlock);
    const size_t matrix = size_t(m_rows) * size_t(m_columns);
    block->raw = SndLibMemAlloc(n * sizeof(SndLibDspConnection) + 16, __FILE__, __LINE__);
    block->nodes = static_cast<SndLibListNode*>(SndLibMemAlloc(n * sizeof(SndLibListNode), __FILE__, __LINE__));
    block->levels = static_cast<float*>(SndLibMemAllocZero(n * matrix * 3 * sizeof(float), __FILE__, __LINE__));
    if (!block->raw || !block->nodes || !block->levels) {
        SndLibMemFree(block->raw, __FILE__, __LINE__);
        SndLibMemFree(block->nodes, __FILE__, __LINE__);
        SndLibMemFree(block->levels, __FILE__, __LINE__);
        *block = Block{};
        return kSndLibErrMemory;
    }
    // The 16 extra bytes in the allocation leave room to move the start up to the next multiple of
    // 16. `raw` keeps the original address, which is the one to free.
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(block->raw) + 15) & ~uintptr_t(15);
    block->records = reinterpret_cast<SndLibDspConnection*>(aligned);
    for (size_t i = 0; i < n; ++i) {
        auto* c = new (&block->records[i]) SndLibDspConnection;
        auto* node = new (&block->nodes[i]) SndLibListNode;
        // The owner pointers lead from a list node back to its record; Take relies on this for the
        // pool node.
        node->owner = c;
        c->m_poolNode = node;
        c->m_inputLink.owner = c;
        c->m_outputLink.owner = c;
        c->m_rows = int16_t(m_rows);
        c->m_columns = int16_t(m_columns);
        // Each record owns three matrices in a row: target, current and step. For 6 x 6 that is
        // 108 floats, so record 2 starts at float 216 and its current levels at 252.
        float* levels = block->levels + i * matrix * 3;
        for (int r = 0; r < m_rows; ++r) {
            c->m_target[r] = levels + size_t(r) * size_t(m_columns);
            c->m_current[r] = levels + matrix + size_t(r) * size_t(m_columns);
            c->m_step[r] = levels + 2 * matrix + size_t(r) * size_t(m_columns);
        }
        // Inserting before the list head appends at the end, so a fresh block is handed out in
        // array order.
        m_free.InsertBefore(node);
    }
    return kSndLibOk;
}

// Moves the first free record to the used list, adding a block when the free list is empty.
// Levels, volume and ramp are not touched, so a reused record still has its previous values until
// the caller sets them.
SndLibResult SndLibDspConnectionPool::Take(SndLibDspConnection** connection, bool lock) {
    if (!connection)
        return kSndLibErrInvalidParam;
    *connection = nullptr;
    if (!m_system)
        return kSndLibErrUninitialised;
    // With `lock` false no lock is passed to the guard, and the caller is responsible for keeping
    // others away from the lists.
    SndLibLockGuard guard(lock ? m_commandLock : nullptr);
    if (m_free.Empty()) {
        int slot = 0;
        // The first slot without memory is the next one to fill, since Release and a failed
        // AddBlock both leave `raw` null.
        while (slot < kMaxBlocks && m_blocks[slot].raw)
            ++slot;
        if (slot == kMaxBlocks)
            return kSndLibErrInternal;
        if (SndLibResult r = AddBlock(&m_blocks[slot]))
            return r;
    }
    SndLibListNode* node = m_free.next;
    m_used.InsertBefore(node);
    auto* c = static_cast<SndLibDspConnection*>(node->owner);
    c->m_inputLink.Remove();
    c->m_outputLink.Remove();
    *connection = c;
    return kSndLibOk;
}

// The record leaves both units' lists and forgets the units before it becomes free. Being put
// first, it is also the next one that Take hands out.
SndLibResult SndLibDspConnectionPool::GiveBack(SndLibDspConnection* c, bool lock) {
    if (!c)
        return kSndLibErrInvalidParam;
    SndLibLockGuard guard(lock ? m_commandLock : nullptr);
    c->m_inputLink.Remove();
    c->m_outputLink.Remove();
    c->m_input = nullptr;
    c->m_output = nullptr;
    m_free.InsertAfter(c->m_poolNode);
    return kSndLibOk;
}

// Frees the memory of used and free records alike, so no connection from this pool may be touched
// afterwards, nor may a unit's list still link to one.
void SndLibDspConnectionPool::Release() {
    for (Block& b : m_blocks) {
        SndLibMemFree(b.raw, __FILE__, __LINE__);
        SndLibMemFree(b.nodes, __FILE__, __LINE__);
        SndLibMemFree(b.levels, __FILE__, __LINE__);
        b = Block{};
    }
    // The nodes went with their blocks.
    m_used.next = m_used.prev = &m_used;
    m_free.next = m_free.prev = &m_free;
}
