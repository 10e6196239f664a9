/*
 * Turns decoded server messages into changes to the agents. Build lays out each message's field
 * format and pairs it with a Recv instance, which copies the decoded record into a typed struct,
 * runs the handler and then delivers the queued notifications. Handlers check their values first,
 * then act on the server copy and often on the displayed copy after it; a move or a speed mode
 * goes to the server copy alone. The time step and set-time handlers drive the clocks of both
 * sets. AgMsgRegister hands the finished tables to the game channel.
 */
#include "Engine/Agent/AgMsg.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <type_traits>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgHooks.h"
#include "Engine/Agent/AgMotion.h"
#include "Engine/Agent/AgWorld.h"

namespace {

// The byte count sits from bit 8 up and the low four bits hold the field type, so a two-byte
// integer is 0x204.
constexpr u32 kU8 = MsgDesc(MSG_FIELD_INT, 0, 1);
constexpr u32 kU16 = MsgDesc(MSG_FIELD_INT, 0, 2);
constexpr u32 kU32 = MsgDesc(MSG_FIELD_INT, 0, 4);
static_assert(kU8 == 0x104 && kU16 == 0x204 && kU32 == 0x404);

constexpr float kPi = 3.1415927f;

// ---------------------------------------------------------------------------
// Records: {id, fields}, every integer widened to a word, floats as words.

struct RecWord {
    u32 id, value;
};
struct RecAgent {
    u32 id, agent;
};
struct RecAgentWord {
    u32 id, agent, value;
};
struct RecFacing {
    u32 id, agent;
    float v[2];
    u32 mode;
};
struct RecSpeed {
    u32 id, agent;
    float speed;
};
struct RecMove {
    u32 id, agent;
    float x, y;
    u32 plane, currentPlane, target;  // target: message 43 only
};
struct RecSpeedMode {
    u32 id, agent;
    float fraction;
    u32 mode;
};
struct RecPlace {
    u32 id, agent;
    float x, y;
    u32 plane;
};
struct RecTurn {
    u32 id, agent, heading, rate;  // float bits
};
// The order must match the s_create format. Its 24 words decode to 29 record words, because the
// five two-float fields (position, facing, velocity, destination, leg end) take two each.
struct RecCreate {
    u32 id, agent, createParam, kind, flags;
    float x, y;
    u32 plane;
    float facing[2];
    u32 mode;
    float speed, fraction;
    u32 radius, createWord, groupSpacing;  // float bits: radius, spacing
    u32 moveEnd, turnEnd, baseTime, detourCount;
    float velocity[2];
    float destX, destY;
    u32 destPlane, targetAgent;
    float legX, legY;
    u32 legPlane;
};
static_assert(sizeof(RecCreate) == 29 * 4);

// ---------------------------------------------------------------------------
// Checks

void Refuse(u32 msg, u32 agent, const char* why) {
    LogPrintfA(2, "Agent message %u for agent %u ignored: %s", msg, agent, why);
}

bool Finite(float v) {
    return std::isfinite(v);
}

// Points on the edges belong to the world. `bounds` holds the lowest x and y, then the highest x
// and y.
bool InWorld(float x, float y) {
    const float* b = AgWorldGet()->bounds;
    return Finite(x) && Finite(y) && x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3];
}

// A NaN fails the comparisons, so it is refused without a test of its own.
bool Fraction(float f) {
    return f >= 0.01f && f <= 1.0f;
}

// The set-0 copy when both copies of the id are present and not removed.
AgAgent* Live(u32 msg, u32 id, AgAgent** shown) {
    const AgWorld* w = AgWorldGet();
    AgAgent* server = AgWorldFindAgent(w, AG_SET_SERVER, id);
    AgAgent* display = AgWorldFindAgent(w, AG_SET_DISPLAYED, id);
    // A removed copy can still be found until its removal notice is delivered, so the flag is
    // tested as well as the pointers; one flagged copy is enough to refuse.
    if (!server || !display || ((server->flags | display->flags) & AG_FLAG_REMOVED)) {
        Refuse(msg, id, "no such agent");
        return nullptr;
    }
    if (shown)
        *shown = display;
    return server;
}

