// The chat client against the loopback servers: friend requests and their
// notifications through the login layer, and communication texts over a
// game connection with one forwarded to the login server.
#include <gtest/gtest.h>

#include <string>

#include "Client/Chat/CommCli.h"
#include "Client/Chat/FriendApi.h"
#include "tests/Client/Chat/ChatLoopKit.h"
#include "tests/Client/Chat/ChatTestKit.h"

namespace {

using namespace chattest;
using std::u16string;

u32 Count(const chatloop::Run& run, u32 code) {
    u32 n = 0;
    for (const peer::Posted& p : run.events)
        n += p.code == code;
    return n;
}

struct FriendLoopback : ::testing::Test {
    CleanTable clean;
    World world;
    Events events;
    chatloop::Run run{"--friends"};

    void SetUp() override { ASSERT_TRUE(run.LogIn()) << run.login.Transcript(); }
    // Runs until `code` has come `more` more times, then hands the layer's
    // events to the table as the event context would; the table's events.
    Lines Settle(u32 code, u32 more) {
        const u32 want = Count(run, code) + more;
        EXPECT_TRUE(run.PumpUntil([&] { return Count(run, code) >= want && GcPendingCount() == 0; }))
            << run.login.Transcript();
        run.Drain();
        for (const std::vector<u8>& record : run.TakeRecords())
            Deliver(record);
        EXPECT_EQ(FriendBreach(), "");
        return events.Take();
    }
};

TEST_F(FriendLoopback, TheTableFollowsTheServersLists) {
    // A friend: the server's entry, status and map, then the request's end
    // with the display name.
    EXPECT_EQ(FriendAdd(u"Mira", u"Mira Tosk", 1), nullptr);
    EXPECT_EQ(Settle(FRIEND_NOTICE_LOCATION, 1),
              (Lines{"added Mira Tosk", "changed Mira Tosk 1 4", "changed Mira Tosk 1 1", "changed Mira Tosk 1 1"}));
    FriendRecord* mira = FriendFindByName(u"Mira Tosk");
    ASSERT_NE(mira, nullptr);
    EXPECT_EQ(u16string(mira->displayName), u"Mira");
    EXPECT_EQ(mira->mapId, 7u);
    // An ignored player: no status, no place.
    FriendAdd(u"Aldo", u"Aldo Brenn", 2);
    EXPECT_EQ(Settle(FRIEND_NOTICE_ENTRY, 2), (Lines{"added Aldo Brenn", "changed Aldo Brenn 2 4"}));
    EXPECT_TRUE(FriendIsIgnored(u"Aldo"));
    // The server's script renames Mira and moves her.
    GcSendCommText(u"status Mira Tosk|Mira the Bold|2");
    EXPECT_EQ(Settle(FRIEND_NOTICE_STATUS, 1), Lines{"changed Mira Tosk 1 1"});
    GcSendCommText(u"where Mira Tosk|42");
    EXPECT_EQ(Settle(FRIEND_NOTICE_LOCATION, 1), Lines{"changed Mira Tosk 1 2"});
    EXPECT_EQ(FriendFindByDisplayName(u"Mira the Bold"), mira);
    EXPECT_EQ(mira->status, 2u);
    EXPECT_EQ(mira->mapId, 42u);

    // From ignored to friend: a change request; the table waits for the
    // server's notification.
    FriendRecord* aldo = FriendFindByName(u"Aldo Brenn");
    FriendMove(aldo->slot, 1);
    EXPECT_EQ(aldo->kind, 2u);
    EXPECT_EQ(Settle(FRIEND_NOTICE_LOCATION, 1),
              (Lines{"changed Aldo Brenn 2 4", "changed Aldo Brenn 1 4", "changed Aldo Brenn 1 1",
                     "changed Aldo Brenn 1 1"}));
    EXPECT_EQ(aldo->kind, 1u);
    EXPECT_EQ(FriendTableKindCount(1), 2u);
    EXPECT_EQ(FriendTableKindCount(2), 0u);

    // A refused request: a chat line, and the table stays.
    FriendAdd(u"Nobody", u"Nobody", 1);
    const Lines refused = Settle(FRIEND_NOTICE_ENTRY, 1);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0], "chat 7 " + Words(TextEncodeIdArgs(500, {TextArgStr(7, u"Nobody")})));
    EXPECT_EQ(refused[1], "failed");
    EXPECT_EQ(FriendFindByName(u"Nobody"), nullptr);

    // Removal: the entry goes with the server's word, the request's own end
    // finds nothing more to do.
    const u32 miraSlot = mira->slot;
    FriendRemove(miraSlot);
    EXPECT_NE(FriendFindByName(u"Mira Tosk"), nullptr);
    EXPECT_EQ(Settle(FRIEND_NOTICE_ENTRY, 2), Lines{"removed " + std::to_string(miraSlot)});
    EXPECT_EQ(FriendFindByName(u"Mira Tosk"), nullptr);

    // A client-only entry moved to the friend list is asked for at once.
    FriendAdd(u"Vee", u"Vela Dorn", 3);
    const u32 veeSlot = FriendFindByName(u"Vela Dorn")->slot;
    FriendMove(veeSlot, 1);
    EXPECT_EQ(events.Take(), (Lines{"added Vela Dorn", "removed " + std::to_string(veeSlot)}));
    EXPECT_EQ(Settle(FRIEND_NOTICE_LOCATION, 1),
              (Lines{"added Vela Dorn", "changed Vela Dorn 1 4", "changed Vela Dorn 1 1", "changed Vela Dorn 1 1"}));
    EXPECT_EQ(u16string(FriendFindByName(u"Vela Dorn")->displayName), u"Vee");

    FriendSetOwnStatus(3);
    EXPECT_EQ(FriendGetOwnStatus(), 3u);
    ASSERT_TRUE(run.PumpUntil([&] { return run.TranscriptHas("status 3"); }));
    const std::string t = run.login.Transcript();
    for (const char* line : {"friend 26 1 Mira Tosk Mira", "friend 26 2 Aldo Brenn Aldo", "friend 12 1 Aldo Brenn",
                             "friend 26 1 Nobody Nobody", "friend 12 0 Mira Tosk", "friend 26 1 Vela Dorn Vee"})
        EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;
}

