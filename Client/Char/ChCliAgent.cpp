/*
 * Gives each character agent a client-side object and steers the controlled one. The engine
 * creates the object through ChCliAgentFactory and reports its life through ChCliAgentNotify, up
 * to the removal that deletes it. A move traces a path, walks to its first point and stores the
 * rest as a route, from which each arrival takes the next point. Facing and motion checks run
 * delayed and share one timer, which Reschedule sets to the earlier due time. The context's
 * pointer to the controlled agent is shared state and has to be cleared before its object goes.
 */
#include "Client/Char/ChCliAgent.h"

#include <bit>
#include <cmath>

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Char/CharSend.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgHooks.h"
#include "Engine/Agent/AgTrack.h"
#include "Engine/Agent/AgWorld.h"
#include "Net/Login/Gc.h"
#include "Text/CharData.h"
#include "Text/TextCoded.h"

namespace {

constexpr float kPi = 3.1415927f;
// The first point left is walked to at once; the others go into the route.
constexpr u32 kTracePoints = 9;
constexpr u32 kTraceMode = 1;
constexpr float kNear = 1.0f;
// Speed drops as the path turns away from the wanted direction, but not below this share, so a
// sharp bend slows the agent without stopping it.
constexpr float kMinAlignment = 0.33f;

u32 Now() {
    return AgWorldGetTime();
}

// Gives 1 in place of 0, so a stored time can be told from a zeroed field.
u32 NowNonZero() {
    const u32 t = Now();
    return t ? t : 1;
}

bool IsPlayerId(u32 id) {
    return (id & CH_CLI_ID_KIND_MASK) == CH_CLI_ID_PLAYER;
}

bool IsNpcId(u32 id) {
    return (id & CH_CLI_ID_KIND_MASK) == CH_CLI_ID_NPC;
}

u32 NumberOf(u32 id) {
    return id & ~CH_CLI_ID_KIND_MASK;
}

bool IsZero(const float v[2]) {
    return v[0] == 0.0f && v[1] == 0.0f;
}

// The zero vector stays zero.
void Unit(float x, float y, float out[2]) {
    const float len = std::sqrt(x * x + y * y);
    if (len > 0.0f) {
        out[0] = x / len;
        out[1] = y / len;
    } else {
        out[0] = out[1] = 0.0f;
    }
}

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

float Heading(AgentId agent) {
    float d[2];
    AgentGetDirection(agent, d);
    return std::atan2(d[1], d[0]);
}

bool Moves(AgentId agent) {
    float v[2];
    AgentGetVelocity(agent, v);
    return !IsZero(v);
}

// Message 68 goes out only on a game connection; without one there is no
// server to tell.
void SendFacing(float angle, float fraction) {
    // The floats travel as their bit patterns, not converted to integers.
    if (GcGameConn())
        CharSendMovementState(std::bit_cast<u32>(angle), std::bit_cast<u32>(fraction));
}

void Broadcast(u32 id, uintptr_t first) {
    ChCliSeam().broadcast(id, first);
}

// With the route empty, an arrival still on its way ends the walk in OnArrived and starts no
// further step.
void ClearRoute(ChCliAgent* a) {
    for (AgentPos& p : a->route)
        p = AgentPosNone();
    a->moveSequence = 0;
}

// Drops the leading points that lie within reach of the start on its plane.
u32 DropNear(const AgentPos& start, AgentPos* points, u32 count) {
    const AgHooks* h = AgHooksInUse();
    u32 skip = 0;
    // Only the leading run is dropped. Distances 0.4, 0.9, 5 and 0.5 leave the last two points. A
    // point on another plane stops the loop however near it lies. A result of 0 means there is
    // nowhere to go.
    while (skip < count && points[skip].plane == start.plane && h->pathDistance(start, points[skip], kNear) <= kNear)
        ++skip;
    for (u32 i = skip; i < count; ++i)
        points[i - skip] = points[i];
    return count - skip;
}

void SetRoute(ChCliAgent* a, const AgentPos* points, u32 count) {
    // Points beyond the route's size are cut off. Unused slots are set to none, which is how
    // OnArrived recognizes the end.
    for (u32 i = 0; i < CH_AGENT_ROUTE; ++i)
        a->route[i] = i < count ? points[i] : AgentPosNone();
}

void Reschedule(ChCliAgent* a) {
    const u32 now = Now();
    bool any = false;
    u32 due = 0;
    // Bit 0 of timerFlags belongs to the facing check and bit 1 to the motion report, in the order
    // of this array.
    const u32 slots[2] = {a->facingDue, a->motionDue};
    for (u32 i = 0; i < 2; ++i) {
        if (!(a->timerFlags & (1u << i)))
            continue;
        // The signed difference stays right when the clock wraps: due 5 at time 0xFFFFFFFB is 10
        // ahead. A pending time must not lie in the past, because OnTimer looks for the exact time
        // and would never clear it.
        ASSERT_MSG(i32(slots[i] - now) >= 0, "ChCliAgent: a due time behind the clock");
        if (!any || i32(slots[i] - due) < 0)
            due = slots[i];
        any = true;
    }
    if (any)
        AgTimerSetDue(a, due);
    else
        AgTimerDequeue(a);
}

u32 DueIn(u32 ms) {
    const u32 t = Now() + ms;
    return t ? t : 1;
}

void ScheduleFacingCheck(ChCliAgent* a) {
    // A check already pending keeps its time, so repeated calls cannot push it back forever.
    // Refused calls are not remembered; whoever lifts the disabled or halted state has to schedule
    // again.
    if ((a->stateFlags & CH_STATE_DISABLED) || (a->agentFlags & CH_AGENT_HALTED) ||
        !(a->agentFlags & CH_AGENT_CONTROLLED) || (a->timerFlags & 1))
        return;
    a->timerFlags |= 1;
    a->facingDue = DueIn(CH_AGENT_FACING_DELAY);
    Reschedule(a);
}

void ScheduleMotionReport(ChCliAgent* a) {
    if ((a->stateFlags & CH_STATE_DISABLED) || !(a->agentFlags & CH_AGENT_CONTROLLED) || (a->timerFlags & 2))
        return;
    a->timerFlags |= 2;
    a->motionDue = DueIn(CH_AGENT_MOTION_DELAY);
    Reschedule(a);
}

void NoteMotion(ChCliAgent* a) {
    a->lastMotionTime = Now();
    ScheduleMotionReport(a);
}

void FacingCheck(ChCliAgent* a) {
    // In these cases the check ends without a new one being scheduled; a later change of facing or
    // of the keep-facing flag starts it again.
    if ((a->agentFlags & CH_AGENT_NO_AUTO_TURN) || IsZero(a->facing) || !(a->agentFlags & CH_AGENT_KEEP_FACING))
        return;
    if ((a->stateFlags & CH_STATE_DISABLED) || (a->agentFlags & CH_AGENT_HALTED) || a->turnInput != 0.0f ||
        Moves(a->agent)) {
        // The agent is busy, so the wanted facing is kept and tried again after another delay.
        ScheduleFacingCheck(a);
        return;
    }
    const float theta = std::atan2(a->facing[1], a->facing[0]);
    float delta = theta - Heading(a->agent);
    // Brings the difference into the range from -pi to pi, so the agent turns the short way. A
    // target of 3 and a heading of -3 give 6, which becomes about -0.28.
    while (delta > kPi)
        delta -= 2.0f * kPi;
    while (delta < -kPi)
        delta += 2.0f * kPi;
    // The factor is 1.5 / pi, so c reaches 0.5 at 60 degrees, and from there on the turn runs at
    // full rate. Below that the rate shrinks with the angle: 30 degrees gives c = 0.25 and half
    // the rate. Under about 6 degrees no turn is made.
    const float c = std::fabs(delta) * 0.47746482f;
    if (c < 0.5f && 2.0f * c < 0.1f)
        return;
    const float fraction = c >= 0.5f ? 1.0f : 2.0f * c;
    AgentTurnTo(a->agent, 0, theta, fraction * CH_AGENT_TURN_RATE);
    SendFacing(theta, fraction);
    // Remembered so that ChCliAgentTurnInput does not send the same values again.
    a->lastReport[0] = theta;
    a->lastReport[1] = fraction;
}

void MotionReport(ChCliAgent* a) {
    // Only a walk started by ChCliAgentMoveToPoint has moveFlags 1. Its wanted facing follows the
    // velocity, so the character looks along each leg of the route.
    if (!(a->stateFlags & CH_STATE_DISABLED) && a->moveFlags == 1) {
        float v[2];
        AgentGetVelocity(a->agent, v);
        if (!IsZero(v)) {
            ChCliAgentSetFacing(a, v);
            a->lastMotionTime = Now();
        }
    }
    // The report keeps rescheduling itself until no motion has been noted for
    // CH_AGENT_MOTION_QUIET; each moving report above restarts that span.
    if (i32(Now() - a->lastMotionTime) < i32(CH_AGENT_MOTION_QUIET))
        ScheduleMotionReport(a);
}

// The end of both moves: the client's own position report starts afresh.
u32 Finish(ChCliAgent* a) {
    ChCliContext* c = ChCliContextGet();
    ASSERT_MSG(c->controlled == a, "ChCliAgent: a move for an agent that is not controlled");
    c->lastReportedPosition = AgentPosNone();
    return 1;
}

bool AllegianceMatches(const ChCliAgent* a) {
    const u32 word = AgentGetCreateWord(a->agent);
    const u32 own = ChCliContextGet()->ownAllegiance;
    if (word == own)
        return true;
    LogPrintfA(2, "ChCliAgent: agent %u created with word %08x, own allegiance %08x; not taken as controlled",
               a->agent, word, own);
    return false;
}

void BecomeControlled(ChCliAgent* a) {
    ChCliContext* c = ChCliContextGet();
    // The player number is kept as well as the pointer. Removal clears only the pointer, so
    // OnCreated can take control again when the same player gets a new agent.
    a->agentFlags |= CH_AGENT_CONTROLLED;
    c->controlledPlayer = NumberOf(a->characterId);
    c->controlled = a;
}

void OnCreated(ChCliAgent* a) {
    ChCliContext* c = ChCliContextGet();
    const ChCliSeamOps& seam = ChCliSeam();
    // The engine's direction is the first wanted facing, so a new agent has no turn to make.
    AgentGetDirection(a->agent, a->facing);
    if (IsPlayerId(a->characterId) && c->controlledPlayer != 0 &&
        NumberOf(a->characterId) == c->controlledPlayer && AllegianceMatches(a))
        BecomeControlled(a);
    if (IsPlayerId(a->characterId)) {
        seam.createPlayerCharView(a->agent, a->characterId, NumberOf(a->characterId));
        return;
    }
    const ChCliNpcRecord* npc = IsNpcId(a->characterId) ? ChCliGetNpcRecord(NumberOf(a->characterId)) : nullptr;
    if (!npc) {
        LogPrintfA(2, "ChCliAgent: agent %u has character id %08x, which names no known character; no view",
                   a->agent, a->characterId);
        return;
    }
    seam.createNpcCharView(a->agent, a->characterId);
    if (seam.instanceType() == 1 && ChCliIsNpcAgent(a->agent))
        a->agentFlags |= CH_AGENT_LISTED_NPC;
    // These bits are copied when the agent is created; OnRemoved and FacingCheck read the copies
    // and not the record.
    const u32 flags = npc->character.flags;
    if (flags & 0x10)
        a->agentFlags |= CH_AGENT_COUNTED;
    if (flags & 0x20)
        a->agentFlags |= CH_AGENT_NPC_FLAG_20;
    if (flags & 0x1000)
        a->agentFlags |= CH_AGENT_NO_AUTO_TURN;
}

void OnRemoved(ChCliAgent* a) {
    ChCliContext* c = ChCliContextGet();
    const ChCliSeamOps& seam = ChCliSeam();
    // The object is deleted below, so the context must let go of it first.
    if (c->controlled == a) {
        c->controlled = nullptr;
        c->lastReportedPosition = AgentPosNone();
    }
    // Resets the values stored under this agent id, so that they do not carry over to another
    // agent with the same id. Players, listed NPCs and, in instance type 0, counted agents keep
    // theirs.
    if (!IsPlayerId(a->characterId) && a->agent < c->agentEntries.Count() &&
        !((a->agentFlags & CH_AGENT_COUNTED) && seam.instanceType() == 0) && !ChCliIsNpcAgent(a->agent)) {
        ChCliAgentEntry& e = c->agentEntries[a->agent];
        e.customName.Free();
        e.value0 = e.value36 = e.packedOverride = 0;
        for (u32 i = 0; i < 5; ++i)
            e.values14[i] = e.values15[i] = 0;
    }
    if (IsPlayerId(a->characterId) && AgentGetCreateWord(a->agent) != c->ownAllegiance)
        seam.resetCharData(a->agent);
    seam.destroyCharView(a->agent);
    // Comes last because the calls above still read the object. The notifier must not touch it
    // after this returns.
    delete a;
}

void OnEvent(ChCliAgent* a, u32 v) {
    ChCliContext* c = ChCliContextGet();
    // Bit 2 starts the labels and the position report afresh, and bit 1 hands over control; either
    // may come alone. With v = 3 both changes are made before either event goes out, so listeners
    // see the finished state.
    if (v & 2) {
        c->labelledEntries.Truncate(0);
        c->lastReportedPosition = AgentPosNone();
        const u32 player = IsPlayerId(a->characterId) ? NumberOf(a->characterId) : 0;
        if (const ChCliCharRecord* r = ChCliGetPlayerRecord(player))
            TextSetPlayerGender(CharDataUnpack(6, r->appearance));
    }
    u32 player = 0;
    bool controlled = false;
    if (v & 1) {
        if (!IsPlayerId(a->characterId))
            LogPrintfA(2, "ChCliAgent: agent %u with character id %08x cannot be the controlled character",
                       a->agent, a->characterId);
        else if (AllegianceMatches(a)) {
            BecomeControlled(a);
            player = c->controlledPlayer;
            controlled = true;
        }
    }
    if (v & 2)
        Broadcast(CH_CLI_EVENT_GENDER, 0);
    // Passes the address of a local, so it is good only while the broadcast runs.
    if (controlled)
        Broadcast(CH_CLI_EVENT_CONTROLLED, reinterpret_cast<uintptr_t>(&player));
    ChCliSeam().setFocusAgent(a->agent);
}

// The cookie is the sequence number of the move that ended. An arrival that belongs to an older
// move, finds no further point or concerns an inactive agent ends the walk.
void OnArrived(ChCliAgent* a, u32 cookie) {
    // A removal may be on its way: a removed agent moves no more.
    if (cookie != a->moveSequence || !AgentPosIsValid(a->route[0]) || !AgentIsActive(a->agent)) {
        ClearRoute(a);
        ScheduleFacingCheck(a);
        return;
    }
    float s = 1.0f;
    // The dot product of two unit vectors is the cosine of the angle between them: a leg 60
    // degrees off the wanted direction is walked at half speed, one at 90 degrees at 0.33. A walk
    // to a point has no wanted direction and keeps full speed.
    if (!IsZero(a->moveDirection)) {
        const AgentPos p = AgentGetPosition(a->agent);
        float u[2];
        Unit(a->route[0].x - p.x, a->route[0].y - p.y, u);
        s = Clamp(u[0] * a->moveDirection[0] + u[1] * a->moveDirection[1], kMinAlignment, 1.0f);
    }
    const AgentPos next = a->route[0];
    AgentMoveTo(a->agent, next, s * a->speedFactor, a->moveFlags, ++a->moveSequence);
    // Moves the route up by one and marks the last slot as none, so the end is reached after at
    // most CH_AGENT_ROUTE steps.
    for (u32 i = 0; i + 1 < CH_AGENT_ROUTE; ++i)
        a->route[i] = a->route[i + 1];
    a->route[CH_AGENT_ROUTE - 1] = AgentPosNone();
}

void EndControl(ChCliAgent* a) {
    AgHooksInUse()->trackEndControl(a->agent);
}

}  // namespace

