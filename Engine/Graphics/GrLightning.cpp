/*
 * Keeps a set of short-lived bolts between sources and targets and draws them as ribbons that face
 * the eye. GrLightningUpdate ages the bolts, returns the point arrays of dead ones to a pool,
 * reshapes the rest at a set rate and lets each due source fire at a random permitted target. A
 * bolt's jagged path is stored relative to its length, so an end can move without a new shape.
 * OutputVertices checks its counts against the bolts present, so no update may come between
 * counting and writing.
 */
#include "Engine/Graphics/GrLightning.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/Assert.h"
#include "Base/rtl/CRand.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrFvf.h"
#include "Engine/Graphics/GrId.h"

namespace {

constexpr u32 kGeometryKey = HandleKey("grgm");
constexpr u32 kHalveFlag = 0x2000;
// Floor for a source's period: at 0 the firing loop in GrLightningUpdate would never end. With dt
// held to 1 it allows about 100 bolts per source and call.
constexpr float kMinPeriod = 0.01f;

#define LIGHTNING_CHECK(cond) ((cond) ? (void)0 : AssertFatal(#cond, "GrLightning", __LINE__))

GrLightning* Lightning(HGrLightning h) {
    LIGHTNING_CHECK(h != nullptr);
    HandleLookup(h, kGeometryKey);  // a foreign key is fatal here
    auto* l = dynamic_cast<GrLightning*>(GrIdFromHandle(GR_ID_DYNAMIC_GEOMETRY, h));
    LIGHTNING_CHECK(l != nullptr);  // other dynamic geometry
    return l;
}

GrRange Range(const float pair[2]) {
    LIGHTNING_CHECK(pair[0] <= pair[1]);
    return {pair[0], pair[1] - pair[0]};
}

float Unit() {
    return float(CRand()) / 32767.0f;
}

// Bits 0 .. count - 1, all of them from 32 on.
u32 Existing(size_t count) {
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. A count of 5 gives
    // 0x1F.
    return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1u;
}

void PointInShape(u32 kind, const GrRange& extent, const float centre[3], const float dir[3],
                  float out[3]) {
    float v[3] = {};
    switch (kind) {
    case GR_LIGHTNING_DISC: {
        const float angle = 6.2831855f * float(CRand()) / 32767.0f;
        const float radius = GrRangeDraw(extent);
        v[0] = radius * std::cos(angle);
        v[1] = radius * std::sin(angle);
        break;
    }
    case GR_LIGHTNING_HEMISPHERE:
        GrCloudRandomHemisphereVector(extent, dir, v);
        break;
    case GR_LIGHTNING_BALL:
        GrCloudRandomVector(extent, v);
        break;
    default:
        LIGHTNING_CHECK(kind <= GR_LIGHTNING_BALL);
    }
    for (int i = 0; i < 3; ++i)
        out[i] = centre[i] + v[i];
}

// Midpoint displacement: the middle point gets the average of the ends plus a random offset that
// shrinks with the span, then the left half is done by recursion and the right by the loop. Both
// ends must be set before. With pointCount 7 the first span is 8, so point 4 is offset by up to
// 8/7 of displacement, points 2 and 6 by up to 4/7.
void Subdivide(const GrLightning* l, float* pts, u32 a, u32 b) {
    while (b - a >= 2) {
        const u32 m = a + (b - a) / 2;
        const float g = float(b - a) / float(l->pointCount);
        const float q1 = 2.0f * float(CRand()) / 32767.0f - 1.0f;
        const float q2 = 2.0f * float(CRand()) / 32767.0f - 1.0f;
        pts[2 * m] = (pts[2 * a] + pts[2 * b]) * 0.5f + l->displacement * g * q2;
        pts[2 * m + 1] = (pts[2 * a + 1] + pts[2 * b + 1]) * 0.5f + l->displacement * g * q1;
        Subdivide(l, pts, a, m);
        a = m;
    }
}

void Shape(const GrLightning* l, GrLightningBolt* b) {
    float* pts = b->points->data();
    const u32 last = l->pointCount + 1;
    // The end points stay at zero so that the bolt meets its source and target; only points 1 to
    // pointCount are displaced.
    pts[0] = pts[1] = 0;
    pts[2 * last] = pts[2 * last + 1] = 0;
    Subdivide(l, pts, 0, last);
    b->phase = Unit();
}

void MakeBolt(GrLightning* l, u32 s, u32 targets) {
    const GrLightningSource& src = l->sources[s];
    const u32 candidates = targets & src.mask;
    if (candidates == 0)
        return;
    u32 rest = candidates;
    // Drops the lowest set bit k times; the lowest one left is the pick. With candidates 0b10110
    // and k = 1, rest becomes 0b10100 and t is 2.
    for (u32 k = CRand() % u32(__builtin_popcount(candidates)); k > 0; --k)
        rest &= rest - 1;
    const u32 t = u32(__builtin_ctz(rest));
    const GrLightningTarget& dst = l->targets[t];
    GrLightningBolt b{};
    float D[3], minusD[3];
    for (int i = 0; i < 3; ++i) {
        D[i] = dst.position[i] - src.position[i];
        minusD[i] = -D[i];
    }
    PointInShape(dst.kind, dst.extent, dst.position, minusD, b.end);
    LIGHTNING_CHECK(l->boltLife[0] <= l->boltLife[1]);
    b.life = l->boltLife[0] == l->boltLife[1]
                 ? l->boltLife[0]
                 : l->boltLife[0] + (l->boltLife[1] - l->boltLife[0]) * float(CRand()) / 32767.0f;
    PointInShape(src.kind, src.extent, src.position, D, b.start);
    b.source = s;
    b.target = t;
    // A pooled array fits as it is, because pointCount is set only at creation; with 7 points it
    // has 2 * 9 = 18 floats. Shape writes over the old contents.
    if (!l->pointPool.empty()) {
        b.points = l->pointPool.back();
        l->pointPool.pop_back();
    } else {
        b.points = new std::vector<float>(2 * (size_t(l->pointCount) + 2));
    }
    Shape(l, &b);
    l->bolts.push_back(b);
}

// Shifts the matching end of live bolts by the same step, so that each keeps its random place
// within the shape. The step must be taken before the stored position is overwritten.
void Move(GrLightning* l, float* position, const float to[3], bool source, u32 index) {
    float d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = to[i] - position[i];
    std::memcpy(position, to, 12);
    for (GrLightningBolt& b : l->bolts) {
        if (source ? b.source != index : b.target != index)
            continue;
        float* p = source ? b.start : b.end;
        for (int i = 0; i < 3; ++i)
            p[i] += d[i];
    }
}

void Cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace

GrLightning::~GrLightning() {
    for (GrLightningBolt& b : bolts)
        delete b.points;
    for (std::vector<float>* p : pointPool)
        delete p;
}

void GrLightning::OutputVertices(u32 vertexCount, void* vertices, GrVertexFormat format,
                                 u32 indexCount, u16* indices, const GrMatrix* matrices,
                                 const GrMatrix* view, u32* pretransformed, u32 drawFlags) {
    LIGHTNING_CHECK(format == GR_LIGHTNING_FORMAT);
    LIGHTNING_CHECK(vertexCount == GetVertexCount());
    LIGHTNING_CHECK(indexCount == GetIndexCount());
    *pretransformed = 0;

    // The eye in world space, then in the lightning's space.
    GrMatrix inv = *view;
    if (inv.kind & (GR_MATRIX_NONUNIFORM | GR_MATRIX_OFFCENTER))
        GrMatrixInvertGeneral(&inv);
    else
        GrMatrixInvert(&inv);
    const GrMatrix& W = matrices[0];
    LIGHTNING_CHECK(!(W.kind & GR_MATRIX_NONUNIFORM));
    float rel[3], eye[3];
    for (int i = 0; i < 3; ++i)
        rel[i] = inv.m[i][3] - W.m[i][3];
    for (int i = 0; i < 3; ++i)
        eye[i] = W.m[0][i] * rel[0] + W.m[1][i] * rel[1] + W.m[2][i] * rel[2];
    if (W.kind & GR_MATRIX_SCALED) {
        // s is the square of the scale. The transpose multiplies by the scale where the inverse
        // would divide: at scale 2 an offset of 6 comes out as 12, and 12 / 4 gives 3.
        const float s = W.m[0][0] * W.m[0][0] + W.m[1][0] * W.m[1][0] + W.m[2][0] * W.m[2][0];
        for (float& e : eye)
            e /= s;
    }

    const u32 n = pointCount;
    const float step = 1.0f / float(n + 1);
    auto* v = static_cast<GrCloudVertex*>(vertices);
    u32 written = 0;
    auto put = [&](const float p[3], u32 color, float tu, float tv) {
        LIGHTNING_CHECK(written < vertexCount);
        v[written++] = {p[0], p[1], p[2], color, tu, tv};
    };
    for (const GrLightningBolt& b : bolts) {
        float d[3], u[3], toEye[3], side[3], p1[3], p2[3];
        for (int i = 0; i < 3; ++i)
            d[i] = b.end[i] - b.start[i];
        const float L = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Coinciding ends leave no direction: every vertex then sits at the
        // start, a ribbon of no area.
        const bool flat = !(L > 0.0f);
        for (int i = 0; i < 3; ++i) {
            u[i] = flat ? 0.0f : d[i] / L;
            toEye[i] = eye[i] - b.start[i];
        }
        // Perpendicular to both the bolt and the line to the eye, so the ribbon shows its full
        // width. An eye on the bolt's own line leaves no such direction, and the width becomes 0.
        Cross(toEye, u, side);
        float r = side[0] * side[0] + side[1] * side[1] + side[2] * side[2];
        if (r > 0.0f) {
            MathFastRsqrt(&r);
            for (float& c : side)
                c *= r;
        } else {
            side[0] = side[1] = side[2] = 0;
        }
        if (flat)
            side[0] = side[1] = side[2] = 0;
        p1[0] = u[1];
        p1[1] = -u[0];
        p1[2] = 0;
        Cross(u, p1, p2);

        // Wraps after one texture repeat to keep the coordinate small: rate 2 at age 0.75 gives
        // fmod(-0.75, 0.5) = -0.25, then -0.5. A rate of 0 must not reach the division.
        float u0 = scrollRate != 0.0f ? std::fmod(-b.age, 1.0f / scrollRate) * scrollRate : 0.0f;
        u0 += jitter;
        if (flags & 1)
            u0 += b.phase;

        // Stays inside the table because GrLightningUpdate removes bolts older than their life,
        // and the last sample stands for boltLife[1], the longest life.
        const u32 k = MathRoundToUInt(b.age * sampleScale);
        LIGHTNING_CHECK(k < colors.size());
        u32 color = colors[k];
        // Halves the four bytes at once; the mask clears the bit shifted in from the byte above.
        // 0xFF804020 becomes 0x7F402010.
        if (drawFlags & kHalveFlag)
            color = (color >> 1) & 0x7F7F7F7Fu;

        // A bolt has one vertex at each end and a pair for each inner point, 2 * pointCount + 2 in
        // all.
        put(b.start, color, u0, 0.5f);
        const float du = step * L / textureLength;
        float uc = u0 + du;
        float f = 0;
        const float* pts = b.points->data();
        for (u32 i = 1; i <= n; ++i) {
            f += step;
            float A[3], B[3];
            for (int c = 0; c < 3; ++c) {
                const float base = b.start[c] + u[c] * f * L;
                const float off = (p1[c] * pts[2 * i + 1] + p2[c] * pts[2 * i]) * L;
                A[c] = base + side[c] * halfWidth + off;
                B[c] = base - side[c] * halfWidth + off;
            }
            put(A, color, uc, 0.0f);
            put(B, color, uc, 1.0f);
            uc += du;
        }
        put(flat ? b.start : b.end, color, uc, 0.5f);
    }
    LIGHTNING_CHECK(written == vertexCount);

    u32 out = 0;
    auto tri = [&](u32 a, u32 b2, u32 c) {
        LIGHTNING_CHECK(out + 3 <= indexCount);
        indices[out++] = u16(a);
        indices[out++] = u16(b2);
        indices[out++] = u16(c);
    };
    for (u32 j = 0; j < bolts.size(); ++j) {
        // First vertex of this bolt. With 3 points and j = 0 the triangles are (0, 2, 1), (1, 2,
        // 3), (2, 4, 3), (3, 4, 5), (4, 6, 5) and (5, 6, 7).
        const u32 b = j * 2 * (n + 1);
        tri(b, b + 2, b + 1);
        for (u32 k = 1; k < n; ++k) {
            const u32 Ak = b + 2 * k - 1, Bk = b + 2 * k;
            tri(Ak, Bk, Ak + 2);
            tri(Bk, Bk + 2, Ak + 2);
        }
        tri(b + 2 * n - 1, b + 2 * n, b + 2 * n + 1);
    }
    LIGHTNING_CHECK(out == indexCount);
}

GrLightning* GrLightningFromHandle(HGrLightning h) {
    return Lightning(h);
}

HGrLightning GrLightningCreate(u32 slot, const float boltLife[2], float reshapeRate,
                               u32 pointCount, float scrollRate, float textureLength,
                               float halfWidth, float displacement, u32 flags) {
    LIGHTNING_CHECK(PropIsInteractive());
    auto* l = new GrLightning;
    // Keeps the object alive until the handle holds it; after the Release below the handle is the
    // owner.
    l->AddRef();
    GrDynamicGeometryInit(l, slot);
    l->boltLife[0] = boltLife[0];
    l->boltLife[1] = boltLife[1];
    l->reshapeRate = reshapeRate;
    // A rate of 0 gives infinity, so the countdown never runs out.
    l->reshapeCountdown = 1.0f / reshapeRate;
    l->pointCount = pointCount;
    l->scrollRate = scrollRate;
    l->textureLength = textureLength;
    l->halfWidth = halfWidth;
    l->displacement = displacement;
    l->flags = flags;
    l->colors.assign(1, 0xFFFFFFFFu);
    l->bolts.reserve(5);
    HGrLightning h = HandleCreate(l, "HGrLightning", kGeometryKey, nullptr, nullptr);
    l->Release();
    return h;
}

u32 GrLightningAddSource(HGrLightning h, u32 kind, float period, const float extent[2],
                         const float position[3], u32 mask) {
    GrLightning* l = Lightning(h);
    GrLightningSource s{};
    std::memcpy(s.position, position, 12);
    s.kind = kind;
    s.extent = Range(extent);
    s.period = std::max(period, kMinPeriod);
    s.timer = float(CRand()) * s.period / 32767.0f;
    s.mask = mask;
    l->sources.push_back(s);
    return u32(l->sources.size() - 1);
}

u32 GrLightningAddTarget(HGrLightning h, u32 kind, const float extent[2], const float position[3]) {
    GrLightning* l = Lightning(h);
    LIGHTNING_CHECK(l->targets.size() < GR_LIGHTNING_MAX_TARGETS);
    GrLightningTarget t{};
    std::memcpy(t.position, position, 12);
    t.kind = kind;
    t.extent = Range(extent);
    l->targets.push_back(t);
    return u32(l->targets.size() - 1);
}

// Live bolts follow the new position; kind, extent, period and mask count only for bolts made
// later. The timer runs on.
void GrLightningSetSource(HGrLightning h, u32 index, u32 kind, float period,
                          const float extent[2], const float position[3], u32 mask) {
    GrLightning* l = Lightning(h);
    LIGHTNING_CHECK(index < l->sources.size());
    GrLightningSource& s = l->sources[index];
    s.kind = kind;
    s.extent = Range(extent);
    s.period = std::max(period, kMinPeriod);
    s.mask = mask;
    Move(l, s.position, position, true, index);
}

void GrLightningSetTarget(HGrLightning h, u32 index, u32 kind, const float extent[2],
                          const float position[3]) {
    GrLightning* l = Lightning(h);
    LIGHTNING_CHECK(index < l->targets.size());
    GrLightningTarget& t = l->targets[index];
    t.kind = kind;
    t.extent = Range(extent);
    Move(l, t.position, position, false, index);
}

u32 GrLightningUpdate(HGrLightning h, u32 sources, float dt, u32 targets) {
    GrLightning* l = Lightning(h);
    if (dt > 1.0f)
        dt = 1.0f;
    sources &= Existing(l->sources.size());
    targets &= Existing(l->targets.size());

    float lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
        lo[i] = std::numeric_limits<float>::infinity();
        hi[i] = -std::numeric_limits<float>::infinity();
    }
    for (size_t i = 0; i < l->bolts.size();) {
        GrLightningBolt& b = l->bolts[i];
        b.age += dt;
        if (b.age > b.life) {
            // The array goes to the pool before the last bolt is copied over this one. i stays,
            // since the bolt now in this place has not been aged yet.
            l->pointPool.push_back(b.points);
            b = l->bolts.back();
            l->bolts.pop_back();
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min({lo[c], b.start[c], b.end[c]});
            hi[c] = std::max({hi[c], b.start[c], b.end[c]});
        }
        ++i;
    }
    if (!l->bolts.empty())
        GrDynamicGeometrySetBound(l, lo, hi);

