/*
 * Simulates clouds of short-lived puffs and writes them as camera-facing triangles, camera-facing
 * quads or flat quads. GrCloudCreate makes the cloud, and the setters add emitters, planes, age
 * tables and frames. Each GrCloudUpdate with a nonzero dt first moves the living puffs, then lets
 * the switched-on emitters add new ones, and finally sets the bound. OutputVertices reads the
 * puffs, looking up colour and size by age. Both tables share one sampleScale, so the two key
 * setters keep their lengths in step. GrCloudStartup must fill the rotation table before flat
 * quads are drawn.
 */
#include "Engine/Graphics/GrCloud.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/CRand.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrFvf.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTrans.h"

namespace {

constexpr u32 kGeometryKey = HandleKey("grgm");
constexpr u32 kModelKey = HandleKey("grmd");
// Any one of these draw flags makes OutputVertices sort the puffs by depth.
constexpr u32 kSortFlags = 0x20000 | 0x40000 | 0x80000;
constexpr u32 kHalveFlag = 0x2000;

// Corner offsets of a unit quad at 16 angles, filled by GrCloudStartup.
float s_rotation[16][2];

#define CLOUD_CHECK(cond) ((cond) ? (void)0 : AssertFatal(#cond, "GrCloud", __LINE__))

u32 SatFloorToUInt(float x) {
    // Written as a negated comparison so that NaN also gives 0.
    if (!(x >= 0.0f))
        return 0;
    if (x <= 4194303.0f)
        return MathFloorToUInt(x);
    if (x >= 4294967295.0f)
        return 0xFFFFFFFFu;
    return u32(std::floor(double(x)));
}

// Stores the low end and the width, so the pair 2, 5 becomes min 2 and span 3. A pair in the wrong
// order is fatal.
GrRange Range(const float pair[2]) {
    CLOUD_CHECK(pair[0] <= pair[1]);
    return {pair[0], pair[1] - pair[0]};
}

bool IsZero(const GrRange& g) {
    return g.min == 0.0f && g.span == 0.0f;
}

float Unit() {
    return float(CRand()) / 32767.0f;
}

float Draw(const GrRange& g) {
    // A fixed value takes no number from CRand, so it leaves the random sequence where it was.
    if (g.span == 0.0f)
        return g.min;
    return g.min + g.span * float(CRand()) / 32767.0f;
}

// A range that starts at zero gives points spread evenly through a ball of radius span. Any other
// range gives an even direction with a length drawn from the range, which leaves the middle of the
// ball empty for a positive min.
void RandomVector(const GrRange& g, float out[3]) {
    if (IsZero(g)) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    if (g.min == 0.0f) {
        const float k = 2.0f * g.span / 32767.0f;
        float u1, u2, u3;
        // Draws points in the enclosing cube until one falls inside the ball. Scaling a cube point
        // instead would favour the corners.
        do {
            u1 = float(CRand()) * k - g.span;
            u2 = float(CRand()) * k - g.span;
            u3 = float(CRand()) * k - g.span;
        } while (!(u1 * u1 + u2 * u2 + u3 * u3 <= g.span * g.span));
        out[0] = u3;
        out[1] = u2;
        out[2] = u1;
        return;
    }
    const float k = 2.0f / 32767.0f;
    float w1, w2, w3, sum;
    do {
        w1 = float(CRand()) * k - 1.0f;
        w2 = float(CRand()) * k - 1.0f;
        w3 = float(CRand()) * k - 1.0f;
        sum = w1 * w1 + w2 * w2 + w3 * w3;
    } while (!(sum > 0.0f && sum <= 1.0f));
    MathFastSqrt(&sum);
    const float len = Draw(g);
    out[0] = w3 / sum * len;
    out[1] = w2 / sum * len;
    out[2] = w1 / sum * len;
}

float Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A cubic curve per axis, with coefficients from the constant term up. At(0) is p0 and At(1) is
// p1; Tangent gives t0 and t1 there. Tangents are per unit of t, so velocities must be multiplied
// by the step length before Build.
struct Hermite {
    float c[3][4];
    void Build(const float p0[3], const float p1[3], const float t0[3], const float t1[3]) {
        for (int i = 0; i < 3; ++i) {
            c[i][0] = p0[i];
            c[i][1] = t0[i];
            c[i][2] = 3.0f * (p1[i] - p0[i]) - 2.0f * t0[i] - t1[i];
            c[i][3] = 2.0f * (p0[i] - p1[i]) + t0[i] + t1[i];
        }
    }
    void At(float t, float out[3]) const {
        for (int i = 0; i < 3; ++i)
            out[i] = ((c[i][3] * t + c[i][2]) * t + c[i][1]) * t + c[i][0];
    }
    void Tangent(float t, float out[3]) const {
        for (int i = 0; i < 3; ++i)
            out[i] = (3.0f * c[i][3] * t + 2.0f * c[i][2]) * t + c[i][1];
    }
};

struct Bounds {
    float min[3], max[3];
    // The else relies on min and max being seeded with a real point, which Step does. Starting
    // from inverted infinities, the first point would set min and leave max untouched.
    void Grow(const float p[3]) {
        for (int i = 0; i < 3; ++i) {
            if (p[i] < min[i])
                min[i] = p[i];
            else if (p[i] > max[i])
                max[i] = p[i];
        }
    }
};

GrCloud* Cloud(HGrCloud h) {
    CLOUD_CHECK(h != nullptr);
    HandleLookup(h, kGeometryKey);  // a foreign key is fatal here
    auto* c = dynamic_cast<GrCloud*>(GrIdFromHandle(GR_ID_DYNAMIC_GEOMETRY, h));
    CLOUD_CHECK(c != nullptr);  // other dynamic geometry
    return c;
}

float LongestLife(const GrCloud* c) {
    return c->life.min + c->life.span;
}

// Sample count of the age tables and the age of each sample.
u32 SampleCount(const GrCloud* c) {
    // Sixty samples per second of the longest life, at most 256. A life of 1 second gives 61
    // samples, one at each end included; from 4.25 seconds on the count stays at 256.
    const u32 n = SatFloorToUInt(LongestLife(c) * 60.0f);
    return n >= 255 ? 256 : n + 1;
}

// Resamples keys at even ages so that drawing needs one multiplication and no search. Ages before
// the first key take its value, and ages from the last key on take the last value. The times must
// ascend, and sampleScale must be set before the call because the spacing comes from it.
template <class Value, class Lerp>
void Sample(const GrCloud* c, u32 count, u32 n, const float* times, const Value* values,
            std::vector<Value>* out, Lerp lerp) {
    out->resize(count);
    const float step = c->sampleScale > 0.0f ? 1.0f / c->sampleScale : 0.0f;
    float age = 0;
    for (u32 k = 0; k < count; ++k) {
        Value v;
        if (age < times[0]) {
            v = values[0];
        } else if (age >= times[n - 1]) {
            v = values[n - 1];
        } else {
            u32 i = 0;
            // Passes over keys with equal times, so the width divided by below is not zero. Two
            // keys at one time make a sudden change of value.
            while (i + 2 < n && age >= times[i + 1])
                ++i;
            const float f = (age - times[i]) / (times[i + 1] - times[i]);
            v = lerp(values[i], values[i + 1], f);
        }
        (*out)[k] = v;
        age += step;
    }
}

u32 LerpColor(u32 a, u32 b, float f) {
    u32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float x = float((a >> shift) & 0xFF), y = float((b >> shift) & 0xFF);
        // Works on each byte by itself and drops the fraction: halfway from 0 to 255 gives 127.
        out |= (u32(x + (y - x) * f) & 0xFF) << shift;
    }
    return out;
}

