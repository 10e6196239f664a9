// The template windows of the running program on the demo map, opened with
// a key the account's preferences bind, listing the template files of the
// run's documents folder; driven with the X tools against the loopback
// servers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/Program/display/GameWindowKit.h"

namespace ProgramTemplatesRunTest {

using namespace gamewindow;

// An account preferences record of the current version holding only a key
// section: the key J (74) bound to the action that opens the skill template
// load window (210), which has no default key.
constexpr unsigned char kBindJ[] = {8, 0, 'k', 3, 0, 1, 74, 210};

// Where the run keeps its documents: the shots' folder's parent.
fs::path Documents(pid_t pid) {
    return ShotDir(pid).parent_path();
}

// A skill template of profession 3 with nothing on its bar, as the template
// codec writes it.
constexpr const char* kSkillCode = "OwAAAAAAAAAAAAAA";

// The whole window; the load window's title band (with the bound key) and
// its list down to the buttons, where the demo data place it; its path line
// between them holds the run's own folder.
const std::string kWindow = "1024x768+0+0";
const std::string kTitle = "340x16+330+140", kList = "370x340+328+222";

// J, bound through the preferences the login server hands over, opens the
// skill template load window, whose list shows the skill template file of
// the documents folder.
TEST(ProgramTemplatesRun, TheBoundKeyOpensTheSkillTemplates) {
    const fs::path dir = peer::FreshDir("tl_templatesrun_");
    const fs::path prefs = dir / "prefs.bin";
    std::ofstream(prefs, std::ios::binary).write(reinterpret_cast<const char*>(kBindJ), sizeof kBindJ);
    const fs::path script = dir / "script.json";
    std::ofstream(script) << R"({"loaded": [], "answers": {}})";
    bool opened = false;
    std::string game;
    const bool entered = WalkIntoTheMap(
        DemoMap(0, script),
        [&](const InMap& m) {
            const fs::path skills = Documents(m.pid) / "Templates" / "Skills";
            fs::create_directories(skills);
            std::ofstream(skills / "Healer Run.txt", std::ios::binary) << kSkillCode;
            MoveTo(m.id, 512, 150);  // no row hovered: no summary tip
            Key("j");
            opened = WaitChanged(m.id, m.scratch, m.base, kList, 370L * 340 / 4);
            if (!opened)
                return;
            Settle(m.id, m.scratch, kWindow);
            Key("Print");
            fs::path shot;
            if (WaitForShot(m.pid, "kv001.bmp", &shot))
                ExpectGolden(shot, fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/StoreVendorTemplates/golden/template_load_run.png",
                             340L * 16 + 370L * 340, {kTitle, kList});
            else
                ADD_FAILURE() << "no shot";
        },
        &game, nullptr, "--prefs '" + prefs.string() + "'");
    EXPECT_TRUE(entered) << game;
    EXPECT_TRUE(opened) << "the load window did not open";
    fs::remove_all(dir);
}

}  // namespace ProgramTemplatesRunTest
