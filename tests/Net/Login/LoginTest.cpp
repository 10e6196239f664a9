// The login layer against the independent loopback login server
// (tools/login/login_server.py) over real sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcReq.h"
#include "Net/Msg/Msg.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/TestPython.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace logintest {

namespace {

namespace fs = std::filesystem;

using peer::ReadAll;
using peer::WaitForFile;

using peer::LoginResult;
using peer::Posted;
using peer::Server;
using peer::Session;

TEST(Login, LogsInThroughKeyExchangeAndReceivesCharacters) {
    GcMotdTestReset();  // as in a process that has received none yet
    for (const bool passwordMessage : {false, true}) {
        Server server(passwordMessage ? "--password-message" : "");
        Session s(server.port);
        GcLogin(u"Tester@Example.com", u"correct horse", nullptr, nullptr);
        const GcLoginResult r = LoginResult(s.RunUntil(GC_EVENT_LOGIN));
        ASSERT_EQ(r.result, 0u) << server.Transcript();
        ASSERT_NE(s.RunUntil(GC_EVENT_LOGGED_IN), nullptr);
        EXPECT_EQ(std::u16string(r.accountName), u"tester@example.com");
        EXPECT_EQ(r.region, 12);
        EXPECT_EQ(r.accountType, 4u);
        EXPECT_EQ(r.contentFlags, 0x11u);
        EXPECT_EQ(r.featureFlags, 0x22u);
        EXPECT_EQ(r.accountId[0], 0xA1);
        EXPECT_EQ(r.accountCounter, 5u);
        EXPECT_EQ(s.Count(GC_EVENT_HELLO), 1u);
        EXPECT_EQ(s.Count(GC_EVENT_MOTD), 1u);
        EXPECT_EQ(GcGetMotdState(), 0);
        EXPECT_EQ(s.Count(GC_EVENT_STATUS), 1u);
        EXPECT_EQ(s.Count(GC_EVENT_LOGGED_IN), 1u);
        ASSERT_EQ(GcCharacterCount(), 2u);
        GcCharacter c;
        ASSERT_EQ(GcGetCharacter(1, &c), 1u);
        EXPECT_EQ(std::u16string(c.name), u"Mira Tosk");
        ASSERT_EQ(c.dataSize, 37u);
        EXPECT_EQ(c.data[2] | c.data[3] << 8, 81) << "the default characters stand on the demo map";
        EXPECT_EQ(GcIsLoggedIn(), 1u);  // the first character became current
        EXPECT_EQ(GcGetCharacter(2, &c), 0u);
        const std::string t = server.Transcript();
        EXPECT_NE(t.find(passwordMessage ? "login 18 tester@example.com" : "login 4 tester@example.com"),
                  std::string::npos) << t;
        EXPECT_NE(t.find("accepted"), std::string::npos) << t;
        // The first run has no message of the day; the second keeps the one received.
        EXPECT_NE(t.find(passwordMessage ? "motd crc 259097571" : "motd crc 0\n"), std::string::npos) << t;
    }
}

TEST(Login, VerdictsOfRefusalsAndLosses) {
    struct Case {
        const char* switches;
        const char16_t* password;
        u32 result;
    } cases[] = {
        {"--motd-bad", u"wrong horse", 5},             // the server checked the digest
        {"--close-mid-request", u"correct horse", 7},  // lost while waiting for the reply
    };
    for (const Case& c : cases) {
        Server server(c.switches);
        Session s(server.port);
        GcLogin(u"tester@example.com", c.password, nullptr, nullptr);
        const GcLoginResult r = LoginResult(s.RunUntil(GC_EVENT_LOGIN));
        EXPECT_EQ(r.result, c.result) << c.switches << server.Transcript();
        EXPECT_EQ(GcIsLoggedIn(), 0u);
    }
}

TEST(Login, RefusedPortIsRetriedOnceThenReported) {
    // A port nobody listens on: bound, then let go.
    const fs::path free = peer::FreshDir("tl_login_free_") / "port";
    const std::string cmd = TestPython() + " -c \"import socket;s=socket.socket();s.bind(('127.0.0.1',0));"
                            "print(s.getsockname()[1])\" > '" + free.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const int port = std::atoi(ReadAll(free).c_str());
    fs::remove(free);
    Session s(port);
    const auto retries = [] {
        u32 n = 0;
        for (const std::u16string& line : peer::LogLines())
            n += line.find(u"Retrying auth server connection") != std::u16string::npos;
        return n;
    };
    // Start-up already tries the configured server: one retry, then one report.
    ASSERT_NE(s.RunUntil(GC_NET_FAILED), nullptr);
    EXPECT_EQ(retries(), 1u);
    u32 key = 0;
    EXPECT_EQ(GcGetServerConnection(GC_SERVER_AUTH, &key), i32(GC_RESULT_NO_CONNECTION));
    // A request tries again, and ends with the verdict.
    GcLogin(u"tester@example.com", u"correct horse", nullptr, nullptr);
    const GcLoginResult r = LoginResult(s.RunUntil(GC_EVENT_LOGIN));
    EXPECT_EQ(r.result, u32(GC_RESULT_NO_CONNECTION));
    EXPECT_EQ(retries(), 2u);
    EXPECT_EQ(s.Count(GC_NET_FAILED), 2u);
}

// What the guild client's first message 285 asks: nothing while the layer
// is stopped, a new attempt after a failed one, nothing once connected.
TEST(Login, AuthConnectOpensTheConnectionWhenItIsNotOpen) {
    EXPECT_EQ(GcAuthConnect(), -1);
    const fs::path free = peer::FreshDir("tl_login_free_") / "port";
    const std::string cmd = TestPython() + " -c \"import socket;s=socket.socket();s.bind(('127.0.0.1',0));"
                            "print(s.getsockname()[1])\" > '" + free.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const int port = std::atoi(ReadAll(free).c_str());
    fs::remove(free);
    {
        Session s(port);
        ASSERT_NE(s.RunUntil(GC_NET_FAILED), nullptr);
        EXPECT_EQ(GcAuthConnect(), 1);
        ASSERT_NE(s.RunUntil(GC_NET_FAILED), nullptr);
        EXPECT_EQ(s.Count(GC_NET_FAILED), 2u);
    }
    EXPECT_EQ(GcAuthConnect(), -1);
    Server server("");
    Session s(server.port);
    ASSERT_NE(s.RunUntil(GC_EVENT_HELLO), nullptr) << server.Transcript();
    EXPECT_EQ(GcAuthConnect(), 0);
    u32 key = 0;
    EXPECT_EQ(GcGetServerConnection(GC_SERVER_AUTH, &key), 0);
}

}  // namespace