float LerpSize(float a, float b, float f) {
    return a + (b - a) * f;
}

// Constant time, but the last puff moves into slot i. Order is not kept, and pointers to either
// slot no longer mean the same puff.
void RemovePuff(GrCloud* c, u32 i) {
    c->puffs[i] = c->puffs.back();
    c->puffs.pop_back();
}

// False when a kill plane took the puff.
bool Collide(GrCloud* c, GrCloudPuff* p, const float oldPos[3], const float oldVelIn[3],
             float dt) {
    // A working copy, since each plane hit changes the start velocity that later planes blend
    // from.
    float oldVel[3] = {oldVelIn[0], oldVelIn[1], oldVelIn[2]};
    for (const GrCloudPlane& pl : c->planes) {
        const float* n = pl.plane;
        const float dNew = Dot(n, p->position) + n[3];
        if (dNew > 0.0f)
            continue;
        const float dOld = Dot(n, oldPos) + n[3];
        // Only a crossing from the positive side counts. A puff that began the step on or behind
        // the plane is left alone.
        if (dOld <= 0.0f)
            continue;
        CLOUD_CHECK(pl.kind <= GR_CLOUD_KILL);
        if (pl.kind == GR_CLOUD_KILL)
            return false;
        // Fraction of the step before the hit. With distances 3 before and -1 after, f is 0.75.
        // The divisor is positive because dOld is above zero and dNew is not.
        const float f = dOld / (dOld - dNew);
        for (int i = 0; i < 3; ++i) {
            // Puts the puff back on the plane, with the velocity it had at that moment. Later
            // planes then test this corrected position against the same oldPos.
            p->position[i] = oldPos[i] * (1.0f - f) + p->position[i] * f;
            p->velocity[i] = oldVel[i] * (1.0f - f) + p->velocity[i] * f;
        }
        const float ahead[3] = {p->position[0] + p->velocity[0], p->position[1] + p->velocity[1],
                                p->position[2] + p->velocity[2]};
        if (Dot(n, ahead) + n[3] > 0.0f) {
            for (float* v : {p->velocity, oldVel, p->acceleration}) {
                const float d = Dot(v, n);
                for (int i = 0; i < 3; ++i)
                    v[i] -= d * n[i];
            }
        }
        if (pl.kind == GR_CLOUD_STOP) {
            for (int i = 0; i < 3; ++i)
                p->velocity[i] = oldVel[i] = p->acceleration[i] = 0;
            continue;
        }
        if (pl.kind == GR_CLOUD_BOUNCE) {
            for (float* v : {p->velocity, oldVel}) {
                const float d = Dot(v, n);
                // Mirrors the velocity about the plane, which needs a unit normal. With normal (0,
                // 0, 1), velocity (1, 0, -3) becomes (1, 0, 3).
                for (int i = 0; i < 3; ++i)
                    v[i] -= 2.0f * d * n[i];
            }
        }
        for (int i = 0; i < 3; ++i) {
            p->velocity[i] -= p->velocity[i] * pl.damping;
            oldVel[i] -= oldVel[i] * pl.damping;
            // Spends the rest of the step after the hit at the damped velocity: with f = 0.75, the
            // last quarter of dt.
            p->position[i] += p->velocity[i] * (1.0f - f) * dt;
        }
    }
    return true;
}

