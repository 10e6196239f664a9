/*
 * Turns key, mouse and click events into fields of one shared record, g_walk, and reaches timers,
 * camera and character through the replaceable table g_n. GmWalkBegin has to name an agent first;
 * without one the key, mouse and walk-order handlers leave the movement state alone. Held keys and
 * mouse buttons mostly set flags for the walking step to read, while a ground click or point order
 * runs a zero-length step at once and then sends a target. GmWalkStepNow raises the step-pending
 * option, and the next key press or mouse walk drops it again.
 */
#include "Ui/Game/GmWalk.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Time.h"
#include "Client/Char/ChCliRequest.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapQuery.h"
#include "Ui/Game/GmCam.h"
#include "Ui/PartyAgents/Agents/GmWalkStep.h"

namespace {

// Compared with a squared distance: the shortest move that counts is about 0.032, the root of
// 0.001, in the units of the points passed in.
constexpr float kMouseMoveMin = 0.001f;
constexpr u32 kLocationList = 1;
constexpr u32 kWalkKeys[] = {GM_WALK_STRAFE_A, GM_WALK_STRAFE_B, GM_WALK_TURN_A,  GM_WALK_TURN_B,
                             GM_WALK_BACKWARD, GM_WALK_AUTORUN,  GM_WALK_FORWARD, GM_WALK_TURN_AROUND};
constexpr u32 kHotkeyFlags = 4;

// An action can have several keys, so the search goes on from position until one of them is down
// or none is left.
bool ActionHeld(u32 action) {
    u32 position = 0, key = 0;
    while (FrKeyFindKeyForAction(action, &position, &key))
        if (FrKeyIsDown(key))
            return true;
    return false;
}

bool MissionLocation(u32 index, float out[2]) {
    const MissionPoint* p = MapIsLoaded() ? MapGetMissionPoint(kLocationList, index) : nullptr;
    if (!p)
        return false;
    out[0] = p->x;
    out[1] = p->y;
    return true;
}

void Step(GmWalkState*, float seconds) {
    GmWalkStep(seconds);
}

// Filled by position, so the order must follow the fields of GmWalkNeighbours. walkTo and
// walkToDirect share a signature, as do stopWalking and stepReset; swapping either pair would
// still compile.
const GmWalkNeighbours kDefaults = {
    TimeGetMs,
    EvtSetTimer,
    EvtKillTimer,
    ActionHeld,
    FrFrameAddHotkey,
    GmCamSetRequest,
    GrTransUnproject,
    MapRayHit,
    ChCliMoveToPoint,
    ChCliRequest76,
    ChCliReportPosition,
    ChCliTurnControlled,
    AvPlaceGroundMarker,
    MissionLocation,
    Step,
    GmWalkStepReset,
};
const GmWalkNeighbours* g_n = &kDefaults;

// lastTarget cannot stay zeroed: it would equal a real target at 0, 0 on plane 0, and
// GmWalkSetTarget would drop that order as a repeat.
GmWalkState g_walk = [] {
    GmWalkState s{};
    s.lastTarget = AgentPosNone();
    return s;
}();

// Zero means "none" in mouseStart and turnAroundTime, so a clock reading of 0 is stored as 1.
u32 Now() {
    const u32 t = g_n->nowMs();
    return t ? t : 1;
}

void Arm(u32 slot) {
    g_n->setTimer(GmWalkDoubleTapExpired, slot, GM_WALK_DOUBLE_TAP_SECONDS);
}

void Disarm(u32 slot) {
    g_n->killTimer(GmWalkDoubleTapExpired, slot);
    g_walk.doubleTap[slot] = 0;
}

// The backward slot is emptied even when a mouse walk then refuses the turn, so the next backward
// press counts as a first tap again.
void TurnAround() {
    if (g_walk.doubleTap[2])
        Disarm(2);
    if (g_walk.mouseWalk & GM_WALK_MOUSE_ANY)
        return;
    g_walk.turnAround = 1;
    g_walk.turnAroundTime = Now();
}

void ClearTurnAround() {
    g_walk.turnAround = 0;
    g_walk.turnAroundTime = 0;
}

// Acts only on a noted request, so a track request that someone else placed with the camera is
// left standing.
void WithdrawTrack() {
    if (!g_walk.trackRequest)
        return;
    g_walk.trackRequest = 0;
    g_n->cameraRequest(CAM_REQ_TRACK, 0);
}

// The ground point under a screen point, along the view ray.
bool GroundUnder(const float s[2], AgentPos* out) {
    float nearPoint[3], farPoint[3];
    g_n->unproject(false, s[0], s[1], nearPoint);
    g_n->unproject(true, s[0], s[1], farPoint);
    const Vec3 d = {farPoint[0] - nearPoint[0], farPoint[1] - nearPoint[1], farPoint[2] - nearPoint[2]};
    // The negated test also refuses a NaN length. Without it a zero vector would be normalised and
    // sent on as a direction.
    if (!(d.x * d.x + d.y * d.y + d.z * d.z > 0.0f))
        return false;  // no view yet: no ray
    Vec3 unit;
    Vec3UnitRsqrt(&unit, d);
    const float direction[3] = {unit.x, unit.y, unit.z};
    float hit[3];
    u32 plane = 0;
    if (!g_n->rayHit(nearPoint, direction, hit, &plane))
        return false;
    *out = AgentPos{hit[0], hit[1], plane, nullptr};
    return true;
}

}  // namespace