TEST(Login, AccountNoticesAreKeptUpToTheCap) {
    Server server("--notices " + std::to_string(GC_NOTICE_MAX + 3));
    Session s(server.port);
    GcLogin(u"tester@example.com", u"correct horse", nullptr, nullptr);
    ASSERT_EQ(LoginResult(s.RunUntil(GC_EVENT_LOGIN)).result, 0u) << server.Transcript();
    // The end of the notices may come with the login's own completion.
    const Posted* end = s.Count(GC_EVENT_NOTICES) ? nullptr : s.RunUntil(GC_EVENT_NOTICES);
    for (const Posted& p : s.events)
        if (p.code == GC_EVENT_NOTICES)
            end = &p;
    ASSERT_NE(end, nullptr);
    ASSERT_EQ(end->data.size(), 4u);
    u32 count;
    std::memcpy(&count, end->data.data(), 4);
    EXPECT_EQ(count, GC_NOTICE_MAX);
    EXPECT_EQ(GcNoticeCount(), GC_NOTICE_MAX);
    // The first is silent; the dropped ones are not announced.
    EXPECT_EQ(s.Count(GC_EVENT_NOTICE_ADDED), GC_NOTICE_MAX - 1);
    GcNotice n;
    ASSERT_EQ(GcGetNotice(1, &n), 1u);
    EXPECT_EQ(n.value, 1u);
    EXPECT_EQ(n.id[0], 2);
    EXPECT_EQ(std::u16string(n.name), u"Notice 1");
    EXPECT_EQ(std::u16string(n.sender), u"Support");
    EXPECT_EQ(std::u16string(n.text), u"Your account notice 1.");
    EXPECT_EQ(n.fileTime, TimeSecondsToFileTime(800000001));
    EXPECT_EQ(GcGetNotice(GC_NOTICE_MAX, &n), 0u);
    GcClearSession();
    EXPECT_EQ(GcNoticeCount(), 0u);
}

