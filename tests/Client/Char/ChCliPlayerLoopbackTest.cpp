// Player, NPC and held-item messages from the loopback game server
// (tools/login/game_server.py --script) through the character message set
// into the operations: what the agent view and the interface are told, and
// what the tables answer afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Char/ChCliHeld.h"
#include "Client/Char/ChCliPlayer.h"
#include "tests/Client/Char/ChCliKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace ChCliPlayerLoopbackTest {

using chclikit::Calls;
using Lines = std::vector<std::string>;

// The messages go out in this order, and the closing PlayerValue245 is the one the test waits for.
// Appearance 7340032 is 7 << 20, which is where profession 7 comes from, and npc_char_id 536870914
// is 0x20000002, the id of NPC 2.
constexpr const char* kScript = R"({"send": [
  ["NpcRecord", {"npc": 2, "value_1": 1, "value_2": 2, "value_3": 3, "appearance": 4, "value_4": 256,
                 "profession": 5, "level": 6, "name": "\u8101\u0102"}],
  ["PlayerRecord", {"player": 3, "agent": 11, "appearance": 7340032, "secondary": 2, "flags": 0,
                    "value": 9, "name": "Pat"}],
  ["NpcAgent", {"agent": 10, "allegiance": 65, "npc_char_id": 536870914}],
  ["AgentListed", {"agent": 10}],
  ["AgentCustomName", {"agent": 10, "name": "Guard"}],
  ["HeldItemSet", {"agent": 10, "slot": 3, "item": 33}],
  ["HeldItemSet", {"agent": 10, "slot": 9, "item": 34}],
  ["HeldItemsHands", {"agent": 11, "item_0": 101, "item_1": 0}],
  ["HeldItemSet", {"agent": 11, "slot": 0, "item": 0}],
  ["HeldItemSet", {"agent": 12, "slot": 0, "item": 101}],
  ["AgentLeft", {"agent": 10}],
  ["PlayerCleared", {"player": 3}],
  ["PlayerValue245", {"player": 3, "value": 44}]
]})";

// Copies up to the zero word; a null pointer gives an empty string, so a missing name fails a
// comparison instead of crashing it.
std::u16string Words(const TextWord* w) {
    std::u16string s;
    for (; w && *w; ++w)
        s += char16_t(*w);
    return s;
}

TEST(ChCliPlayerLoopback, PlayerNpcAndHeldItemMessages) {
    chclikit::Scope s;
    // Item 101 is entered as a bundle, and its arrival and removal bring events 10000031 and
    // 10000032. Item 33 has no entry here and brings neither.
    chclikit::Items() = {{101, 0xFFFFFFF0, CH_CLI_ITEM_TYPE_BUNDLE}};
    s.Make(10, CH_CLI_ID_NPC + 2);
    s.Make(11, CH_CLI_ID_PLAYER + 3);
    // The trace operations come first, so a message that neither the player nor the held-item code
    // takes over still has a handler.
    ChCliMsgOps ops = *ChCliMsgTraceOps();
    ChCliPlayerApplyOps(&ops);
    ChCliHeldApplyOps(&ops);
    ChCliMsgSetOps(&ops);
    // Drops whatever making the two characters recorded, so that the comparison below starts with
    // the first message.
    Calls().clear();

    const std::filesystem::path dir = peer::FreshDir("tl_chcli_player_");
    // The stream is a temporary, so the script is flushed and closed before the run that reads it
    // is built.
    std::ofstream(dir / "script.json") << kScript;
    {
        gamerun::GameRun run(dir, {CharMsgRegister});
        run.Connect();
        const std::string last = "event 10000064 3 44";
        EXPECT_TRUE(run.PumpUntil([&] { return !Calls().empty() && Calls().back() == last; })) << run.Transcript();
        GcGameDrop();
    }
    // ops is a local, so the message set must let go of it before the test returns.
    ChCliMsgSetOps(nullptr);

    // Wire slot 3 arrives as held slot 5, while slot 9 and the unmade agent 12 leave no trace.
    // Agent 11 was never listed, so its departure resets the view without an event 10000037.
    const Lines expected = {
        "professions 11 7 2",
        "event 10000036 10",
        "event 1000001e 10",
        "held 10 5 33",
        "event 10000031 11 101",
        "held 11 0 101",
        "clearHeld 11 1",
        "event 10000032 11",
        "clearHeld 11 0",
        "resetCharData 10",
        "event 10000037 10",
        "resetCharData 11",
        "event 10000064 3 44",
    };
    EXPECT_EQ(Calls(), expected);
    // Leaving resets the agent in the view, but the held-item table still answers.
    EXPECT_EQ(ChCliGetAgentHeldItem(10, 5), 33u);
    EXPECT_EQ(Words(ChCliGetAgentName(10)), u"\x8101\x0102");  // the custom name left with the agent
    EXPECT_EQ(ChCliGetAgentCharRecord(10)->flags, 256u);
    EXPECT_EQ(ChCliComputeAllegiance(10), 5u);
    // The clearing cut the link to agent 11 but kept the name; value 44 came after it and so
    // stands.
    EXPECT_EQ(ChCliGetPlayerAgent(3), 0u);
    EXPECT_EQ(std::u16string(ChCliGetPlayerNameString(3)), u"Pat");
    EXPECT_EQ(ChCliGetPlayerValue245(3), 44u);
}

}  // namespace ChCliPlayerLoopbackTest
