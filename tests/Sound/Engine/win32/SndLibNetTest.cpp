// The engine's sockets against loopback peers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

#include "Platform/PlatListen.h"
#include "Platform/PlatLookup.h"
#include "Platform/PlatSocket.h"
#include "Sound/Engine/win32/SndLibNet.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace SndLibNetTest {
namespace {

// Counts the entries of /proc/self/fd. The descriptor that reads the directory is counted too, so
// only the difference between two calls means anything.
int OpenDescriptors() {
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != decltype(it){};
         it.increment(ec))
        ++n;
    return n;
}

// A peer listening on loopback, and one engine connection to it.
struct Pair {
    int listener = -1, peer = -1, sock = -1;
    uint16_t port = 0;
    // One thread is enough here: the system completes the connection as soon as the port is
    // listening, and the accept picks it up afterwards. The listener must therefore be open before
    // the connect.
    Pair() {
        EXPECT_EQ(SndLibNetStartUp(), kSndLibOk);
        listener = PlatListenLoopback(&port);
        EXPECT_GE(listener, 0);
        EXPECT_EQ(SndLibNetConnect("127.0.0.1", port, &sock), kSndLibOk);
        peer = PlatListenAccept(listener, 2000);
        EXPECT_GE(peer, 0);
    }
    ~Pair() {
        SndLibNetClose(sock);
        PlatSocketClose(peer);
        PlatSocketClose(listener);
    }
    void Send(const std::string& s) { EXPECT_TRUE(PlatSocketSendAll(peer, s.data(), s.size(), 2000)); }
};

TEST(SndLibNet, DottedAddresses) {
    uint32_t a = 0;
    EXPECT_TRUE(SndLibNetParseDotted("127.0.0.1", &a));
    // The first number sits in the lowest byte: 127 is 0x7F at the bottom and the final 1 is at
    // the top. The other addresses in these tests are written the same way.
    EXPECT_EQ(a, 0x0100007Fu);
    EXPECT_TRUE(SndLibNetParseDotted("192.168.1.255", &a));
    EXPECT_EQ(a, 0xFF01A8C0u);
    // Too few parts, a trailing dot, a part above 255, trailing text, letters, an empty part and a
    // part of four digits must all be refused.
    for (const char* bad : {"", "1.2.3", "1.2.3.4.", "256.1.1.1", "1.2.3.4x", "a.b.c.d", "1..2.3", "0001.1.1.1"})
        EXPECT_FALSE(SndLibNetParseDotted(bad, &a)) << bad;
}

TEST(SndLibNet, ConnectToADottedAddressLooksNothingUp) {
    // Read before the pair connects, so a lookup made by that connect would show in the second
    // reading.
    const uint32_t queries = PlatLookupTestSystemQueries();
    Pair p;
    EXPECT_GE(p.sock, 0);
    EXPECT_EQ(PlatLookupTestSystemQueries(), queries);
    // Nothing listens on the next port: 50, and no socket handed out.
    int s = 7;
    uint16_t closed = 0;
    // Opening a listener and closing it again yields a port number on which nobody answers.
    const int l = PlatListenLoopback(&closed);
    PlatSocketClose(l);
    EXPECT_EQ(SndLibNetConnect("127.0.0.1", closed, &s), kSndLibErrNetConnect);
    EXPECT_EQ(s, kSndLibNetNoSocket);
}

// The clock function below captures nothing and keeps its time here. Each reading adds 100000
// microseconds, so 5 s on the engine clock take about 50 readings, however long those last in real
// time.
std::atomic<uint64_t> g_fakeUs{0};

// A name the resolver holds: 52 once the engine clock passed 5 s, nothing
// left open. The clock runs 100 ms per reading.
TEST(SndLibNet, HeldLookupGives52AndLeavesNoDescriptor) {
    ASSERT_EQ(SndLibNetStartUp(), kSndLibOk);
    const uint32_t addr = 0x0100007F;
    PlatLookupTestMap("held.sound.test", &addr, 1);
    SndLibOsTestSetClock([] { return g_fakeUs.fetch_add(100000) + 100000; });
    PlatLookupTestHold(true);
    // Taken before the connect, so a socket or other descriptor that the failed attempt leaves
    // behind shows up as a higher count.
    const int before = OpenDescriptors();
    const uint64_t start = g_fakeUs.load();
    int s = 7;
    EXPECT_EQ(SndLibNetConnect("held.sound.test", 80, &s), kSndLibErrNetUrl);
    EXPECT_EQ(s, kSndLibNetNoSocket);
    EXPECT_GE(g_fakeUs.load() - start, 5000000u);
    EXPECT_EQ(OpenDescriptors(), before);
    // The hold and the clock were set through global calls, so both are undone before the second
    // connect, which needs the name to resolve.
    PlatLookupTestHold(false);
    SndLibOsTestSetClock(nullptr);

    // Released, the same name connects through the lookup.
    uint16_t port = 0;
    const int l = PlatListenLoopback(&port);
    ASSERT_GE(l, 0);
    EXPECT_EQ(SndLibNetConnect("held.sound.test", port, &s), kSndLibOk);
    SndLibNetClose(s);
    PlatSocketClose(l);
    PlatLookupTestMap("held.sound.test", nullptr, 0);
}

