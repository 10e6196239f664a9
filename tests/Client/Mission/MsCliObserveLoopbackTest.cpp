// The requests of the observation, tournament and manifest parts against the
// loopback game server, whose transcript decodes what the client sent.
#include <filesystem>
#include <fstream>

#include "Base/rtl/Time.h"

#include "tests/Client/GameRunKit.h"
#include "tests/Client/Mission/MissionTestKit.h"

namespace MsCliObserveLoopbackTest {

using namespace missiontest;
namespace fs = std::filesystem;
using Received = std::vector<std::string>;

// Runs the mission client against a scripted server: a test writes script.json into dir, starts a
// GameRun on that directory, pumps until some client state shows that the scripted messages have
// arrived, and in the end compares the requests the server decoded, in order. Work the client puts
// off until its files are there waits in Neighbours::s_done until the test calls Done().
struct ObserveLoopback : ::testing::Test {
    World world;
    Neighbours calls;
    Events events;
    LogCapture log;
    fs::path dir = peer::FreshDir("tl_mission_observe_");
    // Static because the time source is a lambda without captures, which can't reach a member of
    // the fixture.
    static inline u32 s_ms;

    void Script(const std::string& json) { std::ofstream(dir / "script.json") << json; }
    // From here on the test keeps the time; the connection's own flush
    // needs the real clock again before the leave.
    static void HoldTime() {
        s_ms = TimeGetMs();
        TimeSetSources([] { return s_ms; }, nullptr);
    }
    static void RealTime() { TimeSetSources(nullptr, nullptr); }
    void Done() {
        ASSERT_NE(Neighbours::s_done, nullptr);
        // Copied and cleared before the call, so that a callback registered while this one runs
        // isn't wiped, and the next wait for s_done doesn't end at once on the old one.
        void (*done)() = Neighbours::s_done;
        Neighbours::s_done = nullptr;
        done();
    }
};

std::string Pairs(std::initializer_list<std::pair<u32, u32>> pairs) {
    std::string out;
    for (auto [map, version] : pairs)
        out += std::string(out.empty() ? "" : ", ") + R"({"map": )" + std::to_string(map) + R"(, "version": )" +
               std::to_string(version) + R"(, "a": 0, "b": 0})";
    return "[" + out + "]";
}

// 413 asks for the changed map (151); phase 3 of it completes and, with the
// queue empty, the seen bits go (150, exactly 112 bytes); phase 0 ends with 139.
TEST_F(ObserveLoopback, VersionsAskForChangedMapsThenTellTheSeenBits) {
    Script(R"({"send": [["MapAnnounce", {"player": 1, "map": 20, "instance_type": 0, "district": 1, "region": 2,
   "observe": 0}], ["ManifestVersions", {"pairs": )" +
           Pairs({{5, 50}, {6, 61}}) + R"(}]],
 "after": [[1, [["IdListBuffer", {"buffer": 1}], ["IdListAppend", {"bytes": [1, 0, 200, 0, 0, 0]}],
   ["ManifestPhase", {"phase": 3, "map": 6, "version": 61}]]],
  [2, [["ManifestPhase", {"phase": 0, "map": 20, "version": 1}]]]]})");
    // Map 5 is already held at the announced version 50, so the transcript has a request for map 6
    // and none for map 5.
    MsCliManSetVersion(5, 50);
    gamerun::GameRun run(dir, {MsCliMsgRegister});
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([&] { return Neighbours::s_done != nullptr; })) << run.Transcript();
    EXPECT_EQ(calls.Take(), (Lines{"requestFiles 9: 200", "whenDone 0"}));
    Done();
    EXPECT_EQ(MsCliManIsCurrent(6, 61), 1u);
    ASSERT_TRUE(run.PumpUntil([&] { return Neighbours::s_done != nullptr; })) << run.Transcript();
    Done();
    // Bit n stands for map n: (1 << 5) + (1 << 6) = 32 + 64 = 96. Map 5 counts as seen although it
    // never had to be asked for.
    std::string bits = "96";  // maps 5 and 6
    for (u32 i = 1; i < MSCLI_MANIFEST_SEEN_BYTES; ++i)
        bits += ",0";
    EXPECT_EQ(run.ReceivedAfterLeaving(),
              (Received{"ManifestRequest map=6", "ManifestSeen bits=[" + bits + "]", "ManifestPhaseDone"}))
        << run.Transcript();
}

TEST_F(ObserveLoopback, ListAndMatchRequestsAreSpacedOut) {
    Script(R"({"send": [["TourAdd", {"tournament": 5, "a": 1, "b": 9000, "c": 1, "d": 0, "e": 3, "f": 4,
   "g": 3600, "h1": 1, "h2": 2, "h3": 3, "h4": 2, "h5": 5, "i1": 0, "i2": 0, "i3": 0, "i4": 0, "i5": 0, "j": 0,
   "k": 0, "l": 0, "m": 0, "n": 2}],
  ["MatchPartyAttach", {"tournament": 5, "match": 3, "value": 9}],
  ["MatchAdd", {"match": 70, "a": 1, "b": 2, "c1": 3, "c2": 4, "c3": 5, "sides": []}], ["MatchesClear", {}]]})");
    gamerun::GameRun run(dir, {MsCliMsgRegister});
    run.Connect();
    // The count becomes 1 with MatchesClear, the last scripted message, so the tournament and its
    // attached record are in place by then too. Holding the clock earlier would be too soon for
    // them.
    ASSERT_TRUE(run.PumpUntil([&] { return MsCliGetObservedMatchCount() == 1; })) << run.Transcript();
    HoldTime();
    MsCliObserveRequestList();
    s_ms += 10000;
    events.Take();
    MsCliObserveRequestList();
    EXPECT_EQ(events.Take(), Lines{"0x1000010c"}) << "asked 10 s ago: the windows hear the list they have";
    s_ms += 5000;
    MsCliObserveRequestList();

    // A null answer goes with a request. The first call asks with the attached version 9; for the
    // next 1999 ms the record is handed out without asking, and at 2000 ms it is asked for again.
    const MsCliMatchRecord* fresh = MsCliRefreshMatch(5, 3);
    EXPECT_EQ(fresh, nullptr) << "attached 15 s ago";
    const MsCliMatchRecord* again = MsCliRefreshMatch(5, 3);
    EXPECT_NE(again, nullptr);
    s_ms += 1999;
    EXPECT_NE(MsCliRefreshMatch(5, 3), nullptr);
    s_ms += 1;
    EXPECT_EQ(MsCliRefreshMatch(5, 3), nullptr);
    // After another 60 seconds the request for the same record no longer names version 9 but 0.
    s_ms += 60000;
    EXPECT_EQ(MsCliRefreshMatch(5, 3), nullptr);
    EXPECT_EQ(MsCliRefreshMatch(5, 4), nullptr) << "no record: asked each time, version 0";
    EXPECT_EQ(MsCliRefreshMatch(5, 4), nullptr);
    MsCliObserveMatch(70);
    RealTime();
    EXPECT_EQ(run.ReceivedAfterLeaving(),
              (Received{"ObserveList", "ObserveList", "TourMatchRequest tournament=5 match=3 version=9",
                        "TourMatchRequest tournament=5 match=3 version=9",
                        "TourMatchRequest tournament=5 match=3 version=0",
                        "TourMatchRequest tournament=5 match=4 version=0",
                        "TourMatchRequest tournament=5 match=4 version=0", "ObserveMatch match=70"}))
        << run.Transcript();
}

}  // namespace MsCliObserveLoopbackTest