ChCliAgent::ChCliAgent(AgentId id, u32 character) : agent(id), characterId(character) {
    for (AgentPos& p : route)
        p = AgentPosNone();
    linked = AgentPosNone();
    listLink.agent = this;
}

// Works without a context too, for an object deleted after the context is gone.
ChCliAgent::~ChCliAgent() {
    if (ChCliContext* c = ChCliGetContext()) {
        if (c->controlled == this)
            c->controlled = nullptr;
    }
    ListLinkUnlink(&listLink.link);
}

// The memory comes zeroed from the engine's allocator, so it has to go back through the matching
// operator delete.
void* ChCliAgent::operator new(size_t size) {
    return MEMALLOC(u32(size), MEM_FLAG_ZERO);
}

void ChCliAgent::operator delete(void* p) {
    MemFree(p);
}

void ChCliAgent::OnTimer() {
    // Removed, its removal not yet delivered: nothing left to report.
    if (!AgentIsActive(agent)) {
        timerFlags = 0;
        AgTimerDequeue(this);
        return;
    }
    // The flag is cleared before its check runs, because the check may schedule itself again and
    // scheduling is refused while the flag is set. The final Reschedule sets the timer for
    // whatever is pending then.
    const u32 t = Now();
    if ((timerFlags & 1) && facingDue == t) {
        timerFlags &= ~1u;
        FacingCheck(this);
    }
    if ((timerFlags & 2) && motionDue == t) {
        timerFlags &= ~2u;
        MotionReport(this);
    }
    Reschedule(this);
}

