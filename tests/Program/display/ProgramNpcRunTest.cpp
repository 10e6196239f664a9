// The NPC dialog in the running program on the demo map: an NPC beside the
// player answers a talk with its dialog, driven with the X tools against
// the loopback game server.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/Program/display/GameWindowKit.h"

namespace ProgramNpcRunTest {

using namespace gamewindow;

// The JSON string of UTF-16 units, every unit escaped.
std::string JsonUnits(const std::u16string& units) {
    std::string out = "\"";
    char hex[8];
    for (char16_t u : units) {
        std::snprintf(hex, sizeof hex, "\\u%04x", unsigned(u));
        out += hex;
    }
    return out + "\"";
}

// The coded text of one literal argument (text 20, argument 7), as the
// server's text fragments carry it.
std::u16string Literal(const std::u16string& text) {
    return u"\u0114\u0107" + text + u"\u0001";
}

// The dialog text cut into the server's fragments (at most 121 units each).
std::string Fragments(const std::u16string& coded) {
    std::string out;
    for (size_t at = 0; at < coded.size(); at += 100)
        out += R"(["ChoiceFragment", {"fragment": )" + JsonUnits(coded.substr(at, 100)) + "}],\n  ";
    return out;
}

// NPC record 2 ("Ilsa": the record's name holds eight units) stands as
// agent 5 of the non-combatant side (create word "nonc") just north of the
// player (at 0, -600).
// A talk (61) gets the dialog: its text with two links, then a skill option
// and a plain button (server message 126 each, once the window is open); a
// choice (63) gets an empty dialog, which closes it.
std::string NpcScript() {
    const std::u16string text = Literal(
        u"Travellers are welcome in Lakeside, as long as they keep the peace. "
        u"<a=127>Show me your wares</a> or <a=130>teach me a skill</a>.");
    return R"({"loaded": [
  ["NpcRecord", {"npc": 2, "value_1": 0, "value_2": 0, "value_3": 0, "appearance": 0, "value_4": 0,
                 "profession": 1, "level": 5, "name": )" +
           JsonUnits(Literal(u"Ilsa")) + R"(}],
  ["AgentCreate", {"agent": 5, "param": 536870914, "kind": 1, "flags": 0, "position": [0.0, -420.0], "plane": 0,
                   "facing": [0.0, -1.0], "mode": 0, "speed": 288.0, "fraction": 1.0, "radius": 1101004800,
                   "create_word": 1852796515, "spacing": 1092616192, "move_end": 0, "turn_end": 0, "base_time": 1000,
                   "detours": 0, "velocity": [0.0, 0.0], "destination": [0.0, 0.0], "destination_plane": 0,
                   "target": 0, "leg_end": [0.0, 0.0], "leg_end_plane": 0}]
], "answers": {"CoreAction61": [
  )" + Fragments(text) +
           R"(["AgentChosen", {"agent": 5}],
  ["TextEvent126", {"kind": 27, "text": )" +
           JsonUnits(Literal(u"Learn Mending Light")) + R"(, "value_1": 3, "value_2": 5}],
  ["TextEvent126", {"kind": 12, "text": )" +
           JsonUnits(Literal(u"Farewell")) + R"(, "value_1": 128, "value_2": 0}]
], "NpcServiceChoice": [
  ["AgentChosen", {"agent": 5}]
]}})";
}

// The dialog over the bottom left of the 1024 x 768 window, and its first
// link option ("Show me your wares").
const std::string kDialog = "282x276+8+484";
constexpr long kDialogPixels = 282L * 276;
constexpr int kWaresX = 150, kWaresY = 604;

// "v" selects the nearest ally (the NPC) and Space talks to it (61); the
// server's dialog shows with its speaker, text, options and button, as the
// stored picture has it; choosing the first link sends its value (63, code
// 127) and the server's empty dialog that answers closes the window.
TEST(ProgramNpcRun, AnNpcAnswersATalkWithADialog) {
    const fs::path dir = peer::FreshDir("tl_npcrun_");
    const fs::path script = dir / "script.json";
    std::ofstream(script) << NpcScript();
    bool steps[4] = {};
    const char* names[] = {"the talk is sent (61)", "the dialog shows", "the link's choice is sent (63)",
                           "the empty dialog closes it"};
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(0, script), [&](const InMap& m) {
        Key("v");
        Key("space");
        steps[0] = FileHas(m.transcript, "recv CoreAction61 agent=5 ");
        steps[1] = steps[0] && WaitChanged(m.id, m.scratch, m.base, kDialog, kDialogPixels / 4);
        if (!steps[1])
            return;
        Settle(m.id, m.scratch, kDialog);
        const fs::path open = Grab(m.id, m.scratch / "dialog.png");
        Key("Print");
        fs::path shot;
        if (WaitForShot(m.pid, "kv001.bmp", &shot))
            ExpectGolden(shot, fs::path(TL_TEST_SOURCE_DIR) / "tests/Ui/PartyAgents/golden/npc_dialog_run.png",
                         kDialogPixels, {kDialog});
        else
            ADD_FAILURE() << "no shot";
        ClickAt(m.id, kWaresX, kWaresY);
        steps[2] = FileHas(m.transcript, "recv NpcServiceChoice code=127");
        steps[3] = steps[2] && WaitChanged(m.id, m.scratch, open, kDialog, kDialogPixels / 4);
        Grab(m.id, m.scratch / "closed.png");
    }, &game);
    EXPECT_TRUE(entered) << game;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_TRUE(steps[i]) << names[i] << "\n" << game;
    fs::remove_all(dir);
}

}  // namespace ProgramNpcRunTest
