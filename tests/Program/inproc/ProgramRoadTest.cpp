// The road from the login to the loading screen, headless in the test host
// against the loopback login and game servers: keys pressed in the running
// context, the screens read back through the host's signals.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <fstream>
#include <functional>

#include "Base/rtl/Prop.h"
#include "Program/ClientProgram.h"
#include "Text/TextCoded.h"
#include "tests/Program/ProgramRunKit.h"

namespace {

using namespace programtest;

// How often the text is in what follows the first `since` ("": all of it).
size_t Count(const std::string& in, const std::string& text, const std::string& since) {
    size_t n = 0;
    const size_t from = in.find(since);
    if (from == std::string::npos)
        return 0;
    for (size_t at = in.find(text, from); at != std::string::npos; at = in.find(text, at + text.size()))
        ++n;
    return n;
}

// Waits until the file holds the text `times` times after `since`, sending
// the signal (0: none) meanwhile.
bool Await(pid_t pid, const fs::path& file, const std::string& text, int poke, size_t times = 1,
           const std::string& since = "") {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end && Count(ReadAll(file), text, since) < times) {
        if (poke)
            kill(pid, poke);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return Count(ReadAll(file), text, since) >= times;
}

// Play on the selection into the demo map of a combat instance with its
// agents, whose server at `ip` sends the script's messages once the map is
// loaded; while the server is up `stay` runs with the host's output and the
// server's transcript. Steps 0 and 1: the selection came, and the agent view
// holds the player and the two others; `game` gets the server's transcript.
void StayOnTheScriptedMap(pid_t pid, const std::string& ip, const std::string& script, bool* steps,
                          std::string* game,
                          const std::function<void(const fs::path& out, const fs::path& transcript)>& stay) {
    const fs::path dir = fs::path(HomeOf(pid)).parent_path(), out = dir / "out";
    std::ofstream(dir / "script.json") << script;
    const GameServer server(dir, ip,
                            "--map 81:d3000:0,-600 --instance-type 1 --manifest '" + Demo().mapFiles +
                                "' --agents --map-script '" + (dir / "script.json").string() + "'");
    const fs::path transcript = server.dir / "transcript";
    steps[0] = Await(pid, out, "host: selector Aldo Brenn", SIGRTMIN + 1);
    if (steps[0]) {
        kill(pid, SIGRTMIN + 6);
        steps[1] = Await(pid, transcript, "recv MapLoaded", 0) &&
                   Await(pid, out, "host: agent view 1 others 2 chars 2 ", SIGRTMIN + 15);
    }
    if (steps[1])
        stay(out, transcript);
    *game = server.Transcript();
    kill(pid, SIGTERM);
}

// Play for the other character than the login's switches to him first; the
// loading screen holds with the name of his map (the demo texts) and the
// server's address while the game connection runs. The server starts the
// resume record (message 397) and closes with code 7: on a town the record
// offers the reconnect box, drawn over the loading screen, whose "No" logs
// out to the login screen; elsewhere no record is kept and the selection
// comes back with the map's error box.
TEST(ProgramRoad, LoginToTheLoadingScreenAndBack) {
    const struct {
        const char* map;  // Aldo Brenn's summary map id (16 bits, hexadecimal bytes)
        const char* name;
        const char* closed;  // the host's screen line once the server closed
        bool toLogin;
    } rows[] = {
        {"5100", "Tosk Harbour", " reconnect box drawn", true},
        {"9400", "Brenn Fields", "host: screen 2 error box", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string chars = std::string("--status 0 --travel-ip 127.0.3.202 --chars 'Aldo Brenn:0600") + r.map +
                                  "6277656e000010000000000000000000000000000000000041010000010000"
                                  "00000200000001,Mira Tosk:060051006277656e000020000000000000000000000000000000000071"
                                  "0200000000000000'";
        std::string game;
        bool steps[6] = {};
        ProgramRun run(chars.c_str(), nullptr, PASSWORD, "character list (2): ", "", false, [&](pid_t pid) {
            const fs::path dir = fs::path(HomeOf(pid)).parent_path(), out = dir / "out";
            const fs::path script = dir / "resume.json";
            std::ofstream(script) << R"({"send": [["ResumeStart", {}]]})";
            const GameServer server(dir, "127.0.3.202",
                                    "--reason 7 --close-when '" + (dir / "game" / "close").string() + "' --script '" +
                                        script.string() + "'");
            // The login's character, Mira Tosk, is selected; Aldo Brenn plays.
            steps[0] = Await(pid, out, "host: selector Aldo Brenn|Mira Tosk selected 1", SIGRTMIN + 1);
            if (steps[0]) {
                kill(pid, SIGRTMIN + 6);
                steps[1] = Await(pid, dir / "server" / "transcript", "select Aldo Brenn", 0);
            }
            if (steps[1])
                steps[2] = Await(pid, server.dir / "transcript", "sent 1 messages", 0);
            if (steps[2])
                steps[3] = Await(pid, out, std::string("host: screen 7 name ") + r.name + " address 127.0.3.202:",
                                 SIGRTMIN + 5);
            if (steps[3]) {
                server.Close();
                steps[4] = Await(pid, server.dir / "transcript", "reason 7", 0) &&
                           Await(pid, out, r.closed, SIGRTMIN + 5);
            }
            if (steps[4] && r.toLogin) {
                kill(pid, SIGRTMIN + 4);
                steps[5] = Await(pid, out, "host: screen 1", SIGRTMIN + 5);
            } else {
                steps[5] = steps[4];
            }
            game = server.Transcript();
            kill(pid, SIGTERM);
        }, true, true);  // the demo data: fonts, forms and texts
        EXPECT_TRUE(run.Exited()) << run.status << run.output;
        EXPECT_FALSE(run.Says("runtime error:")) << run.output;  // a sanitised build's findings
        for (size_t i = 0; i < std::size(steps); ++i)
            EXPECT_TRUE(steps[i]) << "step " << i << "\n" << run.output << run.transcript << game;
        // Play asks the login server for the selected character's own map.
        const size_t select = run.transcript.find("select Aldo Brenn");
        const size_t travel = run.transcript.find("travel 37 ", select);
        EXPECT_NE(select, std::string::npos) << run.transcript;
        EXPECT_NE(travel, std::string::npos) << run.transcript;
        EXPECT_EQ(run.transcript.find("logout", travel) != std::string::npos, r.toLogin) << run.transcript;
        EXPECT_NE(game.find("reason 7"), std::string::npos) << game;
    }
}

// A stay and the next one. Play travels through the login server; the game
// server announces map 148 and asks for a map file the archive does not
// hold: the mission client answers the announcement with the languages
// (149) and the map load with its failure (143). Leaving for the selection
// (the game view's leave answer) sends the leave message; the server's close
// resets the mission client (map 877 again, out of the game) and the
// selection comes back without an error box. Play again connects anew and
// the loading screen shows without a reconnect or error box: nothing of the
// first stay is left over.
TEST(ProgramRoad, PlayLeaveAndPlayAgain) {
    const char* chars = "--status 0 --travel-ip 127.0.3.204 --chars 'Aldo Brenn:060094006277656e0000100000000000"
                        "00000000000000000000000041010000010000"
                        "00000200000001'";
    std::string game;
    bool steps[8] = {};
    ProgramRun run(chars, nullptr, PASSWORD, "character list (1): ", "", false, [&](pid_t pid) {
        const fs::path dir = fs::path(HomeOf(pid)).parent_path(), out = dir / "out";
        const fs::path script = dir / "map.json";
        std::ofstream(script) << R"({"accept": 2, "send": [)"
                                 R"(["MapAnnounce", {"player": 1, "map": 148, "instance_type": 0, "district": 1,)"
                                 R"( "region": 0, "observe": 0}],)"
                                 R"(["MapLoad", {"map_file": 520000, "position": [1.0, 2.0], "plane": 0,)"
                                 R"( "facing": 0, "value": 0}]]})";
        const GameServer server(dir, "127.0.3.204", "--script '" + script.string() + "'");
        const fs::path transcript = server.dir / "transcript";
        steps[0] = Await(pid, out, "host: selector Aldo Brenn", SIGRTMIN + 1);
        if (steps[0]) {
            kill(pid, SIGRTMIN + 6);
            steps[1] = Await(pid, transcript, "recv MissionLanguages", 0) &&
                       Await(pid, transcript, "recv MapLoadFailed", 0);
        }
        if (steps[1])
            steps[2] = Await(pid, out, "host: screen 7 name Brenn Fields", SIGRTMIN + 5) &&
                       Await(pid, out, "host: mission map 148 last 148 in game 1", SIGRTMIN + 11);
        if (steps[2]) {
            kill(pid, SIGRTMIN + 10);
            steps[3] = Await(pid, transcript, "leave", 0);
        }
        if (steps[3])
            steps[4] = Await(pid, out, "host: mission map 877 last 148 in game 0 connection 0", SIGRTMIN + 11);
        if (steps[4]) {
            const size_t seen = Count(ReadAll(out), "host: selector Aldo Brenn", "");
            steps[5] = Await(pid, out, "host: selector Aldo Brenn", SIGRTMIN + 1, seen + 1) &&
                       Await(pid, out, "host: screen 2\n", SIGRTMIN + 5, 1, "host: left for the selection");
        }
        if (steps[5]) {
            kill(pid, SIGRTMIN + 6);
            steps[6] = Await(pid, transcript, "frame rate", 0, 1, "connection 2");
        }
        if (steps[6]) {
            const size_t seen = Count(ReadAll(out), "host: screen 7 name Brenn Fields", "");
            steps[7] = Await(pid, out, "host: screen 7 name Brenn Fields", SIGRTMIN + 5, seen + 1);
        }
        game = server.Transcript();
        kill(pid, SIGTERM);
    }, true, true);  // the demo data: fonts, forms and texts
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_FALSE(run.Says("runtime error:")) << run.output;  // a sanitised build's findings
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << "step " << i << "\n" << run.output << run.transcript << game;
    // The languages go once the connection and the announcement are both
    // there; the failed map goes back to the server once.
    const size_t second = game.find("connection 2");
    EXPECT_EQ(Count(game.substr(0, second), "recv MissionLanguages", ""), 1u) << game;
    EXPECT_EQ(Count(game.substr(0, second), "recv MapLoadFailed", ""), 1u) << game;
    // Both plays go through the login server; the second stay starts clean.
    const size_t first = run.transcript.find("travel 37 ");
    EXPECT_NE(first, std::string::npos) << run.transcript;
    EXPECT_NE(run.transcript.find("travel 37 ", first + 1), std::string::npos) << run.transcript;
    const std::string out = run.output.substr(run.output.find("host: left for the selection") == std::string::npos
                                                  ? 0
                                                  : run.output.find("host: left for the selection"));
    EXPECT_EQ(out.find("error box"), std::string::npos) << out;
    EXPECT_EQ(out.find("reconnect box"), std::string::npos) << out;
}

// Play on the demo map through the real download road: the game server
// announces map 81 and names the map's files in its manifest; the mission
// client fetches them from the file server, says the phase is done, and the
// map load that follows loads the downloaded map with its props, their
// outlines in the path map and its heights: the map arrived before its
// model files, so its load re-bloats it from the stored form. Once it is
// loaded the server starts a cinematic, names a file the client lacks in the
// manifest again and lets the cinematic end: the cinematic ends in the
// frames and the file, asked for while the cinematic held downloads, is
// fetched once they resume. Leaving resets every client module
// once; playing again loads the map once more, from the archive.
TEST(ProgramRoad, PlayLoadsTheDemoMap) {
    const char* chars = "--status 0 --travel-ip 127.0.3.206 --chars 'Aldo Brenn:060051006277656e0000100000000000"
                        "00000000000000000000000041010000010000"
                        "00000200000001'";
    ExtraFiles extra;
    extra.files.push_back({0x7E0001, std::vector<uint8_t>(3000, 5)});
    // The house's model file comes seconds after it is asked for, so that
    // the map always arrives before at least one of its model files.
    extra.late = {0xD3010};
    extra.lateMs = 4000;
    std::string game, resets;
    bool steps[8] = {};
    ProgramRun run(chars, nullptr, PASSWORD, "character list (1): ", "", false, [&](pid_t pid) {
        const fs::path dir = fs::path(HomeOf(pid)).parent_path(), out = dir / "out";
        const GameServer server(dir, "127.0.3.206",
                                "--accept 2 --map 81:d3000:0,-600 --manifest '" + Demo().mapFiles +
                                    "' --cinematic 7e0001");
        const fs::path transcript = server.dir / "transcript";
        steps[0] = Await(pid, out, "host: selector Aldo Brenn", SIGRTMIN + 1);
        if (steps[0]) {
            kill(pid, SIGRTMIN + 6);
            steps[1] = Await(pid, transcript, "recv ManifestPhaseDone", 0);
        }
        if (steps[1])
            steps[2] = Await(pid, transcript, "recv MapLoaded", 0);
        // The map's own figures: the dozen props, the ground 128 units up at
        // the origin (up is -z), a house off the path; the cinematic over.
        if (steps[2])
            steps[3] = Await(pid, transcript, "recv ManifestPhaseDone", 0, 2) &&
                       Await(pid, out, "host: map loaded 1 props 12 altitude -128 cinematic 0 house on path 0",
                             SIGRTMIN + 13);
        if (steps[3]) {
            kill(pid, SIGRTMIN + 10);
            steps[4] = Await(pid, transcript, "leave", 0) &&
                       Await(pid, out, "host: mission map 877 last 81 in game 0 connection 0", SIGRTMIN + 11);
        }
        if (steps[4]) {
            steps[5] = Await(pid, out, "host: resets", SIGRTMIN + 14);
            const std::string text = ReadAll(out);
            const size_t at = text.rfind("host: resets");
            resets = text.substr(at, text.find('\n', at) - at);
            steps[6] = Await(pid, out, "host: selector Aldo Brenn", SIGRTMIN + 1, 1, "host: left for the selection");
        }
        if (steps[6]) {
            kill(pid, SIGRTMIN + 6);
            const size_t seen = Count(ReadAll(out), "host: map loaded 1 props 12", "");
            steps[7] = Await(pid, transcript, "recv MapLoaded", 0, 1, "connection 2") &&
                       Await(pid, out, "host: map loaded 1 props 12", SIGRTMIN + 13, seen + 1);
        }
        game = server.Transcript();
        kill(pid, SIGTERM);
    }, true, true, &extra);  // the demo data with the demo map
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_FALSE(run.Says("runtime error:")) << run.output;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << "step " << i << "\n" << run.output << run.transcript << game;
    // Each stay enters the map (149), loads it once and reports it once; no
    // failure goes back.
    EXPECT_EQ(Count(game, "recv MissionLanguages", ""), 2u) << game;
    EXPECT_EQ(Count(game, "recv MapLoaded", ""), 2u) << game;
    EXPECT_EQ(Count(game, "recv MapLoadFailed", ""), 0u) << game;
    // One leave: each module reset once, the mission client's manifest saved.
    EXPECT_EQ(resets, "host: resets manifest 1 account 1 cinematic 1 comm 1 party 1 character 1 item 1 "
                      "guild 1 trade 1");
    // The first load prepares the map again; the second finds it prepared.
    // How many of the four model files come after the map depends on the
    // order the manifest's files arrive in; the late house is one of them.
    const size_t early = run.output.find("of its model files: prepared again when it is loaded");
    EXPECT_EQ(Count(run.output, "of its model files: prepared again when it is loaded", ""), 1u) << run.output;
    ASSERT_NE(early, std::string::npos);
    const size_t figure = run.output.rfind("arrived before ", early);
    ASSERT_NE(figure, std::string::npos);
    const int missing = std::atoi(run.output.c_str() + figure + 15);
    EXPECT_GE(missing, 1) << run.output;
    EXPECT_LE(missing, 4) << run.output;
    EXPECT_EQ(Count(run.output, "Re-bloating.", ""), 1u) << run.output;
    EXPECT_FALSE(run.Says("' failed to load\n")) << run.output;
    // The log names the map and what it holds at each load; the leave gives
    // back the models the first stay took (the screens' own textures and
    // materials, the selection characters' layers among them, come and go
    // meanwhile).
    EXPECT_EQ(Count(run.output, "log 1: Map 81 '0x0d3000' loaded: 12 props, ", ""), 2u) << run.output;
    EXPECT_TRUE(run.Says("log 1: Map 81 '0x0d3000' unloaded: 0 props, 0 models, ")) << run.output;
    // A seam still waiting says for what; none waits any more on the road
    // from the login through the map and back.
    std::set<std::string> waiting;
    for (size_t at = run.output.find(" not connected"); at != std::string::npos;
         at = run.output.find(" not connected", at + 1)) {
        EXPECT_EQ(run.output.compare(at, 27, " not connected (waits for t"), 0)
            << run.output.substr(run.output.rfind('\n', at) + 1, 120);
        const size_t line = run.output.rfind('\n', at) + 1;
        const size_t seam = run.output.find("log 2: ", line) == line ? line + 7 : line;
        waiting.insert(run.output.substr(seam, at - seam));
    }
    EXPECT_TRUE(waiting.empty()) << *waiting.begin();
    // The cinematic's file left the file server.
    const std::vector<uint32_t> sent = run.patch.server.Log(0).filesSent;
    EXPECT_NE(std::find(sent.begin(), sent.end(), 0x7E0001u), sent.end());
}

// The agents of the demo map: once the map is loaded the game server sets
// the clock, places player 1's character at the map's position and an NPC
// beside it, which walks 400 units east, a banner gadget and an item on the
// ground, and says the agents have reported: the game view replaces the
// loading screen, which fades out. The agent view, started with the map,
// holds both characters' views and the other two; each character view
// stands where its agent is displayed, the player's playing its standing
// sequence, the walker's goes along with it, the view takes a selection
// and a hover, and the leave stops the view.
struct ViewModel {
    long vertices = -1;
    unsigned long sequence = 0;
    std::string effects;
};
struct ViewLine {
    bool live = false;
    int others = -1, chars = -1;
    std::map<int, std::array<long, 4>> at;  // agent: view x, y, displayed x, y
    std::map<int, ViewModel> model;
};

ViewLine LastViews(const std::string& out) {
    ViewLine v;
    const size_t at = out.rfind("host: agent view ");
    if (at == std::string::npos)
        return v;
    std::istringstream line(out.substr(at + 17, out.find('\n', at) - at - 17));
    int live = 0;
    std::string word;
    line >> live;
    v.live = live != 0;
    if (!(line >> word) || word != "others" || !(line >> v.others) || !(line >> word) || word != "chars" ||
        !(line >> v.chars))
        return v;
    int agent = 0;
    char comma = 0;
    std::array<long, 4> p{};
    ViewModel m;
    while (line >> word >> agent >> word >> p[0] >> comma >> p[1] >> word >> p[2] >> comma >> p[3] >> word >>
           m.vertices >> word >> m.sequence >> word >> m.effects) {
        v.at[agent] = p;
        v.model[agent] = m;
    }
    return v;
}

TEST(ProgramRoad, PlayPlacesTheMapsAgents) {
    const char* chars = "--status 0 --travel-ip 127.0.3.207 --chars 'Aldo Brenn:060051006277656e0000100000000000"
                        "00000000000000000000000041010000010000"
                        "00000200000001'";
    std::string game, worldMap;
    ViewLine placed, marked, walked, left;
    int models = -1;
    bool steps[7] = {};
    bool picked = false;
    ProgramRun run(chars, nullptr, PASSWORD, "character list (1): ", "", false, [&](pid_t pid) {
        const fs::path dir = fs::path(HomeOf(pid)).parent_path(), out = dir / "out";
        const GameServer server(dir, "127.0.3.207",
                                "--map 81:d3000:0,-600 --manifest '" + Demo().mapFiles + "' --agents");
        const fs::path transcript = server.dir / "transcript";
        steps[0] = Await(pid, out, "host: selector Aldo Brenn", SIGRTMIN + 1);
        if (steps[0]) {
            kill(pid, SIGRTMIN + 6);
            steps[1] = Await(pid, transcript, "recv MapLoaded", 0);
        }
        if (steps[1]) {
            steps[2] = Await(pid, out, "host: agent view 1 others 2 chars 2 ", SIGRTMIN + 15);
            placed = LastViews(ReadAll(out));
        }
        if (steps[2])
            steps[5] = Await(pid, out, "host: screen 8 name Tosk Harbour address 127.0.3.207:", SIGRTMIN + 5) &&
                       Await(pid, out, " loading faded", SIGRTMIN + 5);
        // With the game view up the map is drawn: the props it sees have
        // made their models.
        if (steps[5] && Await(pid, out, "host: map loaded 1 props 12 ", SIGRTMIN + 13)) {
            const std::string text = ReadAll(out);
            const size_t at = text.rfind(" models ");
            models = at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 8);
        }
        // The world map opens over the game view as its key opens it, and closes again.
        if (steps[5]) {
            kill(pid, SIGRTMIN + 17);
            steps[6] = Await(pid, out, "host: world map state ", 0);
            const std::string text = ReadAll(out);
            const size_t at = text.find("host: world map state ");
            if (at != std::string::npos)
                worldMap = text.substr(at, text.find('\n', at) - at);
            kill(pid, SIGRTMIN + 17);
            Await(pid, out, "host: world map state ", 0, 2);
        }
        // The selection and the hover.
        if (steps[2]) {
            kill(pid, SIGRTMIN + 20);
            picked = Await(pid, out, "host: picked 2 2", 0);
            const size_t seen = Count(ReadAll(out), "host: agent view ", "");
            Await(pid, out, "host: agent view ", SIGRTMIN + 15, seen + 1);
            marked = LastViews(ReadAll(out));
        }
        // The walk: 400 units at 288 a second.
        if (steps[2]) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            do {
                const size_t seen = Count(ReadAll(out), "host: agent view ", "");
                Await(pid, out, "host: agent view ", SIGRTMIN + 15, seen + 1);
                walked = LastViews(ReadAll(out));
            } while (std::chrono::steady_clock::now() < end &&
                     (!walked.at.count(2) || walked.at[2][2] < 540));
            steps[3] = walked.at.count(2) && walked.at[2][2] >= 540;
        }
        if (steps[3]) {
            kill(pid, SIGRTMIN + 10);
            steps[4] = Await(pid, transcript, "leave", 0) &&
                       Await(pid, out, "host: agent view 0", SIGRTMIN + 15, 1, "host: left for the selection");
            left = LastViews(ReadAll(out));
        }
        game = server.Transcript();
        kill(pid, SIGTERM);
    }, true, true);  // the demo data with the demo map
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_FALSE(run.Says("runtime error:")) << run.output;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << "step " << i << "\n" << run.output << run.transcript << game;
    // The views stand where the displayed agents are: the player's at the
    // map's position, the NPC 150 east of it.
    ASSERT_EQ(placed.chars, 2) << run.output;
    EXPECT_EQ(placed.others, 2) << run.output;
    ASSERT_TRUE(placed.at.count(1) && placed.at.count(2)) << run.output;
    for (const ViewLine* v : {&placed, &walked})
        for (const auto& [agent, p] : v->at) {
            EXPECT_NEAR(p[0], p[2], 2) << "agent " << agent << "\n" << run.output;
            EXPECT_NEAR(p[1], p[3], 2) << "agent " << agent << "\n" << run.output;
        }
    EXPECT_NEAR(placed.at[1][2], 0, 1);
    EXPECT_NEAR(placed.at[1][3], -600, 1);
    EXPECT_NEAR(walked.at[1][2], 0, 1);
    EXPECT_LT(placed.at[2][2], 540);
    EXPECT_NEAR(walked.at[2][2], 550, 10);
    EXPECT_NEAR(walked.at[2][3], -600, 10);
    EXPECT_FALSE(left.live);
    // The player's character plays its standing sequence from its
    // composite's skeleton; the pick reaches the view's selection and hover.
    for (const ViewLine* v : {&placed, &marked, &walked})
        EXPECT_EQ(v->model.count(1) ? v->model.at(1).sequence : 0, 0x8985FC38u) << run.output;
    // Its composite is combined by the agent pass the game view runs: the
    // demo body's nine boxes of 24 corners (the bare skeleton would show the
    // stand-in's 22).
    EXPECT_EQ(walked.model.count(1) ? walked.model.at(1).vertices : -1, 9 * 24) << run.output;
    EXPECT_TRUE(picked) << run.output;
    // The NPC shows its record's model (seven boxes), playing a sequence of
    // its own; the hover's effect (5) reaches it and the demo effects file
    // knows every key the view makes.
    EXPECT_EQ(walked.model.count(2) ? walked.model.at(2).vertices : -1, 7 * 24) << run.output;
    EXPECT_NE(walked.model.count(2) ? walked.model.at(2).sequence : 0, 0u) << run.output;
    EXPECT_EQ(marked.model.count(2) ? marked.model.at(2).effects : "", "5.0.0.0") << run.output;
    EXPECT_FALSE(run.Says("ModelEffectsInitialize() failed")) << run.output;
    EXPECT_FALSE(run.Says("no effect found for")) << run.output;
    EXPECT_FALSE(run.Says("monster model file")) << run.output;
    // The models the drawn map made, all given back with its unload.
    EXPECT_GT(models, 0) << run.output;
    EXPECT_TRUE(run.Says("log 1: Map 81 '0x0d3000' unloaded: 0 props, 0 models, ")) << run.output;
    // The world map of the demo map's world, its picture built, zoomed in on
    // the player or on the overview.
    EXPECT_TRUE(worldMap.rfind("host: world map state 2 ", 0) == 0 || worldMap.rfind("host: world map state 3 ", 0) == 0)
        << worldMap;
    EXPECT_NE(worldMap.find(" picture 1"), std::string::npos) << worldMap;
    EXPECT_EQ(Count(game, "recv MapLoadFailed", ""), 0u) << game;
    // The client knows both characters by the records that came first.
    EXPECT_FALSE(run.Says("names a player beyond the table")) << run.output;
    EXPECT_FALSE(run.Says("names no known character")) << run.output;
    EXPECT_FALSE(run.Says("unknown gadget kind")) << run.output;
    EXPECT_FALSE(run.Says("which was never announced")) << run.output;
}

