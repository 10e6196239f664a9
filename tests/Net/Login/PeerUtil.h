#pragma once
// Shared by the tests that run the loopback servers of tools/login.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/os/ExeIo.h"
#include "Base/rtl/Log.h"
#include "Net/Login/Gc.h"
#include "Net/Msg/Msg.h"
#include "tests/Base/os/OsTestInit.h"
#include "tests/TestPython.h"

namespace peer {

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline bool WaitForFile(const fs::path& path) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The folders FreshDir made, removed when the test program ends: tests may
// read a folder after its server or run is gone.
struct MadeDirs {
    std::vector<fs::path> dirs;
    ~MadeDirs() {
        std::error_code ec;
        for (const fs::path& d : dirs)
            fs::remove_all(d, ec);
    }
};
inline MadeDirs& Made() {
    static MadeDirs made;
    return made;
}

inline fs::path FreshDir(const std::string& prefix) {
    fs::path dir = fs::temp_directory_path() /
                   (prefix + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    Made().dirs.push_back(dir);
    return dir;
}

// The socket layer is set up once per process, whichever kit asks first.
inline void EnsureIo() {
    OsTestInit();
}

inline std::vector<std::u16string>& LogLines() {
    static std::vector<std::u16string> lines;
    return lines;
}
inline void Listen(u32, const char16_t* text) { LogLines().emplace_back(text); }

// The loopback login server, serving one client.
struct Server {
    fs::path dir;
    int port = 0;
    explicit Server(const std::string& switches) {
        dir = FreshDir("tl_login_");
        std::string cmd = TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) + "/tools/login/login_server.py' '" +
                          dir.string() + "' --once " + switches + " > '" + (dir / "log").string() +
                          "' 2>&1 &";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_TRUE(WaitForFile(dir / "port"));
        std::string params = ReadAll(dir / "params");
        EXPECT_TRUE(MsgDhParamsSet(params.data(), u32(params.size())));
        port = std::atoi(ReadAll(dir / "port").c_str());
    }
    std::string Transcript() const { return ReadAll(dir / "transcript"); }
};

struct Posted {
    u32 code;
    std::vector<u8> data;
};

// The interactive thread of the test: network events are dispatched, the
// others collected, until the awaited event arrives.
struct Session {
    MsgNetQueue* queue = nullptr;
    std::vector<Posted> events;

    explicit Session(int port) {
        EnsureIo();
        queue = MsgNetQueueCreate();
        GcSetPoster(MsgNetQueuePost, queue);
        const std::string digits = std::to_string(port);
        const std::u16string addr = u"127.0.0.1:" + std::u16string(digits.begin(), digits.end());
        EXPECT_TRUE(GcConnSetAuthServer(addr.c_str()));
        LogLines().clear();
        LogAddListener(Listen);
        GcInitialize(6112);
    }
    ~Session() {
        GcShutdown();
        GcClearSession();  // the next session's login names no character of this one
        LogRemoveListener(Listen);
        GcSetPoster(nullptr, nullptr);
        MsgNetQueueDestroy(queue);
    }
    const Posted* RunUntil(u32 code) {
        for (;;) {
            GcFlushConnections();
            MsgNetEvent e{};
            if (!MsgNetQueueTake(queue, 60000, &e))
                return nullptr;
            events.push_back({e.code, std::vector<u8>(e.data, e.data + e.size)});
            GcSrvDispatch(e.tag, e.code, e.data, e.size);
            MsgNetEventFree(&e);
            if (!events.empty() && events.back().code == code)
                return &events.back();
        }
    }
    u32 Count(u32 code) const {
        u32 n = 0;
        for (const Posted& p : events)
            n += p.code == code;
        return n;
    }
};

inline GcLoginResult LoginResult(const Posted* p) {
    GcLoginResult r{};
    EXPECT_NE(p, nullptr);
    if (p) {
        EXPECT_EQ(p->data.size(), sizeof r);
        std::memcpy(&r, p->data.data(), std::min(sizeof r, p->data.size()));
    }
    return r;
}

}  // namespace peer
