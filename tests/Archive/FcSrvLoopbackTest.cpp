// The pool on real sockets and lookups against the loopback test file
// server. A small request side stands in for the file client: it asks for
// every missing file when a server becomes active, checks each file (unpack,
// CRC over content and file id), asks again once for a bad file and drops the
// server at the second failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "Base/compress/CmpIo.h"
#include "Base/rtl/DnsName.h"
#include "Platform/PlatLookup.h"
#include "tests/Archive/FcLoopbackKit.h"
#include "tests/Archive/FcSrvTestKit.h"
#include "tests/Base/os/OsTestInit.h"
#include "tools/fileserver/TestFileServer.h"

using namespace fctest;
using testfs::Fault;
using testfs::HostConfig;
using testfs::TestFileServer;

namespace {

// The pool's callbacks drive it: OnReady asks for what is still missing, OnFile checks and stores
// each answer, and the tests wait on AllReceived, LastReady and Saw. Fill expected and old before
// the pool starts, as OnReady reads them.
struct Requester {
    // Recursive, because OnReady and OnFile call into the pool while holding it, and a callback
    // made from there on the same thread would take it again.
    std::recursive_mutex lock;
    std::map<u32, std::vector<u8>> expected;
    std::map<u32, std::pair<u32, std::vector<u8>>> old;  // file id -> {old id, content}
    std::map<u32, std::vector<u8>> received;
    // Emptied at every ready or loss report, so an answer from an earlier server is turned away
    // unless the file was asked for again.
    std::set<u32> inFlight;
    // Kept across servers: after one failure the file is no longer asked for against its old
    // version.
    std::map<u32, int> failures;
    std::vector<u32> readyPrograms;  // 0 for a loss
    std::vector<std::string> problems;

    // The callbacks are plain function pointers without a user argument, so they find the
    // requester here; Entry sets it, and one requester can be in use at a time.
    static Requester* s;
    static void OnReady(u32 program, u32, u32) {
        std::lock_guard<std::recursive_mutex> g(s->lock);
        s->readyPrograms.push_back(program);
        s->inFlight.clear();
        if (!program)
            return;
        std::vector<FcRequestPair> pairs;
        for (auto& [id, content] : s->expected)
            if (!s->received.count(id)) {
                // The old id is offered only while the file has not failed; 0 asks for it without
                // one. OnFile picks its dictionary by the same test, and the two must agree or
                // unpacking goes wrong.
                auto o = s->old.find(id);
                pairs.push_back({id, o != s->old.end() && !s->failures[id] ? o->second.first : 0});
                s->inFlight.insert(id);
            }
        if (pairs.empty())
            return;
        // Stays set until OnFile finds inFlight empty.
        FcSrvSetBusy(1);
        for (size_t at = 0; at < pairs.size(); at += FC_REQUEST_MAX)
            FcSrvSendRequests(u32(std::min<size_t>(FC_REQUEST_MAX, pairs.size() - at)), &pairs[at]);
    }
    // Returns 0 only for a file that is not in flight; a bad copy still returns 1, since it was
    // handled here by asking again or dropping the server.
    static u32 OnFile(u32 id, u32 checksum, u32 uncompressed, u32 size, void* data) {
        std::lock_guard<std::recursive_mutex> g(s->lock);
        // The block passes to this function, which copies it and frees it before any return.
        std::vector<u8> packed(static_cast<u8*>(data), static_cast<u8*>(data) + size);
        MemFree(data);
        if (!s->inFlight.count(id))
            return 0;  // nobody asked for it (now)
        std::vector<u8> out(uncompressed);
        auto o = s->old.find(id);
        const bool withDict = o != s->old.end() && !s->failures[id];
        const std::vector<u8>* dict = withDict ? &o->second.second : nullptr;
        bool ok = size <= uncompressed &&
                  CmpDecompress(out.data(), uncompressed, packed.data(), size, dict ? dict->data() : nullptr,
                                dict ? u32(dict->size()) : 0);
        if (ok)
            ok = TestFileServer::Checksum(id, out) == checksum;
        if (!ok) {
            // The first bad copy leaves the id in flight and asks for the file again without a
            // dictionary. The second drops the server, and as received still lacks the id, the
            // next OnReady asks for it again.
            if (++s->failures[id] >= 2) {
                FcSrvDropActive();  // a second bad copy: another server
                return 1;
            }
            const FcRequestPair again{id, 0};
            FcSrvSendRequests(1, &again);
            return 1;
        }
        // A mismatch past the checksum is noted but the file still counts as received, so the test
        // fails on problems rather than by running out of time. The comparison must come before
        // the move below.
        if (out != s->expected[id])
            s->problems.push_back("content of " + std::to_string(id));
        s->received[id] = std::move(out);
        s->inFlight.erase(id);
        if (s->inFlight.empty())
            FcSrvSetBusy(0);
        return 1;
    }
    static void OnCancel(u32) {}
    FcSrvClient Entry() {
        s = this;
        return FcSrvClient{OnReady, OnFile, OnCancel};
    }
    bool AllReceived() {
        std::lock_guard<std::recursive_mutex> g(lock);
        // Counts suffice, as only ids taken from expected ever reach received.
        return received.size() == expected.size();
    }
    u32 LastReady() {
        std::lock_guard<std::recursive_mutex> g(lock);
        return readyPrograms.empty() ? ~0u : readyPrograms.back();
    }
    bool Saw(u32 program) {
        std::lock_guard<std::recursive_mutex> g(lock);
        return std::find(readyPrograms.begin(), readyPrograms.end(), program) != readyPrograms.end();
    }
};
Requester* Requester::s = nullptr;

constexpr u32 kProgramA = 0x100A, kProgramB = 0x100B;

class FcSrvLoopback : public ::testing::Test {
protected:
    TestFileServer server;
    Requester requester;
    TempProfile profile;
    u16 primary = 0, alternate = 0;
    bool started = false;