namespace {

std::atomic<u32> s_skipMs{0};
u32 SkippingClock() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return u32(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) + s_skipMs.load();
}

size_t KeepAlives(const Server& server) {
    const std::string t = server.Transcript();
    size_t n = 0;
    for (size_t at = t.find("keep-alive 1"); at != std::string::npos; at = t.find("keep-alive 1", at + 1))
        ++n;
    return n;
}

// Flushes the connections until the server has seen `count` keep-alives or a generous bound passes.
size_t AwaitKeepAlives(const Server& server, size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (KeepAlives(server) < count && std::chrono::steady_clock::now() < end) {
        GcFlushConnections();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return KeepAlives(server);
}

}  // namespace

TEST(Login, KeepAliveRepeatsEveryTwoMinutes) {
    s_skipMs = 0;
    TimeSetSources(SkippingClock, nullptr);
    {
        Server server("");
        Session s(server.port);
        ASSERT_NE(s.RunUntil(GC_EVENT_HELLO), nullptr);
        ASSERT_EQ(AwaitKeepAlives(server, 1), 1u) << server.Transcript();
        // Well inside the period (real time adds at most the test's own run).
        s_skipMs = 60000;
        for (int i = 0; i < 10; ++i)
            GcFlushConnections();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(KeepAlives(server), 1u);
        s_skipMs = 120000;
        EXPECT_EQ(AwaitKeepAlives(server, 2), 2u) << server.Transcript();
        s_skipMs = 240000;
        EXPECT_EQ(AwaitKeepAlives(server, 3), 3u) << server.Transcript();
        // The first two sends were two minutes apart: nothing more is due yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        GcFlushConnections();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(KeepAlives(server), 3u);
    }
    TimeSetSources(nullptr, nullptr);
}

TEST(Login, TravelTakesOnlyNonZeroIpv4Addresses) {
    struct Case {
        const char* mode;
        u32 v1;  // low five bits 2 pick the long form
        u32 result;
    } cases[] = {{"ok", 7, 0}, {"ok", 34, 0}, {"zero", 7, GC_RESULT_NO_ADDRESS}, {"v6", 34, GC_RESULT_NO_ADDRESS}};
    for (const Case& c : cases) {
        Server server(std::string("--travel ") + c.mode);
        Session s(server.port);
        GcLogin(u"tester@example.com", u"correct horse", nullptr, nullptr);
        ASSERT_EQ(LoginResult(s.RunUntil(GC_EVENT_LOGIN)).result, 0u) << server.Transcript();
        const u8 id[16] = {9};
        GcTravel(c.v1, 5, 6, -3, u"Mira Tosk", id, nullptr, 8);
        const Posted* p = s.RunUntil(GC_EVENT_TRAVEL);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->data.size(), sizeof(GcTravelResult));
        GcTravelResult r;
        std::memcpy(&r, p->data.data(), sizeof r);
        EXPECT_EQ(r.result, c.result) << c.mode << " " << server.Transcript();
        EXPECT_NE(server.Transcript().find(std::string("travel ") + (c.v1 == 34 ? "37 " : "41 ") +
                                           std::to_string(c.v1) + " 12"),
                  std::string::npos)
            << server.Transcript();
        if (c.result == 0) {
            EXPECT_EQ(r.address.addr, 0x0100007Fu);
            EXPECT_EQ(r.v1, c.v1 + 100);
            EXPECT_EQ(r.value, 42u);
        } else {
            EXPECT_EQ(r.address.addr, 0u);
        }
    }
}

