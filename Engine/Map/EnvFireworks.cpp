/*
 * Runs a particle show between a start call and a stop call. Each update counts down three launch
 * timers, moves the living particles, lets rockets leave trail puffs or burst into new particles,
 * and last rewrites the vertex and index buffers, so drawing only hands over the finished model.
 * Rockets turn into particles in the group lists of EnvFireworks, which also holds the one light
 * that a single particle at a time may own. The z axis points down, so heights in the sky are
 * negative.
 */
#include "Engine/Map/EnvFireworks.h"

#include <cmath>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/CRand.h"
#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrLight.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Map/MapLog.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kRise = 1.0f;
constexpr float kTrailStep = kRise / 40.0f;
constexpr float kSparkLife = 2.0f;
constexpr float kFlashLife = 0.6f;
constexpr float kLightFactor = 2.0f;
constexpr u32 kFormat = GR_FVF_POSITION | GR_FVF_COLOR | GR_FVF_TEX0;
// Quads a group can draw with 16-bit indices.
constexpr u32 kMaxQuads = 65536 / 4;

// Each row bounds the wait of one timer in seconds, r2 * (a + (b - a) * r1). In the first row r1 =
// r2 = 0.5 gives 0.5 * (5 - 2) = 1.5 s. Rows pair with kSpawnKind by index.
const float kSpawner[3][2] = {{5.0f, 1.0f}, {3.0f, 0.25f}, {3.0f, 0.5f}};
const u32 kSpawnKind[3] = {ENV_FW_FLASH, ENV_FW_RING, ENV_FW_BURST};

const u8 kColors[2][6][3] = {
    {{255, 247, 16}, {233, 150, 0}, {255, 211, 0}, {0, 69, 238}, {0, 41, 200}, {0, 158, 247}},
    {{90, 135, 33}, {230, 255, 7}, {63, 200, 76}, {6, 137, 41}, {131, 185, 44}, {144, 105, 163}},
};

struct Vertex {
    float position[3];
    u32 color;
    float uv[2];
};
static_assert(sizeof(Vertex) == 24);

const EnvFireworksSound kNoSound = {
    [](const char16_t*, u32) -> EnvHandle { return nullptr; },
    [](EnvHandle, u32) {},
};
EnvFireworksSound s_sound = kNoSound;

// [0, 1)
float Uniform() {
    return float(CRand()) / float(CRAND_MAX + 1);
}

// [lo, hi]
float Between(float lo, float hi) {
    return lo + (hi - lo) * (float(CRand()) / float(CRAND_MAX));
}

// Picks a point in the cube from -1 to 1, not yet of unit length. A point closer than 0.1 to the
// centre is replaced by straight up, so that Normalize gets a usable length.
void Direction(float d[3]) {
    for (u32 i = 0; i < 3; ++i)
        d[i] = float(CRand()) * (2.0f / 32767.0f) - 1.0f;
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < 0.01f) {
        d[0] = d[1] = 0.0f;
        d[2] = -1.0f;
    }
}

// A zero vector stays zero.
void Normalize(float v[3]) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0) {
        for (u32 i = 0; i < 3; ++i)
            v[i] /= len;
    }
}

// The horizontal distance is the full sky radius whatever beta is, and alpha covers the half turn
// on the negative y side. Beta sets just the height: sin(pi/16) * 14036 is about 2738 units up,
// sin(2pi/5) * 14036 about 13349.
void LaunchPoint(float p[3]) {
    const float alpha = Between(-kPi, 0.0f);
    const float beta = Between(kPi / 16.0f, 2.0f * kPi / 5.0f);
    p[0] = std::cos(alpha) * ENV_FW_SKY_RADIUS;
    p[1] = std::sin(alpha) * ENV_FW_SKY_RADIUS;
    p[2] = -std::sin(beta) * ENV_FW_SKY_RADIUS;
}

// Blue lands in the low byte and alpha in the high one, giving 0xAARRGGBB.
u32 ColorWord(const u8 c[4]) {
    return u32(c[0]) | u32(c[1]) << 8 | u32(c[2]) << 16 | u32(c[3]) << 24;
}

