// The agent messages through the real decoder of a keyed loopback session.
// The wire bytes are written here from the message field lists, not from the
// registration tables.
#include <bit>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AgMotion.h"
#include "Engine/Agent/AgMsg.h"
#include "tests/Engine/Agent/AgTestKit.h"
#include "tests/Net/Msg/MsgTestUtil.h"
#include "tests/TestPython.h"

namespace {

// Lines caught by KeepLine, each as "level text". SetUp empties the vector before it adds the
// listener, so a test that finds it empty knows that nothing was logged since then or since its
// own last clear.
std::vector<std::string> g_lines;

// Each UTF-16 unit is cut to one byte, which keeps ASCII text intact for the comparisons. A line
// at level 2 is stored with "2 " in front of its text.
void KeepLine(u32 level, const char16_t* text) {
    std::string s = std::to_string(level) + " ";
    for (const char16_t* c = text; *c; ++c)
        s += char(*c);
    g_lines.push_back(s);
}

// Little-endian wire bytes of one message.
struct Wire {
    std::vector<u8> bytes;
    // The message id leads the bytes as a 16-bit value, low byte first: Wire(33) starts with 0x21,
    // 0x00.
    explicit Wire(u32 id) { U16(id); }
    // Keeps only the low eight bits of v, so U16 and U32 can pass shifted values down without
    // masking: U16(0x1234) appends 0x34, then 0x12. The returned reference lets a message be
    // written as one chain in field order.
    Wire& U8(u32 v) {
        bytes.push_back(u8(v));
        return *this;
    }
    Wire& U16(u32 v) { return U8(v).U8(v >> 8); }
    Wire& U32(u32 v) { return U16(v).U16(v >> 16); }
    // Sends the bit pattern, not a converted value, so NaN and infinity reach the decoder as they
    // are. The malformed-message cases depend on that.
    Wire& F(float v) { return U32(std::bit_cast<u32>(v)); }
    Wire& F2(float a, float b) { return F(a).F(b); }
};

// Message 33's fields, in the order of the field list.
struct Create {
    // The defaults make a message the handler accepts: an agent standing at (100, 200), inside the
    // fixture's bounds, with no move or turn under way. A test then sets just the fields it is
    // about.
    u32 id = 1, param = 0, kind = 1, flags = 0;
    float x = 100, y = 200;
    u32 plane = 0;
    float facing[2] = {1, 0};
    u32 mode = 0;
    float speed = 200, fraction = 1, radius = 20;
    u32 createWord = 0;
    float spacing = 0;
    u32 moveEnd = 0, turnEnd = 0, baseTime = 0, detours = 0;
    float velocity[2] = {0, 0};
    float dest[2] = {0, 0};
    u32 destPlane = 0, target = 0;
    // End of the stretch a moving agent is walking now. When it equals dest the agent is created
    // without AG_FLAG_ON_DETOUR; when it differs the flag is set.
    float leg[2] = {0, 0};
    u32 legPlane = 0;
};

// Order and widths of this chain are the wire layout, 99 bytes with the id, so a field moved or
// widened here shifts everything behind it. An F2 pair counts as one format word, which gives the
// 24 words expected for message 33: the id and 23 fields.
Wire Msg33(const Create& c) {
    Wire w(33);
    w.U32(c.id).U32(c.param).U8(c.kind).U8(c.flags).F2(c.x, c.y).U16(c.plane).F2(c.facing[0], c.facing[1]);
    w.U8(c.mode).F(c.speed).F(c.fraction).F(c.radius).U32(c.createWord).F(c.spacing).U32(c.moveEnd);
    w.U32(c.turnEnd).U32(c.baseTime).U32(c.detours).F2(c.velocity[0], c.velocity[1]).F2(c.dest[0], c.dest[1]);
    w.U16(c.destPlane).U32(c.target).F2(c.leg[0], c.leg[1]).U16(c.legPlane);
    return w;
}
// The chain yields an lvalue reference to the temporary, so std::move is what lets the byte vector
// move into the result instead of being copied.
Wire Msg(u32 id, u32 a) {
    return std::move(Wire(id).U32(a));
}
Wire Msg(u32 id, u32 a, u32 b) {
    return std::move(Wire(id).U32(a).U32(b));
}
// The destination's plane goes before the plane the agent is on now. Both are 16 bits wide, so
// swapped arguments would still decode and show up only in the agent's state.
Wire MoveTo(u32 agent, float x, float y, u32 plane, u32 current) {
    return std::move(Wire(42).U32(agent).F2(x, y).U16(plane).U16(current));
}

// Everything a message may change, as text.
std::string Snapshot() {
    // Compared before and after each malformed message. Clocks, lag and the idle state of the
    // notices come first, then one line per agent of both sets, so a change to just one copy is
    // seen as well.
    const AgWorld* w = AgWorldGet();
    std::ostringstream s;
    s << w->sets[0].timer.now << " " << w->sets[1].timer.now << " " << w->lagMs << " " << w->msSinceStep << " "
      << AgNotifyIsIdle(w) << "\n";
    for (const AgAgentSet& set : w->sets) {
        for (const AgAgent* a : set.agents) {
            // An id without an agent leaves a null slot in the set.
            if (!a)
                continue;
            s << a->Id() << " " << a->flags << " " << a->auxWord << " " << a->basePos.x << "," << a->basePos.y << ","
              << a->basePos.plane << " " << a->baseTime << " " << a->moveEnd << " " << a->turnEnd << " "
              << a->velocity[0] << "," << a->velocity[1] << " " << a->speed << " " << a->speedFraction << " "
              << a->mode << " " << a->direction[0] << "," << a->direction[1] << " " << a->createWord << " "
              << a->targetHeading << " " << a->Due() << a->IsQueued() << "\n";
        }
    }
    return s.str();
}

// Runs each test in a world of its own with a keyed session on the game channel. Messages go in
// through Send, and results are read from the two agent sets: set 0 is the server's copy, set 1
// the displayed one.
struct AgMsgFixture : ::testing::Test {
    AgWorldScope world;
    msgtest::Session* session = nullptr;