// Moves the puffs from index a to the end. An update passes 0 for all of them; Emit passes the
// index of the puff it just added, so older ones do not move twice.
void Step(GrCloud* c, u32 a, float dt, Bounds* b) {
    if (c->puffs.size() <= a)
        return;
    // Index 0 means that no earlier puff has been counted, so the bounds restart here. This also
    // covers the first puff emitted into an empty cloud.
    if (a == 0)
        for (int i = 0; i < 3; ++i)
            b->min[i] = b->max[i] = c->puffs[0].position[i];
    // Runs backwards because RemovePuff fills the hole with the last puff, which this loop has
    // already moved. Going forwards, that puff would miss its turn.
    for (u32 i = u32(c->puffs.size()); i-- > a;) {
        GrCloudPuff* p = &c->puffs[i];
        p->age += dt;
        if (p->age > p->life) {
            RemovePuff(c, i);
            continue;
        }
        const float oldPos[3] = {p->position[0], p->position[1], p->position[2]};
        const float oldVel[3] = {p->velocity[0], p->velocity[1], p->velocity[2]};
        for (int k = 0; k < 3; ++k) {
            const float dv = dt * (p->acceleration[k] - c->drag * p->velocity[k]);
            // Moves by the mean of the old and new velocity. From rest, with acceleration 10, no
            // drag and dt 0.1, dv is 1 and the puff moves 0.05.
            p->position[k] += dt * (p->velocity[k] + dv / 2.0f);
            p->velocity[k] += dv;
        }
        if (!c->planes.empty() && !Collide(c, p, oldPos, oldVel, dt)) {
            RemovePuff(c, i);
            continue;
        }
        b->Grow(p->position);
    }
}

// The layout must match the position and normal format that MeshSource requests from
// ConvertFvfSimple.
struct MeshVertex {
    float position[3];
    float normal[3];
};

// Fills out with the vertices of one randomly chosen part, converted with the part's current
// matrices. It leaves out empty when there is no model, no parts or no usable geoset, and Emit
// then places puffs on the emitter's path.
void MeshSource(GrCloudEmitter* e, std::vector<MeshVertex>* out) {
    out->clear();
    if (e->shape != GR_CLOUD_MESH || !e->model || e->parts.empty())
        return;
    // Drawn once per Emit call, so all puffs of that call share the part.
    const u32 part = e->parts[CRand() % u32(e->parts.size())];
    GrIdObject* g = GrModelGetPartGeometry(e->model, part);
    if (!g || g->IdType() != GR_ID_GEOSET)
        return;
    auto* set = static_cast<GrGeoset*>(g);
    const GrGeosetVertexBlock* block = set->vertexBlock;
    if (!block || !block->vertexCount)
        return;
    u32 matrixCount = 0;
    const GrMatrix* palette = GrModelGetPartMatrices(e->model, part, &matrixCount);
    out->resize(block->vertexCount);
    ConvertFvfSimple(out->data(), GR_FVF_POSITION | GR_FVF_NORMAL, block->bytes.Ptr(),
                     block->format, block->vertexCount, palette);
}

