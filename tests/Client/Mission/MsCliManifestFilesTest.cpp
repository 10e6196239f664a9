// A manifest phase against the loopback file server: the files of its id
// list are requested through the real download queue, arrive in the
// archive, and the phase's completion ends it.
#include <chrono>
#include <thread>

#include "tests/Client/Mission/MissionTestKit.h"

#include "Archive/Dn.h"
#include "Archive/Fc.h"
#include "Archive/FcInternal.h"
#include "Base/os/OsStr.h"
#include "tests/Archive/ExeFileTestKit.h"
#include "tests/Archive/FcLoopbackKit.h"
#include "tests/Base/os/OsTempDir.h"

namespace MsCliManifestFilesTest {

using namespace missiontest;
using namespace fctest;

constexpr u32 kListFile = 0x1101;

class ManifestFiles : public ::testing::Test {
protected:
    testfs::TestFileServer server;
    TempProfile profile;
    OsTempDir dir;
    ExeFileArchive* archive = nullptr;
    u16 primary = 0, alternate = 0;
    int host = -1;
    World world;
    Neighbours calls;
    LogCapture log;
    Channel channel;

    void SetUp() override {
        // The download queue is the real one here.
        const MsCliNeighbours* real = MsCliDefaultNeighbours();
        // These five calls go to the real download queue while the rest of the table stays as
        // Neighbours set it, so the phase's requests and its completion run end to end.
        calls.table.requestFiles = real->requestFiles;
        calls.table.whenDone = real->whenDone;
        calls.table.cancelWhenDone = real->cancelWhenDone;
        calls.table.cancelRequests = real->cancelRequests;
        calls.table.defersRequests = real->defersRequests;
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
        // Base ids 0x2000 + i are files 0x5000 + i.
        std::vector<u32> list{0};
        for (u32 i = 0; i < 3; ++i) {
            // An entry is {server file, base id, 0}. For i = 2 that is 0x5002 for 0x2002, with
            // 2000 + 500 * 2 = 3000 bytes, which the test later reads back.
            list.insert(list.end(), {0x5000 + i, 0x2000 + i, 0});
            server.AddFile(0x5000 + i, Content(2000 + 500 * i, i));
        }
        u32 token = 0;
        ExeFileStreamWrite(archive, kListFile, 0, list.data(), u32(list.size() * 4), 0, &token);
        ExeFileStreamRelease(archive, kListFile, 0, &token);
        // FcInitialize gets the archive with the list already stored and aliased, and the server
        // has been started by then; the download queue is enabled last.
        ExeFileAlias(archive, FcBaseDependencies, kListFile);
        server.Start();
        FcInitialize(archive, 0);
        DnSetEnabled(1);
    }
    // The queue and the file client stop before the server goes away. The archive then gets about
    // 30 s, 30000 waits of 1 ms, to finish its work before it is released.
    void TearDown() override {
        DnReset();
        FcShutdown();
        LoopbackTearDown(&server);
        for (int i = 0; i < 30000 && !ExeFileArchiveIsIdle(archive); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ExeFileArchiveRelease(archive);
        // The file must be closed before the temporary directory member is destroyed.
        EXPECT_TRUE(WaitFileClosed(dir.Path() + "/data.arc"));
    }
    // Copies the stream out before unlocking, as the locked pointer must not be used after that; a
    // missing file gives an empty vector.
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
    // Takes the id the server knows, 0x5000 and up, not the base id from the manifest.
    int Requests(u32 fileId) {
        int n = 0;
        for (const auto& r : server.Log(host).requests)
            n += r.first == fileId;
        return n;
    }
    void Feed(const Wire& w) { ASSERT_EQ(channel.Feed(w), 1u); }
};

TEST_F(ManifestFiles, ThePhasesFilesReachTheFileServerAndItsCompletionEndsIt) {
    Feed(Announce(1, 20, 0, 1, 2, 0));
    // Buffer 1 takes the 7 bytes of the next message: count 2, first id 0x2000, then step code 1,
    // which means previous + 1 + 1 = 0x2002. 0x2001 is skipped and must not be requested.
    Feed(Byte(407, 1));
    // 0x2000, 0x2002 as an id list.
    Feed(Wire().Id(405).U16(7).U8(2).U8(0).U32(0x2000).U8(1));
    Feed(Wire().Id(406).U8(1).U16(20).U32(4));
    const MsCliManifest& m = world.Mission()->manifest;
    EXPECT_EQ(m.state, 1u);
    ASSERT_TRUE(PollUntil(
        [&] {
            u32 bytes = 0;
            DnPoll(&bytes);
            return m.state == MSCLI_MANIFEST_IDLE;
        },
        [] { return FcSrvStatus() != 2; }));
    EXPECT_EQ(Get(0x2000), Content(2000, 0));
    EXPECT_EQ(Get(0x2002), Content(3000, 2));
    EXPECT_EQ(Requests(0x5000), 1);
    EXPECT_EQ(Requests(0x5002), 1);
    EXPECT_EQ(Requests(0x5001), 0) << "not in the manifest";
    EXPECT_EQ(m.map, MSCLI_NO_MAP);
    // Phase 1 ends without telling the server; with no game connection here, such a message would
    // have left a log line.
    EXPECT_EQ(log.Take(), Lines{});
}

}  // namespace MsCliManifestFilesTest
