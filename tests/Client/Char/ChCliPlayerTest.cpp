// Players, NPCs, character ids and names: the handler operations of the
// player and NPC messages over real character agents, with the agent view,
// mission, party and hero stand-ins of the kit recording what reaches them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Char/ChCliPlayer.h"
#include "Text/ConstWorld.h"
#include "tests/Client/Char/ChCliKit.h"

namespace ChCliPlayerTest {

using chclikit::Calls;
using chclikit::Scope;
using Lines = std::vector<std::string>;

std::u16string Words(const TextWord* w) {
    std::u16string s;
    for (; w && *w; ++w)
        s += char16_t(*w);
    return s;
}

// A player's name is shown as a coded text: the player-name id with the plain name as its string
// argument. Comparing with this tells a coded name from the plain one.
std::u16string PlayerCoded(const char16_t* plain) {
    return Words(TextEncodeIdArgs(CH_CLI_TEXT_PLAYER_NAME, {TextArgStr(TEXT_ARG_STR_FIRST, plain)}));
}

// The fields are positional: appearance is the fourth, flags the fifth, secondary the seventh. The
// sixth, primary, stays 0 because the handler has to work it out from the appearance.
ChCliCharRecord PlayerRecord(u32 appearance, u32 secondary, u32 flags) {
    return {0, 0, 0, appearance, flags, 0, secondary, 0};
}

// Goes through one player table step by step. Later checks build on earlier messages, so the order
// of the blocks matters: the flags of player 2 read at the end come from the record sent again for
// agent 30.
TEST(ChCliPlayer, PlayerRecordsNamesAndTheAgentView) {
    Scope s;
    // The primary profession sits from bit 20 up, so 7 << 20 | 1 must come back as primary 7, with
    // the low bit left in the appearance.
    const u32 appearance = 7u << 20 | 1;  // primary profession 7
    const ChCliCharRecord rec = PlayerRecord(appearance, 3, 0x800);

    ChCliOnPlayerRecord(2, 0, &rec, u"Ann");
    EXPECT_EQ(Calls(), Lines{});  // agent 0: the view hears nothing
    ChCliOnPlayerRecord(4, 21, &rec, u"Bo");
    EXPECT_EQ(Calls(), Lines{"professions 21 7 3"});
    ChCliOnPlayerRecord(0, 22, &rec, u"Nobody");  // never a real player
    EXPECT_EQ(Calls().size(), 1u);

    const ChCliContext* c = s.Ctx();
    // The table is indexed by player number, so the highest number, 4, makes five entries. Entry 0
    // exists but stays unnamed, because the record for player 0 was dropped.
    ASSERT_EQ(c->players.Count(), 5u);
    EXPECT_EQ(c->players[0].plainName.text, nullptr);
    const ChCliCharRecord* r = ChCliGetPlayerRecord(4);
    EXPECT_EQ(r->appearance, appearance);
    // The handler adds bit 3 to what was sent: 0x800 in, 0x808 out.
    EXPECT_EQ(r->flags, 0x808u);
    EXPECT_EQ(r->primary, 7u);
    EXPECT_EQ(r->secondary, 3u);
    EXPECT_EQ(ChCliGetPlayerAgent(4), 21u);
    EXPECT_EQ(ChCliGetPlayerAgent(2), 0u);
    EXPECT_EQ(std::u16string(ChCliGetPlayerNameString(4)), u"Bo");
    EXPECT_EQ(Words(ChCliGetPlayerName(4)), PlayerCoded(u"Bo"));
    // Number 9 lies past the five entries; both name readers answer null there instead of growing
    // the table.
    EXPECT_EQ(ChCliGetPlayerName(9), nullptr);
    EXPECT_EQ(ChCliGetPlayerNameString(9), nullptr);

    // 88 names a player and forgets its agent and record.
    ChCliOnPlayerName(4, u"Cy");
    EXPECT_EQ(ChCliGetPlayerAgent(4), 0u);
    // The 0x808 from the earlier record is gone too, so a bare name message leaves flags at 0
    // until a new record comes.
    EXPECT_EQ(ChCliGetPlayerRecord(4)->flags, 0u);
    EXPECT_EQ(Words(ChCliGetPlayerName(4)), PlayerCoded(u"Cy"));

    // The own name stands for the own player, and the own agent is its agent.
    chclikit::PlayerNumber() = 2;
    // With no own name received yet, the own player is named like the others, from the table.
    EXPECT_EQ(Words(ChCliGetPlayerName(2)), PlayerCoded(u"Ann"));
    ChCliOnOwnName(u"Me");
    // The own name is handed out as it came, not wrapped in the player-name text.
    EXPECT_EQ(Words(ChCliGetPlayerName(2)), u"Me");
    EXPECT_EQ(std::u16string(ChCliGetOwnName()), u"Me");
    // An empty own name is stored as none, so the reader gives null and not an empty string.
    ChCliOnOwnName(u"");
    EXPECT_EQ(ChCliGetOwnName(), nullptr);
    ChCliOnPlayerRecord(2, 30, &rec, u"Ann");
    // The own agent is looked up through the own player number: number 2, whose record now names
    // agent 30. With number 0 the answer is 0.
    EXPECT_EQ(ChCliGetPlayerAgentId(), 30u);
    chclikit::PlayerNumber() = 0;
    EXPECT_EQ(ChCliGetPlayerAgentId(), 0u);

    // Flag 11 of the controlled player's record.
    EXPECT_EQ(ChCliGetControlledPlayerFlag11(), 0u);
    // Player 2's record carries 0x800, which is 1 << 11. The reader goes by controlledPlayer; the
    // own player number is 0 at this point and plays no part.
    s.Ctx()->controlledPlayer = 2;
    EXPECT_EQ(ChCliGetControlledPlayerFlag11(), 1u);
}

// Overlong names are shortened, not refused. Each field keeps one character less than its size,
// which leaves room for the terminating zero.
TEST(ChCliPlayer, NamesFromTheWireAreCutAtTheirFields) {
    Scope s;
    const std::u16string longName(40, u'x');
    ChCliOnPlayerName(1, longName.c_str());
    EXPECT_EQ(std::u16string(ChCliGetPlayerNameString(1)), longName.substr(0, CH_CLI_NAME_CHARS - 1));
    ChCliOnOwnName(longName.c_str());
    EXPECT_EQ(std::u16string(ChCliGetOwnName()).size(), CH_CLI_NAME_CHARS - 1);
    // NPC names are coded words and have their own limit, CH_CLI_CODED_CHARS, unlike the three
    // plain names.
    const ChCliCharRecord npc = {};
    ChCliOnNpcRecord(3, &npc, longName.c_str());
    EXPECT_EQ(std::u16string(s.Ctx()->npcs[3].name.text).size(), CH_CLI_CODED_CHARS - 1);
    // No character was made for agent 5. The custom name is kept in the agent's entry regardless,
    // so it can arrive ahead of the character.
    ChCliOnAgentCustomName(5, longName.c_str());
    EXPECT_EQ(std::u16string(s.Ctx()->agentEntries[5].customName.text).size(), CH_CLI_NAME_CHARS - 1);
}

// Tables grow to fit the numbers the server sends, so a number past the limit has to be dropped
// before it can size a table.
TEST(ChCliPlayer, ServerNumbersBeyondTheTablesAreDropped) {
    Scope s;
    const ChCliCharRecord rec = PlayerRecord(1, 2, 0);
    const u32 ids[1] = {5};
    // The limit itself is already out of range. 0x20000000 equals the NPC id base, and 0xFFFFFFFF
    // is the number for which n + 1 wraps to 0.
    for (u32 n : {CH_CLI_NUMBER_LIMIT, 0x20000000u, 0xFFFFFFFFu}) {
        ChCliOnPlayerName(n, u"x");
        ChCliOnPlayerRecord(n, 4, &rec, u"x");
        ChCliOnPlayerCleared(n);
        ChCliOnPlayerGroup(n, 1);
        ChCliOnPlayerLeader(n, 0);
        ChCliOnPlayerValue245(n, 1);
        ChCliOnNpcRecord(n, &rec, u"x");
        ChCliOnNpcComposite(n, 1, ids);
    }
    // Here the player is valid and the leader is not. The message must raise no event and must not
    // grow the table to the leader's number.
    ChCliOnPlayerLeader(1, CH_CLI_NUMBER_LIMIT);
    EXPECT_EQ(Calls(), Lines{});
    // Player 1 may have been given an entry by the leader message, which makes two with entry 0,
    // so the check is an upper bound.
    EXPECT_LE(s.Ctx()->players.Count(), 2u);
    EXPECT_EQ(s.Ctx()->npcs.Count(), 0u);
    EXPECT_EQ(ChCliGetPlayerName(CH_CLI_NUMBER_LIMIT), nullptr);
    EXPECT_EQ(ChCliGetPlayerName(0xFFFFFFFF), nullptr);  // a number from a server text
    EXPECT_EQ(ChCliGetPlayerValue245(0xFFFFFFFF), 0u);
}

// The name outlives the player so that texts which mention the player can still be written after
// the departure.
TEST(ChCliPlayer, APlayerWhoLeavesKeepsItsNamesOnly) {
    Scope s;
    const ChCliCharRecord rec = PlayerRecord(1, 2, 0);
    ChCliOnPlayerRecord(4, 21, &rec, u"Dee");
    ChCliOnPlayerRecord(6, 22, &rec, u"Eve");
    ChCliOnPlayerValue245(4, 99);
    // The two players lead each other, so player 4 is both a member of group 6 and the owner of a
    // group holding 6. Clearing player 4 has to undo both directions.
    ChCliOnPlayerLeader(4, 6);
    ChCliOnPlayerLeader(6, 4);
    ChCliOnAgentListed(21);
    Calls().clear();

    ChCliOnPlayerCleared(4);
    // The agent is recovered from the player's entry, 21, and leaves as if by its own message: the
    // view is reset first, then the event follows because the agent was listed.
    EXPECT_EQ(Calls(), (Lines{"resetCharData 21", "event 10000037 21"}));
    EXPECT_EQ(Words(ChCliGetPlayerName(4)), PlayerCoded(u"Dee"));
    EXPECT_EQ(std::u16string(ChCliGetPlayerNameString(4)), u"Dee");
    EXPECT_EQ(ChCliGetPlayerAgent(4), 0u);
    EXPECT_EQ(ChCliGetPlayerRecord(4)->flags, 0u);
    EXPECT_EQ(ChCliGetPlayerValue245(4), 0u);
    const ChCliContext* c = s.Ctx();
    EXPECT_EQ(c->players[4].leader, 0u);
    EXPECT_EQ(c->players[4].group.members.Count(), 0u);
    // Neither group keeps a member whose leader has gone.
    EXPECT_EQ(c->players[6].group.members.Count(), 0u);
    EXPECT_EQ(c->players[6].leader, 0u);
    // A return of 0 ends the walk, so the first call already shows that agent 21 is no longer
    // listed.
    u32 cursor = 0;
    EXPECT_EQ(ChCliNextListedAgent(&cursor), 0u);
}

// Checks the membership lists against the leader field. Leader 0 is a group as well, kept in entry
// 0, but a new player with leader 0 does not join it until a message moves the player there.
TEST(ChCliPlayer, LeadersMoveMembersBetweenGroups) {
    Scope s;
    // The highest number, 8, makes nine entries, so leader 9 in the last step is the first number
    // past the table.
    for (u32 p : {5u, 7u, 8u})
        ChCliOnPlayerName(p, u"p");
    // Copies the members in stored order. The order is part of what is checked, as removal can
    // change it.
    auto members = [&](u32 owner) {
        std::vector<u32> m;
        for (u32 x : s.Ctx()->players[owner].group.members)
            m.push_back(x);
        return m;
    };
    // Puts 8 into group 7 before the steps begin; its event is then cleared away.
    ChCliOnPlayerLeader(8, 7);
    Calls().clear();
    struct Step {
        u32 player, leader;
        Lines calls;
        std::vector<u32> group7, group0;
    };
    // The steps are cumulative: each starts from the groups the one before it left. In the fifth,
    // group 0 is {8, 5}; taking out 8 moves 5 into its place, and 8 is appended to group 7.
    const Step steps[] = {
        {5, 0, {}, {8}, {}},                       // leader already 0
        {5, 7, {"event 10000048 5"}, {8, 5}, {}},
        {8, 0, {"event 10000048 8"}, {5}, {8}},    // the last member fills the gap
        {5, 0, {"event 10000048 5"}, {}, {8, 5}},
        {8, 7, {"event 10000048 8"}, {8}, {5}},    // out of entry 0's group too
        {5, 9, {}, {8}, {5}},                      // leader beyond the table
    };
    for (const Step& st : steps) {
        Calls().clear();
        ChCliOnPlayerLeader(st.player, st.leader);
        EXPECT_EQ(Calls(), st.calls) << st.player << " -> " << st.leader;
        EXPECT_EQ(members(7), st.group7) << st.player << " -> " << st.leader;
        EXPECT_EQ(members(0), st.group0) << st.player << " -> " << st.leader;
    }
    // The group belongs to the leader's entry, so the answer for 8 is a pointer into entry 7. It
    // stays good for the checks below because no later call brings a number above 8.
    const ChCliPlayerGroup* g = ChCliGetPlayerLeaderGroup(8);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g, &s.Ctx()->players[7].group);
    EXPECT_EQ(ChCliGetPlayerLeaderGroup(5), &s.Ctx()->players[0].group);
    EXPECT_EQ(ChCliGetPlayerLeaderGroup(50), nullptr);

