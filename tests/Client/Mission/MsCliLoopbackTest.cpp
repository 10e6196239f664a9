// The mission formats against the independent message catalogue
// (tools/game/), and the map-enter step, the map load and the senders
// against the loopback game server, whose transcript decodes what the
// client sent.
#include <filesystem>
#include <fstream>

#include "Base/rtl/Time.h"

#include "tests/Base/os/FileFake.h"
#include "tests/Client/CatalogueKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Client/Mission/MissionTestKit.h"

namespace MsCliLoopbackTest {

using namespace missiontest;
namespace fs = std::filesystem;
using Received = std::vector<std::string>;

// ExpectTable gets the oracle by pointer and has to take out the formats it matches, because the
// closing check wants it empty: a format that the catalogue has and neither table has is left over
// and fails the test.
TEST(MissionMsgTables, EqualTheCatalogue) {
    catalogue::Formats oracle = catalogue::Load("mission");
    ASSERT_EQ(oracle.size(), MSCLI_MSG_RECV_COUNT + MSCLI_MSG_SEND_COUNT) << "catalogue.py formats mission failed";
    catalogue::ExpectTable("server", MsCliMsgRecvTable(), MSCLI_MSG_RECV_COUNT, &oracle);
    catalogue::ExpectTable("client", MsCliMsgSendTable(), MSCLI_MSG_SEND_COUNT, &oracle);
    EXPECT_TRUE(oracle.empty()) << oracle.size() << " catalogue formats have no table entry";
}

const char* const kAnnounce5 =
    R"(["MapAnnounce", {"player": 3, "map": 5, "instance_type": 0, "district": 1, "region": 2, "observe": 0}])";
const char* const kAnnounce6 =
    R"(["MapAnnounce", {"player": 4, "map": 6, "instance_type": 0, "district": 2, "region": 2, "observe": 0}])";

struct Loopback : ::testing::Test {
    World world;
    Neighbours calls;
    Events events;
    LogCapture log;
    fs::path dir = peer::FreshDir("tl_mission_");

    void Script(const std::string& json) { std::ofstream(dir / "script.json") << json; }
    // Slot 0 is the text language and slot 1 the audio language. Message 149 carries what stands
    // here when it is sent, so a test must set them before the step that sends it.
    static void Languages(u32 text, u32 audio) {
        Neighbours::s_pref[0] = text;
        Neighbours::s_pref[1] = audio;
    }
};

// Announced first, then connected: 149 only then; again on each
// announcement; 140 once message 392 came. Languages the server cannot
// take go as 0.
TEST_F(Loopback, MapEnterWaitsForConnectionAndAnnouncement) {
    // Under "after", [n, messages] goes out once the client's n-th message has arrived. The
    // client's first 149 thus brings map 6, its second map 5 again, and its third message 392.
    Script(std::string(R"({"send": [)") + kAnnounce5 + R"(], "after": [[1, [)" + kAnnounce6 +
           R"(]], [2, [)" + kAnnounce5 + R"(]], [3, [["MissionEnter392", {}]]]]})");
    gamerun::GameRun run(dir, {MsCliMsgRegister});
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([&] { return MsCliGetMapId() == 5; })) << run.Transcript();
    // 7 as text and 6 as audio are both refused and go as 0. Further down audio 7 goes through
    // unchanged, so the two languages have different sets of accepted values.
    Languages(7, 6);
    MsCliOnConnected();
    // Set before the next pump, because handling the announcement of map 6 sends the second 149 at
    // once. Text 11 goes as 0, audio 3 as it is.
    Languages(11, 3);
    ASSERT_TRUE(run.PumpUntil([&] { return MsCliGetMapId() == 6; })) << run.Transcript();
    Languages(2, 7);
    ASSERT_TRUE(run.PumpUntil([&] { return MsCliGetMapId() == 5; })) << run.Transcript();
    ASSERT_TRUE(run.PumpUntil([&] { return MsCliGetStateFlag0() == 1; })) << run.Transcript();
    // Three announcements give three 149: the one due for the first announcement waited for
    // MsCliOnConnected, and the later two went out as the announcements were handled.
    EXPECT_EQ(run.ReceivedAfterLeaving(),
              (Received{"MissionLanguages text=0 audio=0", "MissionLanguages text=0 audio=3",
                        "MissionLanguages text=2 audio=7", "MissionEnter140"}))
        << run.Transcript();
}

// Connected first: the announcement sends 149.
TEST_F(Loopback, ConnectedBeforeTheAnnouncement) {
    Script(std::string(R"({"send": [], "after": [[1, [)") + kAnnounce5 + R"(]]]})");
    gamerun::GameRun run(dir, {MsCliMsgRegister});
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([&] { return run.Transcript().find("sent 0 messages") != std::string::npos; }))
        << run.Transcript();
    Languages(1, 2);
    MsCliOnConnected();
    // MsCliOnConnected has sent nothing yet, and the server announces only after a first client
    // message; 147 is that message. It stands in the transcript as ObserveList, ahead of the
    // languages, which shows the order.
    CliSendId(147);
    ASSERT_TRUE(run.PumpUntil([&] { return MsCliGetMapId() == 5; })) << run.Transcript();
    EXPECT_EQ(run.ReceivedAfterLeaving(), (Received{"ObserveList", "MissionLanguages text=1 audio=2"}))
        << run.Transcript();
}