// Play asks for the home travel of the current character and, unlike the
// home travel, keeps the character id that the game hello carries.
TEST(Login, RequestPlayKeepsTheCharacterId) {
    Server server("");
    Session s(server.port);
    GcLogin(u"tester@example.com", u"correct horse", nullptr, nullptr);
    ASSERT_EQ(LoginResult(s.RunUntil(GC_EVENT_LOGIN)).result, 0u) << server.Transcript();
    u8 id[16];
    std::memcpy(id, GcAccount().characterId, sizeof id);
    const u8 zero[16] = {};
    ASSERT_NE(std::memcmp(id, zero, sizeof id), 0) << "the login names a character";
    GcRequestPlay();
    const Posted* p = s.RunUntil(GC_EVENT_TRAVEL);
    ASSERT_NE(p, nullptr);
    GcTravelResult r;
    ASSERT_EQ(p->data.size(), sizeof r);
    std::memcpy(&r, p->data.data(), sizeof r);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(std::memcmp(GcAccount().characterId, id, sizeof id), 0);
    EXPECT_NE(server.Transcript().find("travel 41 11 "), std::string::npos) << server.Transcript();
    GcTravelHome();
    ASSERT_NE(s.RunUntil(GC_EVENT_TRAVEL), nullptr);
    EXPECT_EQ(std::memcmp(GcAccount().characterId, zero, sizeof zero), 0) << "the home travel names no character";
}

// A login finished with a game server's address offers the reconnect with
// its character; a plain one offers none, and logging out forgets it.
TEST(Login, ReconnectOfferComesWithTheLoginsGameServer) {
    const struct {
        const char* switches;
        std::u16string offered;
    } rows[] = {{"", u""}, {"--reconnect 127.0.0.5", u"Mira Tosk"}};
    for (const auto& row : rows) {
        Server server(row.switches);
        Session s(server.port);
        GcLogin(u"tester@example.com", u"correct horse", u"Mira Tosk", nullptr);
        const GcLoginResult r = LoginResult(s.RunUntil(GC_EVENT_LOGIN));
        ASSERT_EQ(r.result, 0u) << server.Transcript();
        char16_t name[20] = {u'x'};
        EXPECT_EQ(GcGetReconnectCharacter(name), row.offered.empty() ? 0u : 1u) << row.switches;
        EXPECT_EQ(std::u16string(name), row.offered);
        GcLogOut();
        EXPECT_EQ(GcGetReconnectCharacter(name), 0u);
        EXPECT_EQ(name[0], 0);
    }
}

// The summary of a map left replaces the listed character's appearance
// data; an unlisted name or a summary beyond 64 bytes changes nothing.
TEST(Login, CharacterSummaryReplacesTheListedAppearance) {
    Server server("");
    Session s(server.port);
    GcLogin(u"tester@example.com", u"correct horse", nullptr, nullptr);
    ASSERT_EQ(LoginResult(s.RunUntil(GC_EVENT_LOGIN)).result, 0u) << server.Transcript();
    std::vector<u8> blob(62);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = u8(i + 1);
    const std::vector<u8> big(65, 0xEE);
    const struct {
        const char16_t* name;
        const std::vector<u8>* bytes;
        u32 stored;
    } rows[] = {{u"Mira Tosk", &blob, 1}, {u"Nobody", &blob, 0}, {u"Mira Tosk", &big, 0}, {nullptr, &blob, 0}};
    for (const auto& row : rows) {
        EXPECT_EQ(GcSendCharacterSummary(row.name, u32(row.bytes->size()), row.bytes->data()), row.stored);
        GcCharacter c;
        ASSERT_EQ(GcGetCharacter(1, &c), 1u);
        ASSERT_EQ(c.dataSize, 62u) << "the first summary stays";
        EXPECT_EQ(std::vector<u8>(c.data, c.data + c.dataSize), blob);
        EXPECT_EQ(c.data[62], 0);
        ASSERT_EQ(GcGetCharacter(0, &c), 1u);
        EXPECT_EQ(c.dataSize, 42u) << "the other character keeps its own";
    }
}

}  // namespace logintest
