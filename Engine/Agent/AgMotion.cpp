/*
 * Works out where an agent stands and faces at a given time from a base position, a base time, a
 * velocity and a turn rate, instead of stepping it along. Walk and turn share the one base time,
 * so AgentRebase brings both up to the set's clock together. Commands set the end times and the
 * hooks set the due times of the checks, 0 meaning none; AgentSchedule queues the agent for the
 * earliest, and AgentUpdate handles what is due then and schedules again.
 */
#include "Engine/Agent/AgMotion.h"

#include <bit>
#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Agent/AgHooks.h"
#include "Engine/Agent/AgWorld.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

AgAgentSet& SetOf(const AgAgent* a) {
    return AgWorldGet()->sets[a->setIndex];
}

u32 Now(const AgAgent* a) {
    return SetOf(a).timer.now;
}

bool Moving(const AgAgent* a) {
    return a->moveEnd != 0;
}

bool Turning(const AgAgent* a) {
    return a->turnEnd != 0;
}

// The signed difference keeps the order right when the clock wraps: t = 5 against mark 0xFFFFFFFE
// gives 7, so t is past. The two must lie less than 2^31 ms apart.
bool After(u32 t, u32 mark) {  // t at or past mark
    return i32(t - mark) >= 0;
}

// now + ms, 0 meaning none becoming 1.
u32 Later(u32 now, u32 ms) {
    const u32 t = now + ms;
    return t ? t : 1;
}

// Whole milliseconds of a float duration; far (and infinite) ones stop at
// the longest interval the clock schedules. A server speed of -0 divides to
// minus infinity: that too never arrives.
u32 FloorMs(float ms) {
    if (std::isinf(ms) || !(ms < float(AG_TURN_FOREVER_MS)))
        return AG_TURN_FOREVER_MS;
    return ms > 0 ? u32(std::floor(ms)) : 0;
}

// v scaled by the table-based reciprocal root of its squared length.
void Normalize(float x, float y, float out[2]) {
    float r = x * x + y * y;
    MathFastRsqrt(&r);
    out[0] = x * r;
    out[1] = y * r;
}

// The cookie is spent on posting, so it goes out with one notification; an agent outside the
// displayed set posts nothing and keeps its cookie.
void PostIfShown(AgAgent* a, u32 code, u32* cookie) {
    if (a->setIndex != AG_SET_DISPLAYED)
        return;
    AgNotifyPost(AgWorldGet(), code, a, nullptr, *cookie);
    *cookie = 0;
}

void UpdateLastPathable(AgAgent* a, const AgentPos& p) {
    if (AgHooksInUse()->isOnPath(&p))
        a->lastPathable = p;
}

void TurnEnd(AgAgent* a, u32 t) {
    // For an endless turn this must be read before turnEnd is cleared: afterwards AgentHeadingAt
    // would return the cached start heading, not the one reached.
    const float h = std::isfinite(a->targetHeading) ? a->targetHeading : AgentHeadingAt(a, t);
    a->turnEnd = 0;
    AgentRebase(a);
    a->headingCache = h;
    // The heading reached: for a finite target the target itself.
    a->direction[0] = std::cos(h);
    a->direction[1] = std::sin(h);
    a->turnRate = a->targetHeading = 0;
    PostIfShown(a, AG_NOTIFY_TURN_DONE, &a->turnCookie);
}

void Arrive(AgAgent* a, u32 t, const AgentPos& pos) {
    ASSERT_MSG(t == a->moveEnd, "AgentArrive: not at the move's end");
    ASSERT(AgentPosIsValid(a->legEnd) && AgentPosIsValid(a->destination) && AgentPosIsValid(pos));
    // A detour's end is only a waypoint: the agent sets off for the real destination and no
    // arrival is posted.
    if (a->flags & AG_FLAG_ON_DETOUR) {
        AgentStartLeg(a, a->destination, 0, 0);
        return;
    }
    const float dx = a->destination.x - pos.x, dy = a->destination.y - pos.y;
    ASSERT_MSG(dx * dx + dy * dy <= 1.0f, "AgentArrive: short of the destination");
    AgentStopAt(a, a->destination);
    PostIfShown(a, AG_NOTIFY_MOVE_ARRIVED, &a->moveCookie);
}

}  // namespace

float AgWrapAngle(float a) {
    if (a > kPi)
        return a - kTwoPi;
    if (a < -kPi)
        return a + kTwoPi;
    return a;
}

