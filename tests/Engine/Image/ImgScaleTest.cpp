/*
 * Compares ImgScale with a double precision cubic filter that samples four by four source pixels
 * and wraps at the edges. Random images go through both, and each channel may differ by one. At
 * 2:1 the fast path must also equal the general path exactly, which a test switch forces. Small
 * hand-computed images check alpha weighting and clamping.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Engine/Image/ImgScale.h"

namespace {

// The filter in double precision, written from the cubic's definition.
double Keys(double t, double e) {
    // The weight is 1 at distance 0 and 0 at 1 and from 2 on. At 0.5 and 1.5 it is 5/8 and -1/8
    // for e = 1, but 1/2 and 0 for e = 0, which has no negative part.
    t = std::fabs(t);
    if (t <= 1)
        return (2 - e) * t * t * t - (3 - e) * t * t + 1;
    if (t < 2)
        return -e * t * t * t + 5 * e * t * t - 8 * e * t + 4 * e;
    return 0;
}

std::vector<u32> Reference(const std::vector<u32>& src, u32 sw, u32 sh, u32 dw, u32 dh, double e) {
    std::vector<u32> out(dw * dh);
    for (u32 i = 0; i < dh; ++i) {
        // Maps pixel centres to pixel centres: halving 8 rows to 4 puts row 0 at 0.5 * 8 / 4 - 0.5
        // = 0.5, midway between source rows 0 and 1.
        double y = (i + 0.5) * sh / dh - 0.5;
        double uy = std::floor(y);
        for (u32 j = 0; j < dw; ++j) {
            double x = (j + 0.5) * sw / dw - 0.5;
            double ux = std::floor(x);
            double a = 0, c[3] = {}, ca[3] = {};
            for (int r = -1; r <= 2; ++r) {
                for (int q = -1; q <= 2; ++q) {
                    double w = Keys(y - (uy + r), e) * Keys(x - (ux + q), e);
                    // The second modulo lifts negative remainders, so row -1 of 8 becomes 7 and
                    // the image repeats at its edges.
                    i64 sy = ((i64(uy) + r) % sh + sh) % sh, sx = ((i64(ux) + q) % sw + sw) % sw;
                    u32 p = src[sy * sw + sx];
                    a += w * (p >> 24);
                    for (int k = 0; k < 3; ++k) {
                        c[k] += w * ((p >> (8 * k)) & 0xFF);
                        ca[k] += w * ((p >> (8 * k)) & 0xFF) * (p >> 24);
                    }
                }
            }
            a = std::clamp(a, 0.0, 255.0);
            u32 oa = u32(std::lround(a));
            u32 px = oa << 24;
            for (int k = 0; k < 3; ++k) {
                // Partly transparent results use the alpha-weighted sum over the unrounded alpha.
                // An alpha that rounds to 0 or 255 takes the plain sum, which also avoids dividing
                // by zero.
                double v = (oa != 0 && oa != 255) ? ca[k] / a : c[k];
                px |= u32(std::lround(std::clamp(v, 0.0, 255.0))) << (8 * k);
            }
            out[i * dw + j] = px;
        }
    }
    return out;
}

// Without opaque, alphas are 1 to 254, so with e = 0 no average reaches 0 or 255 and the weighted
// colour path is used.
std::vector<u32> Random(u32 n, u32 seed, bool opaque) {
    std::mt19937 rng(seed);
    std::vector<u32> v(n);
    for (u32& p : v)
        p = (opaque ? 0xFF000000u : (1 + rng() % 254) << 24) | (rng() & 0xFFFFFF);
    return v;
}

void ExpectWithinOne(const std::vector<u32>& a, const std::vector<u32>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        for (u32 k = 0; k < 32; k += 8)
            ASSERT_LE(std::abs(i32((a[i] >> k) & 0xFF) - i32((b[i] >> k) & 0xFF)), 1)
                << what << " pixel " << i << " " << std::hex << a[i] << " " << b[i];
}

TEST(ImgScale, HalvingPathEqualsGeneralPathAndReference) {
    for (float e : {0.0f, 1.0f}) {
        for (bool opaque : {true, false}) {
            if (e == 1.0f && !opaque)
                continue;  // negative lobes can push alpha across 0 or 255
            std::vector<u32> src = Random(32 * 8, 11, opaque), fast(16 * 4), general(16 * 4);
            ImgScale(fast.data(), ImgSize{16, 4}, src.data(), ImgSize{32, 8}, e);
            ImgScaleTestForceGeneral(1);
            ImgScale(general.data(), ImgSize{16, 4}, src.data(), ImgSize{32, 8}, e);
            // The switch outlasts the call; left on, later 2:1 scaling would skip the fast path.
            ImgScaleTestForceGeneral(0);
            EXPECT_EQ(fast, general) << "e " << e;
            ExpectWithinOne(fast, Reference(src, 32, 8, 16, 4, e), "2:1");
        }
    }
}

TEST(ImgScale, GeneralPathFollowsReference) {
    struct Case {
        u32 sw, sh, dw, dh;
        float e;
        bool opaque;
    };
    // Translucent sources are paired with e = 0 only. In the 1x1 case every sample wraps to the
    // same pixel.
    const Case cases[] = {{3, 3, 7, 5, 0, false}, {3, 3, 7, 5, 1, true}, {10, 6, 4, 9, 0, false},
                          {17, 5, 6, 2, 1, true}, {1, 1, 3, 2, 0, false}};
    for (const Case& c : cases) {
        std::vector<u32> src = Random(c.sw * c.sh, c.sw * 31 + c.dh, c.opaque), out(c.dw * c.dh);
        ImgScale(out.data(), ImgSize{c.dw, c.dh}, src.data(), ImgSize{c.sw, c.sh}, c.e);
        ExpectWithinOne(out, Reference(src, c.sw, c.sh, c.dw, c.dh, c.e), "general");
    }
}

TEST(ImgScale, AlphaWeightingAtTwoToOne) {
    // A transparent pixel gives no colour; four transparent ones keep the
    // plain average.
    u32 src[4] = {0xFF0000FF, 0x00FFFFFF, 0xFF0000FF, 0xFF0000FF}, out = 0;
    // Alpha is 3 * 255 / 4 = 191.25, or 0xBF, and the clear white pixel adds nothing to the
    // colour.
    ImgScale(&out, ImgSize{1, 1}, src, ImgSize{2, 2}, 0.0f);
    EXPECT_EQ(out, 0xBF0000FFu);
    u32 clear[4] = {0x00000000, 0x00FFFFFF, 0x00000000, 0x00FFFFFF};
    // Alpha 0 leaves no weights, so colour is the plain 510 / 4 = 127.5, rounded to 0x80.
    ImgScale(&out, ImgSize{1, 1}, clear, ImgSize{2, 2}, 0.0f);
    EXPECT_EQ(out, 0x00808080u);
    // Sharp filter: a lone bright pixel leaves its neighbours clamped to 0.
    std::vector<u32> dot(16, 0xFF000000u), half(4);
    dot[5] = 0xFFFFFFFFu;
    ImgScale(half.data(), ImgSize{2, 2}, dot.data(), ImgSize{4, 4}, 1.0f);
    EXPECT_EQ(half[2], 0xFF000000u);  // 5/8 by -1/8 of the dot
    // The dot at column 1, row 1 is half a pixel from this sample both ways: 5/8 * 5/8 = 25/64,
    // about 99.6, rounded to 100.
    EXPECT_EQ(half[0] & 0xFF, u32(std::lround(255 * 25.0 / 64)));
}

}  // namespace
