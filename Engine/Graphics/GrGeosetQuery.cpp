/*
 * Finds where a ray, cone or cylinder first meets the front-facing triangles of a geometry set.
 * The public functions choose a probe and matrices and pass them to Drive, which moves the
 * vertices into a space where the probe runs along the z axis from the origin, so depth is simply
 * z. Drive gives each vertex an outcode, drops the set or a triangle whose corners lie beyond one
 * common boundary, and skips triangles that face away. The rest go to RayTest or VolumeTest, which
 * lower a running best depth. Transformed points and codes live in one shared scratch object that
 * the next probe overwrites.
 */
#include "Engine/Graphics/GrGeosetQuery.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/Assert.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrTrans.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

enum ProbeKind { PROBE_RAY, PROBE_CONE, PROBE_CYLINDER };

struct Probe {
    ProbeKind kind;
    float w;  // cone slope or cylinder radius
};

// Kept between probes so that the arrays can be reused; the contents mean nothing once Drive
// returns.
struct Scratch {
    TArray<Vec3> points;
    TArray<u8> codes;
    Scratch() {
        points.SetChunk(21);
        codes.SetChunk(256);
    }
};

Scratch& Shared() {
    static Scratch s;
    return s;
}

// The look-at from the origin along the normalised direction.
GrMatrix RaySpace(const float origin[3], const float dir[3]) {
    double len = std::sqrt(double(dir[0]) * dir[0] + double(dir[1]) * dir[1] +
                           double(dir[2]) * dir[2]);
    // The direction may have any length except zero, which would leave nothing to divide by.
    ASSERT(len > 0);
    float d[3] = {float(dir[0] / len), float(dir[1] / len), float(dir[2] / len)};
    float up[3] = {0, 1, 0};
    // The up vector must not be parallel to the direction, or the look-at has no sideways axis.
    // For a direction of (0, 5, 0), d is (0, 1, 0), so up becomes (1, 0, 0).
    if (std::fabs(d[1]) > std::fabs(d[0])) {
        up[0] = 1;
        up[1] = 0;
    }
    GrMatrix r;
    GrMatrixLookAt(&r, origin, d, up);
    return r;
}

// Each bit stands for one boundary the point is beyond: 1 and 2 for x, 4 and 8 for y, 16 for
// behind the start and 32 for deeper than best. Points that share a bit are all beyond that
// boundary, and so is the triangle between them. For a cone of slope 0.5, the point (3, 0, 4) has
// w = 2 and gets code 2.
u8 Outcode(const Vec3& p, const Probe& probe, float best) {
    u8 c = 0;
    switch (probe.kind) {
    case PROBE_RAY:
        // A ray has no width, so a point always lands on one side in x and one in y. A triangle
        // gets through only when its corners differ in both.
        c |= p.x >= 0 ? 2 : 1;
        c |= p.y >= 0 ? 8 : 4;
        if (p.z < 0)
            c |= 16;
        else if (p.z > best)
            c |= 32;
        break;
    case PROBE_CONE:
        if (p.z > 0) {
            float w = probe.w * p.z;
            c |= p.x < -w ? 1 : 0;
            c |= p.x > w ? 2 : 0;
            c |= p.y < -w ? 4 : 0;
            c |= p.y > w ? 8 : 0;
            if (p.z > best)
                c |= 32;
        } else {
            // At or behind the apex the cone has no width to compare with, so the sign of x and y
            // picks the side bits.
            c = 16 | (p.x >= 0 ? 2 : 1) | (p.y >= 0 ? 8 : 4);
        }
        break;
    case PROBE_CYLINDER: {
        float w = probe.w;
        c |= p.x < -w ? 1 : 0;
        c |= p.x > w ? 2 : 0;
        c |= p.y < -w ? 4 : 0;
        c |= p.y > w ? 8 : 0;
        if (p.z < 0)
            c |= 16;
        else if (p.z > best)
            c |= 32;
        break;
    }
    }
    return c;
}

// Edge function of (a, b) relative to c: <= 0 on the inner side.
float EdgeFn(const Vec3& a, const Vec3& b, float cx, float cy) {
    return (a.x - cx) * (b.y - cy) - (a.y - cy) * (b.x - cx);
}