const GmWalkNeighbours* GmWalkDefaultNeighbours() {
    return &kDefaults;
}

void GmWalkSetNeighbours(const GmWalkNeighbours* neighbours) {
    g_n = neighbours ? neighbours : &kDefaults;
}

GmWalkState* GmWalkGetState() {
    return &g_walk;
}

// The reset comes first, while the record still says which camera requests must be withdrawn.
// Options and the last target survive it; only GmWalkEnd clears those.
void GmWalkBegin(AgentId agent) {
    GmWalkReset();
    g_walk.agent = agent;
}

void GmWalkEnd() {
    GmWalkReset();
    g_walk.options = 0;
    g_walk.agent = 0;
    // A target of the map that ended must not swallow the same point's
    // click in the next one.
    g_walk.lastTarget = AgentPosNone();
}

// Stops all held input but keeps the agent, so it also serves in the middle of a map. Timers of
// the slots are left running; when they expire they write the 0 that is already there.
void GmWalkReset() {
    GmWalkState& w = g_walk;
    w.autorun = w.forward = w.backward = 0;
    w.strafeA = w.strafeB = w.turnA = w.turnB = 0;
    for (i32& slot : w.doubleTap)
        slot = 0;
    ClearTurnAround();
    if (w.behindRequest) {
        g_n->cameraRequest(CAM_REQ_BEHIND, 0);
        w.behindRequest = 0;
    }
    w.mousePoint[0] = w.mousePoint[1] = 0;
    w.mouseWalk = 0;
    w.mouseStart = 0;
    WithdrawTrack();
    g_n->stepReset();
}

void GmWalkSetDoubleTap(bool on) {
    if (on) {
        g_walk.options |= GM_WALK_OPT_DOUBLE_TAP;
        return;
    }
    // Timers still running find the option off in GmWalkDoubleTapExpired and leave the slots
    // alone.
    g_walk.options &= ~GM_WALK_OPT_DOUBLE_TAP;
    for (i32& slot : g_walk.doubleTap)
        slot = 0;
}

void GmWalkRegisterKeys(FrHandle frame) {
    for (u32 code : kWalkKeys)
        g_n->addHotkey(frame, code, kHotkeyFlags);
}

// Opposite directions exclude each other: the last key pressed wins, and GmWalkKeyUp gives the
// other one back if it is still held.
void GmWalkKeyDown(u32 command, u32* handled) {
    GmWalkState& w = g_walk;
    bool known = true;
    switch (command) {
    case GM_WALK_STRAFE_A:
    case GM_WALK_STRAFE_B:
    case GM_WALK_TURN_A:
    case GM_WALK_TURN_B:
    case GM_WALK_BACKWARD:
    case GM_WALK_FORWARD:
    case GM_WALK_TURN_AROUND:
    case GM_WALK_AUTORUN:
        break;
    default:
        known = false;
    }
    *handled = known ? 1 : 0;
    // A movement command is reported as handled even without an agent, although nothing changes
    // then.
    if (!known || !w.agent)
        return;
    const bool doubleTap = w.options & GM_WALK_OPT_DOUBLE_TAP;
    switch (command) {
    case GM_WALK_STRAFE_A:
        w.strafeA = 1;
        w.strafeB = 0;
        break;
    case GM_WALK_STRAFE_B:
        w.strafeB = 1;
        w.strafeA = 0;
        break;
    case GM_WALK_TURN_A:
        w.turnA = 1;
        w.turnB = 0;
        break;
    case GM_WALK_TURN_B:
        w.turnB = 1;
        w.turnA = 0;
        break;
    case GM_WALK_BACKWARD:
        // The second tap requests the turn and does not set backward, so the character does not
        // also start walking backwards.
        if (doubleTap && w.doubleTap[2]) {
            TurnAround();
            break;
        }
        if (doubleTap) {
            w.doubleTap[2] = 1;
            Arm(2);
        }
        w.backward = 1;
        w.autorun = w.forward = 0;
        break;
    case GM_WALK_FORWARD:
        // Tap, release and tap within 0.2 s: the first press sets forward and fills slot 1, the
        // release clears only forward, and the second press switches to autorun. A third press
        // finds the slot empty and walks normally, which ends autorun.
        if (doubleTap && w.doubleTap[1]) {
            g_n->killTimer(GmWalkDoubleTapExpired, 1);
            w.autorun = 1;
            w.forward = w.backward = 0;
        } else {
            if (doubleTap)
                Arm(1);
            w.forward = 1;
            w.autorun = w.backward = 0;
        }
        // Flipping serves both branches: a first tap fills the slot, a second one empties it.
        if (doubleTap)
            w.doubleTap[1] = !w.doubleTap[1];
        break;
    case GM_WALK_TURN_AROUND:
        TurnAround();
        break;
    case GM_WALK_AUTORUN:
        w.autorun = !w.autorun;
        w.forward = w.backward = 0;
        break;
    }
    w.options &= ~GM_WALK_OPT_STEP_PENDING;
}

