// The stay end to end over loopback: the login server names a game server,
// the client connects and announces itself, the game server redirects it to
// a second server process, the second one is lost in a town, and the resume
// record brings the client back within ten minutes. Every game connection
// goes to one port, so the servers of a redirect listen on two loopback
// addresses.
#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>

#include "App/Evt.h"
#include "Net/Login/GcReq.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Client/Mission/MissionTestKit.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/TestPython.h"

namespace MsCliGameLoopbackTest {

using namespace missiontest;
namespace fs = std::filesystem;

// The single quotes keep a source path with spaces as one shell word.
std::string Source(const std::string& path) {
    return "'" + std::string(TL_TEST_SOURCE_DIR) + "/" + path + "'";
}

// One game server process; host and port 0 pick 127.0.0.1 and a free port.
struct GameServer {
    fs::path dir = peer::FreshDir("tl_mission_game_");
    std::string params;
    int port = 0;
    // Starts the script in the background and returns when its port file appears. The parameters
    // are read right after that, so the script has to have them on disk by the time it writes the
    // port.
    GameServer(const std::string& switches, const std::string& scriptJson) {
        std::string cmd = TestPython() + " " + Source("tools/login/game_server.py") + " '" + dir.string() + "' " +
                          switches;
        if (!scriptJson.empty()) {
            std::ofstream(dir / "script.json") << scriptJson;
            cmd += " --script '" + (dir / "script.json").string() + "'";
        }
        cmd += " > '" + (dir / "log").string() + "' 2>&1 &";
        // With the trailing & the shell returns at once, so 0 here says just that the command was
        // launched; a server that fails to start shows up in the wait below.
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_TRUE(peer::WaitForFile(dir / "port"));
        params = peer::ReadAll(dir / "params");
        port = std::atoi(peer::ReadAll(dir / "port").c_str());
    }
    // Joins the server's own record with its console output, so a failed expectation also prints
    // script errors.
    std::string Transcript() const { return peer::ReadAll(dir / "transcript") + peer::ReadAll(dir / "log"); }
    bool Has(const std::string& text) const { return Transcript().find(text) != std::string::npos; }
    // A connection's key exchange takes the parameters of its server.
    void UseParams() const { ASSERT_TRUE(MsgDhParamsSet(params.data(), u32(params.size()))); }
};

// The fields are inserted as finished JSON text without escaping, so callers supply quotes and
// commas themselves.
std::string Json(const std::string& name, const std::string& fields) {
    return "[\"" + name + "\", {" + fields + "}]";
}
std::string Announce(u32 map) {
    return Json("MapAnnounce", R"("player": 1, "map": )" + std::to_string(map) +
                                   R"(, "instance_type": 0, "district": 1, "region": 2, "observe": 0)");
}

// Runs the mission client on the real login layer, with network events passing through a queue
// that the test pumps by hand. Nothing reaches the client outside PumpUntil, so a test can change
// settings between two waits.
struct GameLoopback : ::testing::Test {
    World world;
    Neighbours calls;
    Events events;
    LogCapture log;
    FakeFileLayer layer;
    HArchive archive = nullptr;
    MsgNetQueue* queue = nullptr;
    std::vector<u32> notices;
    // Static so that the time source, a lambda without captures, can read it.
    static inline u32 s_minutes = 13000000;
    fs::path dir = peer::FreshDir("tl_mission_resume_");

    void SetUp() override {
        // The login layer and the connect are the real ones here.
        const MsCliConnOps* real = MsCliDefaultConnOps();
        // These six replace the recorders; the other neighbours, such as the resume timer, are
        // still recorded in calls.
        calls.conn.requestPlay = real->requestPlay;
        calls.conn.requestTransfer = real->requestTransfer;
        calls.conn.gameConnect = real->gameConnect;
        calls.conn.gameDisconnect = real->gameDisconnect;
        calls.conn.cancelRequests = real->cancelRequests;
        calls.conn.setCurrentRegion = real->setCurrentRegion;
        FileSetLayer(&layer);
        archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ASSERT_NE(archive, nullptr);
        PropSetContext(world.previous);
        ArchiveSetDefault(archive);
        PropSetContext(world.context);
        // Time is counted in units of 100 nanoseconds, so a minute is 60 * 10000000 = 600000000 of
        // them.
        TimeSetSources(nullptr, []() -> u64 { return TIME_EPOCH_2001 + u64(s_minutes) * 600000000ull; });
        peer::EnsureIo();
        queue = MsgNetQueueCreate();
        // The queue has to exist before the layer is given its pointer.
        GcSetPoster(MsgNetQueuePost, queue);
    }
    void TearDown() override {
        // The order matters: the layer shuts down first, then lets go of the poster, and after
        // that the queue it posted to can be destroyed.
        GcShutdown();
        GcClearSession();
        GcSetPoster(nullptr, nullptr);
        MsgNetQueueDestroy(queue);
        TimeSetSources(nullptr, nullptr);
        PropSetContext(world.previous);
        ArchiveSetDefault(nullptr);
        PropSetContext(world.context);
        HandleClose(archive);
        FileSetLayer(nullptr);
    }

