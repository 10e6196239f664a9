// A guild request from the guild window through the guild client to the
// loopback game server and back: the scripted guild and join, the request
// arriving with its id, the server's result and the chat line it gives.
#include <filesystem>
#include <fstream>

#include "Ui/MapGuildPanels/Guild/GuildOps.h"
#include "Ui/MapGuildPanels/Guild/GuildTransaction.h"
#include "Ui/MapGuildPanels/Guild/GuildWindow.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Client/Guild/GuildTestKit.h"

namespace guildloopbacktest {

namespace fs = std::filesystem;
using guildtest::Events;
using guildtest::Lines;
using guildtest::World;

std::string Id(u32 id) {
    std::string out = "[";
    for (int i = 0; i < 16; ++i)
        out += std::to_string(id) + (i < 15 ? "," : "]");
    return out;
}

TEST(GuildLoopback, ARequestReachesTheServerAndItsResultTheChat) {
    World world;
    Events events;
    // The real clients; the error box is only written down.
    static std::vector<std::vector<TextWord>> errors;
    errors.clear();
    static GuildOps ops = *GuildDefaultOps();
    ops.errorBox = [](const TextWord* coded) { errors.emplace_back(coded, coded + TextCodedLen(coded)); };
    GuildSetOps(&ops);
    const fs::path dir = peer::FreshDir("tl_guildwin_");
    // The own guild, joined at rank 4; success for request 2 once the
    // server received it.
    std::ofstream(dir / "script.json")
        << R"({"send": [["GuildShort", {"guild": 1, "guild_id": )" << Id(1)
        << R"(, "name": "Oak Guard", "tag": "OAK", "status": 40, "cape_1": 1, "cape_2": 2, "cape_3": 3,
 "cape_4": 4, "cape_5": 5, "cape_6": 6, "cape_7": 7, "value_s": 1, "value_t": 2, "flags": 0}],
 ["GuildJoined", {"guild": 1, "guild_id": )" << Id(1) << R"(, "rank": 4}]],
 "after": [[1, [["GuildResult", {"transaction": 2, "result": 0}]]]]})";
    gamerun::GameRun run(dir, {GuCliMsgRegister});
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([&] { return GuCliGetOwnRank() == 4; })) << run.Transcript();
    // Before the guild client's start-up data the window stays empty, but
    // owns the requests.
    const FrHandle window = FrFrameCreate(0, 0, 31, GuildWindowProc, 0, nullptr);
    ASSERT_TRUE(FrFrameIsValid(window));
    EXPECT_FALSE(FrFrameGetChild(window, GUILD_WINDOW_CONTENT));
    events.Take();

    // Refused by the guild client at rank 4: finished at once, never sent.
    EXPECT_EQ(GuildRequestBegin(6, GuildArgText(u"Rival"), u"Rival"), 0u);
    EXPECT_EQ(events.Take(), Lines{"0x100000dc 1 25"});
    const TextWord* refused = TextEncodeIdArgs(632, {TextArgStr(TEXT_ARG_STR_FIRST, u"Rival")});
    EXPECT_EQ(errors, (std::vector<std::vector<TextWord>>{{refused, refused + TextCodedLen(refused)}}));
    // Request 2 passes, reaches the server and comes back as a chat line.
    EXPECT_EQ(GuildRequestBegin(9, GuildArgText(u"Newbie"), u"Newbie"), 2u);
    ASSERT_TRUE(run.PumpUntil([&] { return !events.chat.empty(); })) << run.Transcript();
    EXPECT_EQ(events.Take(), (Lines{"0x100000dc 2 0", "0x1000007e 10"}));
    const TextWord* expected = TextEncodeIdArgs(1840, {TextArgStr(TEXT_ARG_STR_FIRST, u"Newbie")});
    EXPECT_EQ(events.chat.back(), std::vector<TextWord>(expected, expected + TextCodedLen(expected)));
    EXPECT_TRUE(GuildTransactionListGet()->pending.Count() == 0);
    FrFrameDestroy(window);
    EXPECT_EQ(run.ReceivedAfterLeaving(),
              (std::vector<std::string>{"GuildRequest185 transaction=2 guild_name=\"Newbie\" kind=1"}))
        << run.Transcript();
    GuildSetOps(nullptr);
}

}  // namespace guildloopbacktest