// The arguments for one new particle. The position is borrowed until AddParticle has copied it, so
// it may point at a local or into a rocket.
struct Spark {
    const float* at;
    float velocity[3];
    float life, size0, size1;
    u8 color[4];
    bool light;
    float fadeIn, plateau;
};

void AddParticle(EnvFireworks* f, u32 group, const Spark& s) {
    EnvFwParticle p = {};
    for (u32 i = 0; i < 3; ++i) {
        p.position[i] = s.at[i];
        p.velocity[i] = s.velocity[i];
    }
    p.lifetime = s.life;
    p.startSize = s.size0;
    p.endSize = s.size1;
    for (u32 i = 0; i < 4; ++i)
        p.color[i] = s.color[i];
    p.fadeIn = s.fadeIn;
    p.plateau = s.plateau;
    // The first particle to ask for the light keeps it until it dies. One that asks meanwhile is
    // added without it and does not get it later.
    if (s.light && !f->lightInUse) {
        p.light = 1;
        f->lightInUse = 1;
    }
    f->particles[group].Push(p);
}

const u8 kWhite[4] = {255, 255, 255, 255};

void PickColor(const EnvFireworks* f, u8 out[4]) {
    const u8* c = kColors[f->colorSet][CRand() % 6];
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
    out[3] = 255;
}

void Burst(EnvFireworks* f, const EnvFwRocket& r) {
    Spark s = {r.end, {}, kSparkLife, 100.0f, 1000.0f, {}, false, 0.1f, 0.3f};
    PickColor(f, s.color);
    for (u32 i = 0; i < 100; ++i) {
        // The last spark stays at the centre with size 0, so it shows nothing and only carries the
        // light while the burst fades. The other 99 fly at 2000 units a second, 4000 in their 2 s
        // of life.
        if (i == 99) {
            s.velocity[0] = s.velocity[1] = s.velocity[2] = 0.0f;
            s.size0 = s.size1 = 0.0f;
            s.light = true;
        } else {
            Direction(s.velocity);
            Normalize(s.velocity);
            for (float& v : s.velocity)
                v *= 2000.0f;
        }
        AddParticle(f, 1, s);
    }
}

void Ring(EnvFireworks* f, const EnvFwRocket& r) {
    // One draw sets both the speed and the flash size, so faster rings get bigger flashes: k = 0.5
    // gives speed 1850 and a flash that grows to 5750.
    const float k = Uniform();
    const float speed = 1200.0f + 1300.0f * k;
    Spark flash = {r.end, {}, kFlashLife, 250.0f, 5000.0f * (0.8f + 0.7f * k), {255, 255, 255, 255}, false, 0, 0};
    flash.fadeIn = Between(0.05f, 0.15f);
    flash.plateau = Between(0.0f, 0.6f);
    AddParticle(f, 0, flash);
    float axis[3];
    Direction(axis);
    Normalize(axis);
    Spark s = {r.end, {}, kSparkLife, 100.0f, 500.0f, {}, false, 0.1f, 0.3f};
    PickColor(f, s.color);
    for (u32 i = 0; i < 60; ++i) {
        if (i == 59) {
            s.velocity[0] = s.velocity[1] = s.velocity[2] = 0.0f;
            s.size0 = s.size1 = 0.0f;
            s.light = true;
        } else {
            float d[3];
            Direction(d);
            Normalize(d);
            // A direction within about 18 degrees of the axis is drawn once more, since the
            // projection below would leave little of it.
            if (d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2] >= 0.95f) {
                Direction(d);
                Normalize(d);
            }
            // Taking away the part along the axis puts the spark in the plane of the ring.
            // Normalizing again gives the moving sparks one speed, so they spread as a circle.
            const float along = d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2];
            for (u32 j = 0; j < 3; ++j)
                d[j] -= along * axis[j];
            Normalize(d);
            for (u32 j = 0; j < 3; ++j)
                s.velocity[j] = d[j] * speed;
        }
        AddParticle(f, 0, s);
    }
}

