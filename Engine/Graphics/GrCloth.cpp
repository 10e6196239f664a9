/*
 * Simulates cloth as particles moved by Verlet steps, then pulled into shape by distance
 * constraints, pushed out of colliders and fixed to bones at the pins. Creation fills the fine
 * level; a coarse level, constraints, colliders and blend weights are added to it afterwards. The
 * stepping function works on the current level in world space, at most one fixed step per call,
 * and finishes by refreshing the bound and normals. Pinned particles come first in each level, and
 * coarse particles are the first ones of the fine level; the index-based copying relies on this.
 */
#include "Engine/Graphics/GrCloth.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Prop.h"
#include "Engine/Graphics/GrModel.h"

namespace {

u32 g_enabled = 1;

Vec3 Apply(const GrMatrix& m, const Vec3& p) {
    return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
            m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
            m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}

Vec3 Rotate(const GrMatrix& m, const float v[3]) {
    return {m.m[0][0] * v[0] + m.m[0][1] * v[1] + m.m[0][2] * v[2],
            m.m[1][0] * v[0] + m.m[1][1] * v[1] + m.m[1][2] * v[2],
            m.m[2][0] * v[0] + m.m[2][1] * v[1] + m.m[2][2] * v[2]};
}

float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3 Add(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Vec3 Mul(const Vec3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}

float Recip(float x) {
    MathFastRecip(&x);
    return x;
}

GrCloth* Cloth(HGrCloth h) {
    ASSERT(h != nullptr);
    auto* g = dynamic_cast<GrCloth*>(GrIdFromHandle(GR_ID_DYNAMIC_GEOMETRY, h));
    ASSERT_MSG(g != nullptr, "dynamic geometry that is not a cloth");
    return g;
}

// Both levels are scaled together, because the cloth keeps a single anchorScale for them.
void ScaleRestLengths(GrCloth* c, float s) {
    for (GrClothLevel& l : c->levels)
        for (GrClothConstraint& k : l.constraints)
            k.rest *= s;
}

// The empty case skips memcpy, which needs valid pointers even for zero bytes.
void Copy(TArray<Vec3>& dst, const TArray<Vec3>& src) {
    dst.SetCount(src.Count());
    if (src.Count())
        std::memcpy(dst.Ptr(), src.Ptr(), src.Count() * sizeof(Vec3));
}

// Level L from c source positions `stride` bytes apart and a triangle list.
void BuildLevel(GrCloth* cl, u32 L, u32 c, const u8* source, u32 stride, u32 indexCount,
                const u16* indices) {
    GrClothLevel& l = cl->levels[L];
    // The pinned particles are the first pinnedCount ones, so every level must hold them all.
    ASSERT(cl->pinnedCount <= c);
    // Back faces use indices up to 2c - 1, which must fit in 16 bits: c may be 32768 at most.
    ASSERT_MSG(!cl->doubleSided || u64(c) * 2 <= 0x10000, "double-sided cloth too large");
    cl->levelVertexCounts[L] = c;
    l.count = c;
    l.positions.SetCount(c);
    l.previous.SetCount(c);
    TArray<u16>& out = cl->levelIndices[L];
    out.SetChunk(128);
    // Only whole triangles get a back face: a trailing partial one would
    // read past the list.
    const u32 triangles = indexCount / 3;
    const u32 total = cl->doubleSided ? indexCount + triangles * 3 : indexCount;
    out.SetCount(total);
    for (u32 i = 0; i < indexCount; ++i) {
        ASSERT_MSG(indices[i] < c, "triangle names a particle beyond the count");
        out[i] = indices[i];
    }
    cl->levelFrontCounts[L] = indexCount;
    if (cl->doubleSided)
        for (u32 t = 0; t < triangles; ++t) {
            // A back face names the same particles offset by c, in reverse order so that it faces
            // the other way: with c = 100, triangle 0, 1, 2 becomes 102, 101, 100.
            u16* back = &out[indexCount + 3 * t];
            back[0] = u16(indices[3 * t + 2] + c);
            back[1] = u16(indices[3 * t + 1] + c);
            back[2] = u16(indices[3 * t] + c);
        }
    for (u32 i = 0; i < c; ++i)
        std::memcpy(&l.positions[i], source + size_t(i) * stride, 12);
    l.pinnedRest.SetChunk(21);
    l.pinnedTarget.SetChunk(21);
    l.constraints.SetChunk(21);
    l.pinnedRest.SetCount(cl->pinnedCount);
    for (u32 i = 0; i < cl->pinnedCount; ++i)
        l.pinnedRest[i] = l.positions[i];
    l.pinnedTarget.SetCount(cl->pinnedCount);
    for (Vec3& p : l.pinnedTarget)
        p = Vec3{0, 0, 0};
    // Equal arrays mean no velocity. The first step also reads previous as the untransformed rest
    // positions.
    Copy(l.previous, l.positions);
}

// Moves both ends towards distance L without a square root. s / 2L is one Newton step for the
// length starting from L, and 2L / s its reciprocal, capped at 1 so that estimates below 1 correct
// less. For L = 4 and distance 5, s = 41, the estimate is 5.125 and k is about 0.11, which brings
// the distance to about 3.9. Pins are not spared here; the step restores them.
void Constrain(Vec3& P, Vec3& Q, float L) {
    Vec3 d = Sub(Q, P);
    float s = Dot(d, d) + L * L;
    // A zero rest length would make the correction 0 x infinity.
    if (!(L > 0) || !(s > 0))
        return;
    float twoL = 2 * L;
    float c = std::min(twoL * Recip(s), 1.0f);
    float k = 0.5f * c * (s * Recip(twoL) - L);
    Vec3 m = Mul(d, k);
    P = Add(P, m);
    Q = Sub(Q, m);
}

// Brings the collider from bone space to world space, normalising the axis and scaling the radius
// by the bone's largest scale, then pushes out the free particles of the current level. Pinned
// ones are skipped because their targets override any push.
void Collide(GrCloth* cl, GrModel* model, const GrClothCollider& col) {
    GrClothLevel& l = cl->levels[cl->currentLevel];
    const GrMatrix& B = *GrModelGetSlotMatrix(model, col.bone);
    Vec3 centre = Apply(B, Vec3{col.position[0], col.position[1], col.position[2]});
    Vec3 axis = Rotate(B, col.axis);
    float r = Dot(axis, axis);
    MathFastRsqrt(&r);
    axis = Mul(axis, r);
    float radius = GrMatrixMaxScale(&B) * col.radius;
    float radiusSq = radius * radius;
    for (u32 i = cl->pinnedCount; i < l.count; ++i) {
        Vec3& p = l.positions[i];
        switch (col.kind) {
        // Acts only on the axis side of the centre and has no far end. The divisor is the same
        // kind of estimate, never below the true distance, so a particle lands at or just inside
        // the surface: radius 2 and distance 1 give 1.6, and further iterations bring it closer.
        case GR_CLOTH_HALF_CYLINDER: {
            Vec3 d = Sub(p, centre);
            float o = Dot(d, axis);
            if (o >= 0) {
                Vec3 perp = Sub(d, Mul(axis, o));
                float q = Dot(perp, perp);
                if (q < radiusSq)
                    p = Add(Add(centre, Mul(axis, o)),
                            Mul(perp, radius / ((q + radiusSq) / (2 * radius) + 1e-8f)));
            }
            break;
        }
        // Keeps particles on the side the axis points to; the radius plays no part.
        case GR_CLOTH_PLANE: {
            float b = Dot(centre, axis), a = Dot(p, axis);
            if (a < b)
                p = Add(p, Mul(axis, b - a));
            break;
        }
        case GR_CLOTH_SPHERE: {
            Vec3 d = Sub(p, centre);
            float q = Dot(d, d);
            if (q < radiusSq)
                p = Add(centre, Mul(d, radius / ((q + radiusSq) / (2 * radius) + 1e-8f)));
            break;
        }
        default:
            ASSERT_MSG(false, "unknown cloth collider kind");
        }
    }
}

// Boxes the world positions of the current level and carries that box into anchor space. It reads
// the anchor from anchorPrevious, so the step must have stored the new matrix there first.
void UpdateBound(GrCloth* cl) {
    const GrClothLevel& l = cl->levels[cl->currentLevel];
    const float inf = std::numeric_limits<float>::infinity();
    float lo[3] = {inf, inf, inf}, hi[3] = {-inf, -inf, -inf};
    for (u32 i = 0; i < l.count; ++i) {
        const float p[3] = {l.positions[i].x, l.positions[i].y, l.positions[i].z};
        for (u32 j = 0; j < 3; ++j) {
            lo[j] = std::min(lo[j], p[j]);
            hi[j] = std::max(hi[j], p[j]);
        }
    }
    const GrMatrix& A = cl->anchorPrevious;
    ASSERT_MSG(!((A.kind & GR_MATRIX_SCALED) && (A.kind & GR_MATRIX_NONUNIFORM)),
               "cloth anchor scaled non-uniformly");
    float scale = 1;
    // Multiplying by the transpose undoes a rotation but applies a uniform scale twice, so the
    // result is divided by the squared scale: at scale 2, x comes out as 4x and is divided by 4.
    if (A.kind & GR_MATRIX_SCALED)
        scale = A.m[0][0] * A.m[0][0] + A.m[1][0] * A.m[1][0] + A.m[2][0] * A.m[2][0];
    // Every corner of the box goes into anchor space: under a rotation the
    // two extreme corners alone need not bound the particles there.
    float outLo[3] = {inf, inf, inf}, outHi[3] = {-inf, -inf, -inf};
    if (l.count)
        for (u32 k = 0; k < 8; ++k) {
            // The bits of k pick low or high on each axis: k = 5 is high x, low y, high z.
            float p[3] = {(k & 1 ? hi : lo)[0] - A.m[0][3], (k & 2 ? hi : lo)[1] - A.m[1][3],
                          (k & 4 ? hi : lo)[2] - A.m[2][3]};
            for (u32 j = 0; j < 3; ++j) {
                float v = A.m[0][j] * p[0] + A.m[1][j] * p[1] + A.m[2][j] * p[2];
                if (A.kind & GR_MATRIX_SCALED)
                    v /= scale;
                outLo[j] = std::min(outLo[j], v);
                outHi[j] = std::max(outHi[j], v);
            }
        }
    GrDynamicGeometrySetBound(cl, outLo, outHi);
}

}  // namespace

GrCloth::GrCloth() = default;

GrCloth::~GrCloth() = default;

// Each source vertex is a 12-byte position followed by t texture coordinate pairs of 8 bytes.
// Positions go in as given; needsReset makes the first step move them into world space, when the
// anchor matrix is known.
HGrCloth GrClothCreate(u32 t, u32 n, const void* vertices, u32 indexCount, const u16* indices,
                       u32 pinnedCount, const u32* pins, u32 rangeCount,
                       const u32* rangeMatrixCounts, u32 paletteCount, const u32* palette,
                       u32 flags) {
    ASSERT(PropIsInteractive());
    ASSERT(pinnedCount <= n);
    ASSERT(n == 0 || vertices != nullptr);
    ASSERT(indexCount == 0 || indices != nullptr);
    auto* c = new GrCloth;
    c->AddRef();
    GrDynamicGeometryInitRanges(c, rangeCount, rangeMatrixCounts, paletteCount, palette);
    c->flags = flags;
    c->doubleSided = flags & GR_CLOTH_DOUBLE_SIDED;
    c->needsReset = 1;
    c->textureSetCount = t;
    // Sets one format bit per texture set from bit 8 up: t = 2 gives 0x300.
    c->format = GR_FVF_POSITION | GR_FVF_NORMAL | (((1u << t) - 1) << 8);
    c->stride = GrVertexFormatSize(c->format);
    c->pinnedCount = pinnedCount;
    const u32 srcStride = 12 + 8 * t;
    const auto* src = static_cast<const u8*>(vertices);
    c->restPositions.SetCount(n);
    c->texCoords.SetCount(u32(u64(n) * 2 * t));
    for (u32 i = 0; i < n; ++i) {
        std::memcpy(&c->restPositions[i], src + size_t(i) * srcStride, 12);
        if (t)
            std::memcpy(&c->texCoords[2 * t * i], src + size_t(i) * srcStride + 12, 8 * t);
    }
    // Skin blending needs a matrix index for every particle, otherwise only the pins have one.
    // Without a pins array they all use matrix 0.
    const u32 pinCount = (flags & GR_CLOTH_SKIN_BLEND) ? n : pinnedCount;
    c->pinIndices.SetCount(pinCount);
    for (u32 i = 0; i < pinCount; ++i)
        c->pinIndices[i] = pins ? pins[i] : 0;
    c->normals.SetCount(n);
    c->previousNormals.SetCount(n);
    for (u32 i = 0; i < n; ++i)
        c->normals[i] = c->previousNormals[i] = Vec3{0, 0, 0};
    c->colliders.SetChunk(7);
    c->fineFromCoarse.SetChunk(12);
    c->levelIndices[1].SetChunk(128);
    BuildLevel(c, 0, n, src, srcStride, indexCount, indices);
    GrMatrixIdentity(&c->anchorPrevious);
    GrMatrixIdentity(&c->anchorOlder);
    HGrCloth h = HandleCreate(c, "HGrCloth", HandleKey("grgm"), nullptr, nullptr);
    // Drops the reference taken after construction; from here the cloth lives through its handle.
    c->Release();
    return h;
}

GrCloth* GrClothFromHandle(HGrCloth handle) {
    return Cloth(handle);
}

// Replaces the level's constraints. Their order matters, because the solver applies them one after
// another and each sees the positions left by the last. Rest lengths are stored unscaled.
void GrClothSetConstraints(HGrCloth handle, u32 level, u32 count, const u16* pairs,
                           const float* restLengths) {
    GrCloth* c = Cloth(handle);
    ASSERT(level < 2);
    GrClothLevel& l = c->levels[level];
    // Sorted by (first, second), equal pairs in the order given: the keys
    // carry the position, so an in-place sort stays stable.
    TArray<u64> keys;
    keys.SetCount(count);
    for (u32 i = 0; i < count; ++i) {
        ASSERT_MSG(pairs[2 * i] < l.count && pairs[2 * i + 1] < l.count,
                   "constraint names a particle beyond the count");
        // The first particle takes the top 16 bits, the second the next 16 and the position the
        // low 32: pair (3, 7) at 2 becomes 0x0003000700000002.
        keys[i] = (u64(pairs[2 * i]) << 48) | (u64(pairs[2 * i + 1]) << 32) | i;
    }
    std::sort(keys.begin(), keys.end());
    l.constraints.SetCount(count);
    for (u32 i = 0; i < count; ++i) {
        u32 at = u32(keys[i]);
        l.constraints[i] = {pairs[2 * at], pairs[2 * at + 1], restLengths[at]};
    }
}

// The coarse level copies the first coarseCount fine positions. Every remaining fine particle gets
// three coarse particles and weights, from which its position is rebuilt when detail returns.
// Constraints for level 1 can only be set afterwards, since they are checked against the count
// stored here.
void GrClothAddLevel(HGrCloth handle, u32 coarseCount, u32 indexCount, const u16* indices,
                     const float* weights, const u16* triangles) {
    GrCloth* c = Cloth(handle);
    const u32 n = c->levels[0].count;
    ASSERT_MSG(c->pinnedCount <= coarseCount && coarseCount <= n, "bad coarse particle count");
    ASSERT_MSG(c->levelCount == 1, "cloth already has a coarse level");
    BuildLevel(c, 1, coarseCount, reinterpret_cast<const u8*>(c->levels[0].positions.Ptr()),
               sizeof(Vec3), indexCount, indices);
    c->fineFromCoarse.SetCount(n - coarseCount);
    for (u32 i = 0; i < n - coarseCount; ++i) {
        GrClothFineWeight& w = c->fineFromCoarse[i];
        for (u32 j = 0; j < 3; ++j) {
            w.weight[j] = weights[3 * i + j];
            w.coarse[j] = triangles[3 * i + j];
            ASSERT_MSG(w.coarse[j] < coarseCount, "fine particle names a missing coarse one");
        }
    }
    c->levelCount = 2;
}

// Position and axis stay in bone space and are transformed while stepping, so the collider follows
// its bone. The axis need not have unit length.
void GrClothAddCollider(HGrCloth handle, u32 kind, u32 bone, const float position[3],
                        const float axis[3], float radius) {
    GrCloth* c = Cloth(handle);
    ASSERT_MSG(kind <= GR_CLOTH_SPHERE, "unknown cloth collider kind");
    c->colliders.Push(GrClothCollider{kind,
                                      bone,
                                      {position[0], position[1], position[2]},
                                      {axis[0], axis[1], axis[2]},
                                      radius});
}

void GrClothSetBlendWeights(HGrCloth handle, u32 count, const float* weights) {
    GrCloth* c = Cloth(handle);
    // One weight is expected for each free particle of the fine level.
    ASSERT_MSG(count == c->levels[0].count - c->pinnedCount, "blend weight count mismatch");
    c->blendWeights.SetCount(count);
    if (count)
        std::memcpy(c->blendWeights.Ptr(), weights, count * sizeof(float));
    c->flags |= GR_CLOTH_SKIN_BLEND;
}

void GrClothSetLevel(HGrCloth handle, u32 level) {
    GrCloth* c = Cloth(handle);
    if (level > c->levelCount - 1)
        level = c->levelCount - 1;
    if (level == c->currentLevel)
        return;
    ASSERT_MSG(level > c->currentLevel || (c->currentLevel == 1 && level == 0),
               "cloth detail change not allowed");
    // With no time left over, the next step with a usable dt runs at once.
    c->timeLeft = 0;
    GrClothLevel& from = c->levels[c->currentLevel];
    GrClothLevel& to = c->levels[level];
    c->normals.SetCount(to.count);
    c->previousNormals.SetCount(to.count);
    // Coarse particles are a prefix of the fine ones, so this copy by index serves both directions
    // and keeps their velocity.
    const u32 keep = std::min(from.count, to.count);
    for (u32 i = 0; i < keep; ++i) {
        to.positions[i] = from.positions[i];
        to.previous[i] = from.previous[i];
    }
    // Fine particles without a coarse twin are blended from three coarse ones, and start at rest
    // because both positions are equal.
    if (level == 0 && c->currentLevel == 1) {
        for (u32 i = from.count; i < to.count; ++i) {
            const GrClothFineWeight& w = c->fineFromCoarse[i - from.count];
            Vec3 p = Add(Add(Mul(from.positions[w.coarse[0]], w.weight[0]),
                             Mul(from.positions[w.coarse[1]], w.weight[1])),
                         Mul(from.positions[w.coarse[2]], w.weight[2]));
            to.positions[i] = to.previous[i] = p;
        }
    }
    c->currentLevel = level;
}

// Waits until a step is due, follows the anchor, integrates, solves and then refreshes the bound
// and normals. The anchor is the matrix named by the first pin index.
void GrClothStep(HGrCloth handle, u32 iterations, float dt, HGrModel modelHandle, u32 part,
                 const float acceleration[3], float inertia) {
    GrCloth* c = Cloth(handle);
    GrModel* model = GrModelFromHandle(modelHandle);
    ASSERT(model != nullptr);
    if (!g_enabled)
        return;
    // A pending reset passes even with no time elapsed, so a new cloth can be placed at once.
    if (dt < 1e-8f && !c->needsReset)
        return;
    c->timeLeft -= dt;
    if (c->timeLeft > 0)
        return;
    // One step per call at most: a slow frame does not catch up.
    c->timeLeft = std::max(c->timeLeft + GR_CLOTH_STEP, 0.0f);
    // The step length is fixed because velocity is held only as the difference between two
    // positions, which means the same speed only for equal steps.
    const float h = GR_CLOTH_STEP;
    // Keeps the division by inertia below finite.
    if (inertia == 0)
        inertia = 1e-8f;
    c->modelTag = model->tag;
    u32 matrixCount = 0;
    const GrMatrix* matrices = GrModelGetPartMatrices(model, part, &matrixCount);
    ASSERT_MSG(c->pinIndices.Count() > 0, "cloth without an anchor");
    ASSERT(c->pinIndices[0] < matrixCount);
    const GrMatrix A = matrices[c->pinIndices[0]];
    GrClothLevel& l = c->levels[c->currentLevel];

    bool teleported = false;
    // The current level's previous array still holds rest positions here. They are moved to the
    // anchor and copied back, so the cloth starts with no velocity.
    if (c->needsReset) {
        teleported = true;
        c->anchorPrevious = c->anchorOlder = A;
        c->anchorScale = GrMatrixMaxScale(&A);
        if (c->anchorScale != 1)
            ScaleRestLengths(c, c->anchorScale);
        for (u32 i = 0; i < l.count; ++i)
            l.positions[i] = Apply(A, l.previous[i]);
        Copy(l.previous, l.positions);
        c->needsReset = 0;
    }
    Vec3 delta{A.m[0][3] - c->anchorPrevious.m[0][3], A.m[1][3] - c->anchorPrevious.m[1][3],
               A.m[2][3] - c->anchorPrevious.m[2][3]};
    // An anchor jump of more than 40 units (40 squared is 1600) carries the whole cloth along
    // instead of stretching it. Right after a reset delta is zero.
    if (Dot(delta, delta) > 1600) {
        for (u32 i = 0; i < l.count; ++i) {
            l.positions[i] = Add(l.positions[i], delta);
            l.previous[i] = Add(l.previous[i], delta);
        }
        teleported = true;
    }
    // After a teleport both anchors are equal, so the jump does not count as motion below.
    c->anchorOlder = teleported ? A : c->anchorPrevious;
    c->anchorPrevious = A;
    float s = GrMatrixMaxScale(&A);
    if (std::abs(s - c->anchorScale) > 1e-8f) {
        // Only the ratio is applied, as the lengths already carry the old scale: going from 2 to 3
        // multiplies them by 1.5.
        ScaleRestLengths(c, s / c->anchorScale);
        c->anchorScale = s;
    }
    Vec3 acc{acceleration[0], acceleration[1], acceleration[2]};
    Vec3 v{c->anchorPrevious.m[0][3] - c->anchorOlder.m[0][3],
           c->anchorPrevious.m[1][3] - c->anchorOlder.m[1][3],
           c->anchorPrevious.m[2][3] - c->anchorOlder.m[2][3]};
    float len = Dot(v, v);
    MathFastSqrt(&len);
    if (len > 1e-8f && !teleported) {
        // Anchor velocity acts as an opposing acceleration, so the cloth trails behind; a larger
        // inertia weakens it.
        acc = Sub(acc, Vec3{v.x / h / inertia, v.y / h / inertia, v.z / h / inertia});
    }
    ASSERT_MSG(c->pinIndices.Count() >= c->pinnedCount, "too few cloth pin indices");

    const float h2 = h * h;
    const Vec3 step = Mul(acc, h2);
    // Verlet step: the new position is 2p - q + step, so p = 3, q = 2 and step 0.5 give 4.5. It
    // overwrites the oldest value, and the swap then makes it current and leaves p as the previous
    // one.
    for (u32 i = 0; i < l.count; ++i) {
        Vec3 p = l.positions[i], q = l.previous[i];
        Vec3 twice = Mul(p, 2.0f);
        l.previous[i] = Add(Sub(twice, q), step);
    }
    std::swap(l.positions, l.previous);

    // Targets are computed once, since the matrices do not change during the iterations.
    for (u32 i = 0; i < c->pinnedCount; ++i) {
        ASSERT(c->pinIndices[i] < matrixCount);
        l.pinnedTarget[i] = Apply(matrices[c->pinIndices[i]], l.pinnedRest[i]);
    }
    // Pins come last in each pass, undoing what constraints did to them, so the pass ends with
    // them exactly on their targets.
    for (u32 it = 0; it < iterations; ++it) {
        for (const GrClothConstraint& k : l.constraints)
            Constrain(l.positions[k.first], l.positions[k.second], k.rest);
        for (const GrClothCollider& col : c->colliders)
            Collide(c, model, col);
        for (u32 i = 0; i < c->pinnedCount; ++i)
            l.positions[i] = l.pinnedTarget[i];
    }
    // Discards any velocity that the jump or the solver would otherwise leave for the next step.
    if (teleported)
        Copy(l.previous, l.positions);
    UpdateBound(c);
    GrClothUpdateNormals(c);
}

// One switch for all cloths. While it is off, steps return before touching time or positions, so a
// cloth resumes from where it stopped.
void GrClothSetEnabled(u32 enabled) {
    g_enabled = enabled;
}

u32 GrClothIsEnabled() {
    return g_enabled;
}
