// The stop key and the skill keys through the character client, as the
// loopback game server (tools/login/game_server.py --script) decodes what
// it sends.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Client/Char/CharMsg.h"
#include "Client/Char/ChCliSkill.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewKeys.h"
#include "tests/Client/Char/ChCliRequestKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace GmViewKeysLoopbackTest {

// The comparison uses the lines the server decoded, so a key passes only if its request crossed
// the connection with the right fields. One stop key and eight skill keys must give nine requests,
// in the order they were pressed.
TEST(GmViewKeysLoopback, StopSendsMessage77AndTheSkillKeysUseTheBar) {
    const auto dir = peer::FreshDir("tl_gmviewkeys_");
    std::ofstream(dir / "script.json") << "{\"send\": []}";
    gamerun::GameRun run(dir, {CharMsgRegister});
    run.Connect();
    // Waiting for the empty script to finish ensures the session is up before a key has to send
    // anything.
    ASSERT_TRUE(run.PumpUntil([&] { return run.Transcript().find("sent 0 messages") != std::string::npos; }))
        << run.Transcript();
    chclirequestkit::Scope scope;
    ASSERT_NE(scope.own, nullptr);
    scope.Restore();
    // Eight different ids expose a wrong slot: code 164 must use 201 and code 171 must use 208.
    const u32 skills[8] = {201, 202, 203, 204, 205, 206, 207, 208};
    const u32 copies[8] = {};
    SkillBarSet(chclirequestkit::kOwn, 8, skills, copies, 1);

    // The camera and developer switches are the test's; the character
    // client is the real one.
    static GmViewKeyNeighbours keys = *GmViewKeyDefaultNeighbours();
    // With these answering 0, the developer and free camera handling leaves the keys to the
    // actions under test.
    keys.developerFlag = [] { return 0u; };
    keys.freeCamera = [] { return 0u; };
    keys.walkKeyDown = [](u32) { return 0u; };
    keys.walkStepNow = [] {};
    GmViewKeySetNeighbours(&keys);
    GmViewHotkeyDown(0, 175, 0);
    for (u32 code = 164; code <= 171; ++code)
        GmViewHotkeyDown(0, code, 0);
    GmViewKeySetNeighbours(nullptr);

    // Collecting the lines ends the session, so this has to follow the last key press.
    const std::vector<std::string> received = run.ReceivedAfterLeaving();
    std::vector<std::string> want = {"ViewRequestAgent77 agent=" + std::to_string(chclirequestkit::kOwn)};
    for (u32 skill : skills)
        want.push_back("UseSkill skill=" + std::to_string(skill) + " copy=0 target=0 flag=0");
    // Other traffic of the session is dropped, leaving the two kinds of request compared here.
    std::vector<std::string> got;
    for (const std::string& line : received)
        if (line.rfind("ViewRequestAgent77", 0) == 0 || line.rfind("UseSkill", 0) == 0)
            got.push_back(line);
    EXPECT_EQ(got, want) << run.Transcript();
}

}  // namespace GmViewKeysLoopbackTest
