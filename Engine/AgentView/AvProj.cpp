/*
 * Flies models from a start point to a target along a parabola, in a flight time set by the
 * caller. A launch checks its input, takes a record from the free list or allocates one, and
 * solves the arc once; rendering then derives position and heading from the elapsed time instead
 * of integrating them. Records move between an active and a free list, and their memory is
 * released only at shutdown. Smaller z is higher, so a model that climbs has a negative vertical
 * speed.
 */
#include "Engine/AgentView/AvProj.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvMath.h"
#include "Engine/AgentView/AvSound.h"

namespace {

// This is half the acceleration: z changes by vertical * e + 720 * e * e, so the model really
// accelerates at 1440 units per second squared.
constexpr float kBaseAccel = 720.0f;
constexpr float kMaxAccel = 7200.0f;
constexpr float kMaxVertical = 5000.0f;
constexpr u32 kSequenceFly = 0xF60D3909u;

using ProjList = TListDecl<AvProjectile, i32(offsetof(AvProjectile, link))>;
ProjList s_active;
ProjList s_free;
u32 s_records = 0;
// Scratch buffer shared by all launches; ComputeArc empties it before returning, and
// AvProjShutdown frees its storage.
TArray<AvPoint3> s_profile;

bool Finite3(const float v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The arc through the ground profile; false when it cannot be flown.
bool ComputeArc(AvProjectile* p) {
    const float* s = p->start;
    const float* t = p->target;
    ASSERT(s[0] != t[0] || s[1] != t[1] || s[2] != t[2]);
    s_profile.Truncate(0);
    if (!AvWorld().sampleLineProfile(s, t, &s_profile) || s_profile.Count() == 0) {
        s_profile.Truncate(0);
        return false;
    }
    // Each sample becomes a horizontal distance from the start (x) and a height relative to it
    // (z), which reduces the flight to two dimensions.
    for (AvPoint3& q : s_profile) {
        const float dx = q.x - s[0];
        const float dy = q.y - s[1];
        q = {std::sqrt(dx * dx + dy * dy), 0.0f, q.z - s[2]};
    }
    AvPoint3& last = s_profile.Last();
    // The smaller z is the higher one, so a target below the ground ends the arc on the surface.
    last.z = std::fmin(t[2] - s[2], last.z);
    const float D = last.x;
    const float H = last.z;
    const float time = p->time;
    const float v = D / time;
    bool ok = v != 0.0f;
    float g = kBaseAccel;
    // Solves w * time + g * time * time = H for w, so the arc ends at H whatever g is. With D
    // 1000, H 0 and time 1, v is 1000 and w is -720.
    float w = H / time - time * kBaseAccel;
    if (ok && time > 0.25f) {
        // The two ends are fixed, so only the samples between them are tested. A larger g with its
        // matching w lifts the whole arc between the ends, so samples cleared earlier stay clear.
        for (u32 i = 1; i + 1 < s_profile.Count(); ++i) {
            const float d = s_profile[i].x;
            const float h = s_profile[i].z;
            const float at = d / v;
            if (w * at + g * at * at > h) {
                const float k = time * d * (d - v * time);
                if (k != 0.0f) {
                    // Finds the g whose arc just touches this sample, up to the cap. In the
                    // example, a ridge with h -300 at d 500 is reached after 0.5 s at z -180,
                    // which is too low; k is -250000, g and w become 1200 and -1200, and z there
                    // is then -300.
                    g = std::fmin(v * (time * v * h - d * H) / k, kMaxAccel);
                    w = H / time - time * g;
                }
            }
        }
    }
    s_profile.Truncate(0);
    if (!ok)
        return false;
    const float a = std::atan2(t[1] - s[1], t[0] - s[0]);
    p->velocity[0] = std::cos(a) * v;
    p->velocity[1] = std::sin(a) * v;
    p->halfAccel = g;
    p->vertical = w;
    // Place needs a horizontal part in the heading, since a purely vertical one would give its up
    // vector zero length.
    if (p->velocity[0] == 0.0f && p->velocity[1] == 0.0f)
        return false;
    // Written so that a value that is not a number fails too.
    return std::fabs(g) <= kMaxAccel && std::fabs(w) <= kMaxVertical;
}

void WarnForward(const float f[3]) {
    LogPrintfA(2, "Projectile forward: (%g,%g,%g)", double(f[0]), double(f[1]), double(f[2]));
}

void PositionAt(const AvProjectile* p, float e, float out[3]) {
    out[0] = p->start[0] + p->velocity[0] * e;
    out[1] = p->start[1] + p->velocity[1] * e;
    out[2] = p->start[2] + e * (p->halfAccel * e + p->vertical);
}

void Place(AvProjectile* p, float e) {
    float pos[3];
    PositionAt(p, e, pos);
    // The derivative of PositionAt, hence the factor 2 on halfAccel.
    float f[3] = {p->velocity[0], p->velocity[1], 2.0f * p->halfAccel * e + p->vertical};
    if (f[0] == 0.0f && f[1] == 0.0f && f[2] == 0.0f) {
        WarnForward(f);
        f[0] = f[1] = f[2] = 0.57735f;
    } else {
        AvNormalize3(f);
        ASSERT(std::isfinite(f[0]) && std::isfinite(f[1]) && std::isfinite(f[2]));
    }
    if (p->flags & AV_PROJ_BACKWARDS) {
        f[0] = -f[0];
        f[1] = -f[1];
        f[2] = -f[2];
    }
    // World up (-z) with its part along f removed, which relies on f having unit length. For level
    // flight with f (1, 0, 0), u is (0, 0, -1) and r is (0, -1, 0).
    float u[3] = {f[0] * f[2], f[1] * f[2], -f[0] * f[0] - f[1] * f[1]};
    AvNormalize3(u);
    float r[3] = {u[1] * f[2] - u[2] * f[1], u[2] * f[0] - u[0] * f[2], u[0] * f[1] - u[1] * f[0]};
    AvNormalize3(r);
    ASSERT(std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]));
    if (r[1] == 0.0f && f[1] == 0.0f && u[0] == 0.0f)
        WarnForward(f);
    // These are the second and third rows of the matrix whose columns are r, f and u, not f and u
    // themselves. Level flight as above gives forward (-1, 0, 0) and up (0, 0, -1).
    const float forward[3] = {r[1], f[1], u[1]};
    const float up[3] = {r[2], f[2], u[2]};
    AvModel().setPositionAndUp(p->model, pos, forward, up);
}

