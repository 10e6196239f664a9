/*
 * Exercises asynchronous sockets against a plain loopback listener inside the same process. A test
 * connects, the socket thread reports progress through Proc, and Proc stores each notice in the
 * fixture's Recorder, where the test thread waits for it by code. Code 0 is a failed connect, 1 a
 * connected one, 2 a close, 4 received data and 5 a finished notifying send. The two threads share
 * the Recorder, reached through s_rec, so its list and text are guarded by its lock. A test has to
 * collect its last expected notice before it ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Base/os/ExeSocket.h"
#include "Platform/PlatEvent.h"
#include "Platform/PlatListen.h"
#include "Platform/PlatSockNotify.h"
#include "Platform/PlatSocket.h"
#include "Platform/PlatThread.h"
#include "tests/Base/os/OsTestInit.h"

namespace {

// One notice, copied out of the record it came with, because the test thread reads it after Proc
// has returned. Fields that a code does not supply stay 0.
struct Seen {
    u32 code;
    ExeSocket* socket;
    uintptr_t user;
    u32 firstByte;
    u32 count;
    u16 peerPort;
};

// What the notification procedure saw, and how it answers.
struct Recorder {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Seen> seen;
    std::string received;
    // When false, Proc leaves the record's consumed count alone, so received bytes pile up in the
    // socket's buffer.
    bool consume = true;
    const char* sendOnConnect = nullptr;
    std::atomic<PlatWaitable*> holdOnConnect{nullptr};  // keeps the socket thread busy once

    int Count(u32 code) {
        std::lock_guard<std::mutex> g(lock);
        int n = 0;
        for (auto& s : seen)
            n += s.code == code;
        return n;
    }
    // Counts from the start of the test, not from the call, so a notice that came earlier is not
    // missed. To wait for a second notice of the same code, pass n = 2. Gives up with false after
    // ten seconds.
    bool WaitFor(u32 code, int n = 1) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::seconds(10), [&] {
            int k = 0;
            for (auto& s : seen)
                k += s.code == code;
            return k >= n;
        });
    }
    // With no match the result is all zero: its socket is null, but its code reads as 0, the same
    // as a failed connect. Wait for the code first.
    Seen First(u32 code) {
        std::lock_guard<std::mutex> g(lock);
        for (auto& s : seen)
            if (s.code == code)
                return s;
        return Seen{};
    }
};
Recorder* s_rec = nullptr;

u32 Proc(ExeSocket* socket, u32 code, void* record, uintptr_t* userWord) {
    // The test may end as soon as it sees the notice: touch nothing of the
    // recorder once it is recorded.
    Recorder* const rec = s_rec;
    Seen s{code, socket, 0, 0, 0, 0};
    if (code <= 1) {
        auto* r = static_cast<ExeSocketConnectRecord*>(record);
        s.user = r->user;
        s.firstByte = r->firstByte;
        // Swaps the two bytes back from network order: port 8080 is 0x1F90 and is held as 0x901F,
        // which gives 0x90 from the right shift and 0x1F00 from the left shift once cut to 16
        // bits.
        s.peerPort = u16((r->peer.port >> 8) | (r->peer.port << 8));
        *userWord = r->user;
        if (code == 1 && rec->sendOnConnect)
            ExeSocketSend(socket, rec->sendOnConnect, u32(strlen(rec->sendOnConnect)));
    } else if (code == 4) {
        auto* r = static_cast<ExeSocketReceiveRecord*>(record);
        s.count = r->count;
        if (rec->consume) {
            std::lock_guard<std::mutex> g(rec->lock);
            rec->received.append(reinterpret_cast<char*>(r->buffer), r->count);
            // Tells the socket that the whole buffer was taken, so the next notice counts new
            // bytes only.
            r->consumed = r->count;
        }
    } else if (code == 5) {
        s.user = static_cast<ExeSocketSendRecord*>(record)->user;
    }
    // Taken before the notice is recorded, since the recorder may be gone afterwards. The exchange
    // leaves null behind, so just the first connect notice is held and later ones pass straight
    // through.
    PlatWaitable* const hold = code == 1 ? rec->holdOnConnect.exchange(nullptr) : nullptr;
    {
        // Notifying under the lock matters: a waiter must get the lock back before it can return,
        // so it cannot destroy the recorder while notify_all is still using it.
        std::lock_guard<std::mutex> g(rec->lock);
        rec->seen.push_back(s);
        rec->changed.notify_all();
    }
    if (hold)
        PlatWait(hold, 10000);
    return 1;
}

ExeSockAddr Loopback(uint16_t port) {
    ExeSockAddr a{};
    a.family = EXE_AF_INET;
    ExeAddrSetPort(port, &a);
    // Already in network order as a little-endian machine stores it, so the byte 7F comes first in
    // memory.
    a.addr = 0x0100007F;
    return a;
}

// Loops because a stream may deliver the bytes in several pieces. On a timeout, error or closed
// connection it returns what came so far, so the caller's comparison fails instead of hanging.
std::string ReadExactly(int peer, size_t n) {
    std::string out(n, '\0');
    size_t got = 0;
    while (got < n) {
        int r = PlatSocketReceive(peer, &out[got], n - got, 10000);
        if (r <= 0)
            break;
        got += size_t(r);
    }
    out.resize(got);
    return out;
}

class ExeSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        OsTestInit();
        s_rec = &rec;
        listener = PlatListenLoopback(&port);
        ASSERT_GE(listener, 0);
    }
    void TearDown() override {
        PlatSocketClose(listener);
        s_rec = nullptr;
    }
    // Goes through the whole handshake and returns once the connect notice is recorded. The
    // connect may finish at once or later, so both return codes are accepted. It reads the first
    // connect notice of the test, so it suits only a test's first connection. The caller closes
    // *peer and destroys the socket.
    ExeSocket* ConnectAndAccept(const char* initial, int* peer, uintptr_t user = 0) {
        ExeSockAddr addr = Loopback(port);
        u32 id = 0;
        u32 rc = ExeSocketConnect(&id, &addr, Proc, 0, user, initial, initial ? u32(strlen(initial)) : 0,
                                  0, 0, 0, 0);
        EXPECT_TRUE(rc == 0 || rc == EXE_SOCKET_WOULDBLOCK) << rc;
        EXPECT_NE(id, 0u);
        *peer = PlatListenAccept(listener, 10000);
        EXPECT_GE(*peer, 0);
        EXPECT_TRUE(rec.WaitFor(1));
        return rec.First(1).socket;
    }
    Recorder rec;
    uint16_t port = 0;
    int listener = -1;
};

}  // namespace

TEST_F(ExeSocketTest, InitialDataFirstThenSendsInOrderReceiveAndOneClose) {
    rec.sendOnConnect = "-early";
    int peer;
    ExeSocket* s = ConnectAndAccept("HELLO", &peer, 0x1234);
    ASSERT_NE(s, nullptr);
    Seen c = rec.First(1);
    EXPECT_EQ(c.user, 0x1234u);
    EXPECT_EQ(c.firstByte, u32('H'));
    EXPECT_EQ(c.peerPort, port);

    // Proc sends "-early" before it records the notice that ConnectAndAccept waits for, so this
    // send is certain to come after it.
    EXPECT_EQ(ExeSocketSend(s, "-late", 5), 1u);
    static const char tail[] = "-n";
    EXPECT_EQ(ExeSocketSendNotify(s, tail, 2, 77), 1u);
    // The length is 5 + 6 + 5 + 2 = 18 bytes. The order shows that the data given to the connect
    // call leaves before anything sent from the notice.
    EXPECT_EQ(ReadExactly(peer, 18), "HELLO-early-late-n");
    ASSERT_TRUE(rec.WaitFor(5));
    EXPECT_EQ(rec.First(5).user, 77u);

    ASSERT_TRUE(PlatSocketSendAll(peer, "abc", 3, 10000));
    ASSERT_TRUE(rec.WaitFor(4));
    PlatSocketClose(peer);
    ASSERT_TRUE(rec.WaitFor(2));
    PlatSleepMs(200);  // a posted close must not make a second notice
    EXPECT_EQ(rec.Count(2), 1);
    {
        std::lock_guard<std::mutex> g(rec.lock);
        EXPECT_EQ(rec.received, "abc");
    }
    EXPECT_EQ(ExeSocketSend(s, "x", 1), 0u);  // closed: refused, nothing kept
    ExeSocketDestroy(s);
}

TEST_F(ExeSocketTest, FullUnconsumedReceiveBufferClosesOnce) {
    // Nothing is consumed, so the 4000 bytes sent below fill the receive buffer and the socket has
    // to close itself, although the peer is still open.
    rec.consume = false;
    int peer;
    ExeSocket* s = ConnectAndAccept(nullptr, &peer);
    ASSERT_NE(s, nullptr);
    std::string data(4000, 'z');
    ASSERT_TRUE(PlatSocketSendAll(peer, data.data(), data.size(), 10000));
    ASSERT_TRUE(rec.WaitFor(2));
    PlatSleepMs(200);
    EXPECT_EQ(rec.Count(2), 1);
    u32 last = 0;
    {
        // Later notices overwrite earlier ones, so partial fills do not matter: the last receive
        // notice must show a completely full buffer.
        std::lock_guard<std::mutex> g(rec.lock);
        for (auto& x : rec.seen)
            if (x.code == 4)
                last = x.count;
    }
    EXPECT_EQ(last, EXE_SOCKET_RECEIVE_BUFFER);
    EXPECT_EQ(ExeSocketSend(s, "x", 1), 0u);
    ExeSocketDestroy(s);
    PlatSocketClose(peer);
}

TEST_F(ExeSocketTest, RefusedAndImmediateFailuresEndInNoticeZero) {
    uint16_t closedPort;
    // Listening and closing again yields a port number on which nothing listens any more, so the
    // connect to it is refused.
    int gone = PlatListenLoopback(&closedPort);
    ASSERT_GE(gone, 0);
    PlatSocketClose(gone);
    struct {
        u32 addr;
        uint16_t port;
        bool immediate;
    } cases[] = {
        {0x0100007F, closedPort, false},  // refused by the peer
        {0xFFFFFFFF, 1, true},            // refused by this host at once
    };
    int expected = 0;
    for (const auto& c : cases) {
        ExeSockAddr addr{};
        addr.family = EXE_AF_INET;
        addr.addr = c.addr;
        ExeAddrSetPort(c.port, &addr);
        u32 id = 0;
        // The user value 99 and the first data byte 'Q' must both come back in the failure notice,
        // which has no socket to identify the attempt by.
        const u32 rc = ExeSocketConnect(&id, &addr, Proc, 0, 99, "Q", 1, 0, 0, 0, 0);
        if (c.immediate) {
            EXPECT_TRUE(rc != 0 && rc != EXE_SOCKET_WOULDBLOCK) << rc;
        }
        // The recorder keeps the notices of both cases, so the second pass waits for two failures
        // in total. An immediate failure must be reported by notice as well as by return code.
        ASSERT_TRUE(rec.WaitFor(0, ++expected)) << c.addr;
        std::lock_guard<std::mutex> g(rec.lock);
        const Seen& last = rec.seen.back();
        EXPECT_EQ(last.code, 0u);
        EXPECT_EQ(last.socket, nullptr);
        EXPECT_EQ(last.user, 99u);
        EXPECT_EQ(last.firstByte, u32('Q'));
    }
    EXPECT_EQ(rec.Count(1), 0);
}

TEST_F(ExeSocketTest, CancellingAConnectedSocketReportsConnected) {
    // The first socket's notice holds the socket thread, so the cancel is
    // queued before the second socket's connect notice.
    PlatWaitable* gate = PlatEventCreate(true, false);
    rec.holdOnConnect = gate;
    int peer1;
    ExeSocket* first = ConnectAndAccept(nullptr, &peer1);
    ASSERT_NE(first, nullptr);
    ExeSockAddr addr = Loopback(port);
    u32 id = 0;
    ExeSocketConnect(&id, &addr, Proc, 0, 5, nullptr, 0, 0, 0, 0, 0);
    // Accepting proves that the connection is already established when the cancel is issued, while
    // its notice is still stuck behind the held thread.
    int peer2 = PlatListenAccept(listener, 10000);
    ASSERT_GE(peer2, 0);
    ExeSocketCancelConnect(Proc, id);
    PlatEventSet(gate);
    ASSERT_TRUE(rec.WaitFor(1, 2));
    // Leaves time for a wrong failure notice to turn up after the two connect notices.
    PlatSleepMs(100);
    EXPECT_EQ(rec.Count(0), 0);
    EXPECT_EQ(rec.Count(1), 2);
    ExeSocket* second = nullptr;
    {
        std::lock_guard<std::mutex> g(rec.lock);
        // ConnectAndAccept saw the first connect notice, so the newest entry belongs to the second
        // socket.
        second = rec.seen.back().socket;
        EXPECT_EQ(rec.seen.back().user, 5u);
    }
    for (ExeSocket* s : {first, second})
        ExeSocketShutdown(s, 1);
    // Both close notices must be in before the sockets are destroyed and before the fixture drops
    // the recorder they are written to.
    ASSERT_TRUE(rec.WaitFor(2, 2));
    ExeSocketDestroy(first);
    ExeSocketDestroy(second);
    PlatSocketClose(peer1);
    PlatSocketClose(peer2);
    PlatWaitableClose(gate);
}

TEST_F(ExeSocketTest, CancellingAPendingConnectFailsIt) {
    // With the listener's queue full, a new connect stays pending.
    std::vector<int> fillers;
    // The fillers are never accepted, so they stay in the listen queue until a connect fails
    // within its limit of 300. If all 64 got through, the queue was not full and the test would
    // prove nothing, hence the assertion below.
    for (int i = 0; i < 64; ++i) {
        int f = PlatSocketConnect(0x0100007F, port, 300);
        if (f < 0)
            break;
        fillers.push_back(f);
    }
    ASSERT_LT(fillers.size(), 64u) << "the listen queue never filled";
    ExeSockAddr addr = Loopback(port);
    u32 id = 0;
    EXPECT_EQ(ExeSocketConnect(&id, &addr, Proc, 0, 8, nullptr, 0, 0, 0, 0, 0), EXE_SOCKET_WOULDBLOCK);
    // Passes 0 instead of the id from the connect call, and the pending connect made with the same
    // procedure must still be found and failed.
    ExeSocketCancelConnect(Proc, 0);
    ASSERT_TRUE(rec.WaitFor(0));
    EXPECT_EQ(rec.First(0).user, 8u);
    EXPECT_EQ(rec.Count(1), 0);
    for (int f : fillers)
        PlatSocketClose(f);
}

TEST_F(ExeSocketTest, IdleSocketThreadWithAClosedSocketUsesNoCpu) {
    int peer;
    ExeSocket* s = ConnectAndAccept(nullptr, &peer);
    ASSERT_NE(s, nullptr);
    PlatSocketClose(peer);
    ASSERT_TRUE(rec.WaitFor(2));
    PlatSleepMs(50);
    // A socket whose peer has closed stays readable for good. Left in the polled set it would wake
    // the thread again and again, so it must be out of the set even though it is not destroyed
    // yet.
    EXPECT_EQ(PlatSockPolledCount(), 0u);
    const uint64_t before = PlatProcessCpuMicros();
    PlatSleepMs(1000);
    const uint64_t used = PlatProcessCpuMicros() - before;
    // The limit is 200000 of the 1000000 microseconds slept, a fifth of one processor, which
    // leaves room for other threads of the process.
    EXPECT_LT(used, 200000u);  // a polling loop would burn the whole second
    ExeSocketDestroy(s);
}