    static u32 Accept(const void*, void*) { return 1; }
    void SetUp() override {
        // Kinds and bounds have to be in place before the first message 33, since a creation is
        // refused when its kind has no factory or its position lies outside the world.
        KitRegisterKinds();
        AgWorldSetBounds({-3072, -3072, 3072, 3072});
        MsgGameConnRegister(Accept);
        AgMsgRegister();
        session = new msgtest::Session(MSG_CHANNEL_GAME);
        g_lines.clear();
        LogAddListener(KeepLine);
    }
    void TearDown() override {
        LogRemoveListener(KeepLine);
        // The session goes before the channel it was opened on is unregistered. The kit's notices
        // are cleared last, so that none left by removing the agents reach the next test.
        delete session;
        MsgChannelUnregister(MSG_CHANNEL_GAME, 0);
        AgRemoveAllAgents(1);
        KitNotices().clear();
    }
    // Enciphers the bytes with the session and feeds them to the connection, which must return 1.
    // That holds for malformed messages too: a handler that refuses one logs it, and the
    // connection still accepts the data. A failed ASSERT_EQ leaves only this helper, so the
    // calling test runs on.
    void Send(const Wire& w) {
        const msgtest::Bytes cipher = session->Encipher(w.bytes);
        ASSERT_EQ(MsgConnReceive(session->conn, cipher.data(), u32(cipher.size()), nullptr), 1u);
    }
    AgTimer* Clock(u32 set) const { return world.Clock(set); }
};

TEST_F(AgMsgFixture, TheFormatsMatchTheFieldLists) {
    const MsgRecvDef* r = AgMsgRecvTable();
    // Lengths of the formats for ids 31 to 48, with the id itself as the first word. Message 42
    // has five: id, agent, position pair, destination plane and current plane.
    const u32 words[] = {2, 2, 24, 2, 3, 3, 3, 4, 3, 3, 2, 5, 6, 4, 4, 2, 4, 3};
    for (u32 i = 0; i < AG_MSG_RECV_COUNT; ++i) {
        EXPECT_EQ(r[i].format[0], 31 + i);
        EXPECT_EQ(r[i].words, words[i]) << 31 + i;
    }
    // Words of message 33. With the id at index 0 and a pair taking one word, index 5 is the
    // position, 7 the facing, 9 the speed and 10 the speed fraction.
    EXPECT_EQ(r[2].format[5], 0x12u);
    EXPECT_EQ(r[2].format[7], 0x02u);
    EXPECT_EQ(r[2].format[9], 0x21u);
    EXPECT_EQ(r[2].format[10], 0x01u);
    const MsgSendDef* s = AgMsgSendTable();
    EXPECT_EQ(s[0].format[0], 11u);
    EXPECT_EQ(s[1].format[0], 12u);
    EXPECT_EQ(s[1].words, 1u);
}

// The loopback game server's catalogue (tools/game) is written from the
// field lists too: both agree word for word.
TEST_F(AgMsgFixture, TheFormatsEqualTheCatalogue) {
    // The script prints one row per message: direction, decimal id, name, then the format words in
    // hex. The name is read only to get past it.
    const std::string command =
        TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) + "/tools/game/catalogue.py' formats agent";
    std::map<std::pair<std::string, u32>, std::vector<u32>> oracle;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::istringstream in(buffer);
        std::string direction, name, word;
        u32 id = 0;
        in >> direction >> id >> name;
        // The printed words leave out the id, while the tables hold it as word 0, so it is put in
        // front here.
        std::vector<u32> words{id};
        while (in >> word)
            words.push_back(u32(std::stoul(word, nullptr, 16)));
        oracle[{direction, id}] = words;
    }
    // The exit status is known only once the output has been read to its end. A script that failed
    // halfway would otherwise look like a short catalogue.
    ASSERT_EQ(pclose(pipe), 0) << command;
    // The equal count catches messages that only the catalogue knows. One that only the tables
    // know fails in the loops below, where operator[] makes an empty vector for the missing key.
    ASSERT_EQ(oracle.size(), AG_MSG_RECV_COUNT + AG_MSG_SEND_COUNT);
    for (u32 i = 0; i < AG_MSG_RECV_COUNT; ++i) {
        const MsgRecvDef& d = AgMsgRecvTable()[i];
        EXPECT_EQ(std::vector<u32>(d.format, d.format + d.words), (oracle[{"server", d.format[0]}]));
    }
    for (u32 i = 0; i < AG_MSG_SEND_COUNT; ++i) {
        const MsgSendDef& d = AgMsgSendTable()[i];
        EXPECT_EQ(std::vector<u32>(d.format, d.format + d.words), (oracle[{"client", d.format[0]}]));
    }
}

