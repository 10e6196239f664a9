// The displayed clock and the tracker. Messages 11 and 12 are read back from
// a keyed loopback session, their bytes written here from the message list.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgMotion.h"
#include "Engine/Agent/AgMsg.h"
#include "Engine/Agent/AgTrack.h"
#include "tests/Engine/Agent/AgTestKit.h"
#include "tests/Net/Msg/MsgTestUtil.h"

namespace {

struct AgTrackFixture : ::testing::Test {
    AgWorldScope world;
    void SetUp() override {
        KitWorldAt10000(world);
    }
    void TearDown() override {
        // Done here while the world still exists: the scope is a member and is destroyed after
        // TearDown. The notices are shared by the tests, so they are cleared too.
        AgRemoveAllAgents(1);
        KitNotices().clear();
    }
    AgWorld* W() const { return world.World(); }
    u32 Now(u32 set) const { return world.Clock(set)->now; }
};

TEST_F(AgTrackFixture, DisplayedClockTable) {
    struct Case {
        const char* what;
        i32 lag;
        // The time since the last server step before the frame. The frame is added before the
        // speed is chosen, so 2218 with a frame of 32 reaches the 2250 of the half speed row.
        u32 sinceBefore;
        u32 frame;
        u32 advance;
    } cases[] = {
        {"on time", 0, 0, 32, 32},
        {"300 behind: 1/32 faster", 300, 0, 32, 33},
        {"250 behind is on time", 250, 0, 32, 32},
        {"60 ahead: 1/32 slower", -60, 0, 32, 31},
        {"50 ahead is on time", -50, 0, 32, 32},
        {"no time step for 2250: half speed", 0, 2218, 32, 16},
        {"the stall wins over the lag", 300, 1300, 32, 31},
        {"no time step for 3250: stopped", 300, 3218, 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        W()->lagMs = c.lag;
        W()->msSinceStep = c.sinceBefore;
        // Reset for each row, so that the fraction left by one row doesn't add a millisecond to
        // the next.
        W()->track.carry = 0;
        W()->track.lastSinceStep = c.sinceBefore;
        // The clock isn't set back between rows, so the advance is taken as a difference.
        const u32 before = Now(1);
        AgWorldStepDisplay(c.frame);
        EXPECT_EQ(Now(1) - before, c.advance);
        EXPECT_EQ(W()->msSinceStep, c.sinceBefore + c.frame);
    }
    // The 32nds left over carry into the next frames.
    W()->lagMs = 300;
    W()->msSinceStep = W()->track.lastSinceStep = W()->track.carry = 0;
    std::vector<u32> steps;
    for (int i = 0; i < 4; ++i) {
        const u32 before = Now(1);
        AgWorldStepDisplay(10);
        steps.push_back(Now(1) - before);
    }
    // At 33/32 a frame of 10 ms is worth 330 thirty-seconds, which is 10 ms and 10 over. The
    // remainder grows to 20 and 30, and the fourth frame has 360, which is 11 ms and 8 over.
    EXPECT_EQ(steps, (std::vector<u32>{10, 10, 10, 11}));
    EXPECT_DEATH(AgWorldStepDisplay(0x80000000u), "negative");
}

TEST_F(AgTrackFixture, TimeStepsStoppedAndResumedGoToTheServerOnce) {
    MsgGameConnRegister([](const void*, void*) { return 1u; });
    AgMsgRegister();
    {
        msgtest::Session session(MSG_CHANNEL_GAME);
        // Two bytes each, the message number with its low byte first and no fields after it.
        const msgtest::Bytes stopped = {11, 0}, resumed = {12, 0}, none;
        auto frame = [&](u32 ms) {
            AgWorldStepDisplay(ms);
            // Flushed so that a message queued by the step is in the bytes taken below. Taking
            // them per frame shows which frame sent what.
            MsgConnFlush(session.conn);
            return session.TakeSent();
        };
        EXPECT_EQ(frame(1300), none) << "no connection yet";
        // The silent 1300 ms above passed the limit without a connection. Starting again from 0
        // lets the limit be crossed once with one.
        W()->msSinceStep = W()->track.lastSinceStep = 0;
        AgSetConnection(session.conn);
        EXPECT_EQ(frame(1000), none);
        EXPECT_EQ(frame(250), stopped) << "1250 reached";
        // The stall goes on, but the server has been told already and nothing more is sent.
        EXPECT_EQ(frame(500), none);
        W()->msSinceStep = 0;  // a time step came
        EXPECT_EQ(frame(16), resumed);
        EXPECT_EQ(frame(16), none);
        // Detached before the block ends, because the session and its connection are destroyed
        // there while the world lives on.
        AgSetConnection(nullptr);
    }
    MsgChannelUnregister(MSG_CHANNEL_GAME, 0);
}

// The server's copy walks east from (100, 200) at 200 a second; the
// displayed copy stands `off` north of the start.
TEST_F(AgTrackFixture, FollowTeleportsBeyond25AndReAimsWithin) {
    struct Case {
        float off;
        bool teleported;
    } cases[] = {{30, true}, {20, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.off);
        AgAgentCreate(KitInit(1));
        AgentMove(KitAgent(0, 1), KitPos(1100, 200), 0, AG_PLANE_KEEP);
        AgAgent* shown = KitAgent(1, 1);
        // Placed after the server's move, so the copy is off the server's path when the follow
        // pass looks at it.
        AgentTeleport(shown, KitPos(100, 200 + c.off));
        // A frame of 0 ms does the follow pass without moving the displayed clock, so the distance
        // tested is the one set up here.
        AgWorldStepDisplay(0);
        EXPECT_EQ(shown->basePos.y, c.teleported ? 200.0f : 200 + c.off);
        EXPECT_EQ(shown->destination.x, 1100.0f);
        // A time of 0 means standing still. In the near rows too, the copy must be walking to the
        // server's goal from where it was.
        EXPECT_NE(shown->moveEnd, 0u);
        KitRemove(1);
    }
}

TEST_F(AgTrackFixture, AnOldHistoryIsRecordedAgainOncePerStep) {
    AgAgentCreate(KitInit(1));
    AgentMove(KitAgent(0, 1), KitPos(2000, 200), 0, AG_PLANE_KEEP);
    const AgTrackRecord& r = W()->track.records[1];
    const AgTrackNode* first = r.head;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->time, 10000u);
    world.AdvanceTo(0, 13400);
    // Age is measured on the displayed clock: the server's stands at 13400, yet the record from
    // 10000 counts as 3300 ms old.
    world.AdvanceTo(1, 13300);
    AgWorldStepDisplay(0);
    EXPECT_EQ(r.head, first) << "3300 ms is not old";
    world.AdvanceTo(1, 13333);
    AgWorldStepDisplay(0);
    EXPECT_EQ(r.head, first) << "3333 ms is not more than 3333";
    world.AdvanceTo(1, 13334);
    AgWorldStepDisplay(0);
    ASSERT_NE(r.head, first);
    EXPECT_EQ(r.head->time, 13400u) << "of the server's copy, at its time";
    const AgTrackNode* second = r.head;
    AgWorldStepDisplay(0);
    // The new record carries the time 13400 and isn't old, so a second step leaves it alone.
    EXPECT_EQ(r.head, second);
}

// The client moves agent 1's displayed copy from (100, 200) to (600, 200);
// then the server's copy changes.
TEST_F(AgTrackFixture, ServerChangesOfAControlledAgentAreTested) {
    struct Case {
        const char* what;
        float fromX, fromY;  // the server's copy is placed here first (no test)
        u32 mode;
        float toX;
        u32 clientMs;  // the client's copy walks on this long first
        bool keepsControl;
    } cases[] = {
        {"on the client's way", 140, 230, 0, 600, 0, true},
        {"on the client's way, far behind it", 150, 230, 0, 600, 2600, true},
        {"mode 9 far off", 2000, 2000, 9, 2500, 0, true},
        {"far off", 2000, 2000, 0, 2500, 0, false},
        {"close by, nothing in between", 100, 450, 0, 600, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both clocks are put back because some rows advance the displayed one, and the times of
        // the records have to start alike.
        AgTimerSetTime(world.Clock(0), 10000);
        AgTimerSetTime(world.Clock(1), 10000);
        AgAgentCreate(KitInit(1));
        AgAgent* server = KitAgent(0, 1);
        AgAgent* shown = KitAgent(1, 1);
        AgTrackTakeControl(1);
        AgentMove(shown, KitPos(600, 200), 0, AG_PLANE_KEEP);
        ASSERT_TRUE(W()->track.records[1].head) << "the client's motion is recorded";
        world.AdvanceTo(1, Now(1) + c.clientMs);
        // Written straight into the field so that the placing goes untested. The AgentMove below
        // is the change that the tracker compares with the client's motion.
        server->basePos = KitPos(c.fromX, c.fromY);
        server->mode = c.mode;
        AgentMove(server, KitPos(c.toX, c.fromY), 0, AG_PLANE_KEEP);
        EXPECT_EQ(W()->track.records[1].controlled, c.keepsControl ? 1u : 0u);
        // Two separate facts: the flag in the record may be dropped, while the last controlled id
        // stays as it was.
        EXPECT_EQ(AgTrackIsControlled(1), 1u) << "the last controlled id stays";
        if (!c.keepsControl) {
            // Resynchronised: the displayed copy does what the server's does.
            EXPECT_EQ(shown->destination.x, c.toX);
            EXPECT_EQ(shown->basePos.x, c.fromX);
        } else if (!c.clientMs) {
            EXPECT_EQ(shown->destination.x, 600.0f);
        }
        KitRemove(1);
    }
}

TEST_F(AgTrackFixture, RecordsComeAndGoWithTheAgents) {
    AgAgentCreate(KitInit(3));
    AgAgentCreate(KitInit(7));
    AgTrack& tr = W()->track;
    EXPECT_EQ(tr.liveCount, 4u) << "two copies each";
    // Records are indexed by agent id, so the highest id, 7, needs 8 of them, whatever ids lie
    // unused below it.
    EXPECT_EQ(tr.records.Count(), 8u);
    AgTrackTakeControl(7);
    EXPECT_EQ(tr.controlledId, 7u);
    EXPECT_EQ(AgTrackIsControlled(7), 1u);
    AgTrackEndControl(7);
    EXPECT_EQ(tr.records[7].controlled, 0u);
    EXPECT_EQ(AgTrackIsControlled(7), 1u) << "still the controlled id";
    AgTrackEndControl(500);  // unknown: nothing
    KitRemove(7);
    EXPECT_EQ(tr.liveCount, 2u);
    AgAgentCreate(KitInit(7));
    // The earlier agent 7 held control. Without the reset, a new agent given the same id would
    // count as the controlled one.
    EXPECT_EQ(tr.controlledId, 0u) << "a new agent under the id";
    KitRemove(7);
    KitRemove(3);
    EXPECT_EQ(tr.liveCount, 0u);
    // When the last copy goes, the records and the history blocks are dropped as well. An id can
    // then lie past the end, which is fatal below.
    EXPECT_EQ(tr.records.Count(), 0u);
    EXPECT_EQ(tr.blocks.Count(), 0u);
    EXPECT_DEATH(AgTrackIsControlled(1), "beyond");
}

// Thousands of recorded changes, a millisecond apart, fill many blocks and
// reuse the oldest; the follow pass keeps walking what is left.
TEST_F(AgTrackFixture, HistoryBlocksAreReusedWithoutDanglingLinks) {
    AgAgentCreate(KitInit(1));
    AgAgentCreate(KitInit(2));
    AgAgent* a = KitAgent(0, 1);
    AgAgent* b = KitAgent(0, 2);
    u32 most = 0;
    for (u32 i = 0; i < 12000; ++i) {
        world.AdvanceTo(0, 10001 + i);
        // The two agents take turns and the targets change with i, so their records lie mixed in
        // the same blocks and a reused block cuts into both histories.
        AgentMove(i % 2 ? a : b, KitPos(float(100 + (i % 7) * 50), float(200 + (i % 5) * 40)), 0, AG_PLANE_KEEP);
        if (i % 100 == 0) {
            // The displayed clock follows in steps of 100 ms, one behind the server's, so old
            // records fall out of use and their blocks can be taken again.
            world.AdvanceTo(1, 10000 + i);
            AgWorldStepDisplay(0);
        }
        most = std::max(most, W()->track.blocks.Count());
    }
    EXPECT_GT(most, 4u);
    EXPECT_LT(most, 40u) << "old blocks are handed out again";
    for (AgTrackRecord& r : W()->track.records) {
        // Walks each list to its end. A link into a block that was handed out again could show up
        // as a time that is out of range.
        for (const AgTrackNode* n = r.head; n; n = n->next)
            EXPECT_LE(n->time, 10000u + 12000u);
    }
}

}  // namespace

// A recorded stream of server agent messages: 50 agents walking between
// random points for 30 s of server time steps of 50 to 150 ms. Replayed in
// frames of 16 and 17 ms, every displayed copy the server leads stays within
// 25 units of the path its server copy took; agent 1 is moved by the client,
// the server echoing each move 100 ms later, and keeps client control.
namespace replay {

constexpr u32 kAgents = 50;
constexpr u32 kRunMs = 30000;
constexpr float kFollowTolerance = 25.5f;  // the frame after the follow pass

struct Event {
    u32 at;  // when it reaches the client
    // The message as its handler reads it, one field to a word, with the message number first.
    std::vector<u32> words;
};

u32 F(float v) {
    // Floats travel as their bit pattern. A conversion to u32 would cut the fraction and lose
    // negative values.
    return std::bit_cast<u32>(v);
}

std::vector<u32> Move(AgentId id, float x, float y) {
    return {AG_MSG_MOVE_TO_POINT, id, F(x), F(y), 0, 0, 0};
}

std::vector<Event> Record(u32 seed) {
    // A fixed seed gives the same stream on each run, so a failure can be repeated.
    KitRng rng{seed};
    std::vector<Event> events;
    for (AgentId id = 1; id <= kAgents; ++id) {
        std::vector<u32> c(29, 0);
        c[0] = AG_MSG_CREATE, c[1] = id, c[3] = 1;
        c[5] = F(rng.In(-2500, 2500)), c[6] = F(rng.In(-2500, 2500));
        c[8] = F(1);
        c[11] = F(rng.In(150, 300)), c[12] = F(1), c[13] = F(20);
        events.push_back({0, c});
    }
    for (u32 t = 0; t < kRunMs;) {
        const u32 step = 50 + rng.Next() % 101;
        // From 50 to 150 ms. The time grows through the loop and the creations all lie at 0, so
        // the events come out sorted by time, which the replay relies on.
        t += step;
        events.push_back({t, {AG_MSG_TIME_STEP, step}});
        for (u32 k = rng.Next() % 4; k-- > 0;) {
            // Ids 2 to 50. Agent 1 is left out since the client moves it, and its messages are put
            // in during the replay.
            const AgentId id = 2 + rng.Next() % (kAgents - 1);
            events.push_back({t, Move(id, rng.In(-2500, 2500), rng.In(-2500, 2500))});
        }
    }
    return events;
}

struct Sample {
    u32 t;
    float x, y;
};

// Distance from p to the path through the samples taken within `window` of t.
float FromPath(const std::vector<Sample>& path, u32 t, u32 window, float x, float y) {
    // Stays infinite when no segment lies in the window, which then fails the tolerance check
    // instead of passing unseen.
    float best = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const Sample& a = path[i];
        const Sample& b = path[i + 1];
        // Skips a segment that ended before the window or began after it. Without this, an agent
        // that crosses its own path later could seem close to it.
        if (i32(b.t - t) < -i32(window) || i32(a.t - t) > i32(window))
            continue;
        const float sx = b.x - a.x, sy = b.y - a.y, len2 = sx * sx + sy * sy;
        // The foot of the perpendicular as a fraction of the segment, held within 0 and 1. From
        // (0, 0) to (100, 0) the point (120, 5) gives 1.2, cut to 1, and a distance of about 20.6.
        // A segment of no length uses its start.
        float f = len2 > 0 ? ((x - a.x) * sx + (y - a.y) * sy) / len2 : 0;
        f = f < 0 ? 0 : f > 1 ? 1 : f;
        best = std::fmin(best, std::hypot(x - (a.x + sx * f), y - (a.y + sy * f)));
    }
    return best;
}

}  // namespace replay

