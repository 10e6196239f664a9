// The party formats against the independent message catalogue (tools/game/),
// the request checks and a scripted party formation against the loopback
// game server, whose transcript decodes what the client sent.
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/Client/CatalogueKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Client/Party/PartyTestKit.h"

namespace PyCliLoopbackTest {

using namespace partytest;
namespace fs = std::filesystem;
using Received = std::vector<std::string>;

TEST(PartyMsgTables, EqualTheCatalogue) {
    // Each ExpectTable call gets the same catalogue by pointer and is expected to take out the
    // formats it matches. What remains at the end is a format that neither table has, which the
    // last check reports. The size check comes first so that a catalogue that failed to load stops
    // the test at once.
    catalogue::Formats oracle = catalogue::Load("party");
    ASSERT_EQ(oracle.size(), PYCLI_MSG_RECV_COUNT + PYCLI_MSG_SEND_COUNT) << "catalogue.py formats party failed";
    catalogue::ExpectTable("server", PyCliMsgRecvTable(), PYCLI_MSG_RECV_COUNT, &oracle);
    catalogue::ExpectTable("client", PyCliMsgSendTable(), PYCLI_MSG_SEND_COUNT, &oracle);
    EXPECT_TRUE(oracle.empty()) << oracle.size() << " catalogue formats have no table entry";
}

// Members are built in this order and destroyed in reverse, so the context in world exists before
// the recorders and outlives them. Each test gets its own fixture, and with it a new directory.
struct Loopback : ::testing::Test {
    World world;
    Neighbours calls;
    Events events;
    LogCapture log;
    fs::path dir = peer::FreshDir("tl_party_");

    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before the test goes on. Call this before constructing the GameRun that is given the
    // directory.
    void Script(const std::string& json) { std::ofstream(dir / "script.json") << json; }

