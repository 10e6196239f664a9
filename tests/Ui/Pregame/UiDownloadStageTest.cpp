// The controller's download stage against the loopback file server: the
// file client's mode reaches the server, as a new window, only on the second
// tick after the stage was set.
#include <gtest/gtest.h>

#include <vector>

#include "Archive/Dn.h"
#include "Archive/Fc.h"
#include "Archive/FcSrv.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/Pregame/UiGame.h"
#include "tests/Archive/FcLoopbackKit.h"
#include "tests/Ui/Pregame/UiGameKit.h"
#include "tests/Ui/Pregame/UiRootKit.h"
#include "tools/fileserver/TestFileServer.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace uidownloadstagetest {

namespace {

constexpr u32 kNormalWindow = 16384, kSlowWindow = 512;

void NoReady(u32, u32, u32) {}
u32 NoFile(u32, u32, u32, u32, void* data) {
    MemFree(data);
    return 0;
}
void NoCancel(u32) {}

class DownloadStageTest : public roottest::RootTest {
protected:
    testfs::TestFileServer server;
    fctest::TempProfile profile;
    u16 primary = 0, alternate = 0;
    int host = -1;
    bool started = false;

    void SetUp() override {
        RootTest::SetUp();
        // The controller's file-client calls are the real ones.
        table = *gametest::GameRecorder();
        const UiGameNeighbours* d = UiGameDefaultNeighbours();
        table.downloadFlush = d->downloadFlush;
        table.downloadMode = d->downloadMode;
        table.downloadDropBackground = d->downloadDropBackground;
        UiSetGameNeighbours(&table);
        fctest::LoopbackSetUp(profile, &primary, &alternate);
        testfs::HostConfig h;
        h.addr = fctest::Loopback(2);
        h.ports = {primary, alternate};
        host = server.AddHost(h);
        ASSERT_GE(host, 0);
        fctest::MapSlot(1, h.addr);
        server.Start();
        static const FcSrvClient entry = {NoReady, NoFile, NoCancel};
        FcSrvStart(0, &entry);
        started = true;
    }
    void TearDown() override {
        if (started)
            FcSrvShutdown();
        fctest::LoopbackTearDown(&server);
        FcSetMode(1);
        UiSetGameNeighbours(gametest::GameRecorder());
        RootTest::TearDown();
    }
    void Tick() { FrMsgSendTop(FrHandleToRecord(Child(UI_ROOT_GAME)), FR_MSG_TICK, 0, 0); }
    std::vector<u32> Windows() { return server.Log(host).windows; }
    // The server hears a window some time after it left.
    bool WindowsBecome(const std::vector<u32>& expected) {
        return fctest::PollUntil([&] { return Windows() == expected; }, [] { return false; }, 20);
    }
    UiGameNeighbours table{};
};

TEST_F(DownloadStageTest, TheServerHearsTheModeOnTheSecondTick) {
    ASSERT_TRUE(fctest::PollUntil([] { return FcSrvStatus() == 2; }, [] { return FcSrvStatus() != 2; }));
    ASSERT_TRUE(Windows().empty());
    // {stage, windows the server has heard after its second tick}: map
    // loading slows the transfers down, the other stages speed them up;
    // a stage of the same speed sends nothing.
    const struct {
        u32 stage;
        std::vector<u32> windows;
    } rows[] = {
        {4, {kSlowWindow}},
        {3, {kSlowWindow, kNormalWindow}},
        {1, {kSlowWindow, kNormalWindow}},
        {4, {kSlowWindow, kNormalWindow, kSlowWindow}},
        {2, {kSlowWindow, kNormalWindow, kSlowWindow, kNormalWindow}},
    };
    std::vector<u32> heard;
    for (const auto& r : rows) {
        UiGameSetDownloadStage(r.stage);
        Tick();
        // Nothing has left on the first tick: a window sent now would be
        // heard while the second one is awaited.
        EXPECT_FALSE(fctest::PollUntil([&] { return Windows() != heard; }, [] { return false; }, 1)) << r.stage;
        Tick();
        EXPECT_TRUE(WindowsBecome(r.windows)) << r.stage << " " << Windows().size();
        heard = r.windows;
        Tick();
        EXPECT_EQ(UiGameGetDownloadStage(), r.stage);
    }
}

}  // namespace

}  // namespace uidownloadstagetest
