// The profiler server against tools on loopback: subscriptions, CPU packets
// on the test clock, network snapshots, and tools that misbehave.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/PlatExec.h"
#include "Platform/PlatListen.h"
#include "Platform/PlatSocket.h"
#include "Platform/PlatThread.h"
#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibProfiler.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibProfilerTest {
namespace {

uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::vector<uint8_t> Subscription(uint8_t type, uint8_t subtype, uint32_t interval) {
    std::vector<uint8_t> p(18, 0);
    p[0] = 18;
    p[12] = type;
    p[13] = subtype;
    std::memcpy(&p[14], &interval, 4);
    return p;
}

struct Packet {
    uint32_t size, stamp;
    uint8_t type;
    std::vector<uint8_t> payload;
};

// A tool: connects, sends requests, decodes what came.
struct Tool {
    int sock = -1;
    std::vector<uint8_t> pending;
    // Requests leave at once: the test's clock runs faster than the peer's
    // delayed acknowledgements.
    explicit Tool(uint16_t port) {
        sock = PlatSocketConnect(0x0100007F, port, 2000);
        if (sock >= 0)
            PlatSocketSetNoDelay(sock);
    }
    ~Tool() { PlatSocketClose(sock); }
    void Send(const std::vector<uint8_t>& bytes) { EXPECT_TRUE(PlatSocketSendAll(sock, bytes.data(), bytes.size(), 2000)); }
    // What has come, waiting up to 2 s of real time for `want` packets (the
    // stack may hold small writes back a while).
    std::vector<Packet> Take(size_t want = 0) {
        uint8_t buf[65536];
        std::vector<Packet> out;
        const uint64_t end = PlatSocketNowMs() + (want ? 2000 : 50);
        for (;;) {
            while (pending.size() >= 12 && pending.size() >= Get32(pending.data())) {
                const uint32_t size = Get32(pending.data());
                out.push_back({size, Get32(&pending[4]), pending[8], {pending.begin() + 12, pending.begin() + size}});
                pending.erase(pending.begin(), pending.begin() + size);
            }
            const uint64_t now = PlatSocketNowMs();
            if ((want && out.size() >= want) || now >= end)
                return out;
            if (!PlatSocketWaitReadable(sock, uint32_t(end - now)))
                continue;
            const int n = PlatSocketReceive(sock, buf, sizeof buf, 100);
            if (n <= 0)
                return out;
            pending.insert(pending.end(), buf, buf + n);
        }
    }
};

struct Rig {
    sndlibtest::TestSystem t{sndlibtest::TestOutput::NoSoundNrt};
    uint16_t port = sndlibtest::FreePort();
    Rig() {
        t.system->m_profilerPort = port;
        EXPECT_EQ(t.Init(4, kSndLibInitProfiler), kSndLibOk);
        EXPECT_EQ(t.Update(0), kSndLibOk);  // the first update only stamps the time
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(t.Update(50), kSndLibOk);
    }
};

TEST(SndLibProfiler, ListensOnLoopbackAndSendsCpuOnceASecond) {
    Rig rig;
    uint32_t addr = 0;
    uint16_t port = 0;
    ASSERT_TRUE(PlatSocketLocalAddress(SndLibProfilerListenSocket(), &addr, &port));
    EXPECT_EQ(addr, 0x0100007Fu);
    EXPECT_EQ(port, rig.port);

    Tool tool(rig.port);
    ASSERT_GE(tool.sock, 0);
    rig.Ticks(1);  // accepted
    EXPECT_EQ(SndLibProfilerConnections(), 1);
    tool.Send(Subscription(kSndLibProfilerCpu, 0, 1000));
    rig.Ticks(70);  // 3.5 s
    std::vector<Packet> got = tool.Take(3);
    ASSERT_GE(got.size(), 3u);
    EXPECT_LE(got.size(), 4u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].type, kSndLibProfilerCpu);
        EXPECT_EQ(got[i].size, 24u);
        if (i) {
            EXPECT_GT(got[i].stamp - got[i - 1].stamp, 1000u);
            EXPECT_LE(got[i].stamp - got[i - 1].stamp, 1100u);
        }
    }
    // Interval 0 for the same entry removes it.
    tool.Send(Subscription(kSndLibProfilerCpu, 0, 0));
    rig.Ticks(2);
    tool.Take();
    rig.Ticks(30);
    EXPECT_TRUE(tool.Take().empty());
    // Interval 0 for a new entry: every packet.
    tool.Send(Subscription(kSndLibProfilerCpu, 0, 0));
    rig.Ticks(1);
    tool.Take();
    rig.Ticks(10);
    EXPECT_EQ(SndLibProfilerConnections(), 1);
    EXPECT_EQ(tool.Take(10).size(), 10u);
}

TEST(SndLibProfiler, ThirtyThirdSubscriptionIsIgnored) {
    Rig rig;
    Tool tool(rig.port);
    rig.Ticks(1);
    for (uint8_t k = 0; k < 32; ++k)
        tool.Send(Subscription(7, k, 0));
    tool.Send(Subscription(kSndLibProfilerCpu, 0, 0));
    rig.Ticks(3);
    EXPECT_TRUE(tool.Take().empty());
    EXPECT_EQ(SndLibProfilerConnections(), 1);
}

