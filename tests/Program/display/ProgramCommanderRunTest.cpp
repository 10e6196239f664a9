// The hero commander of the running program on the demo map: the game
// server gives the player a hero in his party, a key the account's
// preferences bind opens the hero's commander, and its AI-mode and target
// lock buttons reach the server; driven with the X tools against the
// loopback servers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/Program/display/GameWindowKit.h"

namespace ProgramCommanderRunTest {

using namespace gamewindow;

// An account preferences record of the current version holding only a key
// section: K (75) bound to the first hero commander's window (220), which
// has no default key.
constexpr unsigned char kBindK[] = {8, 0, 'k', 3, 0, 1, 75, 220};

// Hero 5 ("Wren", profession 2, level 12) stands as agent 10 (NPC
// record 3's look) beside the player, active in AI mode 1, and joins the
// player's party (5) as his own hero.
constexpr const char* kScript = R"({"loaded": [
  ["HeroData", {"hero": 5, "level": 12, "primary": 2, "secondary": 0, "value_1": 0, "value_2": 0, "flag": 0,
                "disabled": 0, "appearance_mode": 0, "appearance_1": 0, "appearance_2": 0, "appearance_3": 0,
                "appearance_4": 0, "appearance_5": 0, "colour_1": 0, "colour_2": 0, "colour_3": 0, "colour_4": 0,
                "colour_5": 0, "name": "Wren"}],
  ["NpcRecord", {"npc": 3, "value_1": 0, "value_2": 0, "value_3": 0, "appearance": 0, "value_4": 0,
                 "profession": 2, "level": 12, "name": "\u0114\u0107Wren\u0001"}],
  ["AgentCreate", {"agent": 10, "param": 536870915, "kind": 1, "flags": 0, "position": [-120.0, -600.0], "plane": 0,
                   "facing": [1.0, 0.0], "mode": 0, "speed": 288.0, "fraction": 1.0, "radius": 1101004800,
                   "create_word": 1, "spacing": 1092616192, "move_end": 0, "turn_end": 0, "base_time": 1000,
                   "detours": 0, "velocity": [0.0, 0.0], "destination": [0.0, 0.0], "destination_plane": 0,
                   "target": 0, "leg_end": [0.0, 0.0], "leg_end_plane": 0}],
  ["HeroActivate", {"hero": 5, "agent": 10, "inventory": 0, "ai_mode": 1}],
  ["PartyStagingBegin", {"party": 5}],
  ["PartyPlayerAdd", {"party": 5, "player": 1, "flags": 1}],
  ["PartyHeroAdd", {"party": 5, "owner": 1, "agent": 10, "hero": 5, "value_b": 0}],
  ["PartyStagingCommit", {"party": 5}],
  ["PartyOwn", {"party": 5, "leader": 1}])";

// The map's script: the hero, and with `locked` his locked target (the
// demo's NPC, agent 2).
std::string Script(bool locked) {
    return std::string(kScript) +
           (locked ? R"(, ["HeroPetSetTarget", {"agent": 10, "target": 2}])" : "") + R"(], "answers": {}})";
}

// Where the demo data open the first hero's commander on the 1024 x 768
// window: above the skill bar, at the middle.
const std::string kCommander = "520x170+252+420";
// Below the top rows of its title band, whose shade differs between runs by
// a few steps on one row: the hero's bars, modes and slots are the point.
const std::string kCommanderBody = "520x154+252+436";
constexpr int kThirdModeX = 730, kThirdModeY = 480;

// K opens the hero's commander, which shows the hero as the stored picture
// has it (AI mode 1 marked); a click on the third AI-mode button asks the
// server for that mode (23).
TEST(ProgramCommanderRun, TheBoundKeyOpensTheHerosCommander) {
    const fs::path dir = peer::FreshDir("tl_commanderrun_");
    const fs::path prefs = dir / "prefs.bin";
    std::ofstream(prefs, std::ios::binary).write(reinterpret_cast<const char*>(kBindK), sizeof kBindK);
    const fs::path script = dir / "script.json";
    std::ofstream(script) << Script(false);
    bool opened = false, asked = false;
    std::string game;
    const bool entered = WalkIntoTheMap(
        DemoMap(0, script),
        [&](const InMap& m) {
            MoveTo(m.id, 1000, 300);
            Key("k");
            opened = WaitChanged(m.id, m.scratch, m.base, kCommander, 520L * 170 / 4);
            if (!opened)
                return;
            Settle(m.id, m.scratch, kCommander);
            fs::path shot;
            if (Shot(m.pid, 1, &shot))
                ExpectGolden(shot, fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/PartyAgents/golden/commander_run.png",
                             520L * 154, {kCommanderBody});
            else
                ADD_FAILURE() << "no shot";
            ClickAt(m.id, kThirdModeX, kThirdModeY);
            asked = FileHas(m.transcript, "recv HeroAiMode agent=10 ");
        },
        &game, nullptr, "--prefs '" + prefs.string() + "'");
    EXPECT_TRUE(entered) << game;
    EXPECT_TRUE(opened) << "the commander did not open\n" << game;
    EXPECT_TRUE(asked) << "the AI mode was not asked for\n" << game;
    fs::remove_all(dir);
}

// On a combat map (instance type 1) the commander shows the target lock of
// a hero with a locked target; its click frees the hero's target (24 with
// target 0).
constexpr int kLockX = 270, kLockY = 552;

TEST(ProgramCommanderRun, TheLockFreesTheHerosLockedTarget) {
    const fs::path dir = peer::FreshDir("tl_commanderlock_");
    const fs::path prefs = dir / "prefs.bin";
    std::ofstream(prefs, std::ios::binary).write(reinterpret_cast<const char*>(kBindK), sizeof kBindK);
    const fs::path script = dir / "script.json";
    std::ofstream(script) << Script(true);
    bool opened = false, freed = false;
    std::string game;
    const bool entered = WalkIntoTheMap(
        DemoMap(1, script),
        [&](const InMap& m) {
            MoveTo(m.id, 1000, 300);
            Key("k");
            opened = WaitChanged(m.id, m.scratch, m.base, kCommander, 520L * 170 / 4);
            if (!opened)
                return;
            Settle(m.id, m.scratch, kCommander);
            Grab(m.id, m.scratch / "lock.png");
            ClickAt(m.id, kLockX, kLockY);
            freed = FileHas(m.transcript, "recv HeroTarget agent=10 target=0");
        },
        &game, nullptr, "--prefs '" + prefs.string() + "'");
    EXPECT_TRUE(entered) << game;
    EXPECT_TRUE(opened) << "the commander did not open\n" << game;
    EXPECT_TRUE(freed) << "the lock's click did not reach the server\n" << game;
    fs::remove_all(dir);
}

}  // namespace ProgramCommanderRunTest
