// The template windows of the running program on the demo map, opened with
// a key the account's preferences bind, listing the template files of the
// run's documents folder; driven with the X tools against the loopback
// servers.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The load window's path line (the documents folder, in the white face
// nothing of the demo scene has) and the template's row in its list, where
// the demo data place the window.
const std::string kPathLine = "330x36+340+164", kRow = "70x12+360+237";
constexpr int kRowX = 392, kRowY = 243;

// Whether the crop holds white.
bool White(const fs::path& picture, const std::string& crop) {
    const std::string out = display_tools::Run({"convert", picture.string() + "[" + crop + "]", "-colorspace",
                                                "gray", "-format", "%[fx:int(255*maxima)]", "info:"});
    return std::atoi(out.c_str()) >= 250;
}

// J, bound through the preferences the login server hands over, opens the
// skill template load window, whose list shows the skill template file of
// the documents folder; one of another profession is chosen and activated
// (its summary names the profession, which the client takes from the
// server) and the program goes on.
TEST(ProgramTemplatesRun, TheBoundKeyOpensTheSkillTemplates) {
    const fs::path dir = peer::FreshDir("tl_templatesrun_");
    const fs::path prefs = dir / "prefs.bin";
    std::ofstream(prefs, std::ios::binary).write(reinterpret_cast<const char*>(kBindJ), sizeof kBindJ);
    const fs::path script = dir / "script.json";
    std::ofstream(script) << R"({"loaded": [], "answers": {}})";
    bool opened = false, listed = false, alive = false;
    std::string game;
    const bool entered = WalkIntoTheMap(
        DemoMap(0, script),
        [&](const InMap& m) {
            const fs::path skills = Documents(m.pid) / "Templates" / "Skills";
            fs::create_directories(skills);
            std::ofstream(skills / "Healer Run.txt", std::ios::binary) << kSkillCode;
            MoveTo(m.id, 512, 150);  // no row hovered: no summary tip
            Key("j");
            opened = WaitFor(m.id, m.scratch, [](const fs::path& p) { return White(p, kPathLine); });
            if (!opened)
                return;
            listed = WaitChanged(m.id, m.scratch, m.base, kRow, 30);
            ClickAt(m.id, kRowX, kRowY);
            MoveTo(m.id, 512, 150);
            Settle(m.id, m.scratch, "1024x768+0+0");
            DoubleClickAt(m.id, kRowX, kRowY);
            MoveTo(m.id, 512, 150);
            Settle(m.id, m.scratch, "1024x768+0+0");
            alive = ::kill(m.pid, 0) == 0 && White(Grab(m.id, m.scratch / "after.png"), kPathLine);
        },
        &game, nullptr, "--prefs '" + prefs.string() + "'");
    EXPECT_TRUE(entered) << game;
    EXPECT_TRUE(opened) << "the load window did not open";
    EXPECT_TRUE(listed) << "the template is not listed";
    EXPECT_TRUE(alive) << "the window is gone after a click on the template\n" << game;
    fs::remove_all(dir);
}

// The demo character as a profession 1 character with an empty skill bar,
// once the map is loaded.
constexpr const char* kKnightScript = R"({"loaded": [
  ["ProfessionSet", {"agent": 1, "primary": 1, "secondary": 0, "flag": 1}],
  ["SkillBarSet", {"agent": 1, "skills": [0, 0, 0, 0, 0, 0, 0, 0], "copies": [0, 0, 0, 0, 0, 0, 0, 0], "flag": 1}]
], "answers": {}})";

// A build of profession 1: attributes 0 at 9 and 1 at 3, skills 1 and 5 in
// the first two slots (the template codec's output).
constexpr const char* kKnightCode = "OQACAZMQAFAAAAAAAAA";

// Where the demo data put the load window summary's code button and the
// load window's Cancel, and the code window (at the left, beside the load
// window): its code field and the place of its Load button.
constexpr int kCodeButtonX = 352, kCodeButtonY = 517, kCancelX = 677, kCancelY = 551;
constexpr int kCodeFieldX = 180, kCodeFieldY = 405, kLoadX = 281, kLoadY = 457;
const std::string kCodeWindow = "440x330+16+200", kCodeShot = "450x280+10+215";

