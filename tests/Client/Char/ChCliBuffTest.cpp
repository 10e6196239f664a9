// Effects on agents: the sorted tables, their game events and log lines,
// and the removal of an agent's records.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "tests/Client/Char/ChCliSkillKit.h"

namespace ChCliBuffTest {

using chcliskillkit::Logs;
using chcliskillkit::Now;
using chcliskillkit::Scope;
using Lines = std::vector<std::string>;

u32 F(float f) {
    return std::bit_cast<u32>(f);
}

// Walks the source side from cursor 0 until BuffSourceNext returns null. The ids keep the order of
// the table, so comparing the result also checks the sorting.
std::vector<u32> SourceIds(u32 agent) {
    std::vector<u32> ids;
    u32 cursor = 0;
    while (const BuffSource* s = BuffSourceNext(agent, &cursor))
        ids.push_back(s->buffId);
    return ids;
}

// The target-side twin of SourceIds. An agent without a record yields an empty list, because the
// first call already returns null.
std::vector<u32> TargetIds(u32 agent) {
    std::vector<u32> ids;
    u32 cursor = 0;
    while (const BuffTarget* t = BuffTargetNext(agent, &cursor))
        ids.push_back(t->buffId);
    return ids;
}

TEST(ChCliBuff, ListsStaySortedAndDuplicatesChangeNothing) {
    Scope s;
    const ChCliMsgOps& op = s.Op();
    // Message 63: target 9, source 4.
    op.buffSourceAdd(9, 4, 100, 1, 30);
    op.buffSourceAdd(9, 4, 101, 2, 10);
    // This add and the next share id 20 on agent 4. The second one is refused: target 8 and skill
    // 102 stay, no event is raised and a log line names skill 103.
    op.buffSourceAdd(8, 4, 102, 3, 20);
    op.buffSourceAdd(8, 4, 103, 4, 20);
    op.buffTargetAdd(4, 7, 200, 5, 50);
    // A timed add names no source, so the record keeps source 0. It also claims id 40, which makes
    // the untimed add of 40 below the refused one.
    op.buffTargetAddTimed(4, 201, 6, 40, F(12.5f));
    op.buffTargetAdd(4, 7, 202, 7, 40);
    op.buffTargetAddTimed(2, 203, 8, 60, F(1.0f));
    EXPECT_EQ(SourceIds(4), (std::vector<u32>{10, 20, 30}));
    EXPECT_EQ(TargetIds(4), (std::vector<u32>{40, 50}));
    EXPECT_EQ(TargetIds(9), std::vector<u32>{}) << "the target side of 63 is not recorded";
    u32 cursor = 0;
    EXPECT_EQ(BuffSourceNext(5, &cursor), nullptr);
    const BuffState* state = BuffStateFind(4);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->sources[1].target, 8u) << "the first add of 20 stays";
    EXPECT_EQ(state->sources[1].skill, 102u);
    EXPECT_EQ(state->targets[0].source, 0u);
    EXPECT_EQ(state->targets[0].duration, 12.5f);
    // A timed effect is stamped with the clock on arrival, and the same 50000 ends its event line.
    // The untimed effect further down keeps start time 0.
    EXPECT_EQ(state->targets[0].startTime, 50000u);
    EXPECT_EQ(state->targets[1].source, 7u);
    EXPECT_EQ(state->targets[1].startTime, 0u);
    const BuffStateTable& t = ChCliContextGet()->buffs;
    // Agent 2 was added last but sorts first. The lookups for agents 5 and 9 above leave no
    // records behind, so the count stays at 2.
    ASSERT_EQ(t.Count(), 2u);
    EXPECT_EQ(t[0].agent, 2u);
    EXPECT_EQ(t[1].agent, 4u);

    // Eight adds give six events, grouped source side first as they were called. The fields in
    // braces are skill, parameter, buff id and the other agent, with the duration bits and start
    // time added on the target side.
    const Lines events = {
        "ev 10000062 4 {100 1 30 9}",
        "ev 10000062 4 {101 2 10 9}",
        "ev 10000062 4 {102 3 20 8}",
        "ev 10000055 4 {200 5 50 7 00000000 0}",
        "ev 10000055 4 {201 6 40 0 41480000 50000}",
        "ev 10000055 2 {203 8 60 0 3f800000 50000}",
    };
    EXPECT_EQ(Scope::TakeEvents(), events);
    const Lines logs = {
        "2 BuffSourceAdd (agent 4, skill 103): BuffId exists on agent already",
        "2 BuffTargetAdd (agent 4, skill 202, buffId 40): BuffId exists on agent already",
    };
    EXPECT_EQ(Logs(), logs);
}