void ChCliAgentFactory(AgentId agent, u32 createParam, u32, AgNotifyCallback* callback, void** object) {
    *object = ChCliAgentCreate(agent, createParam);
    *callback = ChCliAgentNotify;
}

ChCliAgent* ChCliAgentCreate(AgentId agent, u32 characterId) {
    ChCliContext* c = ChCliContextGet();
    ChCliAgent* a = new ChCliAgent(agent, characterId);
    c->characterAgents.InsertTail(&a->listLink);
    // Takes over the state flags already held for this id, so an agent created late starts with
    // them.
    if (agent < c->agentStates.Count())
        a->stateFlags = c->agentStates[agent].flags;
    return a;
}

void ChCliAgentNotify(const AgNotifyRecord* n) {
    ASSERT(n);
    ChCliAgent* a = static_cast<ChCliAgent*>(n->object);
    ASSERT_MSG(a, "ChCliAgent: a notification without its object");
    // The agent id is not compared for the creation notice; for all others it must be the object's
    // own.
    ASSERT_MSG(n->code == AG_NOTIFY_CREATED || n->agent == a->agent, "ChCliAgent: a notification for another agent");
    switch (n->code) {
    case AG_NOTIFY_CREATED:
        OnCreated(a);
        break;
    case AG_NOTIFY_REMOVED:
        OnRemoved(a);
        break;
    case AG_NOTIFY_EVENT:
        OnEvent(a, n->value);
        break;
    case AG_NOTIFY_CREATE_WORD:
        ChCliSeam().setCharAllegiance(a->agent, ChCliSeam().computeAllegiance(a->agent));
        break;
    case AG_NOTIFY_MOVE_STOPPED:
        ClearRoute(a);
        ScheduleFacingCheck(a);
        break;
    case AG_NOTIFY_MOVE_ARRIVED:
        OnArrived(a, n->value);
        break;
    default:
        break;
    }
}

