// Pose evaluation. Bone matrices are built with the engine's matrix
// products on a walk of our own, so that a skeleton's depth and its layers
// never run into the fixed levels of the transform stacks; each result goes
// through the world stack into its slot.
#include "Engine/Model/MdlAnim.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>

#include "Base/rtl/Assert.h"
#include "Engine/Graphics/GrCloud.h"
#include "Engine/Graphics/GrLight.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/MdlUpdate.h"

namespace {

constexpr u32 kBoneLight = 0x4000000;
constexpr u32 kBoneNoSlot = 0x10000000;
constexpr u32 kBoneBillboard = 0x40000000;
constexpr u32 kBoneBillboardVertical = 0x80000000;
constexpr u32 kTexClock = 0x8000000;
constexpr u32 kTexRemap = 0x20000000;
constexpr u32 kLightVectorByte = 16;  // 3 x f32
constexpr u32 kPartAnchorByte = 16;   // emitter part: the attach point it hangs from
// Material record flags (the file's flag byte) as the translated state bits
// keep them: 0x1 gives the colour track to the piece's own curve, 0x4 runs
// part colour tracks on the play state's time.
constexpr u32 kMaterialCurve = 0x80;
constexpr u32 kMaterialPlayTime = 0x80000;
constexpr u32 kConstPlayTime = 0x1;  // material constant record flags
constexpr u32 kConstScalar = 0x2;
constexpr u32 kConstBytes = 0x4;

const float kOnes[3] = {1, 1, 1};

// The samplers below run per bone and per frame: inlined into the pose walk.
[[gnu::always_inline]] inline ModelTrackPoint FindKey(ModelTrack track, i32 time) {
    ASSERT(track.n >= 2);
    const u8* t = track.times;
    if (time <= MdlGetI32(t))
        return {0, 0.0f};
    if (time >= MdlGetI32(t + 4 * (track.n - 1)))
        return {track.n - 2, 1.0f};
    u32 lo = 0, hi = track.n - 1;  // time[lo] <= time < time[hi]
    while (hi - lo > 1) {
        const u32 mid = lo + (hi - lo) / 2;
        if (MdlGetI32(t + 4 * mid) <= time)
            lo = mid;
        else
            hi = mid;
    }
    const i32 a = MdlGetI32(t + 4 * lo), b = MdlGetI32(t + 4 * (lo + 1));
    ASSERT(b > a);
    return {lo, float(i64(time) - a) / float(i64(b) - a)};
}

// ((p0 + p1) + p2) + p3, the order of the scalar sums.
[[gnu::always_inline]] inline float Sum4(__m128 p) {
    __m128 s = _mm_add_ss(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)));
    s = _mm_add_ss(s, _mm_movehl_ps(p, p));
    s = _mm_add_ss(s, _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3)));
    return _mm_cvtss_f32(s);
}

// Lanes are the quaternion's components; every lane does the scalar
// formula's operations in its order, so results do not depend on the width.
[[gnu::always_inline]] inline __m128 QuatBlend(__m128 a, __m128 b, float f) {
    const float dot = Sum4(_mm_mul_ps(a, b));
    const float wa = 1.0f - f, wb = dot < 0.0f ? -f : f;
    const __m128 r = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(wa), a), _mm_mul_ps(_mm_set1_ps(wb), b));
    const float s = Sum4(_mm_mul_ps(r, r));
    if (!(s > 0.0f)) {
        // A zero quaternion from a file has no rotation to give.
        return _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    }
    float k;
    if (s >= 0.9f && s <= 1.1f) {
        const float u = 3.0f - s;
        k = u * (12.0f - s * (u * u)) / 16.0f;
    } else {
        k = 1.0f / std::sqrt(s);
    }
    return _mm_mul_ps(r, _mm_set1_ps(k));
}

void Vec(const u8* p, u32 n, float* out) {
    for (u32 k = 0; k < n; ++k)
        out[k] = MdlGetF32(p + 4 * k);
}

// value[k] + f (value[k + 1] - value[k]) per component.
void Lerp(const u8* values, u32 size, ModelTrackPoint p, u32 n, float* out) {
    const u8* a = values + u64(size) * p.key;
    for (u32 k = 0; k < n; ++k) {
        const float va = MdlGetF32(a + 4 * k), vb = MdlGetF32(a + size + 4 * k);
        out[k] = va + p.f * (vb - va);
    }
}

[[gnu::always_inline]] inline void SampleVec3(ModelTrack track, i32 time, float out[3]) {
    Lerp(track.times + 4 * u64(track.n), 12, FindKey(track, time), 3, out);
}

[[gnu::always_inline]] inline __m128 SampleQuat(ModelTrack track, i32 time) {
    const ModelTrackPoint p = FindKey(track, time);
    const u8* v = track.times + 4 * u64(track.n) + 16 * u64(p.key);
    return QuatBlend(_mm_loadu_ps(reinterpret_cast<const float*>(v)),
                     _mm_loadu_ps(reinterpret_cast<const float*>(v + 16)), p.f);
}

[[gnu::always_inline]] inline void QuatRows(const float q[4], const float t[3], float rows[3][4]) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    rows[0][0] = 1.0f - 2.0f * (y * y + z * z);
    rows[0][1] = 2.0f * (x * y + z * w);
    rows[0][2] = 2.0f * (x * z - y * w);
    rows[0][3] = t[0];
    rows[1][0] = 2.0f * (x * y - z * w);
    rows[1][1] = 1.0f - 2.0f * (x * x + z * z);
    rows[1][2] = 2.0f * (y * z + x * w);
    rows[1][3] = t[1];
    rows[2][0] = 2.0f * (x * z + y * w);
    rows[2][1] = 2.0f * (y * z - x * w);
    rows[2][2] = 1.0f - 2.0f * (x * x + y * y);
    rows[2][3] = t[2];
}

// Bone track blocks: {u16 translation, rotation, scale key counts}, then each
// track's times and values.
struct BoneTracks {
    ModelTrack t, r, s;
};

BoneTracks TracksOf(const ModelBone& b) {
    const u8* k = b.keys;
    const u32 nt = MdlGetU16(k), nr = MdlGetU16(k + 2), ns = MdlGetU16(k + 4);
    const u8* p = k + 6;
    BoneTracks out;
    out.t = {p, nt};
    p += 16 * u64(nt);
    out.r = {p, nr};
    p += 20 * u64(nr);
    out.s = {p, ns};
    return out;
}