    // Party 5 as the own party with `members` players; battle 3 listed.
    PartyClient::Party* OwnParty(u32 members) {
        // Edits the table directly instead of feeding messages. Adding a minion is used for its
        // side effect of creating party 5 in the array; the minion list is then emptied so that
        // the party holds just the players pushed below.
        PyCliPartyTable& t = world.Table();
        PyCliAddMinion(5, 900);
        t.own = t.parties[5];
        t.own->minions.Truncate(0);
        // Players are numbered from 10, so OwnParty(1) holds player 10 alone.
        for (u32 i = 0; i < members; ++i)
            t.own->players.Push({10 + i, 0, 0});
        // Battle 3 is built only if it is not there yet. The other slots are set to null, which is
        // what the requests for battles 0 and 2 run into. The record is zeroed, and that is how a
        // request for quest key 0 finds it.
        if (!PyCliGetBattle(3)) {
            t.battles.SetCount(4);
            for (u32 i = 0; i < 4; ++i)
                t.battles[i] = nullptr;
            t.battles[3] = static_cast<PyCliBattle*>(MEMALLOC(sizeof(PyCliBattle), MEM_FLAG_ZERO));
            t.battles[3]->index = 3;
            t.battles[3]->type = 1;
        }
        // Drops the lines the setup itself produced, so the test starts with empty recorders.
        events.Take();
        calls.Take();
        return t.own;
    }
};

// Each refusal reports its code and sends nothing; each pass sends its
// record and sets its flag. Flags: busy bits 0-2, bit 6, leader bit 7, and
// the server state byte.
TEST_F(Loopback, RequestChecksInOrder) {
    // The server sends no messages of its own, so nothing it does can change the flags that the
    // cases set by hand. The wait below makes sure it has reached that point before the first
    // request.
    Script(R"({"send": []})");
    gamerun::GameRun run(dir, {PyCliMsgRegister});
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([&] { return run.Transcript().find("sent 0 messages") != std::string::npos; }))
        << run.Transcript();
    // One player matters here: the "leave alone" case relies on there being nobody else in the
    // party.
    OwnParty(1);
    // The expected events contain these texts in coded form, as lists of words. Busy and
    // wrong-state refusals share text 2599; not being the leader has 2610.
    const std::string t2599 = Coded(TextEncodeId(2599)), t2610 = Coded(TextEncodeId(2610));
    constexpr u32 B0 = PYCLI_STATE_BATTLE_PENDING, B1 = PYCLI_STATE_CANCEL_PENDING, B2 = PYCLI_STATE_ENTER_PENDING,
                  B6 = PYCLI_STATE_BATTLE, L = PYCLI_STATE_LEADER;
    // The flags and server state are written before the call, and flagsAfter is the complete flag
    // value expected after it, not just the bits that change.
    struct Case {
        const char* name;
        u32 flags, serverState;
        std::function<void()> call;
        std::string event;  // "" for none
        u32 flagsAfter;
    };
    // The number after the event is the refusal code: 2 for busy, 42 for the wrong state, 55 for
    // not leading.
    const std::string busy = "0x10000116 2 " + t2599, state = "0x10000116 42 " + t2599,
                      leader = "0x10000116 55 " + t2610;
    // Choosing a battle and entering a map refuse with the same codes, but through the result
    // event, which has a second value, 8 here, before the text.
    const std::string rBusy = "0x10000137 2 8 " + t2599, rState = "0x10000137 42 8 " + t2599,
                      rLeader = "0x10000137 55 8 " + t2610;
    // Row order matters for the passing rows, since the transcript lists their messages in this
    // order. "start busy" is both busy and in battle yet reports 2, so the busy check comes first.
    // "battle busy" starts with the enter-pending bit and expects it gone after the refusal, while
    // "enter busy" keeps its battle-pending bit. Redirect, leave and kick refuse without an event.
    // "enter no map" turns into a mission message carrying the last argument, 9, and the 70000 in
    // "enter" does not fit in 16 bits.
    const std::vector<Case> cases = {
        {"start busy", B1 | B6 | L, 0, PyCliBattleStart, busy, B1 | B6 | L},
        {"start in battle", B6 | L, 0, PyCliBattleStart, state, B6 | L},
        {"start not leader", 0, 0, PyCliBattleStart, leader, 0},
        {"start", L, 0, PyCliBattleStart, "", L | B0},
        {"stop busy", B0, 0, PyCliBattleStop, busy, B0},
        {"stop out of battle", L, 0, PyCliBattleStop, state, L},
        {"stop not leader", B6, 0, PyCliBattleStop, leader, B6},
        {"stop", B6 | L, 0, PyCliBattleStop, "", B6 | L | B0},
        {"battle busy", B2 | B6 | L, 0, [] { PyCliChooseBattle(3, u"Go"); }, rBusy, B6 | L},
        {"battle out of battle", L, 0, [] { PyCliChooseBattle(3, u"Go"); }, rState, L},
        {"battle server state", B6 | L, 1, [] { PyCliChooseBattle(3, u"Go"); }, rState, B6 | L},
        {"battle not leader", B6, 0, [] { PyCliChooseBattle(3, u"Go"); }, rLeader, B6},
        {"battle missing", B6 | L, 0, [] { PyCliChooseBattle(2, u"Go"); }, rState, B6 | L},
        {"battle 0", B6 | L, 0, [] { PyCliChooseBattle(0, u"Go"); }, rState, B6 | L},
        {"battle", B6 | L, 0, [] { PyCliChooseBattle(3, u"Go"); }, "", B6 | L | B2},
        {"battle by quest", B6 | L, 0, [] { PyCliChooseBattleByQuest(0); }, "", B6 | L | B2},
        {"enter busy", B0 | L, 0, [] { PyCliEnterMap(12, 3, 4); }, rBusy, B0 | L},
        {"enter server state", L, 2, [] { PyCliEnterMap(12, 3, 4); }, rState, L},
        {"enter not leader", 0, 0, [] { PyCliEnterMap(12, 3, 4); }, rLeader, 0},
        {"enter", L, 0, [] { PyCliEnterMap(12, 70000, 4); }, "", L | B2},
        {"enter no map", L, 0, [] { PyCliEnterMap(PYCLI_NO_MAP, 3, 9); }, "", L | B2},
        {"enter mission", L, 0, [] { PyCliEnterMission(6); }, "", L | B2},
        {"cancel bit 1", B1, 0, PyCliCancelEntry, state, B1},
        {"cancel bit 2", B2, 0, PyCliCancelEntry, state, B2},
        {"cancel", B0, 0, PyCliCancelEntry, "", B0 | B1},
        {"redirect without bit 5", L, 0, PyCliAcceptRedirect, "", L},
        {"redirect busy", PYCLI_STATE_REDIRECT | L | B0, 0, PyCliAcceptRedirect, "", PYCLI_STATE_REDIRECT | L | B0},
        {"redirect server state", PYCLI_STATE_REDIRECT | L, 1, PyCliAcceptRedirect, "", PYCLI_STATE_REDIRECT | L},
        {"redirect", PYCLI_STATE_REDIRECT | L, 0, PyCliAcceptRedirect, "", PYCLI_STATE_REDIRECT | L | B2},
        {"leave alone", 0, 0, PyCliLeaveParty, "", 0},
        {"kick not leader", 0, 0, [] { PyCliKickPlayer(11); }, "", 0},
        {"kick", L, 0, [] { PyCliKickPlayer(11); }, "", L},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both values are overwritten for each case, so the flags one request leaves behind do not
        // reach the next.
        world.Table().stateFlags = c.flags;
        world.Table().serverState = c.serverState;
        c.call();
        const Lines seen = events.Take();
        if (c.event.empty()) {
            EXPECT_EQ(seen, Lines{});
        } else {
            EXPECT_EQ(seen, Lines{c.event});
            // Reports of 0x10000116 go to the chat too; results do not.
            const bool chat = c.event.rfind("0x10000116", 0) == 0;
            EXPECT_EQ(calls.Take().size(), chat ? 1u : 0u);
        }
        // Compares the full value, so a refusal that touched an unrelated bit would fail too.
        EXPECT_EQ(PyCliGetStateFlags(), c.flagsAfter);
    }
    world.Table().serverState = 0;
    // Invitations answer the state byte when the player does not lead.
    world.Table().stateFlags = B6 | B1;
    // The flags set above are nonzero on purpose of the check: the refusal returns them, while an
    // invitation that is sent returns 0, as the calls further down show.
    EXPECT_EQ(PyCliInvitePlayer(44), u32(B6 | B1));
    EXPECT_EQ(PyCliInviteName(u"Someone"), u32(B6 | B1));
    EXPECT_EQ(PyCliRemoveMember(2), u32(B6 | B1));
    world.Table().stateFlags = L;
    // The transcript shows this agent in decimal, 4660.
    EXPECT_EQ(PyCliInviteAgent(0x1234), 0u);
    EXPECT_EQ(PyCliInvitePlayer(44), 0u);
    // The name is cut to its first 19 units, so the message carries "A name longer than " with the
    // trailing space.
    EXPECT_EQ(PyCliInviteName(u"A name longer than twenty units"), 0u);
    EXPECT_EQ(PyCliRemoveMember(2), 0u);
    PyCliSetPartyOption(1);
    // The option reads back at once, although the server has sent no answer.
    EXPECT_EQ(PyCliGetPartyOption(), 1u);
    PyCliSendPlayerFlag(1);
    PyCliRequestServerList();
    // Sixteen different bytes make a change of order visible in the transcript, and the final 0xFF
    // shows that a high byte goes through unchanged.
    const u8 place[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xFF};
    PyCliTravelToPlace(place, 5);
    PyCliTravelToMap(300, 1, 2, 3, 4);
    PyCliTravelReturn(6);
    // A second player is needed before leaving sends anything; with player 10 alone, the case
    // above sent nothing.
    world.Table().own->players.Push({11, 0, 0});
    PyCliLeaveParty();
    // Compares the complete list in order, so a refused request that was sent after all would
    // appear as an extra entry.
    EXPECT_EQ(run.ReceivedAfterLeaving(),
              (Received{"PartyBattleStart", "PartyBattleStop", "PartyChooseBattle battle=3 text=\"Go\"",
                        "PartyChooseBattle battle=3 text=\"\"", "PartyEnterMap map=12 value=70000 last=4",
                        "PartyEnterMission value=9", "PartyEnterMission value=6", "PartyCancelEntry",
                        "PartyAcceptRedirect", "PartyKickPlayer player=11", "PartyInviteAgent agent=4660",
                        "PartyInvitePlayer player=44", "PartyInviteName name=\"A name longer than \"",
                        "PartyRemoveMember member=2", "PartySetOption option=1", "PartyPlayerFlag flag=1",
                        "PartyServerListRequest", "PartyTravelPlace place=0102030405060708090a0b0c0d0e0fff value=5",
                        "PartyTravelMap map=300 a=1 b=2 c=3 value=4", "PartyTravelReturn value=6", "PartyLeave"}))
        << run.Transcript();
}

