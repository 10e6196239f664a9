/*
 * Walks one agent through moves, turns, stops and detours on hand-driven clocks and compares its
 * state with worked-out numbers. The fixture starts both clocks at 10000 ms, creates the agent at
 * (100, 200) and empties the recorded calls and notices. A test then changes the motion, advances
 * one set's clock so that due arrivals and turn ends fire, and delivers the queued notices before
 * reading them. The call record and the notice list are shared by the tests, so a test that counts
 * entries relies on their having been cleared first.
 */
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "Engine/Agent/AgMotion.h"
#include "tests/Engine/Agent/AgTestKit.h"

namespace {

// Global because the hook lambdas below capture nothing and so can write only to static storage.
std::vector<std::string> g_calls;

// The default hooks, with the tracker and the cell refresh recorded.
AgHooks TracingHooks() {
    AgHooks h = *AgDefaultHooks();
    h.trackMotionChanged = [](AgAgent* a) { g_calls.push_back("motion " + std::to_string(a->setIndex)); };
    h.refreshCells = [](AgAgent* a, u32, const AgentPos*) {
        g_calls.push_back("cells " + std::to_string(a->setIndex));
        // Zero means no refresh is due, so cell times never put the agent in the timer queue here;
        // moves and turns alone decide when it is due.
        a->cellDue = 0;
        return 0u;
    };
    return h;
}

struct AgMotionFixture : ::testing::Test {
    // Members are built in this order and destroyed in reverse, so the world scope exists before
    // the hooks scope and outlives it.
    AgWorldScope world;
    AgHooksScope hooks{TracingHooks()};
    void SetUp() override {
        KitRegisterKinds();
        AgWorldSetBounds({-3072, -3072, 3072, 3072});  // world -4096 .. 4096
        // Both sets start at the same time, so expected times read as 10000 plus a duration.
        AgTimerSetTime(world.Clock(0), 10000);
        AgTimerSetTime(world.Clock(1), 10000);
        AgAgentCreate(KitInit(1));  // at (100, 200), speed 200, fraction 1
        // Creation may leave notices and recorded calls behind. They are delivered and dropped
        // here, so that a later count of one means the notice the test itself caused.
        AgNotifyDeliver(world.World());
        KitNotices().clear();
        g_calls.clear();
    }
    void TearDown() override {
        AgRemoveAllAgents(1);
        KitNotices().clear();
    }
    AgAgent* A(u32 set = 1) const { return KitAgent(set, 1); }
    // Advances one set's clock only; the other set's copy of the agent stays at its own time.
    void Run(u32 set, u32 ms) const { AgTimerAdvance(world.Clock(set), ms); }
};

// Durations are distance over speed times fraction: 100 units at 200 x 0.5 take 1000 ms. A move of
// one unit or less puts the agent on its target at once, with no velocity, a 1 ms end and no word
// to the tracker. The second row's target lies along y, yet the facing stays (1, 0), which shows
// that such a move doesn't turn the agent.
TEST_F(AgMotionFixture, MovesTable) {
    struct Case {
        const char* what;
        float fraction;
        AgentPos to;
        u32 probeMs;          // position read this long after the start
        float probe[2];
        u32 durationMs;
        float velocity[2];
        float facing[2];
        bool trackerTold;
    } cases[] = {
        {"half a unit", 1, KitPos(100.5f, 200), 0, {100.5f, 200}, 1, {0, 0}, {1, 0}, false},
        {"exactly one unit", 1, KitPos(100, 201), 0, {100, 201}, 1, {0, 0}, {1, 0}, false},
        {"100 units at 200 x 0.5", 0.5f, KitPos(200, 200), 250, {125, 200}, 1000, {100, 0}, {1, 0}, true},
        {"north", 1, KitPos(100, 100), 100, {100, 180}, 500, {0, -200}, {0, -1}, true},
        // 3 units at 200/s is 15 ms; the floor of the travel time.
        {"short", 1, KitPos(103, 200), 5, {101, 200}, 15, {200, 0}, {1, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AgAgent* a = A();
        AgentTeleport(a, KitPos(100, 200));
        // The row before may have turned the agent, and the rows without a walk expect the facing
        // they started with.
        a->direction[0] = 1, a->direction[1] = 0;
        a->mode = 1;
        a->speedFraction = c.fraction;
        g_calls.clear();
        // The clock runs on from row to row, so the expected end is counted from here and not from
        // 10000.
        const u32 start = world.Clock(1)->now;
        AgentMove(a, c.to, 0, AG_PLANE_KEEP);
        EXPECT_EQ(a->moveEnd, start + c.durationMs);
        EXPECT_EQ(a->velocity[0], c.velocity[0]);
        EXPECT_EQ(a->velocity[1], c.velocity[1]);
        EXPECT_NEAR(a->direction[0], c.facing[0], 1e-6);
        EXPECT_NEAR(a->direction[1], c.facing[1], 1e-6);
        EXPECT_EQ(g_calls.size() && g_calls[0] == "motion 1", c.trackerTold);
        // Asks for a later time without advancing the clock, so the move is still under way: 250
        // ms at 100 a second gives x = 125.
        const AgentPos p = AgentPositionAt(a, start + c.probeMs);
        EXPECT_FLOAT_EQ(p.x, c.probe[0]);
        EXPECT_FLOAT_EQ(p.y, c.probe[1]);
        // The cookie comes back as the value of the arrival notice, and the agent's own copy is
        // zeroed.
        a->moveCookie = 55;
        Run(1, c.durationMs);
        EXPECT_EQ(a->moveEnd, 0u) << "arrived";
        EXPECT_EQ(a->basePos.x, c.to.x);
        EXPECT_EQ(a->basePos.y, c.to.y);
        EXPECT_EQ(a->velocity[0], 0.0f);
        EXPECT_FALSE(AgentPosIsValid(a->destination));
        EXPECT_EQ(a->moveCookie, 0u);
        AgNotifyDeliver(world.World());
        ASSERT_EQ(KitNotices().size(), 1u);
        EXPECT_EQ(KitNotices()[0].code, u32(AG_NOTIFY_MOVE_ARRIVED));
        EXPECT_EQ(KitNotices()[0].value, 55u);
        KitNotices().clear();
        EXPECT_FALSE(a->IsQueued()) << "nothing left to do";
    }
}

TEST_F(AgMotionFixture, ExtrapolationStopsAtTheWorldsEdgeWhileTimeRuns) {
    AgAgent* a = A();
    a->speed = 1000;
    AgentMove(a, KitPos(4000, 200), 0, AG_PLANE_KEEP);
    // The world ends at 4096; the move would reach 4000 at +3900.
    a->velocity[0] = 2000;  // as a server's stale velocity might be
    // Unclamped this would be 100 + 3 x 2000 = 6100. The time asked for must stay within the move,
    // since extrapolating past its end is fatal.
    EXPECT_EQ(AgentExtrapolate(a, 10000 + 3000).x, 4096.0f);
    EXPECT_EQ(AgentExtrapolate(a, 10000 + 1000).x, 2100.0f);
    a->velocity[0] = -5000;
    EXPECT_EQ(AgentExtrapolate(a, 10000 + 3000).x, -4096.0f);
}

TEST_F(AgMotionFixture, HeadingsAndTurns) {
    AgAgent* a = A();
    // From 3.0 to -3.0 the short way is through pi: 0.283 rad.
    a->headingCache = 3.0f;
    AgentTurn(a, -3.0f, 1.0f);
    EXPECT_EQ(a->turnEnd, 10000u + 283);
    EXPECT_NEAR(AgentHeadingAt(a, 10000 + 100), 3.1f, 1e-5);
    EXPECT_NEAR(AgentHeadingAt(a, 10000 + 200), 3.2f - 6.2831855f, 1e-5) << "wrapped past pi";
    float d[2];
    AgentDirectionAt(a, 10000 + 5000, d);  // clamped to the turn's end
    EXPECT_NEAR(d[0], std::cos(-3.0f), 1e-3);
    a->turnCookie = 9;
    // The end of the turn stores the exact target angle, not the extrapolated one, hence the exact
    // comparisons that follow.
    Run(1, 283);
    EXPECT_EQ(a->turnEnd, 0u);
    EXPECT_EQ(a->headingCache, -3.0f);
    EXPECT_EQ(a->direction[0], std::cos(-3.0f));
    AgNotifyDeliver(world.World());
    ASSERT_EQ(KitNotices().size(), 1u);
    EXPECT_EQ(KitNotices()[0].code, u32(AG_NOTIFY_TURN_DONE));
    EXPECT_EQ(KitNotices()[0].value, 9u);
    KitNotices().clear();

    // An infinite target turns for 0x1FFFFFFF ms; a stop ends it with code 6.
    AgentTurn(a, INFINITY, 2.0f);
    EXPECT_EQ(a->turnEnd, 10283u + AG_TURN_FOREVER_MS);
    // From -3.0 at 2 rad a second, 500 ms add 1 rad.
    EXPECT_NEAR(AgentHeadingAt(a, 10283 + 500), -2.0f, 1e-5);
    Run(1, 500);
    a->turnCookie = 4;
    AgentStopTurn(a);
    EXPECT_EQ(a->turnEnd, 0u);
    EXPECT_NEAR(a->headingCache, -2.0f, 1e-5);
    AgNotifyDeliver(world.World());
    ASSERT_EQ(KitNotices().size(), 1u);
    EXPECT_EQ(KitNotices()[0].code, u32(AG_NOTIFY_TURN_STOPPED));
    EXPECT_EQ(KitNotices()[0].value, 4u);

    // A moving agent without flag 0x4 ignores turns and drops them at a leg.
    AgentMove(a, KitPos(900, 200), 0, AG_PLANE_KEEP);
    AgentTurn(a, 1.0f, 1.0f);
    EXPECT_EQ(a->turnEnd, 0u);
    a->flags |= AG_FLAG_TURNS_WHILE_MOVING;
    AgentTurn(a, 1.0f, 1.0f);
    EXPECT_NE(a->turnEnd, 0u);
}

TEST_F(AgMotionFixture, FacingModes) {
    const float v[2] = {0.6f, 0.8f};
    // These bring the mixed directions back to unit length. With right = (0.8, -0.6), modes 2 and
    // 3 are 2v plus or minus right, of length sqrt(5); modes 5 and 6 are -v plus or minus right,
    // of length sqrt(2). Mode 2 gives (2, 1) / sqrt(5).
    const float r5 = 1 / std::sqrt(5.0f), r2 = 1 / std::sqrt(2.0f);
    struct Case {
        u32 mode;
        float want[2];
    } cases[] = {
        {0, {1, 0}},
        {1, {0.6f, 0.8f}},
        {2, {(1.2f + 0.8f) * r5, (1.6f - 0.6f) * r5}},
        {3, {(1.2f - 0.8f) * r5, (1.6f + 0.6f) * r5}},
        {4, {-0.6f, -0.8f}},                         // backwards
        {5, {(-0.6f + 0.8f) * r2, (-0.8f - 0.6f) * r2}},
        {6, {(-0.6f - 0.8f) * r2, (0.6f - 0.8f) * r2}},
        {7, {0.8f, -0.6f}},                          // right of the motion
        {8, {-0.8f, 0.6f}},                          // left
        {15, {1, 0}},
    };
    for (const Case& c : cases) {
        AgAgent* a = A();
        a->direction[0] = 1, a->direction[1] = 0;
        a->headingCache = 0;
        AgentSetFacing(a, v, c.mode);
        EXPECT_NEAR(a->direction[0], c.want[0], 0.005) << c.mode;  // the table root's error
        EXPECT_NEAR(a->direction[1], c.want[1], 0.005) << c.mode;
        // A mode that sets the direction leaves the cached heading infinite, so the old angle
        // can't be taken for the new one; modes 0 and 15 keep both as they were.
        EXPECT_EQ(std::isinf(a->headingCache), c.mode >= 1 && c.mode <= 8) << c.mode;
    }
}

TEST_F(AgMotionFixture, FlagsKeepTheClientBitsAndReregisterOnBlockingChanges) {
    AgAgent* a = A();
    a->flags |= 0x80000000u;
    AgentSetFlags(a, 0x01 | 0x400000 | 0x10000);
    EXPECT_EQ(a->flags, 0x01u | 0x400000u | AG_FLAG_HAS_POSITION);
    EXPECT_TRUE(g_calls.empty()) << "0x2 unchanged";
    AgentSetFlags(a, 0x03);
    // Turning on 0x2 tells the tracker first and refreshes the cells second. The agent must be
    // standing, as the same change during a move is fatal.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"motion 1", "cells 1"}));
    EXPECT_EQ(a->basePos.x, 100.0f);
}

TEST_F(AgMotionFixture, ASpeedChangeRestartsTowardTheSameDestination) {
    AgAgent* a = A();
    AgentMove(a, KitPos(1100, 200), 7, AG_PLANE_KEEP);
    EXPECT_EQ(a->moveEnd, 15000u);
    Run(1, 1000);
    AgentSetSpeed(a, 400);
    // After 1000 ms at 200 the agent is at 300. That becomes the new base, and the remaining 800
    // units at 400 take 2000 ms, so the end moves from 15000 to 13000.
    EXPECT_EQ(a->basePos.x, 300.0f);
    EXPECT_EQ(a->baseTime, 11000u);
    EXPECT_EQ(a->moveEnd, 13000u);
    EXPECT_EQ(a->velocity[0], 400.0f);
    EXPECT_EQ(a->targetAgent, 7u);
    EXPECT_EQ(a->destination.x, 1100.0f);
    // A fraction and mode wait for the move that follows.
    AgentSetSpeedMode(a, 0.5f, 4);
    EXPECT_TRUE(a->flags & AG_FLAG_SPEED_PENDING);
    AgentMove(a, a->destination, 0, 3);
    EXPECT_FALSE(a->flags & AG_FLAG_SPEED_PENDING);
    // The pending fraction applies now: 400 x 0.5.
    EXPECT_EQ(a->velocity[0], 200.0f);
    EXPECT_EQ(a->basePos.plane, 3u);
    EXPECT_NEAR(a->direction[0], -1.0f, 1e-6) << "mode 4";
}

TEST_F(AgMotionFixture, AStoppedSpeedOfEitherSignNeverArrives) {
    AgAgent* a = A();
    // The two zeros compare equal, but dividing by them gives infinities of opposite sign, so a
    // travel time found by division has to cope with both.
    for (float speed : {0.0f, -0.0f}) {
        AgentSetSpeed(a, speed);
        const u32 now = world.Clock(1)->now;
        AgentMove(a, KitPos(1100, 200), 0, AG_PLANE_KEEP);
        EXPECT_EQ(a->moveEnd, now + AG_TURN_FOREVER_MS) << speed;
        AgentStop(a);
    }
    AgentSetSpeed(a, 200);
}

TEST_F(AgMotionFixture, StopsAndTeleports) {
    AgAgent* a = A();
    AgentMove(a, KitPos(1100, 200), 0, AG_PLANE_KEEP);
    Run(1, 500);
    a->moveCookie = 3;
    AgentStop(a);
    // 500 ms at 200 a second: the stop makes the point reached the new base position.
    EXPECT_EQ(a->basePos.x, 200.0f);
    EXPECT_EQ(a->moveEnd, 0u);
    EXPECT_EQ(a->moveCookie, 0u);
    AgNotifyDeliver(world.World());
    ASSERT_EQ(KitNotices().size(), 1u);
    EXPECT_EQ(KitNotices()[0].code, u32(AG_NOTIFY_MOVE_STOPPED));
    EXPECT_EQ(KitNotices()[0].value, 3u);
    KitNotices().clear();
    // The server's copy notifies nothing.
    AgentMove(A(0), KitPos(1100, 200), 0, AG_PLANE_KEEP);
    AgentStop(A(0));
    AgentTeleport(A(0), KitPos(-50, -60, 2));
    AgNotifyDeliver(world.World());
    EXPECT_TRUE(KitNotices().empty());
    EXPECT_EQ(A(0)->basePos.plane, 2u);
    EXPECT_EQ(A(0)->obstacleDue, 0u);
}

TEST_F(AgMotionFixture, ADetourLegContinuesToTheDestination) {
    AgAgent* a = A();
    AgentMove(a, KitPos(500, 200), 0, AG_PLANE_KEEP);
    AgentStartLeg(a, KitPos(300, 400), 1, 0);
    EXPECT_TRUE(a->flags & AG_FLAG_ON_DETOUR);
    const u32 firstEnd = a->moveEnd;
    // The leg was started directly, so the agent is queued by hand for the waypoint's time; the
    // clock's advance then starts the second leg.
    AgTimerSchedule(world.Clock(1), a, firstEnd);
    Run(1, firstEnd - 10000);
    EXPECT_FALSE(a->flags & AG_FLAG_ON_DETOUR);
    EXPECT_EQ(a->legEnd.x, 500.0f);
    // The leg is sqrt(200² + 200²) = 282.8 units, or 1414.2 ms, cut to 1414, so the agent is a few
    // hundredths of a unit short of the waypoint.
    EXPECT_NEAR(a->basePos.x, 300.0f, 0.1) << "extrapolated to the waypoint's time";
    Run(1, a->moveEnd - world.Clock(1)->now);
    EXPECT_EQ(a->basePos.x, 500.0f);
    EXPECT_EQ(a->moveEnd, 0u);
}

TEST_F(AgMotionFixture, CopyMotionFollowsTheOtherSet) {
    AgTimerSetTime(world.Clock(1), 9900);  // the display 100 ms behind
    AgAgent* server = A(0);
    server->flags |= AG_FLAG_TURNS_WHILE_MOVING;
    AgentMove(server, KitPos(1100, 200), 0, AG_PLANE_KEEP);
    AgentTurn(server, 1.5f, 1.0f);
    AgAgent* shown = A(1);
    shown->flags |= AG_FLAG_TURNS_WHILE_MOVING;
    // The display is behind: it is placed where the server's copy is at its
    // own time, and neither the move nor the turn is copied.
    AgentCopyMotion(shown, server, 1);
    // The server's move starts at 10000 from x = 100, so its line read at 9900 gives 100 - 0.1 x
    // 200 = 80, behind the start.
    EXPECT_EQ(shown->basePos.x, 80.0f);
    EXPECT_EQ(shown->moveEnd, 0u);
    EXPECT_EQ(shown->turnEnd, 0u);
    Run(1, 300);  // now 10200, ahead of the server
    AgentCopyMotion(shown, server, 1);
    EXPECT_EQ(shown->basePos.x, 140.0f);
    // End times are copied as absolute times, so the shown agent ends its move at the same clock
    // value as the server's.
    EXPECT_EQ(shown->moveEnd, 15000u);
    EXPECT_EQ(shown->destination.x, 1100.0f);
    EXPECT_NE(shown->turnEnd, 0u);
    EXPECT_NEAR(shown->headingCache, 0.2f, 1e-5);
}

TEST_F(AgMotionFixture, ScheduleTakesTheEarliestNonzeroTime) {
    AgAgent* a = A();
    struct Case {
        u32 moveEnd, turnEnd, cellDue, obstacleDue, agentDue;
        u32 due;  // 0: out of the queue
    } cases[] = {
        {0, 0, 0, 0, 0, 0},
        {10500, 0, 10400, 0, 10450, 10400},
        {0, 10700, 0, 10300, 0, 10300},
        {10000 + 0x30000000u, 0, 0, 0, 0, 10000 + AG_TURN_FOREVER_MS},
    };
    // A zero field means nothing is due and is skipped, not taken as the earliest time. The last
    // row's time is too far ahead and is capped at now plus AG_TURN_FOREVER_MS.
    for (const Case& c : cases) {
        a->moveEnd = c.moveEnd, a->turnEnd = c.turnEnd, a->cellDue = c.cellDue;
        a->obstacleDue = c.obstacleDue, a->agentDue = c.agentDue;
        AgentSchedule(a, 10000);
        EXPECT_EQ(a->IsQueued(), c.due != 0);
        if (c.due) {
            EXPECT_EQ(a->Due(), c.due);
        }
    }
    // These times have no move or turn behind them, so they are cleared before the agent is torn
    // down.
    a->moveEnd = a->turnEnd = a->cellDue = a->obstacleDue = a->agentDue = 0;
}

TEST_F(AgMotionFixture, TheChecksumXorsTheMotionWords) {
    AgAgent* a = A(0);
    a->velocity[0] = 3.5f;
    a->basePos.plane = 0x11;
    // The floats enter as their raw bits, not converted to integers, so the smallest change in a
    // value changes the sum.
    EXPECT_EQ(AgentPositionChecksum(a), std::bit_cast<u32>(100.0f) ^ std::bit_cast<u32>(200.0f) ^ 0x11u ^
                                             std::bit_cast<u32>(3.5f));
    a->velocity[0] = 0;
    a->basePos.plane = 0;
}

using AgMotionDeathTest = AgMotionFixture;

TEST_F(AgMotionDeathTest, BrokenPreconditionsAreFatal) {
    struct Case {
        const char* what;
        const char* message;
        void (*run)(AgAgent*);
    } cases[] = {
        {"blocking toggled while moving", "blocking changed while moving",
         [](AgAgent* a) {
             AgentMove(a, KitPos(900, 200), 0, AG_PLANE_KEEP);
             AgentSetFlags(a, 0x2);
         }},
        {"target outside the cells", "outside the cells",
         [](AgAgent* a) { AgentMove(a, KitPos(9000, 200), 0, AG_PLANE_KEEP); }},
        {"fraction 2", "out of range", [](AgAgent* a) { AgentSetSpeedMode(a, 2.0f, 1); }},
        {"mode 16", "out of range", [](AgAgent* a) { AgentSetSpeedMode(a, 1.0f, 16); }},
        {"negative speed", "negative", [](AgAgent* a) { AgentSetSpeed(a, -1.0f); }},
        {"stop at no position", "no position", [](AgAgent* a) { AgentStopAt(a, AgentPosNone()); }},
        {"extrapolated past the end", "past the move",
         [](AgAgent* a) {
             AgentMove(a, KitPos(900, 200), 0, AG_PLANE_KEEP);
             AgentExtrapolate(a, a->moveEnd + 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The statement runs in a child process, so a row's move never reaches the parent's agent
        // and the next row starts from the fixture's state. The message is a pattern looked for in
        // the child's error output.
        EXPECT_EXIT(c.run(A()), ::testing::ExitedWithCode(1), c.message);
    }
}

}  // namespace