    // 177: the group's value, then one notice per member with its number.
    ChCliOnPlayerLeader(5, 7);
    Calls().clear();
    ChCliOnPlayerGroup(7, 3);
    // The members hear in stored order: 8 joined group 7 before 5 came back.
    EXPECT_EQ(Calls(), (Lines{"event 10000048 8", "event 10000048 5"}));
    EXPECT_EQ(g->owner, 7u);
    EXPECT_EQ(g->value, 3u);

    Calls().clear();
    ChCliOnPlayerValue245(7, 44);
    EXPECT_EQ(Calls(), Lines{"event 10000064 7 44"});
    EXPECT_EQ(ChCliGetPlayerValue245(7), 44u);
    // Past the table the value reads 0, the same as for a player who has none.
    EXPECT_EQ(ChCliGetPlayerValue245(70), 0u);
}

// Follows the NPC agent list, which is also what remembers the allegiance an agent joined with, so
// that leaving can find the same parties again.
TEST(ChCliPlayer, NpcAgentsJoinAndLeaveTheirTeamsParties) {
    Scope s;
    chclikit::InstanceType() = 1;
    // Two parties, 10 and 11, share team word 0x41, so one NPC with that word must join both.
    chclikit::Teams() = {{0x41, 10}, {0x42, 20}, {0x41, 11}};
    ChCliOnNpcAgent(30, 0x41, CH_CLI_ID_NPC + 2);
    EXPECT_EQ(Calls(), (Lines{"partyAdd 10 30", "partyAdd 11 30"}));
    Calls().clear();
    // A repeated message changes nothing: no party call, and the entry keeps 0x41 in spite of the
    // new word 0x42.
    ChCliOnNpcAgent(30, 0x42, CH_CLI_ID_NPC + 3);  // already listed
    EXPECT_EQ(Calls(), Lines{});
    ASSERT_EQ(s.Ctx()->npcAgents.Count(), 1u);
    EXPECT_EQ(s.Ctx()->npcAgents[0].allegiance, 0x41u);
    EXPECT_TRUE(ChCliIsNpcAgent(30));

    ChCliOnNpcAgent(12, 0x42, CH_CLI_ID_NPC + 5);
    ChCliOnNpcAgent(40, 0x43, 0x10000001);
    // The list is kept in agent order, not arrival order: 30, 12 and 40 came in, and 12 is now
    // first with 40 last.
    EXPECT_EQ(s.Ctx()->npcAgents[0].agent, 12u);
    EXPECT_EQ(s.Ctx()->npcAgents[2].agent, 40u);
    const ChCliCharRecord npc = {};
    // Record 2 gives the NPC table entries 0 to 2. That is enough for agent 30 but not for agent
    // 12, whose NPC number is 5.
    ChCliOnNpcRecord(2, &npc, u"n");
    EXPECT_EQ(ChCliGetNpcAgentRecord(30), &s.Ctx()->npcs[2]);
    EXPECT_EQ(ChCliGetNpcAgentRecord(12), nullptr);  // NPC 5 beyond the table
    EXPECT_EQ(ChCliGetNpcAgentRecord(40), nullptr);  // not an NPC id
    EXPECT_EQ(ChCliGetNpcAgentRecord(31), nullptr);

    // Gives the agent a listing, a custom name and a packed word, so that leaving has each of them
    // to take back.
    ChCliOnAgentListed(30);
    ChCliOnAgentCustomName(30, u"Guard");
    ChCliOnAgentPackedWord(30, 0x01000000);
    Calls().clear();
    ChCliOnAgentLeft(30);
    // The parties come from the remembered word 0x41. They are told before the view is reset, and
    // the event comes last.
    EXPECT_EQ(Calls(), (Lines{"partyRemove 10 30", "partyRemove 11 30", "resetCharData 30",
                              "event 10000037 30"}));
    EXPECT_FALSE(ChCliIsNpcAgent(30));
    EXPECT_EQ(s.Ctx()->agentEntries[30].customName.text, nullptr);
    EXPECT_EQ(s.Ctx()->agentEntries[30].packedOverride, 0u);
    Calls().clear();
    ChCliOnAgentLeft(30);  // gone already: only the view hears of it
    EXPECT_EQ(Calls(), Lines{"resetCharData 30"});

    // Outside a map with teams no party hears anything.
    chclikit::InstanceType() = 0;
    Calls().clear();
    // With instance type 0 neither arrival nor departure reaches parties 10 and 11, though both
    // match 0x41. Agent 50 was never listed, so there is no event 10000037 either.
    ChCliOnNpcAgent(50, 0x41, CH_CLI_ID_NPC + 2);
    ChCliOnAgentLeft(50);
    EXPECT_EQ(Calls(), Lines{"resetCharData 50"});
}