// The columns' lengths replace the rotation: the axis scales are kept.
void DropRotation(GrMatrix* m) {
    float len[3];
    for (u32 j = 0; j < 3; ++j)
        len[j] = float(std::sqrt(double(m->m[0][j]) * m->m[0][j] +
                                 double(m->m[1][j]) * m->m[1][j] +
                                 double(m->m[2][j]) * m->m[2][j]));
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            m->m[i][j] = i == j ? len[i] : 0.0f;
    m->kind &= ~u32(GR_MATRIX_ROTATED);
}

// m x rows in place, as GrMatrixMultiplyRows: each output row needs only
// its own row of m. Two columns a lane pair, each sum in the scalar order
// and rounded once, so results are those of the scalar product.
// The rows come as doubles, columns 0-1 and 2-3 of each.
[[gnu::always_inline]] inline void MultiplyRowsInPlace(GrMatrix* m, const __m128d (&b)[3][2], u32 kind) {
    // -0 leaves every sum as it is, a zero's sign too.
    const __m128d none = _mm_set1_pd(-0.0);
    for (u32 i = 0; i < 3; ++i) {
        const __m128 a = _mm_loadu_ps(m->m[i]);
        const __m128d lo = _mm_cvtps_pd(a), hi = _mm_cvtps_pd(_mm_movehl_ps(a, a));
        const __m128d r0 = _mm_unpacklo_pd(lo, lo), r1 = _mm_unpackhi_pd(lo, lo),
                      r2 = _mm_unpacklo_pd(hi, hi), t = _mm_unpackhi_pd(none, hi);
        const __m128d c01 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(r0, b[0][0]), _mm_mul_pd(r1, b[1][0])),
                                       _mm_mul_pd(r2, b[2][0]));
        const __m128d c23 = _mm_add_pd(
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(r0, b[0][1]), _mm_mul_pd(r1, b[1][1])),
                       _mm_mul_pd(r2, b[2][1])),
            t);
        _mm_storeu_ps(m->m[i], _mm_movelh_ps(_mm_cvtpd_ps(c01), _mm_cvtpd_ps(c23)));
    }
    m->kind |= kind;
}

[[gnu::always_inline]] inline void MultiplyRowsInPlace(GrMatrix* m, const __m128 (&rows)[3], u32 kind) {
    __m128d b[3][2];
    for (u32 k = 0; k < 3; ++k) {
        b[k][0] = _mm_cvtps_pd(rows[k]);
        b[k][1] = _mm_cvtps_pd(_mm_movehl_ps(rows[k], rows[k]));
    }
    MultiplyRowsInPlace(m, b, kind);
}

[[gnu::always_inline]] inline void MultiplyRowsInPlace(GrMatrix* m, const float rows[3][4], u32 kind) {
    const __m128 r[3] = {_mm_loadu_ps(rows[0]), _mm_loadu_ps(rows[1]), _mm_loadu_ps(rows[2])};
    MultiplyRowsInPlace(m, r, kind);
}

void Scale(GrMatrix* m, const float k[3]) {
    const float rows[3][4] = {{k[0], 0, 0, 0}, {0, k[1], 0, 0}, {0, 0, k[2], 0}};
    MultiplyRowsInPlace(m, rows, GR_MATRIX_SCALED | GR_MATRIX_NONUNIFORM);
}

// A matrix copied row by row, as the products read and write it, so that
// each read is served by one earlier write.
[[gnu::always_inline]] inline void CopyRows(GrMatrix* to, const GrMatrix& from) {
    for (u32 i = 0; i < 3; ++i)
        _mm_storeu_ps(to->m[i], _mm_loadu_ps(from.m[i]));
    to->kind = from.kind;
}

// As GrMatrixTranslateLocal, in place. Rows are read and written whole:
// a row read across a whole-row store and a later one-float store waits
// for both to retire, and the walk reads each row right after.
[[gnu::always_inline]] inline void Translate(GrMatrix* m, const float v[3]) {
    const __m128d v01 = _mm_setr_pd(v[0], v[1]), v2 = _mm_set_sd(v[2]);
    for (u32 i = 0; i < 3; ++i) {
        const __m128 row = _mm_loadu_ps(m->m[i]);
        const __m128d lo = _mm_cvtps_pd(row), hi = _mm_cvtps_pd(_mm_movehl_ps(row, row));
        const __m128d p01 = _mm_mul_pd(lo, v01);
        double sum = _mm_cvtsd_f64(p01) + _mm_cvtsd_f64(_mm_unpackhi_pd(p01, p01));
        sum += _mm_cvtsd_f64(_mm_mul_sd(hi, v2));
        sum += _mm_cvtsd_f64(_mm_unpackhi_pd(hi, hi));
        const __m128 t = _mm_set1_ps(float(sum));
        _mm_storeu_ps(m->m[i], _mm_shuffle_ps(row, _mm_unpackhi_ps(row, t), _MM_SHUFFLE(1, 0, 1, 0)));
    }
}

void Billboard(GrMatrix* m, u32 flags) {
    if (!(flags & (kBoneBillboard | kBoneBillboardVertical)))
        return;
    DropRotation(m);
    const ModelViewEntry* view = ModelViewTop();
    MultiplyRowsInPlace(m, (flags & kBoneBillboard) ? view->billboard : view->vertical,
                 GR_MATRIX_ROTATED);
}

// Rotation rows with translation t, or the translation alone.
[[gnu::always_inline]] inline void Place(GrMatrix* m, bool rotated, __m128 q, const float t[3]) {
    if (rotated) {
        alignas(16) float v[4];
        _mm_store_ps(v, q);
        float rows[3][4];
        QuatRows(v, t, rows);
        // Built in registers: rows stored a float at a time and read whole
        // would wait on the stores.
        __m128d b[3][2];
        for (u32 k = 0; k < 3; ++k) {
            b[k][0] = _mm_setr_pd(rows[k][0], rows[k][1]);
            b[k][1] = _mm_setr_pd(rows[k][2], rows[k][3]);
        }
        MultiplyRowsInPlace(m, b, GR_MATRIX_ROTATED);
    } else {
        Translate(m, t);
    }
}

// A bone's own transform from its tracks, before the parent's matrix: it
// needs no matrix, so the walk samples several bones ahead of the products.
struct BoneLocal {
    __m128 q;
    float t[3];
    float s[3];
    bool rotated, scaled;
};

// A track's point, or none without keys.
[[gnu::always_inline]] inline ModelTrackPoint PointOf(ModelTrack track, i32 time) {
    return track.n ? FindKey(track, time) : ModelTrackPoint{};
}