    l->reshapeCountdown -= dt;
    if (l->reshapeCountdown <= 0.0f && l->reshapeRate > 0.0f) {
        l->jitter = 2.0f * float(CRand()) / 32767.0f - 1.0f;
        l->reshapeCountdown = 1.0f / l->reshapeRate;
        for (GrLightningBolt& b : l->bolts)
            Shape(l, &b);
    }

    for (u32 i = 0; i < l->sources.size() && i < 32; ++i) {
        if (!(sources & (1u << i)))
            continue;
        GrLightningSource& s = l->sources[i];
        s.timer += dt;
        // Fires once per elapsed period: a timer of 0.25 with period 0.1 makes two bolts and
        // leaves 0.05. The time is spent even if MakeBolt finds no target.
        while (s.timer > s.period) {
            s.timer -= s.period;
            MakeBolt(l, i, targets);
        }
    }
    return l->bolts.empty() ? 0 : 1;
}

// Samples the keys into a table over the longest bolt life. times must ascend and be in the unit
// of bolt age.
void GrLightningSetColorKeys(HGrLightning h, u32 n, const float* times, const u32* colors) {
    GrLightning* l = Lightning(h);
    LIGHTNING_CHECK(n != 0 && times != nullptr && colors != nullptr);
    if (n <= 1) {
        l->colors.assign(1, colors[0]);
        l->sampleScale = 0;
        return;
    }
    const float longest = l->boltLife[1];
    const float samples = longest * 60.0f;
    // About 60 samples per unit of age, 16 at most. A longest life of 0.125 gives 7.5, so 8
    // entries and a scale of 56, and age 0.125 falls on entry 7. A life of 0 leaves one entry.
    const u32 count = samples >= 15.0f ? 16 : (samples > 0.0f ? MathFloorToUInt(samples) : 0) + 1;
    l->sampleScale = count > 1 ? float(count - 1) / longest : 0.0f;
    l->colors.resize(count);
    const float stepAge = l->sampleScale > 0.0f ? 1.0f / l->sampleScale : 0.0f;
    float age = 0;
    for (u32 k = 0; k < count; ++k) {
        u32 c;
        if (age < times[0]) {
            c = colors[0];
        } else if (age >= times[n - 1]) {
            c = colors[n - 1];
        } else {
            u32 i = 0;
            // Ends at the pair with times[i] <= age < times[i + 1], so the divisor below is above
            // 0 even where two keys share a time.
            while (i + 2 < n && age >= times[i + 1])
                ++i;
            const float f = (age - times[i]) / (times[i + 1] - times[i]);
            c = 0;
            // Each byte is blended alone and the fraction cut off: from 0 to 255 at f = 0.5 gives
            // 127.
            for (int shift = 0; shift < 32; shift += 8) {
                const float x = float((colors[i] >> shift) & 0xFF);
                const float y = float((colors[i + 1] >> shift) & 0xFF);
                c |= (u32(x + (y - x) * f) & 0xFF) << shift;
            }
        }
        l->colors[k] = c;
        age += stepAge;
    }
}
