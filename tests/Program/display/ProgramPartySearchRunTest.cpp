// The party search window in the running program on the demo town: the
// game server lists two parties; the leader posts a listing of his own and
// asks to join one of the others, driven with the X tools.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/Program/display/GameWindowKit.h"

namespace ProgramPartySearchRunTest {

using namespace gamewindow;

fs::path Script(const fs::path& dir, const std::string& json) {
    const fs::path file = dir / "script.json";
    std::ofstream(file) << json;
    return file;
}

std::string Listing(u32 entry, u32 category, u32 size, const std::string& name, const std::string& text) {
    return R"(["SearchEntry", {"entry": )" + std::to_string(entry) + R"(, "value_f": 3, "region": 1, "value_g": )" +
           std::to_string(size) + R"(, "value_h": 0, "category": )" + std::to_string(category) +
           R"(, "value_e": 0, "text": ")" + text + R"(", "name": ")" + name +
           R"(", "value_i": 0, "value_j": 0, "value_k": 20, "sort_key": )" + std::to_string(entry) + "}]";
}

// The own player (1) leads party 5 alone; two other parties are listed.
// A posted listing comes back as the own one.
std::string SearchScript() {
    return R"({"loaded": [
  ["PartyStagingBegin", {"party": 5}],
  ["PartyPlayerAdd", {"party": 5, "player": 1, "flags": 1}],
  ["PartyStagingCommit", {"party": 5}],
  ["PartyOwn", {"party": 5, "leader": 1}], )" +
           Listing(11, 1, 2, "Ayla Storm", "Need two for the bridge") + ", " +
           Listing(12, 1, 3, "Brand Holt", "Hunting by the lake") + R"(],
 "answers": {"SearchAdvertise": [)" +
           Listing(13, 1, 1, "Aldo Brenn", "Two more for the ridge") + R"(, ["SearchOwnEntry", {"entry": 13}]]}})";
}

// The window over the ground of the 1024 x 768 window; its listed
// parties; the description box, the first listed party's row and the button
// that asks a party (its label "Party").
const std::string kScene = "1024x640+0+0", kRows = "700x60+140+290";
constexpr int kEditX = 659, kEditY = 166, kFirstRowX = 217, kFirstRowY = 302, kAskX = 748, kAskY = 609;

// P opens the window on the parties the server lists. A text typed into
// the description box and Enter post the own listing (174); the server
// answers with it. Then the first listed party, selected, and the button
// ask to join it (176).

TEST(ProgramPartySearchRun, TheLeaderPostsAListingAndAsksToJoinAnother) {
    const fs::path dir = peer::FreshDir("tl_searchrun_");
    const fs::path script = Script(dir, SearchScript());
    bool steps[3] = {};
    const char* names[] = {"P opens the window with the listed parties", "the typed text and Enter post it (174)",
                           "Ask on a listed party asks to join it (176)"};
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(0, script), [&](const InMap& m) {
        Key("p");
        steps[0] = WaitChanged(m.id, m.scratch, m.base, kRows, 1500);
        Settle(m.id, m.scratch, kScene);
        Grab(m.id, m.scratch / "search.png");
        ClickAt(m.id, kEditX, kEditY);
        Type("Two more for the ridge");
        Key("Return");
        steps[1] = FileHas(m.transcript, "recv SearchAdvertise category=1 text=\"Two more for the ridge\"");
        Settle(m.id, m.scratch, kScene);
        Grab(m.id, m.scratch / "posted.png");
        ClickAt(m.id, kFirstRowX, kFirstRowY);
        ClickAt(m.id, kAskX, kAskY);
        steps[2] = FileHas(m.transcript, "recv SearchRequest entry=11");
        Grab(m.id, m.scratch / "asked.png");
    }, &game);
    EXPECT_TRUE(entered) << game;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    fs::remove_all(dir);
}

}  // namespace ProgramPartySearchRunTest