// Returns null for anything but an active character agent, so callers have to test the result.
ChCliAgent* ChCliAgentFind(AgentId agent) {
    if (!PropGetSlot(AG_PROP_SLOT))
        return nullptr;
    u32 kind = 0;
    void* object = nullptr;
    if (!AgentGetKindAndObject(agent, &kind, &object) || kind != AG_KIND_CHARACTER || !object ||
        !AgentIsActive(agent))
        return nullptr;
    // The object is known to be a ChCliAgent only if this factory made it; the cast below depends
    // on that.
    if (AgGetKind(AG_KIND_CHARACTER)->factory != ChCliAgentFactory)
        return nullptr;
    return static_cast<ChCliAgent*>(object);
}

// Returns 1 when the request is dealt with, which includes an agent that may not move, and 0 when
// the trace leads nowhere. In that last case the current move and its direction stay as they were.
u32 ChCliAgentMoveDirection(ChCliAgent* a, const AgentPos& start, const float facing[2], const float offset[2],
                            u32 moveType) {
    ASSERT(a);
    if ((a->stateFlags & (CH_STATE_IMMOBILE | CH_STATE_DISABLED)) || (a->agentFlags & CH_AGENT_HALTED)) {
        EndControl(a);
        return Finish(a);
    }
    const AgHooks* h = AgHooksInUse();
    AgentPos points[kTracePoints];
    u32 count = 0;
    h->pathTrace(start, offset, kTraceMode, kTracePoints, &count, points);
    ASSERT(count <= kTracePoints);
    count = DropNear(start, points, count);
    if (count == 0)
        return 0;
    // For unit vectors a squared difference of 0.0003 is about one degree. Smaller changes are not
    // passed on, so holding a direction does not set the facing again with each call.
    const float dx = facing[0] - a->moveDirection[0], dy = facing[1] - a->moveDirection[1];
    if (dx * dx + dy * dy >= 0.0003f || moveType != a->moveType) {
        a->moveDirection[0] = facing[0];
        a->moveDirection[1] = facing[1];
        a->moveType = moveType;
        AgentSetFacing(a->agent, facing, moveType);
    }
    a->speedFactor = ChCliSpeedFactor(moveType);
    float u[2];
    Unit(points[0].x - start.x, points[0].y - start.y, u);
    // The added 0.01 lets a nearly straight first step run at full speed: 0.995 becomes 1.005 and
    // is clamped to 1.
    const float s = Clamp(u[0] * facing[0] + u[1] * facing[1] + 0.01f, kMinAlignment, 1.0f);
    a->moveFlags = 0;
    AgentMoveTo(a->agent, points[0], s * a->speedFactor, 0, ++a->moveSequence);
    SetRoute(a, points + 1, count - 1);
    return Finish(a);
}