// The server forms the player's party, an invitation comes in and is
// accepted, the party searches and is found; the client answers along.
TEST_F(Loopback, ScriptedPartyFormation) {
    // The numbers under "after" count the client's messages: the first is the accept, the second
    // the decline and the third the advertisement. A request added before one of these would set
    // off the server's reply too early.
    Script(R"({"send": [
 ["PartyStagingBegin", {"party": 5}],
 ["PartyPlayerAdd", {"party": 5, "player": 7, "flags": 1}],
 ["PartyHeroAdd", {"party": 5, "owner": 7, "agent": 70, "hero": 2, "value_b": 0}],
 ["PartyStagingCommit", {"party": 5}],
 ["PartyOwn", {"party": 5, "leader": 1}],
 ["PartyStagingBegin", {"party": 9}],
 ["PartyPlayerAdd", {"party": 9, "player": 30, "flags": 0}],
 ["PartyStagingCommit", {"party": 9}],
 ["PartyIncomingAdd", {"party": 9}],
 ["SearchEntry", {"entry": 4, "value_f": 0, "region": 1, "value_g": 0, "value_h": 0, "category": 2,
   "value_e": 0, "text": "Need healer", "name": "Ardent Vale", "value_i": 0, "value_j": 0, "value_k": 0,
   "sort_key": 9}]],
 "after": [
  [1, [["PartyIncomingLeft2", {"party": 9}], ["PartyPlayerAdd", {"party": 5, "player": 30, "flags": 1}]]],
  [3, [["SearchEntry", {"entry": 6, "value_f": 0, "region": 1, "value_g": 0, "value_h": 0, "category": 2,
        "value_e": 0, "text": "Need healer too", "name": "Own", "value_i": 0, "value_j": 0, "value_k": 0,
        "sort_key": 10}],
       ["SearchOwnEntry", {"entry": 6}], ["SearchRequestSet", {"from": 4, "to": 6}]]]]})");
    gamerun::GameRun run(dir, {PyCliMsgRegister});
    run.Connect();
    // Only the own party's entries raise events once committed.
    ASSERT_TRUE(run.PumpUntil([&] { return PyCliSearchGetEntry(4) != nullptr; })) << run.Transcript();
    // Entry 4 is the last message of the opening batch, so once it is there the earlier ones have
    // been handled. The lines cover the own party, an event without payload, the invitation from
    // party 9 and the search entry.
    EXPECT_EQ(events.Take(), (Lines{"0x10000111 5 1", "0x1000011f", "0x1000011d 9", "0x10000130 entry 4"}));
    // Index 0 stands for the own party here, although its number is 5; the event for player 30
    // below also shows 0.
    EXPECT_EQ(PyCliGetPartyPlayerCount(0), 1u);
    // The hero comes right after its owner: player 7 is at position 0 and agent 70 at 1.
    EXPECT_EQ(PyCliFindMemberByAgent(0, 70)->position, 1u);
    TArray<const PartyClient::Party*> incoming;
    PyCliCollectIncoming(&incoming);
    ASSERT_EQ(incoming.Count(), 1u);
    // The first message to the server, which answers by taking party 9 off the list and adding
    // player 30 to party 5.
    PyCliAcceptIncoming(incoming[0]->index);
    incoming.Free();
    PyCliDeclineIncoming(9);  // no longer incoming once the server says so; sent while it still is
    ASSERT_TRUE(run.PumpUntil([&] { return PyCliGetPartyPlayerCount(0) == 2; })) << run.Transcript();
    // The server sends the removal before the new player, so waiting for a player count of 2
    // guarantees that both events have arrived.
    EXPECT_EQ(events.Take(), (Lines{"0x1000012e 9 2", "0x10000120 0 player 30 flags 1"}));
    PyCliDeclineIncoming(9);  // not incoming: nothing
    // The third message, which makes the server add entry 6, name it as the client's own and set a
    // request from 4 to 6. The wait covers the last of these steps, so the own index can be
    // checked straight after.
    PyCliSearchAdvertise(2, u"Need healer too", 4);
    ASSERT_TRUE(run.PumpUntil([&] { return PyCliSearchHasRequestFrom(4) == 1; })) << run.Transcript();
    EXPECT_EQ(PyCliSearchGetOwnIndex(), 6u);
    PyCliSearchSetCategory(3);
    PyCliSearchRequest(4);
    PyCliSearchRequest(5);  // no such entry
    PyCliSearchCancelRequest(4);
    PyCliSearchAdvertise(1, u"Other", 99);  // unknown entry goes as 0
    // Without the leader bit, neither the advertisement nor the first withdrawal is sent. Once the
    // bit is back the second withdrawal goes out, so the list below has a single SearchWithdraw.
    world.Table().stateFlags &= ~PYCLI_STATE_LEADER;
    PyCliSearchAdvertise(1, u"Not leader", 4);
    PyCliSearchWithdraw();
    world.Table().stateFlags |= PYCLI_STATE_LEADER;
    PyCliSearchWithdraw();
    EXPECT_EQ(run.ReceivedAfterLeaving(),
              (Received{"PartyAcceptIncoming party=9", "PartyDeclineIncoming party=9",
                        "SearchAdvertise category=2 text=\"Need healer too\" entry=4", "SearchSetCategory category=3",
                        "SearchRequest entry=4", "SearchCancelRequest entry=4",
                        "SearchAdvertise category=1 text=\"Other\" entry=0", "SearchWithdraw"}))
        << run.Transcript();
}

}  // namespace PyCliLoopbackTest
