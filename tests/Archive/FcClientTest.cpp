// The file client end to end against the loopback test file server, with a
// real archive: requests by base id, shared entries, completion barriers,
// deltas, refetches, lost servers, parking and refused dependency lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Archive/Dn.h"
#include "Archive/DnProgress.h"
#include "Archive/FcInternal.h"
#include "Base/os/OsStr.h"
#include "tests/Archive/ExeFileTestKit.h"
#include "tests/Archive/FcLoopbackKit.h"
#include "tests/Base/os/OsTempDir.h"

using namespace fctest;
using testfs::Fault;
using testfs::HostConfig;
using testfs::TestFileServer;

namespace {

constexpr u32 kListFile = 0x1101;  // file id of the dependency list

std::mutex g_barrierLock;
std::vector<u32> g_barriers;
// The test's own requests only: the client's internal ones have their own owner.
void RecordBarrier(EvtContext*, PropContext* owner, u32 id) {
    if (owner)
        return;
    std::lock_guard<std::mutex> g(g_barrierLock);
    g_barriers.push_back(id);
}
bool Passed(u32 id) {
    std::lock_guard<std::mutex> g(g_barrierLock);
    return std::count(g_barriers.begin(), g_barriers.end(), id) == 1;
}

class FcClient : public ::testing::Test {
protected:
    TestFileServer server;
    TempProfile profile;
    OsTempDir dir;
    ExeFileArchive* archive = nullptr;
    bool started = false;
    u16 primary = 0, alternate = 0;