AgentPos AgentPositionAt(const AgAgent* a, u32 t) {
    if (Moving(a) && After(t, a->moveEnd))
        return a->legEnd;
    return AgentExtrapolate(a, t);
}

AgentPos AgentExtrapolate(const AgAgent* a, u32 t) {
    ASSERT_MSG(AgentPosIsValid(a->basePos), "AgentExtrapolate: no position");
    ASSERT_MSG(!Moving(a) || i32(t - a->moveEnd) <= 0, "AgentExtrapolate: past the move's end");
    // Signed, so a time before baseTime runs the line backwards. Velocity is per second: from x =
    // 100 at 288, 500 ms later gives 100 + 0.288 * 500 = 244, before the clamp to the bounds.
    const float dt = float(i32(t - a->baseTime));
    const float* b = AgWorldGet()->bounds;
    float x = a->basePos.x + (a->velocity[0] * 0.001f) * dt;
    float y = a->basePos.y + (a->velocity[1] * 0.001f) * dt;
    x = x < b[0] ? b[0] : x > b[2] ? b[2] : x;
    y = y < b[1] ? b[1] : y > b[3] ? b[3] : y;
    return {x, y, a->basePos.plane, nullptr};
}

// Infinity in headingCache marks it stale after AgentSetFacing wrote a new direction; the angle is
// then computed on the next read. During a turn the cache is the heading at baseTime.
float AgentHeadingAt(AgAgent* a, u32 t) {
    if (std::isinf(a->headingCache))
        a->headingCache = std::atan2(a->direction[1], a->direction[0]);
    if (!Turning(a))
        return a->headingCache;
    // The shorter way decides the sign. An infinite target stays infinite through the wrap, so its
    // sign alone picks the way round.
    const float d = AgWrapAngle(a->targetHeading - a->headingCache);
    float h = a->headingCache + float(i32(t - a->baseTime)) * (d >= 0 ? a->turnRate : -a->turnRate) * 0.001f;
    // An endless turn can run through many circles, more than one wrap takes off: 20.0 is first
    // cut to about 1.15.
    h = std::fmod(h, 6.2831854820251465f);
    return AgWrapAngle(h);
}

void AgentDirectionAt(AgAgent* a, u32 t, float out[2]) {
    if (!Turning(a)) {
        out[0] = a->direction[0];
        out[1] = a->direction[1];
        return;
    }
    const float h = AgentHeadingAt(a, After(t, a->turnEnd) ? a->turnEnd : t);
    out[0] = std::cos(h);
    out[1] = std::sin(h);
}

u32 AgentPositionChecksum(const AgAgent* a) {
    return std::bit_cast<u32>(a->basePos.x) ^ std::bit_cast<u32>(a->basePos.y) ^ a->basePos.plane ^
           std::bit_cast<u32>(a->velocity[0]) ^ std::bit_cast<u32>(a->velocity[1]);
}

// Position and heading are both worked out from the old baseTime, so it may be replaced only after
// them. Velocity, target, rate and end times stay, and the motion carries on from the new base.
void AgentRebase(AgAgent* a) {
    const u32 t = Now(a);
    if (Moving(a)) {
        a->basePos = AgentExtrapolate(a, t);
        AgMapCheckPoint(&SetOf(a).map, a->basePos);
    }
    if (Turning(a)) {
        const float h = AgentHeadingAt(a, t);
        a->headingCache = h;
        a->direction[0] = std::cos(h);
        a->direction[1] = std::sin(h);
    }
    a->baseTime = t;
}