// Translation and scale of the plain rule; `pt` is the translation's point.
[[gnu::always_inline]] inline void PlainMoves(BoneLocal* l, const ModelBone& b, const BoneTracks& tr,
                                              ModelTrackPoint pt, i32 time) {
    for (u32 k = 0; k < 3; ++k)
        l->t[k] = b.pivot[k];
    if (tr.t.n) {
        float v[3];
        Lerp(tr.t.times + 4 * u64(tr.t.n), 12, pt, 3, v);
        for (u32 k = 0; k < 3; ++k)
            l->t[k] = b.pivot[k] + v[k];
    }
    l->rotated = tr.r.n != 0;
    l->scaled = tr.s.n != 0;
    if (l->scaled)
        SampleVec3(tr.s, time, l->s);
}

// Translation and scale of the blended rule, with the translations' points.
[[gnu::always_inline]] inline void BlendedMoves(BoneLocal* l, const ModelBone& a, const BoneTracks& A,
                                                ModelTrackPoint pa, i32 ta, const BoneTracks& B,
                                                ModelTrackPoint pb, i32 tb, float w) {
    float va[3] = {}, vb[3] = {};
    if (A.t.n)
        Lerp(A.t.times + 4 * u64(A.t.n), 12, pa, 3, va);
    if (B.t.n)
        Lerp(B.t.times + 4 * u64(B.t.n), 12, pb, 3, vb);
    for (u32 k = 0; k < 3; ++k)
        l->t[k] = a.pivot[k] + (1.0f - w) * va[k] + w * vb[k];
    l->rotated = A.r.n || B.r.n;
    l->scaled = A.s.n || B.s.n;
    if (l->scaled) {
        float sa[3], sb[3];
        std::memcpy(sa, kOnes, sizeof sa);
        std::memcpy(sb, kOnes, sizeof sb);
        if (A.s.n)
            SampleVec3(A.s, ta, sa);
        if (B.s.n)
            SampleVec3(B.s, tb, sb);
        for (u32 k = 0; k < 3; ++k)
            l->s[k] = (1.0f - w) * sa[k] + w * sb[k];
    }
}

[[gnu::always_inline]] inline void PlainLocal(BoneLocal* l, const ModelBone& b, i32 time) {
    const BoneTracks tr = TracksOf(b);
    PlainMoves(l, b, tr, PointOf(tr.t, time), time);
    l->q = l->rotated ? SampleQuat(tr.r, time) : _mm_setzero_ps();
}

[[gnu::always_inline]] inline void BlendedLocal(BoneLocal* l, const ModelBone& a, i32 ta,
                                                const ModelBone& b, i32 tb, float w) {
    const BoneTracks A = TracksOf(a), B = TracksOf(b);
    BlendedMoves(l, a, A, PointOf(A.t, ta), ta, B, PointOf(B.t, tb), tb, w);
    const __m128 identity = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    const __m128 qa = A.r.n ? SampleQuat(A.r, ta) : identity;
    const __m128 qb = B.r.n ? SampleQuat(B.r, tb) : identity;
    l->q = l->rotated ? QuatBlend(qa, qb, w) : identity;
}

// ---- four bones at a time ----
// The walk's batch samples and blends rotations with a bone in each lane:
// every lane does the scalar formulas' operations in their order, so the
// rows are those of QuatBlend and QuatRows, without their branches.

