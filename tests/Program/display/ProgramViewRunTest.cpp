// The game view of the running program in the demo map, driven with the X
// tools against the loopback servers: the view with its HUD, the start
// menu and the compass with characters and a quest, each Print compared
// with its stored picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "tests/Platform/display/DisplayTools.h"
#include "tests/Program/display/GameWindowKit.h"
#include "tests/Program/ProgramRunKit.h"

namespace ProgramViewRunTest {

using namespace programtest;

// Waits until the file holds the text `times` times, for up to three minutes.
bool FileHas(const fs::path& file, const std::string& text, size_t times = 1) {
    const auto count = [&] {
        const std::string all = ReadAll(file);
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (count() < times && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return count() >= times;
}

// The game window once it has its windowed size, activated for the keys.
std::string GameWindow() {
    std::string id;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < end) {
        id = display_tools::WindowOf("Korvanthel");
        if (!id.empty()) {
            const std::string info = display_tools::Run({"xwininfo", "-id", id});
            if (display_tools::Field(info, "Width") == 1024 && info.find("IsViewable") != std::string::npos)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    display_tools::Run({"xdotool", "windowactivate", "--sync", id});
    return id;
}

fs::path Grab(const std::string& id, const fs::path& file) {
    display_tools::Run({"import", "-window", id, file.string()});
    return file;
}

// Grabs the window until `done` holds for the picture, for up to three
// minutes (a loaded machine draws slowly); whether it came.
bool WaitFor(const std::string& id, const fs::path& scratch, const std::function<bool(const fs::path&)>& done) {
    const fs::path grab = scratch / "wait.png";
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    do {
        Grab(id, grab);
        if (fs::exists(grab) && done(grab))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

void MoveTo(const std::string& id, int x, int y) {
    display_tools::Run({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y)});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

void ClickAt(const std::string& id, int x, int y, int button = 1) {
    MoveTo(id, x, y);
    display_tools::Run({"xdotool", "click", std::to_string(button)});
}

void Key(const std::string& key) {
    display_tools::Run({"xdotool", "key", key});
}

// The demo character on the demo map (81), as scripts/run.sh has him.
constexpr const char* kChars = "--status 0 --travel-ip 127.0.3.209 --chars 'Aldo Brenn:060051006277656e0000100000000000"
                               "00000000000000000000000041010000010000"
                               "00000200000001'";

// Until the window over the crop differs from `before` in more than
// `pixels` pixels: what the click or key opens has come.
bool WaitChanged(const std::string& id, const fs::path& scratch, const fs::path& before, const std::string& crop,
                 long pixels) {
    return WaitFor(id, scratch, [&](const fs::path& grab) { return DifferingPixels(grab, before, crop) > pixels; });
}

// Until the window over the crop is back to `base` (at most `pixels` differ).
bool WaitBack(const std::string& id, const fs::path& scratch, const fs::path& base, const std::string& crop,
              long pixels) {
    return WaitFor(id, scratch, [&](const fs::path& grab) {
        const long d = DifferingPixels(grab, base, crop);
        return d >= 0 && d <= pixels;
    });
}

// Until two grabs in a row agree over the crop: the view holds still.
fs::path Settle(const std::string& id, const fs::path& scratch, const std::string& crop, const std::string& name) {
    const fs::path last = scratch / name;
    Grab(id, last);
    WaitFor(id, scratch, [&](const fs::path& grab) {
        const bool still = DifferingPixels(grab, last, crop) == 0;
        fs::copy_file(grab, last, fs::copy_options::overwrite_existing);
        return still;
    });
    return last;
}

// Print, then the numbered shot against the stored picture over the crops.
void PrintAndCompare(pid_t pid, const std::string& shotName, const fs::path& golden, long pixels,
                     const std::vector<std::string>& crops) {
    Key("Print");
    fs::path shot;
    if (WaitForShot(pid, shotName, &shot))
        ExpectGolden(shot, fs::path(TL_TEST_SOURCE_DIR) / golden, pixels, crops);
    else
        ADD_FAILURE() << "no shot " << shotName;
}

// The scene above the chat and the skill bar.
const std::string kScene = "1024x640+0+0";

struct InMap {
    pid_t pid;
    std::string id;          // the game window
    fs::path transcript;     // the game server's
    fs::path scratch;
};

// Logs in, plays and waits in the demo map until the view holds still, then
// `look`; the map's server sends `script` (a --map-script) once the map is
// loaded. Alt+F4 ends the run, which must exit cleanly; `entered` tells
// whether the map came.
void RunInTheDemoMap(const std::string& script, const std::function<void(const InMap&)>& look, bool* entered,
                     std::string* game) {
    const fs::path scratch = peer::FreshDir("tl_viewrun_");
    auto run = [&](pid_t pid) {
        const fs::path dir = fs::path(HomeOf(pid)).parent_path();
        const fs::path scriptFile = dir / "map.json";
        std::ofstream(scriptFile) << script;
        const GameServer server(dir, "127.0.3.209",
                                "--wait 900 --map 81:d3000:0,-600 --instance-type 0 --manifest '" +
                                    Demo().mapFiles + "' --agents --map-script '" + scriptFile.string() + "'");
        const fs::path transcript = server.dir / "transcript";
        const std::string id = GameWindow();
        // Play, once the selection takes clicks.
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (ReadAll(transcript).find("frame rate") == std::string::npos && std::chrono::steady_clock::now() < end) {
            ClickAt(id, 913, 710);
            for (int i = 0; i < 40 && ReadAll(transcript).find("frame rate") == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        *entered = FileHas(transcript, "recv MapLoaded");
        if (*entered) {
            // The view is up once its scene covers the loading backdrop (a
            // grab taken now may show it already).
            WaitFor(id, scratch, SceneShows);
            Settle(id, scratch, kScene, "base.png");
            look(InMap{pid, id, transcript, scratch});
        }
        *game = server.Transcript();
        Key("alt+F4");
    };
    {
        ProgramRun program(kChars, nullptr, PASSWORD, "character list (1)",
                           std::string(kViewPace) +
                               " -windowed -bmp -email=tester@example.com '-password=correct horse' '-character=Aldo Brenn'",
                           true, run, false, true);
        EXPECT_TRUE(program.Exited()) << program.status << program.output;
        EXPECT_FALSE(program.Says("runtime error:")) << program.output;
    }
    if (!getenv("TL_KEEP_SCRATCH"))
        fs::remove_all(scratch);
}

constexpr const char* kNoScript = R"({"loaded": [], "answers": {}})";

// All of the window but the connection-status icon right of the skill
// bar, which animates.
const std::vector<std::string> kAllButTheStatusIcon = {"1024x700+0+0", "715x68+0+700", "260x68+764+700"};

// The game view after the loading screen: the scene with the HUD around it
// (the chat, the start bar, the skill bar, the compass).
TEST(ProgramViewRun, TheGameViewWithItsHud) {
    bool entered = false;
    std::string game;
    RunInTheDemoMap(kNoScript, [&](const InMap& m) {
        // The map's name fades and the skill bar's slots come in over some
        // frames, on a loaded machine later than the scene holds still. The
        // window's grabs differ from the program's shots along edges, so
        // shots are taken until one is the stored picture.
        gamewindow::ShotsUntilGolden(m.pid, fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/Game/golden/gameview_run.png",
                                     1024L * 768 - 49L * 68, kAllButTheStatusIcon, 3);
    }, &entered, &game);
    EXPECT_TRUE(entered) << game;
}

// A character of NPC record 1 standing at (x, y) with the allegiance.
std::string Character(u32 agent, float x, float y, u32 allegiance) {
    return R"(["AgentCreate", {"agent": )" + std::to_string(agent) +
           R"(, "param": 536870913, "kind": 1, "flags": 0, "position": [)" + std::to_string(x) + ", " +
           std::to_string(y) + R"(], "plane": 0, "facing": [1.0, 0.0], "mode": 0, "speed": 288.0, "fraction": 1.0,
  "radius": 1101004800, "create_word": )" +
           std::to_string(allegiance) + R"(, "spacing": 1092616192, "move_end": 0, "turn_end": 0,
  "base_time": 1000, "detours": 0, "velocity": [0.0, 0.0], "destination": [0.0, 0.0], "destination_plane": 0,
  "target": 0, "leg_end": [0.0, 0.0], "leg_end_plane": 0}])";
}

// Three characters of allegiances 1, 3 and 4 around the player (at 0, -600)
// and the active quest's objective beyond the compass's range to the west.
std::string CompassScript() {
    return R"({"loaded": [)" + Character(11, 900, -200, 1) + ",\n" + Character(12, -700, -1400, 3) + ",\n" +
           Character(13, 1500, -1800, 4) + R"(,
  ["QuestAdd", {"quest": 7, "marker": [-9000.0, -600.0], "plane": 0, "map": 81, "flags": 0,
                "text_1": "\u0114\u0107Wolf\u0001", "text_2": "\u0114\u0107Den\u0001",
                "text_3": "\u0114\u0107Go\u0001", "value": 0}],
  ["QuestSetActive", {"quest": 7, "marker": [-9000.0, -600.0], "plane": 0, "map": 81}]
], "answers": {}})";
}

// The compass at the top right of the window.
const std::string kCompass = "200x220+824+0";

// The compass with the dots of the three characters and the quest's arrow
// on its edge. The burst over the new objective lasts a second: it is gone
// once the compass holds still.
TEST(ProgramViewRun, TheCompassShowsTheCharactersAndTheQuest) {
    bool entered = false;
    std::string game;
    RunInTheDemoMap(CompassScript(), [&](const InMap& m) {
        Settle(m.id, m.scratch, kCompass, "compass.png");
        PrintAndCompare(m.pid, "kv001.bmp", "tests/Ui/Game/golden/compass_run.png", 200L * 220, {kCompass});
    }, &entered, &game);
    EXPECT_TRUE(entered) << game;
}

// The start menu over the bottom left: the bar, and the menu above it.
const std::string kStartBar = "370x70+8+690";
const std::string kStartMenu = "200x420+8+290";

// A click on the start bar opens its menu (upward, the bar being in the
// lower left) and a second press on the bar closes it; opened again, a
// click on its "Friends" row (key N) activates it: the menu goes and the
// friends window is asked for.
TEST(ProgramViewRun, TheStartMenuOpensAndActivatesARow) {
    bool entered = false, opened = false, closed = false, reopened = false, activated = false;
    std::string game;
    RunInTheDemoMap(kNoScript, [&](const InMap& m) {
        // The chat below the scene may still come in after the scene holds
        // still: the menu's place is looked at once it holds still itself.
        const fs::path base = Settle(m.id, m.scratch, kStartMenu, "base_menu.png");
        ClickAt(m.id, 150, 725);
        opened = WaitChanged(m.id, m.scratch, base, kStartMenu, 200L * 420 / 4);
        Settle(m.id, m.scratch, kStartMenu, "menu.png");
        PrintAndCompare(m.pid, "kv001.bmp", "tests/Ui/Game/golden/startmenu_run.png", 200L * 420 + 370L * 70,
                        {kStartMenu, kStartBar});
        ClickAt(m.id, 150, 725);
        closed = WaitBack(m.id, m.scratch, base, kStartMenu, 200L * 420 / 20);
        ClickAt(m.id, 150, 725);
        reopened = WaitChanged(m.id, m.scratch, base, kStartMenu, 200L * 420 / 4);
        ClickAt(m.id, 100, 537);  // "Friends"
        activated = WaitBack(m.id, m.scratch, base, kStartMenu, 200L * 420 / 20);
    }, &entered, &game);
    EXPECT_TRUE(entered) << game;
    EXPECT_TRUE(opened) << "a click on the bar opens the menu";
    EXPECT_TRUE(closed) << "a second press on the bar closes the menu";
    EXPECT_TRUE(reopened) << "the bar opens it again";
    EXPECT_TRUE(activated) << "the Friends row is activated and the menu goes";
}

}  // namespace ProgramViewRunTest