TEST_F(AgMsgFixture, CreateFillsBothCopiesFromTheWire) {
    Send(Msg(32, 5000));
    // Moves the displayed clock alone. Times on the wire are in server time, so the displayed copy
    // must get each end shifted by the same 1 ms: 5000 becomes 4999 and 5400 becomes 5399.
    AgTimerSetTime(Clock(1), 4999);  // the display 1 ms behind
    Create c;
    c.id = 7, c.param = 0xABCD, c.flags = 0x0D, c.x = 300, c.y = -250, c.plane = 3;
    c.facing[0] = 0, c.facing[1] = 1, c.mode = 2, c.speed = 150, c.fraction = 0.5f, c.radius = 30;
    // A move end equal to the clock, here 5000, is still accepted; one millisecond behind it is
    // refused in the malformed cases. The velocity of 75 below fits the speed of 150 at a fraction
    // of 0.5.
    c.createWord = 9, c.spacing = 12, c.moveEnd = 5000, c.turnEnd = 5400, c.baseTime = 4990, c.detours = 2;
    c.velocity[0] = 75, c.dest[0] = 301, c.dest[1] = -250, c.destPlane = 3, c.target = 0;
    c.leg[0] = 301, c.leg[1] = -250, c.legPlane = 3;
    Send(Msg33(c));
    const AgAgent* a = KitAgent(0, 7);
    const AgAgent* b = KitAgent(1, 7);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->moveEnd, 5000u);
    EXPECT_EQ(b->moveEnd, 4999u) << "the authoritative time on a display 1 ms behind";
    EXPECT_EQ(b->turnEnd, 5399u);
    EXPECT_EQ(a->createParam, 0xABCDu);
    EXPECT_EQ(a->flags, 0x0Du | AG_FLAG_HAS_POSITION);
    EXPECT_EQ(a->basePos.plane, 3u);
    EXPECT_EQ(a->direction[1], 1.0f);
    EXPECT_EQ(a->mode, 2u);
    EXPECT_EQ(a->speedFraction, 0.5f);
    EXPECT_EQ(a->radius, 30.0f);
    EXPECT_EQ(a->groupSpacing, 12.0f);
    EXPECT_EQ(a->createWord, 9u);
    EXPECT_EQ(a->baseTime, 4990u);
    EXPECT_EQ(a->detourCount, 2u);
    EXPECT_EQ(a->velocity[0], 75.0f);
    EXPECT_EQ(a->destination.x, 301.0f);
    // The detour count of 2 does not set the flag. What counts is that the leg ends at the
    // destination, (301, -250) for both.
    EXPECT_FALSE(a->flags & AG_FLAG_ON_DETOUR);
    // The creation notice was delivered by the handler.
    ASSERT_EQ(KitNotices().size(), 1u);
    EXPECT_EQ(KitNotices()[0].code, u32(AG_NOTIFY_CREATED));
}

