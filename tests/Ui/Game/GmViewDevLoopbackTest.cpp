// The developer chat commands through the chat client, as the loopback game
// server (tools/login/game_server.py --script) decodes what it receives.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Client/Chat/CommCli.h"
#include "Ui/Game/GmViewDev.h"
#include "Ui/Game/GmViewKeys.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace GmViewDevLoopbackTest {

TEST(GmViewDevLoopback, DeveloperCommandsGoOutAsMessage103) {
    const auto dir = peer::FreshDir("tl_gmviewdev_");
    std::ofstream(dir / "script.json") << "{\"send\": []}";
    gamerun::GameRun run(dir, {CommCliMsgRegister});
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([&] { return run.Transcript().find("sent 0 messages") != std::string::npos; }))
        << run.Transcript();
    // The developer flag and the target are the test's; the chat sender is
    // the real one.
    static GmViewKeyNeighbours keys = *GmViewKeyDefaultNeighbours();
    keys.developerFlag = [] { return 1u; };
    GmViewKeySetNeighbours(&keys);
    static GmViewDevNeighbours dev = *GmViewDevDefaultNeighbours();
    dev.target = [] { return 1234u; };
    GmViewDevSetNeighbours(&dev);
    EXPECT_EQ(GmViewDevKeyDown(0, 41, GM_DEV_MODIFIER), 1u);
    EXPECT_EQ(GmViewDevKeyDown(0, 90, GM_DEV_MODIFIER), 1u);
    GmViewDevExamine();
    GmViewDevSetNeighbours(nullptr);
    GmViewKeySetNeighbours(nullptr);
    std::vector<std::string> got;
    for (const std::string& line : run.ReceivedAfterLeaving())
        if (line.rfind("CommSendText", 0) == 0)
            got.push_back(line);
    CommCliReset();
    EXPECT_EQ(got, (std::vector<std::string>{"CommSendText text=\"/.write\" target=0",
                                             "CommSendText text=\"/.hotkey 1 4\" target=0",
                                             "CommSendText text=\"/.examine 1234\" target=0"}))
        << run.Transcript();
}

}  // namespace GmViewDevLoopbackTest
