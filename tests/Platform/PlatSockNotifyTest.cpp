/*
 * Tests socket events delivered as window messages, using real loopback connections. The fixture
 * ties one socket to one window, and its Pump takes messages off the queue, turns them into
 * notices and passes them to an optional handler. The test plays the remote side itself through
 * blocking calls with time limits, on the same thread, so notices are seen just while Pump runs.
 * Counting notices matters as much as receiving them: an event repeated without cause is a failure
 * too.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/PlatListen.h"
#include "Platform/PlatSockNotify.h"
#include "Platform/PlatSocket.h"
#include "Platform/PlatThread.h"

namespace {

constexpr uint32_t kMsg = 0x8123;
// Stored little-endian, the bytes in memory are 7F 00 00 01, which is 127.0.0.1.
constexpr uint32_t kLoopback = 0x0100007F;  // network order
constexpr uint32_t kAll = PLAT_FD_READ | PLAT_FD_WRITE | PLAT_FD_CONNECT | PLAT_FD_CLOSE;

// Swaps the two bytes, 0x1234 to 0x3412, to bring a port into network order on a little-endian
// machine.
uint16_t Net16(uint16_t v) {
    return uint16_t((v >> 8) | (v << 8));
}

intptr_t SockDefProc(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    return PlatDefWindowProc(wnd, msg, wParam, lParam);
}

struct Notice {
    uint32_t event, error;
};

// A window on this thread with a socket registered on it; notices are
// collected while pumping, with a timer bounding every wait.
struct Fixture {
    PlatWnd wnd;
    PlatSock sock;
    std::vector<Notice> notices;
    std::function<void(const Notice&)> onNotice;

    Fixture() {
        PlatWindowRegisterClass("TestSock", SockDefProc);
        wnd = PlatWindowCreate("TestSock", "s");
        // The timer's messages make PlatGetMessage return even when the socket is quiet, so Pump
        // gets to look at its deadline.
        PlatSetTimer(wnd, 1, 20);
        uint32_t error;
        sock = PlatSockCreate(&error);
        EXPECT_TRUE(PlatSockSelect(sock, wnd, kMsg, kAll));
    }
    ~Fixture() {
        // The socket goes first, while the window that receives its notices still exists.
        PlatSockClose(sock);
        PlatWindowDestroy(wnd);
    }
    int Count(uint32_t event) const {
        int n = 0;
        for (auto& x : notices)
            n += x.event == event;
        return n;
    }
    // Pumps until done() or 10 s; then for `settle` ms more.
    bool Pump(const std::function<bool()>& done, uint32_t settle = 0) {
        const uint32_t start = PlatMonotonicMs();
        bool ok = false;
        uint32_t until = start + 10000;
        // The signed difference survives the wrap of the 32-bit clock: with now 0xFFFFFFFE and
        // until 5 it is -7, so the loop goes on.
        while (int32_t(PlatMonotonicMs() - until) < 0) {
            // done() is not asked again after its first success; the deadline moves to now plus
            // settle, and with settle 0 the loop ends at its next test.
            if (!ok && done()) {
                ok = true;
                until = PlatMonotonicMs() + settle;
                continue;
            }
            PlatMsg m;
            PlatGetMessage(&m, wnd);
            if (m.msg == kMsg && m.wParam == uintptr_t(sock)) {
                // The low 16 bits are the event and the high 16 the error: 0x00050010 means event
                // 0x10 with error 5.
                Notice n{uint32_t(m.lParam & 0xFFFF), uint32_t(m.lParam >> 16)};
                notices.push_back(n);
                if (onNotice)
                    onNotice(n);
            }
        }
        return ok || done();
    }
};

}  // namespace

TEST(PlatSockNotify, ConnectWriteReadAndCloseEachAsTheRulesSay) {
    uint16_t port;
    int listener = PlatListenLoopback(&port);
    ASSERT_GE(listener, 0);
    Fixture f;
    std::string received;
    f.onNotice = [&](const Notice& n) {
        if (n.event != PLAT_FD_READ)
            return;
        char buf[64];
        uint32_t error;
        int32_t got;
        // Reads until nothing is left, and appends, because the stream may deliver the text in
        // several pieces.
        while ((got = PlatSockRecv(f.sock, buf, sizeof(buf), &error)) > 0)
            received.append(buf, size_t(got));
    };
    uint32_t rc = PlatSockConnect(f.sock, kLoopback, Net16(port));
    // The connect may finish at once or still be under way; both count as a good start.
    ASSERT_TRUE(rc == 0 || rc == PLAT_SOCK_WOULDBLOCK) << rc;
    int peer = PlatListenAccept(listener, 10000);
    ASSERT_GE(peer, 0);
    // The 100 ms of settling would let a second, unwanted write notice arrive before the count is
    // checked.
    ASSERT_TRUE(f.Pump([&] { return f.Count(PLAT_FD_WRITE) == 1; }, 100));
    ASSERT_EQ(f.Count(PLAT_FD_CONNECT), 1);
    EXPECT_EQ(f.notices[0].event, PLAT_FD_CONNECT);
    EXPECT_EQ(f.notices[0].error, 0u);
    EXPECT_EQ(f.Count(PLAT_FD_WRITE), 1);  // not again while sends go through

    uint32_t error;
    EXPECT_EQ(PlatSockSend(f.sock, "ping", 4, &error), 4);
    char buf[8] = {};
    EXPECT_EQ(PlatSocketReceive(peer, buf, 4, 10000), 4);
    EXPECT_STREQ(buf, "ping");

    ASSERT_TRUE(PlatSocketSendAll(peer, "hello", 5, 10000));
    ASSERT_TRUE(f.Pump([&] { return received == "hello"; }));
    PlatSocketClose(peer);
    ASSERT_TRUE(f.Pump([&] { return f.Count(PLAT_FD_CLOSE) == 1; }, 200));
    EXPECT_EQ(f.Count(PLAT_FD_CLOSE), 1);
    EXPECT_EQ(f.Count(PLAT_FD_WRITE), 1);
    EXPECT_EQ(f.notices.back().event, PLAT_FD_CLOSE);
    EXPECT_EQ(PlatSockPolledCount(), 0u);  // left the poll set
    PlatSocketClose(listener);
}

TEST(PlatSockNotify, RefusedConnectIsOneConnectNoticeWithItsError) {
    uint16_t port;
    int listener = PlatListenLoopback(&port);
    ASSERT_GE(listener, 0);
    // Listening first and closing again yields a port number that was just free, so the connect
    // should be refused.
    PlatSocketClose(listener);  // nobody listens there now
    Fixture f;
    uint32_t rc = PlatSockConnect(f.sock, kLoopback, Net16(port));
    if (rc != PLAT_SOCK_WOULDBLOCK) {
        EXPECT_EQ(rc, PLAT_SOCK_CONNREFUSED);  // refused at once: no notice
        return;
    }
    ASSERT_TRUE(f.Pump([&] { return !f.notices.empty(); }, 100));
    ASSERT_EQ(f.notices.size(), 1u);
    EXPECT_EQ(f.notices[0].event, PLAT_FD_CONNECT);
    EXPECT_EQ(f.notices[0].error, PLAT_SOCK_CONNREFUSED);
    EXPECT_EQ(PlatSockError(f.sock), PLAT_SOCK_CONNREFUSED);
    uint8_t peerAddr[16];
    EXPECT_EQ(PlatSockPeer(f.sock, peerAddr), PLAT_SOCK_NOTCONN);
    EXPECT_EQ(PlatSockPolledCount(), 0u);
}

TEST(PlatSockNotify, ShortSendRearmsWriteAndResetNeverRaisesSigpipe) {
    uint16_t port;
    int listener = PlatListenLoopback(&port);
    ASSERT_GE(listener, 0);
    Fixture f;
    // A small send buffer makes the socket fill up after little data.
    PlatSockSetBuffers(f.sock, 4096, 0);
    PlatSockConnect(f.sock, kLoopback, Net16(port));
    int peer = PlatListenAccept(listener, 10000);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(f.Pump([&] { return f.Count(PLAT_FD_WRITE) == 1; }));

    // Fill until the system takes no more; the next write notice must come
    // only once the peer drains.
    std::string block(65536, 'x');
    uint64_t sent = 0;
    uint32_t error = 0;
    // The limit keeps the loop finite: 1000 blocks of 65536 bytes are about 65 MB.
    for (int i = 0; i < 1000; ++i) {
        int32_t n = PlatSockSend(f.sock, block.data(), uint32_t(block.size()), &error);
        if (n < 0)
            break;
        sent += uint64_t(n);
        // A short count means the system is full, and that is what arms the next write notice.
        if (uint32_t(n) < block.size())
            break;
    }
    ASSERT_GT(sent, 0u);
    char sink[65536];
    uint64_t drained = 0;
    // Takes out exactly as many bytes as were sent, which empties the connection and makes the
    // socket writable again.
    while (drained < sent) {
        int n = PlatSocketReceive(peer, sink, sizeof(sink), 10000);
        ASSERT_GT(n, 0);
        drained += uint64_t(n);
    }
    ASSERT_TRUE(f.Pump([&] { return f.Count(PLAT_FD_WRITE) == 2; }));

    PlatListenAbort(peer);
    ASSERT_TRUE(f.Pump([&] { return f.Count(PLAT_FD_CLOSE) == 1; }));
    int32_t n = 0;
    // Stops at the first failing send. Writing to a broken connection raises SIGPIPE by default,
    // which would end the whole test program, so reaching the next line is part of the check.
    for (int i = 0; i < 3 && n >= 0; ++i)
        n = PlatSockSend(f.sock, "x", 1, &error);
    EXPECT_EQ(n, -1);  // still alive: no signal
    EXPECT_NE(error, 0u);
    PlatSocketClose(listener);
}
