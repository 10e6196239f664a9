// The effect monitor of the running program on the demo map: effects the
// game server lays on the player's character show as icons, driven with the
// X tools against the loopback servers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/Program/display/GameWindowKit.h"

namespace ProgramEffectRunTest {

using namespace gamewindow;

// The monitor's strip along the top left of the 1024 x 768 window, left of
// the compass.
const std::string kMonitor = "800x120+0+0";

// Once the map is in, the server lays two untimed effects on the player's
// character (agent 1), the demo's stance (skill 11), then its hex (skill 5),
// and then lowers its morale to 85. The monitor shows an icon for each
// effect and the morale icon at -15% ahead of them (its sort group comes
// first), as the stored picture has them; each floater has settled by the
// time the strip holds still.
TEST(ProgramEffectRun, TheServersEffectsShowInTheirOrder) {
    const fs::path dir = peer::FreshDir("tl_effectrun_");
    const fs::path script = dir / "script.json";
    std::ofstream(script) << R"({"loaded": [
  ["BuffTargetAdd", {"agent": 1, "source": 0, "skill": 11, "value": 1, "effect_id": 1}],
  ["BuffTargetAdd", {"agent": 1, "source": 0, "skill": 5, "value": 1, "effect_id": 2}],
  ["MoraleSet", {"agent": 1, "value": 85}]
], "answers": {}})";
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(0, script), [&](const InMap& m) {
        // The morale icon's file may come after the strip first holds still.
        Settle(m.id, m.scratch, kMonitor);
        ShotsUntilGolden(m.pid, fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/SkillsItems/golden/effect_run.png",
                         800L * 120, {kMonitor});
    }, &game);
    EXPECT_TRUE(entered) << game;
    fs::remove_all(dir);
}

}  // namespace ProgramEffectRunTest
