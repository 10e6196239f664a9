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

// The window's place in the game view's dialog form.
const std::string kWindow = "360x520+332+100";

// The server's three games, then the end of the list.
std::string ThreeGames() {
    return "[" + Game(501, 12, 2, Side(1, "Red Lions") + ", " + Side(2, "Blue Herons")) + ", " +
           Game(502, 3, 2, Side(3, "Ash Guard") + ", " + Side(4, "Iron Tide")) + ", " +
           Game(503, 25, 1, Side(5, "Lone Wolves")) + R"(, ["MatchesClear", {}]])";
}

// "B" opens the window, which asks for the games (147); the game server's
// three games come back and the window lists them with the card of the
// first; after 15 seconds the window asks again.
TEST(ProgramObserveRun, TheWindowAsksForTheServersGamesAndShowsThem) {
    const fs::path dir = peer::FreshDir("tl_observerun_");
    const fs::path script = Script(dir, R"({"loaded": [], "answers": {"ObserveList": )" + ThreeGames() + "}}");
    bool steps[3] = {};
    const char* names[] = {"B asks for the games (147)", "the window shows them", "asked again on the timer"};
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(0, script), [&](const InMap& m) {
        Key("b");
        steps[0] = FileHas(m.transcript, "recv ObserveList");
        steps[1] = WaitChanged(m.id, m.scratch, m.base, kWindow, 8000);
        Settle(m.id, m.scratch, kWindow);
        Grab(m.id, m.scratch / "games.png");
        steps[2] = FileHas(m.transcript, "recv ObserveList", 2);
    }, &game);
    EXPECT_TRUE(entered) << game;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    fs::remove_all(dir);
}

// The list selects the game running shortest (Ash Guard, 3 minutes) and
// shows its card; Observe asks the game server to watch that game (145 with
// its id), once.
TEST(ProgramObserveRun, ObserveAsksTheServerForTheSelectedGame) {
    const fs::path dir = peer::FreshDir("tl_observerun_");
    const fs::path script = Script(dir, R"({"loaded": [], "answers": {"ObserveList": )" + ThreeGames() + "}}");
    bool steps[2] = {};
    const char* names[] = {"the window shows the games", "Observe sends 145 with the selected game"};
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(0, script), [&](const InMap& m) {
        Key("b");
        steps[0] = WaitChanged(m.id, m.scratch, m.base, kWindow, 8000);
        Settle(m.id, m.scratch, kWindow);
        Grab(m.id, m.scratch / "listed.png");
        ClickAt(m.id, 499, 585);
        steps[1] = FileHas(m.transcript, "recv ObserveMatch match=502");
    }, &game);
    EXPECT_TRUE(entered) << game;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    const size_t first = game.find("recv ObserveMatch");
    ASSERT_NE(first, std::string::npos) << game;
    EXPECT_EQ(game.find("recv ObserveMatch", first + 1), std::string::npos) << "asked twice\n" << game;
    fs::remove_all(dir);
}

}  // namespace ProgramObserveRunTest
