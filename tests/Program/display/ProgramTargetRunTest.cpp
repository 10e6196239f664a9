// The HUD's agent status bars in the running program on the demo map: the
// own energy and health bars, and the target frame that selecting an NPC
// brings up with its name and health, which its close button clears again;
// driven with the X tools against the loopback game server.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/Program/display/GameWindowKit.h"

namespace ProgramTargetRunTest {

using namespace gamewindow;

// NPC record 2 ("Ilsa") stands as agent 5 of the non-combatant side (create
// word "nonc") just north of the player (at 0, -600).
constexpr const char* kScript = R"({"loaded": [
  ["NpcRecord", {"npc": 2, "value_1": 0, "value_2": 0, "value_3": 0, "appearance": 0, "value_4": 0,
                 "profession": 1, "level": 5, "name": "\u0114\u0107Ilsa\u0001"}],
  ["AgentCreate", {"agent": 5, "param": 536870914, "kind": 1, "flags": 0, "position": [0.0, -420.0], "plane": 0,
                   "facing": [0.0, -1.0], "mode": 0, "speed": 288.0, "fraction": 1.0, "radius": 1101004800,
                   "create_word": 1852796515, "spacing": 1092616192, "move_end": 0, "turn_end": 0, "base_time": 1000,
                   "detours": 0, "velocity": [0.0, 0.0], "destination": [0.0, 0.0], "destination_plane": 0,
                   "target": 0, "leg_end": [0.0, 0.0], "leg_end_plane": 0}]
]})";

// Where the HUD shows on the 1024 x 768 window: the own health and energy
// bars under the skill bar, the target frame at the top centre with its
// close button at the right.
const std::string kHealth = "196x12+312+752";
const std::string kEnergy = "196x12+516+752";
const std::string kTarget = "300x40+362+8";
constexpr long kTargetPixels = 300L * 40;
constexpr int kCloseX = 647, kCloseY = 28;

// How many pixels of the crop the expression (ImageMagick's -fx over r, g,
// b) holds for.
long Pixels(const fs::path& picture, const std::string& crop, const std::string& fx) {
    const std::string out = display_tools::Run({"convert", picture.string() + "[" + crop + "]", "-fx",
                                                fx + " ? 1 : 0", "-format", "%[fx:round(mean*w*h)]", "info:"});
    return out.empty() ? -1 : std::atol(out.c_str());
}

// Into the map: the own bars show health red and energy blue; "v" selects
// the nearest ally, the NPC, and the target frame shows its name and health
// bar as the stored picture has it; its close button clears it.
TEST(ProgramTargetRun, TheTargetFrameFollowsTheSelectedNpcAndItsCloseButton) {
    const fs::path dir = peer::FreshDir("tl_targetrun_");
    const fs::path script = dir / "script.json";
    std::ofstream(script) << kScript;
    bool steps[4] = {};
    const char* names[] = {"the own bars show", "selecting the NPC shows the target frame",
                           "the target frame shows as stored", "its close button clears it"};
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(0, script), [&](const InMap& m) {
        // The bars come with the player's own agent, which a loaded machine
        // may create after the view has come to rest.
        long red = 0, blue = 0;
        steps[0] = WaitFor(m.id, m.scratch, [&](const fs::path& grab) {
            red = Pixels(grab, kHealth, "r > 0.5 && g < 0.35");
            blue = Pixels(grab, kEnergy, "b > 0.5 && r < 0.4");
            if (red <= 196 * 4 || blue <= 196 * 4)
                return false;
            fs::copy_file(grab, m.base, fs::copy_options::overwrite_existing);
            return true;
        });
        EXPECT_TRUE(steps[0]) << "red " << red << ", blue " << blue;
        if (!steps[0])
            return;
        Key("v");
        steps[1] = WaitChanged(m.id, m.scratch, m.base, kTarget, kTargetPixels / 10);
        if (!steps[1])
            return;
        MoveTo(m.id, 1000, 300);
        Settle(m.id, m.scratch, kTarget);
        fs::path shot;
        if (Shot(m.pid, 1, &shot)) {
            ExpectGolden(shot, fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/PartyAgents/golden/target_run.png",
                         kTargetPixels, {kTarget});
            steps[2] = !::testing::Test::HasFailure();
        }
        ClickAt(m.id, kCloseX, kCloseY);
        MoveTo(m.id, 1000, 300);
        steps[3] = WaitBack(m.id, m.scratch, m.base, kTarget, kTargetPixels / 100);
    }, &game);
    EXPECT_TRUE(entered) << game;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    fs::remove_all(dir);
}

}  // namespace ProgramTargetRunTest