u32 ChCliAgentMoveToPoint(ChCliAgent* a, const AgentPos& target) {
    ASSERT(a);
    const AgentPos p = AgentGetPosition(a->agent);
    // The facing is noted even if the agent cannot move, so it still turns toward the target
    // later. On the very same spot there is no direction, and the old facing stays.
    if (target.x != p.x || target.y != p.y) {
        Unit(target.x - p.x, target.y - p.y, a->facing);
        ScheduleFacingCheck(a);
    }
    NoteMotion(a);
    if ((a->stateFlags & CH_STATE_IMMOBILE) || (a->agentFlags & CH_AGENT_HALTED)) {
        EndControl(a);
        return Finish(a);
    }
    const AgHooks* h = AgHooksInUse();
    // A target already within reach counts as done and starts no move.
    if (h->pathDistance(target, p, kNear) > kNear) {
        AgentPos points[kTracePoints];
        u32 count = 0;
        h->pathTraceTo(p, target, kTraceMode, kTracePoints, &count, points);
        ASSERT(count <= kTracePoints);
        count = DropNear(p, points, count);
        if (count == 0)
            return 0;
        // The zero direction tells OnArrived not to slow down on bends, and moveFlags 1 makes
        // MotionReport turn the facing along the way.
        a->moveDirection[0] = a->moveDirection[1] = 0.0f;
        a->moveType = 1;
        a->moveFlags = 1;
        a->speedFactor = 1.0f;
        AgentMoveTo(a->agent, points[0], 1.0f, 1, ++a->moveSequence);
        SetRoute(a, points + 1, count - 1);
    }
    return Finish(a);
}

