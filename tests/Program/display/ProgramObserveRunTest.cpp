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

// The window's place in the game view's dialog form; the top of its list,
// where the groups and rows of the games show.
const std::string kWindow = "360x520+332+100", kRows = "300x120+350+215";

// The server's three games, then the end of the list.
std::string ThreeGames() {
    return "[" + Game(501, 12, 2, Side(1, "Red Lions") + ", " + Side(2, "Blue Herons")) + ", " +
           Game(502, 3, 2, Side(3, "Ash Guard") + ", " + Side(4, "Iron Tide")) + ", " +
           Game(503, 25, 1, Side(5, "Lone Wolves")) + R"(, ["MatchesClear", {}]])";
}

// "B" opens the window, which asks for the games (147); the game server's
// three games come back and the window lists them, their groups and rows
// at the top of the list, with the card of the first; after 15 seconds the
// window asks again.
TEST(ProgramObserveRun, TheWindowAsksForTheServersGamesAndShowsThem) {
    const fs::path dir = peer::FreshDir("tl_observerun_");
    const fs::path script = Script(dir, R"({"loaded": [], "answers": {"ObserveList": )" + ThreeGames() + "}}");
    bool steps[4] = {};
    const char* names[] = {"B asks for the games (147)", "the window shows them", "the games' groups and rows show",
                           "asked again on the timer"};
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(0, script), [&](const InMap& m) {
        Key("b");
        steps[0] = FileHas(m.transcript, "recv ObserveList");
        steps[1] = WaitChanged(m.id, m.scratch, m.base, kWindow, 8000);
        Settle(m.id, m.scratch, kWindow);
        const fs::path games = Grab(m.id, m.scratch / "games.png");
        steps[2] = programtest::DifferingPixels(games, m.base, kRows) > 600;
        steps[3] = FileHas(m.transcript, "recv ObserveList", 2);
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

namespace ProgramObserveRunTest {

// A player of the observed match: his record, his agent (its creation word
// the team's key) and his place in the team's party.
std::string Player(u32 player, u32 agent, u32 team, float x, const std::string& name) {
    const std::string p = std::to_string(player), a = std::to_string(agent), t = std::to_string(team);
    return R"(["PlayerRecord", {"player": )" + p + R"(, "agent": )" + a +
           R"(, "appearance": 0, "secondary": 0, "flags": 0, "value": 0, "name": ")" + name + R"("}],
  ["AgentCreate", {"agent": )" + a + R"(, "param": )" + std::to_string(0x30000000u + player) +
           R"(, "kind": 1, "flags": 0, "position": [)" + std::to_string(x) +
           R"(, -600.0], "plane": 0, "facing": [1.0, 0.0], "mode": 0, "speed": 288.0, "fraction": 1.0,
    "radius": 1101004800, "create_word": )" + t +
           R"(, "spacing": 1092616192, "move_end": 0, "turn_end": 0, "base_time": 1000, "detours": 0,
    "velocity": [0.0, 0.0], "destination": [0.0, 0.0], "destination_plane": 0, "target": 0,
    "leg_end": [0.0, 0.0], "leg_end_plane": 0}])";
}

std::string Team(u32 index, u32 key, u32 colour, const std::string& name, const std::string& members) {
    return R"(["TeamAdd", {"team": )" + std::to_string(index) + R"(, "key": )" + std::to_string(key) +
           R"(, "flags": 1, "colour": )" + std::to_string(colour) + R"(, "region": 0, "name": ")" + name +
           R"("}],
  ["PartyStagingBegin", {"party": )" + std::to_string(key) + "}], " + members +
           R"(["PartyStagingCommit", {"party": )" + std::to_string(key) + "}]";
}

std::string Member(u32 party, u32 player) {
    return R"(["PartyPlayerAdd", {"party": )" + std::to_string(party) + R"(, "player": )" + std::to_string(player) +
           R"(, "flags": 1}], )";
}

// The observed match: two teams (parties 5 and 9, their keys the agents'
// creation words) of two players each, the observer's party state and the
// camera on the first player.
std::string ObservedMatch() {
    return R"({"loaded": [)" + Team(1, 5, 1, "Red Lions", Member(5, 2) + Member(5, 3)) + ", " +
           Team(2, 9, 2, "Blue Herons", Member(9, 4) + Member(9, 5)) + ", " +
           Player(2, 11, 5, -100, "Ana Reed") + ", " + Player(3, 12, 5, -50, "Bo Lark") + ", " +
           Player(4, 13, 9, 50, "Cy Moor") + ", " + Player(5, 14, 9, 100, "Di Fenn") + R"(,
  ["PartyState8", {}],
  ["ObserverFocusAgent", {"agent": 11, "flag": 0}]]})";
}

// The observer's party window's team buttons, at its top left (the window's
// place in the demo form is the upper left of the view).
const std::string kTeamButtons = "56x28+25+106";

// Observe on the listed game: the game server moves the program to the
// match (a redirect to its next connection, which announces the map with
// the observe flag), where the teams, their parties and players come; the
// observer's party window and the observed-parties display show them.
TEST(ProgramObserveRun, ObservingMovesIntoTheMatchAndShowsItsTeams) {
    const fs::path dir = peer::FreshDir("tl_observerun_");
    const fs::path script = Script(dir, R"({"loaded": [], "answers": {"ObserveList": )" + ThreeGames() +
                                            R"(}, "observed": )" + ObservedMatch() + "}");
    bool steps[4] = {};
    const char* names[] = {"Observe sends 145", "the program comes to the match's connection",
                           "the observed map is loaded", "the match's teams show"};
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(0, script), [&](const InMap& m) {
        Key("b");
        WaitChanged(m.id, m.scratch, m.base, kWindow, 8000);
        Settle(m.id, m.scratch, kWindow);
        ClickAt(m.id, 499, 585);
        steps[0] = FileHas(m.transcript, "recv ObserveMatch match=502");
        steps[1] = FileHas(m.transcript, "connection 2");
        steps[2] = FileHas(m.transcript, "recv MapLoaded", 2);
        if (!steps[2])
            return;
        const fs::path loading = Grab(m.id, m.scratch / "loading2.png");
        WaitChanged(m.id, m.scratch, loading, "1024x64+0+0", 1024L * 64 / 4);
        Settle(m.id, m.scratch, "1024x768+0+0");
        const fs::path shot = Grab(m.id, m.scratch / "observed.png");
        steps[3] = programtest::DifferingPixels(shot, m.base, kTeamButtons) > 400;
    }, &game);
    EXPECT_TRUE(entered) << game;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    fs::remove_all(dir);
}

}  // namespace ProgramObserveRunTest