void AgentStartLeg(AgAgent* a, const AgentPos& target, u32 isDetour, u32 applyFacing) {
    ASSERT_MSG(AgentPosIsValid(target) && AgentPosIsValid(a->basePos), "AgentStartLeg: no position");
    AgMapCheckPoint(&SetOf(a).map, target);
    AgentRebase(a);
    const u32 now = a->baseTime;
    UpdateLastPathable(a, a->basePos);
    if (!(a->flags & AG_FLAG_TURNS_WHILE_MOVING)) {
        a->turnEnd = 0;
        a->turnRate = a->targetHeading = 0;
    }
    if (isDetour) {
        a->flags |= AG_FLAG_ON_DETOUR;
    } else {
        a->flags &= ~AG_FLAG_ON_DETOUR;
        a->detourCount = 0;
    }
    const float vx = target.x - a->basePos.x, vy = target.y - a->basePos.y;
    const float d2 = vx * vx + vy * vy;
    if (d2 <= 1.0f) {
        // Close enough to be there: one millisecond, no facing change. The
        // leg ends there too, for the position at the move's end is the
        // leg's end: an old one may lie anywhere (a server's, after all).
        a->basePos = a->legEnd = target;
        a->moveEnd = Later(now, 1);
        a->velocity[0] = a->velocity[1] = 0;
        return;
    }
    a->legEnd = target;
    const float s = a->speed * a->speedFraction;
    const float dist = std::sqrt(d2);
    // 500 units at speed 288 take 1736.1 ms, rounded down to 1736; at moveEnd AgentPositionAt
    // returns the leg's end, which covers the lost fraction. Speed 0 gives infinity and so the
    // longest interval.
    a->moveEnd = Later(now, FloorMs(dist * 1000.0f / s));
    const float u[2] = {vx / dist, vy / dist};
    a->velocity[0] = u[0] * s;
    a->velocity[1] = u[1] * s;
    if (applyFacing)
        AgentSetFacing(a, u, a->mode);
    AgHooksInUse()->trackMotionChanged(a);
}

void AgentMove(AgAgent* a, const AgentPos& destination, AgentId targetAgent, u32 currentPlane) {
    ASSERT_MSG(a->flags & AG_FLAG_HAS_POSITION, "AgentMove: no position");
    a->flags &= ~AG_FLAG_SPEED_PENDING;
    if (currentPlane != AG_PLANE_KEEP)
        a->basePos.plane = currentPlane;
    a->legEnd = a->destination = destination;
    a->targetAgent = targetAgent;
    AgentStartLeg(a, destination, 0, 1);
    const u32 t = a->baseTime;
    // A copy, because the checks may stop or redirect the agent and so rewrite basePos. The
    // schedule call comes last: it reads moveEnd and the due times that the calls before it set.
    const AgentPos pos = a->basePos;
    const AgHooks* h = AgHooksInUse();
    h->refreshCells(a, t, &pos);
    h->checkObstacles(a, t, &pos);
    h->checkAgents(a, t, &pos, 1, 0);
    h->warnNeighbours(a, t, &pos, 1, 0);
    h->schedule(a, t);
}

void AgentStopAt(AgAgent* a, const AgentPos& pos) {
    ASSERT_MSG(AgentPosIsValid(pos), "AgentStopAt: no position");
    // Goes before the position is written: with a move still running, a later rebase would carry
    // the new basePos along the old velocity. A turn in progress survives the stop, as turnEnd is
    // left alone.
    AgentRebase(a);
    a->basePos = pos;
    a->velocity[0] = a->velocity[1] = 0;
    a->legEnd = a->destination = AgentPosNone();
    a->targetAgent = 0;
    UpdateLastPathable(a, pos);
    a->cellDue = a->obstacleDue = a->moveEnd = 0;
    AgHooksInUse()->trackMotionChanged(a);
}

void AgentStop(AgAgent* a) {
    if (!(a->flags & AG_FLAG_HAS_POSITION))
        return;
    PostIfShown(a, AG_NOTIFY_MOVE_STOPPED, &a->moveCookie);
    AgentRebase(a);
    const AgentPos here = a->basePos;
    AgentStopAt(a, here);
    AgHooksInUse()->warnNeighbours(a, a->baseTime, &here, 1, 0);
}

void AgentTeleport(AgAgent* a, const AgentPos& pos) {
    const u32 t = Now(a);
    const AgHooks* h = AgHooksInUse();
    if (Moving(a)) {
        AgentStopAt(a, pos);
    } else {
        a->basePos = pos;
        UpdateLastPathable(a, pos);
        h->trackMotionChanged(a);
    }
    h->refreshCells(a, t, &pos);
    a->obstacleDue = 0;
    h->checkAgents(a, t, &pos, 1, 1);
    h->warnNeighbours(a, t, &pos, 1, 1);
    h->schedule(a, t);
}