// Works for any agent, but only the controlled one announces the stop.
void ChCliAgentStop(ChCliAgent* a) {
    ASSERT(a);
    EndControl(a);
    ClearRoute(a);
    NoteMotion(a);
    if (ChCliContextGet()->controlled == a)
        Broadcast(CH_CLI_EVENT_STOPPED, 0);
}

// The vector need not have unit length, since only its angle is used; MotionReport passes a
// velocity.
void ChCliAgentSetFacing(ChCliAgent* a, const float v[2]) {
    ASSERT(a && v);
    a->facing[0] = v[0];
    a->facing[1] = v[1];
    ScheduleFacingCheck(a);
}

void ChCliAgentSetKeepFacing(ChCliAgent* a, u32 flag) {
    ASSERT(a);
    if (!flag) {
        a->agentFlags &= ~CH_AGENT_KEEP_FACING;
        return;
    }
    a->agentFlags |= CH_AGENT_KEEP_FACING;
    if (!ChCliSeam().isModeFlagSet(1))
        ScheduleFacingCheck(a);
}

void ChCliAgentTurnInput(ChCliAgent* a, float value) {
    ASSERT(a);
    if ((a->stateFlags & CH_STATE_DISABLED) || (a->agentFlags & CH_AGENT_HALTED) ||
        !(a->agentFlags & CH_AGENT_CONTROLLED)) {
        a->turnInput = 0;
        return;
    }
    if (a->agentFlags & CH_AGENT_NO_AUTO_TURN)
        return;
    a->turnInput = value;
    float heading, fraction;
    // Letting go of the key stops the turn and reports the heading actually reached.
    if (value == 0.0f) {
        heading = Heading(a->agent);
        fraction = 1.0f;
        AgentStopTurning(a->agent, 0);
    } else {
        // An infinite heading is never reached, so the turn goes on in the direction of its sign
        // until the input changes.
        heading = value > 0.0f ? INFINITY : -INFINITY;
        fraction = std::fabs(value);
        AgentTurnTo(a->agent, 0, heading, fraction * CH_AGENT_TURN_RATE);
    }
    // Nothing is sent while the agent moves or when the values equal the last report. Infinities
    // of one sign compare equal, so a held key is reported once.
    if (!Moves(a->agent) && (heading != a->lastReport[0] || fraction != a->lastReport[1])) {
        SendFacing(heading, fraction);
        a->lastReport[0] = heading;
        a->lastReport[1] = fraction;
    }
}