// A unit feeding two units is listed under each; its inputs once.
TEST(SndLibProfiler, SnapshotListsASharedUnitTwice) {
    Rig rig;
    SndLibSystem* s = rig.t.system;
    SndLibDsp *root = nullptr, *a = nullptr, *b = nullptr, *shared = nullptr, *leaf = nullptr;
    for (SndLibDsp** u : {&root, &a, &b, &shared, &leaf})
        ASSERT_EQ(s->CreateDspByType(kSndLibDspTypeMixer, u), kSndLibOk);
    ASSERT_EQ(root->AddInput(a, nullptr), kSndLibOk);
    ASSERT_EQ(root->AddInput(b, nullptr), kSndLibOk);
    ASSERT_EQ(a->AddInput(shared, nullptr), kSndLibOk);
    ASSERT_EQ(b->AddInput(shared, nullptr), kSndLibOk);
    ASSERT_EQ(shared->AddInput(leaf, nullptr), kSndLibOk);
    ASSERT_EQ(SndLibSystemRunDspCommands(s, true), kSndLibOk);
    std::vector<uint8_t> records;
    ASSERT_EQ(SndLibProfilerSnapshot(root, &records), kSndLibOk);
    ASSERT_EQ(records.size() % kSndLibProfilerRecordSize, 0u);
    std::vector<uint32_t> ids, depths;
    for (size_t i = 0; i < records.size(); i += kSndLibProfilerRecordSize) {
        ids.push_back(Get32(&records[i]));
        depths.push_back(Get32(&records[i + 41]));
        EXPECT_STREQ(reinterpret_cast<const char*>(&records[i + 4]), "SndLib Mixer unit");
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{root->m_serial, a->m_serial, shared->m_serial, leaf->m_serial,
                                          b->m_serial, shared->m_serial}));
    EXPECT_EQ(depths, (std::vector<uint32_t>{0, 1, 2, 3, 1, 2}));
    EXPECT_EQ(Get32(&records[36]), 2u);  // the root's inputs
    // Serials, not addresses.
    EXPECT_NE(root->m_serial, shared->m_serial);
    for (SndLibDsp* u : {root, a, b, shared, leaf})
        u->Release(true);

    // Over the wire: the system's own network, the head first.
    Tool tool(rig.port);
    rig.Ticks(1);
    tool.Send(Subscription(kSndLibProfilerDsp, 0, 0));
    rig.Ticks(2);
    std::vector<Packet> got = tool.Take(1);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().type, kSndLibProfilerDsp);
    EXPECT_EQ(got.back().payload.size() % kSndLibProfilerRecordSize, 0u);
    EXPECT_EQ(Get32(got.back().payload.data()), s->m_dspHead->m_serial);
}

// Bad tools lose their connection; the others are served on.
TEST(SndLibProfiler, MisbehavingToolsAreDropped) {
    Rig rig;
    Tool good(rig.port), huge(rig.port), half(rig.port), wrong(rig.port);
    rig.Ticks(4);
    ASSERT_EQ(SndLibProfilerConnections(), 4);
    good.Send(Subscription(kSndLibProfilerCpu, 0, 0));
    std::vector<uint8_t> h = Subscription(kSndLibProfilerCpu, 0, 0);
    h[0] = h[1] = h[2] = h[3] = 0xFF;  // size 0xFFFFFFFF
    huge.Send(h);
    half.Send({18, 0, 0, 0, 0, 0});  // half a header, then silence
    std::vector<uint8_t> w = Subscription(kSndLibProfilerCpu, 0, 0);
    w.push_back(0);
    w[0] = 19;  // a subscription of the wrong size
    wrong.Send(w);
    rig.Ticks(3);
    EXPECT_EQ(SndLibProfilerConnections(), 2);  // good and half
    EXPECT_GE(good.Take(2).size(), 2u);
    // The rest of the half request arrives later and counts.
    half.Send({0, 0, 0, 0, 0, 0, kSndLibProfilerCpu, 0, 0, 0, 0, 0});
    rig.Ticks(3);
    EXPECT_GE(half.Take(2).size(), 2u);
}

}  // namespace
}  // namespace SndLibProfilerTest

#ifdef TL_TEST_PYTHON
namespace SndLibProfilerTest {
namespace {

// The profiler client of tools/sound against the server on the test clock:
// one subscribes and decodes, one claims an endless request, one stops half
// way through a header.
TEST(SndLibProfiler, OutsideClientsSubscribeAndMisbehave) {
    Rig rig;
    const std::string script = std::string(TL_TEST_SOURCE_DIR) + "/tools/sound/profiler_client.py";
    struct Client {
        const char* mode;
        PlatChild* child = nullptr;
        std::string out;
    };
    Client clients[] = {{"subscribe", nullptr, {}}, {"oversize", nullptr, {}}, {"half", nullptr, {}}};
    for (Client& c : clients) {
        int error = 0;
        c.child = PlatChildStart({TL_TEST_PYTHON, script, std::to_string(rig.port), c.mode, "1.5"}, &error);
        ASSERT_NE(c.child, nullptr) << error;
    }
    // About 2.5 s of real time at 50 ms of engine time per tick.
    for (int i = 0; i < 250; ++i) {
        rig.Ticks(1);
        PlatSleepMs(10);
    }
    for (Client& c : clients) {
        char buf[4096];
        for (long n; (n = PlatChildRead(c.child, PLAT_CHILD_OUTPUT, buf, sizeof buf, 10000)) > 0;)
            c.out.append(buf, size_t(n));
        int code = -1;
        PlatChildWait(c.child, 10000, &code);
        PlatChildClose(c.child);
        EXPECT_EQ(code, 0) << c.mode;
    }
    auto count = [](const std::string& text, const char* what) {
        size_t n = 0;
        for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    EXPECT_GE(count(clients[0].out, "packet 3 24 "), 2u) << clients[0].out;
    EXPECT_GE(count(clients[0].out, "packet 1 "), 2u) << clients[0].out;
    EXPECT_NE(clients[1].out.find("closed"), std::string::npos) << clients[1].out;
    EXPECT_NE(clients[2].out.find("open"), std::string::npos) << clients[2].out;
}

}  // namespace
}  // namespace SndLibProfilerTest
#endif