void AgentTurn(AgAgent* a, float heading, float rate) {
    ASSERT_MSG(a->flags & AG_FLAG_HAS_POSITION, "AgentTurn: no position");
    if (Moving(a) && !(a->flags & AG_FLAG_TURNS_WHILE_MOVING))
        return;
    a->targetHeading = heading;
    a->turnRate = rate;
    AgentRebase(a);
    const u32 now = a->baseTime;
    if (std::isfinite(heading)) {
        // Wrapped, so the turn takes the shorter way: from 3.0 to -3.0 the difference of -6.0
        // becomes 0.283, which at rate 2 takes 141 ms.
        const float d = AgWrapAngle(heading - AgentHeadingAt(a, now));
        a->turnEnd = Later(now, FloorMs(std::fabs(d) * 1000.0f / rate));
    } else {
        a->turnEnd = Later(now, AG_TURN_FOREVER_MS);
    }
    AgHooksInUse()->schedule(a, now);
}

void AgentStopTurn(AgAgent* a) {
    if (!(a->flags & AG_FLAG_HAS_POSITION))
        return;
    PostIfShown(a, AG_NOTIFY_TURN_STOPPED, &a->turnCookie);
    AgentRebase(a);
    a->turnEnd = 0;
    a->turnRate = a->targetHeading = 0;
}

// Rotates the unit vector v by an angle fixed by the mode. For v = (1, 0), modes 2 and 3 face
// along (2, -1) and (2, 1), about 27 degrees to either side, and 5 and 6 along (-1, -1) and (-1,
// 1), 135 degrees. A mode outside 1-8 leaves the direction alone. v must not be a->direction
// itself: modes 7 and 8 would read a component already overwritten.
void AgentSetFacing(AgAgent* a, const float v[2], u32 mode) {
    float* d = a->direction;
    switch (mode) {
    case 1:
        d[0] = v[0], d[1] = v[1];
        break;
    case 2:
        Normalize(2 * v[0] + v[1], 2 * v[1] - v[0], d);
        break;
    case 3:
        Normalize(2 * v[0] - v[1], 2 * v[1] + v[0], d);
        break;
    case 4:
        d[0] = -v[0], d[1] = -v[1];
        break;
    case 5:
        Normalize(-v[0] + v[1], -v[1] - v[0], d);
        break;
    case 6:
        Normalize(-v[0] - v[1], v[0] - v[1], d);
        break;
    case 7:
        d[0] = v[1], d[1] = -v[0];
        break;
    case 8:
        d[0] = -v[1], d[1] = v[0];
        break;
    default:
        return;
    }
    a->headingCache = INFINITY;
}

void AgentSetSpeed(AgAgent* a, float speed) {
    ASSERT_MSG(speed >= 0, "AgentSetSpeed: negative");
    AgentRebase(a);
    a->speed = speed;
    // A leg's velocity is fixed when it starts, so the move is started afresh for the new speed to
    // count. This also drops a detour: the new leg heads for the destination.
    if ((a->flags & AG_FLAG_HAS_POSITION) && AgentPosIsValid(a->destination))
        AgentMove(a, a->destination, a->targetAgent, AG_PLANE_KEEP);
}

void AgentSetSpeedMode(AgAgent* a, float fraction, u32 mode) {
    ASSERT_MSG(fraction >= 0.01f && fraction <= 1.0f && mode <= 15, "AgentSetSpeedMode: out of range");
    ASSERT_MSG(a->flags & AG_FLAG_HAS_POSITION, "AgentSetSpeedMode: no position");
    // The running leg keeps its old velocity until the next leg starts. AgentMove clears the mark;
    // an update that finds it still set logs that and clears it.
    a->flags |= AG_FLAG_SPEED_PENDING;
    a->mode = mode;
    a->speedFraction = fraction;
}

void AgentSetFlags(AgAgent* a, u32 value) {
    ASSERT_MSG(a->flags & AG_FLAG_HAS_POSITION, "AgentSetFlags: no position");
    const u32 old = a->flags;
    a->flags = (value & ~AG_FLAGS_CLIENT) | (old & AG_FLAGS_CLIENT);
    if ((old ^ a->flags) & AG_FLAG_NON_BLOCKING) {
        ASSERT_MSG(!Moving(a), "AgentSetFlags: blocking changed while moving");
        // Its registration follows the bit.
        const AgentPos here = a->basePos;
        AgentTeleport(a, here);
    }
}

void AgentSetCreateWord(AgAgent* a, u32 word) {
    a->createWord = word;
    if (a->setIndex == AG_SET_DISPLAYED)
        AgNotifyPost(AgWorldGet(), AG_NOTIFY_CREATE_WORD, a, nullptr, word);
}