// Works only for the winding that Drive lets through, clockwise in x and y. For (-1, -1), (0, 2),
// (1, -1) and the centre (0, 0) each edge gives -2, so the point is inside. A point on an edge
// gives 0 and counts as inside.
bool AxisInside(const Vec3* p, float cx, float cy) {
    return EdgeFn(p[0], p[1], cx, cy) <= 0 && EdgeFn(p[1], p[2], cx, cy) <= 0 &&
           EdgeFn(p[2], p[0], cx, cy) <= 0;
}

void RayTest(const Vec3* p, float* best) {
    if (!AxisInside(p, 0, 0))
        return;
    float zmin = std::fmin(p[0].z, std::fmin(p[1].z, p[2].z));
    float zmax = std::fmax(p[0].z, std::fmax(p[1].z, p[2].z));
    Plane pl = MathPlaneFrom3Points(p[0], p[1], p[2]);
    // An edge-on triangle has no single plane depth on the axis, so its nearest corner stands in.
    float depth = zmin;
    if (pl.n.z != 0) {
        // The plane equation solved for z at x = y = 0. The length of the normal cancels out, so
        // it need not be 1.
        depth = (pl.n.x * p[0].x + pl.n.y * p[0].y + pl.n.z * p[0].z) / pl.n.z;
        // Nearly edge-on, rounding can put the depth just outside the
        // triangle's z range; it is clamped there rather than stopping.
        depth = depth < zmin ? zmin : depth > zmax ? zmax : depth;
    }
    if (depth < *best)
        *best = depth;
}

// Puts a + t * e into the surface equation, giving A t² + B t + C = 0, and keeps roots between 0
// and 1, the part that lies on the edge. For a cylinder of radius 1, a = (-2, 0, 4) and e = (4, 0,
// 4) give 16, -16 and 3, so t is 0.25 and 0.75 and the depth is 4 + 0.25 * 4 = 5.
void EdgeTest(const Vec3& a, const Vec3& e, const Probe& probe, float* best) {
    float A, B, C;
    float k2 = probe.w * probe.w;
    if (probe.kind == PROBE_CYLINDER) {
        A = e.x * e.x + e.y * e.y;
        B = 2 * (a.x * e.x + a.y * e.y);
        C = a.x * a.x + a.y * a.y - k2;
    } else {
        A = e.x * e.x + e.y * e.y - k2 * e.z * e.z;
        B = 2 * (a.x * e.x + a.y * e.y - k2 * a.z * e.z);
        C = a.x * a.x + a.y * a.y - k2 * a.z * a.z;
    }
    float disc = B * B - 4 * A * C;
    if (disc < 0)
        return;
    float candidate;
    float t1, t2;
    if (A != 0) {
        float s = std::sqrt(disc);
        t1 = (-B - s) / (2 * A);
        t2 = (s - B) / (2 * A);
        // A cone can make A negative, which turns the two roots round; the code below needs t1 to
        // be the smaller.
        if (t1 > t2) {
            float t = t1;
            t1 = t2;
            t2 = t;
        }
    } else if (probe.kind == PROBE_CONE) {
        float s = std::sqrt(disc);
        // With A zero the equation is linear and this form reduces to -C / B without dividing by
        // A. If B is zero as well, the result is infinite or not a number and fails the range test
        // below.
        t1 = t2 = 2 * C / ((B > 0 ? -s : s) - B);
    } else {
        // Parallel to the axis: it counts only when it lies within the radius.
        if (C > 0)
            return;
        candidate = std::fmin(a.z, a.z + e.z);
        if (candidate < *best)
            *best = candidate;
        return;
    }
    bool v1 = t1 >= 0 && t1 <= 1, v2 = t2 >= 0 && t2 <= 1;
    if (!v1 && !v2)
        return;
    if (v1 && v2) {
        candidate = a.z + (e.z > 0 ? t1 : t2) * e.z;
    } else if (e.z >= 0) {
        candidate = v2 ? a.z : a.z + t1 * e.z;
    } else {
        candidate = v1 ? a.z + e.z : a.z + t2 * e.z;
    }
    if (candidate < *best)
        *best = candidate;
}

