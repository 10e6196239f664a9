// Core actions and interaction through the character client, as the
// loopback game server (tools/login/game_server.py --script) decodes what
// it sends: messages 42, 55, 61, 67, 85 with the modifier word, and the
// announcements 39 of kinds 0, 3 and 10.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Client/Char/CharMsg.h"
#include "tests/Client/Char/ChCliRequestKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/Ui/Game/GmCoreActionKit.h"

namespace GmCoreActionLoopbackTest {

using gmcore::G;

TEST(GmCoreActionLoopback, PerformAndAnnounceSendTheirMessages) {
    const auto dir = peer::FreshDir("tl_gmcoreaction_");
    std::ofstream(dir / "script.json") << "{\"send\": []}";
    gamerun::GameRun run(dir, {CharMsgRegister});
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([&] { return run.Transcript().find("sent 0 messages") != std::string::npos; }))
        << run.Transcript();
    chclirequestkit::Scope scope;
    ASSERT_NE(scope.own, nullptr);
    scope.Restore();

    // The agents are the test's; the senders are the character client's.
    gmcore::Scope agents;
    static GmCoreActionNeighbours core;
    core = gmcore::CoreNeighbours();
    const GmCoreActionNeighbours* real = GmCoreActionDefaultNeighbours();
    core.send42 = real->send42;
    core.goToCharacter = real->goToCharacter;
    core.send61 = real->send61;
    core.send67 = real->send67;
    core.send85 = real->send85;
    core.announce = real->announce;
    GmCoreActionSetNeighbours(&core);
    gmviewinput::W() = {};
    gmviewinput::W().own = chclirequestkit::kOwn;
    gmcore::Agent ally, dead, gadget, item, none;
    dead.state = GM_CHAR_STATE_DEAD;
    gadget.kind = GM_VIEW_KIND_GADGET;
    item.kind = GM_VIEW_KIND_ITEM;
    none.allegiance = 7;
    G().agents = {{chclirequestkit::kOwn, {}}, {9, ally}, {10, dead}, {11, gadget}, {12, item}, {13, none}};

    GmViewGetState()->observing = 0;
    GmViewGetState()->flags = 0;
    G().modifier = 1;
    GmCoreActionPerform(0, 9, 0);
    GmCoreActionPerform(1, 9, 0);   // 55, then announced with kind 3
    GmCoreActionPerform(1, 10, 0);  // a dead character: walks, announced
    GmCoreActionPerform(2, 9, 1);
    GmCoreActionPerform(3, 12, 0);
    GmCoreActionPerform(5, 11, 0);
    GmViewInteract(13, 0, 0);  // no action: announced with kind 10
    G().agents[chclirequestkit::kOwn].state = GM_CHAR_STATE_DEAD;
    GmViewInteract(10, 0, 0);  // own dead: a dead character announced with kind 0
    GmCoreActionSetNeighbours(nullptr);

    EXPECT_EQ(gmviewinput::W().log, (std::vector<std::string>{"walkTo 10"}));
    const std::vector<std::string> want = {
        "CoreAction42 agent=9 flag=1", "CoreActionStop agent=9", "Announce kind=3 agent=9",
        "Announce kind=3 agent=10",    "CoreAction61 agent=9 flag=0", "CoreAction67 agent=12 flag=1",
        "CoreAction85 agent=11 flag=1", "Announce kind=10 agent=13", "Announce kind=0 agent=10",
    };
    std::vector<std::string> got;
    for (const std::string& line : run.ReceivedAfterLeaving())
        if (line.rfind("CoreAction", 0) == 0 || line.rfind("Announce", 0) == 0)
            got.push_back(line);
    EXPECT_EQ(got, want) << run.Transcript();
}

}  // namespace GmCoreActionLoopbackTest