TEST(ChCliPlayer, ListedAgentsAndCustomNameNotices) {
    Scope s;
    // The second 9 is a duplicate and raises no event, so four messages give three.
    for (AgentId a : {9u, 3u, 9u, 6u})
        ChCliOnAgentListed(a);
    EXPECT_EQ(Calls(), (Lines{"event 10000036 9", "event 10000036 3", "event 10000036 6"}));
    u32 cursor = 0;
    std::vector<u32> listed;
    // The cursor walks upward through agent numbers whatever the order of listing, and 0 marks the
    // end, which is why agent 0 could never be listed.
    while (const AgentId a = ChCliNextListedAgent(&cursor))
        listed.push_back(a);
    EXPECT_EQ(listed, (std::vector<u32>{3, 6, 9}));

    // Notices go out for NPC agents, and only when the name changes.
    ChCliOnNpcAgent(6, 1, CH_CLI_ID_NPC);
    Calls().clear();
    const char16_t* names[] = {u"Ada", u"Ada", u"Bea", u"", u"Bea"};
    // Running totals of notices: Ada is new (1), Ada again is no change (1), Bea (2), the empty
    // name removes Bea (3), and Bea after none is a change again (4).
    const size_t notices[] = {1, 1, 2, 3, 4};
    for (size_t i = 0; i < 5; ++i) {
        ChCliOnAgentCustomName(6, names[i]);
        EXPECT_EQ(Calls().size(), notices[i]) << i;
    }
    ChCliOnAgentCustomName(3, u"Cat");  // not an NPC agent
    EXPECT_EQ(Calls().size(), 4u);
}