bool Controlled(AgentId id) {
    return AgHooksInUse()->trackIsControlled(id) != 0;
}

// Runs `op` on the set-0 copy and then on the set-1 copy, which with
// `unlessControlled` is skipped while the client drives it.
template <class Op>
void OnBoth(u32 msg, AgentId id, bool unlessControlled, Op op) {
    AgAgent* shown;
    AgAgent* a = Live(msg, id, &shown);
    if (!a)
        return;
    // The server copy changes even when the client controls the agent; only the displayed copy can
    // be skipped.
    op(a);
    if (!unlessControlled || !Controlled(id))
        op(shown);
}

// ---------------------------------------------------------------------------
// Handlers

void OnTimeStep(const RecWord& r) {
    // AgTimerAdvance asserts on a step of 0x80000000 or more, so such a value has to stop here.
    if (i32(r.value) < 0)
        return Refuse(r.id, 0, "negative time step");
    AgWorld* w = AgWorldGet();
    AgTimer* server = &w->sets[AG_SET_SERVER].timer;
    AgTimer* shown = &w->sets[AG_SET_DISPLAYED].timer;
    AgTimerAdvance(server, r.value);
    w->msSinceStep = 0;
    // Positive when the displayed clock is behind. A lag of 1500 is caught up at once and cleared,
    // while 800 or -3000 is only recorded in lagMs.
    w->lagMs = i32(server->now - shown->now);
    // With the displayed clock 12000 ms ahead, adding 0x7FFFFFFF wraps the difference: if nothing
    // else moves the clocks, a next step of 100 ms finds a lag of 2147471749, and the branch below
    // runs the displayed clock forward by that much to meet the server's.
    if (w->lagMs < -10000) {
        // Far ahead: run it round, so the next step finds it far behind.
        AgTimerAdvance(shown, 0x7FFFFFFFu);
        w->lagMs = 0;
    }
    if (w->lagMs > 1000) {
        AgTimerAdvance(shown, u32(w->lagMs));
        w->lagMs = 0;
    }
}

// The agents' own times move with their clock, as their queue entries do
// (an agent is woken exactly at its move and turn ends), and the queued ones
// take their places again by them.
void SetClock(AgAgentSet* set, u32 t) {
    // Taken before AgTimerSetTime changes `now`. Unsigned wrapping lets the same addition move
    // times back: going from 5000 to 2000, a moveEnd of 5400 becomes 2400.
    const u32 shift = t - set->timer.now;
    AgTimerSetTime(&set->timer, t);
    // Zero means that no time is set, so zero stays zero, and a time that would land on zero
    // becomes 1 instead.
    auto move = [shift](u32* time) {
        if (*time) {
            *time += shift;
            *time = *time ? *time : 1;
        }
    };
    for (AgAgent* a : set->agents) {
        if (!a)
            continue;
        // The base time has no unset value, so it is shifted even when it is zero.
        a->baseTime += shift;
        for (u32* time : {&a->cellDue, &a->obstacleDue, &a->agentDue, &a->moveEnd, &a->turnEnd})
            move(time);
        if (a->IsQueued())
            AgHooksInUse()->schedule(a, t);
    }
}

void OnSetTime(const RecWord& r) {
    AgWorld* w = AgWorldGet();
    // Posts a second delivery pass left wait no longer than the old clocks.
    if (!AgNotifyIsIdle(w))
        AgNotifyDeliver(w);
    // Both clocks get the same value below, so no lag is left to catch up.
    w->lagMs = 0;
    w->msSinceStep = 0;
    for (u32 set : {AG_SET_DISPLAYED, AG_SET_SERVER})
        SetClock(&w->sets[set], r.value);
}