void Emit(GrCloud* c, GrCloudEmitter* e, float dt, Bounds* b) {
    // Nothing is due yet, so only the time is saved and the costlier path and mesh work is
    // skipped.
    if (e->accumulator + dt < e->interval) {
        e->accumulator += dt;
        return;
    }
    const float C[3] = {e->transform.m[0][3], e->transform.m[1][3], e->transform.m[2][3]};
    float V[3], T0[3], T1[3];
    for (int i = 0; i < 3; ++i) {
        V[i] = (C[i] - e->previousPosition[i]) / dt;
        T0[i] = e->previousVelocity[i] * dt;
        T1[i] = V[i] * dt;
    }
    std::vector<MeshVertex> mesh;
    MeshSource(e, &mesh);
    Hermite path;
    path.Build(e->previousPosition, C, T0, T1);

    e->accumulator += dt;
    const float L = LongestLife(c);
    // After a long pause, puffs older than the longest life would be dead on arrival. Whole
    // intervals are dropped to keep the rhythm: with life 2, interval 0.5 and 5 seconds saved, six
    // go and 2 seconds remain.
    if (e->accumulator > L) {
        const u32 k = GrSatRoundToUInt((e->accumulator - L) / e->interval);
        e->accumulator -= float(k) * e->interval;
    }
    const float* X = e->transform.m[0];
    const float* Y = e->transform.m[1];
    while (e->accumulator >= e->interval) {
        e->accumulator -= e->interval;
        // What is left in the accumulator is the time since this puff's birth, so t is the birth
        // moment within the step. With dt 0.1 and interval 0.04, an accumulator of 0.1 gives
        // births at t = 0.4 and 0.8, which spreads puffs along the path instead of clumping them.
        const float t = (dt - e->accumulator) / dt;
        GrCloudPuff p{};
        float R[3] = {0, 0, 0};
        const bool none = IsZero(e->extent);
        switch (e->shape) {
        case GR_CLOUD_DISC:
            path.At(t, p.position);
            if (!none) {
                const float angle = 6.2831855f * float(CRand()) / 32767.0f;
                const float radius = Draw(e->extent);
                const float rc = radius * std::cos(angle), rs = radius * std::sin(angle);
                for (int i = 0; i < 3; ++i)
                    R[i] = rc * X[i] + rs * Y[i];
            }
            break;
        case GR_CLOUD_LINE:
            path.At(t, p.position);
            if (!none) {
                const float d = Draw(e->extent);
                for (int i = 0; i < 3; ++i)
                    R[i] = d * X[i];
            }
            break;
        case GR_CLOUD_MESH:
            if (!mesh.empty()) {
                const MeshVertex& v = mesh[CRand() % u32(mesh.size())];
                std::memcpy(p.position, v.position, sizeof p.position);
                RandomVector(e->extent, R);
                // Turns the offset to the side the normal points to, so puffs do not start inside
                // the surface.
                if (Dot(R, v.normal) < 0.0f)
                    for (float& r : R)
                        r = -r;
            } else {
                path.At(t, p.position);
            }
            break;
        case GR_CLOUD_RECT:
            path.At(t, p.position);
            if (!none) {
                const float a = 2.0f * (Unit() - 0.5f);
                const float bb = 2.0f * (Unit() - 0.5f);
                // A rectangle reads the range as two half sizes: the upper end along X and the
                // lower end along Y. An extent of 1, 3 reaches 3 either way along X and 1 along Y.
                const float w = e->extent.min + e->extent.span;
                for (int i = 0; i < 3; ++i)
                    R[i] = w * a * X[i] + e->extent.min * bb * Y[i];
            }
            break;
        case GR_CLOUD_BALL:
            path.At(t, p.position);
            RandomVector(e->extent, R);
            break;
        default:
            AssertFatal("shape <= 4", "GrCloud", __LINE__);
        }
        for (int i = 0; i < 3; ++i) {
            p.position[i] += R[i];
            p.velocity[i] = e->velocity[i];
        }
        if (!IsZero(e->inherit)) {
            const float k = Draw(e->inherit);
            float tan[3];
            path.Tangent(t, tan);
            // The tangent is distance per whole step, so dividing by dt turns it back into a
            // velocity.
            for (int i = 0; i < 3; ++i)
                p.velocity[i] += k * tan[i] / dt;
        }
        if (!IsZero(e->radial)) {
            const float k = Draw(e->radial);
            for (int i = 0; i < 3; ++i)
                p.velocity[i] += k * R[i];
        }
        if (!IsZero(e->scatter)) {
            float s[3];
            RandomVector(e->scatter, s);
            for (int i = 0; i < 3; ++i)
                p.velocity[i] += s[i];
        }
        // GrCloudAddEmitter demands a positive lower weight, so this cannot divide by zero.
        p.inverseWeight = 1.0f / Draw(e->weight);
        p.age = 0;
        p.life = Draw(c->life);
        // Weight affects force but not gravity: a puff of weight 2 gets half the force and the
        // full gravity.
        for (int i = 0; i < 3; ++i)
            p.acceleration[i] = c->force[i] * p.inverseWeight + c->gravity[i];
        // Picks one of the 16 entries of s_rotation; flat quads use it at draw time.
        p.rotation = CRand() & 15;
        c->puffs.push_back(p);
        // Ages the new puff by the time since its birth, so it joins the others at the end of the
        // update. It may already expire or hit a kill plane here.
        Step(c, u32(c->puffs.size() - 1), e->accumulator, b);
    }
    std::memcpy(e->previousPosition, C, sizeof C);
    std::memcpy(e->previousVelocity, V, sizeof V);
}

