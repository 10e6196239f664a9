/*
 * Computes each destination pixel from 4x4 source taps, weighted by the product of a row and a
 * column cubic. ImgScale picks taps and weights, and Filter does the summing for both paths. Exact
 * 2:1 power-of-two reductions use constant weights and wrap by mask; other sizes work out a
 * position per row and column. A file-level flag, set by the test hook, turns the short path off.
 */
#include "Engine/Image/ImgScale.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/RtlMath.h"

namespace {

u32 g_forceGeneral = 0;

struct Weights {
    float w[4];
};

// d is the fraction past the second tap, from 0 to 1. The four weights sum to 1 for any e, and d =
// 0 gives 0, 1, 0, 0.
Weights CubicWeights(float d, float e) {
    float d2 = d * d, d3 = d2 * d;
    return {{e * d2 * (2.0f - d) - e * d, (2.0f - e) * d3 + (e - 3.0f) * d2 + 1.0f,
             (e - 2.0f) * d3 + (3.0f - 2.0f * e) * d2 + e * d, e * d3 - e * d2}};
}

inline float Clamp255(float v) {
    return v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
}

// Taps are whole pixels; rows and cols hold the four source indices.
u32 Filter(const u32* src, u32 srcWidth, const u32 rows[4], const Weights& wr, const u32 cols[4],
           const Weights& wc) {
    float a = 0.0f, c[3] = {0.0f, 0.0f, 0.0f}, ca[3] = {0.0f, 0.0f, 0.0f};
    for (u32 i = 0; i < 4; ++i) {
        const u32* row = src + u64(rows[i]) * srcWidth;
        for (u32 j = 0; j < 4; ++j) {
            float w = wr.w[i] * wc.w[j];
            u32 p = row[cols[j]];
            float pa = float(p >> 24);
            a += w * pa;
            for (u32 k = 0; k < 3; ++k) {
                float ch = float((p >> (8 * k)) & 0xFF);
                c[k] += w * ch;
                ca[k] += w * ch * pa;
            }
        }
    }
    a = Clamp255(a);
    u32 outA = MathRoundToUInt(a);
    u32 out = outA << 24;
    // Partly transparent results divide by the filtered alpha: equal parts of opaque red 200 and
    // red 0 with alpha 0 give 0.5 * 200 * 255 / 127.5 = 200, not 100. A non-zero outA keeps the
    // divisor away from 0.
    bool weighted = outA != 0 && outA != 255;
    for (u32 k = 0; k < 3; ++k) {
        float v = weighted ? ca[k] / a : c[k];
        out |= MathRoundToUInt(Clamp255(v)) << (8 * k);
    }
    return out;
}

inline bool PowerOfTwo(u32 v) {
    return v && !(v & (v - 1));
}

}  // namespace

void ImgScaleTestForceGeneral(u32 on) {
    g_forceGeneral = on;
}

void ImgScale(u32* dst, const ImgSize& dstSize, const u32* src, const ImgSize& srcSize, float e) {
    u32 dw = dstSize.width, dh = dstSize.height, sw = srcSize.width, sh = srcSize.height;
    if (!dw || !dh)
        return;
    ASSERT(sw && sh);
    if (!g_forceGeneral && PowerOfTwo(dw) && PowerOfTwo(dh) && sw == 2 * dw && sh == 2 * dh) {
        float inner = 0.5f + e / 8.0f, outer = -e / 8.0f;
        Weights w = {{outer, inner, inner, outer}};
        Weights ref = CubicWeights(0.5f, e);
        // The comparison is exact, so e must give equal values by both formulas; 0 and 1 do.
        for (u32 k = 0; k < 4; ++k)
            if (w.w[k] != ref.w[k])
                AssertFatal("2:1 weights differ from the cubic", "ImgScale", __LINE__);
        // Sides are powers of two, so the mask wraps even the unsigned underflow of 2 * 0 - 1 to
        // the last pixel.
        u32 mx = sw - 1, my = sh - 1;
        for (u32 y = 0; y < dh; ++y) {
            u32 rows[4] = {(2 * y - 1) & my, 2 * y, (2 * y + 1) & my, (2 * y + 2) & my};
            for (u32 x = 0; x < dw; ++x) {
                u32 cols[4] = {(2 * x - 1) & mx, 2 * x, (2 * x + 1) & mx, (2 * x + 2) & mx};
                dst[u64(y) * dw + x] = Filter(src, sw, rows, w, cols, w);
            }
        }
        return;
    }
    auto taps = [](u32 size, i32 u, u32 out[4]) {
        for (i32 k = 0; k < 4; ++k) {
            // % keeps the sign, so negatives are moved up: size 4 and u = -1 give taps 2, 3, 0, 1.
            i64 t = (i64(u) - 1 + k) % i64(size);
            out[k] = u32(t < 0 ? t + size : t);
        }
    };
    for (u32 i = 0; i < dh; ++i) {
        float y = (float(i) + 0.5f) * float(sh) * (1.0f / float(dh)) - 0.5f;
        i32 uy = MathFloorToInt(y);
        Weights wr = CubicWeights(y - float(uy), e);
        u32 rows[4];
        taps(sh, uy, rows);
        for (u32 j = 0; j < dw; ++j) {
            float x = (float(j) + 0.5f) * float(sw) * (1.0f / float(dw)) - 0.5f;
            i32 ux = MathFloorToInt(x);
            Weights wc = CubicWeights(x - float(ux), e);
            u32 cols[4];
            taps(sw, ux, cols);
            dst[u64(i) * dw + j] = Filter(src, sw, rows, wr, cols, wc);
        }
    }
}
