// The game connection against the independent loopback game server
// (tools/login/game_server.py).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Net/Login/Gc.h"
#include "Net/Msg/Msg.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/TestPython.h"

namespace {

namespace fs = std::filesystem;

using peer::ReadAll;
using peer::WaitForFile;

// Runs the game connection over real loopback sockets against a Python server started for each
// run. The layer posts its events to a queue; the run takes them off, records a copy and hands
// them back to the layer's dispatcher, so nothing advances unless a test is pumping through
// RunUntil or RunWhile. Tests then compare the recorded events and the layer's state with the
// transcript the server writes.
struct Posted {
    u32 code;
    std::vector<u8> data;
};

// Owns the server's folder, the queue and the running layer for one test. The constructor sets the
// key-exchange parameters and the poster before it starts the layer, and the destructor undoes
// this in reverse.
struct GameRun {
    fs::path dir;
    MsgNetQueue* queue = nullptr;
    std::deque<Posted> events;

    explicit GameRun(const std::string& switches) {
        peer::EnsureIo();
        dir = peer::FreshDir("tl_game_");
        const std::string cmd = TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) + "/tools/login/game_server.py' '" +
                                dir.string() + "' " + switches + " > '" + (dir / "log").string() + "' 2>&1 &";
        // The command ends in &, so a result of 0 only tells that the shell launched it. The port
        // file is what shows that the server is up.
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_TRUE(WaitForFile(dir / "port"));
        const std::string params = ReadAll(dir / "params");
        EXPECT_TRUE(MsgDhParamsSet(params.data(), u32(params.size())));
        queue = MsgNetQueueCreate();
        GcSetPoster(MsgNetQueuePost, queue);
        // The game server's port is the layer's port.
        GcInitialize(u32(std::atoi(ReadAll(dir / "port").c_str())));
    }
    ~GameRun() {
        // The layer stops first and the poster is detached next, so that nothing posts to the
        // queue once it is destroyed.
        GcShutdown();
        GcSetPoster(nullptr, nullptr);
        MsgNetQueueDestroy(queue);
    }
    // The first event of the code, whether already seen or still to come.
    const Posted* RunUntil(u32 code) {
        // Recorded events are searched first, since an earlier wait for another code may already
        // have taken this one off the queue. For the same reason a second call with the same code
        // returns the same event, not a later one. The pointer stays valid while events are added,
        // as a deque does not move its elements on push_back.
        for (const Posted& p : events)
            if (p.code == code)
                return &p;
        for (;;) {
            GcFlushConnections();
            MsgNetEvent e{};
            if (!MsgNetQueueTake(queue, 100, &e)) {
                // Counts empty waits of 100 ms over the whole run and is not reset by an event, so
                // all calls together share about 30 s before null is returned.
                if (++idle > 300)
                    return nullptr;
                continue;
            }
            // The bytes are copied before the event is freed, and recorded before dispatch.
            events.push_back({e.code, std::vector<u8>(e.data, e.data + e.size)});
            GcSrvDispatch(e.tag, e.code, e.data, e.size);
            MsgNetEventFree(&e);
            if (events.back().code == code)
                return &events.back();
        }
    }
    // Dispatches events while the condition holds, for 30 s at most.
    template <class F>
    void RunWhile(F condition) {
        // Each pass counts, with or without an event, so a busy queue uses up the 300 passes
        // sooner than 30 s.
        for (u32 waited = 0; condition() && waited < 300; ++waited) {
            GcFlushConnections();
            MsgNetEvent e{};
            if (!MsgNetQueueTake(queue, 100, &e))
                continue;
            events.push_back({e.code, std::vector<u8>(e.data, e.data + e.size)});
            GcSrvDispatch(e.tag, e.code, e.data, e.size);
            MsgNetEventFree(&e);
        }
    }
    u32 idle = 0;
    std::string Transcript() const { return ReadAll(dir / "transcript"); }
};

// What the connection hook was told, in order: the connection when it opens, null when it ends.
std::vector<MsgConn*> g_told;

// Reads four bytes at the offset. A null or short event gives 0, which is also the success status,
// so callers check the event itself first.
u32 Word(const Posted* p, size_t at) {
    u32 v = 0;
    if (p && p->data.size() >= at + 4)
        std::memcpy(&v, p->data.data() + at, 4);
    return v;
}

