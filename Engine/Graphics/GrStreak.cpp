/*
 * Keeps ribbons behind pairs of moving points and turns them into triangles when drawn.
 * GrStreakUpdateTrail runs Step, which ages the samples in the trail's ring, lays new ones at even
 * spacing and ends with a temporary head at the current points. OutputVertices must fill exactly
 * the counts that GetVertexCount and GetIndexCount report, so sampleTotal has to follow every
 * change of a trail's used. The bound follows only when GrStreakUpdateBound is called after the
 * updates.
 */
#include "Engine/Graphics/GrStreak.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrCloud.h"
#include "Engine/Graphics/GrFvf.h"
#include "Engine/Graphics/GrId.h"

namespace {

constexpr u32 kGeometryKey = HandleKey("grgm");
constexpr u32 kHalveFlag = 0x2000;

#define STREAK_CHECK(cond) ((cond) ? (void)0 : AssertFatal(#cond, "GrStreak", __LINE__))

GrStreak* Streak(HGrStreak h) {
    STREAK_CHECK(h != nullptr);
    HandleLookup(h, kGeometryKey);  // a foreign key is fatal here
    auto* s = dynamic_cast<GrStreak*>(GrIdFromHandle(GR_ID_DYNAMIC_GEOMETRY, h));
    STREAK_CHECK(s != nullptr);  // other dynamic geometry
    return s;
}

GrStreakTrail* Trail(GrStreak* s, u32 index) {
    STREAK_CHECK(index < s->trails.size());
    return s->trails[index];
}

// Inverted on purpose: the first point given to Grow replaces both limits.
void ResetBox(GrStreakTrail* t) {
    for (int i = 0; i < 3; ++i) {
        t->boxMax[i] = -std::numeric_limits<float>::infinity();
        t->boxMin[i] = std::numeric_limits<float>::infinity();
    }
}

// Two separate tests, since the first point after a reset must set minimum and maximum alike.
void Grow(GrStreakTrail* t, const float p[3]) {
    for (int i = 0; i < 3; ++i) {
        if (p[i] < t->boxMin[i])
            t->boxMin[i] = p[i];
        if (p[i] > t->boxMax[i])
            t->boxMax[i] = p[i];
    }
}

void DropOldest(GrStreakTrail* t) {
    STREAK_CHECK(t->used > 0);
    t->start = (t->start + 1) % t->capacity;
    --t->used;
}

// A full ring gives up its oldest sample, so used never exceeds capacity.
GrStreakSample& Append(GrStreakTrail* t) {
    if (t->used == t->capacity)
        DropOldest(t);
    // The slot may still hold an old sample, so the caller has to set every field.
    GrStreakSample& n = t->samples[(t->start + t->used) % t->capacity];
    ++t->used;
    return n;
}

// s is in the same unit as length, and the velocities are per unit of s, not per second. On return
// the ring holds at least the head.
void Step(GrStreakTrail* t, float s, const float A[3], const float vA[3], const float B[3],
          const float vB[3]) {
    ResetBox(t);
    // With no earlier points the curve starts as if both points had been at rest, not from the
    // origin.
    if (t->fresh) {
        t->fresh = 0;
        std::memcpy(t->olderA, A, 12);
        std::memcpy(t->lastA, A, 12);
        std::memcpy(t->olderB, B, 12);
        std::memcpy(t->lastB, B, 12);
    }
    // A lone sample stays, so the very first head becomes the oldest end of the ribbon.
    if (t->used > 1)
        --t->used;  // the head is laid anew below
    if (t->flags & GR_STREAK_STEP_FROM_A) {
        const float d[3] = {A[0] - t->lastA[0], A[1] - t->lastA[1], A[2] - t->lastA[2]};
        s = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
    const float k = s / t->length;

    // used shrinks when samples drop out, so the number of rounds is fixed beforehand.
    const u32 present = t->used;
    u32 i = 0;
    for (u32 n = 0; n < present; ++n) {
        // A sample stays while the next newer one is still visible, which lets the ribbon run out
        // to zero fade. With fades 0.1, 0.3, 0.6 and k 0.2 all stay and become 0, 0.1, 0.4; with k
        // 0.35 the first drops and the others become 0 and 0.25.
        if (i + 1 == t->used || t->At(i + 1).fade > k) {
            GrStreakSample& p = t->At(i);
            p.fade = p.fade > k ? p.fade - k : 0.0f;
            for (int c = 0; c < 3; ++c) {
                p.a[c] += p.velocityA[c] * s;
                p.b[c] += p.velocityB[c] * s;
            }
            Grow(t, p.a);
            Grow(t, p.b);
            ++i;
        } else {
            DropOldest(t);
            if (i > 0)
                --i;
        }
    }

    t->travel += s;
    // Skips spacings that would already have faded out. With length 10, spacing 1 and travel 25.3,
    // m is 15 and travel becomes 10.3.
    if (t->travel > t->length) {
        const u32 m = GrSatRoundToUInt((t->travel - t->length) / t->spacing);
        t->travel -= float(m) * t->spacing;
        // A saturated count cannot bring a huge travel back; what shows is
        // at most one length, so lay from there.
        if (!(t->travel <= t->length + t->spacing))
            t->travel = t->length;
    }
    // The loop leaves travel below spacing, so a step of zero does not enter it next time and the
    // division by s holds.
    while (t->travel >= t->spacing) {
        t->distance += t->spacing;
        t->travel -= t->spacing;
        // u is how far along this step the sample lies. With s 4, spacing 3 and travel 5, travel
        // drops to 2 and u is 0.5.
        const float u = (s - t->travel) / s;
        GrStreakSample& p = Append(t);
        // The three weights sum to 1. They give lastA at u 0 and A at u 1; at u 0.5 they are
        // -0.09375, 0.6875 and 0.40625.
        const float S = 0.75f * u * u - 0.25f * u * u * u;
        const float wOld = S - 0.5f * u, wLast = 1.0f - 2.0f * S, wNew = S + 0.5f * u;
        for (int c = 0; c < 3; ++c) {
            p.a[c] = t->olderA[c] * wOld + t->lastA[c] * wLast + A[c] * wNew;
            p.b[c] = t->olderB[c] * wOld + t->lastB[c] * wLast + B[c] * wNew;
            p.velocityA[c] = vA[c];
            p.velocityB[c] = vB[c];
        }
        // The sample is aged as if laid when the point went by. travel is at most one length here,
        // which keeps the fade from going below zero.
        p.fade = 1.0f - t->travel / t->length;
        p.distance = t->distance;
        // Adds the drift the sample would have picked up since then.
        for (int c = 0; c < 3; ++c) {
            p.a[c] += vA[c] * t->travel;
            p.b[c] += vB[c] * t->travel;
        }
    }

    // Shifted only now, because the loop above still needs both older points.
    std::memcpy(t->olderA, t->lastA, 12);
    std::memcpy(t->lastA, A, 12);
    std::memcpy(t->olderB, t->lastB, 12);
    std::memcpy(t->lastB, B, 12);

    // Joins the ribbon to the current points; the next step takes it off again unless it is the
    // only sample.
    GrStreakSample& head = Append(t);
    std::memcpy(head.a, A, 12);
    std::memcpy(head.b, B, 12);
    std::memcpy(head.velocityA, vA, 12);
    std::memcpy(head.velocityB, vB, 12);
    head.fade = 1.0f;
    head.distance = t->distance + t->travel;
    Grow(t, head.a);
    Grow(t, head.b);
}

}  // namespace

GrStreak::~GrStreak() {
    for (GrStreakTrail* t : trails)
        delete t;
}

// Six indices for each gap between neighbouring samples, so 5 samples give 24. An empty trail is
// left out because used - 1 would wrap.
u32 GrStreak::GetIndexCount() const {
    u32 n = 0;
    for (const GrStreakTrail* t : trails)
        if (t->used > 0)
            n += 6 * (t->used - 1);
    return n;
}

void GrStreak::OutputVertices(u32 vertexCount, void* vertices, GrVertexFormat format,
                              u32 indexCount, u16* indices, const GrMatrix*, const GrMatrix*,
                              u32* pretransformed, u32 drawFlags) {
    STREAK_CHECK(vertexCount == GetVertexCount());
    STREAK_CHECK(format == GR_STREAK_FORMAT);
    *pretransformed = 0;
    auto* v = static_cast<GrStreakVertex*>(vertices);
    u32 written = 0;
    for (const GrStreakTrail* t : trails) {
        const float head = t->distance + t->travel;
        for (u32 i = 0; i < t->used; ++i) {
            const GrStreakSample& p = t->At(i);
            u32 color = t->color;
            if (!(t->flags & GR_STREAK_NO_FADE)) {
                // Scales only the top byte: alpha 255 at fade 0.5 becomes 127.
                const u32 alpha = MathFloorToUInt(float(color >> 24) * p.fade);
                color = (color & 0x00FFFFFFu) | (alpha << 24);
            } else {
                color |= 0xFF000000u;
            }
            // The mask drops the bits shifted in from the neighbouring channel: 0xFF804020 becomes
            // 0x7F402010.
            if (drawFlags & kHalveFlag)
                color = (color >> 1) & 0x7F7F7F7Fu;
            // Fixed texture stays with the samples as laid. Otherwise the head has u 1 and u falls
            // towards the tail: at rate 1 and length 10, a sample 4 behind the head gets 0.6.
            const float u = (t->flags & GR_STREAK_FIXED_TEXTURE)
                                ? t->textureRate * p.distance / t->length
                                : t->textureRate * (p.distance - head) / t->length + 1.0f;
            STREAK_CHECK(written + 2 <= vertexCount);
            v[written++] = {p.a[0], p.a[1], p.a[2], color, u, 0.0f};
            v[written++] = {p.b[0], p.b[1], p.b[2], color, u, 1.0f};
        }
    }
    STREAK_CHECK(written == vertexCount);

    u32 out = 0, base = 0;
    for (const GrStreakTrail* t : trails) {
        for (u32 k = 0; t->used > 0 && k + 1 < t->used; ++k) {
            STREAK_CHECK(out + 6 <= indexCount);
            // Sample k owns vertices e and e + 1, the next sample e + 2 and e + 3; the two
            // triangles share the diagonal from e to e + 3.
            const u32 e = base + 2 * k;
            const u32 tri[6] = {e, e + 2, e + 3, e, e + 3, e + 1};
            for (u32 j : tri)
                indices[out++] = u16(j);
        }
        // A trail with one sample draws nothing but has still written two vertices, so the base
        // moves on for it too.
        base += 2 * t->used;
    }
    STREAK_CHECK(out == indexCount);
}

GrStreak* GrStreakFromHandle(HGrStreak h) {
    return Streak(h);
}

HGrStreak GrStreakCreate(u32 slot) {
    STREAK_CHECK(PropIsInteractive());
    auto* s = new GrStreak;
    // This reference holds the object while it is registered and given its handle.
    s->AddRef();
    GrDynamicGeometryInit(s, slot);
    HGrStreak h = HandleCreate(s, "HGrStreak", kGeometryKey, nullptr, nullptr);
    s->Release();
    return h;
}

u32 GrStreakAddTrail(HGrStreak h, u32 flags, float length, float spacing, float textureRate) {
    GrStreak* s = Streak(h);
    // Written so that a NaN fails as well.
    STREAK_CHECK(length > 0.0f);
    STREAK_CHECK(spacing > 0.0f);
    const float ratio = length / spacing;
    // The ring is allocated from these values: keep it to what a u16 index
    // buffer can draw.
    STREAK_CHECK(ratio <= 30000.0f);
    auto* t = new GrStreakTrail;
    t->flags = flags & 7;
    t->length = length;
    t->spacing = spacing;
    t->textureRate = textureRate;
    // A huge step with length 10 and spacing 1 lays up to 11 samples; with one old sample kept and
    // the head that makes 13, the capacity given here.
    t->capacity = MathCeilToUInt(ratio) + 3;
    t->samples.resize(t->capacity);
    ResetBox(t);
    s->trails.push_back(t);
    return u32(s->trails.size() - 1);
}

void GrStreakUpdateTrail(HGrStreak h, u32 index, float step, const float a[3],
                         const float velocityA[3], const float b[3], const float velocityB[3]) {
    GrStreak* s = Streak(h);
    GrStreakTrail* t = Trail(s, index);
    // Step changes used, so the old share is taken out before it and the new one added after.
    s->sampleTotal -= t->used;
    Step(t, step, a, velocityA, b, velocityB);
    s->sampleTotal += t->used;
}

void GrStreakSetTrailColor(HGrStreak h, u32 index, const u32* color) {
    // Read when drawing, so samples already laid change colour too.
    Trail(Streak(h), index)->color = *color;
}

void GrStreakUpdateBound(HGrStreak h) {
    GrStreak* s = Streak(h);
    float lo[3] = {}, hi[3] = {};
    if (!s->trails.empty()) {
        std::memcpy(lo, s->trails[0]->boxMin, 12);
        std::memcpy(hi, s->trails[0]->boxMax, 12);
    }
    // A trail not yet updated still has its inverted box and leaves these limits alone.
    for (size_t i = 1; i < s->trails.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            if (s->trails[i]->boxMin[c] < lo[c])
                lo[c] = s->trails[i]->boxMin[c];
            if (s->trails[i]->boxMax[c] > hi[c])
                hi[c] = s->trails[i]->boxMax[c];
        }
    }
    GrDynamicGeometrySetBound(s, lo, hi);
}
