// Server messages through the real channel decoder into the handler
// operations: the edge cases of the formats and of the argument mapping.
#include <gtest/gtest.h>

#include "tests/Client/Char/CharTestUtil.h"
#include "tests/Net/Msg/MsgTestUtil.h"

namespace {

using chartest::GameChannel;
using chartest::Trace;
using chartest::Wire;

// One row of the table: a plaintext byte stream, the return value expected from the receive and
// the trace lines it must leave. A row that expects the connection to drop has an empty list, so a
// refused message must not reach an operation first.
struct Case {
    const char* what;
    Wire wire;
    u32 keeps;  // what the receive returns: 0 drops the connection
    std::vector<std::string> lines;
};

// n 32-bit elements 1, 2, ... after their count.
Wire& Counted(Wire& w, u32 n) {
    // The count goes out as 16 bits although each element takes 32.
    w.U16(n);
    for (u32 i = 1; i <= n; ++i)
        w.U32(i);
    return w;
}

// The wire is taken and returned by value, so a caller must assign the result back to keep the
// added element.
Wire Hero(Wire w, u32 hero, u32 profession, u32 v1, u32 v2, u32 flag) {
    return w.U16(hero).U8(profession).U32(v1).U32(v2).U8(flag);
}

// Builds the trace text of one decoded hero entry: thirty numbers, of which the first nine are
// written here and the other twenty-one are zeros. The flags argument is the decoded value, not
// the wire byte: wire flags 1 and 255 are both expected as 2, and 0 stays 0.
std::string HeroEntry(u32 hero, u32 profession, u32 v1, u32 v2, u32 flags) {
    std::string s = "{" + std::to_string(hero) + ",0,20," + std::to_string(profession) + ",0," + std::to_string(v1) +
                    "," + std::to_string(v2) + ",0," + std::to_string(flags);
    for (int i = 9; i < 30; ++i)
        s += ",0";
    return s + "}";
}

std::vector<Case> Cases() {
    std::vector<Case> c;
    const std::string x31(31, 'x');
    // With the row below this pins the limit from both sides: 31 characters pass a wstr(32), 32
    // drop the connection.
    c.push_back({"wstr(32) of 31 characters", Wire().Id(176).Str(31), 1, {"OwnName \"" + x31 + "\""}});
    c.push_back({"wstr(32) of 32 characters", Wire().Id(176).Str(32), 0, {}});
    c.push_back({"wstr(122) of 122 characters", Wire().Id(93).Str(122), 0, {}});
    c.push_back({"array count 0", Wire().Id(59).U32(5).Words({}), 1, {"AttribSetAll 5 0 [] [] []"}});
    // Seven values give m = 7 / 3 = 2, so the arrays are [1,2], [3,4] and [5,6], and the seventh
    // value is ignored without dropping the connection.
    c.push_back({"59 with count 7 passes m = 2", Wire().Id(59).U32(5).Words({1, 2, 3, 4, 5, 6, 7}), 1,
                 {"AttribSetAll 5 2 [1,2] [3,4] [5,6]"}});
    {
        Wire w = Wire().Id(59).U32(5);
        c.push_back({"array count above its maximum", Counted(w, 49), 0, {}});
    }
    c.push_back({"120 with group count 0", Wire().Id(120).U8(7).U8(0), 1, {"HeroList 7 0 []"}});
    {
        Wire w = Wire().Id(120).U8(1).U8(3);
        w = Hero(w, 5, 2, 10, 11, 1);
        w = Hero(w, 6, 3, 12, 13, 0);
        // Extreme values: 0xFFFF and 0xFFFFFFFF must print as 65535 and 4294967295, which shows
        // that they are not sign-extended.
        w = Hero(w, 0xFFFF, 255, 0xFFFFFFFF, 0, 255);
        c.push_back({"120 with three elements", w, 1,
                     {"HeroList 1 3 [" + HeroEntry(5, 2, 10, 11, 2) + "," + HeroEntry(6, 3, 12, 13, 0) + "," +
                      HeroEntry(65535, 255, 4294967295u, 0, 2) + "]"}});
    }
    {
        Wire w = Wire().Id(120).U8(1).U8(33);
        // All 33 elements are really present, so the refusal comes from the count and not from
        // missing bytes.
        for (int i = 0; i < 33; ++i)
            w = Hero(w, 1, 1, 1, 1, 1);
        c.push_back({"group count above its maximum", w, 0, {}});
    }
    // Five messages without fields share one buffer; a single receive must dispatch them all in
    // wire order.
    c.push_back({"bare ids", Wire().Id(172).Id(185).Id(187).Id(213).Id(214), 1,
                 {"NamedValuesClear", "Event185", "NamedValuesFree", "ListsHandOverBoth", "DialogueSignal"}});
    // The low half is the first coordinate and the high half the second: 0xFFFF0002 gives {2,-1},
    // 0x7FFF8000 gives {-32768,32767}.
    c.push_back({"146 points as signed halves",
                 Wire().Id(146).U16(4).U32(9).Words({0xFFFF0002, 0x7FFF8000}), 1,
                 {"PlayerPoints 4 9 2 [{2,-1},{-32768,32767}]"}});
    c.push_back({"147 point as signed halves", Wire().Id(147).U32(0xFFFF0002).U32(3), 1, {"Point {2,-1} 3"}});
    c.push_back({"132 and 216 append to list A",
                 Wire().Id(132).Words({1, 2}).Id(216).Words({3}), 1, {"ListAAppend 2 [1,2]", "ListAAppend 1 [3]"}});
    c.push_back({"217 and 250 append to list B",
                 Wire().Id(217).Words({4}).Id(250).Words({5, 6}), 1, {"ListBAppend 1 [4]", "ListBAppend 2 [5,6]"}});
    c.push_back({"227 and 228 both remove a pending skill",
                 Wire().Id(227).U32(7).U16(300).U32(1).Id(228).U32(7).U16(301).U32(2), 1,
                 {"SkillPendingRemove 7 300 1", "SkillPendingRemove 7 301 2"}});
    // Message 160 carries one value fewer than 161; the operation is the same and gets 0 in the
    // place of the second agent.
    c.push_back({"160 and 161 with and without a second agent",
                 Wire().Id(160).U32(13).U32(7).U32(99).Id(161).U32(13).U32(7).U32(8).U32(99), 1,
                 {"AgentEventInt 13 7 0 99", "AgentEventInt 13 7 8 99"}});
    c.push_back({"115 as 116 without appearance and name",
                 Wire().Id(115).U16(3).U8(20).U8(1).U8(2).U32(10).U32(11).U8(1).U8(0), 1,
                 {"HeroDataAdd 3 20 1 2 10 11 1 0 0 [0,0,0,0,0] [0,0,0,0,0] null"}});
    for (u32 id : {79u, 85u, 127u, 142u})
        c.push_back({"an id without a format", Wire().Id(id).U32(0), 0, {}});
    return c;
}

TEST(CharDispatch, EdgeCasesOfFormatsAndArguments) {
    GameChannel channel;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        // Trace and session are new for each row, so neither recorded lines nor a dropped
        // connection carry over to the next.
        Trace trace;
        msgtest::Session s(MSG_CHANNEL_GAME);
        ASSERT_NE(s.conn, nullptr);
        const msgtest::Bytes cipher = s.Encipher(c.wire.bytes);
        EXPECT_EQ(MsgConnReceive(s.conn, cipher.data(), u32(cipher.size()), nullptr), c.keeps);
        EXPECT_EQ(trace.lines, c.lines);
    }
}

