// The cinematic camera: a focus point, an orbit around it and a field of
// view, each driven by a track of timed keys; z grows downwards.
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/Log.h"
#include "Client/Cinematic/CiScript.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kDefaultFov = 1.3089969f;
constexpr float kInf = std::numeric_limits<float>::infinity();

const CiScriptNeighbours& N() {
    return CiScriptNeighboursInUse();
}

float Reduce(float a) {
    a = std::fmod(a, kTwoPi);
    if (a > kPi)
        a -= kTwoPi;
    else if (a < -kPi)
        a += kTwoPi;
    return a;
}

// Bits 3 and 4 of the mode choose the easing. Bit 4 wins when both are set, so 0x18 gives the root
// like 0x10.
u32 Ease(u32 mode) {
    switch (mode & 0x18) {
    case 0x08:
        return CI_KEY_EASE_CUBE;
    case 0x10:
    case 0x18:
        return CI_KEY_EASE_ROOT;
    default:
        return 0;
    }
}

// The fraction of the way from a (t0) to b (t1) at t, eased by b's flags.
float Fraction(float t0, float t1, u32 flags, float t) {
    // Two keys at the same time would divide by zero; the fraction 1 goes straight to b.
    float e = t1 == t0 ? 1.0f : (t - t0) / (t1 - t0);
    // The cube starts slowly and the root starts fast: halfway in time they give 0.125 and about
    // 0.794 of the way.
    if (flags & CI_KEY_EASE_CUBE)
        e = e * e * e;
    else if (flags & CI_KEY_EASE_ROOT)
        e = std::pow(e, 0.333f);
    return e;
}

float Lerp(float a, float b, float e) {
    return a + e * (b - a);
}

// Turns a key that stands for the captured orbit into an ordinary one. The code changes to 23 so
// that the values are not filled in a second time.
void Captured(const CiCinematic* c, CiOrbitKey* k) {
    k->code = 23;
    k->distance = c->capturedOrbit[0];
    k->yaw = c->capturedOrbit[1];
    k->pitch = c->capturedOrbit[2];
    k->word = c->capturedOrbitWord;
}

// Prepares two keys for a plain Lerp of the yaw. Both yaws are reduced, then b is moved by a full
// turn if needed, so that going straight from a to b turns in the wanted direction.
void ResolvePair(const CiCinematic* c, CiOrbitKey* a, CiOrbitKey* b) {
    for (CiOrbitKey* k : {a, b})
        if (k->code == 24)
            Captured(c, k);
    a->yaw = Reduce(a->yaw);
    b->yaw = Reduce(b->yaw);
    // Without a direction from the script, the shorter way round is taken.
    if (!(b->flags & (CI_KEY_DOWN | CI_KEY_UP))) {
        const bool up = (a->yaw <= b->yaw && b->yaw - a->yaw <= kPi) || (a->yaw > b->yaw && a->yaw - b->yaw > kPi);
        b->flags |= up ? CI_KEY_UP : CI_KEY_DOWN;
    }
    // From 3.0 to -3.0 the short way is up, so b becomes 3.283 and the camera turns 0.283 instead
    // of 6. A forced turn down from 1 to 2 makes b -4.283.
    if (b->flags & CI_KEY_UP) {
        if (b->yaw < a->yaw)
            b->yaw += kTwoPi;
    } else if (b->yaw > a->yaw) {
        b->yaw -= kTwoPi;
    }
    a->flags |= CI_KEY_RESOLVED;
    b->flags |= CI_KEY_RESOLVED;
}

void ResolveFov(const CiCinematic* c, CiFovKey* k) {
    if (k->flags & CI_KEY_RESOLVED)
        return;
    if (k->code == 26)
        k->fov = c->capturedFov;
    k->flags |= CI_KEY_RESOLVED;
}