std::string Units(const u16string& text) {
    std::string out = "\"";
    for (char16_t c : text)
        out += char(c);
    return out + "\"";
}

TEST(CommLoopback, TheSeventeenthTextReplacesTheFirstAndIsForwarded) {
    World world;
    LogCapture log;
    CommCliReset();
    // After the client's 17 texts the server asks for ring slots 0, 16 and 5.
    chatloop::GameServer game(
        R"({"send": [], "after": [[17, [["CommForwardText", {"index": 0}], )"
        R"(["CommForwardText", {"index": 16}], ["CommForwardText", {"index": 5}]]]]})");
    chatloop::Run run("", game.port);
    CommCliMsgRegister();
    ASSERT_TRUE(run.LogIn()) << run.login.Transcript();
    ASSERT_TRUE(run.ConnectGame(game)) << game.Transcript();
    // The server takes chat once it has its frame-rate report.
    ASSERT_TRUE(run.PumpUntil([&] { return game.Transcript().find("frame rate") != std::string::npos; }));

    const u16string longText(200, u'w');
    std::vector<u16string> texts;
    for (u32 i = 0; i < 17; ++i) {
        texts.push_back(i == 1 ? longText : u"line " + u16string(1, char16_t(u'a' + i)));
        CommCliSendText(texts.back().c_str(), 100 + i);
    }
    EXPECT_EQ(CommCliNextIndex(), 1u);
    EXPECT_EQ(u16string(CommCliSentText(0)), u"line q");
    EXPECT_EQ(u16string(CommCliSentText(1)), longText);  // kept whole
    ASSERT_TRUE(run.PumpUntil([&] { return run.TranscriptHas("text line f"); }))
        << run.login.Transcript() << game.Transcript();
    const std::string t = run.login.Transcript();
    const size_t seventeenth = t.find("text line q");
    EXPECT_NE(seventeenth, std::string::npos) << t;
    EXPECT_LT(seventeenth, t.find("text line f"));
    EXPECT_EQ(t.find("text line a"), std::string::npos);

    const Lines got = log.Take();
    EXPECT_NE(std::find(got.begin(), got.end(), "CommCli: message 263 names text 16 of 16"), got.end());

    u32 seen = 0;
    for (const std::string& line : [&] {
             GcGameDrop();
             EXPECT_TRUE(run.PumpUntil([&] { return run.Seen(GC_EVENT_GAME_CLOSED); }));
             std::vector<std::string> lines;
             std::istringstream in(peer::ReadAll(game.dir / "transcript"));
             for (std::string l; std::getline(in, l);)
                 if (l.rfind("recv ", 0) == 0)
                     lines.push_back(l.substr(5));
             return lines;
         }()) {
        ASSERT_LT(seen, texts.size());
        const u16string sent = texts[seen].substr(0, COMM_TEXT_WIRE_UNITS);
        EXPECT_EQ(line, "CommSendText text=" + Units(sent) + " target=" + std::to_string(100 + seen));
        ++seen;
    }
    EXPECT_EQ(seen, 17u) << game.Transcript();
    CommCliReset();
    EXPECT_EQ(CommCliNextIndex(), 0u);
    EXPECT_EQ(CommCliSentText(0), nullptr);
}

}  // namespace