// The record becomes free for reuse, so a pointer from AvProjLaunch must not be used after the
// flight ends; it may by then belong to another projectile.
void Retire(AvProjectile* p) {
    s_active.Unlink(p);
    HandleCloseSafe(p->model);
    p->model = nullptr;
    s_free.InsertTail(p);
}

}  // namespace

AvProjectile* AvProjLaunch(const char16_t* file, const float start[3], const float target[3],
                           float time, u32 flags) {
    if (time == 0.0f || !std::isfinite(time))
        return nullptr;
    if (!AvModel().preload(file))
        return nullptr;
    // A NaN would slip through the distance test below, because both of its comparisons would be
    // false.
    if (!Finite3(start) || !Finite3(target))
        return nullptr;
    // The whole distance, so that a target straight above still flies.
    const float dx = target[0] - start[0];
    const float dy = target[1] - start[1];
    const float dz = target[2] - start[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    // Accepts distances from 12 to 5000 units, compared as squares.
    if (d2 > 2.5e7f || d2 < 144.0f)
        return nullptr;

    AvProjectile* p = s_free.Head();
    if (p) {
        s_free.Unlink(p);
    } else {
        p = static_cast<AvProjectile*>(MEMALLOC(sizeof(AvProjectile), 0));
        // The allocation is raw memory, so the link is constructed by hand; AvProjShutdown
        // destroys it by hand too.
        new (&p->link) ListLink();
        ++s_records;
    }
    p->model = AvModel().create(file, start, 2);
    for (u32 i = 0; i < 3; ++i) {
        p->start[i] = start[i];
        p->target[i] = target[i];
    }
    // A vertical shot has no heading for the arc, so the target moves by one unit on each axis.
    if (target[0] == start[0] && target[1] == start[1]) {
        for (float& c : p->target)
            c += 1.0f;
    }
    p->time = time;
    p->flags = flags;
    p->elapsed = 0;
    p->streak = 0;
    // On failure the record, even a new one, stays on the free list, so s_records does not drop.
    if (!p->model || !ComputeArc(p)) {
        HandleCloseSafe(p->model);
        p->model = nullptr;
        s_free.InsertTail(p);
        return nullptr;
    }
    AvModel().playSequence(p->model, kSequenceFly, 6);
    s_active.InsertTail(p);
    return p;
}

// The streak starts on the projectile's first step in AvProjRender, so the kind has to be set
// before that.
void AvProjSetStreak(AvProjectile* projectile, u32 kind) {
    ASSERT(projectile);
    ASSERT(kind < AV_STREAK_KINDS);
    projectile->streak = kind;
}

void AvProjRender(TArray<HGrModel>* list, float seconds) {
    for (AvProjectile* p : s_active) {
        const float previous = p->elapsed;
        p->elapsed += seconds;
        if (p->elapsed <= p->time) {
            Place(p, p->elapsed);
            AvModel().update(p->model, list, seconds, 0);
            // Runs after Place, so the model already stands on its path. A flight of 1.0 s whose
            // first step is 0.1 s gets a streak of 0.9 s.
            if (previous == 0.0f && p->streak)
                AvWorld().streakStart(p->model, p->streak, std::fmax(p->time - p->elapsed, 0.0f));
            continue;
        }
        // The sound plays where the arc ends, not where the overshoot would put the model. A
        // projectile found a second or more late, as after a long stall, goes silently.
        if (p->elapsed - p->time < 1.0f) {
            float at[3];
            PositionAt(p, p->time, at);
            AvSoundPlayModelSound(p->model, 0, at, 0);
        }
        Retire(p);
    }
}

void AvProjShutdown() {
    // Retire feeds the free list, so this loop has to run first for the next one to reach every
    // record.
    while (AvProjectile* p = s_active.Head())
        Retire(p);
    while (AvProjectile* p = s_free.Head()) {
        s_free.Unlink(p);
        p->link.~ListLink();
        MemFree(p);
        --s_records;
    }
    s_profile.Free();
}

u32 AvProjActiveCount() {
    u32 n = 0;
    for (AvProjectile* p : s_active) {
        (void)p;
        ++n;
    }
    return n;
}

u32 AvProjRecordCount() {
    return s_records;
}
