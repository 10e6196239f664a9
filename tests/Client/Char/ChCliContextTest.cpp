// The character client's context: what a reset clears and keeps, the
// character-id lookups and the growth of the indexed tables with its limits.
#include <gtest/gtest.h>

#include "Base/rtl/Str.h"
#include "Client/Char/ChCliAgentState.h"
#include "tests/Client/Char/ChCliKit.h"

namespace ChCliContextTest {

using chclikit::Scope;

// Every field of the context given a value that is not its created one.
void Fill(ChCliContext* c) {
    // The summary and its name come from the heap, and name points at the same text as ownedName,
    // so one allocation stands behind both pointers.
    c->summary = static_cast<ChCliSummary*>(MEMALLOC(sizeof(ChCliSummary), MEM_FLAG_ZERO));
    c->summary->ownedName = StrDupW(u"Name");
    c->summary->name = c->summary->ownedName;
    c->textBuffer.Push(1);
    c->choiceTextBuffer.Push(2);
    c->valueListA.Push(3);
    c->valueListB.Push(4);
    c->mapData.Push(5);
    c->mapDataWidth = 6;
    c->mapDataHeight = 7;
    c->mapDataReceived = 8;
    c->scoreData.Push(9);
    // ASSERT_NE needs a function that returns void, which is why Fill returns nothing. A failure
    // here leaves Fill, not the calling test.
    ASSERT_NE(ChCliAgentStateGrow(10), nullptr);
    c->npcAgents.Push({11, 12, CH_CLI_ID_NPC + 1});
    c->reportedPosition = {1, 2, 3, nullptr};
    c->namedValues.Add()->text.Set(u"named");
    c->completedQuests.SetField(40, 1, 1);
    c->activeQuest = 13;
    c->presentationFlags = 2;
    c->requestedFiles.Push(14);
    // Distinct values, 20 to 24, let the test tell the slots apart: slot 2 holds 22 and is the one
    // that must survive the reset.
    for (u32 i = 0; i < 5; ++i)
        c->pending[i] = 20 + i;
    c->labelledEntries.Add()->text.Set(u"label");
    c->listedAgents.Push(15);
    c->exploredBitmap.Push(0xF0F0);
    c->exploredWidth = 16;
    c->exploredHeight = 17;
    c->keyValues.Push({18, 19});
    // Each flag set gets its own bit, 33 for the first up to 37 for the fifth, so a mix-up between
    // the sets would show in the check after the reset.
    for (u32 i = 0; i < 5; ++i)
        c->mapFlags[i].SetField(33 + i, 1, 1);
    c->pendingEventValue = 21;
    c->progressNoticePending = 1;
    c->controlledPlayer = 3;
    c->value112 = 22;
    c->value124 = 23;
    c->value125 = 24;
    c->ownName.Set(u"Own");
    c->lastReportedPosition = {4, 5, 6, nullptr};
    c->agentEventIndex = 25;
    c->ownAllegiance = 26;
    OnProfession(27, 1, 2, 0);
    c->progress[14] = {28, 29};
    // Gives 235 to 238. The reset clears the first three and keeps the last, 238.
    for (u32 i = 0; i < 4; ++i)
        c->counters235[i] = 235 + i;
    c->characterFlags = 30;
    // Growing by index also creates the entries before it, so the reset has a whole table to drop
    // and not a single entry.
    ChCliAgentEntryGrow(31)->customName.Set(u"custom");
    c->npcs.SetCount(3);
    c->npcs[2].name.Set(u"npc");
    c->npcs[2].composite.Push(7);
    ChCliPlayerGrow(4)->plainName.Set(u"player");
    c->titledValues.Add()->text.Set(u"titled");
    c->bits251.SetField(70, 1, 1);
    c->pair253[0] = 32;
    c->pair253[1] = 33;
}

TEST(ChCliContext, ResetClearsPerMapStateAndKeepsTheRest) {
    Scope s;
    ChCliContext* c = s.Ctx();
    Fill(c);
    // The agent is made after Fill and belongs to the character agent list, which the reset must
    // leave alone while it drops the controlled pointer.
    ChCliAgent* a = s.Make(5, CH_CLI_ID_PLAYER + 9);
    ASSERT_NE(a, nullptr);
    ChCliContextReset();

    // Cleared.
    EXPECT_EQ(c->summary, nullptr);
    // The counts are copied after the reset. A failure prints the position in this array, so
    // 'table 6' means agentStates; a new table is best added at the end to keep the numbers
    // stable.
    const u32 emptied[] = {c->textBuffer.Count(),    c->choiceTextBuffer.Count(), c->valueListA.Count(),
                           c->valueListB.Count(),    c->mapData.Count(),          c->scoreData.Count(),
                           c->agentStates.Count(),   c->npcAgents.Count(),        c->namedValues.Count(),
                           c->requestedFiles.Count(), c->labelledEntries.Count(), c->listedAgents.Count(),
                           c->keyValues.Count(),     c->professions.Count(),      c->agentEntries.Count(),
                           c->npcs.Count(),          c->players.Count()};
    for (u32 i = 0; i < std::size(emptied); ++i)
        EXPECT_EQ(emptied[i], 0u) << "table " << i;
    // pending[2] and counters235[3] are left out on purpose: they outlive the reset and are
    // checked under the kept values.
    const u32 zeroed[] = {c->mapDataWidth,  c->mapDataHeight,       c->mapDataReceived,  c->activeQuest,
                          c->presentationFlags, c->pending[0],       c->pending[1],       c->pending[3],
                          c->pending[4],    c->pendingEventValue,    c->progressNoticePending,
                          c->controlledPlayer, c->value112,          c->value124,         c->value125,
                          c->agentEventIndex, c->ownAllegiance,      c->progress[14].value,
                          c->progress[14].notified, c->counters235[0], c->counters235[1], c->counters235[2],
                          c->characterFlags, c->pair253[0],          c->pair253[1]};
    for (u32 i = 0; i < std::size(zeroed); ++i)
        EXPECT_EQ(zeroed[i], 0u) << "value " << i;
    // A cleared position is tested for being invalid rather than for zero coordinates, since the
    // validity check is what tells a missing position from a real one.
    EXPECT_FALSE(AgentPosIsValid(c->reportedPosition));
    EXPECT_FALSE(AgentPosIsValid(c->lastReportedPosition));
    EXPECT_EQ(c->ownName.text, nullptr);
    EXPECT_EQ(c->controlled, nullptr);
    // The profession table is empty by now, so the lookup for agent 27 falls back to the none
    // value instead of the 1 stored by Fill.
    EXPECT_EQ(ProfessionGetPrimary(27), CH_CLI_PROFESSION_NONE);

    // Kept.
    EXPECT_EQ(c->pending[2], 22u);
    EXPECT_EQ(c->counters235[3], 238u);
    EXPECT_TRUE(c->completedQuests.Test(40));
    ASSERT_EQ(c->exploredBitmap.Count(), 1u);
    EXPECT_EQ(c->exploredBitmap[0], 0xF0F0u);
    EXPECT_EQ(c->exploredWidth, 16u);
    EXPECT_EQ(c->exploredHeight, 17u);
    for (u32 i = 0; i < 5; ++i)
        EXPECT_TRUE(c->mapFlags[i].Test(33 + i));
    ASSERT_EQ(c->titledValues.Count(), 1u);
    EXPECT_EQ(c->titledValues[0].text.text[0], u't');
    EXPECT_TRUE(c->bits251.Test(70));
    ASSERT_FALSE(c->characterAgents.IsEmpty());
    // The list still leads to the same agent object, so the reset neither removes nor replaces it.
    EXPECT_EQ(c->characterAgents.Head()->agent, a);
}

TEST(ChCliContext, CharacterIdsResolveOrAreRefused) {
    Scope s;
    ChCliContext* c = s.Ctx();
    // Eleven entries make index 10 the last valid one, which puts both sides of the bound within
    // reach of the ids below.
    c->npcs.SetCount(11);
    c->npcs[10].character.fileId = 0xAAAA;
    ChCliPlayerGrow(3)->character.appearance = 0x3333;

    // The top hex digit of an id is its kind and the rest is the index: 0x2000000A is kind 2, NPC
    // 10, and 0x30000003 is kind 3, player 3.
    const ChCliCharRecord* npc = ChCliGetCharacterRecord(0x2000000A);
    ASSERT_NE(npc, nullptr);
    EXPECT_EQ(npc->fileId, 0xAAAAu);
    const ChCliCharRecord* player = ChCliGetCharacterRecord(0x30000003);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->appearance, 0x3333u);