// True when the rocket is done.
bool UpdateRocket(EnvFireworks* f, EnvFwRocket& r, float dt) {
    // A flash does not rise: its first update turns it into one particle at the end point, and the
    // rocket is done.
    if (r.kind == ENV_FW_FLASH) {
        const Spark s = {r.end, {}, kFlashLife, 250.0f, 5000.0f, {255, 255, 255, 255}, true, 0.1f, 0.0f};
        AddParticle(f, 0, s);
        return true;
    }
    r.age += dt;
    const float p = r.age / kRise < 1.0f ? r.age / kRise : 1.0f;
    float at[3];
    for (u32 i = 0; i < 3; ++i)
        at[i] = r.start[i] + (r.end[i] - r.start[i]) * p;
    // At most one puff an update, and time beyond the step is dropped. At 60 updates a second the
    // 0.025 s are passed on every second one, so about 30 puffs a second appear.
    r.trail += dt;
    if (r.trail > kTrailStep) {
        r.trail = 0;
        const Spark s = {at, {}, 2.0f, 100.0f, 2000.0f, {255, 255, 255, 48}, false, 0.1f, 0.4f};
        AddParticle(f, 2, s);
    }
    // A rocket that reaches its top exactly bursts too.
    if (r.age < kRise)
        return false;
    if (r.kind == ENV_FW_BURST)
        Burst(f, r);
    else
        Ring(f, r);
    return true;
}

void Spawn(EnvFireworks* f, float dt) {
    for (u32 i = 0; i < 3; ++i) {
        f->timers[i] -= dt;
        if (f->timers[i] > 0)
            continue;
        const float a = kSpawner[i][0], b = kSpawner[i][1];
        const float r1 = Uniform();
        const float r2 = Uniform();
        // Time past zero is not carried over, so a long step launches at most one rocket of each
        // kind. The timer restarts even if the rocket is then discarded because the list is full.
        f->timers[i] = r2 * (a + (b - a) * r1);
        EnvFireworksSpawn(f, kSpawnKind[i]);
    }
}

// Rises over fadeIn, holds 1 for plateau, then falls to 0 at the end of life. With 0.1 and 0.3,
// fraction 0.05 gives 0.5, 0.2 gives 1, and 0.7 gives 1 - 0.3 / 0.6 = 0.5. The sum of the two must
// stay below 1, or the last division fails.
float Alpha(const EnvFwParticle& p, float fraction) {
    if (fraction < p.fadeIn)
        return fraction / p.fadeIn;
    const float e = p.fadeIn + p.plateau;
    if (fraction < e)
        return 1.0f;
    return 1.0f - (fraction - e) / (1.0f - e);
}