    // Network events to the layer; its notifications to the mission client
    // as the program's event 30 carries them.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            GcFlushConnections();
            MsgNetEvent e{};
            if (!MsgNetQueueTake(queue, 20, &e))
                continue;
            // An event the login layer does not consume itself is a notification for the client.
            // It gets the same 12-byte head as in the connection tests, here with the real tag in
            // the middle word.
            if (!GcSrvDispatch(e.tag, e.code, e.data, e.size)) {
                std::vector<u8> record(12 + e.size);
                const u32 head[3] = {e.code, e.tag, e.size};
                std::memcpy(record.data(), head, 12);
                if (e.size)
                    std::memcpy(record.data() + 12, e.data, e.size);
                u32 stop = 0;
                EvtCallRecord call{EVT_MODE_LIVE, EvtIdPost, u32(record.size()), &stop, nullptr, nullptr};
                notices.push_back(e.code);
                MsCliOnGameNotify(&call, record.data());
            }
            // The data was copied into the record, and the handler has returned, so the event can
            // go.
            MsgNetEventFree(&e);
        }
        return true;
    }
    // Counts from the start of the test, since notices is not cleared; the second and third
    // connection therefore wait for n of 2 and 3.
    bool Noticed(u32 code, size_t n = 1) const { return size_t(std::count(notices.begin(), notices.end(), code)) >= n; }

    std::string Record(const std::string& args) {
        const fs::path out = dir / "record.bin";
        const std::string cmd = TestPython() + " " + Source("tools/game/resume_record.py") + " write '" +
                                out.string() + "' " + args;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return peer::ReadAll(out);
    }
    std::string StoredFields() {
        auto* a = FakeFileLayer::Archive(FileGetVolume(archive));
        const auto it = a->streams.find({MSCLI_RESUME_FILE, 0});
        // With no record stored this writes an empty file, so the script has a file to read either
        // way.
        std::ofstream(dir / "stored.bin", std::ios::binary) << (it == a->streams.end() ? "" : it->second);
        const std::string cmd = TestPython() + " " + Source("tools/game/resume_record.py") + " read '" +
                                (dir / "stored.bin").string() + "' > '" + (dir / "read.txt").string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return peer::ReadAll(dir / "read.txt");
    }
    void Store(const std::string& bytes) {
        HFile f = FileOpenById(MSCLI_RESUME_FILE, FILE_WRITE, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, bytes.data(), u32(bytes.size()));
        HandleClose(f);
    }
};

