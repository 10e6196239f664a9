// The item file table against the loopback file server: model files are
// requested once, arrive in the archive, and each item that waited for them
// hears of it once file notices are on.
#include <chrono>
#include <thread>

#include "tests/Client/Item/ItemTestKit.h"

#include "Archive/Dn.h"
#include "Archive/Fc.h"
#include "Archive/FcInternal.h"
#include "Base/os/OsStr.h"
#include "tests/Archive/ExeFileTestKit.h"
#include "tests/Archive/FcLoopbackKit.h"
#include "tests/Base/os/OsTempDir.h"

namespace {

using namespace itemtest;
using namespace fctest;

constexpr u32 kListFile = 0x1101;

class ItemFiles : public ::testing::Test {
protected:
    testfs::TestFileServer server;
    TempProfile profile;
    OsTempDir dir;
    ExeFileArchive* archive = nullptr;
    u16 primary = 0, alternate = 0;
    int host = -1;
    World world;
    Events events;
    Channel channel;

    void SetUp() override {
        LoopbackSetUp(profile, &primary, &alternate);
        u32 error = 0;
        archive = ExeFileArchiveOpen(OsUtf8ToWide(dir.Path() + "/data.arc").c_str(), EXE_FILE_OPEN_WRITE, &error,
                                     nullptr);
        ASSERT_TRUE(archive);
        testfs::HostConfig h;
        h.addr = Loopback(2);
        h.ports = {primary, alternate};
        h.dependencyId = kListFile;
        host = server.AddHost(h);
        ASSERT_GE(host, 0);
        MapSlot(1, h.addr);
        // Base ids 0x2000 + i are files 0x5000 + i, each with a dependency
        // (0x2100) that item requests leave out; the list is in the archive.
        std::vector<u32> list{0, 0x5100, 0x2100, 0};
        for (u32 i = 0; i < 3; ++i) {
            list.insert(list.end(), {0x5000 + i, 0x2000 + i, 0x2100, 0});
            server.AddFile(0x5000 + i, Content(3000 + 1000 * i, i));
        }
        server.AddFile(0x5100, Content(100, 9));
        Put(kListFile, list.data(), u32(list.size() * 4));
        ExeFileAlias(archive, FcBaseDependencies, kListFile);
        server.Start();
        FcInitialize(archive, 0);
        DnSetEnabled(1);
    }
    void TearDown() override {
        ItCliReset();
        DnReset();
        FcShutdown();
        LoopbackTearDown(&server);
        for (int i = 0; i < 30000 && !ExeFileArchiveIsIdle(archive); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ExeFileArchiveRelease(archive);
        EXPECT_TRUE(WaitFileClosed(dir.Path() + "/data.arc"));
    }
    void Put(u32 id, const void* data, u32 size) {
        u32 token = 0;
        ExeFileStreamWrite(archive, id, 0, data, size, 0, &token);
        ExeFileStreamRelease(archive, id, 0, &token);
    }
    std::vector<u8> Get(u32 id) {
        if (!ExeFileHasStream(archive, id, 0))
            return {};
        u32 token = 0, size = 0;
        EXPECT_TRUE(ExeFileStreamOpen(archive, id, 0, EXE_FILE_OPEN_READ, &token));
        auto* p = static_cast<const u8*>(ExeFileStreamLock(archive, id, 0, &size));
        std::vector<u8> out(p, p + size);
        ExeFileUnlock(p);
        ExeFileStreamRelease(archive, id, 0, &token);
        return out;
    }
    int Requests(u32 fileId) {
        int n = 0;
        for (const auto& r : server.Log(host).requests)
            n += r.first == fileId;
        return n;
    }
    // Polls the download queue, as the main loop does, until done() holds.
    template <class Done>
    bool Until(Done done) {
        return PollUntil(
            [&] {
                u32 bytes = 0;
                DnPoll(&bytes);
                return done();
            },
            [] { return FcSrvStatus() != 2; });
    }
    void Feed(const Wire& w) { ASSERT_EQ(channel.Feed(w), 1u); }
    void ModelOf(u32 item, u32 baseId) {
        Base b;
        b.item = item;
        b.modelFile = 0x80000000u | baseId;
        Feed(MsgBase(352, b));
    }
};

TEST_F(ItemFiles, RequestedModelFilesArriveAndEachWaitingItemHearsOfIt) {
    ModelOf(1, 0x2000);  // before the notices: requested, nobody waits
    ItCliEnableFileNotices();
    ModelOf(2, 0x2001);
    ModelOf(3, 0x2001);  // known: no request, no wait
    Feed(Wire().Id(316).U32(4).U32(0x2002));
    const ItemClient::CFileTable& t = world.Items()->files;
    EXPECT_EQ(t.waiting.Count(), 2u);
    EXPECT_EQ(t.callbackInstalled, 1u);
    ASSERT_TRUE(Until([&] { return events.lines.size() >= 2; }));
    EXPECT_EQ(events.Take(), (Lines{"0x10000104 2", "0x10000104 4"}));
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(Get(0x2000 + i), Content(3000 + 1000 * i, i)) << i;
        EXPECT_EQ(Requests(0x5000 + i), 1) << i;
    }
    EXPECT_EQ(Requests(0x5100), 0) << "no dependencies";
    EXPECT_EQ(t.waiting.Count(), 0u);
    EXPECT_EQ(t.callbackInstalled, 0u);
    for (const ItemClient::CFileTable::FileDef* d : t.files)
        EXPECT_EQ(d->delivered, 1u) << d->fileId;

    // Files known already: nothing is requested, nobody waits.
    ModelOf(5, 0x2000);
    Feed(Wire().Id(316).U32(6).U32(0x2002));
    EXPECT_EQ(t.waiting.Count(), 0u);
    EXPECT_EQ(t.callbackInstalled, 0u);
    u32 bytes = 0;
    DnPoll(&bytes);
    EXPECT_TRUE(events.Take().empty());
    EXPECT_EQ(Requests(0x5000), 1);

    // The reset clears the table and the notices; the archive keeps the files.
    ItCliReset();
    EXPECT_EQ(t.noticesOn, 0u);
    EXPECT_TRUE(t.files.IsEmpty());
    ModelOf(7, 0x2000);
    EXPECT_FALSE(t.files.IsEmpty());
    EXPECT_EQ(t.callbackInstalled, 0u);
    ASSERT_TRUE(Until([&] {
        FcStatusRecord st{};
        return FcGetStatus(&st) == FC_STATUS_DONE;
    }));
    EXPECT_TRUE(events.Take().empty());
    EXPECT_EQ(Requests(0x5000), 1) << "held by the archive";
}

// With nothing outstanding the completion callback runs as it goes in: the
// item that installs it is among those announced.
TEST(ItemFilesIdle, AnItemRegisteredWithNothingOutstandingHearsAtOnce) {
    World world;
    Events events;
    Channel channel;
    DnReset();  // downloads off: nothing can be outstanding
    ItCliEnableFileNotices();
    ASSERT_EQ(channel.Feed(Wire().Id(316).U32(9).U32(0x3000)), 1u);
    EXPECT_EQ(events.Take(), Lines{"0x10000104 9"});
    EXPECT_EQ(world.Items()->files.waiting.Count(), 0u);
    EXPECT_EQ(world.Items()->files.callbackInstalled, 0u);
    ItCliReset();
}

}  // namespace