const float kIdentity[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// The two keys of a rotation track around a time and the fraction between
// them; the identity twice without keys, which blends to the identity.
struct QuatKeys {
    const float* a;
    const float* b;
    float f;
};

// Exporters key a bone's tracks at the same times as a rule: a short
// rotation track with the translation's times takes the translation's
// point instead of a search of its own (the same times give the same point).
[[gnu::always_inline]] inline bool SameTimes(ModelTrack a, ModelTrack b) {
    if (a.n != b.n || a.n > 16)
        return false;
    u32 differ = 0;
    for (u32 i = 0; i < a.n; ++i)
        differ |= MdlGetU32(a.times + 4 * i) ^ MdlGetU32(b.times + 4 * i);
    return differ == 0;
}

// The rotation keys of a track at `time`; `shared` is the point of a track
// with the same times.
[[gnu::always_inline]] inline QuatKeys KeysOf(ModelTrack track, i32 time, const ModelTrackPoint* shared) {
    if (!track.n)
        return {kIdentity, kIdentity, 0.0f};
    const ModelTrackPoint p = shared ? *shared : FindKey(track, time);
    const u8* v = track.times + 4 * u64(track.n) + 16 * u64(p.key);
    return {reinterpret_cast<const float*>(v), reinterpret_cast<const float*>(v + 16), p.f};
}

struct Quat4 {
    __m128 c[4];  // x, y, z, w of four bones
};

[[gnu::always_inline]] inline Quat4 Transpose(const float* q0, const float* q1, const float* q2,
                                              const float* q3) {
    Quat4 out = {{_mm_loadu_ps(q0), _mm_loadu_ps(q1), _mm_loadu_ps(q2), _mm_loadu_ps(q3)}};
    _MM_TRANSPOSE4_PS(out.c[0], out.c[1], out.c[2], out.c[3]);
    return out;
}

// ((p0 + p1) + p2) + p3 lane by lane, Sum4's order.
[[gnu::always_inline]] inline __m128 Dot4(const Quat4& a, const Quat4& b) {
    __m128 s = _mm_add_ps(_mm_mul_ps(a.c[0], b.c[0]), _mm_mul_ps(a.c[1], b.c[1]));
    s = _mm_add_ps(s, _mm_mul_ps(a.c[2], b.c[2]));
    return _mm_add_ps(s, _mm_mul_ps(a.c[3], b.c[3]));
}

// QuatBlend a lane at a time.
[[gnu::always_inline]] inline Quat4 QuatBlend4(const Quat4& a, const Quat4& b, __m128 f) {
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 wa = _mm_sub_ps(one, f);
    const __m128 negative = _mm_and_ps(_mm_cmplt_ps(Dot4(a, b), zero), _mm_set1_ps(-0.0f));
    const __m128 wb = _mm_xor_ps(f, negative);
    Quat4 r;
    for (u32 k = 0; k < 4; ++k)
        r.c[k] = _mm_add_ps(_mm_mul_ps(wa, a.c[k]), _mm_mul_ps(wb, b.c[k]));
    const __m128 s = Dot4(r, r);
    const __m128 u = _mm_sub_ps(_mm_set1_ps(3.0f), s);
    const __m128 newton = _mm_div_ps(
        _mm_mul_ps(u, _mm_sub_ps(_mm_set1_ps(12.0f), _mm_mul_ps(s, _mm_mul_ps(u, u)))),
        _mm_set1_ps(16.0f));
    // Lanes without a positive length take no part in the root; their
    // result is the identity.
    const __m128 positive = _mm_cmpgt_ps(s, zero);
    const __m128 exact = _mm_div_ps(one, _mm_sqrt_ps(_mm_or_ps(_mm_and_ps(positive, s),
                                                               _mm_andnot_ps(positive, one))));
    const __m128 near = _mm_and_ps(_mm_cmpge_ps(s, _mm_set1_ps(0.9f)),
                                   _mm_cmple_ps(s, _mm_set1_ps(1.1f)));
    const __m128 k = _mm_or_ps(_mm_and_ps(near, newton), _mm_andnot_ps(near, exact));
    for (u32 c = 0; c < 4; ++c) {
        const __m128 none = c == 3 ? one : zero;
        r.c[c] = _mm_or_ps(_mm_and_ps(positive, _mm_mul_ps(r.c[c], k)),
                           _mm_andnot_ps(positive, none));
    }
    return r;
}

// QuatRows a lane at a time; each bone's rows come back with its
// translation in the last column.
[[gnu::always_inline]] inline void QuatRows4(const Quat4& q, BoneLocal* const (&out)[4],
                                             __m128 (*rows)[3]) {
    const __m128 x = q.c[0], y = q.c[1], z = q.c[2], w = q.c[3];
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    const __m128 xx = _mm_mul_ps(x, x), yy = _mm_mul_ps(y, y), zz = _mm_mul_ps(z, z);
    const __m128 xy = _mm_mul_ps(x, y), zw = _mm_mul_ps(z, w), xz = _mm_mul_ps(x, z);
    const __m128 yw = _mm_mul_ps(y, w), yz = _mm_mul_ps(y, z), xw = _mm_mul_ps(x, w);
    auto diag = [&](__m128 p, __m128 q2) { return _mm_sub_ps(one, _mm_mul_ps(two, _mm_add_ps(p, q2))); };
    auto plus = [&](__m128 p, __m128 q2) { return _mm_mul_ps(two, _mm_add_ps(p, q2)); };
    auto minus = [&](__m128 p, __m128 q2) { return _mm_mul_ps(two, _mm_sub_ps(p, q2)); };
    __m128 e[3][4] = {{diag(yy, zz), plus(xy, zw), minus(xz, yw), _mm_setzero_ps()},
                      {minus(xy, zw), diag(xx, zz), plus(yz, xw), _mm_setzero_ps()},
                      {plus(xz, yw), minus(yz, xw), diag(xx, yy), _mm_setzero_ps()}};
    for (u32 i = 0; i < 3; ++i) {
        e[i][3] = _mm_setr_ps(out[0]->t[i], out[1]->t[i], out[2]->t[i], out[3]->t[i]);
        _MM_TRANSPOSE4_PS(e[i][0], e[i][1], e[i][2], e[i][3]);
        for (u32 n = 0; n < 4; ++n)
            rows[n][i] = e[i][n];
    }
}

// A batch of bones that need no layer: translations and scales one by one,
// rotations four at a time. Lanes past the batch or of bones left out blend
// identities and are not kept.
struct BatchLocal {
    BoneLocal local;
    __m128 rows[3];
};

void SampleBatch(BatchLocal* out, const bool* ready, u32 count, const ModelBone* cur, i32 ta,
                 const ModelBone* prev, i32 tb, float w) {
    constexpr u32 kLanes = 4;
    BoneLocal spare{};
    for (u32 g = 0; g < count; g += kLanes) {
        QuatKeys ka[kLanes], kb[kLanes];
        BoneLocal* lanes[kLanes];
        __m128 rows[kLanes][3];
        for (u32 n = 0; n < kLanes; ++n) {
            const u32 k = g + n;
            ka[n] = kb[n] = {kIdentity, kIdentity, 0.0f};
            lanes[n] = &spare;
            if (k >= count || !ready[k])
                continue;
            BoneLocal* l = &out[k].local;
            lanes[n] = l;
            const BoneTracks A = TracksOf(cur[k]);
            const ModelTrackPoint pa = PointOf(A.t, ta);
            ka[n] = KeysOf(A.r, ta, A.t.n && SameTimes(A.t, A.r) ? &pa : nullptr);
            if (!prev) {
                PlainMoves(l, cur[k], A, pa, ta);
                continue;
            }
            const BoneTracks B = TracksOf(prev[k]);
            const ModelTrackPoint pb = PointOf(B.t, tb);
            kb[n] = KeysOf(B.r, tb, B.t.n && SameTimes(B.t, B.r) ? &pb : nullptr);
            BlendedMoves(l, cur[k], A, pa, ta, B, pb, tb, w);
        }
        const Quat4 qa = QuatBlend4(Transpose(ka[0].a, ka[1].a, ka[2].a, ka[3].a),
                                    Transpose(ka[0].b, ka[1].b, ka[2].b, ka[3].b),
                                    _mm_setr_ps(ka[0].f, ka[1].f, ka[2].f, ka[3].f));
        Quat4 q = qa;
        if (prev) {
            const Quat4 qb = QuatBlend4(Transpose(kb[0].a, kb[1].a, kb[2].a, kb[3].a),
                                        Transpose(kb[0].b, kb[1].b, kb[2].b, kb[3].b),
                                        _mm_setr_ps(kb[0].f, kb[1].f, kb[2].f, kb[3].f));
            q = QuatBlend4(qa, qb, _mm_set1_ps(w));
        }
        QuatRows4(q, lanes, rows);
        for (u32 n = 0; n < kLanes && g + n < count; ++n)
            for (u32 i = 0; i < 3; ++i)
                out[g + n].rows[i] = rows[n][i];
    }
}

// The local transform onto the parent's matrix; billboards by the flags of
// the bone whose rule it is.
[[gnu::always_inline]] inline void ApplyLocal(GrMatrix* m, const BoneLocal& l, u32 flags) {
    Place(m, l.rotated, l.q, l.t);
    Billboard(m, flags);
    if (l.scaled)
        Scale(m, l.s);
}

[[gnu::always_inline]] inline void ApplyBatched(GrMatrix* m, const BatchLocal& b, u32 flags) {
    if (b.local.rotated)
        MultiplyRowsInPlace(m, b.rows, GR_MATRIX_ROTATED);
    else
        Translate(m, b.local.t);
    Billboard(m, flags);
    if (b.local.scaled)
        Scale(m, b.local.s);
}

void BlendedRule(GrMatrix* m, const ModelBone& a, i32 ta, const ModelBone& b, i32 tb, float w) {
    BoneLocal l;
    BlendedLocal(&l, a, ta, b, tb, w);
    ApplyLocal(m, l, a.flags);
}

const ModelBone& BoneOf(const ModelObject* m, const ModelPlayState& st, u32 j) {
    const ModelAnimDef* def = st.sequence ? ModelSequenceTracks(m->animDef, st.sequence)
                                          : m->animDef;
    return def->bones[j];
}

u32 SlotCount(HGrModel model) {
    return model ? u32(GrModelFromHandle(model)->palette.map.size()) : 0;
}

// The world stack's top, written into a slot the model has.
void WriteSlot(HGrModel model, u32 slot) {
    if (slot < SlotCount(model))
        GrModelSetTransform(model, slot);
}

struct PoseWalk {
    ModelObject* m;
    u32 light = 0;
    u32 attach = 0;
    u32 part = 0;
};

void AnchorEmitters(PoseWalk* w, u32 i, const float p[3]) {
    ModelObject* m = w->m;
    const ModelFileDef* f = m->fileDef;
    for (; w->part < f->emitterPartCount; ++w->part) {
        const u8* rec = f->emitterParts + u64(MDL_EMITTER_PART_BYTES) * w->part;
        if (rec[kPartAnchorByte] != i)
            break;
        const u32 owner = f->partOwner[w->part];
        if (owner >= m->emitters.Count() || !m->emitters[owner].cloud)
            continue;
        const i32 bone = MdlGetI32(f->emitters + u64(MDL_EMITTER_BYTES) * owner +
                                   4 * MDL_EMITTER_BONE);
        const u32 slot = bone < 0 ? f->boneRefCount : 0;
        if (slot >= SlotCount(m->grModel))
            continue;
        // The emitter's placement relative to the cloud's own slot.
        GrTransPush(GR_TRANS_WORLD);
        GrTransTranslate(GR_TRANS_WORLD, p);
        GrTransPush(GR_TRANS_WORLD);
        GrModelLoadTransform(m->grModel, slot);
        GrTransInvert(GR_TRANS_WORLD);
        GrCloudSetEmitterTransform(m->emitters[owner].cloud, f->partOrdinal[w->part]);
        GrTransPop(GR_TRANS_WORLD, 1);
    }
}

// Each end of a segment hangs from the attach point the segment names for
// it: its vector turns with that point's bone.
void AnchorStreaks(ModelObject* m, u32 i) {
    const ModelFileDef* f = m->fileDef;
    const u32 n = std::min(f->segmentCount, m->streakEnds.Count());
    for (u32 s = 0; s < n; ++s) {
        const u8* rec = f->segments + u64(MDL_SEGMENT_BYTES) * s;
        for (u32 k = 0; k < 2; ++k) {
            if (MdlWord(rec, MDL_SEGMENT_ATTACH + k) != i)
                continue;
            float* v = m->streakEnds[s].vectors[k];
            Vec(rec + 4 * (MDL_SEGMENT_VECTORS + 3 * k), 3, v);
            GrTransTransformDirections(GR_TRANS_WORLD, false, 1, v);
        }
    }
}

void EvaluateAttachPoints(PoseWalk* w, u32 count) {
    ModelObject* m = w->m;
    const ModelAnimDef* anim = m->animDef;
    for (u32 n = 0; n < count && w->attach < anim->attachPointCount; ++n, ++w->attach) {
        const u32 i = w->attach;
        const ModelAttachRecord& rec = anim->attachPoints[i];
        const float* p = rec.position;
        ModelAttachState& at = m->attach[i];
        for (ModelObject* c : at.children) {
            if (c->stateFlags & MDL_STATE_INDEPENDENT) {
                float pos[3] = {p[0], p[1], p[2]}, fwd[3] = {0, 1, 0}, up[3] = {0, 0, -1};
                GrTransTransformPoints(GR_TRANS_WORLD, false, 1, pos);
                GrTransTransformDirections(GR_TRANS_WORLD, false, 1, fwd);
                GrTransTransformDirections(GR_TRANS_WORLD, false, 1, up);
                ModelPlaceObject(c, pos, fwd, up, true);
            } else {
                GrTransPush(GR_TRANS_WORLD);
                GrTransTranslate(GR_TRANS_WORLD, p);
                WriteSlot(c->grModel, 0);
                GrTransPop(GR_TRANS_WORLD, 1);
                for (u32 k = 0; k < 3; ++k)
                    c->position[k] = p[k];
            }
        }
        for (u32 k = 0; k < 3; ++k)
            at.position[k] = p[k];
        GrTransTransformPoints(GR_TRANS_WORLD, false, 1, at.position);
        at.key = rec.key;
        AnchorEmitters(w, i, p);
        AnchorStreaks(m, i);
        at.direction[0] = 0;
        at.direction[1] = 1;
        at.direction[2] = 0;
        GrTransTransformDirections(GR_TRANS_WORLD, false, 1, at.direction);
    }
}

void BoneLight(PoseWalk* w) {
    ModelObject* m = w->m;
    const u32 i = w->light++;
    if (i >= m->fileDef->lightCount || i >= m->lights.Count() || !m->lights[i])
        return;
    const u8* rec = m->fileDef->lights + u64(MDL_LIGHT_BYTES) * i;
    float v[3];
    Vec(rec + kLightVectorByte, 3, v);
    // By the light made: an unknown kind byte made a point light.
    if (GrLightFromHandle(m->lights[i])->kind == GR_LIGHT_DIRECTIONAL)
        GrLightSetDirection(m->lights[i], v, 1);
    else
        GrLightSetPosition(m->lights[i], v, 1);
}

void TextureTransforms(ModelObject* m, float w) {
    const ModelAnimDef* anim = m->animDef;
    const i32 clock = ModelGetClock();
    for (u32 r = 0; r < anim->textureAnimCount; ++r) {
        const ModelTextureAnim& rec = anim->textureAnims[r];
        const u8* k = rec.keys;
        const ModelTrack tt = {k + 4, MdlGetU16(k)};
        const ModelTrack ts = {k + 4 + 16 * u64(tt.n), MdlGetU16(k + 2)};
        const u32 flags = rec.head[3];
        float pivot[3];
        for (u32 c = 0; c < 3; ++c)
            pivot[c] = std::bit_cast<float>(rec.head[c]);
        float t[3] = {pivot[0], pivot[1], pivot[2]}, s[3] = {1, 1, 1};
        auto sample = [&](i32 time, float* tv, float* sv) {
            if (tt.n)
                ModelSampleVector(tt, time, tv);
            if (ts.n)
                ModelSampleVector(ts, time, sv);
        };
        GrTransIdentity(GR_TRANS_TEXTURE);
        if (!(flags & kTexClock) && w != 0.0f) {
            float ta[3] = {}, tb[3] = {}, sa[3] = {1, 1, 1}, sb[3] = {1, 1, 1};
            sample(m->current.time, ta, sa);
            sample(m->previous.time, tb, sb);
            for (u32 c = 0; c < 3; ++c) {
                t[c] = pivot[c] + (1.0f - w) * ta[c] + w * tb[c];
                s[c] = (1.0f - w) * sa[c] + w * sb[c];
            }
        } else {
            i32 time = m->current.time;
            if (flags & kTexClock) {
                const i32 lastT = tt.n ? MdlGetI32(tt.times + 4 * (tt.n - 1)) : 0;
                const i32 lastS = ts.n ? MdlGetI32(ts.times + 4 * (ts.n - 1)) : 0;
                time = ModelClockTrackTime(clock, 0, std::max(lastT, lastS));
            }
            float v[3] = {};
            sample(time, v, s);
            for (u32 c = 0; c < 3; ++c)
                t[c] = pivot[c] + v[c];
        }
        GrTransTranslate(GR_TRANS_TEXTURE, t);
        if (ts.n)
            GrTransScale3(GR_TRANS_TEXTURE, s);
        const float half[3] = {-0.5f, -0.5f, 0};
        GrTransTranslate(GR_TRANS_TEXTURE, half);
        if (flags & kTexRemap) {
            const float back[3] = {0.5f, 0.5f, 0}, flip[3] = {0.5f, -0.5f, 1};
            GrTransTranslate(GR_TRANS_TEXTURE, back);
            GrTransScale3(GR_TRANS_TEXTURE, flip);
        }
        GrModelSetTextureTransform(m->grModel, r);
    }
}

void SetPartVisible(ModelObject* m, u32 part, u32 on) {
    if (part < GrModelFromHandle(m->grModel)->parts.size())
        GrModelSetPartVisible(m->grModel, part, on);
    if ((m->stateFlags & MDL_STATE_OVERLAY_POSE) && m->overlayModel &&
        part < GrModelFromHandle(m->overlayModel)->parts.size())
        GrModelSetPartVisible(m->overlayModel, part, on);
}

void ApplyActions(ModelObject* m, u32 list, u32 on) {
    const ModelFileDef* f = m->fileDef;
    if (list >= f->actionListCount)
        return;
    const u8* a = f->actionLists[list];
    const u32 n = MdlWord(a, 0);
    for (u32 e = 0; e < n; ++e) {
        const u32 kind = MdlWord(a, 1 + 2 * e), index = MdlWord(a, 2 + 2 * e);
        switch (kind) {
        case 0:
        case 5:
            SetPartVisible(m, index, on);
            break;
        case 1:
            if (index < m->lights.Count() && m->lights[index]) {
                if (on)
                    GrLightEnable(m->lights[index]);
                else
                    GrLightDisable(m->lights[index]);
            }
            break;
        case 2:
            if (index < m->emitters.Count())
                m->emitters[index].enabled = on;
            break;
        case 3:
            if (index < m->attach.Count())
                m->attach[index].visible = on;
            break;
        case 4:
            SetPartVisible(m, f->meshCount + f->emitterCount + index, on);
            break;
        default:
            ASSERT_MSG(false, "an action kind the loader refuses");
        }
    }
}

const ModelAnimDef* CurrentTracks(const ModelObject* m) {
    return m->current.sequence ? ModelSequenceTracks(m->animDef, m->current.sequence)
                               : m->animDef;
}

// A colour, scalar or float4 container {flags, n, times, values}; null when
// it has too few keys to sample (the loader keeps such files out).
bool Container(u8* const* list, u32 count, u32 number, ModelTrack* out) {
    if (number == 0 || number > count)
        return false;
    const u8* c = list[number - 1];
    *out = {c + MDL_TRACK_HEAD_BYTES, MdlWord(c, 1)};
    return out->n >= 2;
}

i32 TrackTime(const ModelObject* m, ModelTrack t, bool playTime) {
    if (playTime)
        return m->current.time;
    return ModelClockTrackTime(ModelGetClock(), MdlGetI32(t.times),
                               MdlGetI32(t.times + 4 * u64(t.n - 1)));
}

// The material index of part p in part order, without building the list
// each frame.
u32 PartMaterial(const ModelFileDef* f, u32 p) {
    if (p < f->meshCount)
        return MdlGetU16(f->meshes[p]);
    p -= f->meshCount;
    if (p < f->emitterCount)
        return MdlWord(f->emitters + u64(MDL_EMITTER_BYTES) * p, MDL_EMITTER_MATERIAL);
    p -= f->emitterCount;
    if (p < f->clothCount)
        return MdlGetU32(f->cloth[p] + offsetof(ModelClothHead, word));
    p -= f->clothCount;
    if (p < f->lightningCount)
        return MdlWord(f->lightning + u64(MDL_LIGHTNING_BYTES) * p, MDL_LIGHTNING_MATERIAL);
    p -= f->lightningCount;
    if (p < f->streakCount)
        return MdlWord(f->streaks + u64(MDL_STREAK_BYTES) * p, MDL_STREAK_MATERIAL);
    return 0xFFFFFFFFu;
}

u32 PartCountOf(HGrModel model) {
    return model ? u32(GrModelFromHandle(model)->parts.size()) : 0;
}

// The colour track a part's material names, 0 for none: emitters and
// lightning with a curve take their colour there, not from the part colour.
u32 PartTrack(const ModelFileDef* f, u32 part, u32 material, u32* flags) {
    const u32 mains = f->materials.count;
    u32 track, bits;
    if (material < mains) {
        track = f->materials.records[material].colorTrack;
        bits = f->materials.records[material].stateBits;
    } else if (material - mains < f->fileMaterials.count) {
        track = f->fileMaterials.records[material - mains].colorTrack;
        bits = f->fileMaterials.records[material - mains].stateBits;
    } else {
        return 0;
    }
    const u32 emitters = f->meshCount, cloth = emitters + f->emitterCount,
              lightning = cloth + f->clothCount, streaks = lightning + f->lightningCount;
    const bool curved = (part >= emitters && part < cloth) || (part >= lightning && part < streaks);
    if (curved && (bits & kMaterialCurve))
        return 0;
    *flags = bits;
    return track;
}

}  // namespace