// Example: hold strafe A, then press B, and A's flag drops to 0. Releasing B asks whether a key
// for A is still down and, if so, sets A again without a new key press.
void GmWalkKeyUp(u32 command, u32* handled) {
    GmWalkState& w = g_walk;
    i32 *released = nullptr, *partner = nullptr;
    u32 partnerAction = 0;
    switch (command) {
    case GM_WALK_STRAFE_A:
        released = &w.strafeA, partner = &w.strafeB, partnerAction = GM_WALK_STRAFE_B;
        break;
    case GM_WALK_STRAFE_B:
        released = &w.strafeB, partner = &w.strafeA, partnerAction = GM_WALK_STRAFE_A;
        break;
    case GM_WALK_TURN_A:
        released = &w.turnA, partner = &w.turnB, partnerAction = GM_WALK_TURN_B;
        break;
    case GM_WALK_TURN_B:
        released = &w.turnB, partner = &w.turnA, partnerAction = GM_WALK_TURN_A;
        break;
    case GM_WALK_BACKWARD:
        released = &w.backward, partner = &w.forward, partnerAction = GM_WALK_FORWARD;
        break;
    case GM_WALK_FORWARD:
        released = &w.forward, partner = &w.backward, partnerAction = GM_WALK_BACKWARD;
        break;
    // Autorun and turn-around end up here: they act on the press alone, so their release is
    // reported as not handled.
    default:
        *handled = 0;
        return;
    }
    *handled = 1;
    if (!w.agent)
        return;
    *released = 0;
    *partner = g_n->actionHeld(partnerAction) ? 1 : 0;
}

void GmWalkAutorunOff() {
    g_walk.autorun = 0;
}

// Passes on changes only, so repeating the same input every frame costs no further calls.
void GmWalkSetTurn(float input) {
    if (input == g_walk.turnInput)
        return;
    g_walk.turnInput = input;
    g_n->setTurnInput(input);
}

// The option is set before the step runs, so the step can see that it was called out of turn; zero
// seconds means no time passes.
void GmWalkStepNow() {
    if (!g_walk.agent)
        return;
    g_walk.options |= GM_WALK_OPT_STEP_PENDING;
    g_walk.autorun = 0;
    g_n->step(&g_walk, 0.0f);
}

// The mouse walk is recorded before the ground is looked up, so it starts even when the ray hits
// nothing; only the marker and the order are left out then.
void GmWalkClickGround(const float s[2]) {
    GmWalkState& w = g_walk;
    if (!w.agent)
        return;
    GmWalkStepNow();
    w.options &= ~GM_WALK_OPT_STEP_PENDING;
    w.mouseWalk |= GM_WALK_MOUSE_ACTIVE;
    w.mousePoint[0] = s[0];
    w.mousePoint[1] = s[1];
    w.mouseStart = Now();
    ClearTurnAround();
    w.autorun = 0;
    AgentPos target;
    if (!GroundUnder(s, &target))
        return;
    g_n->showWalkMarker(target);
    GmWalkSetTarget(target);
}