TEST_F(AgMsgFixture, TimeStepsKeepTheDisplayWithinASecond) {
    struct Case {
        u32 behind, step;
        u32 displayAfter;  // relative to the start
        i32 lagAfter;
    } cases[] = {
        {1000, 0, 0, 1000},
        {1001, 0, 1001, 0},
        {900, 200, 1100, 0},     // the step itself makes the lag
        {0, 500, 0, 500},
        {0, 1000, 0, 1000},
    };
    for (const Case& c : cases) {
        // Message 32 levels both clocks again, so the cases do not depend on each other.
        Send(Msg(32, 10000));
        // Only the server's clock runs ahead here. Message 31 then adds its step and looks at the
        // whole distance: 900 + 200 = 1100 is over 1000, so the display jumps by 1100 and the lag
        // is 0, while exactly 1000 is left standing as lag.
        AgTimerAdvance(Clock(0), c.behind);
        const u32 start = Clock(1)->now;
        Send(Msg(31, c.step));
        EXPECT_EQ(Clock(1)->now - start, c.displayAfter) << c.behind << "+" << c.step;
        EXPECT_EQ(world.World()->lagMs, c.lagAfter) << c.behind << "+" << c.step;
        EXPECT_EQ(world.World()->msSinceStep, 0u);
    }
    // A display far ahead runs round and is level after the next step.
    Send(Msg(32, 10000));
    // The display is now at 30000 and the server at 10000. After the first step only the lag is
    // checked; the clocks are compared after the second.
    AgTimerAdvance(Clock(1), 20000);
    Send(Msg(31, 0));
    EXPECT_EQ(world.World()->lagMs, 0);
    Send(Msg(31, 0));
    EXPECT_EQ(Clock(1)->now, Clock(0)->now);
}

