/*
 * Answers the other subsystems' questions about an agent and takes their orders, all by id. The
 * displayed copy is found through Shown, and position and direction are worked out for that set's
 * current time. An order checks its arguments, stores the caller's cookie in the copy where there
 * is one, and then runs the motion function that takes an AgAgent pointer.
 */
#include "Engine/Agent/AgApi.h"

#include <cmath>

#include "Base/rtl/Assert.h"
#include "Engine/Agent/AgHooks.h"
#include "Engine/Agent/AgMotion.h"
#include "Engine/Agent/AgTrack.h"
#include "Engine/Agent/AgWorld.h"

namespace {

constexpr float kPi = 3.1415927f;

// The edges count as inside. A NaN fails the comparisons and so counts as outside.
bool InWorld(const AgWorld* w, float x, float y) {
    const float* b = w->bounds;
    return b[0] <= x && x <= b[2] && b[1] <= y && y <= b[3];
}

AgAgent* Shown(AgentId id) {
    AgAgent* a = AgWorldFindAgent(AgWorldGet(), AG_SET_DISPLAYED, id);
    ASSERT_MSG(a, "Agent API: no displayed copy of the id");
    return a;
}

u32 ShownTime() {
    return AgWorldGet()->sets[AG_SET_DISPLAYED].timer.now;
}

}  // namespace

void AgSuppressSyncReports() {
    AgWorldGet()->suppressSyncReports = 1;
}

AgentPos AgentGetPosition(AgentId id) {
    const AgAgent* a = Shown(id);
    const AgentPos p = AgHooksInUse()->positionAt(a, ShownTime());
    ASSERT_MSG(InWorld(AgWorldGet(), p.x, p.y), "AgentGetPosition: outside the world");
    return p;
}

void AgentGetPosition2d(AgentId id, float out[2]) {
    const AgentPos p = AgentGetPosition(id);
    out[0] = p.x;
    out[1] = p.y;
}

void AgentGetDirection(AgentId id, float out[2]) {
    AgentDirectionAt(Shown(id), ShownTime(), out);
}

void AgentGetVelocity(AgentId id, float out[2]) {
    const AgAgent* a = Shown(id);
    out[0] = a->velocity[0];
    out[1] = a->velocity[1];
}

u32 AgentGetCreateWord(AgentId id) {
    return Shown(id)->createWord;
}

u32 AgentGetKindAndObject(AgentId id, u32* kind, void** object) {
    ASSERT(kind && object);
    const AgWorld* w = AgWorldGet();
    const AgAgent* a = AgWorldFindAgent(w, AG_SET_SERVER, id);
    const TArray<AgNotifyTarget>& targets = w->notify.targets;
    // Both outputs are written on either path. The object can be null with a result of 1, when the
    // id lies past the target array.
    if (!a) {
        *kind = 0;
        *object = nullptr;
        return 0;
    }
    *kind = a->kind;
    *object = id < targets.Count() ? targets[id].object : nullptr;
    return 1;
}

u32 AgentIsActive(AgentId id) {
    // Looked up directly, because Shown asserts on a missing copy and here that is a valid answer.
    const AgAgent* a = AgWorldFindAgent(AgWorldGet(), AG_SET_DISPLAYED, id);
    return a && !(a->flags & AG_FLAG_REMOVED) ? 1 : 0;
}

void AgentMoveTo(AgentId id, const AgentPos& target, float fraction, u32 flags, u32 cookie) {
    ASSERT_MSG(AgentPosIsValid(target) && InWorld(AgWorldGet(), target.x, target.y),
               "AgentMoveTo: target outside the world");
    ASSERT_MSG(fraction >= 0.01f && fraction <= 1.0f, "AgentMoveTo: fraction out of range");
    AgAgent* a = Shown(id);
    AgTrackTakeControl(id);
    const u32 mode = flags & 0xF;
    // Speed and mode go in before the move, so that the leg starts with them; unchanged values
    // skip the call.
    if (fraction != a->speedFraction || mode != a->mode)
        AgentSetSpeedMode(a, fraction, mode);
    a->moveCookie = cookie;
    AgentMove(a, target, 0, AG_PLANE_KEEP);
}

void AgentTurnTo(AgentId id, u32 cookie, float heading, float rate) {
    // An infinite heading is let through; NaN is not.
    ASSERT_MSG(!std::isnan(heading) && (!std::isfinite(heading) || (heading >= -kPi && heading <= kPi)),
               "AgentTurnTo: heading out of range");
    ASSERT_MSG(rate > 0, "AgentTurnTo: rate not positive");
    // A rate of 0.001 becomes 0.03141593 and one of 100 becomes 62.831856.
    rate = std::fmin(std::fmax(rate, AG_TURN_RATE_MIN), AG_TURN_RATE_MAX);
    AgAgent* a = Shown(id);
    a->turnCookie = cookie;
    AgentTurn(a, heading, rate);
}

void AgentSetFacing(AgentId id, const float v[2], u32 mode) {
    ASSERT_MSG(mode <= 15, "AgentSetFacing: mode out of range");
    AgAgent* a = Shown(id);
    AgTrackTakeControl(id);
    // The pointer argument picks the other overload, so this does not call itself.
    AgentSetFacing(a, v, mode);
}

void AgentStop(AgentId id, u32 cookie) {
    AgAgent* a = Shown(id);
    a->moveCookie = cookie;
    AgentStop(a);
}

void AgentStopTurning(AgentId id, u32 cookie) {
    AgAgent* a = Shown(id);
    a->turnCookie = cookie;
    AgentStopTurn(a);
}