// The own character's summary on the demo map: once his agents are placed
// the server gives Aldo Brenn his professions (2 and 3), his level (17, the
// ninth progress counter) and two armour pieces in his hands' stead: the
// chest piece (composite 2, server slot 2) and dyed greaves (composite 4,
// colour 0x1234, dye byte 7, server slot 4). The game screen's own equipment
// reads them off his view and the character client; leaving the map builds
// the summary from them, and the character list holds it at the selection;
// the item flag, which nothing live gives, stays as his record had it.
// Back there, with no own character, the entry answers 0.
u32 Le16(const std::string& hex, size_t at) {
    const unsigned long low = std::stoul(hex.substr(2 * at, 2), nullptr, 16);
    return u32(low | std::stoul(hex.substr(2 * at + 2, 2), nullptr, 16) << 8);
}
u32 Le32(const std::string& hex, size_t at) {
    return Le16(hex, at) | Le16(hex, at + 2) << 16;
}

TEST(ProgramRoad, TheOwnCharactersSummaryCarriesHisLevelProfessionsAndArmour) {
    const char* chars = "--status 0 --travel-ip 127.0.3.211 --chars 'Aldo Brenn:060051006277656e0000100000000000"
                        "00000000000000000000000041410000010000"
                        "00000200000001'";
    const char* script = R"({"loaded": [
  ["ProfessionSet", {"agent": 1, "primary": 2, "secondary": 3, "flag": 0}],
  ["Counters", {"counter_0": 0, "counter_1": 0, "counter_2": 0, "counter_3": 0, "counter_4": 0, "counter_5": 0,
                "counter_6": 0, "counter_7": 0, "counter_8": 0, "counter_9": 17, "counter_10": 0, "counter_11": 0,
                "counter_12": 0, "counter_13": 0, "counter_14": 0}],
  ["ItemBase", {"item": 101, "model_file": 2, "type": 14, "type_byte_2": 0, "base_word": 0, "colour_plus_one": 0,
                "colour_byte": 0, "item_flags": 4, "base_value": 0}],
  ["ItemBase", {"item": 102, "model_file": 4, "type": 15, "type_byte_2": 7, "base_word": 4660, "colour_plus_one": 0,
                "colour_byte": 0, "item_flags": 536870916, "base_value": 0}],
  ["HeldItemsAll", {"agent": 1, "item_0": 0, "item_1": 0, "item_2": 101, "item_3": 0, "item_4": 102, "item_5": 0,
                    "item_6": 0, "item_7": 0, "item_8": 0}]
], "answers": {}})";
    const std::string dressed = "host: own equipment 1 professions 2/3 level 17 appearance 0 campaign 1 flag 1 "
                                "items 2:0:0 4:4660:7\n";
    std::string game, summary;
    bool steps[4] = {};
    ProgramRun run(chars, nullptr, PASSWORD, "character list (1): ", "", false, [&](pid_t pid) {
        const auto stay = [&](const fs::path& out, const fs::path& transcript) {
            // The equips reach his composite in the view's frames.
            steps[2] = Await(pid, out, dressed, SIGRTMIN + 21);
            if (!steps[2])
                return;
            kill(pid, SIGRTMIN + 10);
            const std::string left = "host: left for the selection";
            steps[3] = Await(pid, transcript, "leave", 0) &&
                       Await(pid, out, "host: selector Aldo Brenn", SIGRTMIN + 1, 1, left) &&
                       Await(pid, out, "host: own equipment 0\n", SIGRTMIN + 21, 1, left);
            const std::string text = ReadAll(out);
            const size_t at = text.rfind("host: summary ");
            if (at != std::string::npos)
                summary = text.substr(at + 14, text.find('\n', at) - at - 14);
        };
        StayOnTheScriptedMap(pid, "127.0.3.211", script, steps, &game, stay);
    }, true, true);  // the demo data with the demo map
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_FALSE(run.Says("runtime error:")) << run.output;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << "step " << i << "\n" << run.output << run.transcript << game;
    EXPECT_FALSE(run.Says("Game own equipment")) << run.output;
    EXPECT_FALSE(run.Says("Character summary")) << run.output;  // nothing refused or left out
    // The blob as its layout reads: map 81, the appearance word, campaign
    // 1, level 17 and secondary profession 3 with the record's item flag
    // (set in his record), then both pieces with their colours and dye bytes.
    ASSERT_EQ(summary.size(), 2u * (37 + 2 * 5)) << summary << "\n" << run.output;
    EXPECT_EQ(Le16(summary, 0), 6u);
    EXPECT_EQ(Le16(summary, 2), 81u);
    EXPECT_EQ(Le32(summary, 8), 0u);
    EXPECT_EQ(Le32(summary, 28), 1u | 17u << 4 | 3u << 10 | 1u << 14) << summary;
    EXPECT_EQ(summary.substr(64, 2), "02") << summary;
    EXPECT_EQ(summary.substr(74), "0200000000" "0400341207") << summary;
}