void ChCliAgentHalt(ChCliAgent* a) {
    ASSERT(a);
    AgentStop(a->agent, 0);
}

void ChCliAgentSetStateFlags(ChCliAgent* a, u32 flags) {
    ASSERT(a);
    const u32 old = a->stateFlags;
    // Has to run while the old flags are still stored: once disabled, ChCliAgentTurnInput returns
    // early and would neither stop the turn nor report it.
    if ((flags & CH_STATE_DISABLED) && !(old & CH_STATE_DISABLED)) {
        ChCliAgentHalt(a);
        ChCliAgentTurnInput(a, 0.0f);
    }
    if ((flags & CH_STATE_IMMOBILE) && !(old & CH_STATE_IMMOBILE))
        ChCliAgentHalt(a);
    a->stateFlags = flags;
    // After the store: the schedule itself refuses while disabled.
    if (!(flags & CH_STATE_DISABLED) && (old & CH_STATE_DISABLED))
        ScheduleFacingCheck(a);
}

void ChCliAgentAgentValue(ChCliAgent* a, u32 kind, AgentId other, u32 value) {
    ASSERT(a);
    switch (kind) {
    case 4:
    case 50:
        // Notes where the other agent stands now; it is a snapshot and does not follow that agent.
        if (other != 0 && AgentIsActive(other)) {
            a->linked = AgentGetPosition(other);
            a->linkedTime = NowNonZero();
        }
        a->kind5 = 0;
        break;
    case 60:
        a->kind5 = 0;
        break;
    // A nonzero value halts the agent, which blocks moves and facing checks. Zero lifts that and
    // schedules the check refused in the meantime.
    case 8:
        if (value) {
            a->agentFlags |= CH_AGENT_HALTED;
            ChCliAgentTurnInput(a, 0.0f);
        } else {
            a->agentFlags &= ~CH_AGENT_HALTED;
            ScheduleFacingCheck(a);
        }
        break;
    case 13:
        a->kind13 = value;
        break;
    case 5:
    case 51:
    case 61:
        a->kind5 = value;
        break;
    default:
        break;
    }
}

u32 ChCliMoveType(float a, float c) {
    // The sign of a selects the row and the sign of c the column. a = 1 with c = 0 gives 1, a = -1
    // with c = 1 gives 6, and two zeros give 1 as well.
    const u32 column = c < 0 ? 0 : (c == 0 ? 1 : 2);
    static constexpr u32 kTypes[3][3] = {{2, 1, 3}, {5, 4, 6}, {7, 1, 8}};
    const u32 row = a > 0 ? 0 : (a < 0 ? 1 : 2);
    return kTypes[row][column];
}

float ChCliSpeedFactor(u32 moveType) {
    // Types 4 to 6 are the row for negative a in ChCliMoveType, and 7 and 8 the cases where a is 0
    // and c is not, so the two functions must change together.
    if (moveType >= 4 && moveType <= 6)
        return 0.66f;
    if (moveType >= 7 && moveType <= 8)
        return 0.75f;
    return 1.0f;
}
