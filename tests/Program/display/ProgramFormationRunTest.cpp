// The party window's formation in the running program on the demo town:
// the game server forms the own party and a party asks to join; the
// enter button, the invitation box and the leave button answer it, driven
// with the X tools against the loopback servers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/Program/display/GameWindowKit.h"

namespace ProgramFormationRunTest {

using namespace gamewindow;

fs::path Script(const fs::path& dir, const std::string& json) {
    const fs::path file = dir / "script.json";
    std::ofstream(file) << json;
    return file;
}

// The own player (1) leads party 5 alone; party 9 (player 30) asks to
// join. Accepting it brings player 30 in and takes the request away.
const char* const kParty = R"({"loaded": [
  ["PartyStagingBegin", {"party": 5}],
  ["PartyPlayerAdd", {"party": 5, "player": 1, "flags": 1}],
  ["PartyStagingCommit", {"party": 5}],
  ["PartyOwn", {"party": 5, "leader": 1}],
  ["PartyStagingBegin", {"party": 9}],
  ["PartyPlayerAdd", {"party": 9, "player": 30, "flags": 0}],
  ["PartyStagingCommit", {"party": 9}],
  ["PartyIncomingAdd", {"party": 9}]
], "answers": {"PartyAcceptIncoming": [
  ["PartyIncomingLeft0", {"party": 9}],
  ["PartyPlayerAdd", {"party": 5, "player": 30, "flags": 1}]
]}})";

// The party window at the left of the 1024 x 768 window: the name box (no
// art of its own in the demo data) at the bottom of the invitation bar,
// under the own entry; Accept of the join panel at the window's bottom; once
// the request is taken the enter and leave buttons move down into its place.
const std::string kScene = "1024x640+0+0";
constexpr int kEditX = 156, kEditY = 156, kAcceptX = 156, kAcceptY = 389, kEnterX = 156, kEnterY = 288,
              kLeaveX = 156, kLeaveY = 251;

// The own party opens the window with party 9 asking to join. A name typed
// in the name box and Enter invite it (165); Accept takes the asking party
// in (160); the enter button enters (169); Leave Party leaves (166).
TEST(ProgramFormationRun, InviteAcceptEnterAndLeave) {
    const fs::path dir = peer::FreshDir("tl_formationrun_");
    const fs::path script = Script(dir, kParty);
    bool steps[4] = {};
    const char* names[] = {"the typed name is invited (165)", "Accept takes the asking party in (160)",
                           "the enter button enters (169)", "Leave Party leaves (166)"};
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(0, script), [&](const InMap& m) {
        Settle(m.id, m.scratch, kScene);
        Grab(m.id, m.scratch / "party.png");
        ClickAt(m.id, kEditX, kEditY);
        Type("Mira Vale");
        Key("Return");
        steps[0] = FileHas(m.transcript, "recv PartyInviteName name=\"Mira Vale\"");
        Grab(m.id, m.scratch / "invited.png");
        ClickAt(m.id, kAcceptX, kAcceptY);
        steps[1] = FileHas(m.transcript, "recv PartyAcceptIncoming party=9");
        Settle(m.id, m.scratch, kScene);
        Grab(m.id, m.scratch / "accepted.png");
        ClickAt(m.id, kEnterX, kEnterY);
        steps[2] = FileHas(m.transcript, "recv PartyEnterMission value=");
        ClickAt(m.id, kLeaveX, kLeaveY);
        steps[3] = FileHas(m.transcript, "recv PartyLeave");
        Grab(m.id, m.scratch / "left.png");
    }, &game);
    EXPECT_TRUE(entered) << game;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    fs::remove_all(dir);
}

}  // namespace ProgramFormationRunTest