// A match's score and a vote on the demo map: once the map is in, its
// server sends the two-team summary, three score boxes (one with a clock)
// and a vote about a player. The game view shows the summary's two texts and
// the mission panel's tray the three boxes; the vote dialog answered with
// its fifth answer sends the vote (101) with code 5.
TEST(ProgramRoad, ScoreAndVoteOnTheDemoMap) {
    const char* chars = "--status 0 --travel-ip 127.0.3.208 --chars 'Aldo Brenn:060051006277656e0000100000000000"
                        "00000000000000000000000041010000010000"
                        "00000200000001'";
    const char* script = R"({"loaded": [
  ["Event193", {"value_1": 1, "text_1": "\u0114\u0107Blue 3\u0001", "value_2": 2,
                "text_2": "\u0114\u0107Red 5\u0001", "value_3": 0}],
  ["ScoreAdd", {"index": 0, "flags": 6, "limit": 0, "text_1": "\u0114\u0107Relic\u0001", "value": 4294967295,
                "text_2": "", "v1": 4294967295, "v2": 2, "v3": 1}],
  ["ScoreAdd", {"index": 1, "flags": 1, "limit": 0, "text_1": "\u0114\u0107Blue\u0001", "value": 4294967295,
                "text_2": "\u0114\u01073\u0001", "v1": 4288269567, "v2": 1, "v3": 1}],
  ["ScoreAdd", {"index": 2, "flags": 1, "limit": 0, "text_1": "\u0114\u0107Red\u0001", "value": 4294967295,
                "text_2": "\u0114\u01075\u0001", "v1": 4294941081, "v2": 1, "v3": 2}],
  ["Event254", {"name": "Mira Tosk", "flag": 1}]
], "answers": {}})";
    std::string game, score, vote;
    bool steps[4] = {};
    ProgramRun run(chars, nullptr, PASSWORD, "character list (1): ", "", false, [&](pid_t pid) {
        const auto stay = [&](const fs::path& out, const fs::path& transcript) {
            steps[2] = Await(pid, out, "host: score summary 0 1 boxes 0 1 2\n", SIGRTMIN + 18);
            const std::string text = ReadAll(out);
            const size_t at = text.rfind("host: score summary");
            if (at != std::string::npos)
                score = text.substr(at, text.find('\n', at) - at);
            steps[3] = Await(pid, out, "host: vote sent", SIGRTMIN + 19) && Await(pid, transcript, "recv Vote ", 0);
            const std::string t = ReadAll(transcript);
            const size_t v = t.find("recv Vote ");
            if (v != std::string::npos)
                vote = t.substr(v, t.find('\n', v) - v);
        };
        StayOnTheScriptedMap(pid, "127.0.3.208", script, steps, &game, stay);
    }, true, true);  // the demo data with the demo map
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_FALSE(run.Says("runtime error:")) << run.output;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << "step " << i << "\n" << run.output << run.transcript << game;
    EXPECT_EQ(score, "host: score summary 0 1 boxes 0 1 2");
    EXPECT_EQ(vote, "recv Vote name=\"Mira Tosk\" value=5");
}

