// The agent state table against a model of the resource pools
// (tools/game/char_pool_model.py) over random message sequences, and the
// profession table.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include "Client/Char/ChCliAgentState.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/Client/Char/ChCliKit.h"
#include "tests/Client/Char/CharTestUtil.h"
#include "tests/Net/Msg/MsgTestUtil.h"

namespace ChCliAgentStateTest {

using chclikit::Scope;

// A xorshift generator: the same seed replays the same sequence, and a seed of 0 would return 0
// forever, so every seed used must be non-zero.
struct Rng {
    u32 s;
    u32 Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    u32 Below(u32 n) { return Next() % n; }
    // The shift leaves 24 bits, which a float holds exactly, and the factor is 1/2^24, so the
    // fraction lies in [0, 1).
    float In(float lo, float hi) { return lo + (hi - lo) * float(Next() >> 8) * (1.0f / 16777216.0f); }
};

std::string Hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

// A float from the server: mostly in range, now and then out of it or not
// a number at all.
float ServerFloat(Rng& r) {
    // Of 16 equal draws, one gives NaN, one an infinity, one zero and one a value from 1 to 40;
    // the other twelve stay between -1.5 and 1.5.
    switch (r.Below(16)) {
    case 0:
        return std::numeric_limits<float>::quiet_NaN();
    case 1:
        return r.Below(2) ? INFINITY : -INFINITY;
    case 2:
        return 0.0f;
    case 3:
        return r.In(1.0f, 40.0f);
    default:
        return r.In(-1.5f, 1.5f);
    }
}

// Runs one random sequence through the handlers; returns the script.
std::string Drive(u32 seed, u32 steps) {
    Rng r{seed};
    std::ostringstream script;
    // The script gets no line for this start time, so handlers and model must already agree on it;
    // only the later advances are written.
    u32 t = 10000;
    static const u32 kInt[] = {32, 41, 42, 8, 13, 4, 60, 7};
    static const u32 kFloat[] = {16, 55, 33, 34, 43, 44, 52, 62, 5, 51, 61, 9};
    for (u32 i = 0; i < steps; ++i) {
        // About one step in three first moves the server clock by 0 to 2499, and the new absolute
        // time goes into the script so that the model advances with it.
        if (r.Below(3) == 0) {
            t += r.Below(2500);
            AgTimerSetTime(&AgWorldGet()->sets[AG_SET_SERVER].timer, t);
            script << "time " << t << "\n";
        }
        // Six agents share the messages, so their records are hit again and again; about one draw
        // in 40 picks an id at or just past the limit instead.
        const AgentId agent = r.Below(40) ? r.Below(6) : CH_CLI_AGENT_LIMIT + r.Below(3);
        switch (r.Below(4)) {
        case 0: {
            // Two declarators in one statement are evaluated left to right, so a is drawn before b
            // and a seed gives the same script each time. The second value is scaled down to a
            // tenth.
            const u32 a = std::bit_cast<u32>(ServerFloat(r)), b = std::bit_cast<u32>(ServerFloat(r) * 0.1f);
            ChCliOnAgentStateValues(agent, a, b);
            script << "pool2 " << agent << " " << Hex(a) << " " << Hex(b) << "\n";
            break;
        }
        case 1: {
            const u32 kind = kInt[r.Below(std::size(kInt))];
            // One draw in eight gives 0, the others 1 to 1500, so zero values turn up regularly
            // among the integer events.
            const u32 value = r.Below(8) ? 1 + r.Below(1500) : 0;
            ChCliOnAgentEventInt(kind, agent, 0, value);
            script << "int " << kind << " " << agent << " " << value << "\n";
            break;
        }
        case 2: {
            const u32 kind = kFloat[r.Below(std::size(kFloat))];
            const u32 v = std::bit_cast<u32>(ServerFloat(r));
            ChCliOnAgentEventFloat(kind, agent, 0, v);
            script << "float " << kind << " " << agent << " " << Hex(v) << "\n";
            break;
        }
        default: {
            // Two draws in three clear the flags; the rest split evenly between 0x10 and 0x110, so
            // records go in and out of these states during a run.
            const u32 flags = r.Below(3) ? 0 : (r.Below(2) ? 0x10 : 0x110);
            ChCliOnAgentStateFlags(agent, flags);
            script << "flags " << agent << " " << flags << "\n";
            break;
        }
        }
    }
    return script.str();
}

// Prints one line per record: index, flags, then value, maximum, rate and time of each pool. The
// text has to match the model's output character for character. Floats go out as bits, so even NaN
// can be compared and the smallest rounding difference shows.
std::string Table() {
    std::ostringstream out;
    const TArray<AgentStateRecord>& t = ChCliContextGet()->agentStates;
    for (u32 i = 0; i < t.Count(); ++i) {
        out << i << " " << t[i].flags;
        for (const CharPool& p : t[i].pools)
            out << " " << Hex(std::bit_cast<u32>(p.value)) << " " << Hex(std::bit_cast<u32>(p.maximum)) << " "
                << Hex(std::bit_cast<u32>(p.rate)) << " " << p.time;
        out << "\n";
    }
    return out.str();
}

TEST(ChCliAgentState, PoolsAgreeWithTheModelOverRandomSequences) {
    // Its own folder: other runs of this program may be going on.
    const std::string path = (peer::FreshDir("tl_chcli_pool_") / "script.txt").string();
    for (u32 seed : {0x1234567u, 0x9E3779B9u, 0xC0FFEEu, 0x51u}) {
        // A new Scope for each seed, since the model also starts from nothing for each script.
        Scope s;
        const std::string script = Drive(seed, 400);
        // The temporary stream is closed at the end of this statement, so the whole script is on
        // disk before the model opens it.
        std::ofstream(path) << script;
        const std::string model = chartest::Run(chartest::Python("char_pool_model.py") + " '" + path + "'");
        // Checked first, so that a model that could not run is not mistaken for a difference in
        // the table.
        ASSERT_FALSE(model.empty()) << "model failed, seed " << seed;
        EXPECT_EQ(Table(), model) << "seed " << seed;
        EXPECT_LE(s.Ctx()->agentStates.Count(), 6u) << "agents beyond the limit never grow the table";
    }
    std::remove(path.c_str());
}

TEST(ChCliAgentState, DisabledFlagsEmptyThePoolsAndReachTheCharacterAgent) {
    Scope s;
    ChCliAgent* a = s.MakeControlled(2);
    ASSERT_NE(a, nullptr);
    ChCliOnAgentStateValues(2, std::bit_cast<u32>(0.5f), std::bit_cast<u32>(0.25f));
    const CharPool& p2 = s.Ctx()->agentStates[2].pools[1];
    EXPECT_EQ(p2.value, 0.5f);
    EXPECT_EQ(p2.rate, 0.25f);
    // The same call must both empty the record's pools and copy the flags to the agent made above.
    ChCliOnAgentStateFlags(2, CH_STATE_DISABLED);
    EXPECT_EQ(a->stateFlags, CH_STATE_DISABLED);
    for (const CharPool& p : s.Ctx()->agentStates[2].pools) {
        EXPECT_EQ(p.value, 0.0f);
        EXPECT_EQ(p.rate, 0.0f);
    }
    // A character agent made later starts with the record's flags.
    ChCliOnAgentStateFlags(7, CH_STATE_IMMOBILE);
    EXPECT_EQ(s.Make(7, CH_CLI_ID_PLAYER + 8)->stateFlags, CH_STATE_IMMOBILE);
}

TEST(ChCliAgentState, AgentValuesReachTheCharacterAgent) {
    Scope s;
    ChCliAgent* a = s.MakeControlled(2);
    // Agent 3 has to exist before the cases run, because the kind 4 event takes its position for
    // the link.
    s.Make(3, CH_CLI_ID_PLAYER + 4, 0, 300, 400);
    ASSERT_NE(a, nullptr);
    // The last four fields are the agent's expected state after the event, not just what that
    // event changed.
    struct Case {
        bool isFloat;
        u32 kind;
        AgentId other;
        u32 value;
        u32 kind5, kind13, halted;
        bool linked;
    };
    // The cases build on each other, so their order matters. Kind 5 stores 77, kind 4 clears it
    // and links to agent 3, kind 61 stores 9, kind 60 clears it, kind 51 stores 5 and kind 50
    // clears it again, while the 0xABCD from kind 13 lasts throughout.
    const Case cases[] = {
        {false, 13, 0, 0xABCD, 0, 0xABCD, 0, false},
        {true, 5, 0, 77, 77, 0xABCD, 0, false},
        {false, 4, 3, 0, 0, 0xABCD, 0, true},
        {true, 61, 0, 9, 9, 0xABCD, 0, true},
        {false, 60, 0, 0, 0, 0xABCD, 0, true},
        {true, 51, 0, 5, 5, 0xABCD, 0, true},
        {false, 50, 99, 0, 0, 0xABCD, 0, true},  // no such agent: the position stays
        {false, 8, 0, 1, 0, 0xABCD, 1, true},
        {false, 8, 0, 0, 0, 0xABCD, 0, true},
    };
    for (const Case& c : cases) {
        if (c.isFloat)
            ChCliOnAgentEventFloat(c.kind, 2, c.other, c.value);
        else
            ChCliOnAgentEventInt(c.kind, 2, c.other, c.value);
        EXPECT_EQ(a->kind5, c.kind5) << "kind " << c.kind;
        EXPECT_EQ(a->kind13, c.kind13) << "kind " << c.kind;
        // The masked bit itself is compared, so the 1 in the table relies on CH_AGENT_HALTED being
        // 1.
        EXPECT_EQ(a->agentFlags & CH_AGENT_HALTED, c.halted) << "kind " << c.kind;
        EXPECT_EQ(AgentPosIsValid(a->linked), c.linked) << "kind " << c.kind;
    }
    // Still agent 3's position, although the later kind 50 event named agent 99.
    EXPECT_EQ(a->linked.x, 300.0f);
    EXPECT_EQ(a->linked.y, 400.0f);
    EXPECT_EQ(a->linkedTime, 10000u);
}

TEST(ChCliAgentState, ProfessionTableKeepsAgentsSortedAndBroadcasts) {
    Scope s;
    // Added in the order 30, 10, 20 to show that the table sorts by agent, and that a second
    // message for 10 overwrites its entry instead of adding one.
    OnProfession(30, 1, 2, 1);
    OnProfession(10, 3, 4, 0);
    OnProfession(20, 5, 11, 0);
    OnProfession(10, 6, 7, 1);  // replaces
    const TArray<ProfessionEntry>& t = s.Ctx()->professions;
    ASSERT_EQ(t.Count(), 3u);
    EXPECT_EQ(t[0].agent, 10u);
    EXPECT_EQ(t[1].agent, 20u);
    EXPECT_EQ(t[2].agent, 30u);

    struct Query {
        AgentId agent;
        u32 primary, secondary, flag;
    };
    // Agent 15 has no entry and reads as 11, 11 and 0; agent 20 has an entry whose secondary is
    // also 11, so that value alone does not tell the two apart.
    const Query queries[] = {{10, 6, 7, 1}, {20, 5, 11, 0}, {30, 1, 2, 1}, {15, 11, 11, 0}};
    for (const Query& q : queries) {
        EXPECT_EQ(ProfessionGetPrimary(q.agent), q.primary) << q.agent;
        EXPECT_EQ(ProfessionGetSecondary(q.agent), q.secondary) << q.agent;
        EXPECT_EQ(ProfessionGetFlag(q.agent), q.flag) << q.agent;
    }
    // Either profession counts: 7 is agent 10's secondary and 6 its primary, while 5 belongs only
    // to agent 20.
    EXPECT_EQ(ProfessionHas(10, 7), 1u);
    EXPECT_EQ(ProfessionHas(10, 6), 1u);
    EXPECT_EQ(ProfessionHas(10, 5), 0u);

    // Drops the calls recorded so far, so the count below covers just the two messages that
    // follow.
    chclikit::Calls().clear();
    OnProfessionSecondaryBits(20, 0x24);
    OnProfessionSecondaryBits(15, 0x24);  // no entry: logged, nothing changes
    EXPECT_EQ(ProfessionGetSecondaryBits(20), 0x24u);
    EXPECT_EQ(ProfessionGetPrimary(15), CH_CLI_PROFESSION_NONE);
    EXPECT_EQ(t.Count(), 3u);
    ASSERT_EQ(chclikit::Calls().size(), 1u);
    EXPECT_EQ(chclikit::Calls()[0], "event 1000004d 20");

    OnProfession(0, 1, 2, 0);  // agent 0 is no agent
    EXPECT_EQ(t.Count(), 3u);
    // Removing 20 moves 30 down to index 1; removing 21, which has no entry, changes nothing.
    ProfessionRemoveAgent(20);
    ProfessionRemoveAgent(21);
    ASSERT_EQ(t.Count(), 2u);
    EXPECT_EQ(t[1].agent, 30u);
    EXPECT_EQ(ProfessionGetSecondaryBits(20), 0u);
}

// The handler table with this module's operations, as the program builds it.
struct LiveOps {
    // Installed by address, so this object must stay alive and in place until the destructor takes
    // it out again.
    ChCliMsgOps ops;
    // Starts from a copy of the trace operations, then lets the module overwrite its own entries,
    // so the other messages still have a handler.
    LiveOps() : ops(*ChCliMsgTraceOps()) {
        ChCliAgentStateApplyOps(&ops);
        ChCliMsgSetOps(&ops);
    }
    ~LiveOps() { ChCliMsgSetOps(nullptr); }
};

TEST(ChCliAgentState, ServerMessagesReachTheTablesThroughTheChannel) {
    Scope s;
    ChCliAgent* a = s.MakeControlled(7);
    chartest::GameChannel channel;
    LiveOps live;
    msgtest::Session session(MSG_CHANNEL_GAME);
    using chartest::Wire;
    // Order matters: message 184 creates agent 7's profession entry, and the bits in 183 would be
    // dropped without it.
    const Wire messages[] = {
        Wire().Id(184).U32(7).U8(3).U8(5).U8(1),
        Wire().Id(183).U32(7).U32(0x30),
        Wire().Id(158).U32(7).U32(std::bit_cast<u32>(0.5f)).U32(std::bit_cast<u32>(0.25f)),
        Wire().Id(160).U32(41).U32(7).U32(200),
        Wire().Id(163).U32(33).U32(7).U32(std::bit_cast<u32>(0.75f)),
        Wire().Id(161).U32(13).U32(7).U32(9).U32(0x1F),
        Wire().Id(164).U32(51).U32(7).U32(9).U32(0xABC),
        Wire().Id(242).U32(7).U32(CH_STATE_IMMOBILE),
        // Server values the tables refuse; the connection stays.
        Wire().Id(158).U32(0xFFFFFFF0).U32(0).U32(0),
        Wire().Id(184).U32(0).U8(1).U8(1).U8(1),
    };
    for (const Wire& w : messages) {
        const msgtest::Bytes cipher = session.Encipher(w.bytes);
        // Each message must return 1, including the last two, whose contents are refused.
        EXPECT_EQ(MsgConnReceive(session.conn, cipher.data(), u32(cipher.size()), nullptr), 1u);
    }
    EXPECT_EQ(ProfessionGetPrimary(7), 3u);
    EXPECT_EQ(ProfessionGetSecondary(7), 5u);
    EXPECT_EQ(ProfessionGetFlag(7), 1u);
    EXPECT_EQ(ProfessionGetSecondaryBits(7), 0x30u);
    const AgentStateRecord& r = s.Ctx()->agentStates[7];
    EXPECT_EQ(r.pools[0].maximum, 200.0f);
    // 0.75 of the maximum 200 is 150.
    EXPECT_EQ(r.pools[0].value, 150.0f);
    EXPECT_EQ(r.pools[1].maximum, 200.0f);
    EXPECT_EQ(r.pools[1].rate, 0.25f);  // taken at the maximum of its time
    // The 0.5 set under a maximum of 1 grows by the 199 that the maximum gains, giving 199.5; the
    // clock stands still, so the rate adds nothing.
    EXPECT_EQ(r.pools[1].value, 199.5f);
    EXPECT_EQ(r.flags, CH_STATE_IMMOBILE);
    EXPECT_EQ(a->stateFlags, CH_STATE_IMMOBILE);
    EXPECT_EQ(a->kind13, 0x1Fu);
    EXPECT_EQ(a->kind5, 0xABCu);
    // Records are indexed by agent id, so agent 7 needs eight of them, and the refused id
    // 0xFFFFFFF0 has not enlarged the table.
    EXPECT_EQ(s.Ctx()->agentStates.Count(), 8u);
    EXPECT_EQ(s.Ctx()->professions.Count(), 1u);
}

}  // namespace ChCliAgentStateTest
