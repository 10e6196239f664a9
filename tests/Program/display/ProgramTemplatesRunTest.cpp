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

// The template's row in the list.
constexpr int kRowX = 392, kRowY = 243;

// Print, then the numbered shot against the stored picture over the title
// band and the list.
void Shot(pid_t pid, u32 number, const char* golden) {
    fs::path shot;
    if (gamewindow::Shot(pid, number, &shot))
        ExpectGolden(shot, fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/StoreVendorTemplates/golden" / golden,
                     340L * 16 + 370L * 340, {kTitle, kList});
    else
        ADD_FAILURE() << "no shot " << number;
}

// J, bound through the preferences the login server hands over, opens the
// skill template load window, whose list shows the skill template file of
// the documents folder; one of another profession is shown but not loaded.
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
            Shot(m.pid, 1, "template_load_run.png");
            // The demo character's profession is not the template's: a
            // click selects it and shows its summary with the profession in
            // the warning colour and no Load; activating it loads nothing
            // and leaves the window as it was.
            ClickAt(m.id, kRowX, kRowY);
            MoveTo(m.id, 512, 150);
            Settle(m.id, m.scratch, kWindow);
            Shot(m.pid, 2, "template_load_selected_run.png");
            DoubleClickAt(m.id, kRowX, kRowY);
            MoveTo(m.id, 512, 150);
            Settle(m.id, m.scratch, kWindow);
            Shot(m.pid, 3, "template_load_selected_run.png");
        },
        &game, nullptr, "--prefs '" + prefs.string() + "'");
    EXPECT_TRUE(entered) << game;
    EXPECT_TRUE(opened) << "the load window did not open";
    fs::remove_all(dir);
}

}  // namespace ProgramTemplatesRunTest
