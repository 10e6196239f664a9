// The non-blocking half of the socket layer: a loopback-only listener, an
// accept that never waits, single sends and receives that say "would block",
// and lookups polled without a window.
#include <gtest/gtest.h>

#include <thread>

#include "Platform/PlatListen.h"
#include "Platform/PlatLookup.h"
#include "Platform/PlatSocket.h"

namespace PlatSocketNonBlockingTest {
namespace {

// Laid out in memory as the bytes 7F 00 00 01 on a little-endian machine.
constexpr uint32_t kLoopback = 0x0100007F;  // 127.0.0.1, network order

TEST(PlatSocketNonBlocking, ListenerAcceptAndWouldBlock) {
    // Port 0 lets the system pick a free port, so the real one has to be read back before the
    // client can connect.
    const int listener = PlatSocketListenLoopback(0, 3);
    ASSERT_NE(listener, PLAT_SOCKET_INVALID);
    uint32_t addr = 0;
    uint16_t port = 0;
    ASSERT_TRUE(PlatSocketLocalAddress(listener, &addr, &port));
    EXPECT_EQ(addr, kLoopback);
    EXPECT_NE(port, 0);
    // Accept must overwrite this value: with no client pending it returns 0 and still sets the
    // output to the invalid marker.
    int accepted = 123;
    EXPECT_EQ(PlatSocketAccept(listener, &accepted), 0);
    EXPECT_EQ(accepted, PLAT_SOCKET_INVALID);

    const int client = PlatSocketConnect(kLoopback, port, 2000);
    ASSERT_NE(client, PLAT_SOCKET_INVALID);
    ASSERT_TRUE(PlatSocketWaitReadable(listener, 2000));
    ASSERT_EQ(PlatSocketAccept(listener, &accepted), 1);
    char buf[8];
    // The client has sent nothing yet. An open but idle connection must not read as 0, which is
    // the result for a closed peer.
    EXPECT_EQ(PlatSocketReceiveSome(accepted, buf, sizeof buf), PLAT_SOCKET_WOULD_BLOCK);
    ASSERT_TRUE(PlatSocketSendAll(client, "hey", 3, 2000));
    ASSERT_TRUE(PlatSocketWaitReadable(accepted, 2000));
    EXPECT_EQ(PlatSocketReceiveSome(accepted, buf, sizeof buf), 3);
    // A full send buffer says "would block" instead of waiting.
    std::vector<char> chunk(1 << 16, 'x');
    // The client reads nothing more, so the socket buffers fill up. The 1000 rounds of 64 KiB
    // offer 62.5 MiB at most before the test gives up.
    long w = 0;
    for (int i = 0; i < 1000 && w != PLAT_SOCKET_WOULD_BLOCK; ++i)
        w = PlatSocketSendSome(accepted, chunk.data(), chunk.size());
    EXPECT_EQ(w, PLAT_SOCKET_WOULD_BLOCK);
    // The peer gone: an error, and no signal ends the process.
    PlatListenAbort(client);
    long r = 0;
    // The send buffer may still be full when this starts, so "would block" is turned into 0 and
    // tried again; only a real error ends the loop early.
    for (int i = 0; i < 100 && r >= 0; ++i) {
        r = PlatSocketSendSome(accepted, chunk.data(), 16);
        if (r == PLAT_SOCKET_WOULD_BLOCK)
            r = 0;
    }
    EXPECT_EQ(r, -1);
    PlatSocketClose(accepted);
    PlatSocketClose(listener);
}

TEST(PlatSocketNonBlocking, BlockingModeAndReceiveTimeOut) {
    uint16_t port = 0;
    const int listener = PlatListenLoopback(&port);
    ASSERT_GE(listener, 0);
    const int client = PlatSocketConnect(kLoopback, port, 2000);
    ASSERT_NE(client, PLAT_SOCKET_INVALID);
    const int server = PlatListenAccept(listener, 2000);
    ASSERT_GE(server, 0);
    ASSERT_TRUE(PlatSocketSetBlocking(client, true));
    ASSERT_TRUE(PlatSocketSetReceiveTimeout(client, 30));
    char c;
    // With blocking mode on, the receive timeout bounds this read, and running out of time gives
    // the same result as an empty non-blocking socket.
    EXPECT_EQ(PlatSocketReceiveSome(client, &c, 1), PLAT_SOCKET_WOULD_BLOCK);
    PlatSocketClose(server);
    // An orderly close by the peer reads as 0, distinct from the timeout above.
    EXPECT_EQ(PlatSocketReceiveSome(client, &c, 1), 0);
    PlatSocketClose(client);
    PlatSocketClose(listener);
}

TEST(PlatLookupPolled, AnswersWaitForThePollAndCancelDropsThem) {
    const uint32_t addr = 0x0201A8C0;
    PlatLookupTestMap("polled.test", &addr, 1);
    const uint32_t before = PlatLookupTestSystemQueries();
    const uint32_t h = PlatLookupStartPolled("polled.test");
    ASSERT_NE(h, 0u);
    uint32_t got[4] = {};
    int n = -1;
    // A result of -1 means still running. With 2 ms between polls the lookup gets about one
    // second.
    for (int i = 0; i < 500 && n < 0; ++i) {
        n = PlatLookupPoll(h, got, 4);
        if (n < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(n, 1);
    EXPECT_EQ(got[0], addr);
    EXPECT_EQ(PlatLookupPoll(h, got, 4), 0);  // forgotten
    // Held: still running until released; a cancelled one answers nothing.
    PlatLookupTestHold(true);
    // The hold makes the -1 below certain instead of a matter of timing. The cancel comes before
    // the release, so the lookup cannot finish first.
    const uint32_t held = PlatLookupStartPolled("polled.test");
    EXPECT_EQ(PlatLookupPoll(held, got, 4), -1);
    PlatLookupCancel(held);
    PlatLookupTestHold(false);
    EXPECT_EQ(PlatLookupPoll(held, got, 4), 0);
    EXPECT_EQ(PlatLookupTestSystemQueries(), before);
    PlatLookupTestMap("polled.test", nullptr, 0);
}

}  // namespace
}  // namespace PlatSocketNonBlockingTest