void VolumeTest(const Vec3* p, const Probe& probe, float* best) {
    float zmin = std::fmin(p[0].z, std::fmin(p[1].z, p[2].z));
    // No point of a triangle is nearer than its nearest corner, so this one cannot improve the
    // result.
    if (zmin >= *best)
        return;
    bool all = true;
    for (u32 i = 0; i < 3 && all; ++i) {
        float rr = p[i].x * p[i].x + p[i].y * p[i].y;
        if (probe.kind == PROBE_CYLINDER)
            all = rr <= probe.w * probe.w;
        else
            all = (probe.w * p[i].z) * (probe.w * p[i].z) >= rr;
    }
    // With every corner within the radius the nearest one decides. In a cylinder of radius 2,
    // corners (1, 0, 3), (0, 1, 5) and (1, 1, 4) have squared distances 1, 1 and 2, all within 4,
    // so the depth is 3.
    if (all) {
        *best = zmin;
        return;
    }
    Plane pl = MathPlaneFrom3Points(p[0], p[1], p[2]);
    if (pl.n.z != 0) {
        // The point where the triangle's plane meets the probe surface on the side opposite the
        // normal's tilt. If it falls inside the triangle its depth is the answer; otherwise the
        // edges decide.
        float cx, cy, cz;
        if (pl.n.x != 0 || pl.n.y != 0) {
            float f = std::sqrt(pl.n.x * pl.n.x + pl.n.y * pl.n.y);
            if (probe.kind == PROBE_CYLINDER) {
                cx = -probe.w * pl.n.x / f;
                cy = -probe.w * pl.n.y / f;
                cz = -(pl.n.x * cx + pl.n.y * cy + pl.d) / pl.n.z;
            } else {
                float D = -pl.d / pl.n.z, g = f / pl.n.z;
                // Solves rho = w * z together with the plane's z = g * rho + D. With D = 6, w =
                // 0.5 and g = -1, rho is 2 and cz is 4, and 0.5 * 4 gives the 2 back.
                float rho = D * probe.w / (1 - probe.w * g);
                cx = -rho * pl.n.x / f;
                cy = -rho * pl.n.y / f;
                cz = g * rho + D;
            }
        } else {
            cx = cy = 0;
            // The plane is square to the axis. For a unit normal n.z is 1 or -1, so multiplying by
            // it equals dividing by it.
            cz = -pl.d * pl.n.z;
        }
        if (cz >= *best)
            return;
        if (AxisInside(p, cx, cy)) {
            *best = cz;
            ASSERT(zmin <= *best + 0.1f);
            return;
        }
    }
    for (u32 i = 0; i < 3; ++i) {
        const Vec3& a = p[i];
        const Vec3& b = p[(i + 1) % 3];
        Vec3 e{b.x - a.x, b.y - a.y, b.z - a.z};
        EdgeTest(a, e, probe, best);
    }
    // A hit lies on the triangle, so it cannot be nearer than zmin; the 0.1 leaves room for
    // rounding.
    ASSERT(zmin <= *best + 0.1f);
}

void TriangleTest(const Vec3* p, const Probe& probe, float* best) {
    if (probe.kind == PROBE_RAY)
        RayTest(p, best);
    else
        VolumeTest(p, probe, best);
}

Probe MakeProbe(ProbeKind kind, float w) {
    // A cone or cylinder of no width is just a line, so it takes the simpler test.
    if (w == 0)
        return Probe{PROBE_RAY, 0};
    return Probe{kind, w};
}