// The live agent of a registered character token, or 0.
u32 LiveAgent(const CiCinematic* c, u32 token, bool* registered) {
    // The caller needs to tell two failures apart: an unknown token is logged, while a known
    // character whose agent is not live is passed over silently.
    const auto it = c->characters.find(token);
    *registered = it != c->characters.end();
    return *registered && N().agentIsLive(it->second.agent) ? it->second.agent : 0;
}

// Finds the point a focus key looks at. The current focus is put in first, so a key that cannot be
// resolved leaves the view where it is; without CI_KEY_RESOLVED it is tried again at the next
// step.
void ResolveFocus(const CiCinematic* c, CiFocusKey* k) {
    std::memcpy(k->point, c->focus, sizeof k->point);
    const u32* op = k->operand;
    bool registered = false;
    switch (k->code) {
    case 29:
    case 33:
        // Three quarters of the agent's height above its feet.
        if (const u32 agent = LiveAgent(c, op[0], &registered)) {
            N().agentPosition(agent, k->point);
            // Subtracting raises the point because z grows downwards: feet at 0 and a height of 80
            // give -60.
            k->point[2] -= 0.75f * N().agentHeight(agent);
            k->flags |= CI_KEY_RESOLVED;
        } else if (!registered) {
            LogPrintfA(2, "Character token %d unavailable for resolution", i32(op[0]));
        }
        break;
    case 30:
    case 31: {
        const auto it = c->positions.find(op[0]);
        if (it == c->positions.end()) {
            LogPrintfA(2, "Position token %d unavailable for resolution", i32(op[0]));
            break;
        }
        k->point[0] = it->second.x;
        k->point[1] = it->second.y;
        k->point[2] = it->second.z;
        // Code 30 uses the position as it is. Code 31 lifts it by the full height of the agent
        // named in the third operand, and stays unresolved until that agent is live.
        if (k->code == 30) {
            k->flags |= CI_KEY_RESOLVED;
        } else if (const u32 agent = LiveAgent(c, op[2], &registered)) {
            k->point[2] -= N().agentHeight(agent);
            k->flags |= CI_KEY_RESOLVED;
        } else if (!registered) {
            LogPrintfA(2, "Relative token %d unavailable for resolution", i32(op[2]));
        }
        break;
    }
    case 32:
        std::memcpy(k->point, c->capturedFocus, sizeof k->point);
        k->flags |= CI_KEY_RESOLVED;
        break;
    default:
        break;
    }
}

}  // namespace

// Translates a script mode into key flags. Mode 0 means a cut: the previous key holds until this
// one's time.
u32 CiKeyFlags(u32 code, u32 mode) {
    switch (code) {
    case 23:
    case 24: {
        if (mode == 0)
            return 0;
        // Bits 1 and 2 hold the turn direction. Mode 0x0A gives direction 1, so the key
        // interpolates downwards with the cube easing.
        const u32 direction = (mode >> 1) & 3;
        const u32 turn = direction == 1 ? u32(CI_KEY_DOWN) : direction >= 2 ? u32(CI_KEY_UP) : 0u;
        return CI_KEY_INTERPOLATE | turn | Ease(mode);
    }
    // Code 33 follows its agent whatever the mode says, and CI_KEY_HOLD keeps the focus from
    // gliding on to the next key.
    case 33:
        return CI_KEY_FOLLOW | CI_KEY_HOLD;
    case 29:
        return CI_KEY_FOLLOW | (mode == 0 ? 0 : CI_KEY_INTERPOLATE | Ease(mode));
    default:
        return mode == 0 ? 0 : CI_KEY_INTERPOLATE | Ease(mode);
    }
}

