// The walking step through the character client as the loopback game server
// (tools/login/game_server.py --script) decodes what it sends: W held for a
// second, then W with E, then both released.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Client/Char/CharMsg.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/PartyAgents/Agents/GmWalkStep.h"
#include "tests/Client/Char/ChCliRequestKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace GmWalkStepLoopbackTest {

u32 g_now = 1000;

TEST(GmWalkStepLoopback, ForwardThenForwardAndStrafeThenRelease) {
    const auto dir = peer::FreshDir("tl_gmwalkstep_");
    std::ofstream(dir / "script.json") << "{\"send\": []}";
    gamerun::GameRun run(dir, {CharMsgRegister});
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([&] { return run.Transcript().find("sent 0 messages") != std::string::npos; }))
        << run.Transcript();
    chclirequestkit::Scope scope;
    ASSERT_NE(scope.own, nullptr);
    scope.Restore();

    // The character client and the agent world are the real ones; the view,
    // the camera and the clock are the test's.
    static GmWalkStepNeighbours step = *GmWalkStepDefaultNeighbours();
    step.nowMs = [] { return g_now; };
    step.isLive = [](AgentId) { return true; };
    step.velocity = [](AgentId, float out[3]) { out[0] = out[1] = out[2] = 0; };
    step.lookVector = [](float out[2]) {
        out[0] = 0;
        out[1] = 1;
    };
    step.freeLook = [] { return false; };
    step.noteKeyTurn = [] {};
    step.cameraRequest = [](u32, i32) {};
    static GmWalkNeighbours walk = *GmWalkDefaultNeighbours();
    walk.nowMs = [] { return g_now; };
    walk.cameraRequest = [](u32, i32) {};
    GmWalkStepSetNeighbours(&step);
    GmWalkSetNeighbours(&walk);
    GmWalkBegin(chclirequestkit::kOwn);

    u32 handled = 0;
    auto frames = [](int n) {
        for (int i = 0; i < n; ++i) {
            g_now += 16;
            GmWalkStep(0.016f);
        }
    };
    GmWalkKeyDown(GM_WALK_FORWARD, &handled);
    frames(63);
    GmWalkKeyDown(GM_WALK_STRAFE_B, &handled);
    frames(30);
    GmWalkKeyUp(GM_WALK_STRAFE_B, &handled);
    GmWalkKeyUp(GM_WALK_FORWARD, &handled);
    frames(30);
    GmWalkEnd();
    GmWalkSetNeighbours(nullptr);
    GmWalkStepSetNeighbours(nullptr);

    std::vector<std::string> got;
    for (const std::string& line : run.ReceivedAfterLeaving()) {
        if (line.rfind("MoveDirection", 0) == 0)
            got.push_back("65 code " + line.substr(line.find("direction_code=") + 15));
        else if (line.rfind("ReportPosition", 0) == 0)
            got.push_back("75");
    }
    EXPECT_EQ(got, (std::vector<std::string>{"65 code 1", "65 code 3", "75"})) << run.Transcript();
}

}  // namespace GmWalkStepLoopbackTest