// The common driver. With `collect`, every triangle starts at +infinity and
// the ones met are appended in model space.
u32 Drive(const GrGeoset* g, const GrMatrix* matrices, bool perRange, const float origin[3],
          const float dir[3], const Probe& probe, float* best, TArray<GrQueryPoint>* collect) {
    Scratch& s = Shared();
    u32 n = g->vertexCount;
    s.points.SetCount(n);
    s.codes.SetCount(n);
    GrMatrix ray = RaySpace(origin, dir);
    const u8* bytes = g->vertexBlock->bytes.Ptr();
    u32 done = 0;
    for (u32 r = 0; r < g->rangeCount && done < n; ++r) {
        GrMatrix rm;
        // The matrices are combined once per range, so each vertex goes from model to probe space
        // in one step.
        GrMatrixMultiply(&rm, &ray, perRange ? &matrices[r] : matrices);
        u32 count = g->rangeVertexCounts[r];
        // Keeps the writes inside the scratch arrays: with 10 vertices and counts of 6 and 8, the
        // second range is cut to 4.
        count = count < n - done ? count : n - done;
        for (u32 i = done; i < done + count; ++i) {
            float p[3];
            std::memcpy(p, bytes + size_t(i) * g->stride, 12);
            Vec3& q = s.points[i];
            q.x = rm.m[0][0] * p[0] + rm.m[0][1] * p[1] + rm.m[0][2] * p[2] + rm.m[0][3];
            q.y = rm.m[1][0] * p[0] + rm.m[1][1] * p[1] + rm.m[1][2] * p[2] + rm.m[1][3];
            q.z = rm.m[2][0] * p[0] + rm.m[2][1] * p[1] + rm.m[2][2] * p[2] + rm.m[2][3];
        }
        done += count;
    }
    // Otherwise the caller's *best is the depth limit, so it must be set beforehand, and one value
    // can be carried through several sets to find the nearest hit. At infinity, bit 32 is never
    // set.
    float start = collect ? kInf : *best;
    u8 all = 0xFF;
    for (u32 i = 0; i < n; ++i) {
        s.codes[i] = Outcode(s.points[i], probe, start);
        all &= s.codes[i];
    }
    // A bit left here is shared by every vertex, so no triangle can be met. An empty set also
    // leaves here, as all keeps its starting value.
    if (all)
        return 0;
    // The outcodes keep using the starting depth; hits found later only tighten the comparisons
    // inside the triangle tests.
    float current = start;
    const TArray<u16>& idx = g->indices;
    for (u32 t = 0; t + 2 < idx.Count(); t += 3) {
        u32 i0 = idx[t], i1 = idx[t + 1], i2 = idx[t + 2];
        ASSERT(i0 < n && i1 < n && i2 < n);
        if (s.codes[i0] & s.codes[i1] & s.codes[i2] & 0x3F)
            continue;
        Vec3 p[3] = {s.points[i0], s.points[i1], s.points[i2]};
        float ax = p[2].x - p[1].x, ay = p[2].y - p[1].y;
        float bx = p[0].x - p[1].x, by = p[0].y - p[1].y;
        // Positive means counter-clockwise in x and y. Zero, an edge-on triangle, goes on to the
        // tests, which handle a plane with n.z of 0.
        if (ax * by - ay * bx > 0)
            continue;  // faces away
        if (collect) {
            float local = kInf;
            TriangleTest(p, probe, &local);
            if (local != kInf) {
                // Adds three points per triangle, so a corner shared by two triangles appears
                // twice.
                for (u32 c : {i0, i1, i2}) {
                    GrQueryPoint* q = collect->Add();
                    std::memcpy(q->v, bytes + size_t(c) * g->stride, 12);
                }
            }
        } else {
            TriangleTest(p, probe, &current);
        }
    }
    if (collect)
        return 0;
    u32 changed = current != *best;
    *best = current;
    return changed;
}

}  // namespace

// The radius at depth z is k * z, so a slope of 0.1 reaches 2 units out at depth 20.
u32 GrGeosetIntersectCone(HGrGeoset h, const float origin[3], const float dir[3], float k,
                          float* best) {
    const GrGeoset* g = GrGeosetFromHandle(h);
    return Drive(g, GrTransGetTop(GR_TRANS_WORLD), false, origin, dir, MakeProbe(PROBE_CONE, k),
                 best, nullptr);
}

u32 GrGeosetIntersectCylinder(HGrGeoset h, const float origin[3], const float dir[3],
                              float radius, float* best) {
    const GrGeoset* g = GrGeosetFromHandle(h);
    return Drive(g, GrTransGetTop(GR_TRANS_WORLD), false, origin, dir,
                 MakeProbe(PROBE_CYLINDER, radius), best, nullptr);
}

void GrGeosetCollectCylinder(HGrGeoset h, const float origin[3], const float dir[3],
                             float radius, TArray<GrQueryPoint>* out) {
    const GrGeoset* g = GrGeosetFromHandle(h);
    // Drive takes a pointer here but neither reads nor writes it when collecting.
    float unused = kInf;
    Drive(g, GrTransGetTop(GR_TRANS_WORLD), false, origin, dir, MakeProbe(PROBE_CYLINDER, radius),
          &unused, out);
}

// rangeMatrices is indexed by range, so it needs an entry for each one; the world stack is not
// consulted.
u32 GrGeosetIntersectConeRanges(const GrGeoset* g, const GrMatrix* rangeMatrices,
                                const float origin[3], const float dir[3], float k, float* best) {
    return Drive(g, rangeMatrices, true, origin, dir, MakeProbe(PROBE_CONE, k), best, nullptr);
}
