#pragma once
// Numeric helpers: guarded float-to-integer conversions that round by float
// addition, table-based reciprocal and root approximations, small 2D/3D
// geometry and the colour conversions of the interface.
#include "Base/rtl/Types.h"

struct Vec2 {
    float x, y;
};
struct Vec3 {
    float x, y, z;
};
struct Plane {
    Vec3 n;  // unit normal
    float d;
};
struct Circle {
    Vec2 center;
    float radius;
};

// x in -2097151 .. 2097151; ties round to even.
i32 MathRoundToInt(float x);
i32 MathFloorToInt(float x);
i32 MathCeilToInt(float x);
float MathRoundF(float x);
float MathFloorF(float x);
float MathCeilF(float x);
// x in -0.5 .. 4194303 (floor: 0 .. 4194303).
u32 MathRoundToUInt(float x);
u32 MathFloorToUInt(float x);
u32 MathCeilToUInt(float x);

// In place; positive finite inputs. Relative error below 0.2 % (reciprocal)
// and 0.4 % (roots).
void MathFastRecip(float* x);
void MathFastRsqrt(float* x);
void MathFastSqrt(float* x);

// The points must not be collinear.
Plane MathPlaneFrom3Points(const Vec3& a, const Vec3& b, const Vec3& c);
Vec3 MathClosestPointOnSegment3d(const Vec3& q, const Vec3& p0, const Vec3& p1);
float MathDistSqPointSegment2d(const Vec2& q, const Vec2& p0, const Vec2& p1);
float MathDistSqPointSegment2dParam(const Vec2& q, const Vec2& p0, const Vec2& p1, float* t);
// p + s*d1 and q + t*d2 meet with s, t in [0, 1]; parallel lines never do.
int MathSegmentsIntersect2d(const Vec2& p, const Vec2& d1, const Vec2& q, const Vec2& d2);
int MathLineIntersect2d(const Vec2& p, const Vec2& d1, const Vec2& q, const Vec2& d2, float* s, float* t);
// Roots t1 <= t2 of |p + t*d - center| = radius.
int MathLineCircle2d(const Circle& c, const Vec2& p, const Vec2& d, float* t1, float* t2);
int MathSegmentCircleTouch2d(const Circle& c, const Vec2& p, const Vec2& d, float* t1, float* t2);

// 0 (and a zero dst) for a vector whose components are all exactly 0, else 1.
int Vec2Normalize(Vec2* dst, const Vec2& src);
int Vec3Normalize(Vec3* dst, const Vec3& src);
// 0 and nothing changed for the zero vector, else 1.
int Vec2NormalizeInPlace(Vec2* v);
int Vec3NormalizeInPlace(Vec3* v);
// src scaled by MathFastRsqrt of its squared length: unit length within the
// table's error. src must not be the zero vector.
void Vec3UnitRsqrt(Vec3* dst, const Vec3& src);
float Vec3Dot(const Vec3& a, const Vec3& b);

// Per byte of n 3-byte colours: the average rounded up. n > 0.
void ColorAverage(u32 n, const u8* colours, u8 out[3]);
// All values 0..1.
void ColorRgbToHsl(float r, float g, float b, float* h, float* s, float* l);
void ColorHslToRgb(float h, float s, float l, float* r, float* g, float* b);
