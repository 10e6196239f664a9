// The client against an independent server (tools/msg/msg_peer.py) over a
// real loopback socket.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Base/os/ExeIo.h"
#include "Base/os/ExeSocket.h"
#include "Net/Msg/Msg.h"
#include "tests/Base/os/OsTestInit.h"
#include "tests/TestPython.h"

namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, so this can also fill failure messages.
std::string ReadAll(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Polls every 20 ms for up to 120 s on the steady clock, which wall-clock changes don't move. It
// checks existence only, so the content must be complete by the time the name appears.
bool WaitForFile(const fs::path& path) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Passed as the owner to MsgConnReceive and filled by both callbacks. `conn` must be set before
// the first receive, because OnKeys and OnMessage send through it.
struct Client {
    MsgConn* conn = nullptr;
    u32 agreed = 0;
    u32 challenge = 0;
    u32 serial = 0;
    std::u16string text;
    std::vector<std::pair<u32, u32>> pairs;
    bool motdEnded = false;
};

// Copies rather than casts, since a field in a byte record need not be aligned.
u32 Read32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

u32 OnKeys(void* owner, u32 code) {
    auto* c = static_cast<Client*>(owner);
    if (code != 0)
        return 0;
    ++c->agreed;
    static const char16_t user[] = u"tester";
    static const char16_t host[] = u"box-01";
    // The message id comes first and is included in the count of 3; strings travel as pointers
    // cast to MsgArg.
    const MsgArg hello[] = {1, reinterpret_cast<MsgArg>(user), reinterpret_cast<MsgArg>(host)};
    MsgConnSendArgs(c->conn, hello, 3);
    // Here the record is built by hand: id 2, the value 1234, then bytes A0 to AF, which the
    // transcript shows as "2 1234 a0a1...af".
    u8 machine[4 + 4 + 16];
    const u32 head[] = {2, 1234};
    std::memcpy(machine, head, 8);
    for (int i = 0; i < 16; ++i)
        machine[8 + i] = u8(0xA0 + i);
    MsgConnSend(c->conn, sizeof machine, machine);
    MsgConnFlushPending(c->conn);
    MsgConnSetDelay(c->conn, 0);
    return 1;
}

// A record starts with its 4-byte id, and its fields follow from offset 4.
u32 OnMessage(const void* record, void* owner) {
    auto* c = static_cast<Client*>(owner);
    const u8* r = static_cast<const u8*>(record);
    switch (Read32(r)) {
    case 1:
        c->challenge = Read32(r + 4);
        return 1;
    case 4: {
        c->serial = Read32(r + 4);
        // The text lies inline as low-byte-first 16-bit units. Both bytes must be zero to end it,
        // since a unit such as 'G' (47 00) has one zero byte of its own.
        for (const u8* s = r + 8; s[0] || s[1]; s += 2)
            c->text.push_back(char16_t(s[0] | (s[1] << 8)));
        // Echo it back, flushed at once.
        const MsgArg echo[] = {24, c->serial, reinterpret_cast<MsgArg>(c->text.c_str())};
        MsgConnSendArgs(c->conn, echo, 3);
        MsgConnFlush(c->conn);
        return 1;
    }
    case 26: {
        // The count is at offset 8 and the 8-byte pairs start at 12, so pair 2 is read from
        // offsets 28 and 32.
        u32 n = Read32(r + 8);
        for (u32 i = 0; i < n; ++i)
            c->pairs.emplace_back(Read32(r + 12 + 8 * i), Read32(r + 16 + 8 * i));
        return 1;
    }
    case 23:
        // Each arrival overwrites the flag, so the last chunk must be the empty one for the test
        // to pass.
        c->motdEnded = Read32(r + 4) == 0;
        return 1;
    default:
        return 0;
    }
}

TEST(MsgPeer, AgreesKeysAndExchangesTypedMessagesOverLoopback) {
    fs::path dir = fs::temp_directory_path() /
                   ("tl_msg_peer_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    // The trailing & leaves the peer running in the background, so a zero result doesn't show that
    // it is up; the port file does.
    std::string cmd = TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) + "/tools/msg/msg_peer.py' '" +
                      dir.string() + "' > '" + (dir / "log").string() + "' 2>&1 &";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(WaitForFile(dir / "port"));
    std::string params = ReadAll(dir / "params");
    ASSERT_TRUE(MsgDhParamsSet(params.data(), u32(params.size())));
    const int port = std::atoi(ReadAll(dir / "port").c_str());

    OsTestInit();
    MsgAuthRegister(OnMessage);
    // The poster is set before connecting so that socket events reach this queue, and the loop
    // below handles them on the test's own thread.
    MsgNetQueue* queue = MsgNetQueueCreate();
    MsgNetSetPoster(MsgNetQueuePost, queue);

    ExeSockAddr addr{};
    addr.family = EXE_AF_INET;
    ExeAddrSetPort(u32(port), &addr);
    addr.addr = 0x0100007F;
    u32 id = 0;
    // Would-block is no failure: the connect is still under way and its outcome arrives as an
    // event. The 7 is the tag expected on each event.
    const u32 rc = ExeSocketConnect(&id, &addr, MsgNetSocketProc, 0, 7, nullptr, 0, 0, 0, 0, 0);
    ASSERT_TRUE(rc == 0 || rc == EXE_SOCKET_WOULDBLOCK) << rc;

    Client client;
    ExeSocket* socket = nullptr;
    bool closed = false;
    while (!closed) {
        MsgNetEvent e{};
        ASSERT_TRUE(MsgNetQueueTake(queue, 60000, &e)) << ReadAll(dir / "log");
        EXPECT_EQ(e.tag, 7u);
        switch (e.code) {
        case MSG_NET_CONNECTED:
            ASSERT_EQ(e.size, sizeof socket);
            // The event's data is the socket pointer itself, hence the size check before the copy.
            std::memcpy(&socket, e.data, sizeof socket);
            client.conn = MsgConnCreateSecure(socket, MSG_CHANNEL_AUTH, {OnKeys},
                                              MSG_DH_PARAMS_SIZE, MsgDhParamsGet(), 0, nullptr);
            ASSERT_NE(client.conn, nullptr);
            break;
        case MSG_NET_RECEIVED:
            ASSERT_NE(client.conn, nullptr);
            // TCP keeps no message boundaries, so each piece is passed on as it came.
            EXPECT_EQ(MsgConnReceive(client.conn, e.data, e.size, &client), 1u);
            break;
        case MSG_NET_CLOSED:
            closed = true;
            break;
        // ADD_FAILURE doesn't return, so the event is still freed and the loop ends.
        default:
            ADD_FAILURE() << "event " << e.code;
            closed = true;
        }
        MsgNetEventFree(&e);
    }

    EXPECT_EQ(client.agreed, 1u);
    EXPECT_EQ(client.challenge, 0xC0FFEEu);
    EXPECT_EQ(client.serial, 77u);
    EXPECT_EQ(client.text, u"Grüße ✓ 𝄞");
    EXPECT_EQ(client.pairs, (std::vector<std::pair<u32, u32>>{{1, 10}, {2, 20}, {3, 30}}));
    EXPECT_TRUE(client.motdEnded);
    // The peer is a separate process and may write its transcript after the socket has closed.
    ASSERT_TRUE(WaitForFile(dir / "transcript")) << ReadAll(dir / "log");
    EXPECT_EQ(ReadAll(dir / "transcript"),
              "1 tester box-01\n2 1234 a0a1a2a3a4a5a6a7a8a9aaabacadaeaf\n24 77 same\n");

    MsgConnDestroy(client.conn, 0, 0);
    ExeSocketDestroy(socket);
    // Detached before the queue is destroyed, so nothing can be posted to a freed queue.
    MsgNetSetPoster(nullptr, nullptr);
    MsgNetQueueDestroy(queue);
    MsgAuthUnregister();
    MsgDhParamsSet(nullptr, 0);
    std::error_code ec;
    // With an error code, a failed removal doesn't throw.
    fs::remove_all(dir, ec);
}

}  // namespace