// Gives back the model references taken in GrCloudSetEmitterModel. Living puffs are not touched.
void ReleaseEmitters(GrCloud* c) {
    for (GrCloudEmitter& e : c->emitters) {
        if (e.model)
            e.model->Release();
        e.model = nullptr;
        e.parts.clear();
    }
    c->emitters.clear();  // the storage stays for reuse
}

}  // namespace

void GrCloudRandomVector(const GrRange& g, float out[3]) {
    RandomVector(g, out);
}

void GrCloudRandomHemisphereVector(const GrRange& g, const float normal[3], float out[3]) {
    RandomVector(g, out);
    if (Dot(out, normal) < 0.0f)
        for (int i = 0; i < 3; ++i)
            out[i] = -out[i];
}

float GrRangeDraw(const GrRange& g) {
    return Draw(g);
}

GrCloud::~GrCloud() {
    ReleaseEmitters(this);
    if (link)
        link->Release();
    delete frames;
}

// Quads use four vertices and six indices per puff; triangles use three vertices and no indices.
u32 GrCloud::GetIndexCount() const {
    return (flags & GR_CLOUD_QUADS) ? 6 * u32(puffs.size()) : 0;
}

u32 GrCloud::GetVertexCount() const {
    return u32(puffs.size()) * ((flags & GR_CLOUD_QUADS) ? 4 : 3);
}

void GrCloud::OutputVertices(u32 vertexCount, void* vertices, GrVertexFormat format,
                             u32 indexCount, u16* indices, const GrMatrix* matrices,
                             const GrMatrix* view, u32* pretransformed, u32 drawFlags) {
    CLOUD_CHECK(format == GR_CLOUD_FORMAT);
    CLOUD_CHECK(vertexCount == GetVertexCount());
    CLOUD_CHECK(indexCount == GetIndexCount());
    *pretransformed = 1;
    const GrMatrix& W = matrices[0];
    const GrMatrix& C = *view;
    CLOUD_CHECK(!(C.kind & GR_MATRIX_NONUNIFORM));
    if ((drawFlags & kSortFlags) && puffs.size() >= 2) {
        float D[3];
        // The view's depth row carried into puff space, so one dot product per puff gives its
        // depth. Translation is left out because it shifts all keys equally and cannot change the
        // order.
        for (int i = 0; i < 3; ++i)
            D[i] = C.m[2][0] * W.m[0][i] + C.m[2][1] * W.m[1][i] + C.m[2][2] * W.m[2][i];
        // In place, farthest first; NaN keys go last, so the order is total
        // and the sort stays inside the array.
        std::sort(puffs.begin(), puffs.end(), [&D](const GrCloudPuff& a, const GrCloudPuff& b) {
            const float ka = Dot(D, a.position), kb = Dot(D, b.position);
            if (std::isnan(kb))
                return !std::isnan(ka);
            return ka > kb;
        });
    }
    // The length of the first row stands for the scale of the whole matrix. The root is skipped
    // for zero, which leaves the puffs with no extent.
    float s = W.m[0][0] * W.m[0][0] + W.m[0][1] * W.m[0][1] + W.m[0][2] * W.m[0][2];
    if (s > 0.0f)
        MathFastSqrt(&s);
    float R0[3], R1[3];
    for (int i = 0; i < 3; ++i) {
        R0[i] = C.m[0][i];
        R1[i] = C.m[1][i];
    }
    float cameraScale = 1.0f;
    // The squared length is wanted here. With a view scale of 2, the rows R0 and R1 have length 2;
    // dividing by 4 gives 0.5, which the view doubles back to 1. Puffs so keep their size on
    // screen.
    if (C.kind & GR_MATRIX_SCALED)
        cameraScale = C.m[0][0] * C.m[0][0] + C.m[1][0] * C.m[1][0] + C.m[2][0] * C.m[2][0];
    float facing[4][3];
    float tri[3][3];
    for (int i = 0; i < 3; ++i) {
        facing[0][i] = s * (-0.5f * R0[i] + 0.5f * R1[i]) / cameraScale;
        facing[1][i] = s * (0.5f * R0[i] + 0.5f * R1[i]) / cameraScale;
        facing[2][i] = s * (0.5f * R0[i] - 0.5f * R1[i]) / cameraScale;
        facing[3][i] = s * (-0.5f * R0[i] - 0.5f * R1[i]) / cameraScale;
        // The triangle has corners (0, 1.5), (1, -0.5) and (-1, -0.5) along the camera axes. With
        // kTriUv, the texture's 0 to 1 square falls exactly on the unit quad inside it.
        tri[0][i] = s * 1.5f * R1[i] / cameraScale;
        tri[1][i] = s * (R0[i] - 0.5f * R1[i]) / cameraScale;
        tri[2][i] = s * (-R0[i] - 0.5f * R1[i]) / cameraScale;
    }
    static const float kPlainUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    static const float kTriUv[3][2] = {{0.5f, -1}, {1.5f, 1}, {-0.5f, 1}};
    auto* out = static_cast<GrCloudVertex*>(vertices);
    // The colour table must have at least one entry, or this wraps. GrCloudCreate puts one in and
    // the key setters keep it filled.
    const u32 lastColor = u32(colors.size()) - 1;
    for (u32 p = 0; p < puffs.size(); ++p) {
        const GrCloudPuff& puff = puffs[p];
        u32 k = GrSatRoundToUInt(sampleScale * puff.age);
        if (k > lastColor)
            k = lastColor;
        u32 color = colors[k];
        if (drawFlags & kHalveFlag)
            color = (color >> 1) & 0x7F7F7F7F;
        float puffSize = size;
        if (!sizes.empty()) {
            // k was clamped to the colour table, so this holds only while both tables have equal
            // length.
            CLOUD_CHECK(k < sizes.size());
            puffSize = sizes[k];
        }
        float centre[3];
        for (int i = 0; i < 3; ++i)
            centre[i] = W.m[i][0] * puff.position[0] + W.m[i][1] * puff.position[1] +
                        W.m[i][2] * puff.position[2] + W.m[i][3];
        if (flags & GR_CLOUD_QUADS) {
            float flat[4][3];
            const float (*offsets)[3] = facing;
            if (flags & GR_CLOUD_FLAT) {
                for (u32 j = 0; j < 4; ++j) {
                    // Four entries are a quarter turn, so rotation 3 takes its corners from
                    // entries 3, 7, 11 and 15. These offsets lie in the output's xy plane and
                    // ignore the camera.
                    const float* T = s_rotation[(puff.rotation + 4 * j) % 16];
                    flat[j][0] = s * T[0];
                    flat[j][1] = s * T[1];
                    flat[j][2] = 0;
                }
                offsets = flat;
            }
            const float* uv = nullptr;
            if (frames) {
                const u32 entry = (GrSatRoundToUInt(frames->rate * puff.age) + frames->firstCell) %
                                  frames->count;
                uv = &frames->uv[size_t(entry) * 8];
            }
            for (u32 j = 0; j < 4; ++j) {
                GrCloudVertex& v = out[4 * p + j];
                v.x = centre[0] + puffSize * offsets[j][0];
                v.y = centre[1] + puffSize * offsets[j][1];
                v.z = centre[2] + puffSize * offsets[j][2];
                v.color = color;
                v.u = uv ? uv[2 * j] : kPlainUv[j][0];
                v.v = uv ? uv[2 * j + 1] : kPlainUv[j][1];
            }
            const u16 b = u16(4 * p);
            // Two triangles, 0-1-3 and 3-1-2, that share the diagonal between corners 1 and 3.
            const u16 idx[6] = {b, u16(b + 1), u16(b + 3), u16(b + 3), u16(b + 1), u16(b + 2)};
            std::memcpy(indices + 6 * p, idx, sizeof idx);
        } else {
            for (u32 j = 0; j < 3; ++j) {
                GrCloudVertex& v = out[3 * p + j];
                v.x = centre[0] + puffSize * tri[j][0];
                v.y = centre[1] + puffSize * tri[j][1];
                v.z = centre[2] + puffSize * tri[j][2];
                v.color = color;
                v.u = kTriUv[j][0];
                v.v = kTriUv[j][1];
            }
        }
    }
}

