/*
 * Moves the controlled agent once per frame from the held keys and mouse state. GmWalkStep reads
 * the agent's position and facing, then takes one of three paths: aiming at the mouse point,
 * turning to face the camera, or keyboard walking. All three send moves through GmWalkSendMove,
 * which works out a destination ahead of the agent and drops repeats. The last destination, send
 * time and inputs stay in g_m between frames, so that a steady walk is not sent again each time.
 * The step ends by switching the behind-the-agent camera request on or off.
 */
#include "Ui/PartyAgents/Agents/GmWalkStep.h"

#include <cmath>
#include <limits>

#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Time.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Map/MapQuery.h"
#include "Ui/Game/GmCam.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// 120 degrees per second.
constexpr float kTurnSpeed = 2.0943952f;  // rad/s at full input
constexpr float kWalkDistance = 768.0f;
constexpr float kFaceDistance = 2.0f;
constexpr float kMinSquared = 0.001f;  // shorter directions have no heading
constexpr float kNear = 65536.0f;      // within 256 units: send every frame
// A squared distance between two unit vectors, equal to 2 - 2cos(angle): 0.0003 is about 1 degree.
constexpr float kDrift = 0.0003f;
constexpr u32 kFirstAim = 750, kNextAim = 250, kPredictAfter = 49, kTurnAroundMs = 500;

const GmWalkStepNeighbours kDefaults = {
    TimeGetMs,
    AvAgentIsLive,
    AgentGetPosition,
    AvGetAgentVelocity,
    ChCliGetControlledFacing,
    ChCliSetControlledFacing,
    ChCliControlledFlag0,
    ChCliMoveDirection,
    ChCliReportPosition,
    [](float out[2]) {
        const Vec3 v = GmCamGetLookVector(true);
        out[0] = v.x;
        out[1] = v.y;
    },
    GmCamIsFreeLook,
    GmCamNoteKeyTurn,
    GmCamSetRequest,
    GrTransUnproject,
    MapRayHit,
};
const GmWalkStepNeighbours* g_n = &kDefaults;

GmWalkStepMemory g_m = {0, 0, 0, 0, kInf, kInf, 0, 0};

// Unit length by the fast reciprocal square root; false (and nothing
// written) for a direction too short to have one.
bool Unit(const float in[2], float out[2]) {
    float r = in[0] * in[0] + in[1] * in[1];
    // Written as a negated test so that NaN fails too. The finite test turns away an infinite
    // destination, such as the one Stop leaves behind.
    if (!(r > kMinSquared) || !std::isfinite(r))
        return false;
    MathFastRsqrt(&r);
    out[0] = in[0] * r;
    out[1] = in[1] * r;
    return true;
}

// |k - unit(destination - position)|²; the zero vector stands for a
// destination at the position.
float Drift(const float k[2], const AgentPos& p) {
    // For a unit k the result runs from 0 (same heading) over 1 (no usable destination, as after
    // Stop) to 4 (opposite heading).
    const float toDest[2] = {g_m.destX - p.x, g_m.destY - p.y};
    float u[2] = {0, 0};
    Unit(toDest, u);
    const float d[2] = {k[0] - u[0], k[1] - u[1]};
    return d[0] * d[0] + d[1] * d[1];
}

// Forgetting the destination matters as much as the stop itself: otherwise GmWalkSendMove could
// take the next move to the same point for a repeat and drop it.
void Stop() {
    g_m.destX = g_m.destY = kInf;
    g_m.destStored = 0;
    g_n->stop();
}

// Casts a ray through the mouse point from the near to the far plane and walks toward the spot
// where it meets the map. The agent is sent 768 units in that direction, not to the spot itself.
// While frozen no move goes out, but the camera request and the timer carry on.
void MouseAim(GmWalkState& w, const AgentPos& p, bool frozen, u32 now) {
    if (!frozen) {
        float nearPoint[3], farPoint[3];
        g_n->unproject(false, w.mousePoint[0], w.mousePoint[1], nearPoint);
        g_n->unproject(true, w.mousePoint[0], w.mousePoint[1], farPoint);
        const Vec3 d = {farPoint[0] - nearPoint[0], farPoint[1] - nearPoint[1], farPoint[2] - nearPoint[2]};
        if (d.x * d.x + d.y * d.y + d.z * d.z > 0.0f) {
            Vec3 u;
            Vec3UnitRsqrt(&u, d);
            const float direction[3] = {u.x, u.y, u.z};
            float hit[3];
            u32 plane = 0;
            if (g_n->rayHit(nearPoint, direction, hit, &plane)) {
                const float toHit[2] = {hit[0] - p.x, hit[1] - p.y};
                GmWalkSendMove(p, toHit, kWalkDistance, 1, 0, true);
            }
        }
    }
    if (!w.trackRequest)
        g_n->cameraRequest(CAM_REQ_TRACK, 1);
    w.trackRequest = 1;
    // 0 means that no mouse walk is being timed, so a clock reading of 0 is stored as 1.
    w.mouseStart = now ? now : 1;
}