// Returns the reason for a refusal, or null when the record can be used. It only reads the world,
// so a refused creation leaves both sets as they were.
const char* CheckCreate(const RecCreate& r) {
    const AgWorld* w = AgWorldGet();
    if (r.agent == 0 || r.agent >= AG_MSG_MAX_AGENT_ID)
        return "agent id out of range";
    if (AgWorldFindAgent(w, AG_SET_SERVER, r.agent) || AgWorldFindAgent(w, AG_SET_DISPLAYED, r.agent))
        return "slot taken";
    // The range test has to come first, since the kind indexes the table.
    if (r.kind < 1 || r.kind >= AG_KIND_COUNT || !w->kinds[r.kind].factory)
        return "kind not registered";
    if (!InWorld(r.x, r.y))
        return "position outside the world";
    // These two travel as raw 32-bit words rather than float fields, so they must be cast back
    // before they can be checked.
    const float radius = std::bit_cast<float>(r.radius), spacing = std::bit_cast<float>(r.groupSpacing);
    if (!Finite(r.facing[0]) || !Finite(r.facing[1]) || !Finite(radius) || !Finite(spacing) || radius < 0)
        return "float not finite";
    if (!(spacing <= radius))
        return "group spacing beyond the radius";
    if (r.mode > 15)
        return "mode out of range";
    if (!Finite(r.speed) || r.speed < 0 || !Fraction(r.fraction))
        return "speed out of range";
    // The signed difference holds across a clock wrap: at 0xFFFFFFF0 an end of 0x10 is 32 ms ahead
    // and passes. An end equal to the clock passes too, and zero stands for no move or turn.
    const u32 now = w->sets[AG_SET_SERVER].timer.now;
    // The update wakes an agent exactly at these times: none may be past.
    if ((r.moveEnd && i32(r.moveEnd - now) < 0) || (r.turnEnd && i32(r.turnEnd - now) < 0))
        return "end time behind the clock";
    if (r.moveEnd) {
        if (!Finite(r.velocity[0]) || !Finite(r.velocity[1]))
            return "float not finite";
        if (!InWorld(r.destX, r.destY) || !InWorld(r.legX, r.legY))
            return "move outside the world";
    }
    return nullptr;
}

void OnCreate(const RecCreate& r) {
    if (const char* why = CheckCreate(r))
        return Refuse(r.id, r.agent, why);
    AgAgentInit in = {};
    in.id = r.agent;
    // The creation message carries no auxiliary word; message 37 sets it on both copies.
    in.auxWord = 0;
    in.kind = r.kind;
    in.createParam = r.createParam;
    in.flags = u8(r.flags);
    in.position = {r.x, r.y, r.plane, nullptr};
    in.direction[0] = r.facing[0];
    in.direction[1] = r.facing[1];
    in.mode = r.mode;
    in.speed = r.speed;
    in.speedFraction = r.fraction;
    in.radius = std::bit_cast<float>(r.radius);
    in.createWord = r.createWord;
    in.groupSpacing = std::bit_cast<float>(r.groupSpacing);
    in.moveEnd = r.moveEnd;
    in.turnEnd = r.turnEnd;
    in.baseTime = r.baseTime;
    in.detourCount = r.detourCount;
    in.velocity[0] = r.velocity[0];
    in.velocity[1] = r.velocity[1];
    in.destination = {r.destX, r.destY, r.destPlane, nullptr};
    in.targetAgent = r.targetAgent;
    in.legEnd = {r.legX, r.legY, r.legPlane, nullptr};
    AgAgentCreate(in);
}

void OnRemove(const RecAgent& r) {
    const AgWorld* w = AgWorldGet();
    // Looked up without Live, so copies already flagged as removed still reach AgentRemove instead
    // of being refused.
    AgAgent* server = AgWorldFindAgent(w, AG_SET_SERVER, r.agent);
    AgAgent* shown = AgWorldFindAgent(w, AG_SET_DISPLAYED, r.agent);
    if (!server || !shown)
        return Refuse(r.id, r.agent, "no such agent");
    AgentRemove(server);
    AgentRemove(shown);
}

