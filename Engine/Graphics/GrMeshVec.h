#pragma once
// Small float helpers shared by the mesh reduction files.
#include "Base/rtl/RtlMath.h"

namespace grmesh {

inline float FastSqrt(float x) {
    MathFastSqrt(&x);
    return x;
}

inline float FastRsqrt(float x) {
    MathFastRsqrt(&x);
    return x;
}

inline Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The vector scaled by the table reciprocal root of its squared length.
inline Vec3 UnitRsqrt(const Vec3& v) {
    const float s = FastRsqrt(Dot(v, v));
    return {v.x * s, v.y * s, v.z * s};
}

}  // namespace grmesh