void CiCameraCapture(CiCinematic* c) {
    // Infinity marks a value that no listener filled in; the checks below depend on it.
    float eye[3] = {kInf, kInf, kInf}, focus[3] = {kInf, kInf, kInf}, fov = kInf;
    const CiCaptureRecord record = {eye, focus, &fov};
    N().broadcast(CI_EVENT_CAPTURE, &record);
    if (!std::isfinite(focus[0]) || !std::isfinite(focus[1]) || !std::isfinite(focus[2]))
        focus[0] = focus[1] = focus[2] = 0;
    std::memcpy(c->capturedFocus, focus, sizeof focus);
    c->capturedOrbitWord = 0;
    const float d[3] = {eye[0] - focus[0], eye[1] - focus[1], eye[2] - focus[2]};
    const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Nobody answered, or the eye stands straight above or below the focus:
    // an orbit cannot describe it.
    if (!std::isfinite(eye[0]) || (eye[0] == focus[0] && eye[1] == focus[1]) || !std::isfinite(distance) ||
        distance == 0) {
        LogPrintfA(2, "Cinematic: no game camera to capture; a default orbit is used");
        c->capturedOrbit[0] = 1000.0f;
        c->capturedOrbit[1] = 0;
        c->capturedOrbit[2] = 0;
        return;
    }
    c->capturedOrbit[0] = distance;
    // The inverse of the formula in CiCinematicGetCamera. An eye at (60, 0, -80) from the focus
    // gives distance 100, yaw 0 and pitch 0.927, positive because the eye is above.
    c->capturedOrbit[1] = Reduce(std::atan2(d[1] / distance, d[0] / distance));
    c->capturedOrbit[2] = Reduce(std::asin(-d[2] / distance));
}

// Needs at least one key in the track, and leaves the last one in place for good.
void CiCameraStepOrbit(CiCinematic* c) {
    auto& track = c->orbitTrack;
    // Drops passed keys until the front is the one in force. A key whose time equals the current
    // time counts as reached.
    while (track.size() > 1 && !(track[1].time > c->time)) {
        track.pop_front();
        const CiOrbitKey& k = track.front();
        c->orbit[0] = k.distance;
        c->orbit[1] = k.yaw;
        c->orbit[2] = k.pitch;
        c->orbitWord = k.word;
    }
    CiOrbitKey& a = track.front();
    if (!(a.flags & CI_KEY_RESOLVED)) {
        if (a.code == 24)
            Captured(c, &a);
        // The other flags describe the way towards a key, which is over for the front one, so they
        // can be overwritten.
        a.flags = CI_KEY_RESOLVED;
    }
    if (track.size() > 1 && (track[1].flags & CI_KEY_INTERPOLATE)) {
        CiOrbitKey& b = track[1];
        // Done once per pair. When b later becomes the front key, the next pair reduces its yaw
        // again, so full turns do not add up.
        if (!(a.flags & CI_KEY_RESOLVED) || !(b.flags & CI_KEY_RESOLVED))
            ResolvePair(c, &a, &b);
        const float e = Fraction(a.time, b.time, b.flags, c->time);
        c->orbit[0] = Lerp(a.distance, b.distance, e);
        c->orbit[1] = Lerp(a.yaw, b.yaw, e);
        c->orbit[2] = Lerp(a.pitch, b.pitch, e);
        // The word cannot be blended; it changes to b's as soon as the interpolation starts.
        c->orbitWord = b.word;
    } else {
        c->orbit[0] = a.distance;
        c->orbit[1] = a.yaw;
        c->orbit[2] = a.pitch;
        c->orbitWord = a.word;
    }
}

void CiCameraStepFov(CiCinematic* c) {
    auto& track = c->fovTrack;
    while (track.size() > 1 && !(track[1].time > c->time)) {
        track.pop_front();
        c->fov = track.front().fov;
    }
    CiFovKey& a = track.front();
    ResolveFov(c, &a);
    if (track.size() > 1 && (track[1].flags & CI_KEY_INTERPOLATE)) {
        CiFovKey& b = track[1];
        ResolveFov(c, &b);
        c->fov = Lerp(a.fov, b.fov, Fraction(a.time, b.time, b.flags, c->time));
    } else {
        c->fov = a.fov;
    }
    // Written as a negated range so that a NaN fails it too and gets the default.
    if (!(c->fov >= 0.5235988f && c->fov <= kPi))
        c->fov = kDefaultFov;
}

