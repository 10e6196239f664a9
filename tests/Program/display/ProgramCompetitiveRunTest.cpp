// The competitive windows in the running program on the demo map, driven
// with the X tools against the loopback game server: a tournament's round
// as the server sends its parties, and the PvP item window of a PvP
// character, its template and Create.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/Program/display/GameWindowKit.h"

namespace ProgramCompetitiveRunTest {

using namespace gamewindow;

fs::path Script(const fs::path& dir, const std::string& json) {
    const fs::path file = dir / "script.json";
    std::ofstream(file) << json;
    return file;
}

// A tournament as the list test has it: sixteen parties at most, eleven
// in, four rounds; the start as seconds before now.
std::string Tournament(u32 id, u32 name, u32 daysAhead, u32 phase) {
    const u32 start = u32(0x100000000ull - u64(daysAhead) * 86400);
    return R"(["TourAdd", {"tournament": )" + std::to_string(id) + R"(, "a": 0, "b": )" + std::to_string(name) +
           R"(, "c": 75900, "d": )" + std::to_string(start) + R"(, "e": 75600, "f": 43200, "g": 0, "h1": 0,
   "h2": 0, "h3": 16, "h4": 0, "h5": 11, "i1": 4, "i2": 8, "i3": 0, "i4": 0, "i5": 0, "j": 5000, "k": 4, "l": 2,
   "m": 32, "n": )" + std::to_string(phase) + "}]";
}

// A party of a round: its opponent's index (0xFFFF none), group, state,
// rank, number and wins, the scores derived from the wins.
std::string Party(const std::string& name, const std::string& tag, u32 opponent, u32 group, u32 state, u32 rank,
                  u32 number, u32 wins) {
    const auto n = [](u32 v) { return std::to_string(v); };
    return R"(["MatchPartyQueue", {"a": 0, "name": ")" + name + R"(", "tag": ")" + tag + R"(", "b": )" +
           n(opponent) + R"(, "c1": )" + n(wins) + R"(, "c2": )" + n(3 - wins % 3) + R"(, "c3": 0, "c4": 1, "d1": )" +
           n(7 * wins) + R"(, "d2": )" + n(10 + wins) + R"(, "e1": )" + n(wins + 1) + R"(, "e2": 2, "e3": )" +
           n(wins % 2) + R"(, "e4": 0, "f1": )" + n(12 * wins + 3) + R"(, "f2": )" + n(20 + wins) + R"(, "g1": )" +
           n(rank) + R"(, "g2": )" + n(group) + R"(, "g3": )" + n(number) + R"(, "h": )" + n(state) + "}]";
}

// Round 1 of tournament 12: two pairs naming each other, a one-sided
// opponent and a party outside the groups, then the round's attachment.
std::string RoundOne() {
    return "[" + Party("Lantern Bearers", "LB", 1, 1, 2, 1, 4, 3) + ",\n" +
           Party("Salt Wardens", "SW", 0, 1, 2, 0, 9, 2) + ",\n" + Party("River Kin", "", 3, 1, 3, 0, 2, 1) + ",\n" +
           Party("Oak Circle", "OAK", 2, 1, 7, 5, 11, 2) + ",\n" + Party("Grey Pilgrims", "", 1, 1, 0, 0, 0, 0) +
           ",\n" + Party("Night Ferry", "NF", 0xFFFF, 0, 5, 0, 6, 1) +
           R"(,
  ["MatchPartyAttach", {"tournament": 12, "match": 1, "value": 1}]])";
}

// The tournament window's place in the game view's dialog form below its
// title (whose date follows the day of the run), the rows of its party list,
// the mode menu's button and the menu's paired entry.
const std::string kTournamentWindow = "656x538+184+92", kTournamentRows = "600x250+190+290";
constexpr int kModesX = 819, kModesY = 231, kPairedX = 900, kPairedY = 300;

// The server opens the tournament window with its three tournaments;
// choosing the second asks for its round (154), which the server answers
// with the round's parties; the view lists them, and the mode menu's
// paired entry sets the opponents side by side in their bands.
TEST(ProgramCompetitiveRun, ATournamentsRoundShowsTheServersParties) {
    const fs::path dir = peer::FreshDir("tl_comprun_");
    const fs::path script = Script(dir, R"({"loaded": [)" + Tournament(13, 75903, 11, 5) + ",\n" +
                                            Tournament(11, 75901, 1, 0) + ",\n" + Tournament(12, 75902, 3, 2) + R"(,
  ["AgentKindEvent", {"agent": 1, "kind": 1, "flags": 0}]
], "answers": {"TourMatchRequest tournament=12 match=1": )" + RoundOne() +
                                            "}}");
    bool steps[4] = {};
    const char* names[] = {"the round is asked for (154)", "the view shows the round's parties",
                           "the mode menu pairs the opponents", "the view shows as stored"};
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(0, script), [&](const InMap& m) {
        const fs::path list = Grab(m.id, m.scratch / "tournaments.png");
        DoubleClickAt(m.id, 245, 188);  // the second row
        steps[0] = FileHas(m.transcript, "recv TourMatchRequest tournament=12 ");
        steps[1] = WaitChanged(m.id, m.scratch, list, kTournamentRows, 2000);
        MoveTo(m.id, 1000, 300);
        Settle(m.id, m.scratch, kTournamentWindow);
        const fs::path listed = Grab(m.id, m.scratch / "listed.png");
        // The mode menu, then its second entry: opponents side by side.
        ClickAt(m.id, kModesX, kModesY);
        Settle(m.id, m.scratch, kTournamentWindow);
        ClickAt(m.id, kPairedX, kPairedY);
        MoveTo(m.id, 1000, 300);
        steps[2] = WaitChanged(m.id, m.scratch, listed, kTournamentRows, 2000);
        Settle(m.id, m.scratch, kTournamentWindow);
        fs::path shot;
        if (Shot(m.pid, 1, &shot)) {
            ExpectGolden(shot, fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/PartyAgents/golden/tournament_view_run.png",
                         1024L * 640, {kTournamentWindow});
            steps[3] = !::testing::Test::HasFailure();
        }
    }, &game);
    EXPECT_TRUE(entered) << game;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    fs::remove_all(dir);
}

