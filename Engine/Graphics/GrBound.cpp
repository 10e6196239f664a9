/*
 * Builds bounds, each a box and a sphere about one centre, and tests them against boxes, cones,
 * rays and a view frustum with occluders. Corners and merges share one box-to-bound step, while
 * points get a sphere fitted to them. The cone and ray tests share one measurement of the centre
 * against the ray. No state is kept between calls.
 */
#include "Engine/Graphics/GrBound.h"

#include <cmath>
#include <limits>

#include "Base/rtl/Assert.h"
#include "Base/rtl/RtlMath.h"

namespace {

// The approximate root; exact for 0 (the table would give a tiny value),
// and a NaN stays a NaN so the callers' checks see it.
float FastLen(float sq) {
    if (sq == 0 || sq != sq)
        return sq;
    MathFastSqrt(&sq);
    return sq;
}

float Dist(const float* plane, const float* p) {
    return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
}

// The radius is half the box diagonal, so the sphere encloses the box: extents 2, 4 and 4 give
// halves 1, 2 and 2 and a radius near 3.
void BoxToBound(GrBound* b, const float* mn, const float* mx) {
    for (u32 i = 0; i < 3; ++i) {
        b->center[i] = (mn[i] + mx[i]) * 0.5f;
        b->half[i] = (mx[i] - mn[i]) * 0.5f;
    }
    b->radius = FastLen(b->half[0] * b->half[0] + b->half[1] * b->half[1] +
                        b->half[2] * b->half[2]);
}

// t along the ray (0 when behind) and the centre's distance e from it.
void RayMeasure(const GrBound* b, const float* o, const float* d, float* t, float* e) {
    float v[3] = {b->center[0] - o[0], b->center[1] - o[1], b->center[2] - o[2]};
    float tt = v[0] * d[0] + v[1] * d[1] + v[2] * d[2];
    float sq;
    // The projection is a distance only when d has unit length. Behind the origin, e becomes the
    // distance to the origin itself.
    if (tt <= 0) {
        tt = 0;
        sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    } else {
        float w[3] = {v[0] - d[0] * tt, v[1] - d[1] * tt, v[2] - d[2] * tt};
        sq = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    }
    *t = tt;
    *e = FastLen(sq);
}

}  // namespace

void GrBoundClear(GrBound* b) {
    *b = GrBound{};
}

void GrBoundFromCorners(GrBound* b, const float min[3], const float max[3]) {
    BoxToBound(b, min, max);
    ASSERT(b->radius == b->radius);
}

// The sphere reaches only to the farthest point, so it can be smaller than the box diagonal:
// points at ±1 on x and y give radius 1, not 1.41. An empty set clears the bound without reading
// first.
void GrBoundFromPoints(GrBound* b, u32 count, const float* first, u32 stride) {
    if (count == 0) {
        GrBoundClear(b);
        return;
    }
    auto at = [&](u32 i) {
        return reinterpret_cast<const float*>(reinterpret_cast<const u8*>(first) +
                                              u64(i) * stride);
    };
    float mn[3] = {first[0], first[1], first[2]}, mx[3] = {first[0], first[1], first[2]};
    for (u32 i = 1; i < count; ++i) {
        const float* p = at(i);
        for (u32 j = 0; j < 3; ++j) {
            mn[j] = p[j] < mn[j] ? p[j] : mn[j];
            mx[j] = p[j] > mx[j] ? p[j] : mx[j];
        }
    }
    float best = 0;
    for (u32 j = 0; j < 3; ++j) {
        b->center[j] = (mn[j] + mx[j]) * 0.5f;
        b->half[j] = mx[j] - b->center[j];
    }
    for (u32 i = 0; i < count; ++i) {
        const float* p = at(i);
        float v[3] = {p[0] - b->center[0], p[1] - b->center[1], p[2] - b->center[2]};
        float sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        // Once best is NaN no later comparison replaces it with a number, so the assert below sees
        // it.
        if (sq > best || sq != sq)
            best = sq;
    }
    b->radius = FastLen(best);
    ASSERT(b->radius == b->radius);
}