void AgentCopyMotion(AgAgent* a, AgAgent* src, u32 withTurn) {
    const u32 t = Now(a), ts = Now(src);
    if (Moving(a))
        AgentStop(a);
    const AgentPos p = AgentPositionAt(src, t);
    ASSERT_MSG(AgentPosIsValid(p), "AgentCopyMotion: no position");
    AgentTeleport(a, p);
    // The two agents may be in sets with different clocks: the move is resumed only when a's clock
    // is not behind src's and the leg has not ended. It aims at the destination, not at legEnd, so
    // a detour of src is not copied.
    if (Moving(src) && After(t, ts) && After(src->moveEnd, t)) {
        AgentSetSpeedMode(a, src->speedFraction, src->mode);
        AgentMove(a, src->destination, src->targetAgent, AG_PLANE_KEEP);
    }
    if (!withTurn)
        return;
    if (Turning(a))
        AgentStopTurn(a);
    const u32 at = Turning(src) && After(t, src->turnEnd) ? src->turnEnd : t;
    const float h = AgentHeadingAt(src, at);
    a->headingCache = h;
    a->direction[0] = std::cos(h);
    a->direction[1] = std::sin(h);
    if (Turning(src) && After(t, ts) && After(src->turnEnd, t))
        AgentTurn(a, src->targetHeading, src->turnRate);
}

void AgentUpdate(AgAgent* a, u32 t) {
    ASSERT_MSG(t != 0, "AgentUpdate: at time 0");
    if (a->flags & AG_FLAG_SPEED_PENDING) {
        // Only the server can leave it so (a fraction or mode without its
        // move): the move then runs at the new values from its next start.
        LogPrintfA(2, "Agent %u: speed or mode changed without a move", a->Id());
        a->flags &= ~AG_FLAG_SPEED_PENDING;
    }
    const AgHooks* h = AgHooksInUse();
    AgentPos pos = AgentPositionAt(a, t);
    const bool arrived = Moving(a) && t == a->moveEnd;
    if (arrived) {
        Arrive(a, t, pos);
        pos = a->basePos;
    }
    if (Turning(a) && t == a->turnEnd)
        TurnEnd(a, t);
    u32 c = 0;
    // Each step can force the next: changed cells bring on the obstacle check, and changed cells
    // or motion bring on the agent check, though neither is due. Arrival forces them all, since
    // the agent has stopped or begun a new leg.
    if ((a->cellDue && After(t, a->cellDue)) || arrived)
        c = h->refreshCells(a, t, &pos);
    u32 w = 0;
    if ((a->obstacleDue && After(t, a->obstacleDue)) || arrived || c)
        w = h->checkObstacles(a, t, &pos);
    const bool agentsDue = (a->agentDue && After(t, a->agentDue)) || arrived;
    if (agentsDue || c || w) {
        const u32 hit = h->checkAgents(a, t, &pos, agentsDue ? 1 : w, 0);
        if (arrived)
            h->warnNeighbours(a, t, &pos, 1, 0);
        else if (c || w || hit)
            h->warnNeighbours(a, t, &pos, (w || hit) ? 1 : 0, 0);
    }
    h->schedule(a, t);
}

void AgentSchedule(AgAgent* a, u32 t) {
    u32 next = 0;
    bool any = false;
    auto consider = [&](u32 due, u32 cap) {
        if (!due)
            return;
        // An overdue time runs now.
        const i32 gap = i32(due - t);
        u32 ms = gap < 0 ? 0 : u32(gap);
        if (ms > cap)
            ms = cap;
        // At t = 1000 with moveEnd 1500 and agentDue 1200 the gaps are 500 and 200, so the agent
        // is queued for 1200; an agentDue of 900 counts as gap 0 and queues it for 1000.
        if (!any || ms < next)
            next = ms;
        any = true;
    };
    consider(a->moveEnd, AG_TURN_FOREVER_MS);
    consider(a->turnEnd, 0xFFFFFFFFu);
    consider(a->cellDue, 0xFFFFFFFFu);
    consider(a->obstacleDue, 0xFFFFFFFFu);
    consider(a->agentDue, 0xFFFFFFFFu);
    if (any)
        AgTimerSchedule(&SetOf(a).timer, a, Later(t, next));
    else
        AgTimerDequeue(a);
}
