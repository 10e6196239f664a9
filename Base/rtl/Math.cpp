/*
 * Rounds floats to integers by reading their mantissa bits, and builds plane, segment, line,
 * circle, normalising and colour helpers on small file-local vector functions. The rounding calls
 * check their range first, because the bit trick gives wrong numbers outside it; floor, ceil and
 * the float-returning forms then correct or convert that one rounded result. No state is kept
 * between calls. Tests that can fail return 0, and those with extra results write them through
 * pointers.
 */
#include <bit>
#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/MathFast.h"
#include "Base/rtl/RtlMath.h"

namespace {

// Adding 1.5 * 2^23 + 2^21 puts the integer part into the low mantissa bits;
// the float addition itself rounds to nearest, ties to even.
i32 RoundBits(float x) {
    // Between 2^23 and 2^24 neighbouring floats are exactly 1 apart, so the sum has no fraction
    // left: 2.5 gives 14680066, and the result is 2.
    float y = x + 14680064.0f;
    // For x = -3 the mantissa is 0x5FFFFD; the mask leaves 0x1FFFFD, and taking off 0x200000 gives
    // -3.
    return i32(std::bit_cast<u32>(y) & 0x3FFFFF) - 0x200000;
}

u32 RoundBitsU(float x) {
    // With no bias for negatives the 22-bit field holds 0 to 4194303. An x of -0.5 ties to even
    // and still gives 0; anything lower would wrap to the top of the field.
    float y = x + 12582912.0f;
    return std::bit_cast<u32>(y) & 0x3FFFFF;
}

void CheckSigned(float x) {
    ASSERT(x >= -2097151.0f && x <= 2097151.0f);
}

void CheckUnsigned(float x, float lowest) {
    ASSERT(x >= lowest && x <= 4194303.0f);
}

float Cross(const Vec2& a, const Vec2& b) {
    return a.x * b.y - a.y * b.x;
}
float Dot(const Vec2& a, const Vec2& b) {
    return a.x * b.x + a.y * b.y;
}
float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec2 Sub(const Vec2& a, const Vec2& b) {
    return {a.x - b.x, a.y - b.y};
}
Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// One colour channel at hue position t: it rises from p to q over the first sixth, stays at q up
// to one half, falls back by two thirds and then rests at p. A single wrap is enough because
// callers shift a 0..1 hue by a third at most.
float HslChannel(float p, float q, float t) {
    if (t < 0.0f)
        t += 1.0f;
    if (t > 1.0f)
        t -= 1.0f;
    float v;
    if (6.0f * t < 1.0f)
        v = p + (q - p) * 6.0f * t;
    else if (2.0f * t < 1.0f)
        v = q;
    else if (3.0f * t < 2.0f)
        v = p + (q - p) * (0.666666f - t) * 6.0f;
    else
        v = p;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

}  // namespace

i32 MathRoundToInt(float x) {
    CheckSigned(x);
    return RoundBits(x);
}

i32 MathFloorToInt(float x) {
    CheckSigned(x);
    i32 r = RoundBits(x);
    // Rounding may have gone up: 2.7 gives r = 3, which is above x, so the floor is 2. Likewise
    // -2.3 gives -2 and then -3.
    return x < float(r) ? r - 1 : r;
}

i32 MathCeilToInt(float x) {
    CheckSigned(x);
    i32 r = RoundBits(x);
    return x > float(r) ? r + 1 : r;
}

// Goes through an integer, so the range limit of MathRoundToInt applies here too, and -0.3 comes
// back as positive zero.
float MathRoundF(float x) {
    return float(MathRoundToInt(x));
}

float MathFloorF(float x) {
    return float(MathFloorToInt(x));
}

float MathCeilF(float x) {
    return float(MathCeilToInt(x));
}

u32 MathRoundToUInt(float x) {
    CheckUnsigned(x, -0.5f);
    return RoundBitsU(x);
}

u32 MathFloorToUInt(float x) {
    CheckUnsigned(x, 0.0f);
    u32 r = RoundBitsU(x);
    // r - 1 cannot wrap below zero: r is 0 only for x up to 0.5, and x is not negative here.
    return x < float(r) ? r - 1 : r;
}

u32 MathCeilToUInt(float x) {
    CheckUnsigned(x, -0.5f);
    u32 r = RoundBitsU(x);
    return x > float(r) ? r + 1 : r;
}

void MathFastRecip(float* x) {
    MathFastRecipInline(x);
}

void MathFastRsqrt(float* x) {
    MathFastRsqrtInline(x);
}

void MathFastSqrt(float* x) {
    MathFastSqrtInline(x);
}

// The normal is (c - b) x (a - b), so the order of the points picks its side: (0,0,0), (1,0,0),
// (0,1,0) give (0,0,1). Swapping two points flips it.
Plane MathPlaneFrom3Points(const Vec3& a, const Vec3& b, const Vec3& c) {
    Vec3 u = Sub(c, b), v = Sub(a, b);
    Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    Vec3NormalizeInPlace(&n);
    return {n, -Dot(a, n)};
}

Vec3 MathClosestPointOnSegment3d(const Vec3& q, const Vec3& p0, const Vec3& p1) {
    Vec3 d = Sub(p1, p0);
    float t = Dot(Sub(q, p0), d);
    // t is still scaled by the squared length, so both ends are tested before dividing. A
    // zero-length segment has t = 0 and leaves here, before its zero length could become a
    // divisor.
    if (t <= 0.0f)
        return p0;
    float len2 = Dot(d, d);
    if (t >= len2)
        return p1;
    t /= len2;
    return {p0.x + d.x * t, p0.y + d.y * t, p0.z + d.z * t};
}

float MathDistSqPointSegment2dParam(const Vec2& q, const Vec2& p0, const Vec2& p1, float* t) {
    Vec2 d = Sub(p1, p0);
    float u = Dot(Sub(q, p0), d) / Dot(d, d);
    // Clamping before the distance is taken makes the ends count: for (0,0)-(4,0) and q = (6,1), u
    // is 1.5, becomes 1, and the result is 5.
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    Vec2 e{p0.x + d.x * u - q.x, p0.y + d.y * u - q.y};
    if (t)
        *t = u;
    return Dot(e, e);
}

float MathDistSqPointSegment2d(const Vec2& q, const Vec2& p0, const Vec2& p1) {
    return MathDistSqPointSegment2dParam(q, p0, p1, nullptr);
}

int MathSegmentsIntersect2d(const Vec2& p, const Vec2& d1, const Vec2& q, const Vec2& d2) {
    float den = Cross(d1, d2);
    if (den == 0.0f)
        return 0;
    Vec2 r = Sub(q, p);
    float s = Cross(r, d2), t = Cross(r, d1);
    // Making den positive lets s and t be compared with it directly, without a division. Touching
    // end points count as a hit; parallel segments have already returned 0, even when they
    // overlap.
    if (den < 0.0f) {
        den = -den;
        s = -s;
        t = -t;
    }
    return s >= 0.0f && s <= den && t >= 0.0f && t <= den;
}

// Treats both inputs as endless lines, so *s and *t may lie outside 0..1. They are left unwritten
// when the lines are parallel.
int MathLineIntersect2d(const Vec2& p, const Vec2& d1, const Vec2& q, const Vec2& d2, float* s, float* t) {
    float den = Cross(d1, d2);
    if (den == 0.0f)
        return 0;
    Vec2 r = Sub(q, p);
    *s = Cross(r, d2) / den;
    *t = Cross(r, d1) / den;
    return 1;
}

int MathLineCircle2d(const Circle& c, const Vec2& p, const Vec2& d, float* t1, float* t2) {
    float a = Dot(d, d);
    if (a == 0.0f)
        return 0;
    Vec2 f = Sub(p, c.center);
    float b = 2.0f * Dot(f, d);
    float k = Dot(f, f) - c.radius * c.radius;
    // Solves |p + t*d - centre| = radius as a quadratic in t. Radius 1 at the origin, p = (-3,0)
    // and d = (2,0) give disc = 16 and t = 1 and 2. As a is positive, *t1 is never above *t2; a
    // tangent makes them equal.
    float disc = b * b - 4.0f * a * k;
    if (disc < 0.0f)
        return 0;
    float root = std::sqrt(disc);
    *t1 = (-b - root) / (2.0f * a);
    *t2 = (-b + root) / (2.0f * a);
    return 1;
}

int MathSegmentCircleTouch2d(const Circle& c, const Vec2& p, const Vec2& d, float* t1, float* t2) {
    if (!MathLineCircle2d(c, p, d, t1, t2))
        return 0;
    auto in = [](float t) { return t >= 0.0f && t <= 1.0f; };
    // The last case is a segment wholly inside the circle, which crosses no edge but still
    // touches.
    return in(*t1) || in(*t2) || (*t1 < 0.0f && *t2 > 1.0f);
}

int Vec2Normalize(Vec2* dst, const Vec2& src) {
    if (src.x == 0.0f && src.y == 0.0f) {
        *dst = {0.0f, 0.0f};
        return 0;
    }
    // The scale is computed before dst is written, which is what lets the in-place form pass the
    // same vector as source and destination.
    float inv = 1.0f / std::sqrt(Dot(src, src));
    *dst = {src.x * inv, src.y * inv};
    return 1;
}

int Vec3Normalize(Vec3* dst, const Vec3& src) {
    if (src.x == 0.0f && src.y == 0.0f && src.z == 0.0f) {
        *dst = {0.0f, 0.0f, 0.0f};
        return 0;
    }
    float inv = 1.0f / std::sqrt(Dot(src, src));
    *dst = {src.x * inv, src.y * inv, src.z * inv};
    return 1;
}

int Vec2NormalizeInPlace(Vec2* v) {
    if (v->x == 0.0f && v->y == 0.0f)
        return 0;
    return Vec2Normalize(v, *v);
}

int Vec3NormalizeInPlace(Vec3* v) {
    if (v->x == 0.0f && v->y == 0.0f && v->z == 0.0f)
        return 0;
    return Vec3Normalize(v, *v);
}

void Vec3UnitRsqrt(Vec3* dst, const Vec3& src) {
    float s = Dot(src, src);
    MathFastRsqrt(&s);
    *dst = {src.x * s, src.y * s, src.z * s};
}

float Vec3Dot(const Vec3& a, const Vec3& b) {
    return Dot(a, b);
}

void ColorAverage(u32 n, const u8* colours, u8 out[3]) {
    ASSERT(n > 0 && colours);
    for (u32 k = 0; k < 3; ++k) {
        u64 gap = 0;
        for (u32 i = 0; i < n; ++i)
            gap += 255u - colours[3 * i + k];
        // Averaging the distance from 255 and truncating it rounds the average up: 10 and 11 have
        // gaps 245 + 244 = 489, halved to 244, giving 11.
        out[k] = u8(255u - gap / n);
    }
}

void ColorRgbToHsl(float r, float g, float b, float* h, float* s, float* l) {
    float mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    float mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    *l = (mx + mn) / 2.0f;
    // Greys have no hue, and leaving here keeps delta from being a zero divisor below.
    if (mx == mn) {
        *h = *s = 0.0f;
        return;
    }
    float delta = mx - mn;
    *s = *l < 0.5f ? delta / (mx + mn) : delta / (2.0f - mx - mn);
    float dr = ((mx - r) / 6.0f + delta / 2.0f) / delta;
    float dg = ((mx - g) / 6.0f + delta / 2.0f) / delta;
    float db = ((mx - b) / 6.0f + delta / 2.0f) / delta;
    float hue;
    if (r == mx)
        hue = db - dg;
    else if (g == mx)
        hue = 0.333333f + dr - db;
    else
        hue = 0.666666f + dg - dr;
    // Hue is a circle of length 1: red 1, green 0, blue 0.5 gives about -0.083, which becomes
    // 0.917.
    if (hue < 0.0f)
        hue += 1.0f;
    if (hue > 1.0f)
        hue -= 1.0f;
    *h = hue;
}

void ColorHslToRgb(float h, float s, float l, float* r, float* g, float* b) {
    if (s == 0.0f) {
        *r = *g = *b = l;
        return;
    }
    // q and p are the highest and lowest channel values, with l halfway between. For h = 0, s = 1,
    // l = 0.5 they are 1 and 0, and the channels come out as pure red.
    float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    float p = 2.0f * l - q;
    *r = HslChannel(p, q, h + 0.333333f);
    *g = HslChannel(p, q, h);
    *b = HslChannel(p, q, h - 0.333333f);
}