void GrCloudStartup() {
    for (u32 k = 0; k < 16; ++k) {
        // Steps of 22.5 degrees, so 16 entries make a full turn. Entry 0 is (0.5, 0) and entry 4
        // is (0, -0.5).
        const double a = double(k) * 22.5 * 3.14159265358979323846 / 180.0;
        s_rotation[k][0] = float(0.5 * std::cos(a));
        s_rotation[k][1] = float(-0.5 * std::sin(a));
    }
}

GrCloud* GrCloudFromHandle(HGrCloud h) {
    return Cloud(h);
}

HGrCloud GrCloudCreate(u32 slot, const float force[3], float size, const float gravity[3],
                       float drag, float lifeMin, float lifeMax, float linkValue,
                       HandleRecord* linked, u32 flags) {
    CLOUD_CHECK(PropIsInteractive());
    // A positive life keeps the division by the longest life in the key setters valid.
    CLOUD_CHECK(lifeMin > 0.0f);
    CLOUD_CHECK(linked != nullptr || linkValue == 0.0f);
    const float lifePair[2] = {lifeMin, lifeMax};
    auto* c = new GrCloud;
    c->AddRef();
    GrDynamicGeometryInit(c, slot);
    std::memcpy(c->force, force, sizeof c->force);
    std::memcpy(c->gravity, gravity, sizeof c->gravity);
    c->size = size;
    c->drag = drag;
    c->life = Range(lifePair);
    if (linked) {
        HandleLookup(linked, kGeometryKey);
        c->link = static_cast<GrDynamicGeometry*>(GrIdFromHandle(GR_ID_DYNAMIC_GEOMETRY, linked));
        c->link->AddRef();
        c->linkValue = GrSatRoundToUInt(linkValue * 32767.0f);
    }
    // Flat offsets exist only in the quad branch of OutputVertices, so the flat flag brings the
    // quad flag with it.
    c->flags = (flags & GR_CLOUD_FLAT) ? (flags | GR_CLOUD_QUADS) : flags;
    c->colors.assign(1, 0xFFFFFFFFu);
    c->puffs.reserve(4);
    HGrCloud h = HandleCreate(c, "HGrCloud", kGeometryKey, nullptr, nullptr);
    // Drops the reference taken at the top, now that the handle exists.
    c->Release();
    return h;
}