    void SetUp() override { LoopbackSetUp(profile, &primary, &alternate); }
    void TearDown() override {
        // A failed assertion in the set-up ends the test before Start, so the pool is shut down
        // only if it was started, and before the server and the net go away.
        if (started)
            FcSrvShutdown();
        LoopbackTearDown(&server);
    }
    // Adds a host at loopback address last and makes the lookup of slot resolve to it. With
    // onPrimary false it listens on the alternate port alone, so a connection to the primary is
    // refused.
    int Host(u32 slot, u32 last, u32 program, Fault fault, int infoDelay, bool onPrimary = true,
             bool once = false) {
        HostConfig h;
        h.once = once;
        h.addr = Loopback(last);
        if (onPrimary)
            h.ports.push_back(primary);
        h.ports.push_back(alternate);
        h.programId = program;
        h.fault = fault;
        h.infoDelayMs = infoDelay;
        const int index = server.AddHost(h);
        EXPECT_GE(index, 0);
        MapSlot(slot, h.addr);
        return index;
    }
    void AddFile(u32 id, std::vector<u8> content) {
        requester.expected[id] = content;
        server.AddFile(id, std::move(content));
    }
    // Files and hosts go in first; the server starts before the pool, so that the first connection
    // finds it listening.
    void Start() {
        server.Start();
        const FcSrvClient entry = requester.Entry();
        FcSrvStart(0, &entry);
        started = true;
    }
    template <class Done, class Adv>
    bool Until(Done done, Adv advance, int seconds = 90) {
        return PollUntil(done, advance, seconds);
    }
    // Leaves the fake clock still, so no retry or silence limit comes due while waiting.
    template <class Done>
    bool Until(Done done) {
        return Until(done, [] { return false; });
    }
};

}  // namespace

