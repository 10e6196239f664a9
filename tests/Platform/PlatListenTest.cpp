/*
 * Checks that listeners on different loopback hosts can share one port number and that a
 * connection reaches only the host it named. The first listener picks the port, the second reuses
 * it, and a client then exchanges one byte with the second.
 */
#include <gtest/gtest.h>

#include "Platform/PlatListen.h"
#include "Platform/PlatSocket.h"

namespace {

constexpr uint32_t Loopback(uint8_t last) {
    // On a little-endian machine Loopback(2) is 0x0200007F, stored as the bytes 127, 0, 0, 2.
    return 127u | (uint32_t(last) << 24);  // network order
}

}  // namespace

TEST(PlatListenAddr, DistinctLoopbackHostsShareOnePortAndOnlyTheListenerAnswers) {
    // Port 0 asks for a free port, and the chosen number is written back.
    uint16_t port = 0;
    int a = PlatListenOn(Loopback(2), &port);
    ASSERT_GE(a, 0);
    ASSERT_NE(port, 0);
    uint16_t same = port;
    int b = PlatListenOn(Loopback(3), &same);
    ASSERT_GE(b, 0);
    EXPECT_EQ(same, port);
    uint16_t taken = port;
    EXPECT_EQ(PlatListenOn(Loopback(2), &taken), -1);

    int c = PlatSocketConnect(Loopback(3), port, 10000);
    ASSERT_NE(c, PLAT_SOCKET_INVALID);
    int served = PlatListenAccept(b, 10000);
    ASSERT_GE(served, 0);
    PlatSocketSetNoDelay(served);
    // Nothing has been sent yet, so a zero wait must report no data.
    EXPECT_FALSE(PlatSocketWaitReadable(c, 0));
    ASSERT_TRUE(PlatSocketSendAll(served, "x", 1, 10000));
    EXPECT_TRUE(PlatSocketWaitReadable(c, 10000));
    char got = 0;
    EXPECT_EQ(PlatSocketReceive(c, &got, 1, 10000), 1);
    EXPECT_EQ(got, 'x');
    EXPECT_EQ(PlatListenAccept(a, 0), -1);  // nothing reached the other host

    PlatSocketClose(served);
    PlatSocketClose(c);
    PlatSocketClose(a);
    PlatSocketClose(b);
    EXPECT_EQ(PlatSocketConnect(Loopback(4), port, 10000), PLAT_SOCKET_INVALID);
}
