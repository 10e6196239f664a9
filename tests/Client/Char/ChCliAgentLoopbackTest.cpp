// The controlled character's facing reports (client message 68) as the
// loopback game server (tools/login/game_server.py) decodes them.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <string>

#include "Client/Char/ChCliAgent.h"
#include "tests/Client/Char/ChCliKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace ChCliAgentLoopbackTest {

// Both floats are printed as the decimal value of their bits, so reports match exactly; 0.5f, for
// example, prints as 1056964608.
std::string Report(float angle, float fraction) {
    return "MovementState value_1=" + std::to_string(std::bit_cast<u32>(angle)) +
           " value_2=" + std::to_string(std::bit_cast<u32>(fraction));
}

TEST(ChCliAgentLoopback, TurnInputAndFacingChecksReportOnce) {
    const std::filesystem::path dir = peer::FreshDir("tl_chcli_");
    std::ofstream(dir / "script.json") << "{\"send\": []}";
    gamerun::GameRun run(dir, {CharMsgRegister});
    run.Connect();
    // The script sends nothing, so this line in the transcript shows that the server has finished
    // with it before the agent starts to report.
    ASSERT_TRUE(run.PumpUntil([&] { return run.Transcript().find("sent 0 messages") != std::string::npos; }))
        << run.Transcript();
    {
        // The inner block ends the Scope, and with it the agent, before the received lines are
        // collected.
        chclikit::Scope s;
        ChCliAgent* a = s.MakeControlled(5);
        ASSERT_NE(a, nullptr);
        ChCliAgentTurnInput(a, 0.5f);
        ChCliAgentTurnInput(a, 0.5f);  // the same again: nothing new to say
        ChCliAgentTurnInput(a, 0.0f);
        ChCliAgentSetKeepFacing(a, 1);
        const float north[2] = {0, 1};
        ChCliAgentSetFacing(a, north);
        s.Advance(250);
        // The angle of this vector is about 0.0436, and no expected report carries it.
        const float almost[2] = {0.9990482f, 0.0436194f};  // 2.5 degrees off
        ChCliAgentTurnInput(a, 0.0f);
        ChCliAgentSetFacing(a, almost);
        s.Advance(250);
    }
    std::vector<std::string> reports;
    for (const std::string& line : run.ReceivedAfterLeaving()) {
        if (line.rfind("MovementState", 0) == 0)
            reports.push_back(line);
    }
    const std::vector<std::string> expected = {
        Report(INFINITY, 0.5f),
        Report(0.0f, 1.0f),
        Report(1.5707964f, 1.0f),
        Report(0.0f, 1.0f),
    };
    // Whole lists are compared, so a repeated, extra or reordered report fails; north {0, 1} gives
    // the third one, 1.5707964.
    EXPECT_EQ(reports, expected) << run.Transcript();
}

}  // namespace ChCliAgentLoopbackTest
