#pragma once
// A game connection to the loopback game server (tools/login/game_server.py
// --script) for the client modules' tests: the server runs in its own
// process, the interactive side is pumped here, and the modules' tables
// join the game channel once the connection level is registered.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>

#include "Net/Login/Gc.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/TestPython.h"

namespace gamerun {

namespace fs = std::filesystem;

struct GameRun {
    fs::path dir;
    MsgNetQueue* queue = nullptr;
    std::deque<u32> events;

    // The script file must be in dir already.
    GameRun(const fs::path& d, std::initializer_list<void (*)()> registerTables) : dir(d) {
        peer::EnsureIo();
        const std::string cmd = TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) + "/tools/login/game_server.py' '" +
                                dir.string() + "' --script '" + (dir / "script.json").string() + "' > '" +
                                (dir / "log").string() + "' 2>&1 &";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_TRUE(peer::WaitForFile(dir / "port"));
        const std::string params = peer::ReadAll(dir / "params");
        EXPECT_TRUE(MsgDhParamsSet(params.data(), u32(params.size())));
        queue = MsgNetQueueCreate();
        GcSetPoster(MsgNetQueuePost, queue);
        GcInitialize(u32(std::atoi(peer::ReadAll(dir / "port").c_str())));
        for (void (*r)() : registerTables)
            r();
    }
    ~GameRun() {
        GcShutdown();  // unregisters the game channel
        GcSetPoster(nullptr, nullptr);
        MsgNetQueueDestroy(queue);
    }

    void Connect() {
        ExeSockAddr addr{};
        ASSERT_TRUE(ExeAddrParse(&addr, u"127.0.0.1", 1));
        GcConnectGame(1, 2, &addr, 3, 4, 5);
        ASSERT_TRUE(PumpUntil([&] { return Seen(GC_EVENT_GAME); })) << Transcript();
        ASSERT_NE(GcGameConn(), nullptr);
        // The server reads the client's frame-rate report before anything
        // else: a request sent ahead of it would end the run on a loaded
        // machine.
        ASSERT_TRUE(PumpUntil([&] {
            return peer::ReadAll(dir / "transcript").find("frame rate") != std::string::npos;
        })) << Transcript();
    }

    // Runs the interactive side until done() holds; false after 60 s.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            GcFlushConnections();
            MsgNetEvent e{};
            if (!MsgNetQueueTake(queue, 20, &e))
                continue;
            events.push_back(e.code);
            GcSrvDispatch(e.tag, e.code, e.data, e.size);
            MsgNetEventFree(&e);
        }
        return true;
    }
    bool Seen(u32 code) const { return std::find(events.begin(), events.end(), code) != events.end(); }
    std::string Transcript() const { return peer::ReadAll(dir / "transcript") + peer::ReadAll(dir / "log"); }

    // Waits for the leave message, then the client messages the server
    // decoded, without the "recv " prefix.
    std::vector<std::string> ReceivedAfterLeaving() {
        GcGameDrop();
        EXPECT_TRUE(PumpUntil([&] { return Seen(GC_EVENT_GAME_CLOSED); })) << Transcript();
        // The server writes its lines in its own time: the leave message (or
        // the end of the connection) comes after every message before it.
        std::string text;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            text = peer::ReadAll(dir / "transcript");
            if (text.find("\nleave\n") != std::string::npos || text.find("\nend: ") != std::string::npos ||
                std::chrono::steady_clock::now() > end)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(at, end - at);
            if (line.rfind("recv ", 0) == 0)
                lines.push_back(line.substr(5));
            at = end + 1;
        }
        return lines;
    }
};

}  // namespace gamerun