// Sets up agents that match several name sources at once, to fix which source is asked first.
TEST(ChCliPlayer, AgentNamesFirstMatchWins) {
    Scope s;
    const ChCliCharRecord npc = {};
    ChCliOnNpcRecord(2, &npc, u"\x8101\x0102");
    const ChCliCharRecord rec = PlayerRecord(1, 0, 0);
    ChCliOnPlayerRecord(3, 11, &rec, u"Pat");
    ChCliOnPlayerRecord(4, 12, &rec, u"Own");
    s.Make(10, CH_CLI_ID_NPC + 2);
    s.Make(11, CH_CLI_ID_PLAYER + 3);
    s.Make(12, CH_CLI_ID_PLAYER + 4);
    // Agent 13 is the same NPC as agent 10 but also stands in the hero table, so any difference
    // between their names comes from the hero row.
    s.Make(13, CH_CLI_ID_NPC + 2);
    s.Make(14, CH_CLI_ID_NPC + 7);  // beyond the NPC table
    chclikit::PlayerNumber() = 4;
    ChCliOnOwnName(u"Me");
    const u32 heroRow = 5;
    chclikit::Heroes() = {{13, heroRow}};
    // The expected name is taken from the constant hero table itself, so the test does not depend
    // on the text id in that row.
    const std::u16string heroName = Words(TextEncodeId(ConstHeroGet(heroRow)->texts[0]));

    EXPECT_EQ(Words(ChCliGetAgentName(10)), u"\x8101\x0102");
    EXPECT_EQ(Words(ChCliGetAgentName(11)), PlayerCoded(u"Pat"));
    EXPECT_EQ(Words(ChCliGetAgentName(12)), u"Me");
    EXPECT_EQ(Words(ChCliGetAgentName(13)), heroName);
    // Two ways to have no name: agent 14 has a character but its NPC has no record, which gives
    // null, while agent 99 has no character and gets the text for an unknown agent.
    EXPECT_EQ(ChCliGetAgentName(14), nullptr);
    EXPECT_EQ(Words(ChCliGetAgentName(99)), Words(TextEncodeId(CH_CLI_TEXT_UNKNOWN_AGENT)));

    // A custom name comes before the hero table; an empty one counts as none.
    ChCliOnAgentCustomName(13, u"Rex");
    EXPECT_EQ(Words(ChCliGetAgentName(13)), u"Rex");
    // Sets the field directly, past the message handler, to leave an empty string in place of a
    // missing name.
    s.Ctx()->agentEntries[13].customName.Set(u"");
    EXPECT_EQ(Words(ChCliGetAgentName(13)), heroName);
    // The custom name also comes before the player table, and it is returned plain, without the
    // player-name coding.
    ChCliOnAgentCustomName(11, u"Al");
    EXPECT_EQ(Words(ChCliGetAgentName(11)), u"Al");
}