void OnEvent(const RecAgentWord& r) {
    AgWorld* w = AgWorldGet();
    // Id 0 names no agent; in this message it stands for all of them.
    if (r.agent == 0)
        return AgRemoveAllAgents(0);
    // An unknown id is passed over without a log line, and the post itself drops an agent flagged
    // as removed.
    if (AgAgent* a = AgWorldFindAgent(w, AG_SET_SERVER, r.agent))
        AgNotifyPost(w, AG_NOTIFY_EVENT, a, a, r.value);
}

void OnPositionCheck(const RecAgentWord& r) {
    const AgWorld* w = AgWorldGet();
    const AgAgent* a = AgWorldFindAgent(w, AG_SET_SERVER, r.agent);
    if (!a)
        return Refuse(r.id, r.agent, "no such agent");
    // A mismatch is only logged; the agent stays where it is.
    if (AgentPositionChecksum(a) != r.value && !w->suppressSyncReports)
        LogPrintfA(2, "Agent %u position out of sync with server", r.agent);
}

void OnAuxWord(const RecAgentWord& r) {
    OnBoth(r.id, r.agent, false, [&](AgAgent* a) { a->auxWord = r.value; });
}

void OnFacing(const RecFacing& r) {
    if (!Finite(r.v[0]) || !Finite(r.v[1]))
        return Refuse(r.id, r.agent, "float not finite");
    if (r.mode > 15)
        return Refuse(r.id, r.agent, "mode out of range");
    OnBoth(r.id, r.agent, true, [&](AgAgent* a) { AgentSetFacing(a, r.v, r.mode); });
}

void OnFlags(const RecAgentWord& r) {
    AgAgent* shown;
    AgAgent* a = Live(r.id, r.agent, &shown);
    if (!a)
        return;
    // Both copies are tested before either changes, so a refusal cannot leave one changed and the
    // other not. The xor singles out the bits the message would flip, so a non-blocking bit that
    // keeps its value is accepted during a move.
    for (const AgAgent* c : {a, shown}) {
        if (((c->flags ^ r.value) & AG_FLAG_NON_BLOCKING) && c->moveEnd)
            return Refuse(r.id, r.agent, "blocking changed while moving");
    }
    AgentSetFlags(a, r.value);
    AgentSetFlags(shown, r.value);
}

void OnSpeed(const RecSpeed& r) {
    if (!Finite(r.speed) || r.speed < 0)
        return Refuse(r.id, r.agent, "speed out of range");
    OnBoth(r.id, r.agent, false, [&](AgAgent* a) { AgentSetSpeed(a, r.speed); });
}

void OnStop(const RecAgent& r) {
    // Stops the displayed copy even while the client controls the agent, unlike the facing and
    // turn messages.
    OnBoth(r.id, r.agent, false, AgentStop);
}

void OnMove(const RecMove& r) {
    if (!InWorld(r.x, r.y))
        return Refuse(r.id, r.agent, "position outside the world");
    // Message 42 has no target field, so the last word of its record means nothing and is ignored.
    const AgentId target = r.id == AG_MSG_MOVE_TO_AGENT ? r.target : 0;
    AgAgent* a = Live(r.id, r.agent, nullptr);
    if (!a || (target && !Live(r.id, target, nullptr)))
        return;
    // Only the server copy moves here, though the agent and any target had to be live in both
    // sets.
    AgentMove(a, {r.x, r.y, r.plane, nullptr}, target, r.currentPlane);
}

void OnSpeedMode(const RecSpeedMode& r) {
    if (!Fraction(r.fraction) || r.mode > 15)
        return Refuse(r.id, r.agent, "fraction or mode out of range");
    if (AgAgent* a = Live(r.id, r.agent, nullptr))
        AgentSetSpeedMode(a, r.fraction, r.mode);
}