void ModelSendPartColors(ModelObject* m) {
    const bool resend = m->stateFlags & MDL_STATE_SEND_COLORS;
    m->stateFlags &= ~u32(MDL_STATE_SEND_COLORS);
    if ((m->stateFlags & MDL_STATE_TINTED) || !m->grModel)
        return;
    const float* v = m->effectVectors[3];
    const u32 base = (m->currentOpacity & 0xFF) << 24 | u32(v[0] * 255.0f) << 16 |
                     u32(v[1] * 255.0f) << 8 | u32(v[2] * 255.0f);
    const float alphaScale = float(m->currentOpacity) / 255.0f;
    const ModelFileDef* f = m->fileDef;
    const ModelAnimDef* tracks = CurrentTracks(m);
    const u32 parts = PartCountOf(m->grModel);
    for (u32 p = 0; p < parts; ++p) {
        u32 flags = 0;
        const u32 number = PartTrack(f, p, PartMaterial(f, p), &flags);
        u32 color;
        if (number && !tracks->colorTrackCount) {
            color = u32(255.0f * alphaScale) << 24 | 0xFFFFFFu;
        } else if (ModelTrack t; Container(tracks->colorTracks, tracks->colorTrackCount, number, &t)) {
            u8 c[4];
            ModelSampleColor(t, TrackTime(m, t, flags & kMaterialPlayTime), c);
            c[3] = u8(float(c[3]) * alphaScale);
            std::memcpy(&color, c, 4);
        } else if (resend) {
            color = base;
        } else {
            continue;
        }
        GrModelSetPartColor(m->grModel, p, &color);
    }
}

