// The character selection's scene, headless in the test host with the demo
// data: the two demo characters are combined from their summaries and
// dressed in their professions' chest pieces, and the screen's picture is
// held against golden/select_dressed.png; the creation doll re-dyes its
// chest piece on a colour pick, its first picture held against
// golden/create_doll.png (TL_UPDATE_GOLDEN=1 stores them).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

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
    // The world above the chat and the skill bar (whose slots fill in on
    // their own time).
    const std::string kWorld = "1024x630+0+0";
    constexpr long kWorldPixels = 1024L * 630;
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
        // The map's title holds for seconds before it fades, and the
        // characters' composites come in on their own time: on a loaded
        // machine the scene can hold still before both are through. Shots
        // until the world is the stored one, for at most a minute.
        for (int i = 0; i < 60 && !shot.empty() && !std::getenv("TL_UPDATE_GOLDEN"); ++i) {
            const long d = DifferingPixels(shot, kGolden / "world_agents.png", kWorld);
            if (d >= 0 && d <= kWorldPixels / 200)
                break;
            std::this_thread::sleep_for(std::chrono::seconds(1));
            shot = SettledShot(pid, &next, scratch);
        }
        kill(pid, SIGTERM);
    }, true, true);  // the demo data with the demo map
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_FALSE(run.Says("runtime error:")) << run.output;
    ASSERT_TRUE(entered) << run.output;
    ASSERT_TRUE(walked) << run.output;
    ASSERT_FALSE(shot.empty()) << run.output;
    ExpectGolden(shot, kGolden / "world_agents.png", kWorldPixels, {kWorld});
    fs::remove_all(scratch);
}

// Sends the signal until the file says the text (at most a minute).
bool Says(pid_t pid, const fs::path& file, const std::string& text, int poke) {
    for (int i = 0; i < 300 && ReadAll(file).find(text) == std::string::npos; ++i) {
        if (poke)
            kill(pid, poke);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return ReadAll(file).find(text) != std::string::npos;
}

// On the creation map's Body page the doll wears the chest piece of its
// profession in the creation's first dye, as the game server dressed it.
// A dye picked on the torso's colour list goes to the server, which answers
// with the piece in that dye, and the doll wears it: the picture changes
// over the chest piece (its rim takes no dye) and nowhere else but on the
// list, which frames the picked swatch.
TEST(ProgramSelect, CreationDollWearsThePickedDye) {
    // Inside the rim of the chest piece on the 1024 x 768 screen.
    const std::string kChestCrop = "110x170+460+255";
    // One character of two slots: room for another.
    const char* chars = "--status 0 --travel-ip 127.0.3.204 --chars 'Aldo Brenn:060094006277656e0000100000000000"
                        "00000000000000000000000041010000010000"
                        "00000200000001'";
    const fs::path scratch = peer::FreshDir("tl_doll_");
    fs::path plain, dyed;
    std::string game;
    bool steps[4] = {};
    ProgramRun run(chars, nullptr, PASSWORD, "character list (1): ", "-windowed -bmp", false, [&](pid_t pid) {
        const fs::path dir = fs::path(HomeOf(pid)).parent_path(), out = dir / "out";
        const GameServer server(dir, "127.0.3.204", "--create");
        steps[0] = Says(pid, out, "host: selector Aldo Brenn", SIGRTMIN + 1) &&
                   Says(pid, out, "host: create chosen", SIGRTMIN + 7) &&
                   Says(pid, server.dir / "transcript", "recv CharCreateReady", 0);
        steps[1] = steps[0] && Says(pid, out, "host: creation body", SIGRTMIN + 22);
        unsigned next = 1;
        if (steps[1])
            plain = SettledShot(pid, &next, scratch);
        // The second swatch: dye 2, which the creation did not start with.
        steps[2] = !plain.empty() && Says(pid, out, "host: creation dyed 1", SIGRTMIN + 22);
        steps[3] = steps[2] && Says(pid, server.dir / "transcript", "recv CreationChoice a=2 b=2", 0);
        // The transcript's line comes before the server's answer reaches
        // the doll: shots until the chest piece changed (at most some
        // seconds of rest).
        for (int i = 0; steps[3] && i < 20; ++i) {
            dyed = SettledShot(pid, &next, scratch);
            if (dyed.empty() || DifferingPixels(dyed, plain, kChestCrop) != 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        game = server.Transcript();
        kill(pid, SIGTERM);
    }, true, true);  // the demo data: the armour composites
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_FALSE(run.Says("runtime error:")) << run.output;
    EXPECT_FALSE(run.Says("ProcessBlt(): No conversion")) << run.output;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << "step " << i << "\n" << run.output << game;
    ASSERT_FALSE(plain.empty()) << run.output;
    constexpr long kScreen = 1024L * 768;
    ExpectGolden(plain, kGolden / "create_doll.png", kScreen);
    ASSERT_FALSE(dyed.empty()) << run.output;
    if (!std::getenv("TL_UPDATE_GOLDEN")) {
        // Inside the chest piece's rim every pixel took the new dye.
        constexpr long kChest = 110L * 170;
        EXPECT_GT(DifferingPixels(dyed, kGolden / "create_doll.png", kChestCrop), kChest * 9 / 10) << dyed;
        // The head, the legs, the scene right of the doll and the bands
        // above and below it are as they were: a dye that reached them
        // would change most of them, a stray pixel of the scene is noise.
        for (const char* crop :
             {"70x60+476+150", "100x180+460+455", "400x768+624+0", "1024x140+0+0", "1024x120+0+648"}) {
            const long area = std::atol(crop) * std::atol(std::strchr(crop, 'x') + 1);
            EXPECT_LE(DifferingPixels(dyed, kGolden / "create_doll.png", crop), area / 1000) << crop << " " << dyed;
        }
    }
    fs::remove_all(scratch);
}

}  // namespace