    void SetUp() override {
        LoopbackSetUp(profile, &primary, &alternate);
        {
            std::lock_guard<std::mutex> g(g_barrierLock);
            g_barriers.clear();
        }
        FcTestSetBarrier(RecordBarrier);
        u32 error = 0;
        archive = ExeFileArchiveOpen(OsUtf8ToWide(dir.Path() + "/data.arc").c_str(), EXE_FILE_OPEN_WRITE,
                                     &error, nullptr);
        ASSERT_TRUE(archive);
    }
    void TearDown() override {
        if (started)
            FcShutdown();
        LoopbackTearDown(&server);
        FcTestSetBarrier(nullptr);
        if (archive) {
            for (int i = 0; i < 30000 && !ExeFileArchiveIsIdle(archive); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ExeFileArchiveRelease(archive);
            EXPECT_TRUE(WaitFileClosed(dir.Path() + "/data.arc"));
        }
    }

    int Host(u32 slot, Fault fault = Fault::kNone, int infoDelay = 0, bool once = false) {
        HostConfig h;
        h.addr = Loopback(slot + 1);
        h.ports = {primary, alternate};
        h.dependencyId = kListFile;
        h.programId = 0x5C000;
        h.fault = fault;
        h.infoDelayMs = infoDelay;
        h.once = once;
        const int index = server.AddHost(h);
        EXPECT_GE(index, 0);
        MapSlot(slot, h.addr);
        return index;
    }
    // Records {file id, base id, dependencies...}.
    static std::vector<u8> List(const std::vector<std::vector<u32>>& records) {
        std::vector<u32> words{0};
        for (const auto& r : records) {
            words.insert(words.end(), r.begin(), r.end());
            words.push_back(0);
        }
        std::vector<u8> out(words.size() * 4);
        std::memcpy(out.data(), words.data(), out.size());
        return out;
    }
    void Put(u32 id, const std::vector<u8>& data) {
        u32 token = 0;
        ExeFileStreamWrite(archive, id, 0, data.data(), u32(data.size()), 0, &token);
        ExeFileStreamRelease(archive, id, 0, &token);
    }
    // The list already in the archive, so that no server has to send it.
    void InstallList(const std::vector<u8>& list) {
        Put(kListFile, list);
        ExeFileAlias(archive, FcBaseDependencies, kListFile);
    }
    std::vector<u8> Get(u32 id, u32 stream = 0) {
        if (!ExeFileHasStream(archive, id, stream))
            return {};
        u32 token = 0;
        EXPECT_TRUE(ExeFileStreamOpen(archive, id, stream, EXE_FILE_OPEN_READ, &token));
        u32 size = 0;
        auto* p = static_cast<const u8*>(ExeFileStreamLock(archive, id, stream, &size));
        std::vector<u8> out(p, p + size);
        ExeFileUnlock(p);
        ExeFileStreamRelease(archive, id, stream, &token);
        return out;
    }
    std::pair<u32, u32> Range(u32 id) {
        u32 lo = 0, hi = 0;
        if (!ExeFileGetIdRange(archive, id, &lo, &hi))
            return {0, 0};
        return {lo, hi};
    }
    void Start() {
        server.Start();
        FcInitialize(archive, 0);
        started = true;
    }
    void Restart() {
        FcShutdown();
        FcInitialize(archive, 0);
    }
    int Requests(int host, u32 fileId) {
        const auto log = server.Log(host);
        return int(std::count_if(log.requests.begin(), log.requests.end(),
                                 [&](auto& r) { return r.first == fileId; }));
    }
    // Lets the fake clock run while no server is active.
    template <class Done>
    bool Until(Done done) {
        return PollUntil(done, [] { return FcSrvStatus() != 2; });
    }
    // The clock stands still: a first server that answers at once is taken
    // at once, whatever the others do.
    template <class Done>
    bool UntilFirst(Done done) {
        return PollUntil(done, [] { return false; });
    }
    // n files 0x6000 + i with bases 0x2000 + i, in the archive's list.
    std::vector<u32> ManyFiles(u32 n) {
        std::vector<std::vector<u32>> records;
        std::vector<u32> bases;
        for (u32 i = 0; i < n; ++i) {
            records.push_back({0x6000 + i, 0x2000 + i});
            bases.push_back(0x2000 + i);
        }
        InstallList(List(records));
        return bases;
    }
};

TEST_F(FcClient, ABaseIdIsFetchedWithItsDependenciesAliasedAndSharedBetweenRequests) {
    const int a = Host(1);
    std::vector<u8> texture = Content(3000, 2);
    std::memcpy(texture.data(), "ATTX", 4);
    server.AddFile(kListFile, List({{0x5000, 0x2000, 0x2100}, {0x5001, 0x2100}}));
    server.AddFile(0x5000, Content(70000, 1));
    server.AddFile(0x5001, texture);
    Start();
    const u32 base = 0x2000;
    const u32 first = FcRequestFiles(&base, 1, FC_PRIORITY_NORMAL);
    const u32 second = FcRequestFiles(&base, 1, FC_PRIORITY_HIGH);
    EXPECT_NE(first, second);
    ASSERT_TRUE(Until([&] { return Passed(first) && Passed(second); }));
    EXPECT_EQ(FcRequestStatus(first), FC_STATUS_DONE);

    EXPECT_EQ(Range(0x2000), std::make_pair(0x2000u, 0x5000u));
    EXPECT_EQ(Range(0x2100), std::make_pair(0x2100u, 0x5001u));
    EXPECT_EQ(Get(0x2000), Content(70000, 1));
    EXPECT_EQ(Get(0x2100), texture);
    EXPECT_EQ(Requests(a, 0x5000), 1);
    EXPECT_EQ(Requests(a, 0x5001), 1);
    EXPECT_EQ(Requests(a, kListFile), 1);
    // The dependency came first.
    const auto sent = server.Log(a).filesSent;
    EXPECT_LT(std::find(sent.begin(), sent.end(), 0x5001u), std::find(sent.begin(), sent.end(), 0x5000u));
    TArray<DnBloatCall> calls;
    DnTakeBloatCalls(&calls);
    ASSERT_EQ(calls.Count(), 1u);
    EXPECT_EQ(calls[0].kind, u32(DN_KIND_MAP_TEXTURE));

    FcStatusRecord status{};
    EXPECT_EQ(FcGetStatus(&status), FC_STATUS_DONE);
    EXPECT_EQ(status.filesRequested, status.filesDone);
    EXPECT_EQ(status.filesRequested, status.entriesReleased);
    EXPECT_EQ(status.waiting, 0u);

    // Held now: done without traffic.
    const u32 again = FcRequestFiles(&base, 1, FC_PRIORITY_NORMAL);
    ASSERT_TRUE(Until([&] { return Passed(again); }));
    EXPECT_EQ(Requests(a, 0x5000), 1);
}

// The message-of-the-day profile (10) among the start files, as the start-up
// download asks for them: fetched with the rest, or, when the login layer
// already wrote it, kept without traffic. The list naming it used to be
// refused over and over and the start files never came.
class FcClientProfile : public FcClient, public ::testing::WithParamInterface<bool> {};

TEST_P(FcClientProfile, TheMessageOfTheDayProfileAsAStartFile) {
    const bool held = GetParam();
    if (held)
        Put(10, Content(40, 9));
    const int a = Host(1);
    server.AddFile(kListFile, List({{10, 10}, {0x5000, 0x2000}}));
    server.AddFile(10, Content(300, 8));
    server.AddFile(0x5000, Content(100, 1));
    Start();
    const u32 start[] = {0x2000, 10};
    const u32 id = FcRequestFiles(start, 2, FC_PRIORITY_HIGH);
    ASSERT_TRUE(Until([&] { return Passed(id); }));
    EXPECT_EQ(FcDepCount(), 2u);
    EXPECT_EQ(Get(10), held ? Content(40, 9) : Content(300, 8));
    EXPECT_EQ(Get(0x2000), Content(100, 1));
    EXPECT_EQ(Requests(a, 10), held ? 0 : 1);
    // Asked for again later, as the message-of-the-day screen may: held.
    const u32 base = 10;
    const u32 again = FcRequestFiles(&base, 1, FC_PRIORITY_NORMAL);
    ASSERT_TRUE(Until([&] { return Passed(again); }));
    EXPECT_EQ(Requests(a, 10), held ? 0 : 1);
    FcStatusRecord status{};
    EXPECT_EQ(FcGetStatus(&status), FC_STATUS_DONE);
    EXPECT_EQ(status.filesRequested, status.filesDone);
}

INSTANTIATE_TEST_SUITE_P(Archive, FcClientProfile, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AlreadyHeld" : "Fetched");
                         });

TEST_F(FcClient, ADeltaKeepsTheOldVersionUnderItsOldVersionIds) {
    const int a = Host(1);
    const std::vector<u8> old = Content(200000, 3);
    std::vector<u8> changed = old;
    for (size_t i = 0; i < changed.size(); i += 1001)
        changed[i] ^= 0x11;
    Put(0x3001, old);
    ASSERT_TRUE(ExeFileAlias(archive, 0x3000, 0x3001));
    InstallList(List({{0x3005, 0x3000}}));
    server.AddFile(0x3005, changed);
    server.AddOldVersion(0x3001, old);
    Start();
    const u32 base = 0x3000;
    const u32 id = FcRequestFiles(&base, 1, FC_PRIORITY_NORMAL);
    ASSERT_TRUE(Until([&] { return Passed(id); }));
    const auto log = server.Log(a);
    ASSERT_EQ(log.requests.size(), 1u);
    EXPECT_EQ(log.requests[0], std::make_pair(0x3005u, 0x3001u));
    EXPECT_EQ(log.compressedAgainstOld, 1u);
    EXPECT_EQ(Range(0x3000), std::make_pair(0x3000u, 0x3005u));
    EXPECT_EQ(Get(0x3000), changed);
    EXPECT_EQ(Get(0x80003001), old);
    EXPECT_EQ(Get(0x80003000), old);
    EXPECT_FALSE(ExeFileHasStream(archive, 0x3001, 0));
}

// A file that arrives corrupt is asked for again without dictionary; the
// second corrupt copy drops the server and another one delivers it.
TEST_F(FcClient, TwoBadChecksumsDropTheServer) {
    const int a = Host(1, Fault::kBadChecksumTwice, 0, /*once=*/true);
    const int b = Host(2, Fault::kNone, testfs::kInfoManual);
    InstallList(List({{0x5000, 0x2000}}));
    server.AddFile(0x5000, Content(40000, 4));
    Start();
    const u32 base = 0x2000;
    const u32 id = FcRequestFiles(&base, 1, FC_PRIORITY_NORMAL);
    ASSERT_TRUE(UntilFirst([&] { return Requests(a, 0x5000) == 2 && server.Log(a).filesSent.size() == 2; }));
    server.ReleaseInfo(b);
    ASSERT_TRUE(Until([&] { return Passed(id); }));
    EXPECT_EQ(Get(0x2000), Content(40000, 4));
    EXPECT_EQ(Requests(b, 0x5000), 1);
    EXPECT_EQ(server.Log(b).requests[0].second, 0u);
}

TEST_F(FcClient, FilesOfALostServerAreRequestedFromTheNext) {
    const int a = Host(1, Fault::kDisconnect, 0, /*once=*/true);
    const int b = Host(2, Fault::kNone, testfs::kInfoManual);
    InstallList(List({{0x5000, 0x2000}, {0x5001, 0x2001}, {0x5002, 0x2002}}));
    for (u32 i = 0; i < 3; ++i)
        server.AddFile(0x5000 + i, Content(60000, 10 + i));
    Start();
    const u32 bases[] = {0x2000, 0x2001, 0x2002};
    const u32 id = FcRequestFiles(bases, 3, FC_PRIORITY_NORMAL);
    ASSERT_TRUE(UntilFirst([&] { return server.Log(a).requests.size() == 3; }));
    server.ReleaseInfo(b);
    ASSERT_TRUE(Until([&] { return Passed(id); }));
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(Get(0x2000 + i), Content(60000, 10 + i));
        EXPECT_EQ(Requests(b, 0x5000 + i), 1) << i;
    }
}

