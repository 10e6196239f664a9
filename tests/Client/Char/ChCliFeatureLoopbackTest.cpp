// Attribute, hero, pet, morale and score messages from the loopback game
// server (tools/login/game_server.py --script) through the character
// message set into the tables, and the attribute requests as the server
// decodes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Net/Login/Gc.h"
#include "tests/Client/Char/ChCliFeatureKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace ChCliFeatureLoopbackTest {

using chclifeaturekit::Events;
using chclifeaturekit::Lines;
using chclifeaturekit::Scope;

// The server sends these in order, and the last one doubles as the end mark the test waits for.
// Morale 4294967286 is 2^32 - 10, so it must read back as -10 when taken as signed.
constexpr const char* kScript = R"({"send": [
  ["AttribCreate", {"agent": 11, "points": 10, "second_points": 2}],
  ["ProfessionSet", {"agent": 11, "primary": 1, "secondary": 2, "flag": 1}],
  ["AttribSetOne", {"agent": 11, "attribute": 1, "rank": 3, "value": 4}],
  ["HeroDataShort", {"hero": 3, "level": 20, "primary": 1, "secondary": 2, "value_1": 5, "value_2": 6,
                     "flag": 0, "disabled": 1}],
  ["HeroActivate", {"hero": 3, "agent": 12, "inventory": 77, "ai_mode": 1}],
  ["PetAdd", {"owner": 11, "pet": 13, "name": "Rex", "value_1": 1, "value_2": 2, "ai_mode": 0}],
  ["MoraleSet", {"agent": 11, "value": 4294967286}],
  ["ScoreWords", {"words": [1, 2, 3, 4]}],
  ["ScoreWords", {"words": [5, 6]}],
  ["ScoreReset", {"value_1": 2, "value_2": 1}],
  ["HeroPetSetAiMode", {"agent": 11, "ai_mode": 2}]
]})";

TEST(ChCliFeatureLoopback, ServerMessagesReachTheTablesAndRequestsGoOut) {
    const std::filesystem::path dir = peer::FreshDir("tl_chcli_feature_");
    std::ofstream(dir / "script.json") << kScript;
    Scope s;
    // Removes the recorder that Scope installed, so the requests travel over the connection and
    // the server can decode them.
    ChCliAttribSetSendOps(nullptr);
    // Held by pointer so that the connection can be ended in the middle of the test. Declared
    // after the Scope, it is also destroyed before it if an assertion returns early.
    auto run = std::make_unique<gamerun::GameRun>(dir, std::initializer_list<void (*)()>{CharMsgRegister});
    run->Connect();
    // Waits for the event of the last scripted message. As messages are handled in order, the
    // tables then hold the effects of the earlier ones too.
    ASSERT_TRUE(run->PumpUntil([&] { return !Events().empty() && Events().back() == "ev 1000004b 11 2"; }))
        << run->Transcript();

    const ChCliAttribEntry* e = ChCliGetAttribute(11, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->rank, 3u);
    EXPECT_EQ(e->value, 4u);
    EXPECT_EQ(e->cost, 4u);
    EXPECT_EQ(ChCliGetAttribPoints(11), 10u);
    EXPECT_EQ(ChCliGetAttribSecondPoints(11), 2u);
    EXPECT_EQ(HeroIsDisabled(3), 1u);
    ASSERT_NE(HeroFindAgent(12), nullptr);
    EXPECT_EQ(HeroFindAgent(12)->inventory, 77u);
    PetInfo pet = {};
    ASSERT_EQ(PetFind(11, &pet), 1u);
    // The pet was added with mode 0; the final message changed it to 2.
    EXPECT_EQ(pet.aiMode, 2u);
    EXPECT_EQ(i32(MoraleGet(11)), -10);
    TArray<u32> column;
    ScoreGetColumn(0, 2, &column);
    ASSERT_EQ(column.Count(), 2u);
    EXPECT_EQ(column[1], 6u);

    // A result of 0 means the request went out. The refused lowering of attribute 2 uses up no
    // change id, so the raise gets 0 and the next lowering gets 1.
    EXPECT_EQ(ChCliAttribRaise(11, 1), 0u);
    EXPECT_EQ(ChCliAttribLower(11, 2), 1u) << "rank 0";
    EXPECT_EQ(ChCliAttribLower(11, 1), 0u);
    const u32 attributes[2] = {1, 2}, ranks[2] = {3, 0};
    ChCliAttribSetRanks(11, 2, attributes, ranks);
    const Lines expected = {
        "AttribRaise agent=11 change_id=0 attribute=1",
        "AttribLower agent=11 change_id=1 attribute=1",
        "AttribSetRanks agent=11 attributes=[1,2] ranks=[3,0]",
    };
    Lines received;
    // Keeps the lines that begin with Attrib, as rfind with position 0 matches at the start only.
    // Other traffic of the run would otherwise break the comparison.
    for (const std::string& line : run->ReceivedAfterLeaving())
        if (line.rfind("Attrib", 0) == 0)
            received.push_back(line);
    EXPECT_EQ(received, expected) << run->Transcript();

    // With the connection gone a request changes nothing.
    run.reset();
    ASSERT_EQ(GcGameConn(), nullptr);
    EXPECT_NE(ChCliAttribRaise(11, 1), 0u);
    // The raise and the lowering are the two pending changes. Setting the ranks adds none, and
    // neither does the raise refused without a connection.
    EXPECT_EQ(ChCliAttribFind(11)->pending.Count(), 2u);
}

}  // namespace ChCliFeatureLoopbackTest