TEST_F(AgMsgFixture, SetTimeKeepsEveryAgentsIntervals) {
    Send(Msg(32, 1000));
    Create c;
    // Half a second at 10 units per second takes the agent from x = 100 to 105. Message 32 then
    // moves the clock from 1000 to 5000, and both stored times move along by 4000.
    c.moveEnd = 1500, c.baseTime = 1000, c.velocity[0] = 10;
    c.dest[0] = c.leg[0] = 105, c.dest[1] = c.leg[1] = 200;
    Send(Msg33(c));
    Send(Msg(32, 5000));
    for (u32 set = 0; set < 2; ++set) {
        EXPECT_EQ(KitAgent(set, 1)->moveEnd, 5500u);
        EXPECT_EQ(KitAgent(set, 1)->baseTime, 5000u);
        EXPECT_EQ(KitAgent(set, 1)->Due(), 5000u) << "its own checks, due at once";
    }
    // The server's clock reaches 5500 and its copy arrives. The display is 500 ms behind, within
    // the allowed second, so its copy is still walking.
    Send(Msg(31, 500));
    EXPECT_EQ(KitAgent(0, 1)->moveEnd, 0u) << "arrived";
    EXPECT_EQ(KitAgent(0, 1)->basePos.x, 105.0f);
    EXPECT_EQ(KitAgent(1, 1)->moveEnd, 5500u) << "the display follows at the next step";
}

// How many agents fall due at one millisecond is the server's to say.
TEST_F(AgMsgFixture, ThousandsOfAgentsArriveAtOneMillisecond) {
    Send(Msg(32, 1000));
    Create c;
    c.moveEnd = 1500, c.baseTime = 1000, c.velocity[0] = 10;
    c.dest[0] = c.leg[0] = 105, c.dest[1] = c.leg[1] = 200;
    // Twice AG_TIMER_LIMIT, so that the entries due at 1500 exceed what the timer takes as an
    // ordinary number for one instant; burst is checked to make sure that this case was really
    // reached.
    const u32 count = 2 * AG_TIMER_LIMIT;
    for (c.id = 1; c.id <= count; ++c.id)
        Send(Msg33(c));
    Send(Msg(31, 500));
    ASSERT_EQ(Clock(0)->burst, 1u);
    // One more ending its move at that instant joins it.
    c.baseTime = 1500, c.x = 105;
    Send(Msg33(c));
    Send(Msg(31, 0));
    for (u32 id = 1; id <= count + 1; ++id) {
        ASSERT_EQ(KitAgent(0, id)->moveEnd, 0u) << "agent " << id;
        ASSERT_EQ(KitAgent(0, id)->basePos.x, 105.0f) << "agent " << id;
    }
}

