// Click-to-walk through the character client as the loopback game server
// (tools/login/game_server.py --script) decodes what it sends: a click on
// the ground is one move-to-point message, a second click on the same point
// none.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/Char/CharMsg.h"
#include "Client/Char/CharSend.h"
#include "Ui/Game/GmWalk.h"
#include "tests/Client/Char/ChCliRequestKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace GmWalkLoopbackTest {

TEST(GmWalkLoopback, AClickOnTheGroundSendsOneMoveToPoint) {
    const auto dir = peer::FreshDir("tl_gmwalk_");
    std::ofstream(dir / "script.json") << "{\"send\": []}";
    gamerun::GameRun run(dir, {CharMsgRegister});
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([&] { return run.Transcript().find("sent 0 messages") != std::string::npos; }))
        << run.Transcript();
    chclirequestkit::Scope scope;
    ASSERT_NE(scope.own, nullptr);
    scope.Restore();

    // The view and the ground under the mouse are the test's; the character
    // client is the real one.
    static GmWalkNeighbours n = *GmWalkDefaultNeighbours();
    n.unproject = [](bool farPlane, float x, float y, float out[3]) {
        out[0] = x;
        out[1] = y;
        out[2] = farPlane ? 0.0f : -500.0f;
    };
    n.rayHit = [](const float origin[3], const float*, float point[3], u32* plane) {
        point[0] = origin[0];
        point[1] = origin[1];
        point[2] = 0;
        *plane = 0;
        return true;
    };
    n.showWalkMarker = [](const AgentPos&) {};
    GmWalkSetNeighbours(&n);
    GmWalkBegin(chclirequestkit::kOwn);
    const float s[2] = {300, 200};
    GmWalkClickGround(s);
    GmWalkClickGround(s);
    GmWalkEnd();
    GmWalkSetNeighbours(nullptr);

    const std::vector<std::string> received = run.ReceivedAfterLeaving();
    EXPECT_EQ(std::count(received.begin(), received.end(), "MoveToPoint position={300,200} plane=0"), 1)
        << run.Transcript();
}

}  // namespace GmWalkLoopbackTest
