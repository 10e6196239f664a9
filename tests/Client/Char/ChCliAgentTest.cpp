// The character agent in a real agent world over a scripted path map:
// notifications, the controlled character's moves, arrival, facing checks
// and turn input.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Client/Char/ChCliAgentState.h"
#include "Engine/Agent/AgMotion.h"
#include "Text/TextCoded.h"
#include "tests/Client/Char/ChCliKit.h"

namespace ChCliAgentTest {

using chclikit::Calls;
using chclikit::Scope;

// Drives character agents through creation, moves, turns and removal, and checks the result on the
// displayed agent, in the client context and in the recorded call list. Each test builds a Scope
// first; tests that move along paths then add a PathFake, whose hooks answer from one shared
// script. Notifications arrive either through AgNotifyDeliver, which empties the world's queue, or
// through Deliver, which calls the handler at once with a chosen value. Timed behaviour needs the
// clock advanced by hand, so a test decides exactly which step a check falls on.
constexpr float kPi = 3.1415927f;

// The path map: traces answer the scripted points; distances are straight,
// or out of reach between planes.
struct PathScript {
    std::vector<AgentPos> points;
    u32 traces = 0;
};
// The hooks are lambdas without captures and cannot carry an object, so they reach the script
// through this function-local static.
PathScript& Script() {
    static PathScript script;
    return script;
}

// Answers both trace hooks, ignoring start, direction and target. An empty script gives count 0,
// which stands for a path that cannot be found.
void Trace(u32 capacity, u32* count, AgentPos* out) {
    PathScript& s = Script();
    ++s.traces;
    *count = 0;
    for (const AgentPos& p : s.points) {
        // Tested before the write, so a script longer than the caller's buffer is cut off instead
        // of running past its end.
        if (*count == capacity)
            break;
        out[(*count)++] = p;
    }
}

class PathFake {
public:
    PathFake() {
        // Starts from the default table, so hooks other than the three replaced below keep their
        // default behaviour.
        hooks_ = *AgDefaultHooks();
        hooks_.pathTrace = [](const AgentPos&, const float*, u32, u32 capacity, u32* count, AgentPos* out) {
            Trace(capacity, count, out);
        };
        hooks_.pathTraceTo = [](const AgentPos&, const AgentPos&, u32, u32 capacity, u32* count, AgentPos* out) {
            Trace(capacity, count, out);
        };
        // A result above the limit means out of reach. With limit 10, points 3 apart give 3,
        // points 50 apart give 11, and points on different planes give 11 however close they are.
        hooks_.pathDistance = [](const AgentPos& a, const AgentPos& b, float limit) {
            if (a.plane != b.plane)
                return limit + 1;
            return std::fmin(std::hypot(a.x - b.x, a.y - b.y), limit + 1);
        };
        Script() = {};
        AgSetHooks(&hooks_);
    }
    // Takes back the address of hooks_ before that member dies. Tests declare the fake after
    // Scope, so it is destroyed first and Scope's own teardown runs without these hooks.
    ~PathFake() {
        AgSetHooks(nullptr);
        Script() = {};
    }
    PathFake(const PathFake&) = delete;
    PathFake& operator=(const PathFake&) = delete;

private:
    AgHooks hooks_;
};

AgentPos At(float x, float y, u32 plane = 0) {
    return {x, y, plane, nullptr};
}

// Skips the world's queue, so a test can send an outdated move cookie or get in ahead of a removal
// still waiting there. The value is the event code or the move cookie, depending on the
// notification.
void Deliver(ChCliAgent* a, u32 code, u32 value) {
    const AgNotifyRecord n = {code, a->agent, AG_KIND_CHARACTER, a, 0, 0, nullptr, value};
    ChCliAgentNotify(&n);
}

TEST(ChCliAgent, CreationMakesViewsAndTakesTheControlledCharacter) {
    Scope s;
    ChCliContext* c = s.Ctx();
    // Valid indexes are 0 to 2, which makes CH_CLI_ID_NPC + 3 below the first id past the end.
    c->npcs.SetCount(3);
    // The NPC's flags and its list entry must be in place before agent 6 is made, because its
    // agentFlags are checked straight after creation.
    c->npcs[2].character.flags = 0x10 | 0x20 | 0x1000;
    c->npcAgents.Push({6, 0, CH_CLI_ID_NPC + 2});
    chclikit::InstanceType() = 1;

    ChCliAgent* own = s.MakeControlled(5);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(c->controlled, own);
    EXPECT_TRUE(own->agentFlags & CH_AGENT_CONTROLLED);
    EXPECT_EQ(own->facing[0], 1.0f);

    ChCliAgent* npc = s.Make(6, CH_CLI_ID_NPC + 2);
    EXPECT_EQ(npc->agentFlags, CH_AGENT_COUNTED | CH_AGENT_NPC_FLAG_20 | CH_AGENT_NO_AUTO_TURN | CH_AGENT_LISTED_NPC);
    // Server ids that name nothing get no view and end nothing.
    ChCliAgent* odd = s.Make(7, 0x10000000);
    ChCliAgent* far = s.Make(8, CH_CLI_ID_NPC + 3);
    ASSERT_NE(odd, nullptr);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(odd->agentFlags, 0u);
    // Player 3 again, but with another allegiance word: not taken.
    ChCliAgent* impostor = s.Make(9, CH_CLI_ID_PLAYER + 3, 0x66);
    EXPECT_EQ(impostor->agentFlags & CH_AGENT_CONTROLLED, 0u);
    EXPECT_EQ(c->controlled, own);

    const std::vector<std::string> expected = {
        "playerView 5 30000003 3", "npcView 6 20000002", "playerView 9 30000003 3"};
    EXPECT_EQ(Calls(), expected);

    u32 count = 0;
    for (ChCliAgentLink* l : c->characterAgents) {
        (void)l;
        ++count;
    }
    // Agents 5 to 9 are all linked, including 7 and 8, which got no view.
    EXPECT_EQ(count, 5u);
}

TEST(ChCliAgent, RemovalReleasesTheControlledCharacterAndTheAgentEntry) {
    Scope s;
    ChCliContext* c = s.Ctx();
    c->npcs.SetCount(2);
    ChCliAgent* own = s.MakeControlled(5);
    s.Make(6, CH_CLI_ID_NPC + 1);
    s.Make(7, CH_CLI_ID_PLAYER + 4, 0x77);
    ChCliAgentEntryGrow(6)->customName.Set(u"Name");
    ChCliAgentEntryGrow(6)->value36 = 3;
    c->lastReportedPosition = At(1, 2);
    ASSERT_EQ(c->controlled, own);
    Calls().clear();

    // The server's agent and the displayed one are separate objects under one id, and both have to
    // go.
    for (AgentId id : {5u, 6u, 7u}) {
        AgentRemove(AgWorldFindAgent(AgWorldGet(), AG_SET_SERVER, id));
        AgentRemove(AgWorldFindAgent(AgWorldGet(), AG_SET_DISPLAYED, id));
    }
    // Removal is only queued until this point; the views and entries are released during delivery.
    AgNotifyDeliver(AgWorldGet());
    EXPECT_EQ(c->controlled, nullptr);
    EXPECT_FALSE(AgentPosIsValid(c->lastReportedPosition));
    EXPECT_EQ(c->agentEntries[6].customName.text, nullptr);
    EXPECT_EQ(c->agentEntries[6].value36, 0u);
    EXPECT_TRUE(c->characterAgents.IsEmpty());
    // Character data is reset for the other player, agent 7, but not for the controlled character
    // or the NPC.
    const std::vector<std::string> expected = {"destroyView 5", "destroyView 6", "resetCharData 7",
                                               "destroyView 7"};
    EXPECT_EQ(Calls(), expected);
}

TEST(ChCliAgent, AgentEventTakesControlAndBroadcasts) {
    Scope s;
    ChCliContext* c = s.Ctx();
    c->ownAllegiance = 0x55;
    ChCliPlayerGrow(4)->character.appearance = 1;  // the sex bit
    ChCliAgent* a = s.Make(5, CH_CLI_ID_PLAYER + 4, 0x55);
    ChCliAgent* npc = s.Make(6, CH_CLI_ID_NPC + 1, 0x55);
    // Something to lose: the count of 0 below then shows that taking control empties this list.
    c->labelledEntries.Add()->text.Set(u"x");
    Calls().clear();

    Deliver(a, AG_NOTIFY_EVENT, 3);
    EXPECT_EQ(c->controlled, a);
    EXPECT_EQ(c->controlledPlayer, 4u);
    EXPECT_EQ(c->labelledEntries.Count(), 0u);
    EXPECT_EQ(TextGetPlayerGender(), 1u);
    // An NPC cannot be the controlled character: logged, nothing taken.
    Deliver(npc, AG_NOTIFY_EVENT, 1);
    EXPECT_EQ(c->controlled, a);
    // The NPC's event still broadcasts its focus, though control stays with agent 5.
    const std::vector<std::string> expected = {"event 10000013 0", "event 10000021 4", "focus 5", "focus 6"};
    EXPECT_EQ(Calls(), expected);
    // The gender is set through the text module, not the context, so it is put back for the tests
    // that follow.
    TextSetPlayerGender(0);
}

struct DirectionCase {
    const char* name;
    float forward, sideways;
    float facing[2];
    std::vector<AgentPos> trace;
    u32 result;
    AgentPos target;  // where the agent heads
    // Alignment times the move type's factor. Alignment is the cosine between facing and path plus
    // 0.01, held between 0.33 and 1: a path straight ahead gives 1, one at 45 degrees 0.7171, and
    // one at 90 degrees 0.33, which strafing's 0.75 brings to 0.2475.
    float fraction;
    // Points kept after the destination. Of ten scripted points the first becomes the target and
    // eight are stored, so the last is dropped.
    u32 routeCount;
};

TEST(ChCliAgent, DirectionMovesSkipNearPointsAndScaleTheirSpeed) {
    const DirectionCase cases[] = {
        {"two near points skipped", 1, 0, {1, 0}, {At(100.5f, 200), At(100.9f, 200.3f), At(300, 200), At(400, 200)},
         1, At(300, 200), 1.0f, 1},
        {"a near point on another plane kept", 1, 0, {1, 0}, {At(100.5f, 200, 1), At(300, 200)}, 1,
         At(100.5f, 200, 1), 1.0f, 1},
        {"strafing right", 0, 1, {0, 1}, {At(100, 400)}, 1, At(100, 400), 0.75f, 0},
        {"walking backwards", -1, 0, {-1, 0}, {At(-100, 200)}, 1, At(-100, 200), 0.66f, 0},
        {"path across the facing: the alignment floor", 0, 1, {1, 0}, {At(100, 400)}, 1, At(100, 400),
         0.33f * 0.75f, 0},
        {"half aligned", 1, 0, {1, 0}, {At(200, 300)}, 1, At(200, 300), (0.70710677f + 0.01f) * 1.0f, 0},
        {"every point near", 1, 0, {1, 0}, {At(100.2f, 200), At(100.8f, 200)}, 0, AgentPosNone(), 0, 0},
        {"no point at all", 1, 0, {1, 0}, {}, 0, AgentPosNone(), 0, 0},
        {"more points than the route holds", 1, 0, {1, 0},
         {At(110, 200), At(120, 200), At(130, 200), At(140, 200), At(150, 200), At(160, 200), At(170, 200),
          At(180, 200), At(190, 200), At(200, 200)},
         1, At(110, 200), 1.0f, 8},
    };
    for (const DirectionCase& k : cases) {
        Scope s;
        PathFake fake;
        ChCliAgent* a = s.MakeControlled(5);
        // A valid position beforehand makes both outcomes visible: a move that starts clears it, a
        // failed one leaves it alone.
        s.Ctx()->lastReportedPosition = At(1, 1);
        // Must follow the PathFake, whose constructor empties the script.
        Script().points = k.trace;
        const float offset[2] = {k.facing[0] * 100, k.facing[1] * 100};
        const u32 type = ChCliMoveType(k.forward, k.sideways);
        EXPECT_EQ(ChCliAgentMoveDirection(a, AgentGetPosition(5), k.facing, offset, type), k.result) << k.name;
        const AgAgent* shown = Scope::Shown(5);
        if (!k.result) {
            EXPECT_FALSE(AgentPosIsValid(shown->destination)) << k.name;
            EXPECT_TRUE(AgentPosIsValid(s.Ctx()->lastReportedPosition)) << k.name;
            continue;
        }
        EXPECT_EQ(shown->destination.x, k.target.x) << k.name;
        EXPECT_EQ(shown->destination.y, k.target.y) << k.name;
        EXPECT_NEAR(shown->speedFraction, k.fraction, 1e-6f) << k.name;
        // The displayed move carries the agent's sequence number, by which a later arrival is
        // recognised as belonging to this move.
        EXPECT_EQ(shown->moveCookie, a->moveSequence) << k.name;
        EXPECT_EQ(shown->mode, 0u) << k.name;
        EXPECT_EQ(a->moveFlags, 0u) << k.name;
        EXPECT_EQ(a->moveType, type) << k.name;
        u32 route = 0;
        // The bound is tested first, so a full route ends the count without reading past the
        // array.
        while (route < CH_AGENT_ROUTE && AgentPosIsValid(a->route[route]))
            ++route;
        EXPECT_EQ(route, k.routeCount) << k.name;
        EXPECT_FALSE(AgentPosIsValid(s.Ctx()->lastReportedPosition)) << k.name;
    }
}

TEST(ChCliAgent, MoveTypesAndSpeedFactors) {
    struct Row {
        float a, c;
        u32 type;
        float factor;
    };
    // The forward sign decides first: any backward move gets 0.66, even a diagonal one, and 0.75
    // is for pure strafing. No input at all counts as type 1, plain forward.
    const Row rows[] = {{1, -1, 2, 1.0f}, {1, 0, 1, 1.0f},   {1, 1, 3, 1.0f},   {-1, -1, 5, 0.66f}, {-1, 0, 4, 0.66f},
                        {-1, 1, 6, 0.66f}, {0, -1, 7, 0.75f}, {0, 0, 1, 1.0f},   {0, 1, 8, 0.75f}};
    for (const Row& r : rows) {
        EXPECT_EQ(ChCliMoveType(r.a, r.c), r.type) << r.a << "," << r.c;
        EXPECT_EQ(ChCliSpeedFactor(r.type), r.factor) << r.type;
    }
}

TEST(ChCliAgent, ArrivalContinuesTheRouteOnlyForTheCurrentMove) {
    Scope s;
    PathFake fake;
    ChCliAgent* a = s.MakeControlled(5);
    Script().points = {At(200, 200), At(300, 300), At(400, 300)};
    const float f[2] = {1, 0};
    ASSERT_EQ(ChCliAgentMoveDirection(a, AgentGetPosition(5), f, f, 1), 1u);
    const u32 first = a->moveSequence;

    // The current cookie: on to route point 0, slowed by its angle to the
    // move direction (45 degrees from (200, 200)).
    AgentTeleport(Scope::Shown(5), At(200, 200));
    Deliver(a, AG_NOTIFY_MOVE_ARRIVED, first);
    EXPECT_EQ(a->moveSequence, first + 1);
    EXPECT_EQ(Scope::Shown(5)->destination.x, 300.0f);
    // The bare cosine, without the 0.01 that the first leg of a direction move adds.
    EXPECT_NEAR(Scope::Shown(5)->speedFraction, 0.70710677f, 1e-6f);
    // The route moved down one place when its first point became the destination.
    EXPECT_EQ(a->route[0].x, 400.0f);
    EXPECT_FALSE(AgentPosIsValid(a->route[1]));

    // A stale cookie clears the route.
    Deliver(a, AG_NOTIFY_MOVE_ARRIVED, first);
    EXPECT_EQ(a->moveSequence, 0u);
    EXPECT_FALSE(AgentPosIsValid(a->route[0]));
}

TEST(ChCliAgent, TheDisplayedAgentWalksTheWholeRoute) {
    Scope s;
    PathFake fake;
    ChCliAgent* a = s.MakeControlled(5);
    Script().points = {At(100.4f, 200), At(200, 200), At(200, 300), At(100, 300)};
    const float f[2] = {1, 0};
    ASSERT_EQ(ChCliAgentMoveDirection(a, AgentGetPosition(5), f, f, 1), 1u);
    for (u32 i = 0; i < 100; ++i) {
        AgTimerAdvance(s.Clock(1), 50);
        // Delivery belongs inside the loop: each arrival notification starts the next leg, and
        // without it the agent would stay at the first corner.
        AgNotifyDeliver(AgWorldGet());
    }
    const AgentPos p = AgentGetPosition(5);
    EXPECT_EQ(p.x, 100.0f);
    EXPECT_EQ(p.y, 300.0f);
    EXPECT_FALSE(AgentPosIsValid(a->route[0]));
}

TEST(ChCliAgent, MoveToPointWalksThePathOrStaysWhenNear) {
    Scope s;
    PathFake fake;
    ChCliAgent* a = s.MakeControlled(5);
    Script().points = {At(100.3f, 200), At(150, 250), At(300, 250)};
    EXPECT_EQ(ChCliAgentMoveToPoint(a, At(300, 250)), 1u);
    EXPECT_EQ(Scope::Shown(5)->destination.x, 150.0f);
    EXPECT_EQ(Scope::Shown(5)->speedFraction, 1.0f);
    EXPECT_EQ(Scope::Shown(5)->mode, 1u);
    EXPECT_EQ(a->moveFlags, 1u);
    EXPECT_EQ(a->route[0].x, 300.0f);
    // Facing points at the final goal, not the first corner: (200, 50) from the start (100, 200)
    // normalises to 0.970, where the leg to (150, 250) would give 0.707.
    EXPECT_NEAR(a->facing[0], 0.97014248f, 1e-6f);
    EXPECT_TRUE(a->timerFlags & 2) << "the motion report runs";

    const u32 traces = Script().traces;
    EXPECT_EQ(ChCliAgentMoveToPoint(a, At(100.5f, 200)), 1u);  // within reach: no trace, no move
    EXPECT_EQ(Script().traces, traces);

    Script().points = {};
    // An empty trace answers 0, unlike the target within reach above, which answers 1 without
    // moving.
    EXPECT_EQ(ChCliAgentMoveToPoint(a, At(600, 600)), 0u);
}

TEST(ChCliAgent, HaltedOrImmobileMovesEndClientControl) {
    Scope s;
    PathFake fake;
    ChCliAgent* a = s.MakeControlled(5);
    Script().points = {At(300, 200)};
    const float f[2] = {1, 0};
    ChCliOnAgentStateFlags(5, CH_STATE_IMMOBILE);
    // The answer is 1 although nothing moves; the state is tested before the path map is asked,
    // hence no traces.
    EXPECT_EQ(ChCliAgentMoveDirection(a, AgentGetPosition(5), f, f, 1), 1u);
    EXPECT_EQ(ChCliAgentMoveToPoint(a, At(300, 200)), 1u);
    EXPECT_EQ(Script().traces, 0u);
    EXPECT_FALSE(AgentPosIsValid(Scope::Shown(5)->destination));
}

struct TurnCase {
    const char* name;
    float degrees;
    bool turns;
    float rate;
};

TEST(ChCliAgent, FacingCheckTurnsByTheAngleLeft) {
    const TurnCase cases[] = {
        {"5 degrees: no turn", 5, false, 0},
        {"-5 degrees: no turn", -5, false, 0},
        {"90 degrees: full rate", 90, true, 2.0943952f},
        {"45 degrees: 3/4 of the rate", 45, true, 0.75f * 2.0943952f},
        {"180 degrees: full rate", 180, true, 2.0943952f},
    };
    for (const TurnCase& k : cases) {
        Scope s;
        ChCliAgent* a = s.MakeControlled(5);
        const float r = k.degrees * kPi / 180;
        const float v[2] = {std::cos(r), std::sin(r)};
        ChCliAgentSetKeepFacing(a, 1);
        ChCliAgentSetFacing(a, v);
        EXPECT_EQ(a->Due(), 10250u) << k.name;
        // The check is due 250 after the clock's 10000, so 249 must change nothing and one more
        // step must run it.
        s.Advance(249);
        EXPECT_EQ(Scope::Shown(5)->turnRate, 0.0f) << k.name;
        s.Advance(1);
        const AgAgent* shown = Scope::Shown(5);
        if (!k.turns) {
            EXPECT_EQ(shown->turnRate, 0.0f) << k.name;
            EXPECT_EQ(a->lastReport[1], 0.0f) << k.name;
        } else {
            EXPECT_NEAR(shown->turnRate, k.rate, 1e-5f) << k.name;
            // At 180 degrees rounding decides between plus and minus pi; taking the expected
            // heading from the same vector keeps both sides on the same sign.
            EXPECT_NEAR(shown->targetHeading, std::atan2(v[1], v[0]), 1e-6f) << k.name;
            EXPECT_EQ(a->lastReport[0], std::atan2(v[1], v[0])) << k.name;
        }
        EXPECT_FALSE(a->IsQueued()) << k.name << ": nothing left to run";
    }
}

TEST(ChCliAgent, TimerServesBothSlotsAndNeverRunsBackwards) {
    Scope s;
    ChCliAgent* a = s.MakeControlled(5);
    ChCliAgentSetKeepFacing(a, 1);
    const float v[2] = {0, 1};
    ChCliAgentSetFacing(a, v);  // facing check at 10250
    ChCliAgentStop(a);          // motion report at 10100
    // Two slots share one timer, which is due at the earlier of them.
    EXPECT_EQ(a->Due(), 10100u);
    EXPECT_EQ(Calls().back(), "event 1000004f 0");
    // The motion report repeats every 100 ms for 2 s after the last motion.
    u32 reports = 0;
    for (u32 t = 0; t < 2500; t += 10) {
        const u32 before = a->Due();
        s.Advance(10);
        if (a->IsQueued()) {
            // The signed difference keeps the comparison right even if the unsigned clock wraps.
            EXPECT_GE(i32(a->Due() - before), 0) << t;
        }
        // Counts the steps on which the motion report slot is active, not the reports themselves.
        reports += (a->timerFlags & 2) != 0;
    }
    EXPECT_FALSE(a->IsQueued());
    EXPECT_EQ(a->timerFlags, 0u);
    EXPECT_GT(reports, 0u);
    // The earlier motion report did not displace the facing check, which still turned the agent.
    EXPECT_NEAR(Scope::Shown(5)->targetHeading, kPi / 2, 1e-6f);
}

TEST(ChCliAgent, DisabledStateHaltsAndStopsTheTimerSlots) {
    Scope s;
    PathFake fake;
    ChCliAgent* a = s.MakeControlled(5);
    Script().points = {At(600, 200)};
    const float f[2] = {1, 0};
    ASSERT_EQ(ChCliAgentMoveDirection(a, AgentGetPosition(5), f, f, 1), 1u);
    ChCliAgentTurnInput(a, 0.5f);
    ChCliOnAgentStateFlags(5, CH_STATE_DISABLED);
    float vel[2];
    AgentGetVelocity(5, vel);
    EXPECT_EQ(vel[0], 0.0f);
    EXPECT_EQ(a->turnInput, 0.0f);
    // The wish to keep facing is remembered while disabled, so clearing the state below restarts
    // the check without a second call.
    ChCliAgentSetKeepFacing(a, 1);
    EXPECT_EQ(a->timerFlags & 1, 0u) << "no facing check while disabled";
    ChCliOnAgentStateFlags(5, 0);
    EXPECT_EQ(a->timerFlags & 1, 1u) << "re-enabled: the facing check comes back";
}

TEST(ChCliAgent, MessagesMeetingAQueuedRemovalMoveNothing) {
    Scope s;
    PathFake fake;
    ChCliAgent* a = s.MakeControlled(5);
    Script().points = {At(300, 200), At(400, 200)};
    const float f[2] = {1, 0};
    ASSERT_EQ(ChCliAgentMoveDirection(a, AgentGetPosition(5), f, f, 1), 1u);
    ChCliAgentSetKeepFacing(a, 1);
    AgentRemove(AgWorldFindAgent(AgWorldGet(), AG_SET_SERVER, 5));
    AgentRemove(Scope::Shown(5));
    // Before the removal is delivered.
    Deliver(a, AG_NOTIFY_MOVE_ARRIVED, a->moveSequence);
    EXPECT_FALSE(AgentPosIsValid(a->route[0]));
    ChCliOnAgentStateFlags(5, CH_STATE_DISABLED | CH_STATE_IMMOBILE);
    ChCliOnAgentEventInt(8, 5, 0, 1);
    EXPECT_EQ(a->stateFlags, 0u) << "a removed agent is no character agent to tell";
    // The context's record by agent id takes the new flags even though the character agent does
    // not.
    EXPECT_EQ(s.Ctx()->agentStates[5].flags, CH_STATE_DISABLED | CH_STATE_IMMOBILE);
    EXPECT_EQ(ChCliAgentFind(5), nullptr);
    // The character agent may be read up to here; delivery releases it, so only the context is
    // checked afterwards.
    AgNotifyDeliver(AgWorldGet());
    EXPECT_EQ(s.Ctx()->controlled, nullptr);
}

}  // namespace ChCliAgentTest