u32 GrCloudAddEmitter(HGrCloud h, u32 shape, float interval, const float extent[2],
                      const float velocity[3], const float inherit[2], const float radial[2],
                      const float scatter[2], const float weight[2]) {
    GrCloud* c = Cloud(h);
    // A zero interval would keep the loop in Emit from ending.
    CLOUD_CHECK(interval > 0.0f);
    CLOUD_CHECK(weight[0] > 0.0f);
    GrCloudEmitter e{};
    e.shape = shape;
    e.interval = interval;
    // One interval counts as already elapsed, so the emitter need not build one up before its
    // first puff.
    e.accumulator = interval;
    e.extent = Range(extent);
    std::memcpy(e.velocity, velocity, sizeof e.velocity);
    e.inherit = Range(inherit);
    e.radial = Range(radial);
    e.scatter = Range(scatter);
    e.weight = Range(weight);
    GrMatrixIdentity(&e.transform);
    c->emitters.push_back(std::move(e));
    const float L = LongestLife(c);
    u64 want = c->puffs.size();
    for (const GrCloudEmitter& x : c->emitters) {
        // Estimates how many puffs of this emitter live at once, counting at most 128: life 2 and
        // interval 0.5 give 5. It only saves reallocations and does not limit the cloud.
        const float per = L / x.interval;
        want += per >= 127.0f ? 128 : u64(per) + 1;
    }
    if (c->puffs.capacity() < want)
        c->puffs.reserve(size_t(want));
    return u32(c->emitters.size() - 1);
}

// Takes the current top of the world transform stack, so the caller must set that up first. An
// index out of range is ignored.
void GrCloudSetEmitterTransform(HGrCloud h, u32 index) {
    GrCloud* c = Cloud(h);
    if (index >= c->emitters.size())
        return;
    GrCloudEmitter& e = c->emitters[index];
    e.transform = *GrTransGetTop(GR_TRANS_WORLD);
    // Until the first update there is no real motion, so the path starts where the emitter stands
    // instead of sweeping in from the origin.
    if (!c->updated)
        for (int i = 0; i < 3; ++i)
            e.previousPosition[i] = e.transform.m[i][3];
}

void GrCloudSetEmitterModel(HGrCloud h, u32 index, HGrModel model, u32 n, const u32* parts) {
    GrCloud* c = Cloud(h);
    CLOUD_CHECK(index != 0xFFFFFFFFu);
    CLOUD_CHECK(n != 0 && parts != nullptr);
    GrModel* m = nullptr;
    if (model) {
        CLOUD_CHECK(HandleLookup(model, kModelKey) != nullptr);
        m = GrModelFromHandle(model);
    }
    if (index >= c->emitters.size())
        return;
    GrCloudEmitter& e = c->emitters[index];
    // The new model gains its reference before the old one loses its own. If both are the same
    // model, the reverse order could destroy it in between.
    if (m)
        m->AddRef();
    if (e.model)
        e.model->Release();
    e.model = m;
    e.parts.assign(parts, parts + n);
}

void GrCloudSetColorKeys(HGrCloud h, u32 n, const float* times, const u32* colors) {
    GrCloud* c = Cloud(h);
    CLOUD_CHECK(n != 0 && times != nullptr && colors != nullptr);
    // A single colour needs no table, but only while there is no size table: that one needs
    // sampleScale, and the colours must then match its length.
    if (n <= 1 && c->sizes.empty()) {
        c->colors.assign(1, colors[0]);
        c->sampleScale = 0;
        return;
    }
    const u32 count = SampleCount(c);
    // Maps the longest life onto the last sample: 61 samples over 1 second give a scale of 60.
    // Sample reads this value, so it has to come first.
    c->sampleScale = float(count - 1) / LongestLife(c);
    Sample(c, count, n, times, colors, &c->colors, LerpColor);
}

void GrCloudSetSizeKeys(HGrCloud h, u32 n, const float* times, const float* sizes) {
    GrCloud* c = Cloud(h);
    CLOUD_CHECK(n != 0 && times != nullptr && sizes != nullptr);
    if (n <= 1) {
        c->sizes.clear();
        c->size = sizes[0];
        return;
    }
    const u32 count = SampleCount(c);
    c->sampleScale = float(count - 1) / LongestLife(c);
    Sample(c, count, n, times, sizes, &c->sizes, LerpSize);
    // Stretches the colours to the same length by repeating the first one, since OutputVertices
    // uses one index for both tables.
    if (c->colors.size() != count) {
        const u32 first = c->colors[0];
        c->colors.assign(count, first);
    }
    float largest = 0;
    for (u32 i = 0; i < n; ++i)
        largest = std::max(largest, sizes[i]);
    // With a table in place, size no longer sets the drawn size; GrCloudUpdate uses it to widen
    // the bound, so it must cover the largest key.
    c->size = largest;
}