TEST(ChCliBuff, RemovalsKeepTheEmptyRecordAndLogWhatIsMissing) {
    Scope s;
    const ChCliMsgOps& op = s.Op();
    op.buffSourceAdd(9, 4, 100, 1, 30);
    op.buffTargetAdd(4, 7, 200, 5, 50);
    Scope::TakeEvents();
    op.buffSourceRemove(4, 30);
    op.buffTargetRemove(4, 50);
    // From here each call fails. Agent 4 still has a record that is now empty, so its lines say
    // the id is missing, while agent 5 never had a record and gets a different text.
    op.buffSourceRemove(4, 30);
    op.buffTargetRemove(4, 50);
    op.buffTargetExtendTimed(4, 1, 50, F(2.0f));
    op.buffSourceRemove(5, 30);
    op.buffTargetRemove(5, 50);
    op.buffTargetExtendTimed(5, 1, 50, F(2.0f));
    // Only the first two removals raise events. The source event carries agent and id, the target
    // event just the id.
    EXPECT_EQ(Scope::TakeEvents(), (Lines{"ev 10000063 4 30", "ev 10000057 50"}));
    const Lines logs = {
        "2 BuffSourceRemove (agent 4, buffId 30): BuffId is not on agent",
        "2 BuffTargetRemove (agent 4, buffId 50): BuffId is not on agent",
        "2 BuffTargetExtendTimed (agent 4, buffId 50): BuffId not found for agent",
        "2 BuffSourceRemove (agent 5, buffId 30): No BuffState exists for agent",
        "2 BuffTargetRemove (agent 5, buffId 50): No BuffState exists for agent",
        "2 BuffTargetExtendTimed (agent 5, buffId 50): No BuffState exists for agent",
    };
    EXPECT_EQ(Logs(), logs);
    ASSERT_NE(BuffStateFind(4), nullptr);

    // The agent leaving takes the record; the map leaving takes them all.
    op.buffTargetAdd(6, 7, 200, 5, 50);
    // The record of agent 6 shows that the removal touches one agent and not the whole table.
    op.removeAgentRecords(4);
    EXPECT_EQ(BuffStateFind(4), nullptr);
    EXPECT_NE(BuffStateFind(6), nullptr);
    ChCliContextReset();
    EXPECT_EQ(ChCliContextGet()->buffs.Count(), 0u);
}

TEST(ChCliBuff, ExtendingRestartsTimedEffectsOnly) {
    Scope s;
    const ChCliMsgOps& op = s.Op();
    op.buffTargetAddTimed(4, 201, 6, 40, F(12.5f));
    op.buffTargetAdd(4, 7, 200, 5, 50);
    // Moves the clock on after the adds, so a restarted effect can be told from one that kept its
    // first start time.
    Now() = 61000;
    Scope::TakeEvents();
    // The 99 goes out with the event but is not stored; the record keeps parameter 6 from the add.
    op.buffTargetExtendTimed(4, 99, 40, F(8.0f));
    // Id 50 was added without a duration, so extending it leaves duration and start time at 0,
    // raises no event and logs one line.
    op.buffTargetExtendTimed(4, 99, 50, F(8.0f));
    const BuffState* state = BuffStateFind(4);
    EXPECT_EQ(state->targets[0].startTime, 61000u);
    EXPECT_EQ(state->targets[0].duration, 8.0f);
    EXPECT_EQ(state->targets[0].parameter, 6u) << "the stored parameter stays";
    EXPECT_EQ(state->targets[1].duration, 0.0f);
    EXPECT_EQ(state->targets[1].startTime, 0u);
    EXPECT_EQ(Scope::TakeEvents(), Lines{"ev 10000056 40 99 41000000"});
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_NE(Logs()[0].find("BuffTargetExtendTimed (agent 4, buffId 50)"), std::string::npos) << Logs()[0];
}

}  // namespace ChCliBuffTest
