/*
 * Exercises the calls that take an agent id, on a world holding agent 1 of kind 1 and agent 4 of
 * kind 3. An agent has a server's copy, KitAgent(0, id), and a displayed copy, KitAgent(1, id);
 * the tests order through the id and then read both copies to see which one moved or turned.
 * Notices wait for AgNotifyDeliver, so a test that checks one delivers first.
 */
#include <bit>
#include <cmath>

#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgMotion.h"
#include "Engine/Agent/AgMsg.h"
#include "Engine/Agent/AgTrack.h"
#include "tests/Engine/Agent/AgTestKit.h"

namespace {

struct AgApiFixture : ::testing::Test {
    AgWorldScope world;
    void SetUp() override {
        KitWorldAt10000(world);
        AgAgentCreate(KitInit(1));     // kind 1: an object per agent
        AgAgentCreate(KitInit(4, 3));  // kind 3: no object
        // Delivery settles the two creations and the clear drops their notices, so a test starts
        // with an empty list.
        AgNotifyDeliver(world.World());
        KitNotices().clear();
    }
    void TearDown() override {
        AgRemoveAllAgents(1);
        KitNotices().clear();
    }
};

TEST_F(AgApiFixture, LookupsAnswerForAnyId) {
    struct Case {
        AgentId id;
        u32 found, kind;
        void* object;
        u32 active;
    } cases[] = {
        {0, 0, 0, nullptr, 0},
        {1, 1, 1, KitObject(1), 1},
        {2, 0, 0, nullptr, 0},  // a slot below the largest id, empty
        {4, 1, 3, nullptr, 1},
        {5, 0, 0, nullptr, 0},  // beyond the arrays
        {0xFFFFFFFFu, 0, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Both outputs start with values no row expects, so a miss passes only if the call itself
        // writes 0 and null.
        u32 kind = 99;
        void* object = &kind;
        EXPECT_EQ(AgentGetKindAndObject(c.id, &kind, &object), c.found);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(object, c.object);
        EXPECT_EQ(AgentIsActive(c.id), c.active);
    }
    // Inactive at once, though the records live until the delivery.
    AgentRemove(KitAgent(0, 4));
    AgentRemove(KitAgent(1, 4));
    EXPECT_EQ(AgentIsActive(4), 0u);
    EXPECT_NE(KitAgent(1, 4), nullptr);
    AgNotifyDeliver(world.World());
    EXPECT_EQ(AgentIsActive(4), 0u);
}

TEST_F(AgApiFixture, ReadersAnswerFromTheDisplayedCopy) {
    AgentMove(KitAgent(1, 1), KitPos(300, 200), 0, AG_PLANE_KEEP);
    AgentSetCreateWord(KitAgent(1, 1), 6);
    // The move starts at x 100 with the clock at 10000. At 200 units a second, 250 ms cover 50
    // units, hence the 150 below.
    world.AdvanceTo(1, 10250);
    const AgentPos p = AgentGetPosition(1);
    EXPECT_EQ(p.x, 150.0f);
    float xy[2], v[2], d[2];
    AgentGetPosition2d(1, xy);
    EXPECT_EQ(xy[0], 150.0f);
    EXPECT_EQ(xy[1], 200.0f);
    AgentGetVelocity(1, v);
    EXPECT_EQ(v[0], 200.0f);
    AgentGetDirection(1, d);
    EXPECT_EQ(d[0], 1.0f);
    EXPECT_EQ(AgentGetCreateWord(1), 6u);
    EXPECT_EQ(AgentGetPosition(4).x, 100.0f) << "the server's copy is not asked";
}

TEST_F(AgApiFixture, TurnRatesAreClamped) {
    struct Case {
        float rate, want;
    } cases[] = {{100, 62.831856f}, {0.001f, 0.03141593f}, {1, 1}};
    for (const Case& c : cases) {
        AgentTurnTo(1, 9, 3.0f, c.rate);
        EXPECT_EQ(KitAgent(1, 1)->turnRate, c.want) << c.rate;
        EXPECT_EQ(KitAgent(1, 1)->turnCookie, 9u);
        EXPECT_EQ(KitAgent(0, 1)->turnEnd, 0u) << "the server's copy does not turn";
        AgentStopTurning(1, 10);
    }
    // Stops only queue their notices. The last one carries 10, the cookie given to the stop, not
    // the 9 of the turn it ended.
    EXPECT_EQ(KitNotices().size(), 0u);
    AgNotifyDeliver(world.World());
    ASSERT_FALSE(KitNotices().empty());
    EXPECT_EQ(KitNotices().back().code, AG_NOTIFY_TURN_STOPPED);
    EXPECT_EQ(KitNotices().back().value, 10u);
}

TEST_F(AgApiFixture, MovesTakeControlAndStartAtOnce) {
    struct Case {
        const char* what;
        float fraction;
        u32 flags;
        float speed;  // of the move
    } cases[] = {
        {"same fraction and mode", 1, 0, 200},
        {"half the speed", 0.5f, 0, 100},
        {"another mode", 1, 0x12, 200},  // mode 2; the high bits are not the mode's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AgAgent* a = KitAgent(1, 1);
        // Starting again from (100, 200) makes the walk run due east, so velocity[0] is the whole
        // speed.
        AgentTeleport(a, KitPos(100, 200));
        AgentMoveTo(1, KitPos(1100, 200), c.fraction, c.flags, 33);
        EXPECT_EQ(a->flags & AG_FLAG_SPEED_PENDING, 0u);
        EXPECT_EQ(a->mode, c.flags & 0xF);
        EXPECT_EQ(a->velocity[0], c.speed);
        EXPECT_EQ(a->moveCookie, 33u);
        EXPECT_EQ(KitAgent(0, 1)->moveEnd, 0u) << "the server's copy stands";
        EXPECT_EQ(world.World()->track.records[1].controlled, 1u);
        // Put back so that the next row again starts from fraction 1 and mode 0, which its name is
        // measured against.
        a->speedFraction = 1;
        a->mode = 0;
    }
    // The stop's cookie comes back.
    AgentStop(1, 44);
    AgNotifyDeliver(world.World());
    ASSERT_FALSE(KitNotices().empty());
    EXPECT_EQ(KitNotices().back().code, AG_NOTIFY_MOVE_STOPPED);
    EXPECT_EQ(KitNotices().back().value, 44u);
    // Under client control message 47 turns the server's copy only, though
    // both stand.
    const u32 turn[] = {47, 1, std::bit_cast<u32>(1.5f), std::bit_cast<u32>(2.0f)};
    // The table starts at message 31, so message 47 sits at index 16. Its payload is 32-bit words,
    // with floats passed as raw bits.
    AgMsgRecvTable()[47 - 31].handler(turn, nullptr);
    EXPECT_NE(KitAgent(0, 1)->turnEnd, 0u);
    EXPECT_EQ(KitAgent(1, 1)->turnEnd, 0u);
    AgTrackEndControl(1);
    world.World()->track.controlledId = 0;
    AgMsgRecvTable()[47 - 31].handler(turn, nullptr);
    EXPECT_NE(KitAgent(1, 1)->turnEnd, 0u) << "without control both turn";
    const float east[2] = {0, 1};
    AgentSetFacing(1, east, 1);
    EXPECT_EQ(KitAgent(1, 1)->direction[1], 1.0f);
}

// Each statement dies in a child process, so the world here stays intact, and the quoted word must
// match the child's error output. Heading 3.5 is past pi, while 3.0 is accepted above. Neither id
// 2, an empty slot, nor id 9, beyond the largest id, has a displayed copy.
TEST_F(AgApiFixture, RangeViolationsAreFatal) {
    const float v[2] = {1, 0};
    EXPECT_DEATH(AgentMoveTo(1, KitPos(100, 200), 0.001f, 0, 0), "fraction");
    EXPECT_DEATH(AgentMoveTo(1, KitPos(9000, 200), 1, 0, 0), "outside");
    EXPECT_DEATH(AgentMoveTo(1, AgentPosNone(), 1, 0, 0), "outside");
    EXPECT_DEATH(AgentTurnTo(1, 0, 3.5f, 1), "heading");
    EXPECT_DEATH(AgentTurnTo(1, 0, 1, 0), "rate");
    EXPECT_DEATH(AgentSetFacing(1, v, 16), "mode");
    EXPECT_DEATH(AgentGetPosition(2), "copy");
    EXPECT_DEATH(AgentGetVelocity(9, nullptr), "copy");
}

}  // namespace