void Refill(EnvFireworks* f, const float right[3], const float up[3], const float lo[3], const float hi[3]) {
    const float zero[3] = {0, 0, 0};
    // The bounds still stand at their infinite start values when no particle was moved, and a box
    // at the origin is passed instead.
    const bool empty = !(lo[0] <= hi[0]);
    for (u32 g = 0; g < ENV_FW_GROUPS; ++g) {
        const TArray<EnvFwParticle>& list = f->particles[g];
        // 16384 quads use vertices 0 to 65535, the whole range of a u16 index. Particles beyond
        // that still age but are not drawn.
        const u32 n = list.Count() < kMaxQuads ? list.Count() : kMaxQuads;
        auto* v = static_cast<Vertex*>(GrDynasetLockVertices(f->geometry[g], 4 * n));
        for (u32 k = 0; k < n; ++k) {
            const EnvFwParticle& p = list[k];
            float fraction = p.age / p.lifetime;
            fraction = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
            const float s = p.startSize + (p.endSize - p.startSize) * fraction;
            const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};  // (R, U) signs
            const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            float alpha = Alpha(p, fraction);
            alpha = alpha < 0 ? 0 : alpha > 1 ? 1 : alpha;
            // The fade scales the particle's own alpha in whole numbers: a trail puff of 48 at
            // half fade gets 127 * 48 / 255 = 23.
            const u32 a = u32(std::floor(alpha * 255.0f)) * p.color[3] / 255;
            const u8 c[4] = {p.color[0], p.color[1], p.color[2], u8(a)};
            for (u32 q = 0; q < 4; ++q) {
                Vertex& out = v[4 * k + q];
                for (u32 i = 0; i < 3; ++i)
                    out.position[i] = p.position[i] + s * (corners[q][0] * right[i] + corners[q][1] * up[i]);
                out.color = ColorWord(c);
                out.uv[0] = uv[q][0];
                out.uv[1] = uv[q][1];
            }
            if (p.light) {
                // The light shines from its particle towards the world origin, and its strength
                // follows the particle's fade up to 2.
                float d[3] = {-p.position[0], -p.position[1], -p.position[2]};
                Normalize(d);
                GrLightSetDirection(f->light, d, 0);
                GrLightSetColor(f->light, ColorWord(p.color) & 0xFFFFFFu, alpha * kLightFactor);
            }
        }
        GrDynasetUnlockVertices(f->geometry[g], empty ? zero : lo, empty ? zero : hi);
        u16* index = GrDynasetLockIndices(f->geometry[g], 6 * n);
        for (u32 k = 0; k < n; ++k) {
            const u16 b = u16(4 * k);
            const u16 quad[6] = {b, u16(b + 1), u16(b + 3), u16(b + 3), u16(b + 1), u16(b + 2)};
            for (u32 i = 0; i < 6; ++i)
                index[6 * k + i] = quad[i];
        }
        GrDynasetUnlockIndices(f->geometry[g]);
    }
}

}  // namespace

// The struct is copied, so the caller's may go away. Install it before EnvFireworksStart, where
// the loop is played; a running loop is stopped through whatever table is installed by then.
void EnvSetFireworksSound(const EnvFireworksSound* sound) {
    s_sound = sound ? *sound : kNoSound;
}

const EnvFireworksSound* EnvGetFireworksSound() {
    return &s_sound;
}

EnvFireworks* EnvFireworksStart(const EnvHandle textures[4], const char16_t*, const char16_t* sound, u32 variant) {
    if (!GrDeviceExists())
        return nullptr;
    // The struct has no initialisers of its own and relies on the zeroed block. Timers at 0 make
    // the first update launch one rocket of each kind.
    auto* f = new (MEMALLOC(sizeof(EnvFireworks), MEM_FLAG_ZERO)) EnvFireworks;
    HGrGeometry parts[ENV_FW_GROUPS];
    HGrTexture white = nullptr;
    for (u32 g = 0; g < ENV_FW_GROUPS; ++g) {
        f->particles[g].SetChunk(32);
        f->geometry[g] = parts[g] = GrDynasetCreate(kFormat, 0);
        HGrTexture t = textures ? textures[g] : nullptr;
        if (!t) {
            // One white texture is built at the first gap and shared by all groups without their
            // own; the local handle is closed after the loop.
            if (!white)
                white = GrBuildColorTexture(0xFFFFFFFF);
            t = white;
        }
        const u32 op = g == 2 ? 7 : 4;
        f->materials[g] = GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, g == 2 ? 9 : 10);
    }
    HandleCloseSafe(white);
    f->model = GrModelCreate(ENV_FW_GROUPS, parts, f->materials, nullptr, nullptr);
    GrTransPush(GR_TRANS_WORLD);
    // Particle positions are already in world space, so the model takes an identity transform. The
    // push and pop keep the caller's matrix intact.
    GrTransIdentity(GR_TRANS_WORLD);
    GrModelSetTransform(f->model, 0);
    GrTransPop(GR_TRANS_WORLD, 1);
    f->light = GrLightCreate(GR_LIGHT_DIRECTIONAL, 0, 1.0f);
    const float down[3] = {0, 0, 1};
    GrLightSetDirection(f->light, down, 0);
    f->colorSet = variant ? 1 : 0;
    if (sound && sound[0])
        f->sound = s_sound.play(sound, 1);
    return f;
}

