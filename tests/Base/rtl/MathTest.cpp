/*
 * Checks integer rounding, table-driven reciprocals and square roots, geometry helpers and colour
 * conversion. Expected values come from small case tables, closed formulas or the standard
 * library. The fast functions overwrite their argument, so the tests keep a copy where they need
 * the input again. Their results are compared bit for bit where a table row decides them, and by
 * relative error over wide ranges.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "Base/rtl/MathFast.h"
#include "Base/rtl/RtlMath.h"

TEST(Math, RoundingTable) {
    // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. 2097151 is 2^21 -
    // 1, the largest whole magnitude the signed functions take; 2^21 itself is fatal.
    struct Case {
        float x;
        i32 round, floor, ceil;
    } cases[] = {
        {2.5f, 2, 2, 3},     {3.5f, 4, 3, 4},      {-2.5f, -2, -3, -2},  {-0.5f, 0, -1, 0},
        {1.0f, 1, 1, 1},     {0.49f, 0, 0, 1},     {-1.25f, -1, -2, -1}, {2097151.0f, 2097151, 2097151, 2097151},
        {-2097151.0f, -2097151, -2097151, -2097151}, {1048575.5f, 1048576, 1048575, 1048576},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MathRoundToInt(c.x), c.round) << c.x;
        EXPECT_EQ(MathFloorToInt(c.x), c.floor) << c.x;
        EXPECT_EQ(MathCeilToInt(c.x), c.ceil) << c.x;
        EXPECT_EQ(MathRoundF(c.x), float(c.round));
        EXPECT_EQ(MathFloorF(c.x), float(c.floor));
        EXPECT_EQ(MathCeilF(c.x), float(c.ceil));
    }
    // The unsigned functions reach twice as far, to 4194303 = 2^22 - 1, and 2^22 is fatal.
    struct UCase {
        float x;
        u32 round, floor, ceil;
    } ucases[] = {{2.5f, 2, 2, 3}, {3.5f, 4, 3, 4}, {0.0f, 0, 0, 0}, {4194303.0f, 4194303, 4194303, 4194303}, {7.75f, 8, 7, 8}};
    for (const UCase& c : ucases) {
        EXPECT_EQ(MathRoundToUInt(c.x), c.round) << c.x;
        EXPECT_EQ(MathFloorToUInt(c.x), c.floor) << c.x;
        EXPECT_EQ(MathCeilToUInt(c.x), c.ceil) << c.x;
    }
    // Rounding accepts a small negative input because the tie goes to 0, whereas the floor of
    // -0.25 would be -1 and is fatal.
    EXPECT_EQ(MathRoundToUInt(-0.5f), 0u);
    // The whole range agrees with the library's ties-to-even rounding.
    for (float x = -2097151.0f; x <= 2097151.0f; x += 1.25f)
        ASSERT_EQ(MathRoundToInt(x), i32(std::nearbyint(x))) << x;
}

TEST(MathDeath, OutOfRangeIsFatal) {
    EXPECT_EXIT(MathRoundToInt(2097152.0f), testing::ExitedWithCode(1), "Math");
    EXPECT_EXIT(MathFloorToInt(-2097152.0f), testing::ExitedWithCode(1), "Math");
    EXPECT_EXIT(MathFloorToUInt(-0.25f), testing::ExitedWithCode(1), "Math");
    EXPECT_EXIT(MathCeilToUInt(4194304.0f), testing::ExitedWithCode(1), "Math");
}

namespace {
// Worst relative error over every float in [lo, hi) stepping `step` bit patterns.
double WorstError(void (*f)(float*), double (*exact)(double), float lo, float hi, u32 step) {
    double worst = 0;
    // For positive floats a larger bit pattern is a larger value, so this integer loop climbs from
    // lo to hi; both bounds must be positive. A step of 1 visits each float in the range.
    for (u32 b = std::bit_cast<u32>(lo); b < std::bit_cast<u32>(hi); b += step) {
        float x = std::bit_cast<float>(b);
        float y = x;
        f(&y);
        double want = exact(x);
        // The exact result is positive over the ranges used, so only the difference needs an
        // absolute value.
        worst = std::max(worst, std::fabs(y - want) / want);
    }
    return worst;
}
}  // namespace

// The constant tables are what their formulas give, but for the rows the
// stored results fix.
TEST(Math, FastTablesFollowTheirFormulas) {
    for (u32 i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        // Row i serves the mantissas from 1 + i / 256 up to the next row, and its reciprocal is
        // taken in the middle: row 0 holds 1 / 1.001953. The mask keeps the 23 mantissa bits.
        const float r = 1.0f / (1.0f + (float(i) + 0.5f) / 256.0f);
        EXPECT_EQ(kMathFastRecip[i], std::bit_cast<u32>(r) & 0x7FFFFF);
        // These three root rows do not follow the formula; their stored bits are pinned in the
        // bounds test below.
        if (i == 0 || i == 128 || i == 255)
            continue;
        // The low 7 bits of i select the mantissa and bit 7 the exponent: rows below 128 cover 0.5
        // to 1, the others 1 to 2. Row 1 gives (1 + 2 / 128) / 2 = 0.5078125. Two halves are
        // needed because a root depends on whether the exponent is odd or even.
        const double x = (1.0 + double((i & 0x7F) + 1) / 128.0) * std::ldexp(1.0, int(126 + (i >> 7)) - 127);
        EXPECT_EQ(kMathFastRsqrt[i], std::bit_cast<u32>(float(1.0 / std::sqrt(x))) & 0xFFFFFF);
        EXPECT_EQ(kMathFastSqrt[i], std::bit_cast<u32>(float(std::sqrt(x))) & 0xFFFFFF);
    }
    float a = 3.0f, b = 3.0f;
    MathFastRsqrt(&a);
    MathFastRsqrtInline(&b);
    EXPECT_EQ(std::bit_cast<u32>(a), std::bit_cast<u32>(b));
}

TEST(Math, FastApproximationsStayInBounds) {
    auto recip = [](double x) { return 1.0 / x; };
    auto rsqrt = [](double x) { return 1.0 / std::sqrt(x); };
    auto sqroot = [](double x) { return std::sqrt(x); };
    // Every float of two binades, which covers every table entry and both
    // exponent parities; then sparse sweeps over the whole positive range.
    EXPECT_LT(WorstError(MathFastRecip, recip, 1.0f, 4.0f, 1), 0.002);
    EXPECT_LT(WorstError(MathFastRsqrt, rsqrt, 1.0f, 4.0f, 1), 0.004);
    EXPECT_LT(WorstError(MathFastSqrt, sqroot, 1.0f, 4.0f, 1), 0.004);
    EXPECT_LT(WorstError(MathFastRecip, recip, 1e-30f, 1e30f, 997), 0.002);
    EXPECT_LT(WorstError(MathFastRsqrt, rsqrt, 1e-30f, 1e30f, 997), 0.004);
    EXPECT_LT(WorstError(MathFastSqrt, sqroot, 1e-30f, 1e30f, 997), 0.004);

    float x = 2.0f;
    MathFastRecip(&x);
    EXPECT_NEAR(x, 0.5f, 0.5f * 0.002f);
    x = 100.0f;
    MathFastSqrt(&x);
    EXPECT_NEAR(x, 10.0f, 10.0f * 0.003f);
    // Table rows the format fixes.
    // Table rows the format fixes (the reciprocal adds 1 to its row).
    x = std::bit_cast<float>(0x3F800000u);  // index 0 of the reciprocal table
    MathFastRecip(&x);
    // The sum is 0x3F7F8041, about 0.998. The reciprocal of exactly 1 is not 1 because the row is
    // computed for the middle of its range.
    EXPECT_EQ(std::bit_cast<u32>(x), 0x3F000001u + 0x7F8040u);
    x = std::bit_cast<float>(0x3FFF8000u);  // index 255
    MathFastRecip(&x);
    EXPECT_EQ(std::bit_cast<u32>(x), 0x3F000001u + 0x002008u);
    struct Row {
        u32 bits, rsqrt, sqrt;
    } rows[] = {{0x3F000000u, 0xB450FD, 0x35B99D}, {0x3F800000u, 0x7F017F, 0x807FC0}, {0x3FFF0000u, 0x3504F4, 0xB504F3}};
    for (const Row& r : rows) {
        float a = std::bit_cast<float>(r.bits), b = a;
        MathFastRsqrt(&a);
        MathFastSqrt(&b);
        // The mask leaves the mantissa and the lowest exponent bit, which is as much as a root row
        // holds.
        EXPECT_EQ(std::bit_cast<u32>(a) & 0xFFFFFF, r.rsqrt) << std::hex << r.bits;
        EXPECT_EQ(std::bit_cast<u32>(b) & 0xFFFFFF, r.sqrt) << std::hex << r.bits;
    }
}

TEST(Math, Geometry) {
    // The order of the points decides which way the normal faces, so either sign passes. Points on
    // the plane satisfy n.p + d = 0, and with z = 1 that makes d equal to -n.z.
    Plane pl = MathPlaneFrom3Points({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
    EXPECT_FLOAT_EQ(std::fabs(pl.n.z), 1.0f);
    EXPECT_FLOAT_EQ(pl.d, -pl.n.z);

    Vec3 c = MathClosestPointOnSegment3d({5, 5, 0}, {0, 0, 0}, {10, 0, 0});
    EXPECT_FLOAT_EQ(c.x, 5.0f);
    // A point beyond either end is clamped to that end: x = -3 gives 0, and x = 30 gives 10.
    c = MathClosestPointOnSegment3d({-3, 1, 0}, {0, 0, 0}, {10, 0, 0});
    EXPECT_FLOAT_EQ(c.x, 0.0f);
    c = MathClosestPointOnSegment3d({30, 1, 0}, {0, 0, 0}, {10, 0, 0});
    EXPECT_FLOAT_EQ(c.x, 10.0f);

    float t = -1;
    EXPECT_FLOAT_EQ(MathDistSqPointSegment2dParam({5, 3}, {0, 0}, {10, 0}, &t), 9.0f);
    EXPECT_FLOAT_EQ(t, 0.5f);
    // The point projects past the end, so t stops at 1 and the distance is taken to (10, 0): 3 * 3
    // + 4 * 4 = 25.
    EXPECT_FLOAT_EQ(MathDistSqPointSegment2dParam({13, 4}, {0, 0}, {10, 0}, &t), 25.0f);
    EXPECT_FLOAT_EQ(t, 1.0f);
    EXPECT_FLOAT_EQ(MathDistSqPointSegment2d({-1, 0}, {0, 0}, {10, 0}), 1.0f);

    // A segment is given as a start and a direction, not as two end points: the second runs from
    // (0, 2) to (2, 0) and meets the first at (1, 1).
    EXPECT_EQ(MathSegmentsIntersect2d({0, 0}, {2, 2}, {0, 2}, {2, -2}), 1);
    EXPECT_EQ(MathSegmentsIntersect2d({0, 0}, {2, 2}, {0, 2}, {-2, 2}), 0);
    EXPECT_EQ(MathSegmentsIntersect2d({0, 0}, {1, 1}, {3, 0}, {-1, 1}), 0);  // lines cross at s = 1.5
    EXPECT_EQ(MathSegmentsIntersect2d({0, 0}, {4, 0}, {2, 0}, {4, 0}), 0);   // collinear overlap
    float s;
    // Lines have no ends, so s = 3 is a hit although it lies past the first direction's length.
    // Parallel lines return 0.
    EXPECT_EQ(MathLineIntersect2d({0, 0}, {1, 0}, {3, -1}, {0, 2}, &s, &t), 1);
    EXPECT_FLOAT_EQ(s, 3.0f);
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_EQ(MathLineIntersect2d({0, 0}, {1, 1}, {1, 0}, {2, 2}, &s, &t), 0);

    Circle circle{{0, 0}, 1};
    float t1, t2;
    // (-2 + t)^2 = 1 has the roots 1 and 3, and the smaller one is stored first. A zero direction
    // gives no line to solve for and returns 0.
    EXPECT_EQ(MathLineCircle2d(circle, {-2, 0}, {1, 0}, &t1, &t2), 1);
    EXPECT_FLOAT_EQ(t1, 1.0f);
    EXPECT_FLOAT_EQ(t2, 3.0f);
    EXPECT_EQ(MathLineCircle2d(circle, {-2, 5}, {1, 0}, &t1, &t2), 0);
    EXPECT_EQ(MathLineCircle2d(circle, {-2, 0}, {0, 0}, &t1, &t2), 0);
    EXPECT_EQ(MathSegmentCircleTouch2d(circle, {-2, 0}, {1, 0}, &t1, &t2), 1);
    // The roots are t = 2 and t = 4, both past the segment's end at t = 1.
    EXPECT_EQ(MathSegmentCircleTouch2d(circle, {-3, 0}, {1, 0}, &t1, &t2), 0);  // stops short
    // The roots here are -4.5 and 5.5, both outside 0 to 1, yet a segment lying wholly within the
    // circle counts as touching.
    EXPECT_EQ(MathSegmentCircleTouch2d(circle, {-0.1f, 0}, {0.2f, 0}, &t1, &t2), 1);  // inside

    Vec2 v2{3, 4}, out2;
    EXPECT_EQ(Vec2Normalize(&out2, v2), 1);
    EXPECT_FLOAT_EQ(out2.x, 0.6f);
    // A zero vector has no direction: the call returns 0 and writes zero instead of dividing by
    // the length.
    EXPECT_EQ(Vec2Normalize(&out2, {0, 0}), 0);
    EXPECT_EQ(out2.x, 0.0f);
    Vec3 v3{0, 0, 0};
    EXPECT_EQ(Vec3NormalizeInPlace(&v3), 0);
    v3 = {0, -2, 0};
    EXPECT_EQ(Vec3NormalizeInPlace(&v3), 1);
    EXPECT_FLOAT_EQ(v3.y, -1.0f);
    Vec3 out3;
    EXPECT_EQ(Vec3Normalize(&out3, {0, 0, 0}), 0);
    EXPECT_EQ(Vec2NormalizeInPlace(&v2), 1);
    EXPECT_FLOAT_EQ(v2.y, 0.8f);

    // The table root of the squared length scales the vector: 9216^2 takes
    // its table row, so the result is 9216 x that row's value.
    Vec3UnitRsqrt(&out3, {0, 0, 9216});
    // 9216 * 9216 = 81 * 2^20 is exact in a float, so the root is taken of the same input on both
    // sides and the results can be compared exactly.
    float r = 9216.0f * 9216.0f;
    MathFastRsqrt(&r);
    EXPECT_EQ(out3.z, 9216.0f * r);
    EXPECT_NEAR(out3.z, 1.0f, 0.004f);
    Vec3UnitRsqrt(&out3, {-3, 4, 12});
    // Squaring the length doubles its relative error, hence 0.008 where the root itself is held to
    // 0.004.
    EXPECT_NEAR(out3.x * out3.x + out3.y * out3.y + out3.z * out3.z, 1.0f, 0.008f);
    EXPECT_NEAR(out3.y / out3.x, -4.0f / 3.0f, 1e-6f);
    EXPECT_EQ(Vec3Dot({-3, 4, 12}, {2, 0.5f, -1}), -16.0f);
}

TEST(Math, Colours) {
    // Three packed colours of three channels each; the average runs over every third byte.
    u8 cols[] = {0, 10, 255, 1, 10, 255, 0, 11, 254};
    u8 avg[3];
    ColorAverage(3, cols, avg);
    EXPECT_EQ(avg[0], 1);    // 1/3 rounds up
    EXPECT_EQ(avg[1], 11);   // 31/3 rounds up
    EXPECT_EQ(avg[2], 255);  // 764/3 rounds up

    float h, s, l, r, g, b;
    ColorRgbToHsl(1, 0, 0, &h, &s, &l);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(l, 0.5f);
    ColorHslToRgb(h, s, l, &r, &g, &b);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(g, 0.0f);
    EXPECT_EQ(b, 0.0f);
    // Grey has no hue, so only saturation and lightness are checked.
    ColorRgbToHsl(0.5f, 0.5f, 0.5f, &h, &s, &l);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(l, 0.5f);
    // Round trips across the cube stay within the decimals' slack.
    for (int i = 0; i < 216; ++i) {
        // The base-6 digits of i become the three channels in steps of 0.2: i = 47 has the digits
        // 5, 1, 1 and gives (1, 0.2, 0.2).
        float rgb[3] = {float(i % 6) / 5, float(i / 6 % 6) / 5, float(i / 36) / 5};
        ColorRgbToHsl(rgb[0], rgb[1], rgb[2], &h, &s, &l);
        ASSERT_TRUE(h >= 0 && h <= 1 && s >= 0 && s <= 1 && l >= 0 && l <= 1);
        ColorHslToRgb(h, s, l, &r, &g, &b);
        EXPECT_NEAR(r, rgb[0], 1e-4) << i;
        EXPECT_NEAR(g, rgb[1], 1e-4) << i;
        EXPECT_NEAR(b, rgb[2], 1e-4) << i;
    }
}