    struct Refused {
        u32 id;
        const char* why;
    };
    // Covers the wrong kinds, the missing id and the first index past each table. 0x2000000B asks
    // for NPC 11 where 10 is the last, and 0x30000004 for player 4 where 3 is the last.
    const Refused refused[] = {
        {0x10000000, "kind 1"},       {0x40000003, "kind 4"},       {0x00000000, "no id"},
        {0x2000000B, "NPC 11 of 11"}, {0x2FFFFFFF, "largest NPC"},  {0x30000004, "player 4 of 4"},
    };
    for (const Refused& r : refused)
        EXPECT_EQ(ChCliGetCharacterRecord(r.id), nullptr) << r.why;
    // Resolving an id must not create records, unlike the player lookups by number, which do grow
    // their table.
    EXPECT_EQ(c->npcs.Count(), 11u) << "a lookup does not grow the NPC table";
    EXPECT_EQ(c->players.Count(), 4u);
}

TEST(ChCliContext, PlayerLookupsGrowTheTableZeroed) {
    Scope s;
    ChCliContext* c = s.Ctx();
    ChCliPlayerGrow(4)->agent = 77;
    ASSERT_EQ(c->players.Count(), 5u);

    // A read by number grows the table to number plus one, here from 5 to 41, and answers 0 for
    // the new record. Code that holds a record pointer across such a call must not count on it
    // staying put.
    EXPECT_EQ(ChCliGetPlayerAgent(40), 0u);
    ASSERT_EQ(c->players.Count(), 41u);
    // Growth has to carry the existing records over; player 4 keeps agent 77.
    EXPECT_EQ(c->players[4].agent, 77u);
    // Records 5 to 40 came with the growth and must start zeroed, including the nested name and
    // member list.
    for (u32 i = 5; i < 41; ++i) {
        const ChCliPlayerRecord& r = c->players[i];
        EXPECT_EQ(r.agent, 0u);
        EXPECT_EQ(r.character.flags, 0u);
        EXPECT_EQ(r.plainName.text, nullptr);
        EXPECT_EQ(r.group.members.Count(), 0u);
    }
    ASSERT_NE(ChCliGetPlayerRecord(41), nullptr);
    EXPECT_EQ(c->players.Count(), 42u);
}