// Begins a mouse walk without a point. mouseStart stays 0 until GmWalkMouseMove sees real movement
// and starts the clock.
void GmWalkMouseHold() {
    GmWalkState& w = g_walk;
    if (!w.agent)
        return;
    w.options &= ~GM_WALK_OPT_STEP_PENDING;
    w.mouseWalk |= GM_WALK_MOUSE_ACTIVE;
    w.mousePoint[0] = w.mousePoint[1] = 0;
    w.mouseStart = 0;
    ClearTurnAround();
    w.autorun = 0;
}

void GmWalkMouseMove(const float s[2]) {
    GmWalkState& w = g_walk;
    if (!w.agent)
        return;
    const float dx = s[0] - w.mousePoint[0], dy = s[1] - w.mousePoint[1];
    if (!(dx * dx + dy * dy >= kMouseMoveMin))
        return;
    // The point is stored even when no mouse walk is active, so later moves are measured from the
    // latest position.
    w.mousePoint[0] = s[0];
    w.mousePoint[1] = s[1];
    if (!(w.mouseWalk & GM_WALK_MOUSE_ACTIVE))
        return;
    if (w.mouseStart == 0)
        w.mouseStart = Now();
    w.options &= ~GM_WALK_OPT_STEP_PENDING;
    w.autorun = 0;
}

void GmWalkSetMouseButtons(u32 buttons, bool force) {
    GmWalkState& w = g_walk;
    if (!w.agent)
        return;
    // Only the two button bits are replaced; the active bit belongs to the click, hold and release
    // handlers.
    w.mouseWalk = (w.mouseWalk & GM_WALK_MOUSE_ACTIVE) | (buttons & (GM_WALK_MOUSE_BUTTON_A | GM_WALK_MOUSE_BUTTON_B));
    if (force)
        w.options &= ~GM_WALK_OPT_STEP_PENDING;
    else if (w.options & GM_WALK_OPT_STEP_PENDING)
        return;
    // Taking over with a mouse button ends tracking and also stops the walk to the earlier target.
    if ((w.mouseWalk & (GM_WALK_MOUSE_BUTTON_A | GM_WALK_MOUSE_BUTTON_B)) && w.trackRequest) {
        WithdrawTrack();
        GmWalkClearTarget();
    }
}

void GmWalkMouseRelease() {
    GmWalkState& w = g_walk;
    if (!w.agent)
        return;
    w.mousePoint[0] = w.mousePoint[1] = 0;
    w.mouseWalk &= ~GM_WALK_MOUSE_ACTIVE;
    w.mouseStart = 0;
    // While a step is pending the track request stays, so releasing the mouse does not cancel what
    // that step set up.
    if (!(w.options & GM_WALK_OPT_STEP_PENDING))
        WithdrawTrack();
}

void GmWalkToPoint(const AgentPos& point) {
    if (!g_walk.agent)
        return;
    GmWalkStepNow();
    GmWalkSetTarget(point);
}

// An order for the same x, y and plane as the last one is not sent again. GmWalkClearTarget
// forgets the last point, so the same spot can be ordered afresh.
void GmWalkSetTarget(const AgentPos& p) {
    AgentPos& last = g_walk.lastTarget;
    if (!g_walk.agent || (p.x == last.x && p.y == last.y && p.plane == last.plane))
        return;
    last = p;
    g_n->walkTo(p);
}

void GmWalkClearTarget() {
    g_walk.lastTarget = AgentPosNone();
    g_n->stopWalking();
}

// Goes round GmWalkSetTarget: the point is not remembered, and repeats are sent each time.
void GmWalkDevToMouse(const float s[2]) {
    if (!g_walk.agent)
        return;
    AgentPos target;
    if (GroundUnder(s, &target))
        g_n->walkToDirect(target);
}

void GmWalkDevToLocation(u32 index) {
    if (!g_walk.agent)
        return;
    float p[2];
    if (!g_n->location(index, p)) {
        LogPrintfA(2, "GmWalk: the map has no location %u", index);
        return;
    }
    // Locations carry only x and y, so plane 0 is assumed.
    g_n->walkToDirect(AgentPos{p[0], p[1], 0, nullptr});
}

void GmWalkDoubleTapExpired(EvtCallRecord*, const void* payload) {
    u32 slot;
    // The payload is the slot number given to setTimer, copied out bytewise so that its alignment
    // does not matter.
    std::memcpy(&slot, payload, sizeof slot);
    ASSERT(slot < GM_WALK_DOUBLE_TAP_SLOTS);
    if (g_walk.options & GM_WALK_OPT_DOUBLE_TAP)
        g_walk.doubleTap[slot] = 0;
}