// The chat log from the login on: a whisper of the login server (notice
// 45), a game server's chat line from a named sender and the screenshot's
// "saved as" line with the file's name all reach it.
TEST(ProgramRoad, ChatLinesReachTheLog) {
    const char* chars = "--status 0 --travel-ip 127.0.3.205 --whisper 'Wren Hale:psst over here' --chars "
                        "'Aldo Brenn:060094006277656e000010000000000000000000000000000000000041010000010000"
                        "00000200000001'";
    // The server's line: a fragment holding a literal text, closed by a
    // named sender.
    std::string units;
    {
        ClientProgramModules();  // the contexts' slots
        PropContext* previous = PropGetContext();
        PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(context);
        for (const TextWord* w = TextEncodeIdArgs(1000, {TextArgStr(7, u"Hello road")}); *w; ++w) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", *w);
            units += u;
        }
        PropSetContext(previous);
        PropContextDestroy(context);
    }
    std::string game, shot;
    bool steps[4] = {};
    ProgramRun run(chars, nullptr, PASSWORD, "character list (1): ", "", false, [&](pid_t pid) {
        const fs::path dir = fs::path(HomeOf(pid)).parent_path(), out = dir / "out";
        const fs::path script = dir / "chat.json";
        std::ofstream(script) << R"({"send": [["TextFragment", {"fragment": ")" << units
                              << R"("}], ["ChatFromName", {"channel": 3, "sender": "Tam Orr", "code": ""}]]})";
        const GameServer server(dir, "127.0.3.205", "--script '" + script.string() + "'");
        steps[0] = Await(pid, out, "host: selector Aldo Brenn", SIGRTMIN + 1);
        if (steps[0]) {
            kill(pid, SIGRTMIN + 6);
            steps[1] = Await(pid, server.dir / "transcript", "sent 2 messages", 0) &&
                       Await(pid, dir / "server" / "transcript", "whisper Wren Hale", 0);
        }
        if (steps[1]) {
            kill(pid, SIGUSR2);
            steps[2] = Await(pid, out, ".jpg", SIGRTMIN + 12) || Await(pid, out, ".bmp", SIGRTMIN + 12);
        }
        if (steps[2]) {
            steps[3] = Await(pid, out, "Wren Hale", SIGRTMIN + 12) && Await(pid, out, "Hello road", SIGRTMIN + 12);
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(ShotDir(pid), ec))
                shot = e.path().filename().string();
        }
        game = server.Transcript() + ReadAll(dir / "server.log");
        kill(pid, SIGTERM);
    }, true, true);
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_FALSE(run.Says("runtime error:")) << run.output;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << "step " << i << "\n" << run.output << run.transcript << game;
    // Each line once, in the log: the whisper with its text, the server's
    // line with its sender, the shot by its file name.
    const auto chatLine = [&](const std::string& text) {
        for (size_t at = run.output.find("host: chat "); at != std::string::npos;
             at = run.output.find("host: chat ", at + 1)) {
            const std::string line = run.output.substr(at, run.output.find('\n', at) - at);
            if (line.find(text) != std::string::npos)
                return line;
        }
        return std::string();
    };
    EXPECT_NE(chatLine("Wren Hale").find("psst over here"), std::string::npos) << run.output;
    EXPECT_NE(chatLine("Hello road").find("Tam Orr"), std::string::npos) << run.output;
    ASSERT_FALSE(shot.empty());
    EXPECT_NE(chatLine(shot), "") << shot << run.output;
}