TEST(AgTrackReplay, DisplayedCopiesFollowTheRecordedPathsAndTheClientKeepsControl) {
    using namespace replay;
    AgWorldScope world;
    KitRegisterKinds();
    AgWorldSetBounds({-3072, -3072, 3072, 3072});
    std::vector<Event> events = Record(174);
    const MsgRecvDef* recv = AgMsgRecvTable();
    std::vector<std::vector<Sample>> paths(kAgents + 1);
    auto sample = [&](AgentId id) {
        // Samples the server copy on the server's clock, which gives the path that the displayed
        // copies are held against.
        const AgAgent* s = KitAgent(AG_SET_SERVER, id);
        const u32 t = world.Clock(AG_SET_SERVER)->now;
        const AgentPos p = AgentPositionAt(s, t);
        paths[id].push_back({t, p.x, p.y});
    };
    KitRng rng{99};
    size_t next = 0;
    bool controlled = false;
    u32 worstId = 0;
    float worst = 0;
    for (u32 now = 0, frame = 0; now < kRunMs; now += frame) {
        while (next < events.size() && events[next].at <= now) {
            const Event e = events[next++];
            // The table starts at message 31. Handlers are called directly with the recorded
            // words, so no connection is needed.
            recv[e.words[0] - 31].handler(e.words.data(), nullptr);
            if (e.words[0] == AG_MSG_TIME_STEP) {
                // The server's clock has just moved, so a point is added for each agent. The
                // creations come first in the stream, so all of them exist by then.
                for (AgentId id = 1; id <= kAgents; ++id)
                    sample(id);
            } else {
                // A new agent's path starts where it stands.
                if (e.words[0] == AG_MSG_CREATE)
                    sample(e.words[1]);
                // A new agent is sampled twice, which gives FromPath the two points it needs for a
                // segment. For a move, this fixes the corner where the agent turns.
                sample(e.words[1]);
            }
        }
        AgAgent* player = KitAgent(AG_SET_DISPLAYED, 1);
        // The client starts after one second and gives a new target whenever its copy has come to
        // rest.
        if (now >= 1000 && !player->moveEnd) {
            const AgentPos to = KitPos(rng.In(-2500, 2500), rng.In(-2500, 2500));
            AgentMoveTo(1, to, 1, 0, now);
            controlled = true;
            // The server's echo, in order with what it sends meanwhile.
            Event echo = {now + 100, Move(1, to.x, to.y)};
            // Placed after events of the same time and never before next, so the stream stays
            // sorted and no event already handled is run again.
            auto at = std::upper_bound(events.begin() + long(next), events.end(), echo.at,
                                       [](u32 t, const Event& e) { return t < e.at; });
            events.insert(at, echo);
        }
        // Alternates between 16 and 17 ms, starting with 16. The loop header then adds the frame
        // just shown to the time.
        frame = frame == 16 ? 17 : 16;
        AgWorldStepDisplay(frame);
        if (controlled) {
            ASSERT_EQ(world.World()->track.records[1].controlled, 1u) << "control lost at " << now;
        }
        const u32 t1 = world.Clock(AG_SET_DISPLAYED)->now;
        for (AgentId id = 2; id <= kAgents; ++id) {
            const AgentPos p = AgentGetPosition(id);
            // The path goes on to the end of the server copy's leg.
            std::vector<Sample> path = paths[id];
            // The displayed clock may be ahead of the last sample, so a walking agent's path is
            // drawn on to where its leg ends.
            const AgAgent* s = KitAgent(AG_SET_SERVER, id);
            if (s->moveEnd)
                path.push_back({s->moveEnd, s->legEnd.x, s->legEnd.y});
            const float d = FromPath(path, t1, 1500, p.x, p.y);
            if (d > worst)
                worst = d, worstId = id;
        }
    }
    EXPECT_LE(worst, kFollowTolerance) << "agent " << worstId;
    // Without this, a run in which the client never moved its agent would pass with the control
    // check never reached.
    EXPECT_TRUE(controlled);
    AgRemoveAllAgents(1);
    KitNotices().clear();
}