TEST(SndLibNet, ReadLineAndReceiveExact) {
    Pair p;
    char line[8];
    // The line buffer holds seven characters and the terminator. The long line is cut to "0123456"
    // and its remaining "789" is dropped up to the newline; otherwise the third read would return
    // it instead of the empty line.
    p.Send("abc\r\n0123456789\n\n");
    ASSERT_EQ(SndLibNetReadLine(p.sock, line, sizeof line), kSndLibOk);
    EXPECT_STREQ(line, "abc");
    ASSERT_EQ(SndLibNetReadLine(p.sock, line, sizeof line), kSndLibOk);
    EXPECT_STREQ(line, "0123456");
    ASSERT_EQ(SndLibNetReadLine(p.sock, line, sizeof line), kSndLibOk);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(SndLibNetReadLine(p.sock, nullptr, 8), kSndLibErrInvalidParam);
    EXPECT_EQ(SndLibNetReadLine(-1, line, 8), kSndLibErrNetSocket);

    char buf[16];
    uint32_t got = 99;
    EXPECT_EQ(SndLibNetReceiveExact(p.sock, buf, 0, &got), kSndLibErrInvalidParam);
    p.Send("12345");
    ASSERT_EQ(SndLibNetReceiveExact(p.sock, buf, 3, &got), kSndLibOk);
    EXPECT_EQ(got, 3u);
    // The peer closes early: 22 with the bytes counted.
    PlatSocketClose(p.peer);
    // Marked as closed, so the destructor does not close the same descriptor number a second time,
    // when it might already belong to something else. Of "12345" three bytes were read before, so
    // "45" is still delivered ahead of the end.
    p.peer = -1;
    EXPECT_EQ(SndLibNetReceiveExact(p.sock, buf, 10, &got), kSndLibErrFileEof);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(std::memcmp(buf, "45", 2), 0);
}

TEST(SndLibNet, ReceiveTimeOutGives53) {
    Pair p;
    ASSERT_EQ(SndLibNetSetReceiveTimeout(p.sock, 30), kSndLibOk);
    char buf[4];
    uint32_t got = 0;
    p.Send("ab");
    // Two of the four bytes arrive. The call fails, but the count still tells the caller how many
    // are in the buffer.
    EXPECT_EQ(SndLibNetReceiveExact(p.sock, buf, 4, &got), kSndLibErrNetTimeout);
    EXPECT_EQ(got, 2u);
}

// The listener answers on loopback only; accepted sockets never wait.
TEST(SndLibNet, ListenAcceptAndSend) {
    ASSERT_EQ(SndLibNetStartUp(), kSndLibOk);
    int l = -1;
    // Port 0 lets the system choose a free port, so the number has to be read back from the socket
    // before a client can connect.
    ASSERT_EQ(SndLibNetListen(0, &l), kSndLibOk);
    uint32_t addr = 0;
    uint16_t port = 0;
    ASSERT_TRUE(PlatSocketLocalAddress(l, &addr, &port));
    EXPECT_EQ(addr, 0x0100007Fu);
    int a = 5;
    // Nobody has connected yet: the accept reports a time-out and replaces the 5 with the
    // no-socket value.
    EXPECT_EQ(SndLibNetAccept(l, &a), kSndLibErrNetTimeout);
    EXPECT_EQ(a, kSndLibNetNoSocket);
    EXPECT_EQ(SndLibNetAccept(-1, &a), kSndLibErrNetSocket);
    // A second listener on the same port cannot have it.
    int l2 = -1;
    EXPECT_EQ(SndLibNetListen(port, &l2), kSndLibErrNetSocket);

    const int client = PlatSocketConnect(0x0100007F, port, 2000);
    ASSERT_GE(client, 0);
    // Since the accept does not wait, the test waits until the listener has a connection ready;
    // otherwise the next call could come too early.
    ASSERT_TRUE(PlatSocketWaitReadable(l, 2000));
    ASSERT_EQ(SndLibNetAccept(l, &a), kSndLibOk);
    char buf[4];
    uint32_t got = 0;
    EXPECT_EQ(SndLibNetReceiveExact(a, buf, 4, &got), kSndLibErrNetTimeout);
    uint32_t sent = 0;
    ASSERT_EQ(SndLibNetSendAll(a, "ping", 4, &sent), kSndLibOk);
    EXPECT_EQ(sent, 4u);
    char in[4];
    EXPECT_EQ(PlatSocketReceive(client, in, 4, 2000), 4);
    // A peer that never reads: the send stops with 53 and its count.
    std::string big(1 << 22, 'x');
    SndLibResult r = kSndLibOk;
    for (int i = 0; i < 64 && r == kSndLibOk; ++i)
        r = SndLibNetSendAll(a, big.data(), uint32_t(big.size()), &sent);
    EXPECT_EQ(r, kSndLibErrNetTimeout);
    EXPECT_LT(sent, big.size());
    EXPECT_EQ(SndLibNetSendAll(-1, "x", 1, &sent), kSndLibErrNetSocket);
    PlatSocketClose(client);
    SndLibNetClose(a);
    SndLibNetClose(l);
}

}  // namespace
}  // namespace SndLibNetTest
