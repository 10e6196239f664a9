/*
 * Turns eight speaker levels and a number of source channels into a gain matrix for one output
 * speaker mode. A row is an output speaker and a column a source channel, stored row by row at r *
 * n + c. The special layouts are tried first; the other channel counts go through one case per
 * mode, which folds channels the output has no speaker for into the rows it has. A count of 0
 * means that the matrix was left untouched.
 */
#include <cmath>

#include "Sound/Engine/src/SndLibDspConnection.h"

namespace {

constexpr int kRows[8] = {0, 1, 2, 4, 5, 6, 8, 2};

enum { FL, FR, C, LFE, BL, BR, SL, SR };

}  // namespace

int SndLibSpeakerModeRows(uint32_t speakerMode) {
    return speakerMode < 8 ? kRows[speakerMode] : 0;
}

void SndLibSpeakerLevelsToMatrix(const float levels[8], uint32_t mode, int n, int layout, float* matrix,
                                 int* count) {
    *count = 0;
    const int rows = SndLibSpeakerModeRows(mode);
    if (rows == 0 || n <= 0)
        return;
    auto m = [&](int r, int c, float v) { matrix[r * n + c] = v; };
    auto clear = [&] {
        for (int i = 0; i < rows * n; ++i)
            matrix[i] = 0.0f;
    };
    const float* l = levels;
    // Each channel goes to the first two rows at the centre level times 0.707: a centre level of 1
    // gives 0.707 in both.
    if (mode >= 2 && layout == 1) {
        clear();
        for (int c = 0; c < n; ++c) {
            m(0, c, 0.707f * l[C]);
            m(1, c, 0.707f * l[C]);
        }
        *count = n;
        return;
    }
    // Even columns go to row 0 at the FL level, odd ones to row 1 at the FR level. Mode 1 is kept
    // out because it has no row 1; with more than 8 channels it ends at the next check with a
    // count of 0.
    if (mode >= 2 && (layout == 2 || n > 8)) {
        clear();
        for (int c = 0; c < n; ++c)
            m(c & 1, c, l[c & 1 ? FR : FL]);
        *count = n;
        return;
    }
    if (n != 1 && n != 2 && n != 4 && n != 6 && n != 8)
        return;
    if (mode == 7 && n == 8)
        return;
    // The cases below write only some of the gains, so the rest must be zero first.
    clear();
    *count = n;
    auto diagonal = [&](int size) {
        for (int i = 0; i < size; ++i)
            m(i, i, l[i]);
    };
    switch (mode) {
    case 1: {
        // Levels are added as powers: FL 0.6 and C 0.8 give the root of 0.36 + 0.32, about 0.82.
        const float mono = std::sqrt(l[FL] * l[FL] + 0.5f * l[C] * l[C] + 0.25f * l[BL] * l[BL]);
        if (n == 1 || n == 2) {
            m(0, 0, mono);
            // Column 1 stays zero and only one column is reported, though the matrix is still laid
            // out with two.
            if (n == 2)
                *count = 1;
        } else if (n == 4) {
            m(0, 0, l[FL]);
            m(0, 2, 0.5f * l[BL]);
        } else {
            for (int c = 0; c < n; ++c)
                m(0, c, l[c]);
        }
        break;
    }
    case 2: {
        const float left = std::sqrt(l[FL] * l[FL] + 0.25f * l[BL] * l[BL] + 0.5f * l[C] * l[C]);
        const float right = std::sqrt(l[FR] * l[FR] + 0.25f * l[BR] * l[BR] + 0.5f * l[C] * l[C]);
        if (n == 1) {
            m(0, 0, left);
            m(1, 0, right);
        } else if (n == 2) {
            m(0, 0, left);
            m(1, 1, right);
        } else if (n == 4) {
            m(0, 0, l[FL]);
            m(0, 2, 0.5f * l[BL]);
            m(1, 1, l[FR]);
            m(1, 3, 0.5f * l[BR]);
        } else {
            m(0, 0, l[FL]);
            m(0, 2, 0.5f * l[C]);
            m(0, 3, 0.5f * l[LFE]);
            m(0, 4, 0.5f * l[BL]);
            m(1, 1, l[FR]);
            m(1, 2, 0.5f * l[C]);
            m(1, 3, 0.5f * l[LFE]);
            m(1, 5, 0.5f * l[BR]);
            if (n == 8) {
                m(0, 6, 0.75f * l[SL]);
                m(1, 7, 0.75f * l[SR]);
            }
        }
        break;
    }
    case 3:
        if (n == 1) {
            m(0, 0, l[FL] + l[C]);
            m(1, 0, l[FR] + l[C]);
            m(2, 0, l[BL]);
            m(3, 0, l[BR]);
        } else if (n == 2) {
            m(0, 0, l[FL]);
            m(1, 1, l[FR]);
            m(2, 0, l[BL]);
            m(3, 1, l[BR]);
        } else if (n == 4) {
            m(0, 0, l[FL]);
            m(1, 1, l[FR]);
            m(2, 2, 0.5f * l[BL]);
            m(3, 3, 0.5f * l[BR]);
        } else {
            m(0, 0, l[FL]);
            m(0, 2, 0.5f * l[C]);
            m(1, 1, l[FR]);
            m(1, 2, 0.5f * l[C]);
            // The four rows take a quarter of LFE each, so together they carry its full level.
            for (int r = 0; r < 4; ++r)
                m(r, 3, 0.25f * l[LFE]);
            m(2, 4, l[BL]);
            m(3, 5, l[BR]);
            if (n == 8) {
                m(0, 6, 0.5f * l[SL]);
                m(2, 6, 0.5f * l[SL]);
                m(1, 7, 0.5f * l[SR]);
                m(3, 7, 0.5f * l[SR]);
            }
        }
        break;
    case 4:
        if (n == 1) {
            // Mode 4 has no row for LFE, so from row 3 on rows and level indexes differ: row 3
            // takes BL, which is level 4.
            const int speakers[5] = {FL, FR, C, BL, BR};
            for (int r = 0; r < 5; ++r)
                m(r, 0, l[speakers[r]]);
        } else if (n == 2 || n == 4) {
            const int back = n == 2 ? 0 : 2;  // the back pair's first column
            m(0, 0, l[FL]);
            m(1, 1, l[FR]);
            m(2, 0, 0.5f * l[C]);
            m(2, 1, 0.5f * l[C]);
            m(3, back, l[BL]);
            m(4, back + 1, l[BR]);
        } else {
            m(0, 0, l[FL]);
            m(1, 1, l[FR]);
            m(2, 2, l[C]);
            m(3, 4, l[BL]);
            m(4, 5, l[BR]);
            if (n == 8) {
                m(0, 6, 0.5f * l[SL]);
                m(3, 6, 0.5f * l[SL]);
                m(1, 7, 0.5f * l[SR]);
                m(4, 7, 0.5f * l[SR]);
            }
        }
        break;
    case 5:
    case 6:
        if (n == 1) {
            for (int r = 0; r < rows; ++r)
                m(r, 0, l[r]);
        } else if (n == 2 || n == 4) {
            const int back = n == 2 ? 0 : 2;
            // With four channels in mode 6 the back pair feeds rows 4 and 5 as well as 6 and 7, so
            // each gets half. With two channels nothing is halved.
            const float half = n == 4 && mode == 6 ? 0.5f : 1.0f;
            m(0, 0, l[FL]);
            m(1, 1, l[FR]);
            m(2, 0, 0.5f * l[C]);
            m(2, 1, 0.5f * l[C]);
            m(3, 0, 0.5f * l[LFE]);
            m(3, 1, 0.5f * l[LFE]);
            m(4, back, half * l[BL]);
            m(5, back + 1, half * l[BR]);
            if (mode == 6) {
                m(6, back, half * l[SL]);
                m(7, back + 1, half * l[SR]);
            }
        } else if (n == 6) {
            diagonal(6);
            if (mode == 6) {
                // Six channels hold no side pair, so each side row is mixed from half a front and
                // half a back channel.
                m(6, 0, 0.5f * l[SL]);
                m(6, 4, 0.5f * l[SL]);
                m(7, 1, 0.5f * l[SR]);
                m(7, 5, 0.5f * l[SR]);
            }
        } else if (mode == 6) {
            diagonal(8);
        } else {
            diagonal(6);
            m(0, 6, 0.5f * l[SL]);
            m(4, 6, 0.5f * l[SL]);
            m(1, 7, 0.5f * l[SR]);
            m(5, 7, 0.5f * l[SR]);
        }
        break;
    case 7: {
        // This mode uses squared levels, LFE excepted. For one and two channels the back pair
        // enters row 0 negative and row 1 positive: one channel with BL at 1 and the rest 0 gets
        // -0.872 and 0.49.
        auto sq = [&](int s) { return l[s] * l[s]; };
        if (n == 1) {
            m(0, 0, sq(FL) + 0.707f * sq(C) - 0.872f * sq(BL) - 0.49f * sq(BR));
            m(1, 0, sq(FR) + 0.707f * sq(C) + 0.49f * sq(BL) + 0.872f * sq(BR));
        } else if (n == 2) {
            m(0, 0, sq(FL) + 0.707f * sq(C) - 0.872f * sq(BL));
            m(0, 1, 0.707f * sq(C) - 0.49f * sq(BR));
            m(1, 0, 0.707f * sq(C) + 0.49f * sq(BL));
            m(1, 1, sq(FR) + 0.707f * sq(C) + 0.872f * sq(BR));
        } else if (n == 4) {
            m(0, 0, sq(FL));
            m(0, 2, 0.5f * sq(BL));
            m(1, 1, sq(FR));
            m(1, 3, 0.5f * sq(BR));
        } else {
            m(0, 0, sq(FL));
            m(0, 2, 0.5f * sq(C));
            m(0, 3, 0.5f * l[LFE]);
            m(0, 4, sq(BL));
            m(1, 1, sq(FR));
            m(1, 2, 0.5f * sq(C));
            m(1, 3, 0.5f * l[LFE]);
            m(1, 5, sq(BR));
        }
        break;
    }
    default:
        break;
    }
}
