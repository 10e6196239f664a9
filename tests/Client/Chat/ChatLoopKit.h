/*
 * Starts the Python servers as local processes and drives the client's login layer against them.
 * The layer posts network events to a queue; PumpUntil and Drain take them out, offer each to
 * GcSrvDispatch and keep the ones it declines in a list, which Seen searches and TakeRecords turns
 * into records. A GameServer has to exist before the Run that uses it, since its port goes into
 * the Run constructor, and LogIn comes before ConnectGame.
 */
#pragma once
// The loopback servers for the chat-client tests: a session logged in to
// tools/login/login_server.py, and optionally a game connection to
// tools/login/game_server.py with a script. Events of the login layer other
// than the network's are kept in order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Net/Login/GcReq.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/TestPython.h"

namespace chatloop {

namespace fs = std::filesystem;

// Single quotes let the shell take a path with spaces as one word; the path itself must not
// contain a single quote.
inline std::string Source(const std::string& path) {
    return "'" + std::string(TL_TEST_SOURCE_DIR) + "/" + path + "'";
}

struct GameServer {
    fs::path dir;
    std::string params;
    int port = 0;
    explicit GameServer(const std::string& scriptJson) {
        dir = peer::FreshDir("tl_chat_game_");
        std::ofstream(dir / "script.json") << scriptJson;
        // The closing & puts the server in the background, so system returns at once and its 0
        // says only that the shell ran. The port file is what shows that the server is up.
        const std::string cmd = TestPython() + " " + Source("tools/login/game_server.py") + " '" + dir.string() +
                                "' --script '" + (dir / "script.json").string() + "' > '" +
                                (dir / "log").string() + "' 2>&1 &";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_TRUE(peer::WaitForFile(dir / "port"));
        // Read without a wait of its own, so the server must have written params by the time port
        // appears.
        params = peer::ReadAll(dir / "params");
        port = std::atoi(peer::ReadAll(dir / "port").c_str());
    }
    std::string Transcript() const { return peer::ReadAll(dir / "transcript") + peer::ReadAll(dir / "log"); }
};

struct Run {
    peer::Server login;
    MsgNetQueue* queue = nullptr;
    std::vector<peer::Posted> events;
    // Index of the first event TakeRecords has not handed out. Events are never erased, so Seen
    // also finds those already taken.
    size_t taken = 0;

    // gamePort 0: no game server.
    Run(const std::string& switches, int gamePort = 0) : login(switches) {
        peer::EnsureIo();
        queue = MsgNetQueueCreate();
        GcSetPoster(MsgNetQueuePost, queue);
        const std::string digits = std::to_string(login.port);
        // Widening char by char is enough because the digits are ASCII.
        const std::u16string addr = u"127.0.0.1:" + std::u16string(digits.begin(), digits.end());
        EXPECT_TRUE(GcConnSetAuthServer(addr.c_str()));
        GcInitialize(u32(gamePort ? gamePort : 6112));
    }
    // The queue outlives the shutdown and the poster, so an event posted while the layer closes
    // still has somewhere to go.
    ~Run() {
        GcShutdown();
        GcSetPoster(nullptr, nullptr);
        MsgNetQueueDestroy(queue);
    }
    bool LogIn() {
        GcLogin(u"tester@example.com", u"correct horse", nullptr, nullptr);
        return PumpUntil([&] { return Seen(GC_EVENT_LOGIN); });
    }
    // The game connection, once logged in: its key exchange takes the game
    // server's parameters.
    bool ConnectGame(const GameServer& game) {
        // The parameters must be in place before GcConnectGame starts the connection that uses
        // them.
        if (!MsgDhParamsSet(game.params.data(), u32(game.params.size())))
            return false;
        ExeSockAddr addr{};
        if (!ExeAddrParse(&addr, u"127.0.0.1", 1))
            return false;
        GcConnectGame(1, 2, &addr, 3, 4, 5);
        return PumpUntil([&] { return Seen(GC_EVENT_GAME); }) && GcGameConn();
    }
    // The condition is tested before the clock, so one that already holds returns true without
    // taking an event. The limit is 60 seconds for the whole wait, not for each event.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            GcFlushConnections();
            MsgNetEvent e{};
            if (!MsgNetQueueTake(queue, 20, &e))
                continue;
            // The bytes are copied here because the event is freed just below.
            if (!GcSrvDispatch(e.tag, e.code, e.data, e.size))
                events.push_back({e.code, std::vector<u8>(e.data, e.data + e.size)});
            MsgNetEventFree(&e);
        }
        return true;
    }
    // Takes what is queued until the queue stays empty for a while.
    void Drain() {
        // Unlike PumpUntil this has no overall time limit: it ends only when one wait of 100
        // passes with nothing queued.
        for (;;) {
            GcFlushConnections();
            MsgNetEvent e{};
            if (!MsgNetQueueTake(queue, 100, &e))
                return;
            if (!GcSrvDispatch(e.tag, e.code, e.data, e.size))
                events.push_back({e.code, std::vector<u8>(e.data, e.data + e.size)});
            MsgNetEventFree(&e);
        }
    }
    bool Seen(u32 code) const {
        for (const peer::Posted& p : events)
            if (p.code == code)
                return true;
        return false;
    }
    bool TranscriptHas(const std::string& line) const { return login.Transcript().find(line) != std::string::npos; }
    // Events not taken yet, each as an event-30 record {code, extra, size, data}.
    std::vector<std::vector<u8>> TakeRecords() {
        std::vector<std::vector<u8>> out;
        for (; taken < events.size(); ++taken) {
            const peer::Posted& p = events[taken];
            // The header takes 12 bytes, so an event with 4 bytes of data becomes a 16-byte record
            // whose third word is 4.
            std::vector<u8> r(12 + p.data.size());
            const u32 head[3] = {p.code, 0, u32(p.data.size())};
            std::memcpy(r.data(), head, 12);
            if (!p.data.empty())
                std::memcpy(r.data() + 12, p.data.data(), p.data.size());
            out.push_back(std::move(r));
        }
        return out;
    }
};

}  // namespace chatloop
