// The guild formats against the independent message catalogue (tools/game/),
// and the request functions against the loopback game server: what passes
// its gate arrives with the transaction id first, what is refused never
// arrives.
#include <filesystem>
#include <fstream>

#include "tests/Client/CatalogueKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Client/Guild/GuildTestKit.h"

namespace GuCliLoopbackTest {

using namespace guildtest;
namespace fs = std::filesystem;
using Received = std::vector<std::string>;

// Both directions are compared against one oracle. A matched format is taken out of it, so
// whatever remains at the end is a catalogue message that neither table has.
TEST(GuildMsgTables, EqualTheCatalogue) {
    catalogue::Formats oracle = catalogue::Load("guild");
    ASSERT_EQ(oracle.size(), GUCLI_MSG_RECV_COUNT + GUCLI_MSG_SEND_COUNT) << "catalogue.py formats guild failed";
    catalogue::ExpectTable("server", GuCliMsgRecvTable(), GUCLI_MSG_RECV_COUNT, &oracle);
    catalogue::ExpectTable("client", GuCliMsgSendTable(), GUCLI_MSG_SEND_COUNT, &oracle);
    EXPECT_TRUE(oracle.empty()) << oracle.size() << " catalogue formats have no table entry";
}

// Builds a 16-byte guild id as a JSON array with one number repeated: Id(7) is sixteen sevens,
// which the server's transcript shows as "07" sixteen times.
std::string Id(u32 id) {
    std::string out = "[";
    for (int i = 0; i < 16; ++i)
        out += std::to_string(id) + (i < 15 ? "," : "]");
    return out;
}

// The name is pasted into the JSON as it stands, so it must not hold quotes or backslashes.
std::string Guild(u32 index, u32 id, const char* name) {
    return R"(["GuildShort", {"guild": )" + std::to_string(index) + R"(, "guild_id": )" + Id(id) + R"(, "name": ")" +
           name + R"(", "tag": "T", "status": 20, "cape_1": 1, "cape_2": 2, "cape_3": 3, "cape_4": 4, "cape_5": 5,
 "cape_6": 6, "cape_7": 7, "value_s": 1, "value_t": 2, "flags": 0}])";
}