// A detour leg whose server-given end lies away from where the agent stands
// at the leg's time: the rest of the way is too short to walk, and the agent
// arrives at its destination, on both copies, by server steps or by 16 ms
// display steps.
TEST_F(AgMsgFixture, ACreatedDetourEndingAtTheDestinationArrivesThere) {
    Send(Msg(32, 1000));
    Create c;
    // The agent stands on its destination (0, 0) with a velocity of 0, while its leg is said to
    // end at (50, 0) at time 1500. Leg and destination differ, so it is created on a detour.
    c.x = 0, c.y = 0, c.moveEnd = 1500, c.baseTime = 1000;
    c.dest[0] = 0, c.dest[1] = 0, c.leg[0] = 50, c.leg[1] = 0;
    Send(Msg33(c));
    EXPECT_TRUE(KitAgent(0, 1)->flags & AG_FLAG_ON_DETOUR);
    Send(Msg(31, 500));
    Send(Msg(31, 1));
    // The two steps leave the display 501 ms behind, too little for a jump. Forty frames of 16 ms
    // take it from 1000 to 1640, past the end of the leg at 1500.
    for (u32 step = 0; step < 40; ++step)
        AgTimerAdvance(Clock(1), 16);
    for (u32 set = 0; set < 2; ++set) {
        const AgAgent* a = KitAgent(set, 1);
        EXPECT_EQ(a->moveEnd, 0u) << set;
        EXPECT_EQ(a->basePos.x, 0.0f) << set;
        EXPECT_EQ(a->basePos.y, 0.0f) << set;
        EXPECT_FALSE(a->flags & AG_FLAG_ON_DETOUR) << set;
    }
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(AgMsgFixture, EventsAndRemovals) {
    Send(Msg33(Create{}));
    Create second;
    second.id = 4;
    Send(Msg33(second));
    KitNotices().clear();
    // Message 35 with an agent and a value becomes one event notice that names the agent as its
    // own counterpart. An unknown id is ignored here without a log line, unlike in the other
    // orders, and the pair 0, 0 removes all agents.
    Send(Msg(35, 1, 77));
    Send(Msg(35, 99, 1));  // names no agent: nothing
    ASSERT_EQ(KitNotices().size(), 1u);
    EXPECT_EQ(KitNotices()[0].code, u32(AG_NOTIFY_EVENT));
    EXPECT_EQ(KitNotices()[0].other, 1u);
    EXPECT_EQ(KitNotices()[0].value, 77u);
    Send(Msg(34, 4));
    EXPECT_EQ(KitAgent(0, 4), nullptr) << "deleted by the handler's delivery";
    EXPECT_EQ(KitAgent(1, 4), nullptr);
    Send(Msg(35, 0, 0));  // all agents
    EXPECT_EQ(KitAgent(0, 1), nullptr);
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(AgMsgFixture, PositionChecksLogOncePerWrongChecksum) {
    Send(Msg33(Create{}));
    const u32 good = AgentPositionChecksum(KitAgent(0, 1));
    Send(Msg(36, 1, good));
    EXPECT_TRUE(g_lines.empty());
    // Two different wrong sums give two lines: each mismatch is reported, and an earlier report
    // does not silence the next. A non-zero suppressSyncReports does.
    Send(Msg(36, 1, good ^ 1));
    Send(Msg(36, 1, good ^ 2));
    EXPECT_EQ(g_lines, (std::vector<std::string>{"2 Agent 1 position out of sync with server",
                                                 "2 Agent 1 position out of sync with server"}));
    g_lines.clear();
    world.World()->suppressSyncReports = 1;
    Send(Msg(36, 1, good ^ 1));
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(AgMsgFixture, MovementOrdersReachOnlyTheServersCopy) {
    Send(Msg33(Create{}));
    Send(MoveTo(1, 500, 200, 0, 2));
    // From x = 100 to 500 at 200 units per second takes 2 s, so the move ends at 2000.
    EXPECT_EQ(KitAgent(0, 1)->moveEnd, 2000u);
    EXPECT_EQ(KitAgent(0, 1)->basePos.plane, 2u) << "the current plane";
    EXPECT_EQ(KitAgent(1, 1)->moveEnd, 0u);
    // The new fraction is only marked as pending at first. The next movement order, message 43,
    // takes it up: 200 * 0.5 gives the velocity of 100 checked below, and the flag is gone.
    Send(std::move(Wire(44).U32(1).F(0.5f).U8(4)));
    EXPECT_TRUE(KitAgent(0, 1)->flags & AG_FLAG_SPEED_PENDING);
    EXPECT_FALSE(KitAgent(1, 1)->flags & AG_FLAG_SPEED_PENDING);
    Create other;
    other.id = 2;
    Send(Msg33(other));
    Send(std::move(Wire(43).U32(1).F2(500, 200).U16(0).U16(0).U32(2)));
    EXPECT_EQ(KitAgent(0, 1)->targetAgent, 2u);
    EXPECT_EQ(KitAgent(0, 1)->velocity[0], 100.0f);
    EXPECT_FALSE(KitAgent(0, 1)->flags & AG_FLAG_SPEED_PENDING);
}

TEST_F(AgMsgFixture, OrdersOnBothCopies) {
    Send(Msg33(Create{}));
    Send(Msg(37, 1, 66));
    // Message 47 carries heading and rate as plain 32-bit words, here the bits of 1.0 and 2.0. It
    // is sent before the facing order, which must leave the end of the turn at 500.
    Send(std::move(Wire(47).U32(1).U32(std::bit_cast<u32>(1.0f)).U32(std::bit_cast<u32>(2.0f))));
    Send(std::move(Wire(38).U32(1).F2(0, 1).U8(4)));
    Send(std::move(Wire(39).U32(1).U8(0x05)));
    Send(std::move(Wire(40).U32(1).F(321)));
    Send(Msg(48, 1, 0x55));
    for (u32 set = 0; set < 2; ++set) {
        const AgAgent* a = KitAgent(set, 1);
        EXPECT_EQ(a->auxWord, 66u);
        EXPECT_NEAR(a->direction[1], -1.0f, 1e-6) << "mode 4 faces backwards";
        // Message 39 carries one byte, so only the low byte of the flags is compared.
        EXPECT_EQ(a->flags & 0xFF, 0x05u);
        EXPECT_EQ(a->speed, 321.0f);
        EXPECT_EQ(a->turnEnd, 500u) << "0 to 1 rad at 2 rad/s";
        EXPECT_EQ(a->createWord, 0x55u);
    }
    ASSERT_FALSE(KitNotices().empty());
    EXPECT_EQ(KitNotices().back().code, u32(AG_NOTIFY_CREATE_WORD)) << "from the displayed copy";
    Send(Msg(46, 1));
    EXPECT_EQ(KitAgent(0, 1)->turnEnd, 0u);
    EXPECT_EQ(KitAgent(1, 1)->turnEnd, 0u);
    Send(std::move(Wire(45).U32(1).F2(-700, 800).U16(5)));
    EXPECT_EQ(KitAgent(1, 1)->basePos.x, -700.0f);
    EXPECT_EQ(KitAgent(0, 1)->basePos.plane, 5u);
    // Only the server's copy gets the move, so the stop by message 41 is checked on that copy
    // alone.
    Send(MoveTo(1, 500, 200, 0, 0));
    Send(Msg(41, 1));
    EXPECT_EQ(KitAgent(0, 1)->moveEnd, 0u);
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(AgMsgFixture, ClientControlledDisplayIgnoresFacingAndTurns) {
    // Starts from the default hooks and replaces two. The lambdas become plain function pointers
    // and cannot capture, hence the static vector, which has to be emptied by hand because it
    // outlives the test.
    AgHooks h = *AgDefaultHooks();
    h.trackIsControlled = [](AgentId id) { return id == 1 ? 1u : 0u; };
    static std::vector<AgentId> ended;
    ended.clear();
    h.trackEndControl = [](AgentId id) { ended.push_back(id); };
    AgHooksScope hooks(h);
    Send(Msg33(Create{}));
    Send(std::move(Wire(38).U32(1).F2(0, 1).U8(1)));
    Send(std::move(Wire(47).U32(1).U32(std::bit_cast<u32>(1.0f)).U32(std::bit_cast<u32>(2.0f))));
    // The agent was created facing (1, 0). The server's copy takes the new facing and the turn,
    // while the displayed copy of a controlled agent keeps its own. Setting the position by
    // message 45 does end the control, with exactly one call.
    EXPECT_EQ(KitAgent(0, 1)->direction[1], 1.0f);
    EXPECT_EQ(KitAgent(1, 1)->direction[1], 0.0f);
    EXPECT_NE(KitAgent(0, 1)->turnEnd, 0u);
    EXPECT_EQ(KitAgent(1, 1)->turnEnd, 0u);
    Send(std::move(Wire(45).U32(1).F2(10, 10).U16(0)));
    EXPECT_EQ(ended, (std::vector<AgentId>{1}));
}

TEST_F(AgMsgFixture, MalformedMessagesLogOnceAndChangeNothing) {
    // The rows below need this state: a clock at 1000 to have a move end in the past, a standing
    // agent 1, and a moving agent 2 for the blocking change.
    Send(Msg(32, 1000));
    Send(Msg33(Create{}));
    Create moving;
    moving.id = 2, moving.moveEnd = 1500, moving.velocity[0] = 10;
    moving.dest[0] = moving.leg[0] = 105, moving.dest[1] = moving.leg[1] = 200;
    Send(Msg33(moving));
    KitNotices().clear();
    // Each creation row starts from the accepted defaults under the free id 3 and spoils one
    // thing, so that the refusal comes from that and not from another field.
    auto create = [](void (*edit)(Create*)) {
        Create c;
        c.id = 3;
        edit(&c);
        return Msg33(c);
    };
    struct Case {
        const char* what;
        Wire wire;
    } cases[] = {
        {"unknown id", MoveTo(9, 10, 10, 0, 0)},
        {"unknown target", std::move(Wire(43).U32(1).F2(5, 5).U16(0).U16(0).U32(9))},
        {"removed id stays unknown", Msg(37, 0x3FFFF, 1)},
        {"NaN position", MoveTo(1, NAN, 10, 0, 0)},
        {"outside the world", std::move(Wire(45).U32(1).F2(5000, 0).U16(0))},
        {"fraction 2.0", std::move(Wire(44).U32(1).F(2.0f).U8(1))},
        {"mode 16", std::move(Wire(44).U32(1).F(1.0f).U8(16))},
        {"facing mode 16", std::move(Wire(38).U32(1).F2(1, 0).U8(16))},
        {"infinite facing", std::move(Wire(38).U32(1).F2(INFINITY, 0).U8(1))},
        {"negative speed", std::move(Wire(40).U32(1).F(-1))},
        {"NaN heading", std::move(Wire(47).U32(1).U32(0x7FC00000u).U32(std::bit_cast<u32>(1.0f)))},
        {"heading 4", std::move(Wire(47).U32(1).U32(std::bit_cast<u32>(4.0f)).U32(std::bit_cast<u32>(1.0f)))},
        {"rate 0", std::move(Wire(47).U32(1).U32(0).U32(0))},
        {"blocking changed while moving", std::move(Wire(39).U32(2).U8(0x02))},
        {"negative step", Msg(31, 0x80000000u)},
        {"occupied slot", create([](Create* c) { c->id = 1; })},
        {"id 0", create([](Create* c) { c->id = 0; })},
        {"id beyond the bound", create([](Create* c) { c->id = AG_MSG_MAX_AGENT_ID; })},
        {"kind 9", create([](Create* c) { c->kind = 9; })},
        {"kind without factory", create([](Create* c) { c->kind = 5; })},
        {"NaN creation position", create([](Create* c) { c->x = NAN; })},
        {"created outside", create([](Create* c) { c->y = -4097; })},
        {"spacing beyond the radius", create([](Create* c) { c->spacing = 21; })},
        {"NaN radius", create([](Create* c) { c->radius = NAN; })},
        {"creation fraction 0", create([](Create* c) { c->fraction = 0; })},
        {"creation mode 16", create([](Create* c) { c->mode = 16; })},
        {"move end behind", create([](Create* c) {
             // One millisecond before the clock's 1000.
             c->moveEnd = 999;
             c->dest[0] = c->leg[0] = 100;
         })},
        {"move outside", create([](Create* c) {
             // The end time and the leg's x are acceptable; the destination at x = 9000 lies
             // beyond the bound of 3072.
             c->moveEnd = 2000;
             c->dest[0] = 9000;
             c->leg[0] = 100;
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each row, so a row that does change something fails by itself and does
        // not make the later ones fail with it.
        const std::string before = Snapshot();
        g_lines.clear();
        Send(c.wire);
        // Exactly one line: a refusal must neither pass silently nor be reported twice on its way
        // through the two copies.
        EXPECT_EQ(g_lines.size(), 1u);
        EXPECT_EQ(Snapshot(), before);
        EXPECT_TRUE(KitNotices().empty());
    }
}

}  // namespace