TEST(CharDispatch, InstalledOperationsReplaceTheTrace) {
    GameChannel channel;
    Trace trace;
    // A lambda without captures can reach only static storage, hence the static array. It outlives
    // a run of the test, so it is cleared explicitly.
    static u32 calls[3];
    calls[0] = calls[1] = calls[2] = 0;
    // Starting from a copy of the trace table keeps every other operation recording; only
    // attribConfirm is replaced.
    ChCliMsgOps ops = *ChCliMsgTraceOps();
    ops.attribConfirm = [](u32 agent, u32 change) {
        calls[0] = agent;
        calls[1] = change;
        ++calls[2];
    };
    ChCliMsgSetOps(&ops);
    msgtest::Session s(MSG_CHANNEL_GAME);
    // Message 55 must go to the replacement and 105 to the copied trace operation, both from one
    // receive.
    const msgtest::Bytes cipher = s.Encipher(Wire().Id(55).U32(21).U32(3).Id(105).U32(21).bytes);
    EXPECT_EQ(MsgConnReceive(s.conn, cipher.data(), u32(cipher.size()), nullptr), 1u);
    // Null puts the trace table back, and this must happen while the local ops still exists.
    ChCliMsgSetOps(nullptr);
    EXPECT_EQ(ChCliMsgGetOps(), ChCliMsgTraceOps());
    EXPECT_EQ(calls[0], 21u);
    EXPECT_EQ(calls[1], 3u);
    EXPECT_EQ(calls[2], 1u);
    // Only the second message leaves a line, since the replacement writes nothing to the trace.
    EXPECT_EQ(trace.lines, std::vector<std::string>{"SkillActivationEnd 21"});
}

}  // namespace