TEST(GuildLoopback, RequestsPassingTheirGatesReachTheServerTransactionFirst) {
    World world;
    Events events;
    const fs::path dir = peer::FreshDir("tl_guild_");
    // Own guild 1 at rank 4, guild 2 leading the alliance, an invitation;
    // rank 5 once the twelve requests of rank 4 arrived.
    std::ofstream(dir / "script.json")
        << R"({"send": [)" << Guild(1, 1, "Own") << "," << Guild(2, 2, "Lead")
        << R"(, ["GuildJoined", {"guild": 1, "guild_id": )" << Id(1) << R"(, "rank": 4}],
 ["GuildAllianceAdd", {"guild": 2, "guild_id": )" << Id(2) << R"(, "kind": 3, "value": 0}],
 ["GuildInviteAdd", {"guild_id": )" << Id(7) << R"(, "guild_name": "Asking", "tag": "ASK", "name": "Inviter",
   "value_e": 1, "value_f": 2, "kind": 1}]],
 "after": [[12, [["GuildRank", {"rank": 5}]]]]})";
    gamerun::GameRun run(dir, {GuCliMsgRegister});
    run.Connect();
    // The invitation is the last of the opening messages; once it is there, the guilds, the own
    // rank and the alliance have been handled as well.
    ASSERT_TRUE(run.PumpUntil([&] { return GuCliGetInviteCount(1) == 1; })) << run.Transcript();
    ASSERT_EQ(GuCliGetOwnRank(), 4u);
    ASSERT_EQ(GuCliGetAllianceLeader(), 2u);
    // Drops the events the opening messages caused, so the next take holds only what the requests
    // below cause.
    events.Take();

    const std::u16string longText(300, u'a');
    // The second argument is the transaction id. A refused request sends nothing and raises event
    // 0x100000dc with that id and a reason: 25 for the requests refused at rank 4, 17 for the
    // missing invitation.
    GuCliSend183(u"Cyn", 1);         // refused
    GuCliSend184(u"Cyn", 2);         // refused
    GuCliSend185Kind0(u"Rival", 3);  // refused
    GuCliSend185Kind1(u"Rival", 4);
    GuCliSend185Kind2(u"Rival", 5);
    // The caller gives only the invitation's kind; the guild id that reaches the server is the one
    // stored with the invitation. Kind 2 was never invited, so transaction 8 fails.
    GuCliSend186(1, 6);
    GuCliSend187(1, 7);
    GuCliSend187(2, 8);  // no invitation
    GuCliSend188(u"Dal", 9);
    GuCliSend189(0x12345, 10);  // refused
    // Cut to 19 units on the way, so the server sees "A name longer than " with its trailing
    // space. The announcement below is cut likewise, from 300 units to 255.
    GuCliSend190(u"A name longer than twenty", 11);
    GuCliSend191(12);
    GuCliSend192(13);
    GuCliSend193(u"Eve", 14);
    GuCliSetAnnouncement(longText.c_str(), 15);
    GuCliSend195Kind0(u"Friend", 16);
    GuCliSend195Kind2(u"Friend", 17);
    EXPECT_EQ(events.Take(), (Lines{"0x100000dc 1 25", "0x100000dc 2 25", "0x100000dc 3 25", "0x100000dc 8 17",
                                    "0x100000dc 10 25"}));
    // The server raises the rank only after twelve client messages, exactly the number that pass
    // at rank 4. If a gate wrongly held one back, this wait would run out.
    ASSERT_TRUE(run.PumpUntil([&] { return GuCliGetOwnRank() == 5; })) << run.Transcript();
    // The four requests refused for rank are repeated and must now pass, so the only event left is
    // the rank change itself.
    GuCliSend183(u"Cyn", 21);
    GuCliSend184(u"Cyn", 22);
    GuCliSend185Kind0(u"Rival", 23);
    // The value goes out as 16 bits: 0x12345 becomes 0x2345, which is 9029 in the transcript.
    GuCliSend189(0x12345, 24);
    EXPECT_EQ(events.Take(), Lines{"0x100000cc 5"});

    const std::string id7 = "07070707070707070707070707070707";
    // This drops the connection, so it has to come last. The list is in sending order, and the
    // missing transactions 1, 2, 3, 8 and 10 show that refused requests never left the client.
    EXPECT_EQ(run.ReceivedAfterLeaving(),
              (Received{"GuildRequest185 transaction=4 guild_name=\"Rival\" kind=1",
                        "GuildRequest185 transaction=5 guild_name=\"Rival\" kind=2",
                        "GuildInviteAnswer186 transaction=6 guild_id=" + id7 + " kind=1",
                        "GuildInviteAnswer187 transaction=7 guild_id=" + id7 + " kind=1",
                        "GuildRequest188 transaction=9 name=\"Dal\"",
                        "GuildRequest190 transaction=11 name=\"A name longer than \"",
                        "GuildRequest191 transaction=12",
                        "GuildRequest192 transaction=13",
                        "GuildRequest193 transaction=14 name=\"Eve\"",
                        "GuildSetAnnouncement transaction=15 text=\"" + std::string(255, 'a') + "\"",
                        "GuildRequest195 transaction=16 kind=0 guild_name=\"Friend\"",
                        "GuildRequest195 transaction=17 kind=2 guild_name=\"Friend\"",
                        "GuildRequest183 transaction=21 name=\"Cyn\"",
                        "GuildRequest184 transaction=22 name=\"Cyn\"",
                        "GuildRequest185 transaction=23 guild_name=\"Rival\" kind=0",
                        "GuildRequest189 transaction=24 value=9029"}))
        << run.Transcript();
}

}  // namespace GuCliLoopbackTest