// Composite ids belong to the NPC's record, while the choice of which to skip belongs to the
// agent, so two agents of one NPC can list different parts.
TEST(ChCliPlayer, CompositePartsSkipMaskedIndices) {
    Scope s;
    const ChCliCharRecord npc = {1, 2, 0x00030201, 4, 5, 6, 0, 9};
    ChCliOnNpcRecord(3, &npc, u"n");
    const u32 ids[] = {11, 12, 13};
    ChCliOnNpcComposite(3, 3, ids);
    ChCliAgent* a = s.Make(20, CH_CLI_ID_NPC + 3);
    ASSERT_NE(a, nullptr);
    // The value 2 is bit 1 and takes out index 1. Of the ids 11, 12 and 13 the middle one is left
    // out.
    a->kind13 = 2;
    u32 cursor = 0, id = 0;
    std::vector<u32> got;
    while (CharCliCharacterEnumCompositeData(20, &cursor, &id))
        got.push_back(id);
    EXPECT_EQ(got, (std::vector<u32>{11, 13}));
    // The cursor counts places in the list, skipped ones included, so it ends at 3 after two
    // results.
    EXPECT_EQ(cursor, 3u);

    // A new record empties the list; more than eight ids keep eight.
    const u32 many[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ChCliOnNpcComposite(3, 10, many);
    EXPECT_EQ(s.Ctx()->npcs[3].composite.Count(), CH_CLI_COMPOSITE_MAX);
    ChCliOnNpcRecord(3, &npc, u"n");
    // The cursor must go back to 0, or a used-up cursor would give 0 even if the list had not been
    // emptied.
    cursor = 0;
    EXPECT_EQ(CharCliCharacterEnumCompositeData(20, &cursor, &id), 0u);

    // Players have no composite parts.
    s.Make(21, CH_CLI_ID_PLAYER + 1);
    cursor = 0;
    EXPECT_EQ(CharCliCharacterEnumCompositeData(21, &cursor, &id), 0u);
}

// An override swaps the record that the model readers use, while the name and the base record stay
// with the character's own id.
TEST(ChCliPlayer, OverridesDecideTheModelNotTheName) {
    Scope s;
    // The third word is the packed word and the last one is value 36. They differ between the
    // records, so each reader shows which record it used.
    const ChCliCharRecord base = {1, 2, 0x00000033, 4, 5, 6, 0, 7};
    const ChCliCharRecord other = {8, 9, 0x00000044, 4, 5, 6, 0, 0};
    ChCliOnNpcRecord(1, &base, u"\x8101");
    ChCliOnNpcRecord(2, &other, u"\x8102");
    s.Make(20, CH_CLI_ID_NPC + 1);
    Calls().clear();

    ChCliOnAgentCharacterOverride(20, 2);
    // The message carries a bare NPC number; the view is told the full id, 0x20000000 + 2.
    EXPECT_EQ(Calls(), Lines{"characterId 20 20000002"});
    EXPECT_EQ(ChCliGetAgentCharRecord(20)->fileId, 8u);
    EXPECT_EQ(ChCliGetAgentBaseCharRecord(20)->fileId, 1u);
    EXPECT_EQ(Words(ChCliGetAgentName(20)), u"\x8101");
    EXPECT_EQ(ChCliGetAgentPackedWord(20), 0x44u);
    EXPECT_EQ(ChCliGetCharacterRecord(CH_CLI_ID_NPC + 2)->fileId, 8u);
    // Value 36: the entry's when set, else word 7 of the model's record.
    ChCliOnAgentPackedWord(20, 0x00FFFFFF);  // top byte 0: no override
    EXPECT_EQ(ChCliGetAgentPackedWord(20), 0x44u);
    // The zero comes from the last word of the overriding record, since the entry holds no value
    // of its own.
    EXPECT_EQ(ChCliGetAgentValue36(20), 0u);
    // Number 0 lifts the override and does not mean NPC 0. Value 36 then falls back to the 7 of
    // the base record.
    ChCliOnAgentCharacterOverride(20, 0);
    EXPECT_EQ(Calls().back(), "clearCharacterId 20");
    EXPECT_EQ(ChCliGetAgentValue36(20), 7u);
    // The top byte is 1 here, so the word counts as an override and is returned whole, top byte
    // included.
    ChCliOnAgentPackedWord(20, 0x01000005);
    EXPECT_EQ(ChCliGetAgentPackedWord(20), 0x01000005u);
    s.Ctx()->agentEntries[20].value36 = 3;
    EXPECT_EQ(ChCliGetAgentValue36(20), 3u);

    // Server values that cannot apply are dropped.
    Calls().clear();
    ChCliOnAgentCharacterOverride(77, 2);                  // no such character
    ChCliOnAgentCharacterOverride(20, CH_CLI_NUMBER_LIMIT);  // beyond the id range
    ChCliOnAgentProfessions(0, 1, 2);
    EXPECT_EQ(Calls(), Lines{});
    // The refused number left the agent without an override, as it was after the clearing.
    EXPECT_EQ(ChCliAgentFind(20)->overrideCharacterId, 0u);
    ChCliOnAgentProfessions(20, 1, 2);
    EXPECT_EQ(Calls(), Lines{"professions 20 1 2"});
}

// Works out the allegiance code from three things: the agent's allegiance word against the own
// one, the kind of character id, and the NPC record's flags.
TEST(ChCliPlayer, AllegianceOfCharacters) {
    Scope s;
    const u32 own = 0x55;
    s.Ctx()->ownAllegiance = own;
    const u32 flags[] = {0, 0x100, 0x200, 0x300, 0x10, 0x220};
    // NPC i carries flags[i], so the id in a case below picks the flags to be tested.
    for (u32 i = 0; i < 6; ++i) {
        const ChCliCharRecord npc = {0, 0, 0, 0, flags[i], 0, 0, 0};
        ChCliOnNpcRecord(i, &npc, u"n");
    }
    struct Case {
        u32 characterId, word, allegiance;
    };
    // With the own word, 0x200 outranks 0x100 (0x300 gives 6), and 0x10 or 0x20 outranks 0x200
    // (0x220 gives 1). The non-combat and neutral words give 6 even where flag 0x100 alone would
    // give 5. A foreign word, 0x56, gives 3 even with flag 0x10.
    const Case cases[] = {
        {CH_CLI_ID_NPC + 0, own, 4},
        {CH_CLI_ID_NPC + 1, own, 5},
        {CH_CLI_ID_NPC + 2, own, 6},
        {CH_CLI_ID_NPC + 3, own, 6},
        {CH_CLI_ID_NPC + 4, own, 1},
        {CH_CLI_ID_NPC + 5, own, 1},
        {CH_CLI_ID_PLAYER + 1, own, 1},
        {CH_CLI_ID_PLAYER + 1, CH_CLI_ALLEGIANCE_ANIMAL, 2},
        {CH_CLI_ID_NPC + 1, CH_CLI_ALLEGIANCE_NONCOMBAT, 6},
        {CH_CLI_ID_NPC + 1, CH_CLI_ALLEGIANCE_NEUTRAL, 6},
        {CH_CLI_ID_NPC + 4, 0x56, 3},
    };
    // Each case gets a fresh agent, so no entry left by an earlier case can influence it.
    AgentId agent = 10;
    for (const Case& c : cases) {
        s.Make(agent, c.characterId, c.word);
        EXPECT_EQ(ChCliComputeAllegiance(agent), c.allegiance) << std::hex << c.characterId << " " << c.word;
        ++agent;
    }
    EXPECT_EQ(ChCliComputeAllegiance(99), 0u);  // no character
    // The cases stop at agent 20, so it is the query for 99 that grew the entry table: asking is
    // not free of side effects.
    EXPECT_GE(s.Ctx()->agentEntries.Count(), 100u);
}

}  // namespace ChCliPlayerTest
