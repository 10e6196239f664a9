// The character selection's scene, headless in the test host with the demo
// data: the two demo characters are combined from their summaries and
// dressed in their professions' chest pieces, and the screen's picture is
// held against golden/select_dressed.png (TL_UPDATE_GOLDEN=1 stores it).
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <string>

#include "tests/Program/ProgramRunKit.h"

namespace {

using namespace programtest;

const fs::path kGolden = fs::path(TL_TEST_SOURCE_DIR) / "tests/Program/golden";
constexpr long kPixels = 1280L * 1024;

// Prints the screen until two shots in a row agree (the camera has come to
// rest, the characters stand), at most `tries` shots; the last one, or
// empty when no shot was written.
fs::path SettledShot(pid_t pid, unsigned* next, const fs::path& scratch, int tries = 120) {
    std::string last;
    fs::path shot;
    for (int i = 0; i < tries; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "kv%03u.bmp", (*next)++);
        kill(pid, SIGUSR2);
        if (!WaitForShot(pid, name, &shot))
            return {};
        const std::string now = ReadAll(shot);
        if (now == last)
            break;
        last = now;
    }
    const fs::path copy = scratch / shot.filename();
    fs::copy_file(shot, copy, fs::copy_options::overwrite_existing);
    return copy;
}

// The login's character, Mira Tosk, is selected first and stands on the
// scene's stand in her red chest piece; selecting Aldo Brenn puts him there
// in his blue one.
TEST(ProgramSelect, DemoCharactersStandDressed) {
    const std::string summary =
        TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/Pregame/summary.py' encode ";
    const std::string chars = "--status 0 --chars \"Aldo Brenn:$(" + summary +
                              "appearance=0x00100000 campaign=1 level=20 map_id=81 item=2:0:1)"
                              ",Mira Tosk:$(" + summary +
                              "appearance=0x00200000 campaign=1 level=7 map_id=81 type=1 item=3:0:1)\"";
    const fs::path scratch = peer::FreshDir("tl_select_");
    fs::path mira, aldo;
    bool listed = false, selected = false;
    ProgramRun run(chars.c_str(), nullptr, PASSWORD, "character list (2): ", "-windowed -bmp", false, [&](pid_t pid) {
        const fs::path out = fs::path(HomeOf(pid)).parent_path() / "out";
        const auto says = [&](const std::string& text, int poke) {
            for (int i = 0; i < 300 && ReadAll(out).find(text) == std::string::npos; ++i) {
                kill(pid, poke);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            return ReadAll(out).find(text) != std::string::npos;
        };
        unsigned next = 1;
        listed = says("host: selector Aldo Brenn|Mira Tosk selected 1", SIGRTMIN + 1);
        if (listed)
            mira = SettledShot(pid, &next, scratch);
        if (!mira.empty())
            selected = says("host: selected Aldo Brenn", SIGRTMIN + 16);
        if (selected)
            aldo = SettledShot(pid, &next, scratch);
        kill(pid, SIGTERM);
    }, true, true);  // the demo data: the scene's models and the characters' composites
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_FALSE(run.Says("runtime error:")) << run.output;
    EXPECT_FALSE(run.Says("Failed to open composite data file")) << run.output;
    EXPECT_FALSE(run.Says("Character summary invalid")) << run.output;
    ASSERT_TRUE(listed) << run.output;
    ASSERT_FALSE(mira.empty()) << run.output;
    ExpectGolden(mira, kGolden / "select_dressed.png", kPixels);
    ASSERT_FALSE(aldo.empty()) << run.output;
    // Another body in another colour of chest piece.
    EXPECT_GT(DifferingPixels(mira, aldo), kPixels / 1000) << aldo;
        fs::remove_all(scratch);
}

// On the demo map the player's character stands with the walking NPC (its
// own model) and the banner gadget beside him, seen through the game view's
// camera behind him once the walk is over: golden/world_agents.png.
TEST(ProgramWorld, ThePlayerAndTwoOthersStandOnTheDemoMap) {
    const char* chars = "--status 0 --travel-ip 127.0.3.221 --chars 'Aldo Brenn:060051006277656e0000100000000000"
                        "00000000000000000000000041010000010000"
                        "00000200000001'";
    const fs::path scratch = peer::FreshDir("tl_world_");
    fs::path shot;
    bool entered = false, walked = false;
    ProgramRun run(chars, nullptr, PASSWORD, "character list (1): ", "-windowed -bmp", false, [&](pid_t pid) {
        const fs::path dir = fs::path(HomeOf(pid)).parent_path(), out = dir / "out";
        const GameServer server(dir, "127.0.3.221",
                                "--map 81:d3000:0,-600 --manifest '" + Demo().mapFiles + "' --agents");
        const auto says = [&](const fs::path& file, const std::string& text, int poke) {
            for (int i = 0; i < 300 && ReadAll(file).find(text) == std::string::npos; ++i) {
                if (poke)
                    kill(pid, poke);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            return ReadAll(file).find(text) != std::string::npos;
        };
        if (says(out, "host: selector Aldo Brenn", SIGRTMIN + 1)) {
            kill(pid, SIGRTMIN + 6);
            entered = says(server.dir / "transcript", "recv MapLoaded", 0) &&
                      says(out, " loading faded", SIGRTMIN + 5);
        }
        // The NPC walks 400 units east to x 550.
        walked = entered && says(out, "agent 2 view 550,-600", SIGRTMIN + 15);
        unsigned next = 1;
        if (walked)
            shot = SettledShot(pid, &next, scratch);
        kill(pid, SIGTERM);
    }, true, true);  // the demo data with the demo map
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_FALSE(run.Says("runtime error:")) << run.output;
    ASSERT_TRUE(entered) << run.output;
    ASSERT_TRUE(walked) << run.output;
    ASSERT_FALSE(shot.empty()) << run.output;
    // The world above the chat and the skill bar (whose slots fill in on
    // their own time).
    ExpectGolden(shot, kGolden / "world_agents.png", 1024L * 630, {"1024x630+0+0"});
    fs::remove_all(scratch);
}

}  // namespace