// Against a server that never sends, the pump stops at 32 files in flight,
// in frames of 16; a cancel clears the batch and tells the server.
TEST_F(FcClient, AtMost32FilesAreInFlight) {
    const int a = Host(1, Fault::kSilentAfterInfo);
    const std::vector<u32> bases = ManyFiles(40);
    Start();
    const u32 id = FcRequestFiles(bases.data(), u32(bases.size()), FC_PRIORITY_NORMAL);
    ASSERT_TRUE(Until([&] { return server.Log(a).requests.size() >= 32; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    FcStoreNow();
    const auto log = server.Log(a);
    EXPECT_EQ(log.requests.size(), 32u);
    EXPECT_EQ(log.requestFrames, 2);
    EXPECT_EQ(FcRequestStatus(id), FC_STATUS_ACTIVE);
    FcCancelRequest(id);
    EXPECT_EQ(FcRequestStatus(id), FC_STATUS_DONE);
    ASSERT_TRUE(Until([&] { return server.Log(a).cancels == 1; }));
}

// The server answers a cancel with the file it is still sending: that one
// completes, the rest leave flight, and the counters still balance.
TEST_F(FcClient, AnAnsweredCancelLeavesTheCountersBalanced) {
    const int a = Host(1);
    const std::vector<u32> bases = ManyFiles(8);
    for (u32 i = 0; i < 8; ++i)
        server.AddFile(0x6000 + i, Content(200000, 20 + i));
    Start();
    const u32 id = FcRequestFiles(bases.data(), u32(bases.size()), FC_PRIORITY_NORMAL);
    ASSERT_TRUE(Until([&] { return server.Log(a).requests.size() == 8; }));
    FcCancelRequest(id);
    FcStatusRecord status{};
    ASSERT_TRUE(Until([&] { return server.Log(a).cancels == 1 && FcGetStatus(&status) == FC_STATUS_DONE; }));
    EXPECT_EQ(status.filesRequested, status.filesDone);
    EXPECT_EQ(status.filesRequested, status.entriesReleased);
    const auto log = server.Log(a);
    EXPECT_TRUE(log.clientErrors.empty());
    EXPECT_EQ(log.accepted.at(primary), 1);
}

// With 20 files in flight only 12 places are free: no request frame starts.
TEST_F(FcClient, NoRequestFrameStartsWithFewerThan16PlacesFree) {
    const int a = Host(1, Fault::kSilentAfterInfo);
    const std::vector<u32> bases = ManyFiles(40);
    Start();
    FcRequestFiles(bases.data(), 20, FC_PRIORITY_NORMAL);
    ASSERT_TRUE(Until([&] { return server.Log(a).requests.size() >= 20; }));
    FcRequestFiles(bases.data() + 20, 20, FC_PRIORITY_NORMAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    FcStoreNow();
    const auto log = server.Log(a);
    EXPECT_EQ(log.requests.size(), 20u);
    EXPECT_EQ(log.requestFrames, 2);
}

// Files the server must not send are refused with the connection, never
// stored, and the files come intact from the next server.
class FcClientFault : public FcClient, public ::testing::WithParamInterface<Fault> {};

TEST_P(FcClientFault, ServerFaultsDropTheServerAndNothingIsLost) {
    const int a = Host(1, GetParam(), 0, /*once=*/true);
    const int b = Host(2, Fault::kNone, testfs::kInfoManual);
    InstallList(List({{0x5000, 0x2000}, {0x5001, 0x2001}}));
    server.AddFile(0x5000, Content(30000, 8));
    server.AddFile(0x5001, Content(5000, 9));
    Start();
    const u32 bases[] = {0x2000, 0x2001};
    const u32 id = FcRequestFiles(bases, 2, FC_PRIORITY_NORMAL);
    ASSERT_TRUE(UntilFirst([&] { return !server.Log(a).requests.empty(); }));
    server.ReleaseInfo(b);
    ASSERT_TRUE(Until([&] { return Passed(id); }));
    EXPECT_EQ(Get(0x2000), Content(30000, 8));
    EXPECT_EQ(Get(0x2001), Content(5000, 9));
    EXPECT_FALSE(ExeFileHasStream(archive, 0x7FFF0001, 0));
    EXPECT_FALSE(server.Log(b).requests.empty());  // A was dropped
    FcStatusRecord status{};
    EXPECT_EQ(FcGetStatus(&status), FC_STATUS_DONE);
    EXPECT_EQ(status.filesRequested, status.entriesReleased);
}

INSTANTIATE_TEST_SUITE_P(Faults, FcClientFault,
                         ::testing::Values(Fault::kDuplicateFile, Fault::kUnrequestedId, Fault::kSizeBelowPacked),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             std::string name;
                             for (const char* p = testfs::FaultName(info.param); *p; ++p)
                                 if (std::isalnum(u8(*p)))
                                     name += *p;
                             return name;
                         });

TEST_F(FcClient, AParkedFileSurvivesARestartWithoutTraffic) {
    const int a = Host(1);
    InstallList(List({{0x5000, 0x2000}}));
    server.AddFile(0x5000, Content(50000, 5));
    Start();
    FcSetMode(2);  // normal priority is parked on arrival
    const u32 base = 0x2000;
    const u32 id = FcRequestFiles(&base, 1, FC_PRIORITY_NORMAL);
    ASSERT_TRUE(Until([&] { return ExeFileHasStream(archive, 0x5000, 255); }));
    EXPECT_FALSE(Passed(id));
    const std::vector<u8> parked = Get(0x5000, 255);
    ASSERT_GE(parked.size(), 13u);
    u32 trailer[3];
    std::memcpy(trailer, parked.data() + parked.size() - 12, 12);
    EXPECT_EQ(trailer[0], TestFileServer::Checksum(0x5000, Content(50000, 5)));
    EXPECT_EQ(trailer[1], 50000u);
    EXPECT_EQ(parked.size() % 4, 0u);

    Restart();
    const u32 again = FcRequestFiles(&base, 1, FC_PRIORITY_NORMAL);
    ASSERT_TRUE(Until([&] { return Passed(again); }));
    EXPECT_EQ(Requests(a, 0x5000), 1);
    EXPECT_EQ(Get(0x2000), Content(50000, 5));
    EXPECT_FALSE(ExeFileHasStream(archive, 0x5000, 255));
}

// A new list that arrives as a delta of the old one: what it drops is
// deleted, what it moves to a new version is set aside for the delta.
TEST_F(FcClient, ANewListDeletesDroppedFilesAndSetsOutdatedOnesAside) {
    const int a = Host(1);
    const std::vector<u8> oldList = List({{0x4100, 0x4000}, {0x5000, 0x2000}});
    Put(0x1100, oldList);
    ASSERT_TRUE(ExeFileAlias(archive, FcBaseDependencies, 0x1100));
    Put(0x4100, Content(100, 1));
    ASSERT_TRUE(ExeFileAlias(archive, 0x4000, 0x4100));
    Put(0x5000, Content(100, 2));
    ASSERT_TRUE(ExeFileAlias(archive, 0x2000, 0x5000));
    server.AddFile(kListFile, List({{0x5002, 0x2000}, {0x5003, 0x2003}}));
    server.AddOldVersion(0x1100, oldList);
    server.AddFile(0x5003, Content(100, 3));
    Start();
    const u32 base = 0x2003;
    const u32 id = FcRequestFiles(&base, 1, FC_PRIORITY_NORMAL);
    ASSERT_TRUE(Until([&] { return Passed(id); }));
    const auto log = server.Log(a);
    ASSERT_FALSE(log.requests.empty());
    EXPECT_EQ(log.requests[0], std::make_pair(kListFile, 0x1100u));
    EXPECT_EQ(log.compressedAgainstOld, 1u);
    EXPECT_EQ(FcDepCount(), 2u);
    for (u32 gone : {0x4000u, 0x4100u, 0x80004000u, 0x80004100u, 0x2000u, 0x5000u})
        EXPECT_FALSE(ExeFileHasStream(archive, gone, 0)) << std::hex << gone;
    EXPECT_EQ(Get(0x80005000), Content(100, 2));
    EXPECT_EQ(Range(FcBaseDependencies), std::make_pair(FcBaseDependencies, kListFile));
    EXPECT_EQ(Get(0x2003), Content(100, 3));
}

// A list the client must not follow is refused whole: nothing of it is
// stored, the server is dropped and the list deleted to be fetched again.
TEST_F(FcClient, ARefusedDependencyListStoresNothing) {
    const int a = Host(1);
    server.AddFile(kListFile, List({{0x5000, 0x2000, 0x2100}, {0x5001, 0x2100, 0x2000}}));
    server.AddFile(0x5000, Content(100, 6));
    server.AddFile(0x5001, Content(100, 7));
    Start();
    const u32 base = 0x2000;
    const u32 id = FcRequestFiles(&base, 1, FC_PRIORITY_NORMAL);
    ASSERT_TRUE(Until([&] { return !server.Log(a).filesSent.empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    FcStoreNow();
    EXPECT_FALSE(Passed(id));
    EXPECT_EQ(FcDepCount(), 0u);
    EXPECT_EQ(Requests(a, 0x5000) + Requests(a, 0x5001), 0);
    EXPECT_FALSE(ExeFileHasStream(archive, kListFile, 0));
    EXPECT_FALSE(ExeFileHasStream(archive, 0x5000, 0));
    FcStatusRecord status{};
    FcGetStatus(&status);
    EXPECT_EQ(status.waiting, 1u);
}

// Every server may hand out the same bad list: after the third copy the
// client stops asking, and requests that need the list fail instead of
// waiting without end (the start-up download then shows its error).
TEST_F(FcClient, ARefusedListIsGivenUpAfterThreeCopies) {
    const int a = Host(1);
    server.AddFile(kListFile, List({{0x5000, 0x2000}, {0x5001, 2}}));
    server.AddFile(0x5000, Content(100, 6));
    Start();
    const u32 base = 0x2000;
    const u32 id = FcRequestFiles(&base, 1, FC_PRIORITY_HIGH);
    ASSERT_TRUE(Until([&] { return FcRequestStatus(id) == FC_STATUS_NO_SERVER; }));
    FcStatusRecord status{};
    EXPECT_EQ(FcGetStatus(&status), FC_STATUS_NO_SERVER);
    EXPECT_EQ(status.waiting, 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Requests(a, kListFile), 3);
    EXPECT_EQ(Requests(a, 0x5000), 0);
    EXPECT_EQ(FcDepCount(), 0u);
    EXPECT_FALSE(ExeFileHasStream(archive, kListFile, 0));
    EXPECT_FALSE(Passed(id));
}

// Requests collected while the interface asks for it leave as one.
TEST_F(FcClient, CollectedRequestsLeaveAsOne) {
    const int a = Host(1, Fault::kSilentAfterInfo);
    InstallList(List({{0x5000, 0x2000}, {0x5001, 0x2001}, {0x5002, 0x2002}}));
    Start();
    DnSetEnabled(1);
    DnSetCollectState(2);
    for (u32 i = 0; i < 3; ++i) {
        const u32 base = 0x2000 + i;
        DnRequestFiles(1, &base, DN_TRACK_B);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.Log(a).requestFrames, 0);
    DnSetCollectState(0);
    ASSERT_TRUE(Until([&] { return server.Log(a).requests.size() == 3; }));
    EXPECT_EQ(server.Log(a).requestFrames, 1);
    DnCancelAll();
    DnReset();
}

int g_doneRuns = 0;
void OnDone() {
    ++g_doneRuns;
}

TEST_F(FcClient, DoneCallbacksRunFromThePollOnceEverythingIsStored) {
    Host(1);
    InstallList(List({{0x5000, 0x2000}}));
    server.AddFile(0x5000, Content(20000, 30));
    Start();
    DnSetEnabled(1);
    g_doneRuns = 0;
    const u32 base = 0x2000;
    DnRequestFiles(1, &base, DN_TRACK_A);
    DnWhenDone(OnDone, 1);
    DnWhenDone(OnDone, 1);  // once only
    EXPECT_EQ(g_doneRuns, 0);
    ASSERT_TRUE(Until([&] {
        u32 bytes = 0;
        DnPoll(&bytes);
        return g_doneRuns > 0;
    }));
    EXPECT_EQ(g_doneRuns, 1);
    EXPECT_EQ(Get(0x2000), Content(20000, 30));
    DnReset();
}

// The download queue over the file client; each test leaves it as it found it.
class DnQueue : public FcClient {
protected:
    void TearDown() override {
        DnReset();
        DnTrackEnd();
        DnTrackSetSource(nullptr);
        FcClient::TearDown();
    }
    // n files 0x5000 + i with bases 0x2000 + i, on the server and in the list.
    void Files(u32 n) {
        std::vector<std::vector<u32>> records;
        for (u32 i = 0; i < n; ++i) {
            records.push_back({0x5000 + i, 0x2000 + i});
            server.AddFile(0x5000 + i, Content(30000, 50 + i));
        }
        InstallList(List(records));
    }
    bool PollUntilDone(u32 doneRuns) {
        return Until([&] {
            u32 bytes = 0;
            DnPoll(&bytes);
            return g_doneRuns >= int(doneRuns) && !DnIsDownloading();
        });
    }
};

// The background download is seen from the issue until the file client has
// stored every file; its bytes still to come fall to 0 with the last one.
TEST_F(DnQueue, TheBackgroundDownloadLastsUntilItsLastFileIsStored) {
    auto hold = std::make_shared<std::atomic<bool>>(true);
    HostConfig h;
    h.addr = Loopback(2);
    h.ports = {primary, alternate};
    h.dependencyId = kListFile;
    h.programId = 0x5C000;
    h.delayedIds = {0x5002};
    h.holdDelayed = hold;
    const int a = server.AddHost(h);
    ASSERT_GE(a, 0);
    MapSlot(1, h.addr);
    Files(3);
    Start();
    DnSetEnabled(1);
    // Tracking reads the file client, as after the start-up's patch step.
    static const DnTrackSource source{nullptr,
                                      [](DnTrackStatus* out) {
                                          FcStatusRecord r{};
                                          const u32 status = FcGetStatus(&r);
                                          std::memcpy(out, &r, sizeof r);
                                          return status;
                                      },
                                      nullptr, nullptr, nullptr};
    DnTrackSetSource(&source);
    DnTrackStart(0, 0);
    u32 pending = 7;
    DnPendingBytes(&pending);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(DnIsDownloading(), 0u);

    g_doneRuns = 0;
    FcStatusRecord before{};
    FcGetStatus(&before);
    const u32 bases[] = {0x2000, 0x2001, 0x2002};
    DnRequestFiles(3, bases, DN_TRACK_A);
    DnWhenDone(OnDone, 0);
    EXPECT_EQ(DnIsDownloading(), 1u);
    // Two stored, the third held by the server (the counters run on from
    // earlier tests).
    ASSERT_TRUE(Until([&] {
        u32 bytes = 0;
        DnPoll(&bytes);
        FcStatusRecord r{};
        FcGetStatus(&r);
        return r.filesRequested - before.filesRequested == 3 && r.entriesReleased - before.entriesReleased == 2 &&
               Requests(a, 0x5002) == 1;
    }));
    // One file to come, at the average of the two downloaded (blended with
    // 15360 as if 32 had been seen).
    FcStatusRecord r{};
    FcGetStatus(&r);
    ASSERT_EQ(r.received, 0u);
    const i64 average = i64(r.totalBytes - before.totalBytes) / 2;
    EXPECT_EQ(DnIsDownloading(), 1u);
    DnPendingBytes(&pending);
    EXPECT_EQ(pending, u32(((average - 15360) * 2 + 32 * 15360) / 32));
    EXPECT_EQ(g_doneRuns, 0);

    hold->store(false);
    ASSERT_TRUE(PollUntilDone(1));
    EXPECT_EQ(g_doneRuns, 1);
    EXPECT_EQ(DnIsDownloading(), 0u);
    DnPendingBytes(&pending);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(Get(0x2002), Content(30000, 52));
}

// The drops, before any server has answered: tracked requests cancelled and
// freed are never asked for, dropped collected ids are never issued, and what
// a drop leaves alone still arrives. Requests 0-3 are tracked (1 as the
// pre-game music asks, 2 and 3 of the low class), 4 untracked, 5 collected.
constexpr u32 kDropFlags[] = {DN_TRACK_B, DN_TRACK_A | DN_HIGH, DN_TRACK_A | DN_LOW, DN_TRACK_B | DN_LOW, 0};
struct DropCase {
    const char* name;
    void (*drop)();
    u32 dropped;  // bit i: request i
};
class DnDrop : public DnQueue, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DnDrop, DroppedRequestsNeverReachTheServer) {
    const DropCase& c = GetParam();
    const int a = Host(1, Fault::kNone, testfs::kInfoManual);
    Files(6);
    Start();
    DnSetEnabled(1);
    g_doneRuns = 0;
    for (u32 i = 0; i < std::size(kDropFlags); ++i) {
        const u32 base = 0x2000 + i;
        DnRequestFiles(1, &base, kDropFlags[i]);
    }
    DnSetCollectState(2);
    const u32 collected = 0x2005;
    DnRequestFiles(1, &collected, DN_TRACK_A);
    c.drop();
    DnSetCollectState(0);
    // Low-priority files are stored at once too, so that every kept request completes.
    FcSetMode(0);
    DnWhenDone(OnDone, 1);
    EXPECT_EQ(DnIsDownloading(), 1u);

    server.ReleaseInfo(a);
    ASSERT_TRUE(PollUntilDone(1));
    for (u32 i = 0; i < 6; ++i) {
        const bool dropped = c.dropped & (1u << i);
        EXPECT_EQ(Requests(a, 0x5000 + i), dropped ? 0 : 1) << i;
        if (!dropped) {
            EXPECT_EQ(Get(0x2000 + i), Content(30000, 50 + i)) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Drops, DnDrop,
                         ::testing::Values(DropCase{"Queued", DnDropQueuedRequests, 0b001111},
                                           DropCase{"Background", DnDropBackground, 0b001100},
                                           DropCase{"Files", DnDropFileRequests, 0b100000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