TEST(ChCliContext, IndexedTablesRefuseIndicesBeyondTheirLimit) {
    Scope s;
    ChCliContext* c = s.Ctx();
    // The limit itself is the first index refused. A refused lookup answers 0 or null and leaves
    // the table as it was, so a bad number does not allocate.
    EXPECT_EQ(ChCliGetPlayerAgent(CH_CLI_NUMBER_LIMIT), 0u);
    EXPECT_EQ(ChCliGetPlayerRecord(CH_CLI_NUMBER_MAX), nullptr);
    EXPECT_EQ(c->players.Count(), 0u);
    // The highest permitted index still works, and reaching it grows the table up to the limit.
    EXPECT_NE(ChCliGetPlayerRecord(CH_CLI_NUMBER_LIMIT - 1), nullptr);

    EXPECT_EQ(ChCliAgentStateGrow(CH_CLI_AGENT_LIMIT), nullptr);
    EXPECT_EQ(ChCliAgentEntryGrow(0xFFFFFFFF), nullptr);
    EXPECT_EQ(c->agentStates.Count(), 0u);
    EXPECT_EQ(c->agentEntries.Count(), 0u);

    // A fresh state record starts full.
    AgentStateRecord* r = ChCliAgentStateGrow(3);
    ASSERT_NE(r, nullptr);
    // Asking for index 3 creates records 0 to 3, and each of them must have full pools, not just
    // the one that was asked for.
    for (u32 i = 0; i <= 3; ++i) {
        for (const CharPool& p : c->agentStates[i].pools) {
            EXPECT_EQ(p.value, 1.0f);
            EXPECT_EQ(p.maximum, 1.0f);
            EXPECT_EQ(p.rate, 0.0f);
        }
    }
}

// A player id has 28 bits for the number, and 0x10000000 is the first value that no longer fits
// and would run into the kind digit. This ends the process, while a number that fits but exceeds
// the table limit is merely refused.
TEST(ChCliContext, CallerPlayerNumbersAboveTheIdRangeAreFatal) {
    // The threadsafe style runs the test binary again for the child process, which avoids forking
    // while other threads may hold locks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Scope s;
    EXPECT_DEATH(ChCliGetPlayerAgent(0x10000000), "ChCliContext");
}

TEST(ChCliContext, CustomNamesOfOneCharacterCountAsEmpty) {
    ChCliString none, one, two;
    one.Set(u"");
    two.Set(u"ab");
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_TRUE(one.IsEmpty());
    EXPECT_FALSE(two.IsEmpty());
}

}  // namespace ChCliContextTest