TEST_F(GameLoopback, PlayRedirectLoseInTownAndResume) {
    // The second server's address, 127.0.0.2, as the redirect's key.
    const std::string key2 = "[2, 0, 0, 0, 127, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]";
    // The same key in hex: eight bytes written out, then 32 digits for the sixteen zero bytes, 24
    // bytes in all.
    const std::string key2Hex = "020000007f000002" + std::string(32, '0');
    // Sends the map announcement at once and the redirect after the client's first message. Region
    // 253 is -3 as a signed byte.
    GameServer first("",
                     "{\"send\": [" + Announce(Neighbours::kTownMap) + "], \"after\": [[1, [" +
                         Json("Redirect", "\"key\": " + key2 +
                                              R"(, "server": 5, "region": 253, "map": 101, "town": 1, "value": 9)") +
                         "]]]}");
    const std::string port = std::to_string(first.port);
    // Needs the first server's port, so it must be built second. It announces its map, starts the
    // resume timer and then drops the connection.
    GameServer second("--drop --host 127.0.0.2 --port " + port,
                      "{\"send\": [" + Announce(Neighbours::kOutpostMap) + ", " + Json("ResumeStart", "") + "]}");
    peer::Server login("");
    const std::string digits = std::to_string(login.port);
    // The port is plain ASCII digits, so widening it character by character is enough.
    const std::u16string auth = u"127.0.0.1:" + std::u16string(digits.begin(), digits.end());
    ASSERT_TRUE(GcConnSetAuthServer(auth.c_str()));
    GcInitialize(u32(first.port));
    MsCliMsgRegister();
    GcLogin(u"tester@example.com", u"correct horse", nullptr, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return GcIsLoggedIn() != 0; })) << login.Transcript();
    // Key exchange parameters are shared by the whole process, and each server has its own, so
    // they must be set before the connection to that server begins.
    first.UseParams();

    // Play: the login server names 127.0.0.1, map 100 (a town here).
    MsCliRequestPlay(0);
    EXPECT_EQ(MsCliIsConnecting(), 1u);
    // The connect result comes before the announcement, so waiting for 30 alone could end before
    // the map is known.
    ASSERT_TRUE(PumpUntil([&] { return Noticed(30) && MsCliGetMapId() == Neighbours::kTownMap; }))
        << first.Transcript();
    EXPECT_EQ(MsCliIsInGame(), 1u);
    // Has to stand between the two waits: the redirect is acted on while pumping, so the next key
    // exchange finds the second server's parameters.
    second.UseParams();
    // 149 went to the first server, which answered with 419.
    ASSERT_TRUE(PumpUntil([&] { return Noticed(30, 2); })) << first.Transcript() << second.Transcript();
    EXPECT_TRUE(first.Has("recv MissionLanguages")) << first.Transcript();
    EXPECT_TRUE(first.Has("leave")) << first.Transcript();
    // Server 5, map 101 and value 9 come from the redirect message, which shows that its fields
    // reached the new connection.
    EXPECT_TRUE(second.Has("hello 5 101 9 0 0")) << second.Transcript();
    // The second server starts the resume timer and is lost.
    ASSERT_TRUE(PumpUntil([&] { return Noticed(31, 2); })) << second.Transcript();
    EXPECT_EQ(MsCliIsInGame(), 0u);
    // The record holds the second server's target, not the first one's. The character is all zeros
    // because this test sets no id.
    EXPECT_EQ(StoredFields(), "version=1 build=" + std::to_string(AppGetBuildId()) +
                                  " server=5 map=101 town=1 key=" + key2Hex +
                                  " value=9 flag=0 character=" + std::string(32, '0') +
                                  " minutes=13000000 crc=ok\n");
    Lines got = calls.Take();
    EXPECT_NE(std::find(got.begin(), got.end(), "timerStart"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "timerStop"), got.end());

    // The writer's record: not from eleven minutes ago or from the future.
    const std::string fields = "--build " + std::to_string(AppGetBuildId()) +
                               " --server 5 --map 101 --town 1 --value 9 --key " + key2Hex + " --minutes ";
    for (u32 minutes : {s_minutes - 11, s_minutes + 1}) {
        Store(Record(fields + std::to_string(minutes)));
        EXPECT_EQ(MsCliResume(), 0u) << minutes;
    }
    // Exactly ten minutes old, the oldest record that is still accepted.
    Store(Record(fields + std::to_string(s_minutes - 10)));
    // Takes over the address and port named in the record, so it must be listening before
    // MsCliResume connects.
    GameServer third("--host 127.0.0.2 --port " + port, "");
    third.UseParams();
    EXPECT_EQ(MsCliResume(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return Noticed(30, 3); })) << third.Transcript();
    EXPECT_EQ(MsCliIsInGame(), 1u);
    EXPECT_TRUE(third.Has("hello 5 101 9 0 0")) << third.Transcript();
    // This time the client's side ends the connection, and the close must still arrive as a 31
    // that ends the stay.
    GcGameDrop();
    ASSERT_TRUE(PumpUntil([&] { return Noticed(31, 3); })) << third.Transcript();
    EXPECT_EQ(MsCliIsInGame(), 0u);
}

}  // namespace MsCliGameLoopbackTest
