/*
 * Checks how walking agents handle what lies ahead: the distance two agents keep, the time until
 * contact, and the choice between stopping, detouring and walking on. The table tests put
 * flatmap's hooks in place of the map, send agent 1 east and step the displayed clock until a
 * notice or the detour flag shows the outcome. KitNotices and flatmap::Circles outlive a row, so
 * they are cleared between uses. The closing simulation wraps the real update and check functions,
 * compares them with a brute-force search and hashes the states they leave.
 */
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "Engine/Agent/AgCollide.h"
#include "Engine/Agent/AgMotion.h"
#include "Engine/Map/MapObject.h"
#include "tests/Engine/Agent/AgFlatMap.h"
#include "tests/Engine/Agent/AgTestKit.h"

namespace {

// Serves both as the contact time of agents that never meet and as a path map edge that never
// limits a detour.
constexpr float kInf = std::numeric_limits<float>::infinity();

// The flags are replaced, not added to, so the agent has AG_FLAG_COLLIDES alone until a caller
// changes them.
AgAgentInit Colliding(AgentId id, float x, float y, u32 kind = 1) {
    AgAgentInit in = KitInit(id, kind);
    in.position = KitPos(x, y);
    in.flags = AG_FLAG_COLLIDES;
    return in;
}

float Distance(const AgentPos& a, float x, float y) {
    return std::hypot(a.x - x, a.y - y);
}

// Stopping and arriving are told by notices; kReachedTarget is an arrival whose notice names
// another agent. A detour is read from the agent's flag instead.
enum Want { kStopped, kReachedTarget, kDetour, kArrived };

struct Outcome {
    Want what;
    AgentId other;
    AgentPos at;        // where the agent stood when it happened
    AgentPos waypoint;  // of a detour
};

struct AgCollideFixture : ::testing::Test {
    AgWorldScope world;
    AgHooksScope hooks{flatmap::Hooks()};
    void SetUp() override {
        KitRegisterKinds();
        flatmap::Reset();
        AgWorldSetBounds({0, 0, 6144, 6144});
        AgTimerSetTime(world.Clock(0), 10000);
        AgTimerSetTime(world.Clock(1), 10000);
    }
    void TearDown() override {
        AgRemoveAllAgents(1);
        KitNotices().clear();
        flatmap::Circles().clear();
    }
    static AgAgent* Shown(AgentId id) { return KitAgent(AG_SET_DISPLAYED, id); }
    // Clears the whole notice list, not just the creation's entries, so call it before the part of
    // a run whose notices matter.
    void Create(const AgAgentInit& in) const {
        AgAgentCreate(in);
        AgNotifyDeliver(world.World());
        KitNotices().clear();
    }
    // Runs the displayed clock a millisecond at a time until agent 1 stops,
    // arrives or starts a detour.
    Outcome RunUntilSomethingHappens() const {
        AgAgent* a = Shown(1);
        // The limit allows 4000 units at 200 a second, more than the longest walk ordered here
        // (2500). Steps of one millisecond catch an event before the agent's next one can
        // overwrite basePos.
        for (u32 ms = 0; ms < 20000; ++ms) {
            AgTimerAdvance(world.Clock(1), 1);
            for (const AgNotifyRecord& n : KitNotices()) {
                if (n.agent == 1 && (n.code == AG_NOTIFY_MOVE_STOPPED || n.code == AG_NOTIFY_MOVE_ARRIVED)) {
                    const Want w = n.code == AG_NOTIFY_MOVE_STOPPED ? kStopped : n.other ? kReachedTarget : kArrived;
                    return {w, n.other, a->basePos, AgentPosNone()};
                }
            }
            if (a->flags & AG_FLAG_ON_DETOUR)
                return {kDetour, 0, a->basePos, a->legEnd};
        }
        // A function that returns a value can't use a fatal assertion, so the failure is recorded
        // and a filler outcome returned.
        ADD_FAILURE() << "nothing happened";
        return {kArrived, 0, a->basePos, AgentPosNone()};
    }
};

TEST(AgCollide, ClearanceContactTimeAndDueTimes) {
    AgWorldScope world;
    KitRegisterKinds();
    AgWorldSetBounds({0, 0, 6144, 6144});
    // The kit's radius is 20. Same kind gives 20 + 20 + 56 = 96, or 101 with a radius of 25;
    // different kinds drop the 56. A shared nonzero create word gives twice the smaller group
    // spacing, 2 * 15 = 30, unless either agent targets the other, which brings back the full 101.
    struct Clear {
        const char* what;
        u32 kindB, wordA, wordB;
        float radiusB, spacingA, spacingB;
        AgentId targetOfA, targetOfB;
        float want;  // the distance kept
    } clears[] = {
        {"same kind: radii and the kind's spacing", 1, 0, 0, 20, 0, 0, 0, 0, 96},
        {"different kinds: the radii", 3, 0, 0, 20, 0, 0, 0, 0, 40},
        {"one create word: twice the smaller group spacing", 1, 7, 7, 25, 15, 25, 0, 0, 30},
        {"one create word, a targets b", 1, 7, 7, 25, 15, 25, 2, 0, 101},
        {"one create word, b targets a", 1, 7, 7, 25, 15, 25, 0, 1, 101},
        {"different create words", 1, 7, 8, 25, 15, 25, 0, 0, 101},
        {"both words 0", 1, 0, 0, 25, 15, 25, 0, 0, 101},
    };
    for (const Clear& c : clears) {
        SCOPED_TRACE(c.what);
        AgAgentInit ia = KitInit(1), ib = KitInit(2, c.kindB);
        ia.createWord = c.wordA, ia.groupSpacing = c.spacingA;
        ib.createWord = c.wordB, ib.groupSpacing = c.spacingB, ib.radius = c.radiusB;
        AgAgentCreate(ia);
        AgAgentCreate(ib);
        AgAgent* a = KitAgent(1, 1);
        AgAgent* b = KitAgent(1, 2);
        a->targetAgent = c.targetOfA;
        b->targetAgent = c.targetOfB;
        // AgentClearance answers the squared distance, and the answer must not depend on which
        // agent is named first.
        EXPECT_EQ(AgentClearance(a, b), c.want * c.want);
        EXPECT_EQ(AgentClearance(b, a), c.want * c.want);
        KitRemove(1);
        KitRemove(2);
    }

    // The inputs are squared distance, squared relative speed, the dot product of relative
    // position and velocity, and squared clearance. Head on, the discriminant is 20000^2 - 40000 *
    // (10000 - 9216) = 19200^2, so the time is (20000 - 19200) / 40000 = 0.02. A negative
    // discriminant means the paths never come within the clearance.
    struct Contact {
        const char* what;
        float d2, vv, rv, c2, want;
    } contacts[] = {
        {"no relative motion", 10000, 0, 0, 9216, kInf},
        {"head on: 100 apart, 96 kept, closing at 200/s", 10000, 40000, -20000, 9216, 0.02f},
        {"moving apart", 10000, 40000, 20000, 9216, kInf},
        {"passing by wide", 10000, 1, 0, 100, kInf},  // disc < 0
        {"touching and closing", 9216, 40000, -100, 9216, 0},
    };
    for (const Contact& c : contacts) {
        SCOPED_TRACE(c.what);
        const float t = AgentTimeToContact(c.d2, c.vv, c.rv, c.c2);
        // The difference of two infinities is NaN, so an expected infinity is compared exactly and
        // not by tolerance.
        if (std::isinf(c.want))
            EXPECT_EQ(t, c.want);
        else
            EXPECT_NEAR(t, c.want, 1e-6f);
    }
    // Approaching from inside the clearance breaks the precondition: 100 is less than 200. Exact
    // touching is still allowed and gives 0, as the last row shows.
    EXPECT_DEATH(AgentTimeToContact(100, 1, -1, 200), "contact");

    // Times round up to whole milliseconds and stay within 1 to 60000: 0.0101 s is 10.1 ms and
    // becomes 11, and infinity becomes 60000. A check therefore comes up to a millisecond late
    // rather than before the contact.
    struct Due {
        float seconds;
        u32 want;
    } dues[] = {{0, 1}, {0.0004f, 1}, {0.0101f, 11}, {4.52f, 4520}, {59.9999f, 60000}, {1e9f, 60000}, {kInf, 60000}};
    for (const Due& d : dues)
        EXPECT_EQ(AgContactDueMs(d.seconds), d.want) << d.seconds;
}

// Agent 1 walks east from (500, 1000) at 200 a second towards agent 2.
TEST_F(AgCollideFixture, AgentContactsTable) {
    // A destination of 1020 lies inside agent 2's clearance, so walking round can't help and the
    // agent stops; 2000 leaves room for a detour. The sideways step is the clearance plus 10, less
    // the offset agent 2 already has: 96 + 10 - 40 = 66, taken away from it. In the blocked row
    // the waypoint would be (904, 1106), only 16 from the third agent at (904, 1090).
    struct Case {
        const char* what;
        u32 kindB;
        float bx, by, radiusB;
        u32 word;  // both agents' create word
        float spacingA, spacingB;
        bool targetsB, collides;
        u32 detoursBefore;
        float destX;
        float cx, cy;  // a third agent (0: none)
        Want want;
        float value;  // distance to agent 2 at the outcome, or the detour's sideways step in y
    } cases[] = {
        {"same kind keeps 96", 1, 1000, 1000, 20, 0, 0, 0, false, true, 0, 1020, 0, 0, kStopped, 96},
        {"different kinds keep 40", 3, 1000, 1000, 20, 0, 0, 0, false, true, 0, 1020, 0, 0, kStopped, 40},
        {"one create word keeps 30", 1, 1000, 1000, 25, 7, 15, 25, false, true, 0, 1020, 0, 0, kStopped, 30},
        {"one create word, its target: 101", 1, 1000, 1000, 25, 7, 15, 25, true, true, 0, 1020, 0, 0,
         kReachedTarget, 101},
        {"the target reached", 1, 1000, 1000, 20, 0, 0, 0, true, true, 0, 2000, 0, 0, kReachedTarget, 96},
        {"standing on its line: reach + 10", 1, 1000, 1000, 20, 0, 0, 0, false, true, 0, 2000, 0, 0, kDetour, 106},
        {"standing 40 to its left: away by reach + 10 - 40", 1, 1000, 1040, 20, 0, 0, 0, false, true, 0, 2000, 0, 0,
         kDetour, -66},
        {"standing 40 to its right", 1, 1000, 960, 20, 0, 0, 0, false, true, 0, 2000, 0, 0, kDetour, 66},
        {"behind never blocks", 1, 440, 1000, 20, 0, 0, 0, false, true, 0, 900, 0, 0, kArrived, 460},
        {"the sixth contact detours", 1, 1000, 1000, 20, 0, 0, 0, false, true, 5, 2000, 0, 0, kDetour, 106},
        {"the seventh contact stops", 1, 1000, 1000, 20, 0, 0, 0, false, true, 6, 2000, 0, 0, kStopped, 96},
        {"an agent on the detour's side stops it", 1, 1000, 1000, 20, 0, 0, 0, false, true, 0, 2000, 904, 1090,
         kStopped, 96},
        {"without flag 0x1 it walks through", 1, 1000, 1000, 20, 0, 0, 0, false, false, 0, 2000, 0, 0, kArrived,
         1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AgAgentInit ia = Colliding(1, 500, 1000), ib = Colliding(2, c.bx, c.by, c.kindB);
        ia.flags = c.collides ? u8(AG_FLAG_COLLIDES) : u8(0);
        ia.createWord = ib.createWord = c.word;
        ia.groupSpacing = c.spacingA;
        ib.groupSpacing = c.spacingB, ib.radius = c.radiusB;
        Create(ib);
        if (c.cx)
            Create(Colliding(3, c.cx, c.cy));
        Create(ia);
        AgAgent* a = Shown(1);
        // AgentMove takes no cookie, so it is written straight into the agent; the closing notice
        // must bring it back as its value.
        a->moveCookie = 77;
        AgentMove(a, KitPos(c.destX, 1000), c.targetsB ? 2 : 0, AG_PLANE_KEEP);
        // Sets the number of detours already spent before the clock runs: 5 leaves room for a
        // sixth, 6 leaves none, and the next contact stops the agent.
        a->detourCount = c.detoursBefore;
        if (!c.collides) {
            EXPECT_TRUE(a->agentDue == 0 && a->obstacleDue == 0) << "checks scheduled";
        }
        const Outcome o = RunUntilSomethingHappens();
        EXPECT_EQ(o.what, c.want);
        if (c.want == kDetour) {
            // The waypoint lies square to the eastward heading, so x stays and the whole detour
            // shows in y.
            EXPECT_NEAR(o.waypoint.x, o.at.x, 1e-3f);
            EXPECT_NEAR(o.waypoint.y - o.at.y, c.value, 0.5f);
            EXPECT_EQ(a->detourCount, c.detoursBefore + 1);
        } else {
            // Checks wake at whole milliseconds: up to 0.2 units late.
            EXPECT_NEAR(Distance(o.at, c.bx, c.by), c.value, 0.25f);
            EXPECT_EQ(o.other, c.want == kReachedTarget ? 2u : 0u);
            EXPECT_EQ(KitNotices().back().value, 77u);
            EXPECT_EQ(a->moveEnd, 0u);
        }
        for (AgentId id = 3; id >= 1; --id) {
            if (Shown(id))
                KitRemove(id);
        }
        // RunUntilSomethingHappens scans the whole list, so a notice left from this row would end
        // the next one at its first step.
        KitNotices().clear();
    }
}

// Agent 1 walks east from (500, 1000) towards an obstacle circle of 30 at
// (1000, 1000): reach 50.
TEST_F(AgCollideFixture, ObstacleContactsTable) {
    // The agent's 20 and the circle's 30 give the reach of 50, and a detour adds 10. Spent detours
    // end differently than with agents: after six, the walker goes on through the obstacle instead
    // of stopping. Keeping sliding also wins over stopping, so that row ends at 1030, 30 from the
    // centre.
    struct Case {
        const char* what;
        u32 flags;
        u32 detoursBefore;
        float destX;
        Want want;
        float value;  // distance to the centre at the outcome, or the detour's sideways step
    } cases[] = {
        {"round it by reach + 10", AG_FLAG_COLLIDES, 0, 2000, kDetour, 60},
        {"its destination inside the reach: stops at it", AG_FLAG_COLLIDES, 0, 1030, kStopped, 50},
        {"keeps sliding: runs on", AG_FLAG_COLLIDES | AG_FLAG_KEEPS_SLIDING, 0, 1030, kArrived, 30},
        {"after six detours it runs on", AG_FLAG_COLLIDES, 6, 2000, kArrived, 1000},
        {"without flag 0x1 it walks through", 0, 0, 2000, kArrived, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        flatmap::Circles() = {{1000, 1000, 30}};
        AgAgentInit in = Colliding(1, 500, 1000);
        in.flags = u8(c.flags);
        Create(in);
        AgAgent* a = Shown(1);
        AgentMove(a, KitPos(c.destX, 1000), 0, AG_PLANE_KEEP);
        a->detourCount = c.detoursBefore;
        const Outcome o = RunUntilSomethingHappens();
        EXPECT_EQ(o.what, c.want);
        const float got = c.want == kDetour ? o.waypoint.y - o.at.y : Distance(o.at, 1000, 1000);
        EXPECT_NEAR(got, c.value, c.want == kDetour ? 0.5f : 0.25f);
        // Running on must also end the obstacle checks, or one would still be pending after the
        // arrival.
        if (c.want == kArrived) {
            EXPECT_EQ(a->obstacleDue, 0u);
        }
        KitRemove(1);
        KitNotices().clear();
    }
}

TEST_F(AgCollideFixture, DetourRefusals) {
    Create(Colliding(1, 500, 1000));
    AgAgent* a = Shown(1);
    AgentMove(a, KitPos(2000, 1000), 0, AG_PLANE_KEEP);
    const AgentPos pos = a->basePos;
    // The clock never runs here, so the agent stays at (500, 1000) and AgentPickDetour is asked
    // directly. The clear row steps 50 + 10 = 60 to y 1060. That point is what the later rows
    // spoil: the path map ends at 1050, or an agent stands at 1080, 20 away and well within the 96
    // kept. A centre 100 to the side of the line can't be touched with a reach of 50.
    struct Case {
        const char* what;
        float centre[2];
        float reach;
        float pathEndY;
        u32 tracePlane;
        bool agentOnTheSide;
        bool want;
        float stepY;
    } cases[] = {
        {"clear", {600, 1000}, 50, kInf, 0, false, true, 60},
        {"the destination inside the reach", {1990, 1000}, 50, kInf, 0, false, false, 0},
        // Approximate normals and outside data: refused, not fatal.
        {"an offset beyond the reach", {600, 900}, 50, kInf, 0, false, false, 0},
        {"the side off the path map", {600, 1000}, 50, 1050, 0, false, false, 0},
        {"the walk leaves the plane", {600, 1000}, 50, kInf, 1, false, false, 0},
        {"an agent on that side", {600, 1000}, 50, kInf, 0, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        flatmap::PathEndY() = c.pathEndY;
        flatmap::TracePlane() = c.tracePlane;
        if (c.agentOnTheSide)
            Create(Colliding(2, 500, 1080));
        AgentPos w = AgentPosNone();
        // The reach goes in squared, so the 2500 in the calls below is again a reach of 50.
        EXPECT_EQ(AgentPickDetour(a, pos, c.centre, c.reach * c.reach, &w), c.want);
        if (c.want) {
            EXPECT_EQ(w.x, pos.x);
            EXPECT_NEAR(w.y - pos.y, c.stepY, 0.5f);
        }
        if (c.agentOnTheSide)
            KitRemove(2);
    }
    AgentPos w;
    // The world ends 18 units above the agent.
    AgentTeleport(a, KitPos(500, 7150));
    AgentMove(a, KitPos(2000, 7150), 0, AG_PLANE_KEEP);
    // The last row left the path map unlimited and the plane at 0, so the world's end is what
    // refuses this: 7150 + 60 is 7210, past the end at 7168.
    const float ahead[2] = {600, 7150};
    EXPECT_FALSE(AgentPickDetour(a, a->basePos, ahead, 2500, &w)) << "out of the world";
    // A server's move that starts on its destination has no side to take.
    a->destination = a->basePos;
    EXPECT_FALSE(AgentPickDetour(a, a->basePos, ahead, 2500, &w));
}

// An agent placed in the way of a moving one makes it look again: without
// the warning it would walk through.
TEST_F(AgCollideFixture, AnAgentPlacedInTheWayIsSeen) {
    for (bool teleported : {false, true}) {
        SCOPED_TRACE(teleported ? "teleported" : "created");
        Create(Colliding(1, 500, 1000));
        AgentMove(Shown(1), KitPos(3000, 1000), 0, AG_PLANE_KEEP);
        EXPECT_EQ(Shown(1)->agentDue, 0u) << "nothing ahead yet";
        // The walker covers 20 units first, so agent 2 appears in front of a move already under
        // way with no agent check scheduled.
        AgTimerAdvance(world.Clock(1), 100);
        Create(Colliding(2, teleported ? 5000 : 1500, teleported ? 5000 : 1000));
        if (teleported)
            AgentTeleport(Shown(2), KitPos(1500, 1000));
        const Outcome o = RunUntilSomethingHappens();
        EXPECT_EQ(o.what, kDetour);
        // Both agents are of kind 1, so the detour begins 96 short of agent 2, at x 1404.
        EXPECT_NEAR(Distance(o.at, 1500, 1000), 96, 0.25f);
        KitRemove(1);
        KitRemove(2);
    }
}

TEST_F(AgCollideFixture, AnObstacleCentredOnTheAgentLetsItRunOn) {
    AgHooks h = flatmap::Hooks();
    // Reports a hit at distance 0 with the centre on the start point. No direction leads from the
    // centre to the agent, so there is no side to take, and the walk must keep its full speed with
    // no check pending.
    h.castObstacles = [](Vec2 s, Vec2, float, const MapRect&, Vec2* centre, float* r) {
        *centre = s;
        *r = 30;
        return 0.0f;
    };
    AgHooksScope centred(h);
    Create(Colliding(1, 500, 1000));
    AgAgent* a = Shown(1);
    AgentMove(a, KitPos(2000, 1000), 0, AG_PLANE_KEEP);
    EXPECT_NE(a->moveEnd, 0u);
    EXPECT_EQ(a->obstacleDue, 0u);
    EXPECT_EQ(a->velocity[0], 200.0f);
}

}  // namespace

// 200 agents of mixed kinds, radii and speeds walk between random points of
// a 6144-unit square with a few obstacle circles for ten simulated minutes,
// each ordered anew when it arrives or stops. Whenever an agent's check has
// run, no colliding blocking agent it approaches lies within its clearance
// less than 60 degrees off its heading (the checks look nowhere else: two
// agents converging side by side at a shallow angle, each outside the
// other's cone, are seen by neither). A second run with the same seed wakes
// the same agents at the same times in the same states.
namespace sim {

constexpr u32 kAgents = 200;
constexpr float kSide = 6144;
constexpr u32 kFrameMs = 50;
constexpr u32 kRunMs = 600000;
// Float rounding of positions read at one instant, and of the normals.
constexpr float kSimTolerance = 0.5f;
// The checks look 60 degrees to each side, whose cosine is 0.5. Asking for 0.52 narrows the cone
// to about 58.7 degrees, so rounding at its rim is not counted as a breach.
constexpr float kConeMargin = 0.52f;

struct Run {
    u64 trace = 1469598103934665603ull;
    u32 wakeUps = 0;
    u32 contacts = 0;  // stops and detours for agents
    u32 breaches = 0;
    bool checked = false;  // the agent check ran in this wake-up
};

// The hooks are plain functions without a context argument, so they find their run here. Simulate
// must set it before an agent updates, and two simulations can't overlap.
Run* g_run = nullptr;

// Xor followed by a multiplication makes the result depend on the order of the values, so the same
// wake-ups in another order give another trace. Unsigned overflow wraps by definition.
void Mix(u64 v) {
    g_run->trace = (g_run->trace ^ v) * 1099511628211ull;
}

// Hashing the bit pattern shows the smallest difference between two floats, even 0.0 against -0.0.
u32 Bits(float f) {
    return std::bit_cast<u32>(f);
}

bool Blocks(const AgAgent* a) {
    return (a->flags & AG_FLAG_COLLIDES) && !(a->flags & AG_FLAG_NON_BLOCKING);
}

// Runs the real check and passes its answer on unchanged, since the update acts on it. The flag
// tells UpdateAndLookAhead that the surroundings were examined at this time.
u32 CheckAgentsSeen(AgAgent* a, u32 t, const AgentPos* pos, u32 full, u32 forced) {
    g_run->checked = true;
    const u32 changed = AgentCheckAgents(a, t, pos, full, forced);
    g_run->contacts += changed;
    return changed;
}

void UpdateAndLookAhead(AgAgent* a, u32 t) {
    g_run->checked = false;
    AgentUpdate(a, t);
    ++g_run->wakeUps;
    Mix(u64(t) << 32 | a->Id());
    Mix(u64(Bits(a->basePos.x)) << 32 | Bits(a->basePos.y));
    Mix(u64(Bits(a->velocity[0])) << 32 | Bits(a->velocity[1]));
    Mix(u64(a->agentDue) << 32 | a->obstacleDue);
    // Clearance is judged only right after a check by a moving, blocking agent; between checks two
    // agents may have changed course.
    if (!g_run->checked || !Blocks(a) || !a->moveEnd)
        return;
    const AgentPos pa = AgentPositionAt(a, t);
    const float speed = std::hypot(a->velocity[0], a->velocity[1]);
    for (AgentId id = 1; id <= kAgents; ++id) {
        const AgAgent* b = KitAgent(a->setIndex, id);
        if (!b || b == a || !Blocks(b))
            continue;
        const AgentPos pb = AgentPositionAt(b, t);
        const float rx = pb.x - pa.x, ry = pb.y - pa.y, d = std::hypot(rx, ry);
        // The dot product of relative position and relative velocity is positive when the two move
        // apart, so only rv <= 0 counts as approaching.
        const float rv = rx * (b->velocity[0] - a->velocity[0]) + ry * (b->velocity[1] - a->velocity[1]);
        // Compares the cosine of the angle off the heading without dividing. Two agents on one
        // spot give 0 > 0, which is false, so a zero distance needs no case of its own.
        const bool ahead = (rx * a->velocity[0] + ry * a->velocity[1]) > kConeMargin * d * speed;
        if (ahead && rv <= 0 && d < std::sqrt(AgentClearance(b, a)) - kSimTolerance) {
            // Only the first breach is written out; later ones just raise the count that the test
            // compares with 0.
            if (g_run->breaches++ == 0)
                ADD_FAILURE() << "agent " << b->Id() << " " << d << " ahead of agent " << a->Id() << " at " << t;
        }
    }
}

AgentPos RandomPoint(KitRng& rng) {
    return KitPos(rng.In(100, kSide - 100), rng.In(100, kSide - 100));
}

// Each order draws from the shared generator, so one stop at a different moment changes the
// destinations that follow and shows in the trace.
void Order(KitRng& rng, AgentId id) {
    AgAgent* a = KitAgent(AG_SET_DISPLAYED, id);
    a->moveCookie = id;
    AgentMove(a, RandomPoint(rng), 0, AG_PLANE_KEEP);
    Mix(0xD00000000ull | id);
}

void Simulate(u32 seed, Run* run) {
    g_run = run;
    AgWorldScope world;
    AgHooks h = flatmap::Hooks();
    h.update = UpdateAndLookAhead;
    h.checkAgents = CheckAgentsSeen;
    h.isOnPath = [](const AgentPos* p) { return p->x >= 0 && p->y >= 0 && p->x <= kSide && p->y <= kSide ? 1u : 0u; };
    AgHooksScope hooks(h);
    KitRegisterKinds();
    AgWorldSetBounds({0, 0, kSide, kSide});
    KitRng rng{seed};
    flatmap::Circles().clear();
    for (u32 i = 0; i < 8; ++i)
        flatmap::Circles().push_back({rng.In(300, kSide - 300), rng.In(300, kSide - 300), rng.In(40, 120)});
    for (AgentId id = 1; id <= kAgents; ++id) {
        AgAgentInit in = Colliding(id, 0, 0, rng.Next() % 4 == 0 ? 3 : 1);
        in.radius = rng.In(15, 25);
        in.speed = rng.In(100, 300);
        // The order of the tests matters: 100 and 200 divide by both numbers and become
        // walk-through agents, leaving six non-blocking ones.
        if (id % 20 == 0)
            in.flags = 0;  // walks through everything
        else if (id % 25 == 0)
            in.flags |= AG_FLAG_NON_BLOCKING;
        // Ids 3, 13 and so on to 193 form a group of 20 that keeps 2 * 12 = 24 from one another,
        // unless one targets another, which no order here does.
        if (id % 10 == 3) {
            in.createWord = 9;
            in.groupSpacing = 12;
        }
        // Not within another's clearance to begin with (the largest: 25 + 25 + 56).
        for (bool free = false; !free;) {
            // Draws again until the point is more than 110 from each agent placed so far, above
            // the largest clearance of 106, so no pair starts in breach.
            in.position = RandomPoint(rng);
            free = true;
            for (AgentId other = 1; other < id && free; ++other)
                free = Distance(KitAgent(1, other)->basePos, in.position.x, in.position.y) > 110;
        }
        AgAgentCreate(in);
    }
    AgNotifyDeliver(world.World());
    KitNotices().clear();
    for (AgentId id = 1; id <= kAgents; ++id)
        Order(rng, id);
    for (u32 ms = 0; ms < kRunMs; ms += kFrameMs) {
        AgTimerAdvance(world.Clock(AG_SET_DISPLAYED), kFrameMs);
        // Orders made from here are the module's answers to its notices.
        const std::vector<AgNotifyRecord> notices = KitNotices();
        // The notices are copied and the list emptied before new orders go out, so a notice raised
        // by an order waits for the next frame and can't disturb the loop.
        KitNotices().clear();
        for (const AgNotifyRecord& n : notices) {
            // Agent ids up to 200 fit well within 20 bits, so code, other agent and agent occupy
            // separate parts of the value.
            Mix(u64(n.code) << 40 | u64(n.other) << 20 | n.agent);
            if (n.code == AG_NOTIFY_MOVE_STOPPED || n.code == AG_NOTIFY_MOVE_ARRIVED)
                Order(rng, n.agent);
        }
    }
    AgRemoveAllAgents(1);
    KitNotices().clear();
    flatmap::Circles().clear();
    // Cleared only after the agents are removed, because an update still running through the hooks
    // would follow a null pointer.
    g_run = nullptr;
}

}  // namespace sim

// Contacts must be above 0, or a run in which no agents met would pass the breach check without
// testing anything. The second run rebuilds the world from the same seed, so an equal trace means
// the same wake-ups, states, notices and orders in the same sequence.
TEST(AgCollideSim, TwoHundredAgentsHandleWhatIsAheadAndRepeatExactly) {
    sim::Run first, second;
    sim::Simulate(20261214, &first);
    EXPECT_GT(first.contacts, 0u) << "the run never made agents meet";
    EXPECT_EQ(first.breaches, 0u);
    sim::Simulate(20261214, &second);
    EXPECT_EQ(first.trace, second.trace);
    EXPECT_EQ(first.wakeUps, second.wakeUps);
}