TEST(Game, ConnectsPingsReportsAndDrops) {
    struct Case {
        const char* switches;
        bool clientDrops;
        u32 closeStatus;
    } cases[] = {
        {"", true, GC_GAME_DROPPED},      // the client leaves
        {"--drop", false, GC_GAME_CLOSED},  // the server goes away
        {"--reason 33 --drop", false, 33},  // with its reason
    };
    for (const Case& c : cases) {
        g_told.clear();
        // Set before the layer starts, so that no report is missed.
        GcGameSetConnectionHook([](MsgConn* conn) { g_told.push_back(conn); });
        GameRun run(c.switches);
        ExeSockAddr addr{};
        ASSERT_TRUE(ExeAddrParse(&addr, u"127.0.0.1", 1));
        GcConnectGame(11, 22, &addr, 33, 44, 55);
        const Posted* opened = run.RunUntil(GC_EVENT_GAME);
        ASSERT_NE(opened, nullptr) << run.Transcript();
        ASSERT_EQ(opened->data.size(), 48u);
        EXPECT_EQ(Word(opened, 0), 0u) << run.Transcript();
        EXPECT_EQ(Word(opened, 4), 11u);
        EXPECT_NE(GcGameConn(), nullptr);
        EXPECT_EQ(g_told, std::vector<MsgConn*>{GcGameConn()}) << "the modules learn of the open connection";
        ASSERT_NE(run.RunUntil(GC_EVENT_PING), nullptr) << run.Transcript() << ReadAll(run.dir / "log");
        u32 latest = 0, average = 0;
        GcGetPing(&latest, &average);
        EXPECT_EQ(latest, 42u);
        EXPECT_EQ(average, 42u);
        if (c.clientDrops) {
            GcGameDrop();
            // A second drop must not add a report: g_told is expected to hold exactly two entries
            // at the end.
            GcGameDrop();  // once is enough
        }
        const Posted* closed = run.RunUntil(GC_EVENT_GAME_CLOSED);
        ASSERT_NE(closed, nullptr) << run.Transcript();
        EXPECT_EQ(Word(closed, 0), c.closeStatus) << c.switches;
        u32 pings = 0;
        // Counts over all events up to the close, so a second ping posted at any time before it
        // would show.
        for (const Posted& p : run.events)
            pings += p.code == GC_EVENT_PING;
        EXPECT_EQ(pings, 1u) << "a sample over 5000 ms is ignored";
        const std::string t = run.Transcript();
        EXPECT_NE(t.find("hello 11 22 33 44 55"), std::string::npos) << t;
        EXPECT_NE(t.find("frame rate 40"), std::string::npos) << t;
        if (c.clientDrops) {
            EXPECT_NE(t.find("leave"), std::string::npos) << t;
        }
        // Keeps dispatching until the connection is gone, so the check below does not depend on it
        // being released by the time the closed event is seen.
        run.RunWhile([] { return GcGameConn() != nullptr; });
        EXPECT_EQ(GcGameConn(), nullptr);
        ASSERT_EQ(g_told.size(), 2u);
        EXPECT_EQ(g_told[1], nullptr) << "and of its end";
        GcGameSetConnectionHook(nullptr);
    }
}

TEST(Game, RefusedPortEndsTheRequestWithTheFailure) {
    GameRun run("--drop");
    ExeSockAddr addr{};
    ASSERT_TRUE(ExeAddrParse(&addr, u"127.0.0.1", 1));
    // Game connections use the layer's port: restart the layer on one nobody
    // listens on (the server only lent its key-exchange record).
    GcShutdown();
    GcInitialize(1);
    GcConnectGame(1, 2, &addr, 3, 4, 5);
    const Posted* opened = run.RunUntil(GC_EVENT_GAME);
    ASSERT_NE(opened, nullptr);
    // A failed connect is reported by the same event as a successful one; only the first word
    // tells them apart.
    EXPECT_EQ(Word(opened, 0), u32(GC_GAME_FAILED));
}

// A loopback port whose accept queue is full: a connect to it stays opening
// (its handshake is never answered) until it is cancelled.
struct UnansweredPort {
    int listener = -1;
    std::vector<int> clients;
    u16 port = 0;
    UnansweredPort() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The address carries port 0, so the system picks a free one and getsockname reads it
        // back. On failure port stays 0, which the test checks for.
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(listener, 0) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        for (int i = 0; i < 2; ++i) {  // fills the queue of one
            // Non-blocking, as the connect that finds the queue full would otherwise hold up the
            // constructor.
            const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            clients.push_back(c);
        }
        // Leaves time for the first handshake to fill the queue before the layer connects.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~UnansweredPort() {
        for (int c : clients)
            close(c);
        close(listener);
    }
};

// A game connection still opening when the layer shuts down ends with it:
// after a restart the next game-connect request opens its own connection.
TEST(Game, ConnectionOpeningAtShutDownLeavesTheNextOneFree) {
    GameRun run("");
    const std::string gamePort = ReadAll(run.dir / "port");
    UnansweredPort silent;
    ASSERT_NE(silent.port, 0);
    ExeSockAddr addr{};
    ASSERT_TRUE(ExeAddrParse(&addr, u"127.0.0.1", 1));
    GcShutdown();
    GcInitialize(silent.port);
    GcConnectGame(1, 2, &addr, 3, 4, 5);
    // Makes sure that the shutdown below really meets a connection that is still opening.
    EXPECT_TRUE(GcGameIsOpening());
    GcShutdown();
    GcInitialize(u32(std::atoi(gamePort.c_str())));
    GcConnectGame(11, 22, &addr, 33, 44, 55);
    const Posted* opened = run.RunUntil(GC_EVENT_GAME);
    ASSERT_NE(opened, nullptr) << "the second request never started";
    EXPECT_EQ(Word(opened, 0), 0u) << run.Transcript();
    // The first request passed 1 here and the second 11, so this shows which of them the event
    // answers.
    EXPECT_EQ(Word(opened, 4), 11u);
    EXPECT_NE(run.Transcript().find("hello 11 22 33 44 55"), std::string::npos) << run.Transcript();
}

}  // namespace
