// The battle guide in the running program in the demo battle outpost: the
// leader queues the party with the enter button, the game server's queue
// answer opens the guide on its battles, and the chosen battle goes back,
// driven with the X tools against the loopback servers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/Program/display/GameWindowKit.h"

namespace ProgramBattleRunTest {

using namespace gamewindow;

std::string Battle(u32 battle, u32 type, const std::string& name) {
    return R"(["PartyBattle", {"battle": )" + std::to_string(battle) + R"(, "type": )" + std::to_string(type) +
           R"(, "name": ")" + name + R"(", "value_a": 0, "value_b": 0, "quest_key": 0}])";
}

// The own player (1) leads party 5 alone in the outpost (map 82, kind 4).
// The queue (156) is answered with four battles and the queued state; a
// leave (157) with the end of the queue, which takes the battles away.
std::string OutpostScript() {
    return R"({"loaded": [
  ["PartyStagingBegin", {"party": 5}],
  ["PartyPlayerAdd", {"party": 5, "player": 1, "flags": 1}],
  ["PartyStagingCommit", {"party": 5}],
  ["PartyOwn", {"party": 5, "leader": 1}]
], "answers": {"PartyBattleStart": [)" +
           Battle(1, 5, "") + ", " + Battle(2, 2, "Isle of Storms") + ", " + Battle(3, 3, "") + ", " +
           Battle(4, 0, "") + R"(, ["PartyBattleBegun", {}]],
 "PartyBattleStop": [["PartyBattleEnded", {}]]}})";
}

// The party window at the left of the 1024 x 768 window with its enter
// button; the guide beside it as the demo forms place it: its battles in
// the battle order (random, private, the named one, training), the
// password row and the buttons at its bottom.
const std::string kScene = "1024x640+0+0", kGuide = "420x520+302+124";
constexpr long kGuidePixels = 420L * 520;
constexpr int kEnterX = 156, kEnterY = 266;
constexpr int kPrivateX = 520, kPrivateY = 282, kEditX = 520, kEditY = 584, kChallengeX = 558, kChallengeY = 609,
              kCancelX = 659, kCancelY = 609;

// The enter button queues (156) and the server's answer opens the guide.
// The private battle chosen and a password typed (the edit capitalises its
// words), Cancel leaves the queue (157) and closes it. Queued again, the
// guide comes back with the private battle and its password as the stored
// picture has it; Challenge joins it with the password (168) and the guide
// closes.
TEST(ProgramBattleRun, TheLeaderQueuesAndChoosesABattle) {
    const fs::path dir = peer::FreshDir("tl_battlerun_");
    const fs::path script = dir / "script.json";
    std::ofstream(script) << OutpostScript();
    bool steps[7] = {};
    const char* names[] = {"the enter button queues (156)",
                           "the queue answer opens the guide",
                           "Cancel leaves the queue (157)",
                           "the guide closes",
                           "queued again, the guide comes back",
                           "Challenge joins the private battle with its password (168)",
                           "the choice closes the guide"};
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(0, script, 82), [&](const InMap& m) {
        // The windows by the guide's place may still come in after the scene
        // holds still: the place is looked at once it holds still itself.
        Settle(m.id, m.scratch, kScene);
        Settle(m.id, m.scratch, kGuide);
        const fs::path outpost = Grab(m.id, m.scratch / "outpost.png");
        ClickAt(m.id, kEnterX, kEnterY);
        steps[0] = FileHas(m.transcript, "recv PartyBattleStart");
        steps[1] = steps[0] && WaitChanged(m.id, m.scratch, outpost, kGuide, kGuidePixels / 4);
        if (!steps[1])
            return;
        Settle(m.id, m.scratch, kGuide);
        Grab(m.id, m.scratch / "guide.png");
        ClickAt(m.id, kPrivateX, kPrivateY);
        Settle(m.id, m.scratch, kGuide);
        Grab(m.id, m.scratch / "private.png");
        ClickAt(m.id, kEditX, kEditY);
        Type("tide");
        Settle(m.id, m.scratch, kGuide);
        Grab(m.id, m.scratch / "typed.png");
        ClickAt(m.id, kCancelX, kCancelY);
        steps[2] = FileHas(m.transcript, "recv PartyBattleStop");
        steps[3] = steps[2] && WaitBack(m.id, m.scratch, outpost, kGuide, kGuidePixels / 20);
        Grab(m.id, m.scratch / "left.png");
        ClickAt(m.id, kEnterX, kEnterY);
        steps[4] = steps[3] && FileHas(m.transcript, "recv PartyBattleStart", 2) &&
                   WaitChanged(m.id, m.scratch, outpost, kGuide, kGuidePixels / 4);
        if (!steps[4])
            return;
        Settle(m.id, m.scratch, kGuide);
        Key("Print");
        fs::path shot;
        if (WaitForShot(m.pid, "kv001.bmp", &shot))
            ExpectGolden(shot, fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/PartyAgents/golden/battle_guide_run.png",
                         kGuidePixels, {kGuide});
        else
            ADD_FAILURE() << "no shot";
        ClickAt(m.id, kChallengeX, kChallengeY);
        steps[5] = FileHas(m.transcript, "recv PartyChooseBattle battle=3 text=\"Tide\"");
        steps[6] = steps[5] && WaitBack(m.id, m.scratch, outpost, kGuide, kGuidePixels / 20);
        Grab(m.id, m.scratch / "chosen.png");
    }, &game);
    EXPECT_TRUE(entered) << game;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    fs::remove_all(dir);
}

}  // namespace ProgramBattleRunTest
