// The damage monitor of the running program on the demo map: hits the game
// server deals the player's character with a skill show as the skill's row,
// driven with the X tools against the loopback servers.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/Program/display/GameWindowKit.h"

namespace ProgramDamageRunTest {

using namespace gamewindow;

// The monitor's place on the 1024 x 768 window, left of the middle; its
// rows' counters and names right of the icons (the demo strings hold no
// skill names: the counter alone shows). The icon pops up with the row's
// first hit and is left out of the comparison.
const std::string kMonitor = "200x160+8+300";
const std::string kNames = "150x160+58+300";

// A chat line asks for the hits, so that they come once the view holds
// still: twice the skill of the demo's hex (5) through agent event 10, then
// a hit of a tenth of the health on the player's character (agent 1; float
// event 16, -0.1).
constexpr const char* kScript = R"({"loaded": [], "answers": {"CommSendText": [
  ["AgentEventInt", {"kind": 10, "agent": 1, "value": 5}],
  ["AgentEventFloat", {"kind": 16, "agent": 1, "value": 3184315597}],
  ["AgentEventInt", {"kind": 10, "agent": 1, "value": 5}],
  ["AgentEventFloat", {"kind": 16, "agent": 1, "value": 3184315597}]
]}})";

// Two hits of one skill: the monitor shows one row, the skill's icon with
// the counter 2, as the stored picture has it, and fades it out again.
TEST(ProgramDamageRun, TwoHitsOfOneSkillShowItsRowWithCounterTwo) {
    const fs::path dir = peer::FreshDir("tl_damagerun_");
    const fs::path script = dir / "script.json";
    std::ofstream(script) << kScript;
    bool steps[3] = {};
    const char* names[] = {"the hits came", "the row shows", "the row fades out"};
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(0, script), [&](const InMap& m) {
        MoveTo(m.id, 1000, 300);
        // A line typed before the chat takes keys is lost: typed again.
        for (int tries = 0; tries < 3 && !steps[0]; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            Key("Return");
            Type("!hit");
            Key("Return");
            for (int i = 0; i < 50 && !steps[0]; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                steps[0] = ReadAll(m.transcript).find("recv CommSendText") != std::string::npos;
            }
        }
        if (!steps[0])
            return;
        // The row stays 4.75 s after its last hit: its pop-up is over
        // within a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        fs::path shot;
        if (!Shot(m.pid, 1, &shot)) {
            ADD_FAILURE() << "no shot";
            return;
        }
        steps[1] = DifferingPixels(shot, m.base, kNames) > 30;
        ExpectGolden(shot, fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/Game/golden/damage_run.png", 150L * 160,
                     {kNames});
        steps[2] = WaitBack(m.id, m.scratch, m.base, kMonitor, 200L * 160 / 100);
    }, &game);
    EXPECT_TRUE(entered) << game;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    fs::remove_all(dir);
}

}  // namespace ProgramDamageRunTest