void OnPlace(const RecPlace& r) {
    if (!InWorld(r.x, r.y))
        return Refuse(r.id, r.agent, "position outside the world");
    AgAgent* shown;
    AgAgent* a = Live(r.id, r.agent, &shown);
    if (!a)
        return;
    // Control ends only after the checks have passed, so a refused placement leaves it alone. Both
    // copies then teleport, with no exception for a controlled agent.
    AgHooksInUse()->trackEndControl(r.agent);
    const AgentPos p = {r.x, r.y, r.plane, nullptr};
    AgentTeleport(a, p);
    AgentTeleport(shown, p);
}

void OnStopTurning(const RecAgent& r) {
    OnBoth(r.id, r.agent, true, AgentStopTurn);
}

void OnTurn(const RecTurn& r) {
    const float heading = std::bit_cast<float>(r.heading), rate = std::bit_cast<float>(r.rate);
    // An infinite heading passes, as a turn without an end; a finite one must lie in [-pi, pi],
    // both ends included.
    if (std::isnan(heading) || (Finite(heading) && (heading < -kPi || heading > kPi)))
        return Refuse(r.id, r.agent, "heading out of range");
    if (!Finite(rate) || !(rate > 0))
        return Refuse(r.id, r.agent, "turn rate out of range");
    OnBoth(r.id, r.agent, true, [&](AgAgent* a) { AgentTurn(a, heading, rate); });
}

void OnCreateWord(const RecAgentWord& r) {
    OnBoth(r.id, r.agent, false, [&](AgAgent* a) { AgentSetCreateWord(a, r.value); });
}

// A copy of the decoded record; every handler but set-time ends with a
// delivery. The connection is always kept.
template <class R, void (*Handle)(const R&), bool kDeliver = true>
u32 Recv(const void* record, void*) {
    // Copying bytes into a local is defined only for such types. The copy also gives the handler
    // an aligned record whatever the address of the source.
    static_assert(std::is_trivially_copyable_v<R>);
    R r;
    std::memcpy(&r, record, sizeof r);
    Handle(r);
    if (kDeliver)
        AgNotifyDeliver(AgWorldGet());
    return 1;
}

// ---------------------------------------------------------------------------
// Formats, built once at registration: the float words come from their type
// and shift.

u32 s_timeStep[2], s_setTime[2], s_create[24], s_remove[2], s_event[3], s_check[3], s_aux[3], s_facing[4],
    s_flags[3], s_speed[3], s_stop[2], s_moveTo[5], s_moveToAgent[6], s_speedMode[4], s_place[4],
    s_stopTurning[2], s_turn[4], s_createWord[3];
u32 s_stopped[1], s_resumed[1];

// The entries point into the format arrays above, which therefore need static lifetime too. Both
// tables hold zeros until Build has run.
MsgRecvDef s_recvs[AG_MSG_RECV_COUNT];
MsgSendDef s_sends[AG_MSG_SEND_COUNT];

template <size_t N>
void Fill(u32 (&format)[N], std::initializer_list<u32> words) {
    // Too few words would leave zeros at the end of the format, and too many would be written past
    // it.
    ASSERT(words.size() == N);
    std::copy(words.begin(), words.end(), format);
}

// The record struct and the format must describe the same words in the same order, so a change to
// one needs the same change in the other.
template <class R, void (*Handle)(const R&), bool kDeliver = true, size_t N>
MsgRecvDef Entry(const u32 (&format)[N]) {
    return {format, u32(N), Recv<R, Handle, kDeliver>};
}