void CiCameraStepFocus(CiCinematic* c) {
    auto& track = c->focusTrack;
    while (track.size() > 1 && !(track[1].time > c->time)) {
        track.pop_front();
        CiFocusKey& k = track.front();
        // Passed keys are resolved one after another, each storing its point in c->focus, because
        // that is what ResolveFocus falls back on for the next key.
        if (!(k.flags & CI_KEY_RESOLVED))
            ResolveFocus(c, &k);
        std::memcpy(c->focus, k.point, sizeof c->focus);
    }
    CiFocusKey& a = track.front();
    // Only a key with both flags is looked up again at each step, which makes the focus stay on a
    // moving agent.
    if (!(a.flags & CI_KEY_RESOLVED) || (a.flags & (CI_KEY_FOLLOW | CI_KEY_HOLD)) == (CI_KEY_FOLLOW | CI_KEY_HOLD))
        ResolveFocus(c, &a);
    const bool next = track.size() > 1 && (track[1].flags & CI_KEY_INTERPOLATE);
    if (next && !(a.flags & CI_KEY_HOLD)) {
        CiFocusKey& b = track[1];
        // A following target is looked up at each step, so the glide ends where the agent is now.
        // Once such a key is at the front without CI_KEY_HOLD, its last point stays fixed.
        if (!(b.flags & CI_KEY_RESOLVED) || (b.flags & CI_KEY_FOLLOW))
            ResolveFocus(c, &b);
        const float e = Fraction(a.time, b.time, b.flags, c->time);
        for (u32 i = 0; i < 3; ++i)
            c->focus[i] = Lerp(a.point[i], b.point[i], e);
    } else {
        std::memcpy(c->focus, a.point, sizeof c->focus);
    }
    if (next)
        c->flags |= CI_FLAG_FOCUS_MOVING;
    else
        c->flags &= ~u32(CI_FLAG_FOCUS_MOVING);
}

// Turns focus, distance, yaw and pitch into a camera position. It adds its bit to flags without
// clearing them, so the caller has to set them first.
void CiCinematicGetCamera(CiCinematic* c, float position[3], float focus[3], float* fov, u32* flags) {
    std::memcpy(focus, c->focus, 3 * sizeof(float));
    const float d = c->orbit[0], yaw = c->orbit[1], pitch = c->orbit[2];
    const float p[3] = {c->focus[0] + d * std::cos(pitch) * std::cos(yaw),
                        c->focus[1] + d * std::cos(pitch) * std::sin(yaw),
                        c->focus[2] - d * std::sin(pitch) - c->heightOffset};
    if (d == 0 || !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
        // No camera is defined here: the last valid one stays.
        if (!c->zeroDistanceLogged) {
            c->zeroDistanceLogged = true;
            LogPrintfA(2,
                       "Cinematic Camera: mission=%d, t=%g, lookAt=(%g,%g,%g) cam=(%g,%g,%d) "
                       "lookAtStart=(%g,%g,%g), flags=%x",
                       i32(N().mapId()), double(c->time), double(c->focus[0]), double(c->focus[1]),
                       double(c->focus[2]), double(yaw), double(pitch), i32(c->orbitWord), double(c->capturedFocus[0]),
                       double(c->capturedFocus[1]), double(c->capturedFocus[2]), c->flags);
        }
        // Before any valid position exists, the focus itself is given out so that position is
        // always written.
        std::memcpy(position, c->cameraValid ? c->lastCamera : c->focus, 3 * sizeof(float));
    } else {
        std::memcpy(position, p, sizeof p);
        std::memcpy(c->lastCamera, p, sizeof p);
        c->cameraValid = true;
    }
    const float f = c->fov;
    *fov = (f >= 0.5235988f && f <= 2.3561945f) ? f : kDefaultFov;
    if (c->flags & CI_FLAG_FOCUS_MOVING)
        *flags |= 2;
}