void ModelSendMaterialColors(ModelObject* m) {
    const ModelFileDef* f = m->fileDef;
    const ModelFileMaterials& fm = f->fileMaterials;
    if (!m->grModel || !fm.paramCount)
        return;
    const ModelAnimDef* a = CurrentTracks(m);
    const u32 parts = PartCountOf(m->grModel);
    for (u32 r = 0; r < fm.paramCount; ++r) {
        const ModelParameter& rec = fm.params[r];
        const u32 flags = rec.id;
        float value[4] = {};
        ModelTrack t;
        if (flags & kConstScalar) {
            const bool bytes = flags & kConstBytes;
            if (Container(bytes ? a->byteTracks : a->scalarTracks,
                          bytes ? a->byteTrackCount : a->scalarTrackCount, rec.track, &t)) {
                const i32 time = TrackTime(m, t, flags & kConstPlayTime);
                const float x = bytes ? float(ModelSampleByte(t, time)) / 255.0f
                                      : ModelSampleScalar(t, time);
                value[0] = value[1] = value[2] = value[3] = x;
            }
        } else if (flags & kConstBytes) {
            if (Container(a->colorTracks, a->colorTrackCount, rec.track, &t)) {
                u8 c[4];
                ModelSampleColor(t, TrackTime(m, t, flags & kConstPlayTime), c);
                for (u32 k = 0; k < 4; ++k)
                    value[k] = float(c[k]) / 255.0f;
            }
        } else if (Container(a->float4Tracks, a->float4TrackCount, rec.track, &t)) {
            ModelSampleFloat4(t, TrackTime(m, t, flags & kConstPlayTime), value);
        }
        // The record's register is its constant id; a part takes it where its
        // file material binds that constant.
        for (u32 p = 0; p < parts; ++p) {
            const u32 mat = PartMaterial(f, p);
            if (mat < f->materials.count || mat - f->materials.count >= fm.count)
                continue;
            const ModelFileMaterial& own = fm.records[mat - f->materials.count];
            for (u32 k = own.firstNamed; k < own.endNamed && k < fm.namedCount; ++k)
                if (fm.named[k].id == rec.id) {
                    GrModelSetPartConstant(m->grModel, p, rec.id, value);
                    break;
                }
        }
    }
}