// Runs once per request, since turnAround is cleared first. The heading is the reverse of the
// camera's look on the ground plane, and the move is just 2 units long, so the agent turns with
// hardly a step.
void FaceCamera(GmWalkState& w, const AgentPos& p) {
    w.turnAround = 0;
    float look[2], heading[2];
    g_n->lookVector(look);
    GmWalkSetTurn(0.0f);
    const float back[2] = {-look[0], -look[1]};
    if (!Unit(back, heading))
        return;  // no ground-plane view: nothing to face
    GmWalkSendMove(p, heading, kFaceDistance, 1, 0, true);
    g_n->setFacing(heading);
}

// Keyboard walking; false when nothing was held now or before (the step
// ends without the camera update).
bool Keys(GmWalkState& w, const AgentPos& p, float facing[2], bool frozen, float seconds, u32 now, bool* moving) {
    const bool freeLook = g_n->freeLook();
    const bool strafeMod = (w.mouseWalk & GM_WALK_MOUSE_BUTTON_B) && !freeLook;
    // Forward and backward together cancel to 0, also with autorun on. The mouse counts as forward
    // when both bits of 0x5 are set.
    const i32 m = ((w.autorun || w.forward || (w.mouseWalk & 0x5) == 0x5) ? 1 : 0) - (w.backward ? 1 : 0);
    i32 v = (w.strafeB ? 1 : 0) - (w.strafeA ? 1 : 0);
    float l = 0;
    if (strafeMod) {
        v += (w.turnB ? 1 : 0) - (w.turnA ? 1 : 0);
    } else {
        float vel[3] = {0, 0, 0};
        g_n->velocity(w.agent, vel);
        const bool drifting = vel[0] != 0 || vel[1] != 0 || vel[2] != 0;
        // With no walk or strafe input, turning waits until the agent has no velocity left and the
        // movement flag's bit 0 is clear.
        if (!(m == 0 && v == 0 && (drifting || (g_n->movementFlag() & 1))))
            l = float((w.turnA ? 1 : 0) - (w.turnB ? 1 : 0));
    }
    // The previous inputs are part of the test so that the frame after a release still runs; that
    // frame sends the stop and lets the caller drop the camera request.
    if (m == 0 && v == 0 && l == 0 && g_m.prevForward == 0 && g_m.prevStrafe == 0 && g_m.prevTurn == 0)
        return false;
    if (l != 0 && g_m.prevTurn == 0)
        g_n->noteKeyTurn();
    *moving = m || v || l != 0;
    // At the start of a walk the agent takes the camera's ground heading, so forward leads away
    // from the viewer. Once behindRequest is set, the agent keeps its own facing and the keys turn
    // it.
    if (!frozen && (m || v) && !w.behindRequest && !freeLook) {
        float look[2], unit[2];
        g_n->lookVector(look);
        if (Unit(look, unit)) {
            facing[0] = unit[0];
            facing[1] = unit[1];
            g_n->setFacing(facing);
        }
    }
    if (l == 0) {
        g_m.turnHeld = 0;
    } else if (m == 0 && v == 0) {
        // A turn begun on the spot runs at full speed, and infinity keeps it there if walking
        // starts while the key is held.
        g_m.turnHeld = kInf;
    } else {
        // Turning while walking builds up: 51 degrees per second for the first half second, then
        // about 68, about 90 after 0.75 s, and the full 120 from 1 s.
        if (g_m.turnHeld < 0.5f)
            l *= 0.425f;
        else if (g_m.turnHeld < 0.75f)
            l *= 0.565f;
        else if (g_m.turnHeld < 1.0f)
            l *= 0.752f;
        g_m.turnHeld += seconds;
    }
    if (!frozen && l != 0) {
        const float angle = std::atan2(facing[1], facing[0]) + l * seconds * kTurnSpeed;
        facing[0] = std::cos(angle);
        facing[1] = std::sin(angle);
        g_n->setFacing(facing);
    }
    const float h[2] = {facing[0], facing[1]};
    const float f[2] = {float(m) * h[0], float(m) * h[1]};
    // The facing turned a quarter clockwise: facing (1, 0) with v = 1 gives (0, -1).
    const float s[2] = {float(v) * h[1], -float(v) * h[0]};
    float k[2];
    if (m == 0) {
        k[0] = s[0], k[1] = s[1];
    } else if (v == 0) {
        k[0] = f[0], k[1] = f[1];
    } else {
        // Forward counts double against strafe. Facing (1, 0) with v = 1 gives (2, -1), about 27
        // degrees off the facing, while backward with strafe gives an even 45.
        const float w2 = m > 0 ? 2.0f : 1.0f;
        const float sum[2] = {w2 * f[0] + s[0], w2 * f[1] + s[1]};
        if (!Unit(sum, k))
            k[0] = k[1] = 0;
    }
    if (!frozen) {
        // l is compared after the scaling above, so the step from 0.425 to 0.565 counts as a
        // change and sends the move again.
        const bool turnChanged = l != w.turnInput;
        bool send;
        if (m == g_m.prevForward && v == g_m.prevStrafe && !(g_m.prevTurn != 0 && l == 0)) {
            if (m == 0 && v == 0) {
                send = false;
            } else if (turnChanged) {
                send = true;
            } else {
                const float dx = g_m.destX - p.x, dy = g_m.destY - p.y;
                // Far from the destination, resends are held back by time and angle. Closer than
                // 256 units a new one goes out at once, so the agent does not arrive and halt
                // while the key is held.
                if (dx * dx + dy * dy >= kNear) {
                    const float toDest[2] = {dx, dy};
                    float u[2] = {0, 0};
                    Unit(toDest, u);
                    const float d[2] = {k[0] - u[0], k[1] - u[1]};
                    send = GmWalkShouldResend(now - g_m.lastSend, d) != 0;
                } else {
                    send = true;
                }
            }
        } else {
            send = true;
        }
        if (turnChanged)
            GmWalkSetTurn(l);
        if (send) {
            if (m == 0 && v == 0)
                Stop();
            else
                GmWalkSendMove(p, k, kWalkDistance, m, v, true);
        } else if ((m || v) && now - g_m.lastSend > kPredictAfter && Drift(k, p) >= kDrift) {
            // Between sends the heading is corrected with store false: the stored destination and
            // lastSend stay as they were, so the next real send is still judged against the last
            // one.
            GmWalkSendMove(p, k, kWalkDistance, m, v, false);
        }
        if (turnChanged || send)
            g_m.lastSend = now;
    }
    g_m.prevForward = m;
    g_m.prevStrafe = v;
    g_m.prevTurn = l;
    return true;
}

}  // namespace