// Merges the boxes around the spheres, not the half extents, so the result can be looser than its
// inputs. Writing through r lets b be one of the inputs.
void GrBoundMerge(GrBound* b, u32 count, const GrBound* bounds) {
    ASSERT(count != 0);
    float mn[3], mx[3];
    for (u32 j = 0; j < 3; ++j) {
        mn[j] = bounds[0].center[j] - bounds[0].radius;
        mx[j] = bounds[0].center[j] + bounds[0].radius;
    }
    for (u32 i = 1; i < count; ++i)
        for (u32 j = 0; j < 3; ++j) {
            float lo = bounds[i].center[j] - bounds[i].radius;
            float hi = bounds[i].center[j] + bounds[i].radius;
            mn[j] = lo < mn[j] ? lo : mn[j];
            mx[j] = hi > mx[j] ? hi : mx[j];
        }
    GrBound r;
    BoxToBound(&r, mn, mx);
    if (r.radius != r.radius)
        GrBoundClear(&r);
    *b = r;
}

u32 GrBoundOverlapsBox(const GrBound* b, const float min[3], const float max[3]) {
    for (u32 j = 0; j < 3; ++j) {
        float lo = b->center[j] - b->half[j], hi = b->center[j] + b->half[j];
        float a = lo > min[j] ? lo : min[j];
        float c = hi < max[j] ? hi : max[j];
        // The comparison is strict, so boxes that merely touch do not overlap.
        if (!(a < c))
            return 0;
    }
    return 1;
}

// With a unit dir, k is the cone's radius per unit of distance along the axis; the sphere's radius
// widens it.
u32 GrBoundInCone(const GrBound* b, const float origin[3], const float dir[3], float k) {
    float t, e;
    RayMeasure(b, origin, dir, &t, &e);
    return t * k + b->radius >= e;
}

float GrBoundRayEntry(const GrBound* b, const float origin[3], const float dir[3]) {
    float t, e;
    RayMeasure(b, origin, dir, &t, &e);
    if (e > b->radius)
        return std::numeric_limits<float>::infinity();
    // Half the chord is taken off the nearest approach: t = 10, e = 3 and radius 5 give about 10 -
    // 4 = 6. An origin inside the sphere gives 0.
    float s = t - FastLen(b->radius * b->radius - e * e);
    return s > 0 ? s : 0;
}

// Culls by sphere first, then by box, then by occluders; depthKey is written only when 1 is
// returned. The key follows the sphere's nearest point: d4 - r = -a gives 0.0009765625 and d4 - r
// = 0 gives 1.
u32 GrBoundFrustumTest(const GrBound* b, const float (*planes)[4], float a, u32 occluderCount,
                       const float (*occluders)[4], float* depthKey) {
    const float* c = b->center;
    float r = b->radius;
    float m = b->half[0];
    m = b->half[1] < m ? b->half[1] : m;
    m = b->half[2] < m ? b->half[2] : m;
    ASSERT(m <= r);
    u32 marked[5], nMarked = 0;
    float d4 = Dist(planes[4], c);
    if (d4 > r || -a - r > d4)
        return 0;
    // Along a unit normal a box reaches at least its smallest half extent, so only a centre
    // farther out than m needs the corner test.
    if (d4 > m)
        marked[nMarked++] = 4;
    for (u32 p = 0; p < 2; ++p) {
        float d = Dist(planes[p], c);
        if (d > r)
            return 0;
        // The opposite side is measured only when the sphere lies wholly inside this one.
        if (d < -r) {
            float o = Dist(planes[p + 2], c);
            if (o > r)
                return 0;
            if (o > m)
                marked[nMarked++] = p + 2;
        } else if (d > m) {
            marked[nMarked++] = p;
        }
    }
    for (u32 i = 0; i < nMarked; ++i) {
        const float* n = planes[marked[i]];
        // This is the box corner deepest inside the plane; if even it is outside, the whole box
        // is.
        float corner[3];
        for (u32 j = 0; j < 3; ++j)
            corner[j] = c[j] + (n[j] > 0 ? -b->half[j] : b->half[j]);
        if (Dist(n, corner) > 0)
            return 0;
    }
    ASSERT(occluderCount % 5 == 0);
    for (u32 g = 0; g < occluderCount; g += 5) {
        // An occluder group hides the bound only when the sphere is wholly behind all five planes.
        bool inside = true;
        for (u32 i = 0; i < 5 && inside; ++i)
            inside = Dist(occluders[g + i], c) <= -r;
        if (inside)
            return 0;
    }
    *depthKey = (d4 + a - r) * 0.9990234375f / a + 0.0009765625f;
    return 1;
}