void Build() {
    // The names give the shift and then the type, the reverse of the argument order: f12 has shift
    // 1 and type 2, which makes the word 0x12. Type 1 fills one float of the record, type 2 fills
    // two.
    const u32 f01 = AgMsgFloatDesc(1, 0), f21 = AgMsgFloatDesc(1, 2);
    const u32 f02 = AgMsgFloatDesc(2, 0), f12 = AgMsgFloatDesc(2, 1);
    Fill(s_timeStep, {31, kU32});
    Fill(s_setTime, {32, kU32});
    Fill(s_create, {33, kU32, kU32, kU8, kU8, f12, kU16, f02, kU8, f21, f01, kU32, kU32, kU32, kU32, kU32, kU32,
                    kU32, f02, f12, kU16, kU32, f12, kU16});
    Fill(s_remove, {34, kU32});
    Fill(s_event, {35, kU32, kU32});
    Fill(s_check, {36, kU32, kU32});
    Fill(s_aux, {37, kU32, kU32});
    Fill(s_facing, {38, kU32, f02, kU8});
    Fill(s_flags, {39, kU32, kU8});
    Fill(s_speed, {40, kU32, f21});
    Fill(s_stop, {41, kU32});
    Fill(s_moveTo, {42, kU32, f12, kU16, kU16});
    Fill(s_moveToAgent, {43, kU32, f12, kU16, kU16, kU32});
    Fill(s_speedMode, {44, kU32, f01, kU8});
    Fill(s_place, {45, kU32, f12, kU16});
    Fill(s_stopTurning, {46, kU32});
    // Heading and rate go as whole words, so their bits arrive unchanged, infinity included;
    // OnTurn casts them back.
    Fill(s_turn, {47, kU32, kU32, kU32});
    Fill(s_createWord, {48, kU32, kU32});
    Fill(s_stopped, {AG_MSG_TIME_STEPS_STOPPED});
    Fill(s_resumed, {AG_MSG_TIME_STEPS_RESUMED});

    // Entry i is message 31 + i, so message 42 sits at index 11. Messages 42 and 43 share OnMove,
    // which tells them apart by the id in the record.
    const MsgRecvDef recvs[] = {
        Entry<RecWord, OnTimeStep>(s_timeStep),
        Entry<RecWord, OnSetTime, false>(s_setTime),
        Entry<RecCreate, OnCreate>(s_create),
        Entry<RecAgent, OnRemove>(s_remove),
        Entry<RecAgentWord, OnEvent>(s_event),
        Entry<RecAgentWord, OnPositionCheck>(s_check),
        Entry<RecAgentWord, OnAuxWord>(s_aux),
        Entry<RecFacing, OnFacing>(s_facing),
        Entry<RecAgentWord, OnFlags>(s_flags),
        Entry<RecSpeed, OnSpeed>(s_speed),
        Entry<RecAgent, OnStop>(s_stop),
        Entry<RecMove, OnMove>(s_moveTo),
        Entry<RecMove, OnMove>(s_moveToAgent),
        Entry<RecSpeedMode, OnSpeedMode>(s_speedMode),
        Entry<RecPlace, OnPlace>(s_place),
        Entry<RecAgent, OnStopTurning>(s_stopTurning),
        Entry<RecTurn, OnTurn>(s_turn),
        Entry<RecAgentWord, OnCreateWord>(s_createWord),
    };
    static_assert(std::size(recvs) == AG_MSG_RECV_COUNT);
    std::copy(std::begin(recvs), std::end(recvs), s_recvs);
    s_sends[0] = {s_stopped, 1};
    s_sends[1] = {s_resumed, 1};
}

}  // namespace

MsgFieldDesc AgMsgFloatDesc(u32 type, u32 shift) {
    // A shift of 16 would reach bit 8, where integer descriptors carry their byte count.
    ASSERT_MSG(type < 4 && shift < 16, "AgMsgFloatDesc: type or shift out of range");
    return shift << 4 | type;
}

void AgMsgRegister() {
    static const bool built = (Build(), true);
    (void)built;
    MsgChannelRegister(MSG_CHANNEL_GAME, 0, s_sends, AG_MSG_SEND_COUNT, s_recvs, AG_MSG_RECV_COUNT);
}

const MsgRecvDef* AgMsgRecvTable() {
    static const bool built = (Build(), true);
    (void)built;
    return s_recvs;
}

const MsgSendDef* AgMsgSendTable() {
    // Called for its side effect: Build must have filled s_sends before the pointer is handed out.
    AgMsgRecvTable();
    return s_sends;
}