// Map files in an archive; a file's second entry lies 1000 ids above it.
struct AliasLayer : FakeFileLayer {
    // For id 300 this gives 300 and 1300 as long as both have stream 0; without the second entry
    // the highest id is 0. An id without stream 0 has no range.
    bool GetIdRange(FileArchiveVolume* vol, u32 id, u32* lowest, u32* highest) override {
        if (!HasStream(vol, id, 0))
            return false;
        *lowest = id;
        *highest = HasStream(vol, id + 1000, 0) ? id + 1000 : 0;
        return true;
    }
};

struct MapLoad : Loopback {
    AliasLayer layer;
    HArchive archive = nullptr;
    // The layer goes in before ArchiveOpen so that the archive is made in the fake file system.
    // The context is put back once the default is set, since the client code under test runs in
    // world.context.
    void SetUp() override {
        FileSetLayer(&layer);
        archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ASSERT_NE(archive, nullptr);
        // The default archive is set where no per-thread context is current.
        PropSetContext(world.previous);
        ArchiveSetDefault(archive);
        PropSetContext(world.context);
        // Each file's text names its own id, so the content seen by the load shows which entry was
        // read. 300 and 1300 belong to the map that loads, 301 and 1301 to the one refused.
        for (u32 id : {300u, 1300u, 301u, 1301u}) {
            HFile f = FileOpenById(id, FILE_WRITE, nullptr);
            ASSERT_NE(f, nullptr);
            const std::string content = "map " + std::to_string(id);
            FileWrite(f, content.data(), u32(content.size()));
            HandleClose(f);
        }
    }
    // The default is cleared while the archive is still open, and the fake layer goes last because
    // the archive was opened through it.
    void TearDown() override {
        PropSetContext(world.previous);
        ArchiveSetDefault(nullptr);
        PropSetContext(world.context);
        HandleClose(archive);
        FileSetLayer(nullptr);
    }
};

TEST_F(MapLoad, LoadedOnMessage404RefusedOnMessage418) {
    Script(R"({"send": [
 ["MapLoad", {"map_file": 300, "position": [10.5, -4.0], "plane": 1, "facing": 255, "value": 9}]],
 "after": [[1, [["MapAnnounceLoad", {"player": 2, "map": 7, "instance_type": 1, "district": 3, "region": 4,
   "observe": 0, "map_file": 301, "position": [1.0, 2.0], "plane": 0, "facing": 0, "value": 1,
   "name": "Wanderer"}]]]]})");
    gamerun::GameRun run(dir, {MsCliMsgRegister});
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([&] { return events.lines.size() == 1; })) << run.Transcript();
    EXPECT_EQ(Events::s_loadedContent, "map 300") << "the handler read the map file by its archive name";
    // The second load is still to be pumped here, so this makes that one alone fail. It is
    // triggered by the client's report on the first load, its first message.
    Events::s_loadResult = 0;
    ASSERT_TRUE(run.PumpUntil([&] { return events.lines.size() == 2; })) << run.Transcript();
    // Message 404 names no map, so its line shows 877, one past the last map id 876. Facing is a
    // byte over 255 steps: 255 gives a full turn, 6.2832, where 256 steps would give 6.2586.
    EXPECT_EQ(events.Take(),
              (Lines{"0x10000095 file 300 map 877 type 2 at 10.5 -4 facing 6.2832 value 9 report 1",
                     "0x10000095 file 301 map 7 type 1 at 1 2 facing 0.0000 value 1 report 0"}));
    EXPECT_EQ(std::u16string(MsCliGetCharacterName()), u"Wanderer");
    EXPECT_EQ(MsCliGetLastMapId(), 7u);
    EXPECT_EQ(world.Mission()->connectionState & MSCLI_CONN_ANNOUNCED, 0u) << "418 loads, it does not announce";
    // Both entries of the refused map go; the loaded one stays.
    EXPECT_FALSE(ArchiveCheckFile(archive, 301, 0));
    EXPECT_FALSE(ArchiveCheckFile(archive, 1301, 0));
    EXPECT_TRUE(ArchiveCheckFile(archive, 300, 0));
    EXPECT_TRUE(ArchiveCheckFile(archive, 1300, 0));
    EXPECT_EQ(run.ReceivedAfterLeaving(),
              (Received{"MapLoaded data=00000000000000000000000000000000", "MapLoadFailed"}))
        << run.Transcript();
}

