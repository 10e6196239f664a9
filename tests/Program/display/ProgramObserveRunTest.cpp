// The game selection window in the running program on the demo map, opened
// with its key, fed by the loopback game server's list of games, driven with
// the X tools.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/Program/display/GameWindowKit.h"

namespace ProgramObserveRunTest {

using namespace gamewindow;

fs::path Script(const fs::path& dir, const std::string& json) {
    const fs::path file = dir / "script.json";
    std::ofstream(file) << json;
    return file;
}

// One side of a game: colour, tabard words and a coded literal name.
std::string Side(u32 colour, const std::string& name) {
    return R"({"s1": 2, "s2": )" + std::to_string(colour) +
           R"(, "s3": 3, "s4": 64, "s5": 0, "s6": 0, "s7": 0, "t": 0, "u": 0, "name": "\u0114\u0107)" + name +
           R"(\u0001"})";
}

std::string Game(u32 id, u32 minutes, u32 kind, const std::string& sides) {
    return R"(["MatchAdd", {"match": )" + std::to_string(id) + R"(, "a": 81, "b": )" + std::to_string(minutes) +
           R"(, "c1": )" + std::to_string(kind) + R"(, "c2": 0, "c3": 0, "sides": [)" + sides + "]}]";
}

const std::string kStrip = "1024x160+0+608";

// "B" opens the window, which asks for the games (147); the game server's
// three games come back and the window lists them with the card of the
// first; after 15 seconds the window asks again.
TEST(ProgramObserveRun, TheWindowAsksForTheServersGamesAndShowsThem) {
    const fs::path dir = peer::FreshDir("tl_observerun_");
    const std::string games = "[" + Game(501, 12, 2, Side(1, "Red Lions") + ", " + Side(2, "Blue Herons")) + ", " +
                              Game(502, 3, 2, Side(3, "Ash Guard") + ", " + Side(4, "Iron Tide")) + ", " +
                              Game(503, 25, 1, Side(5, "Lone Wolves")) + R"(, ["MatchesClear", {}]])";
    const fs::path script = Script(dir, R"({"loaded": [], "answers": {"ObserveList": )" + games + "}}");
    bool steps[3] = {};
    const char* names[] = {"B asks for the games (147)", "the window shows them", "asked again on the timer"};
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(0, script), [&](const InMap& m) {
        Key("b");
        steps[0] = FileHas(m.transcript, "recv ObserveList");
        // The demo data gives the game view's dialogs no places: the window
        // opens along the bottom edge, the card of the first game over it.
        steps[1] = WaitChanged(m.id, m.scratch, m.base, kStrip, 8000);
        Settle(m.id, m.scratch, kStrip);
        Grab(m.id, m.scratch / "games.png");
        steps[2] = FileHas(m.transcript, "recv ObserveList", 2);
    }, &game);
    EXPECT_TRUE(entered) << game;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    fs::remove_all(dir);
}

}  // namespace ProgramObserveRunTest