// The lines of the transcript that set a build.
std::vector<std::string> BuildLines(const std::string& transcript) {
    std::vector<std::string> out;
    std::istringstream in(transcript);
    for (std::string line; std::getline(in, line);)
        for (const char* name : {"recv DeckRequest", "recv AttribSetRanks", "recv SkillBarAssign"})
            if (line.rfind(name, 0) == 0)
                out.push_back(line);
    return out;
}

// The listed template's code button in the load window's summary opens the
// skill code window with its code. That code, of another profession, offers
// no Load; a code of the character's own profession typed over it does, and
// Load sends the attributes and the bar to the game server.
TEST(ProgramTemplatesRun, ATypedCodeLoadsFromTheCodeWindow) {
    const fs::path dir = peer::FreshDir("tl_templatescode_");
    const fs::path prefs = dir / "prefs.bin";
    std::ofstream(prefs, std::ios::binary).write(reinterpret_cast<const char*>(kBindJ), sizeof kBindJ);
    const fs::path script = dir / "script.json";
    std::ofstream(script) << kKnightScript;
    bool opened = false, coded = false, loaded = false;
    std::string game;
    const bool entered = WalkIntoTheMap(
        DemoMap(0, script),
        [&](const InMap& m) {
            const fs::path skills = Documents(m.pid) / "Templates" / "Skills";
            fs::create_directories(skills);
            std::ofstream(skills / "Healer Run.txt", std::ios::binary) << kSkillCode;
            MoveTo(m.id, 512, 150);
            Key("j");
            opened = WaitFor(m.id, m.scratch, [](const fs::path& p) { return White(p, kPathLine); });
            if (!opened)
                return;
            WaitChanged(m.id, m.scratch, m.base, kRow, 30);
            ClickAt(m.id, kRowX, kRowY);
            MoveTo(m.id, 512, 150);
            Settle(m.id, m.scratch, "1024x768+0+0");
            ClickAt(m.id, kCodeButtonX, kCodeButtonY);
            MoveTo(m.id, 512, 150);
            coded = WaitChanged(m.id, m.scratch, m.base, kCodeWindow, 500);
            if (!coded)
                return;
            Settle(m.id, m.scratch, "1024x768+0+0");
            ClickAt(m.id, kCancelX, kCancelY);  // the load window goes, the code window stays
            MoveTo(m.id, 512, 150);
            Settle(m.id, m.scratch, "1024x768+0+0");
            ClickAt(m.id, kLoadX, kLoadY);  // not offered: nothing goes out
            ClickAt(m.id, kCodeFieldX, kCodeFieldY);
            Key("ctrl+a");
            Type(kKnightCode);
            MoveTo(m.id, 512, 150);
            Settle(m.id, m.scratch, "1024x768+0+0");
            ClickAt(m.id, kLoadX, kLoadY);
            MoveTo(m.id, 512, 150);
            loaded = FileHas(m.transcript, "recv SkillBarAssign");
            // The window stays open with the typed code and Load.
            Settle(m.id, m.scratch, kCodeShot);
            fs::path shot;
            if (Shot(m.pid, 1, &shot))
                ExpectGolden(shot,
                             fs::path(TL_TEST_SOURCE_DIR) /
                                 "tests/Ui/StoreVendorTemplates/golden/template_code_run.png",
                             450L * 280, {kCodeShot});
            else
                ADD_FAILURE() << "no shot";
        },
        &game, nullptr, "--prefs '" + prefs.string() + "'");
    EXPECT_TRUE(entered) << game;
    EXPECT_TRUE(opened) << "the load window did not open";
    EXPECT_TRUE(coded) << "the code window did not open";
    EXPECT_TRUE(loaded) << game;
    EXPECT_EQ(BuildLines(game), (std::vector<std::string>{"recv AttribSetRanks agent=1 attributes=[0,1] ranks=[9,3]",
                                                          "recv SkillBarAssign agent=1 skills=[1,5,0,0,0,0,0,0]"}))
        << game;
    fs::remove_all(dir);
}

}  // namespace ProgramTemplatesRunTest