// The demo character as a PvP character (player flag 11), his inventory
// with its equipment bag, his profession, and three upgrades unlocked on his
// account.
constexpr const char* kPvpLoaded = R"(
  ["PlayerRecord", {"player": 1, "agent": 1, "appearance": 0, "secondary": 0, "flags": 2048, "value": 0,
                    "name": ""}],
  ["ProfessionSet", {"agent": 1, "primary": 1, "secondary": 0, "flag": 0}],
  ["InvCreate", {"inventory": 1, "secondary": 0}],
  ["InvBagCreate", {"inventory": 1, "bag_type": 2, "index": 0, "bag": 1, "slot_count": 9, "container": 0}],
  ["AcctUpgradeSet", {"upgrade": 1, "quiet": 1, "modifiers": []}],
  ["AcctUpgradeSet", {"upgrade": 2, "quiet": 1, "modifiers": []}],
  ["AcctUpgradeSet", {"upgrade": 3, "quiet": 1, "modifiers": []}],
  ["AcctUpgradeCommit", {}])";

// The template the server answers the window's request (136) with: item 3
// of the off-hand page.
constexpr const char* kPvpTemplate = R"([["InvEquipDescription", {"inventory": 1, "entries": [
  {"slot": 1, "item_word": 3, "count": 0, "value_1": 0, "value_2": 0, "value_3": 0, "colour": 0}]}]])";

// The PvP item window's place in the game view's dialog form; for the
// stored picture its top (tabs, page and list headers) and its bottom
// (colours, toggle, Create), for the list's icons stream in from the file
// server and its scroll follows their texts; its off-hand tab, Create and
// the question's button that goes on.
const std::string kPvpWindow = "716x540+154+88", kPvpTop = "716x150+154+88", kPvpBottom = "716x70+154+558";
constexpr int kOffHandX = 345, kOffHandY = 158, kCreateX = 809, kCreateY = 605, kGoOnX = 508, kGoOnY = 427;

// "J" opens the PvP item window of a PvP character in a town; it asks for
// the template (136), which the server answers; the off-hand page lists the
// demo items with the template's chosen; Create asks before the worn item
// is replaced, and going on puts the chosen item on the wire (137).
TEST(ProgramCompetitiveRun, ThePvpItemWindowAsksForItsTemplateAndCreates) {
    const fs::path dir = peer::FreshDir("tl_comprun_");
    const fs::path script = Script(dir, std::string(R"({"loaded": [)") + kPvpLoaded +
                                            R"(], "answers": {"EquipDescriptionRequest": )" + kPvpTemplate + "}}");
    bool steps[4] = {};
    const char* names[] = {"J opens the window, which asks for the template (136)", "the window shows",
                           "the off-hand page shows as stored", "Create sends the chosen item (137)"};
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(0, script), [&](const InMap& m) {
        Key("j");
        steps[0] = FileHas(m.transcript, "recv EquipDescriptionRequest inventory=1");
        steps[1] = WaitChanged(m.id, m.scratch, m.base, kPvpWindow, 2000);
        MoveTo(m.id, 1000, 300);
        Settle(m.id, m.scratch, kPvpWindow);
        ClickAt(m.id, kOffHandX, kOffHandY);
        MoveTo(m.id, 1000, 300);
        Settle(m.id, m.scratch, kPvpWindow);
        fs::path shot;
        if (Shot(m.pid, 1, &shot)) {
            ExpectGolden(shot, fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/PartyAgents/golden/pvp_create_run.png",
                         716L * 220, {kPvpTop, kPvpBottom});
            steps[2] = !::testing::Test::HasFailure();
        }
        // The own character's item is worn at once: Create asks first.
        ClickAt(m.id, kCreateX, kCreateY);
        Settle(m.id, m.scratch, kPvpWindow);
        Grab(m.id, m.scratch / "asked.png");
        ClickAt(m.id, kGoOnX, kGoOnY);
        steps[3] = FileHas(m.transcript, "recv PvpItemCreate inventory=1 pvp_item=3 ");
    }, &game);
    EXPECT_TRUE(entered) << game;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    fs::remove_all(dir);
}

}  // namespace ProgramCompetitiveRunTest