// "Create" and the play-type cards' "Next" travel to the creation map with
// no loading screen: its game server says it was entered, the creation
// window opens and tells the server it is ready; Next steps it through its
// states, the name typed makes "Create" show, and Create sends message 142
// with the name. The server's record makes the login server select the new
// character, which travels from the creation map with the loading screen up:
// the game server sends it on to its new connection as the next map, and no
// error box covers the loading screen. The server's refusal of the name opens the refusal box instead.
TEST(ProgramRoad, CreateOnTheCreationMap) {
    const struct {
        const char* server;
        int name;  // the host's signal that types the name and creates
        const char* sent;
        const char* after;  // in the login transcript, or the host's screen line
        const char* then;   // the host's screen line that follows: the loading screen, or none for the retry
    } rows[] = {
        {"--create --accept 2", SIGRTMIN + 8, "recv CharCreate name=\"Tam Orr\"", "select Tam Orr", "host: screen 7 "},
        {"--create --refuse-name 'Tam Refused'", SIGRTMIN + 9, "recv CharCreate name=\"Tam Refused\"",
         "host: screen 4 refused", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.server);
        // One character of two slots: room for another.
        const char* chars = "--status 0 --travel-ip 127.0.3.203 --chars 'Aldo Brenn:060094006277656e0000100000000000"
                            "00000000000000000000000041010000010000"
                            "00000200000001'";
        std::string game, loading;
        bool steps[8] = {};
        ProgramRun run(chars, nullptr, PASSWORD, "character list (1): ", "", false, [&](pid_t pid) {
            const fs::path dir = fs::path(HomeOf(pid)).parent_path(), out = dir / "out";
            const GameServer server(dir, "127.0.3.203", r.server);
            steps[0] = Await(pid, out, "host: selector Aldo Brenn", SIGRTMIN + 1);
            if (steps[0]) {
                steps[1] = Await(pid, out, "host: create chosen", SIGRTMIN + 7) &&
                           Await(pid, out, "host: screen 4", SIGRTMIN + 5);
            }
            if (steps[1])
                steps[2] = Await(pid, server.dir / "transcript", "recv CharCreateReady", 0);
            if (steps[2])
                steps[3] = Await(pid, out, "host: creation submitted", r.name);
            if (steps[3])
                steps[4] = Await(pid, server.dir / "transcript", r.sent, 0);
            if (steps[4])
                steps[5] = r.after[0] == 'h' ? Await(pid, out, r.after, SIGRTMIN + 5)
                                             : Await(pid, dir / "server" / "transcript", r.after, 0);
            // The refusal box's retry sends the name again and is refused again.
            if (steps[5])
                steps[6] = r.then ? Await(pid, out, r.then, SIGRTMIN + 5)
                                  : Await(pid, out, "host: creation retried", r.name) &&
                                        Await(pid, server.dir / "transcript", r.sent, 0, 2) &&
                                        Await(pid, out, r.after, SIGRTMIN + 5, 1, "host: creation retried");
            // The new character's map: its connection holds, and the loading
            // screen shows without an error box over it.
            if (!r.then)
                steps[7] = steps[6];
            else if (steps[6] && Await(pid, server.dir / "transcript", "frame rate", 0, 1, "connection 2")) {
                const size_t seen = Count(ReadAll(out), "host: screen 7 ", "");
                steps[7] = Await(pid, out, "host: screen 7 ", SIGRTMIN + 5, seen + 1);
                const std::string text = ReadAll(out);
                const size_t at = text.rfind("host: screen 7 ");
                loading = text.substr(at, text.find('\n', at) - at);
            }
            game = server.Transcript();
            kill(pid, SIGTERM);
        });
        EXPECT_TRUE(run.Exited()) << run.status << run.output;
        EXPECT_FALSE(run.Says("runtime error:")) << run.output;  // a sanitised build's findings
        for (size_t i = 0; i < std::size(steps); ++i)
            EXPECT_TRUE(steps[i]) << "step " << i << "\n" << run.output << run.transcript << game;
        EXPECT_NE(run.transcript.find("travel 41 "), std::string::npos) << run.transcript;
        // The created character travels from the creation map through its
        // game server, which sends it on; its map's connection says hello as
        // the first did.
        if (r.then) {
            EXPECT_NE(run.transcript.find("select Tam Orr"), std::string::npos) << run.transcript;
            EXPECT_NE(game.find("connection 2", game.find("recv PartyTravelMap")), std::string::npos) << game;
            EXPECT_NE(game.find("hello ", game.find("connection 2")), std::string::npos) << game;
            EXPECT_EQ(loading.find("error box"), std::string::npos) << loading;
            EXPECT_EQ(loading.find("reconnect box"), std::string::npos) << loading;
        }
    }
}

}  // namespace