void GrCloudSetPlanes(HGrCloud h, u32 n, const float (*planes)[4], const u32* kinds,
                      const float* damping) {
    GrCloud* c = Cloud(h);
    // Replaces the earlier planes, and n = 0 removes them all.
    c->planes.resize(n);
    for (u32 i = 0; i < n; ++i) {
        std::memcpy(c->planes[i].plane, planes[i], sizeof c->planes[i].plane);
        c->planes[i].kind = kinds[i];
        c->planes[i].damping = damping[i];
    }
}

// Returns 1 while puffs remain and 0 once the cloud is empty. One switch per emitter decides
// whether it emits in this update.
u32 GrCloudUpdate(HGrCloud h, const void*, float dt, u32 n, const u32* switches) {
    GrCloud* c = Cloud(h);
    c->updated = 1;
    // Emit divides by dt, so an update without time must leave before it.
    if (dt == 0.0f)
        return c->puffs.empty() ? 0 : 1;
    Bounds b;
    for (int i = 0; i < 3; ++i) {
        b.min[i] = INFINITY;
        b.max[i] = -INFINITY;
    }
    // Living puffs move before emission, because Emit already brings its new puffs up to the end
    // of the step.
    Step(c, 0, dt, &b);
    if (n > c->emitters.size())
        n = u32(c->emitters.size());
    for (u32 i = n; i-- > 0;)
        if (switches[i])
            Emit(c, &c->emitters[i], dt, &b);
    // Infinite, NaN or very distant limits fail these comparisons, and the bound is cleared
    // instead of set. An update that begins and stays empty ends this way through the infinities
    // above.
    bool inside = true;
    for (int i = 0; i < 3; ++i)
        inside = inside && std::fabs(b.min[i]) < 1e6f && std::fabs(b.max[i]) < 1e6f;
    if (inside) {
        float lo[3], hi[3];
        for (int i = 0; i < 3; ++i) {
            // 1.5 sizes is the distance to the triangle's farthest corner, which also covers the
            // quads.
            lo[i] = b.min[i] - 1.5f * c->size;
            hi[i] = b.max[i] + 1.5f * c->size;
        }
        GrDynamicGeometrySetBound(c, lo, hi);
    } else {
        GrDynamicGeometryClearBound(c);
    }
    return c->puffs.empty() ? 0 : 1;
}

// Ends emission for good by dropping the emitters, while living puffs go on. The result is how
// long further updates are needed until the last one expires.
float GrCloudStop(HGrCloud h) {
    ReleaseEmitters(Cloud(h));
    return GrCloudTimeLeft(h);
}

float GrCloudTimeLeft(HGrCloud h) {
    float longest = 0;
    for (const GrCloudPuff& p : Cloud(h)->puffs)
        longest = std::max(longest, p.life - p.age);
    return longest;
}

void GrCloudSetFrames(HGrCloud h, u32 columns, u32 rows, u32 firstCell, u32 count, float rate) {
    GrCloud* c = Cloud(h);
    CLOUD_CHECK(columns != 0 && rows != 0 && count != 0);
    // The frames object is made once, reused by later calls and deleted by the destructor.
    if (!c->frames)
        c->frames = new GrCloudFrames;
    GrCloudFrames* f = c->frames;
    f->columns = columns;
    f->rows = rows;
    f->firstCell = firstCell;
    f->count = count;
    f->rate = rate;
    f->uv.resize(size_t(count) * 8);
    const float du = 1.0f / float(columns), dv = 1.0f / float(rows);
    for (u32 i = 0; i < count; ++i) {
        const u32 cell = firstCell + i;
        // Cells count along the rows: with 4 columns, cell 5 is column 1 of row 1.
        const float u = du * float(cell % columns), v = dv * float(cell / columns);
        // The corners run in the same order as those of the quad in OutputVertices.
        const float e[8] = {u, v, u + du, v, u + du, v + dv, u, v + dv};
        std::memcpy(&f->uv[size_t(i) * 8], e, sizeof e);
    }
    // Only the quad branch reads the frame coordinates.
    c->flags |= GR_CLOUD_QUADS;
}

// Counts from outside values (time steps, lifetimes) saturate instead of
// tripping the range checks of the plain conversions; in range they agree.
u32 GrSatRoundToUInt(float x) {
    // The negated comparison also sends NaN to 0.
    if (!(x > -0.5f))
        return 0;
    if (x <= 4194303.0f)
        return MathRoundToUInt(x);
    if (x >= 4294967295.0f)
        return 0xFFFFFFFFu;
    return u32(std::nearbyint(double(x)));
}