ModelTrackPoint ModelTrackFind(ModelTrack track, i32 time) {
    return FindKey(track, time);
}

void ModelSampleVector(ModelTrack track, i32 time, float out[3]) {
    SampleVec3(track, time, out);
}

void ModelSampleRotation(ModelTrack track, i32 time, float out[4]) {
    _mm_storeu_ps(out, SampleQuat(track, time));
}

float ModelSampleScalar(ModelTrack track, i32 time) {
    float v;
    Lerp(track.times + 4 * u64(track.n), 4, ModelTrackFind(track, time), 1, &v);
    return v;
}

u32 ModelSampleByte(ModelTrack track, i32 time) {
    const ModelTrackPoint p = ModelTrackFind(track, time);
    const u8* v = track.times + 4 * u64(track.n) + p.key;
    return u32(i32(float(v[0]) + p.f * (float(v[1]) - float(v[0]))));
}

void ModelSampleColor(ModelTrack track, i32 time, u8 out[4]) {
    const ModelTrackPoint p = ModelTrackFind(track, time);
    const u8* v = track.times + 4 * u64(track.n) + 4 * u64(p.key);
    for (u32 k = 0; k < 4; ++k)
        out[k] = u8(i32(float(v[k]) + p.f * (float(v[4 + k]) - float(v[k]))));
}

void ModelSampleFloat4(ModelTrack track, i32 time, float out[4]) {
    Lerp(track.times + 4 * u64(track.n), 16, ModelTrackFind(track, time), 4, out);
}

i32 ModelClockTrackTime(i32 clock, i32 first, i32 last) {
    const i64 span = i64(last) - first;
    if (span <= 0)
        return 0;
    return i32(((i64(clock) % span) + span) % span);
}

void ModelQuatBlend(const float a[4], const float b[4], float f, float out[4]) {
    _mm_storeu_ps(out, QuatBlend(_mm_loadu_ps(a), _mm_loadu_ps(b), f));
}

void ModelQuatRows(const float q[4], const float t[3], float rows[3][4]) {
    QuatRows(q, t, rows);
}

void ModelQuatBlendLanes(const float a[4][4], const float b[4][4], const float f[4], float out[4][4]) {
    Quat4 q = QuatBlend4(Transpose(a[0], a[1], a[2], a[3]), Transpose(b[0], b[1], b[2], b[3]),
                         _mm_loadu_ps(f));
    _MM_TRANSPOSE4_PS(q.c[0], q.c[1], q.c[2], q.c[3]);
    for (u32 n = 0; n < 4; ++n)
        _mm_storeu_ps(out[n], q.c[n]);
}

