// The party and match windows in the running program on the demo map, each
// opened the way the game server or a player opens it, driven with the X
// tools against the loopback servers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/Program/display/GameWindowKit.h"

namespace ProgramPartyRunTest {

using namespace gamewindow;

// The script file of a walk: what the map's server sends once it is loaded
// and how it answers.
fs::path Script(const fs::path& dir, const std::string& json) {
    const fs::path file = dir / "script.json";
    std::ofstream(file) << json;
    return file;
}

// The mercenary roster over the bottom left of the 1024 x 768 window: its
// Register button (the form's "Random" place) left of the skill bar, Cancel
// at its bottom right.
const std::string kRoster = "690x400+20+340";
constexpr int kRegisterX = 340, kRegisterY = 725, kCancelX = 662, kCancelY = 725;

// The map's server opens the mercenary roster (agent kind event 4) as the
// map comes in; in the town, Register with the first slot empty dresses the
// first slot's hero as a mercenary of the first chatter (89) and then asks
// for it (35), as the character client's request does; Cancel closes the
// roster.
TEST(ProgramPartyRun, MercenaryRosterFromTheServer) {
    const fs::path dir = peer::FreshDir("tl_partyrun_");
    const fs::path script = Script(dir, R"({"loaded": [
  ["AgentKindEvent", {"agent": 1, "kind": 4, "flags": 0}]
], "answers": {}})");
    bool steps[3] = {};
    const char* names[] = {"Register dresses the hero (89)", "and asks for it (35)", "Cancel closes the roster"};
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(0, script), [&](const InMap& m) {
        ClickAt(m.id, kRegisterX, kRegisterY);
        steps[0] = FileHas(m.transcript, "recv HeroAppearance hero=28 appearance=1");
        steps[1] = FileHas(m.transcript, "recv HeroRequest hero=28");
        const fs::path open = Grab(m.id, m.scratch / "roster.png");
        ClickAt(m.id, kCancelX, kCancelY);
        steps[2] = WaitChanged(m.id, m.scratch, open, kRoster, 690L * 400 / 4);
        Grab(m.id, m.scratch / "closed.png");
    }, &game);
    EXPECT_TRUE(entered) << game;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    const size_t dress = game.find("recv HeroAppearance"), ask = game.find("recv HeroRequest");
    EXPECT_LT(dress, ask) << game;
    fs::remove_all(dir);
}

// The vote dialog in the middle of the 1024 x 768 window: the fifth answer
// ("Report") and Send. On the match map the score summary's two texts lie
// along the top, the mission panel's row of boxes under them.
const std::string kVote = "520x390+253+182";
constexpr int kReportX = 378, kReportY = 377, kSendX = 582, kSendY = 549;
// Where the summary's two numbers are drawn over the sky, each beside a
// stretch of plain sky of the same height.
const std::string kLeftScore = "24x14+302+94", kLeftSky = "24x14+202+94";
const std::string kRightScore = "14x14+708+94", kRightSky = "14x14+608+94";
// The summary over the mission status's row of boxes, top centre; the
// program's own shot of it is held against its stored picture. (The
// headless picture score_boxes.png places the same boxes in the same cells
// but draws with the kit's one small font, so its texts are smaller.)
const std::string kScore = "470x236+277+90";
constexpr long kScorePixels = 470L * 236;
// The same less the relic box's icon, which moves on its own time.
const std::vector<std::string> kScoreButTheRelicIcon = {"208x236+277+90", "192x236+555+90", "70x50+485+90",
                                                        "70x126+485+200"};
// The middle of the relic box, on its dark panel.
const std::string kRelicBox = "30x16+497+150";

// Pixels that differ by more than 2 % between two crops of one picture.
long CropsDiffer(const fs::path& picture, const std::string& a, const std::string& b) {
    const fs::path one = picture.parent_path() / "crop_a.png", two = picture.parent_path() / "crop_b.png";
    display_tools::Run({"convert", picture.string() + "[" + a + "]", "+repage", one.string()});
    display_tools::Run({"convert", picture.string() + "[" + b + "]", "+repage", two.string()});
    return DifferingPixels(one, two);
}

// On a match map the server asks a vote about a player; the fifth answer
// chosen and sent puts the vote in its transcript (101, code 5) and closes
// the dialog. The server answers with the match's score: the two-team
// summary's numbers and the three boxes show in a row under it (the relic
// clock stopped at 12:34).
TEST(ProgramPartyRun, AVoteAndTheMatchScoreFromTheServer) {
    const fs::path dir = peer::FreshDir("tl_partyrun_");
    // Coded texts: number 4 with one argument, and the literal text 20.
    const fs::path script = Script(dir, R"({"loaded": [
  ["Event254", {"name": "Mira Tosk", "flag": 1}]
], "answers": {"Vote": [
  ["Event193", {"value_1": 1, "text_1": "\u0104\u0101\u0111", "value_2": 2, "text_2": "\u0104\u0101\u0109",
                "value_3": 0}],
  ["ScoreAdd", {"index": 0, "flags": 6, "limit": 0, "text_1": "\u0114\u0107Relic\u0001", "value": 4292927712,
                "text_2": "", "v1": 4294967295, "v2": 2, "v3": 1}],
  ["ScoreAdd", {"index": 1, "flags": 1, "limit": 0, "text_1": "\u0114\u0107Blue\u0001", "value": 4292927712,
                "text_2": "\u0104\u0101\u0103", "v1": 4288269567, "v2": 1, "v3": 1}],
  ["ScoreAdd", {"index": 2, "flags": 1, "limit": 0, "text_1": "\u0114\u0107Red\u0001", "value": 4292927712,
                "text_2": "\u0104\u0101\u0105", "v1": 4294941081, "v2": 1, "v3": 2}],
  ["ScoreStop", {"index": 0, "value": 754000}]
]}})");
    bool steps[4] = {};
    const char* names[] = {"the vote is sent (101)", "the dialog closes", "the score summary shows",
                           "the score boxes show"};
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(1, script), [&](const InMap& m) {
        Settle(m.id, m.scratch, kVote);  // its texts have come
        ClickAt(m.id, kReportX, kReportY);
        Settle(m.id, m.scratch, kVote);
        const fs::path chosen = Grab(m.id, m.scratch / "vote.png");
        ClickAt(m.id, kSendX, kSendY);
        steps[0] = FileHas(m.transcript, "recv Vote name=\"Mira Tosk\" value=5");
        steps[1] = WaitChanged(m.id, m.scratch, chosen, kVote, 520L * 390 / 4);
        // The closed dialog's dimming goes from the whole scene, so each
        // part is told from what lies beside it in the same picture.
        steps[2] = WaitFor(m.id, m.scratch, [&](const fs::path& grab) {
            return CropsDiffer(grab, kLeftScore, kLeftSky) > 10 && CropsDiffer(grab, kRightScore, kRightSky) > 5;
        });
        steps[3] = WaitFor(m.id, m.scratch, [&](const fs::path& grab) {
            return CropsDiffer(grab, kRelicBox, "30x16+497+60") > 30 * 16 / 2;
        });
        Settle(m.id, m.scratch, kScore);
        Key("Print");
        fs::path shot;
        if (WaitForShot(m.pid, "kv001.bmp", &shot))
            ExpectGolden(shot, fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/PartyAgents/golden/score_boxes_run.png",
                         kScorePixels, kScoreButTheRelicIcon);
        else
            ADD_FAILURE() << "no shot";
    }, &game);
    EXPECT_TRUE(entered) << game;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    fs::remove_all(dir);
}

}  // namespace ProgramPartyRunTest