bool EnvFireworksSpawn(EnvFireworks* f, u32 kind) {
    ASSERT(kind <= ENV_FW_RING);
    EnvFwRocket r = {};
    r.kind = kind;
    // The launch point is drawn before the room check, so a discarded rocket uses up the same
    // random numbers as a kept one.
    LaunchPoint(r.end);
    r.start[0] = r.end[0];
    r.start[1] = r.end[1];
    if (f->rockets.Count() + 1 >= ENV_FW_MAX_ROCKETS + 1)
        return false;
    f->rockets.Push(r);
    return true;
}

// Particles move before rockets, so a light freed by a dying particle can go to a burst in the
// same update. Particles born here miss this update's bounds, but at age 0 with a fade-in above 0
// their alpha is 0 as well.
void EnvFireworksUpdate(EnvFireworks* f, float dt, const float*, const float view[3]) {
    Spawn(f, dt);
    float right[3] = {view[1], -view[0], 0};
    // Looking straight up or down: any horizontal axis will do.
    if (right[0] == 0 && right[1] == 0)
        right[0] = 1.0f;
    Normalize(right);
    // The cross product of view and right. It is not normalized, so view must have unit length for
    // the quads to come out square.
    float up[3] = {view[1] * right[2] - view[2] * right[1], view[2] * right[0] - view[0] * right[2],
                   view[0] * right[1] - view[1] * right[0]};
    // Corners lie at plus and minus these axes, so halving them makes a particle's size the full
    // edge of its quad.
    for (u32 i = 0; i < 3; ++i) {
        right[i] *= 0.5f;
        up[i] *= 0.5f;
    }
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (u32 g = 0; g < ENV_FW_GROUPS; ++g) {
        TArray<EnvFwParticle>& list = f->particles[g];
        // Runs from the end so that a deletion does not disturb the entries still to be visited.
        for (u32 k = list.Count(); k-- > 0;) {
            EnvFwParticle& p = list[k];
            p.age += dt;
            if (p.age > p.lifetime) {
                if (p.light) {
                    GrLightSetColor(f->light, 0, 0.0f);
                    f->lightInUse = 0;
                }
                list.DeleteUnordered(k);
                continue;
            }
            for (u32 i = 0; i < 3; ++i) {
                // The position step uses the old velocity plus half the acceleration, exact while
                // acceleration is constant, so it must come before the velocity changes.
                p.position[i] += (p.velocity[i] + 0.5f * p.acceleration[i] * dt) * dt;
                p.velocity[i] += p.acceleration[i] * dt;
                if (p.position[i] < lo[i])
                    lo[i] = p.position[i];
                if (p.position[i] > hi[i])
                    hi[i] = p.position[i];
            }
        }
    }
    // Deletion keeps the order, since rockets draw random numbers as they burst. The index stays
    // put after one, because the next rocket has moved into its place.
    for (u32 k = 0; k < f->rockets.Count();) {
        if (UpdateRocket(f, f->rockets[k], dt))
            f->rockets.Delete(k);
        else
            ++k;
    }
    Refill(f, right, up, lo, hi);
}

void EnvFireworksDraw(EnvFireworks* f, TArray<EnvHandle>* list) {
    // No reference is taken here, so the list must be used up before EnvFireworksStop closes the
    // model.
    list->Push(f->model);
}

void EnvFireworksStop(EnvFireworks* f) {
    if (!f)
        return;
    if (f->sound) {
        s_sound.stop(f->sound, 0);
        HandleClose(f->sound);
    }
    HandleCloseSafe(f->model);
    for (u32 g = 0; g < ENV_FW_GROUPS; ++g) {
        HandleCloseSafe(f->geometry[g]);
        HandleCloseSafe(f->materials[g]);
    }
    HandleCloseSafe(f->light);
    // Placement new on MEMALLOC memory needs the destructor run by hand, which releases the arrays
    // before the block itself is freed.
    f->~EnvFireworks();
    MemFree(f);
}