void ModelQuatRowsLanes(const float q[4][4], const float t[4][3], float rows[4][3][4]) {
    BoneLocal locals[4];
    BoneLocal* const lanes[4] = {&locals[0], &locals[1], &locals[2], &locals[3]};
    for (u32 n = 0; n < 4; ++n)
        std::memcpy(locals[n].t, t[n], sizeof locals[n].t);
    __m128 out[4][3];
    QuatRows4(Transpose(q[0], q[1], q[2], q[3]), lanes, out);
    for (u32 n = 0; n < 4; ++n)
        for (u32 i = 0; i < 3; ++i)
            _mm_storeu_ps(rows[n][i], out[n][i]);
}

void ModelPoseBones(ModelObject* m, float w) {
    ASSERT(m && m->grModel);
    const ModelAnimDef* anim = m->animDef;
    const GrMatrix placement = *GrTransGetTop(GR_TRANS_WORLD);
    // The parent of each level: bone j goes back (steps - 1) levels from a
    // push of the previous bone's matrix; the loader keeps steps in range.
    constexpr u32 kInline = 66;
    GrMatrix inlineLevels[kInline];
    TArray<GrMatrix> more;
    GrMatrix* saved = inlineLevels;
    if (anim->boneCount + 2 > kInline) {
        more.SetCount(anim->boneCount + 2);
        saved = more.Ptr();
    }
    const u32 slots = SlotCount(m->grModel);
    const u32 overlaySlots = SlotCount(m->overlayModel);
    u32 depth = 0;
    GrMatrix cur = placement;
    PoseWalk walk{m};
    const bool overlay = (m->stateFlags & MDL_STATE_OVERLAY_POSE) && m->overlayModel;
    GrModel* model = GrModelFromHandle(m->grModel);
    GrModel* overlayModel = overlay ? GrModelFromHandle(m->overlayModel) : nullptr;
    u32 slot = 0, layer = 0;
    // Bones without layers are sampled a batch ahead of the walk.
    const ModelAnimDef* curDef = CurrentTracks(m);
    const bool blend = w != 0.0f && m->previous.sequence;
    const ModelAnimDef* prevDef =
        blend ? ModelSequenceTracks(m->animDef, m->previous.sequence) : nullptr;
    constexpr u32 kBatch = 16;
    BatchLocal locals[kBatch];
    bool ready[kBatch];
    u32 aheadLayer = 0;
    for (u32 j = 0; j < anim->boneCount; ++j) {
        const u32 slotInBatch = j % kBatch;
        if (slotInBatch == 0) {
            const u32 end = std::min(anim->boneCount, j + kBatch);
            for (u32 k = j; k < end; ++k) {
                while (aheadLayer < m->layers.Count() && m->layers[aheadLayer].bone < k)
                    ++aheadLayer;
                ready[k - j] = !(aheadLayer < m->layers.Count() && m->layers[aheadLayer].bone == k);
            }
            SampleBatch(locals, ready, end - j, curDef->bones + j, m->current.time,
                        blend ? prevDef->bones + j : nullptr, m->previous.time, w);
        }
        const u32 flags = anim->bones[j].flags;
        const u32 steps = flags & MDL_BONE_PARENT_STEPS;
        ASSERT(steps >= 1 && steps <= depth + 1);
        CopyRows(&saved[depth + 1], cur);
        depth = depth + 2 - steps;
        CopyRows(&cur, saved[depth]);

        const ModelBone& a = curDef->bones[j];
        const i32 ta = m->current.time;
        if (layer < m->layers.Count() && m->layers[layer].bone == j) {
            for (; layer < m->layers.Count() && m->layers[layer].bone == j; ++layer) {
                const ModelLayerState& l = m->layers[layer];
                BlendedRule(&cur, a, ta, BoneOf(m, l.play, j), l.play.time, l.weight);
            }
        } else if (ready[slotInBatch]) {
            ApplyBatched(&cur, locals[slotInBatch], a.flags);
        } else if (blend) {
            BlendedRule(&cur, a, ta, prevDef->bones[j], m->previous.time, w);
        } else {
            BoneLocal l;
            PlainLocal(&l, a, ta);
            ApplyLocal(&cur, l, a.flags);
        }
        while (layer < m->layers.Count() && m->layers[layer].bone <= j)
            ++layer;

        const u32 count = (flags >> MDL_BONE_ATTACH_SHIFT) & MDL_BONE_ATTACH_MASK;
        if (flags & kBoneLight || count)
            GrTransLoad(GR_TRANS_WORLD, &cur);
        if (flags & kBoneLight)
            BoneLight(&walk);
        if (count)
            EvaluateAttachPoints(&walk, count);
        const float back[3] = {-anim->bones[j].pivot[0], -anim->bones[j].pivot[1],
                               -anim->bones[j].pivot[2]};
        Translate(&cur, back);
        if (!(flags & kBoneNoSlot)) {
            if (slot < slots)
                GrModelSetSlotMatrix(model, slot, &cur);
            if (overlay && slot < overlaySlots)
                GrModelSetSlotMatrix(overlayModel, slot, &cur);
            ++slot;
        }
    }
    GrTransLoad(GR_TRANS_WORLD, &placement);
    TextureTransforms(m, w);
}

void ModelRunVisibilityTracks(ModelObject* m) {
    const ModelPlayState& st = m->current;
    const ModelAnimDef* def = st.sequence ? ModelSequenceTracks(m->animDef, st.sequence)
                                          : m->animDef;
    for (u32 i = 0; i < def->visibilityTrackCount && i < MDL_MAX_VIS_TRACKS; ++i) {
        const u8* track = def->visibilityTracks[i];
        const u32 bit = 1u << i;
        const u32 selector = MdlWord(track, 0) & 31, n = MdlWord(track, 1),
                  standard = MdlWord(track, 2);
        const bool looked = (m->eventMask >> selector) & 1;
        u32 state = standard;
        if (n) {
            const ModelTrack toggles = {track + MDL_VIS_TRACK_HEAD_BYTES, n};
            const i32 t = st.time;
            u32 k;
            if (t < MdlGetI32(toggles.times))
                k = 0;
            else if (t >= MdlGetI32(toggles.times + 4 * (n - 1)))
                k = n - 1;
            else
                k = ModelTrackFind(toggles, t).key;
            state = k & 1;
        }
        if (looked && state != standard) {
            if (!(m->eventMask & bit)) {
                m->eventMask |= bit;
                ApplyActions(m, i, 1);
            }
        } else if (m->eventMask & bit) {
            m->eventMask &= ~bit;
            ApplyActions(m, i, 0);
        }
    }
}