TEST_F(FcSrvLoopback, DownloadsFilesThroughTheStatesWithAGrowingWindow) {
    const int a = Host(1, 2, kProgramA, Fault::kNone, testfs::kInfoManual);
    // 0x3005 differs from its old version 0x3001 in one byte of every 997, 301 in all.
    std::vector<u8> big = Content(300000, 1), changed = big;
    for (size_t i = 0; i < changed.size(); i += 997)
        changed[i] ^= 0x20;
    AddFile(0x3005, changed);
    requester.old[0x3005] = {0x3001, big};
    server.AddOldVersion(0x3001, big);
    AddFile(0x3006, Content(70000, 2));
    AddFile(0x3007, Content(1, 3));
    // Noise that hardly packs, unlike the long runs that Content makes.
    std::vector<u8> noise(200000);
    u32 x = 0x9E3779B9;
    for (u8& byte : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = u8(x);
    }
    AddFile(0x3008, noise);

    // With lookups held the pool has no address to connect to, so status 0 is certain to be seen;
    // the manually released info then does the same for status 1.
    PlatLookupTestHold(true);
    Start();
    EXPECT_EQ(FcSrvStatus(), 0u);
    PlatLookupTestHold(false);
    ASSERT_TRUE(Until([&] { return FcSrvStatus() == 1 && !server.Log(a).connectData.empty(); }));
    EXPECT_EQ(FcSrvStatus(), 1u);
    server.ReleaseInfo(a);
    ASSERT_TRUE(Until([&] { return requester.AllReceived(); }));
    EXPECT_EQ(FcSrvStatus(), 2u);
    EXPECT_TRUE(requester.problems.empty());

    const testfs::HostLog log = server.Log(a);
    const std::vector<u8> prefix = {1, 0, 0, 0, 0, 0xF1, 0, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(log.connectData.size(), 1u);
    EXPECT_EQ(log.connectData[0], prefix);
    EXPECT_EQ(log.badPrefix, 0);
    EXPECT_TRUE(log.clientErrors.empty()) << log.clientErrors[0];
    EXPECT_EQ(log.compressedAgainstOld, 1u);
    EXPECT_GT(log.maxFrame, 1460u);
    // Every answer came at once on the fake clock: the window doubled once.
    EXPECT_EQ(log.windows, std::vector<u32>{32768});
    EXPECT_LE(log.maxOutstanding, 32768u);
    EXPECT_GT(log.sequenceSteps, 4);

    FcTransferRecord t{};
    FcSrvGetTransfer(&t);
    EXPECT_EQ(t.size, 0u);
    EXPECT_GT(t.total, 0u);
}

TEST_F(FcSrvLoopback, ARefusedPortIsFollowedByTheOtherAndWrittenBack) {
    const int a = Host(1, 2, kProgramA, Fault::kNone, 0, /*onPrimary=*/false);
    AddFile(0x3000, Content(5000, 1));
    Start();
    // While no server is active the clock moves five seconds per round, which brings the retry on
    // the other port due.
    ASSERT_TRUE(Until([&] { return FcSrvStatus() == 2; }, [&] { return FcSrvStatus() != 2; }));
    EXPECT_EQ(FcGetPort(), alternate);
    ASSERT_TRUE(Until([&] { return requester.AllReceived(); }));
    for (int tick = 0; tick < 17; ++tick)
        FcSrvTimer();
    EXPECT_EQ(profile.Read(), alternate);
    const testfs::HostLog log = server.Log(a);
    EXPECT_EQ(log.accepted.count(primary), 0u);
    EXPECT_EQ(log.accepted.at(alternate), 1);
}

// A file named for delay goes after those asked for later, and still comes.
TEST_F(FcSrvLoopback, DelayedFilesComeAfterTheOthers) {
    HostConfig h;
    h.addr = Loopback(2);
    h.ports = {primary, alternate};
    h.programId = kProgramA;
    h.delayedIds = {0x3000};
    h.delayMs = 400;
    const int a = server.AddHost(h);
    ASSERT_GE(a, 0);
    MapSlot(1, h.addr);
    AddFile(0x3000, Content(100, 1));
    AddFile(0x3001, Content(100, 2));
    Start();
    ASSERT_TRUE(Until([&] { return requester.AllReceived(); }));
    EXPECT_TRUE(requester.problems.empty());
    const testfs::HostLog log = server.Log(a);
    ASSERT_FALSE(log.requests.empty());
    EXPECT_EQ(log.requests[0].first, 0x3000u) << "asked for first";
    EXPECT_EQ(log.filesSent, (std::vector<uint32_t>{0x3001, 0x3000}));
}

// A held file waits for its release however long that takes; the host's
// notes meanwhile keep the busy client from dropping it for silence.
TEST_F(FcSrvLoopback, HeldFilesWaitForTheReleaseOnAKeptConnection) {
    HostConfig h;
    h.addr = Loopback(2);
    h.ports = {primary, alternate};
    h.programId = kProgramA;
    h.delayedIds = {0x3000};
    // Shared with the copy the server holds, so the store below releases the file on the running
    // host.
    h.holdDelayed = std::make_shared<std::atomic<bool>>(true);
    h.noteEveryMs = 20;
    const int a = server.AddHost(h);
    ASSERT_GE(a, 0);
    MapSlot(1, h.addr);
    AddFile(0x3000, Content(100, 1));
    AddFile(0x3001, Content(100, 2));
    Start();
    const auto has = [&](u32 id) {
        std::lock_guard<std::recursive_mutex> g(requester.lock);
        return requester.received.count(id) != 0;
    };
    ASSERT_TRUE(Until([&] { return has(0x3001); }));
    // Six times ten seconds of the client's clock, twice its busy silence.
    for (int step = 0; step < 6; ++step) {
        // Each jump waits in real time for a fresh note, so that no two jumps follow each other
        // without traffic between them.
        const int notes = server.Log(a).notesSent;
        ASSERT_TRUE(Until([&] { return server.Log(a).notesSent > notes; }));
        Advance(10000);
        FcSrvTimer();
    }
    EXPECT_FALSE(has(0x3000));
    EXPECT_EQ(FcSrvStatus(), 2u);
    h.holdDelayed->store(false);
    ASSERT_TRUE(Until([&] { return requester.AllReceived(); }));
    EXPECT_TRUE(requester.problems.empty());
    const testfs::HostLog log = server.Log(a);
    int connections = 0;
    for (const auto& [port, n] : log.accepted)
        connections += n;
    // A single connection over both ports shows that the client did not drop the host and come
    // back.
    EXPECT_EQ(connections, 1);
    EXPECT_EQ(log.filesSent, (std::vector<uint32_t>{0x3001, 0x3000}));
}

class FcSrvFault : public FcSrvLoopback, public ::testing::WithParamInterface<Fault> {};

// Host A misbehaves once it is active (or before) and then refuses
// connections; host B, announced only afterwards, must take over and
// deliver every file intact.
TEST_P(FcSrvFault, DropsTheServerAndSelectsAnother) {
    const Fault fault = GetParam();
    const int a = Host(1, 2, kProgramA, fault, 0, true, /*once=*/true);
    const int b = Host(2, 3, kProgramB, Fault::kNone, testfs::kInfoManual);
    AddFile(0x3000, Content(60000, 1));
    AddFile(0x3001, Content(5000, 2));
    AddFile(0x3002, Content(100, 3));
    // With these two faults A does not become ready, so the test waits for its connect data
    // instead of a ready report.
    const bool neverReady = fault == Fault::kCloseBeforeInfo || fault == Fault::kSilence;
    // One bad checksum is cured by the second request, so A stays; two in a row make the requester
    // drop it.
    const bool keepsA = fault == Fault::kBadChecksumOnce;
    Start();
    ASSERT_TRUE(Until([&] {
        return neverReady ? !server.Log(a).connectData.empty() : requester.Saw(kProgramA);
    }));
    server.ReleaseInfo(b);
    if (neverReady) {
        // B answers while A stays mute: let its answer arrive before the fake
        // clock moves, or a busy machine makes B look slow.
        Until([&] { return FcSrvStatus() == 2; }, [] { return false; }, 20);
    }
    const u32 want = keepsA ? kProgramA : kProgramB;
    // LastReady is asked as well, because every file could be in before A is dropped.
    ASSERT_TRUE(Until([&] { return requester.AllReceived() && requester.LastReady() == want; },
                      [&] {
                          // Only a server that stays silent needs time to pass while active.
                          return FcSrvStatus() != 2 ||
                                 (fault == Fault::kSilentAfterInfo && requester.LastReady() == kProgramA);
                      }))
        << "last ready " << requester.LastReady();
    EXPECT_EQ(FcSrvStatus(), 2u);
    EXPECT_TRUE(requester.problems.empty());
    if (!neverReady && !keepsA) {
        // A's loss was reported before B took over.
        std::lock_guard<std::recursive_mutex> g(requester.lock);
        // Looks at the report right after A's first: for A, its loss and then B the list is
        // 0x100A, 0, 0x100B.
        auto it = std::find(requester.readyPrograms.begin(), requester.readyPrograms.end(), kProgramA);
        ASSERT_NE(it, requester.readyPrograms.end());
        ASSERT_NE(it + 1, requester.readyPrograms.end());
        EXPECT_EQ(*(it + 1), 0u);
    }
    EXPECT_TRUE(server.Log(b).clientErrors.empty());
}

INSTANTIATE_TEST_SUITE_P(Switches, FcSrvFault,
                         ::testing::Values(Fault::kWrongSequence, Fault::kBadLength, Fault::kEmptyData,
                                           Fault::kDataPastSize, Fault::kSecondHeader, Fault::kUnrequestedId,
                                           Fault::kDuplicateFile, Fault::kBadChecksumOnce,
                                           Fault::kBadChecksumTwice, Fault::kDisconnect,
                                           Fault::kCloseBeforeInfo, Fault::kSilence, Fault::kSilentAfterInfo),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             // gtest takes only letters, digits and underscores in a parameter
                             // name, so other characters of the fault's name are left out.
                             std::string name;
                             for (const char* p = testfs::FaultName(info.param); *p; ++p)
                                 if (std::isalnum(u8(*p)))
                                     name += *p;
                             return name;
                         });
