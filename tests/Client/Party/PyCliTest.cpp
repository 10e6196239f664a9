// The party client fed through the real channel decoder: the own party and
// leadership, battles, staging, members and their indexes, the invitation
// lists, the server state and lock count, reports, the recent list,
// minions and party search, each checked by the game events, the neighbour
// calls and the log lines it leaves.
#include "tests/Client/Party/PartyTestKit.h"

namespace PyCliTest {

using namespace partytest;

struct Party : ::testing::Test {
    World world;
    Neighbours calls;
    Events events;
    LogCapture log;
    Channel channel;

    // Party 5 as the own party with players 7 and 8, led by the player.
    void OwnParty() {
        channel.Feed(Player(5, 7));  // ignored: party 5 does not exist yet
        channel.Feed(Own(5, 1));
        channel.Feed(Player(5, 7, 1));
        channel.Feed(Player(5, 8, 0x7));
        events.Take();
        calls.Take();
        log.Take();
    }
};

TEST_F(Party, OwnPartyAndLeadership) {
    EXPECT_EQ(PyCliGetOwnPartyId(), 0u);
    EXPECT_EQ(PyCliGetPartyPlayerCount(0), 0u);
    EXPECT_EQ(PyCliGetPartyPlayer(0, 0), nullptr);
    EXPECT_EQ(PyCliGetMemberRef(0, 0), nullptr);
    world.Table().stateFlags = PYCLI_STATE_BUSY;
    channel.Feed(Own(5, 1));
    EXPECT_EQ(events.Take(), (Lines{"0x10000111 5 1", "0x1000011f"}));
    EXPECT_EQ(calls.Take(), Lines{"refreshAll"});
    EXPECT_EQ(PyCliGetOwnPartyId(), 5u);
    EXPECT_EQ(PyCliGetStateFlags(), PYCLI_STATE_LEADER);
    // Party 0 keeps the own party and only changes leadership.
    channel.Feed(Own(0, 0));
    EXPECT_EQ(events.Take(), (Lines{"0x10000111 0 0"}));
    EXPECT_EQ(PyCliGetOwnPartyId(), 5u);
    EXPECT_EQ(PyCliIsLeader(), 0u);
    channel.Feed(Msg(456).U8(1));
    EXPECT_EQ(events.Take(), (Lines{"0x1000011f"}));
    EXPECT_EQ(PyCliIsLeader(), 1u);
    // Index 0 and the own index name the same party; events say 0.
    channel.Feed(Player(5, 7, 0xFF));
    channel.Feed(Msg(472).U16(5).U8(9));
    EXPECT_EQ(events.Take(), (Lines{"0x10000120 0 player 7 flags 3", "0x1000012f 0 9"}));
    EXPECT_EQ(PyCliGetPartyValue(0), 9u);
    EXPECT_EQ(PyCliGetPartyPlayer(5, 0), PyCliGetPartyPlayer(0, 0));
}

TEST_F(Party, BattlesAndTheirFilter) {
    channel.Feed(Battle(433, 3, 6, 0));   // stored, no event
    channel.Feed(Battle(435, 1, 1, 0));   // never an event
    channel.Feed(Battle(433, 2, 7, 44));  // quest battle
    channel.Feed(Battle(433, 5, 2, 45));  // quest record missing
    EXPECT_EQ(events.Take(), (Lines{"0x10000113", "0x10000113"}));
    ASSERT_NE(PyCliGetBattle(3), nullptr);
    EXPECT_EQ(PyCliGetBattle(3)->type, 6u);
    EXPECT_EQ(PyCliGetBattle(4), nullptr);
    EXPECT_EQ(std::u16string(PyCliGetBattle(1)->name), u"Arena");
    auto listed = [] {
        std::vector<u32> out;
        u32 at = 0;
        while (const PyCliBattle* b = PyCliNextBattle(&at))
            out.push_back(b->index);
        return out;
    };
    // Quest 44 unknown: only the plain battle.
    EXPECT_EQ(listed(), std::vector<u32>{1});
    Neighbours::s_questKey = 44;
    Neighbours::s_questState = 0;
    EXPECT_EQ(listed(), std::vector<u32>{1}) << "type 7 wants a quest state";
    Neighbours::s_questState = 2;
    EXPECT_EQ(listed(), (std::vector<u32>{1, 2}));
    channel.Feed(Msg(437).U8(2));
    channel.Feed(Msg(437).U8(200));  // beyond the list
    EXPECT_EQ(events.Take(), (Lines{"0x10000113"}));
    EXPECT_EQ(PyCliGetBattle(2), nullptr);
    channel.Feed(Msg(434));
    EXPECT_EQ(events.Take(), (Lines{"0x10000113"}));
    EXPECT_EQ(PyCliGetBattle(1), nullptr);
}

// Battle start (439) and end (440) move the lock count with the server
// state (471); only the first raise and the last lower are events.
TEST_F(Party, LockCountAndServerState) {
    world.Table().stateFlags = PYCLI_STATE_BUSY;
    channel.Feed(Msg(439));
    EXPECT_EQ(events.Take(), (Lines{"0x10000127 1", "0x10000115 1"}));
    EXPECT_EQ(PyCliGetStateFlags(), PYCLI_STATE_CANCEL_PENDING | PYCLI_STATE_ENTER_PENDING | PYCLI_STATE_BATTLE);
    channel.Feed(State(2, 1, u"Queued"));
    EXPECT_EQ(events.Take(), (Lines{"0x1000012d 1", "0x1000012a \"Queued\" 1 0"}));
    EXPECT_EQ(calls.Take(), Lines{"tournNotice"});
    EXPECT_EQ(PyCliGetStateFlags(), PYCLI_STATE_BATTLE | PYCLI_STATE_3);
    EXPECT_EQ(PyCliHasServerState(), 1u);
    EXPECT_EQ(PyCliServerStateBlocks(), 0u);
    // The same state again clears bits 1 and 2, recomputes bit 3, and is
    // otherwise silent.
    world.Table().stateFlags |= PYCLI_STATE_BUSY;
    channel.Feed(State(2, 0, u"Again"));
    EXPECT_EQ(events.Take(), Lines{});
    EXPECT_EQ(calls.Take(), Lines{});
    EXPECT_EQ(PyCliGetStateFlags(), PYCLI_STATE_BATTLE | PYCLI_STATE_BATTLE_PENDING);
    channel.Feed(State(3, 0));  // no text: no notice
    EXPECT_EQ(events.Take(), Lines{});
    EXPECT_EQ(PyCliServerStateBlocks(), 1u);
    channel.Feed(Msg(440));
    EXPECT_EQ(events.Take(), (Lines{"0x10000113", "0x10000115 0"}));
    EXPECT_EQ(PyCliIsLocked(), 1u) << "the server state still holds the lock";
    channel.Feed(State(0, 0));
    EXPECT_EQ(events.Take(), (Lines{"0x1000012d 0", "0x10000127 0"}));
    EXPECT_EQ(PyCliIsLocked(), 0u);
    // A lower at 0 stays at 0 without an event.
    channel.Feed(Msg(440));
    EXPECT_EQ(events.Take(), (Lines{"0x10000113", "0x10000115 0"}));
    EXPECT_EQ(world.Table().lockCount, 0u);
    calls.Take();
    channel.Feed(Msg(443).U32(1));
    EXPECT_EQ(PyCliServerStateBlocks(), 1u);
    EXPECT_EQ(calls.Take(), Lines{"tournNotice"});
}

TEST_F(Party, StagingCommitsIntoTheExistingParty) {
    OwnParty();
    PyCliAddMinion(5, 900);
    channel.Feed(Msg(472).U16(5).U8(4));
    events.Take();
    calls.Take();
    channel.Feed(Msg(464).U16(5));
    channel.Feed(Player(5, 20, 2));
    channel.Feed(Henchman(5, 300, u"Aldric"));
    channel.Feed(Hero(5, 20, 301, 4));
    EXPECT_EQ(events.Take(), Lines{}) << "the staging party is filled silently";
    EXPECT_EQ(calls.Take(), Lines{});
    EXPECT_EQ(PyCliGetPartyPlayerCount(5), 2u) << "not yet committed";
    channel.Feed(Msg(465).U16(5));
    EXPECT_EQ(events.Take(), Lines{});
    EXPECT_EQ(calls.Take(), Lines{"refreshAll"});
    EXPECT_EQ(world.Table().staging, nullptr);
    ASSERT_EQ(PyCliGetPartyPlayerCount(0), 1u);
    EXPECT_EQ(PyCliGetPartyPlayer(0, 0)->player, 20u);
    EXPECT_EQ(std::u16string(PyCliGetHenchman(0, 0)->name), u"Aldric");
    EXPECT_EQ(PyCliGetHero(0, 0)->heroId, 4u);
    EXPECT_EQ(PyCliGetMinionCount(0), 1u) << "minions stay";
    EXPECT_EQ(PyCliGetPartyValue(0), 4u) << "the party value stays";
    // The committed members are in the member index.
    ASSERT_NE(PyCliFindMemberByAgent(0, 301), nullptr);
    EXPECT_EQ(PyCliFindMemberByAgent(0, 301)->position, 1u);
    EXPECT_EQ(PyCliFindMemberByPlayer(0, 7), nullptr);
    // A new party is stored as staged.
    channel.Feed(Msg(464).U16(40));
    channel.Feed(Player(40, 41));
    channel.Feed(Msg(465).U16(40));
    EXPECT_EQ(PyCliGetPartyPlayerCount(40), 1u);
    EXPECT_EQ(PyCliGetPartyPlayerCount(39), 0u);
}

// What the server never sends: a second 464 drops the first staging party,
// a 465 for another party is refused; both logged.
TEST_F(Party, StagingFaultsAreLoggedAndDropped) {
    channel.Feed(Msg(464).U16(6));
    channel.Feed(Player(6, 1));
    channel.Feed(Msg(464).U16(7));
    channel.Feed(Msg(465).U16(6));
    EXPECT_EQ(log.Take(), (Lines{"PyCliMsg: message 464 for party 7 while party 6 is staged; the staged one is dropped",
                                 "PyCliMsg: message 465 for party 6, which is not staged"}));
    EXPECT_EQ(PyCliGetParty(6), nullptr);
    channel.Feed(Msg(465).U16(7));
    ASSERT_NE(PyCliGetParty(7), nullptr);
    EXPECT_EQ(PyCliGetPartyPlayerCount(7), 0u) << "the first staging party's player is gone with it";
}

TEST_F(Party, MembersIndexesAndFlags) {
    OwnParty();
    channel.Feed(Hero(5, 8, 500, 3, 1));
    channel.Feed(Hero(5, 99, 501, 4));  // owner not in the party
    channel.Feed(Hero(5, 7, 502, 0));
    channel.Feed(Henchman(5, 400, u"A name of nineteen!"));
    channel.Feed(Henchman(5, 400, u"Twice"));  // already there
    EXPECT_EQ(events.Take(), (Lines{"0x1000011b 0 hero 500 owner 8 id 3 1", "0x1000011b 0 hero 501 owner 99 id 4 0",
                                    "0x1000011b 0 hero 502 owner 7 id 0 0",
                                    "0x10000118 0 henchman 400 \"A name of nineteen!\" 1 2"}));
    EXPECT_EQ(calls.Take(), (Lines{"refresh 500", "refresh 501", "refresh 502", "refresh 400"}));
    PyCliAddMinion(0, 450);
    PyCliAddMinion(0, 450);
    EXPECT_EQ(events.Take(), (Lines{"0x10000138 0 minion 450"}));
    EXPECT_EQ(calls.Take(), Lines{"refresh 450"});
    // Players each followed by their heroes, then henchmen, then minions.
    const std::vector<std::pair<u32, u32>> refs = {{0, 7}, {1, 502}, {0, 8}, {1, 500}, {1, 400}, {1, 450}};
    for (u32 i = 0; i < refs.size(); ++i) {
        const PyCliMemberRef* r = PyCliGetMemberRef(0, i);
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(r->position, i);
        EXPECT_EQ(std::make_pair(r->kind, r->key), refs[i]) << i;
    }
    EXPECT_EQ(PyCliGetMemberRef(0, 6), nullptr);
    EXPECT_EQ(PyCliGetHeroCount(0), 3u) << "the ownerless hero counts";
    EXPECT_EQ(PyCliFindMemberByAgent(0, 501), nullptr) << "but has no ref";
    EXPECT_EQ(PyCliFindMemberByAgent(0, 450)->position, 5u);
    EXPECT_EQ(PyCliFindMemberByPlayer(0, 8)->position, 2u);
    u32 owner = 0, at = 9;
    EXPECT_EQ(PyCliFindHeroOwner(0, 501, &owner), 1u);
    EXPECT_EQ(owner, 99u);
    EXPECT_EQ(PyCliFindHenchman(0, 401, &at), 0u);
    EXPECT_EQ(at, 0u);
    // Hero removal: a hero id of 0 goes silently.
    channel.Feed(Msg(449).U16(5).U16(7).U16(502));
    channel.Feed(Msg(449).U16(5).U16(8).U16(500));
    channel.Feed(Msg(449).U16(5).U16(8).U16(777));  // not there
    EXPECT_EQ(events.Take(), (Lines{"0x1000011c 0 500 8 3"}));
    EXPECT_EQ(calls.Take(), (Lines{"refresh 502", "refresh 500"}));
    EXPECT_EQ(PyCliGetMemberRef(0, 1)->key, 8u) << "rebuilt after the change";
    // Player flags.
    channel.Feed(Msg(458).U16(5).U16(8));
    channel.Feed(Msg(459).U16(5).U16(7));
    channel.Feed(Msg(461).U16(5).U16(7));
    channel.Feed(Msg(460).U16(5).U16(8));
    channel.Feed(Msg(463).U16(5).U16(7).U8(1));
    channel.Feed(Msg(463).U16(5).U16(70).U8(1));  // no such player
    EXPECT_EQ(events.Take(),
              (Lines{"0x10000122 0 player 8 flags 3", "0x10000124 0 player 7 flags 5", "0x10000123 0 player 7 flags 4",
                     "0x10000121 0 player 8 flags 3", "0x10000126 0 player 7 flags 6"}));
    EXPECT_EQ(PyCliTestPlayerFlag1(0, 7), 1u);
    EXPECT_EQ(PyCliTestPlayerFlag1(0, 8), 1u);
    EXPECT_EQ(PyCliTestPlayerFlag1(33, 8), 1u) << "no party";
    log.Take();
    EXPECT_EQ(PyCliTestPlayerFlag1(0, 70), 0u) << "no player: logged, not fatal";
    EXPECT_EQ(log.Take(), Lines{"PyCliParty: player 70 is not in party 0"});
    // Player removal refreshes the player's agent when known.
    Neighbours::s_playerAgent = 1234;
    channel.Feed(Msg(462).U16(5).U16(7));
    EXPECT_EQ(events.Take(), (Lines{"0x10000125 0 7"}));
    EXPECT_EQ(calls.Take(), Lines{"refresh 1234"});
    EXPECT_EQ(PyCliFindMemberByPlayer(0, 7), nullptr);
    // Henchmen.
    channel.Feed(Msg(446).U16(5).U16(400));
    channel.Feed(Msg(446).U16(5).U16(400));
    channel.Feed(Msg(447).U16(5));
    EXPECT_EQ(events.Take(), (Lines{"0x10000119 0 400", "0x1000011a 0"}));
    EXPECT_EQ(calls.Take(), (Lines{"refresh 400", "refreshAll"}));
    PyCliRemoveMinion(0, 450);
    PyCliRemoveMinion(0, 450);
    PyCliRemoveMinion(77, 450);  // no party: nothing
    EXPECT_EQ(events.Take(), (Lines{"0x10000139 0 450"}));
    EXPECT_EQ(calls.Take(), (Lines{"refresh 450", "refresh 450"}));
}

TEST_F(Party, MessagesNamingAbsentPartiesChangeNothing) {
    for (const Wire& w : {Player(9, 1), Henchman(9, 2, u"X"), Hero(9, 1, 3, 1), Msg(446).U16(9).U16(2),
                          Msg(447).U16(9), Msg(449).U16(9).U16(1).U16(3), Msg(450).U16(9), Msg(451).U16(9),
                          Msg(452).U16(9), Msg(458).U16(9).U16(1), Msg(462).U16(9).U16(1), Msg(472).U16(9).U8(1),
                          Msg(447).U16(0)})
        channel.Feed(w);
    EXPECT_EQ(events.Take(), Lines{});
    EXPECT_EQ(calls.Take(), Lines{});
    EXPECT_EQ(world.Table().parties.Count(), 0u);
}

TEST_F(Party, InvitationLists) {
    PyCliAddMinion(3, 1);
    PyCliAddMinion(4, 2);
    channel.Feed(Player(4, 61));
    events.Take();
    channel.Feed(Msg(451).U16(3));
    channel.Feed(Msg(450).U16(4));
    channel.Feed(Msg(450).U16(3));  // already in a list: nothing
    EXPECT_EQ(events.Take(), (Lines{"0x1000011d 3", "0x1000011e 4"}));
    EXPECT_EQ(PyCliIsPlayerInOutgoing(61), 1u);
    EXPECT_EQ(PyCliIsPlayerInOutgoing(62), 0u);
    TArray<const PartyClient::Party*> in;
    PyCliCollectIncoming(&in);
    ASSERT_EQ(in.Count(), 1u);
    EXPECT_EQ(in[0]->index, 3u);
    in.Free();
    channel.Feed(Msg(452).U16(3));  // not in the outgoing list
    channel.Feed(Msg(454).U16(3));
    channel.Feed(Msg(453).U16(3));
    channel.Feed(Msg(455).U16(4));
    EXPECT_EQ(events.Take(), (Lines{"0x1000012e 3 2", "0x1000012e 4 3"}));
    EXPECT_EQ(world.Table().incomingCount + world.Table().outgoingCount, 0u);
}

TEST_F(Party, ErrorAndResultReports) {
    const std::string t2599 = Coded(TextEncodeId(2599));
    const std::string t2610 = Coded(TextEncodeId(2610));
    world.Table().stateFlags = PYCLI_STATE_BUSY;
    channel.Feed(Msg(442).U8(55));
    channel.Feed(Msg(438).U8(2));     // a code without a text of its own
    channel.Feed(Msg(468).U8(200));   // beyond the table
    EXPECT_EQ(events.Take(), (Lines{"0x10000116 55 " + t2610, "0x10000114 2 " + t2599, "0x10000129 200 " + t2599}));
    EXPECT_EQ(calls.Take(), (Lines{"chat 10 " + t2610, "chat 10 " + t2599, "chat 10 " + t2599}));
    EXPECT_EQ(log.Take(), Lines{"PyCliMsg: error code 200 has no text; shown as code 42"});
    EXPECT_EQ(PyCliGetStateFlags(), PYCLI_STATE_ENTER_PENDING);
    // Results: no chat line; each clears bit 2.
    channel.Feed(Msg(481).U8(42));
    world.Table().stateFlags = PYCLI_STATE_ENTER_PENDING;
    Wire text = Msg(482);
    channel.Feed(Text(text, u"Denied"));
    channel.Feed(Msg(483).U8(7));
    channel.Feed(Msg(483).U8(8));
    channel.Feed(Msg(484).U8(250));
    EXPECT_EQ(events.Take(), (Lines{"0x10000137 42 8 " + t2599, "0x10000137 80 8 null \"Denied\"",
                                    "0x10000137 80 7 " + Coded(PyCliErrorText(87)), "0x10000137 80 8 null",
                                    "0x1000013b 250 null"}));
    EXPECT_EQ(calls.Take(), Lines{});
    EXPECT_EQ(log.Take(), (Lines{"PyCliMsg: result 8 has no text", "PyCliMsg: result 250 has no text"}));
    EXPECT_EQ(PyCliGetStateFlags(), 0u);
    // Texts with arguments.
    EXPECT_NE(Coded(PyCliErrorText(46)), Coded(TextEncodeId(2555 + 46)));
    EXPECT_TRUE(TextIsValidCoded(PyCliErrorText(70)));
}

TEST_F(Party, OtherServerMessages) {
    Wire notice = Msg(441).U16(12).U8(1);
    channel.Feed(Text(notice, u"Notice"));
    channel.Feed(Msg(444).U8(1));
    Wire text = Msg(466);
    channel.Feed(Text(text, u"Spoken"));
    channel.Feed(Msg(467));
    channel.Feed(Msg(470));
    channel.Feed(Msg(469).U16(2).U16(5).U16(0xFFFF).U8(1).U32(1).U32(2).U32(3));
    EXPECT_EQ(events.Take(), (Lines{"0x1000012a \"Notice\" 1 12", "0x10000117 1", "0x100000a7 \"Spoken\"",
                                    "0x10000128", "0x1000012c", "0x1000012b 5 65535 {1,2,3}"}));
    EXPECT_EQ(PyCliGetStateFlags(), PYCLI_STATE_3 | PYCLI_STATE_OPTION | PYCLI_STATE_8 | PYCLI_STATE_REDIRECT);
    // Received once: asking again broadcasts the kept lists.
    PyCliRequestServerList();
    EXPECT_EQ(events.Take(), (Lines{"0x1000012b 5 65535 {1,2,3}"}));
    PyCliReset();
    EXPECT_EQ(PyCliGetStateFlags(), 0u);
    EXPECT_EQ(PyCliGetServerLists()->values.Count(), 0u);
    EXPECT_EQ(PyCliGetContext()->flags, 0u);
}

TEST_F(Party, RecentPlayers) {
    OwnParty();
    PyCliSetPlayerValue(7, 3);
    PyCliSetPlayerValue(8, 4);
    PyCliSetPlayerValue(7, 5);
    PyCliSetPlayerValue(99, 1);  // not in the party
    EXPECT_EQ(events.Take(), (Lines{"0x10000112 7 3 0", "0x10000112 8 4 0", "0x10000112 7 5 0"}));
    EXPECT_EQ(world.Table().recent.Count(), 2u) << "player 7 once";
    EXPECT_EQ(PyCliGetRecentPlayer(0)->player, 7u);
    EXPECT_EQ(PyCliGetRecentPlayer(1)->player, 8u);
    EXPECT_EQ(PyCliGetRecentPlayer(2), nullptr);
    // Clearing the most recent names the one now most recent.
    PyCliSetPlayerValue(7, 0);
    PyCliSetPlayerValue(8, 0);
    EXPECT_EQ(events.Take(), (Lines{"0x10000112 8 4 7", "0x10000112 0 0 8"}));
    // A removed player's position leaves the list; later ones move down.
    PyCliSetPlayerValue(8, 6);
    channel.Feed(Msg(462).U16(5).U16(7));
    ASSERT_NE(PyCliGetRecentPlayer(0), nullptr);
    EXPECT_EQ(PyCliGetRecentPlayer(0)->player, 8u);
    PyCliReset();
    EXPECT_EQ(PyCliGetRecentPlayer(0), nullptr);
    EXPECT_EQ(PyCliGetOwnPartyId(), 0u);
    PyCliSetPlayerValue(8, 1);  // no own party: nothing
}

TEST_F(Party, MinionsCreateUnknownParties) {
    PyCliAddMinion(12, 70);
    EXPECT_EQ(events.Take(), (Lines{"0x10000138 12 minion 70"}));
    EXPECT_EQ(calls.Take(), Lines{"refresh 70"});
    ASSERT_EQ(world.Table().parties.Count(), 13u);
    EXPECT_EQ(world.Table().parties[11], nullptr);
    EXPECT_EQ(PyCliGetParty(12)->index, 12u);
    EXPECT_EQ(PyCliGetPartyPlayerCount(12), 0u);
    PyCliAddMinion(0, 71);        // no own party
    PyCliAddMinion(0x10000, 72);  // beyond the 16-bit party numbers
    EXPECT_EQ(events.Take(), Lines{});
    EXPECT_EQ(log.Take().size(), 2u);
    EXPECT_EQ(world.Table().parties.Count(), 13u);
}

TEST_F(Party, Search) {
    channel.Feed(SearchEntry(2));
    channel.Feed(SearchEntry(3));
    channel.Feed(SearchEntry(300));  // far beyond: empty slots between
    channel.Feed(Msg(476).U16(2));
    EXPECT_EQ(events.Take(),
              (Lines{"0x10000130 entry 2", "0x10000130 entry 3", "0x10000130 entry 300", "0x10000131 2"}));
    EXPECT_EQ(PyCliSearchGetEntry(150), nullptr);
    EXPECT_EQ(PyCliSearchGetEntry(301), nullptr);
    EXPECT_EQ(PyCliSearchGetEntry(300)->sortKey, 1300u);
    EXPECT_EQ(std::u16string(PyCliSearchGetEntry(300)->name), u"Ardent Vale");
    u32 at = 0;
    std::vector<u32> listed;
    while (const PyCliSearchEntry* e = PyCliSearchNextEntry(&at))
        listed.push_back(e->index);
    EXPECT_EQ(listed, (std::vector<u32>{2, 3, 300}));
    // Requests: between strangers 473 is silent and 474 says {0}.
    channel.Feed(Msg(473).U16(3).U16(300));
    channel.Feed(Msg(474).U16(3).U16(300));
    channel.Feed(Msg(473).U16(2).U16(300));
    channel.Feed(Msg(473).U16(3).U16(2));
    channel.Feed(Msg(473).U16(2).U16(9));  // 9 does not exist
    EXPECT_EQ(events.Take(), (Lines{"0x10000135 0", "0x10000136 300", "0x10000134 3"}));
    EXPECT_EQ(PyCliSearchHasRequestTo(300), 1u);
    EXPECT_EQ(PyCliSearchHasRequestFrom(3), 1u);
    EXPECT_EQ(PyCliGetContext()->search.requestsTo.Count(), 10u);
    // Clearing the top bit drops the trailing words.
    channel.Feed(Msg(474).U16(2).U16(300));
    EXPECT_EQ(events.Take(), (Lines{"0x10000135 300"}));
    EXPECT_EQ(PyCliGetContext()->search.requestsTo.Count(), 0u);
    EXPECT_EQ(PyCliSearchHasRequestTo(300), 0u);
    // Changes: 480's mask; a repeat is silent; 478 and the overwrite.
    channel.Feed(Msg(480).U16(3).U8(1).U8(2));
    channel.Feed(Msg(480).U16(3).U8(5).U8(2));
    channel.Feed(Msg(480).U16(3).U8(6).U8(9));
    channel.Feed(Msg(480).U16(4).U8(6).U8(9));  // no entry
    channel.Feed(Msg(478).U16(3).U8(1).U8(1));
    channel.Feed(SearchEntry(3));
    EXPECT_EQ(events.Take(), (Lines{"0x10000133 entry 3 mask 4", "0x10000133 entry 3 mask 6",
                                    "0x10000133 entry 3 mask 1", "0x10000133 entry 3 mask 0"}));
    // An entry gone takes its request bits.
    channel.Feed(Msg(477).U16(3));
    channel.Feed(Msg(477).U16(44));
    EXPECT_EQ(events.Take(), (Lines{"0x10000135 3", "0x10000132 3", "0x10000132 44"}));
    EXPECT_EQ(PyCliSearchHasRequestFrom(3), 0u);
    EXPECT_EQ(PyCliSearchGetEntry(3), nullptr);
    PyCliReset();
    EXPECT_EQ(PyCliSearchGetEntry(2), nullptr);
    EXPECT_EQ(PyCliSearchGetOwnIndex(), 2u) << "kept until the next 476";
}

}  // namespace PyCliTest