TEST_F(Loopback, SendersReachTheServerWithTheirFields) {
    Script(R"({"send": [["CharCreateAsked", {}]]})");
    gamerun::GameRun run(dir, {MsCliMsgRegister});
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([&] { return events.lines.size() == 1; })) << run.Transcript();
    EXPECT_EQ(events.Take(), Lines{"0x10000092"});
    const u8 data[8] = {1, 2, 3, 4, 5, 6, 7, 0xFF};
    MsCliCreateCharacter(u"Fresh Face", data);
    // 0x1234 comes back as 4660 and 0xDEADBEEF below as 3735928559, so a swapped byte order or a
    // cut to 16 bits would show.
    MsCliMsgSendFeatRequest(0x1234, 7);
    MsCliMsgSendObserveMatch(0xDEADBEEF);
    const u8 bits[3] = {1, 0x80, 0xFF};
    MsCliMsgSendManifestSeen(3, bits);
    MsCliMsgSendManifestRequest(876);
    // Languages go only in game and only within 0-10.
    MsCliSetTextLanguage(3);
    // The text language 3 set before joining is missing from the transcript, 4 and 5 set after it
    // are there, and audio 11 is dropped by the range check.
    MsCliJoinGame();
    MsCliSetTextLanguage(4);
    MsCliSetAudioLanguage(5);
    MsCliSetAudioLanguage(11);
    MsCliMsgSendTourMatch(9, 10, 11);
    EXPECT_EQ(calls.Take(), (Lines{"manifestResetSeen", "manifestResetSeen", "manifestResetSeen"}));
    EXPECT_EQ(run.ReceivedAfterLeaving(),
              (Received{"CharCreateReady", "CharCreate name=\"Fresh Face\" data=01020304050607ff",
                        "FeatRequest feat=4660 value=7", "ObserveMatch match=3735928559", "ManifestSeen bits=[1,128,255]",
                        "ManifestRequest map=876", "TextLanguage language=4", "AudioLanguage language=5",
                        "TourMatchRequest tournament=9 match=10 version=11"}))
        << run.Transcript();
    MsCliLeaveGame();
}

// The loopback creation map: entered at once (the client says it is
// ready), a refused name, then the character created from the name and
// appearance sent.
TEST_F(Loopback, CreationMapRefusesTheNameThenCreatesTheCharacter) {
    Script(R"({"send": [], "create": {"refuse_name": "Taken", "items": false}})");
    gamerun::GameRun run(dir, {MsCliMsgRegister});
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([&] { return events.lines.size() == 1; })) << run.Transcript();
    EXPECT_EQ(events.Take(), Lines{"0x10000092"});
    // The transcript shows these bytes in hex, the event in decimal: 0x21, 0x43, 0x65 and 0x87
    // come back as 33, 67, 101 and 135.
    const u8 data[8] = {0x21, 0x43, 0x65, 0x87, 0, 0, 0, 0};
    MsCliCreateCharacter(u"Taken", data);
    ASSERT_TRUE(run.PumpUntil([&] { return events.lines.size() == 1; })) << run.Transcript();
    EXPECT_EQ(events.Take(), Lines{"0x10000094 29"});
    MsCliCreateCharacter(u"Newbie", data);
    ASSERT_TRUE(run.PumpUntil([&] { return events.lines.size() == 1; })) << run.Transcript();
    EXPECT_EQ(events.Take(), Lines{"0x10000093 1 0 0 0 \"Newbie\" 7 33 67 101 135 0 0 0 0"});
    EXPECT_EQ(run.ReceivedAfterLeaving(), (Received{"CharCreateReady", "CharCreate name=\"Taken\" data=2143658700000000",
                                                    "CharCreate name=\"Newbie\" data=2143658700000000"}))
        << run.Transcript();
}

// A feat answered less than a minute ago is told again from what the
// client keeps; from a minute on it is asked for again.
TEST_F(Loopback, FeatRequestAsksTheServerAgainAfterAMinute) {
    Script(R"({"send": [["FeatDetail", {"feat": 2, "a": 3, "b": 7, "c": 0, "d": 1, "text": "Seen", "names": []}],
 ["FeatAnswered", {"feat": 2, "value": 7}]]})");
    gamerun::GameRun run(dir, {MsCliMsgRegister});
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([&] { return events.lines.size() == 1; })) << run.Transcript();
    EXPECT_EQ(events.Take(), Lines{"0x10000084 2 7"});
    // From the answer on, the test keeps the time (the connection's own
    // flush runs on the real one again before the leave).
    const MsCliFeat* feat = world.Mission()->feats.Head();
    ASSERT_NE(feat, nullptr);
    // Static, because the lambda passed to TimeSetSources captures nothing and so cannot reach a
    // local.
    static u32 s_ms;
    // At 59999 ms after the answer the request is met from the kept feat with an event. One
    // millisecond later, at 60000, it raises none and goes to the server instead, so the
    // transcript holds one request for two calls.
    s_ms = feat->answeredTime + 59999;
    TimeSetSources([] { return s_ms; }, nullptr);
    MsCliRequestFeat(2, 7);
    EXPECT_EQ(events.Take(), Lines{"0x10000084 2 7"});
    s_ms += 1;
    MsCliRequestFeat(2, 7);
    EXPECT_EQ(events.Take(), Lines{});
    TimeSetSources(nullptr, nullptr);
    EXPECT_EQ(run.ReceivedAfterLeaving(), Received{"FeatRequest feat=2 value=7"}) << run.Transcript();
}

}  // namespace MsCliLoopbackTest