const GmWalkStepNeighbours* GmWalkStepDefaultNeighbours() {
    return &kDefaults;
}

void GmWalkStepSetNeighbours(const GmWalkStepNeighbours* neighbours) {
    g_n = neighbours ? neighbours : &kDefaults;
}

const GmWalkStepMemory* GmWalkStepGetMemory() {
    return &g_m;
}

void GmWalkStepReset() {
    g_m = GmWalkStepMemory{0, 0, 0, 0, kInf, kInf, 0, 0};
}

// For unit vectors 0.268 is about 30 degrees and kDrift about 1. Under 250 ms nothing is resent,
// up to 500 ms only a sharp change is, and after that nearly any change.
u32 GmWalkShouldResend(u32 sinceMs, const float d[2]) {
    const float q = d[0] * d[0] + d[1] * d[1];
    if (sinceMs < 250)
        return 0;
    if (sinceMs < 500)
        return q >= 0.268f ? 1 : 0;
    return q >= kDrift ? 1 : 0;
}

void GmWalkSendMove(const AgentPos& p, const float direction[2], float distance, i32 forward, i32 strafe,
                    bool store) {
    float u[2];
    if (!Unit(direction, u))
        return;  // no direction: the stored destination stays
    // The length of direction does not matter: from (100, 50) with direction (3, 0) and distance
    // 768 the destination is (868, 50).
    const float tx = p.x + u[0] * distance, ty = p.y + u[1] * distance;
    if (tx == g_m.destX && ty == g_m.destY && g_m.destStored == -1)
        return;
    if (store) {
        g_m.destX = tx;
        g_m.destY = ty;
        g_m.destStored = -1;
    }
    g_n->move(u, float(forward), distance, float(strafe), store ? 1 : 0);
}

void GmWalkStep(float seconds) {
    GmWalkState& w = *GmWalkGetState();
    const u32 now = g_n->nowMs();
    if (!w.agent || !g_n->isLive(w.agent))
        return;
    const AgentPos p = g_n->position(w.agent);
    float facing[2];
    g_n->getFacing(facing);
    const bool frozen = w.options & GM_WALK_OPT_STEP_PENDING;
    bool moving = false;
    const bool mouseAlone = (w.mouseWalk & GM_WALK_MOUSE_ACTIVE) &&
                            !(w.mouseWalk & (GM_WALK_MOUSE_BUTTON_A | GM_WALK_MOUSE_BUTTON_B)) && w.mouseStart;
    if (mouseAlone) {
        const u32 since = now - w.mouseStart;
        // The first aim waits 750 ms. MouseAim then restarts mouseStart and sets trackRequest, so
        // later ones follow at 250 ms: a start at 1000 aims at 1750 and 2000.
        if (since >= kFirstAim || (w.trackRequest && since >= kNextAim))
            MouseAim(w, p, frozen, now);
    } else if (w.turnAround) {
        FaceCamera(w, p);
    } else if (!Keys(w, p, facing, frozen, seconds, now, &moving)) {
        return;
    }
    if (w.turnAroundTime) {
        if (now - w.turnAroundTime < kTurnAroundMs)
            moving = true;
        else
            w.turnAroundTime = 0;
    }
    // The request is sent just when moving differs from the state kept in behindRequest, not on
    // each frame.
    if (moving && !w.behindRequest)
        g_n->cameraRequest(CAM_REQ_BEHIND, 1);
    else if (!moving && w.behindRequest)
        g_n->cameraRequest(CAM_REQ_BEHIND, 0);
    w.behindRequest = moving ? 1 : 0;
}
