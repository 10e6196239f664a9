// Morale, the observer's team ranking on the agent clock, the score
// history from messages 192, 194 and 195, and message 249 removing an
// agent's records from every feature table.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Engine/Agent/AgAgent.h"
#include "tests/Client/Char/ChCliFeatureKit.h"

namespace ChCliObserverTest {

using chclifeaturekit::Lines;
using chclifeaturekit::Scope;

constexpr u32 kTeamA = 0x11, kTeamB = 0x22, kTeamC = 0x33;

Lines Rankings() {
    Lines out;
    for (const std::string& e : Scope::TakeEvents())
        if (e.rfind("ev 1000010b", 0) == 0)
            out.push_back(e);
    return out;
}

// A player's character agent: the player record names it.
void Player(const Scope& s, u32 player, AgentId agent, u32 team, float x, float y) {
    s.Make(agent, CH_CLI_ID_PLAYER + player, team, x, y);
    ChCliPlayerGrow(player)->agent = agent;
}

void Remove(AgentId agent) {
    for (u32 set : {AG_SET_SERVER, AG_SET_DISPLAYED})
        if (AgAgent* a = AgWorldFindAgent(AgWorldGet(), set, agent))
            AgentRemove(a);
    AgNotifyDeliver(AgWorldGet());
}

TEST(ChCliMorale, EveryReportIsStoredAndAnnounced) {
    Scope s;
    EXPECT_EQ(MoraleGet(7), 0u);
    s.Op().moraleSet(7, u32(-10));
    s.Op().moraleSet(3, 5);
    s.Op().moraleSet(7, u32(-10));
    EXPECT_EQ(Scope::TakeEvents(), (Lines{"ev 10000047 7 4294967286", "ev 10000047 3 5", "ev 10000047 7 4294967286"}));
    EXPECT_EQ(i32(MoraleGet(7)), -10);
    EXPECT_EQ(MoraleGet(3), 5u);
    ChCliContextReset();
    EXPECT_EQ(MoraleGet(7), 0u);
}

// Team A's player is the focus; team B's five players stand 1500 units off;
// team C is carried by counted NPCs alone, right at the focus.
void TwoTeams(const Scope& s) {
    Player(s, 1, 10, kTeamA, 0, 0);
    for (u32 i = 0; i < 5; ++i)
        Player(s, 2 + i, 20 + i, kTeamB, 0, 1500);
    for (u32 i = 0; i < 3; ++i) {
        ChCliAgent* npc = s.Make(30 + i, CH_CLI_ID_NPC + i, kTeamC, 10, 10);
        npc->agentFlags |= CH_AGENT_COUNTED;
    }
    // An uncounted NPC of team B near the focus adds nothing.
    s.Make(40, CH_CLI_ID_NPC + 9, kTeamB, 5, 5);
}

TEST(ChCliObserver, RanksTheTeamsOfPlayersByWhereTheyAre) {
    Scope s;
    TwoTeams(s);
    Scope::TakeEvents();
    chclikit::Calls().clear();
    s.Op().observerFocusAgent(10, 1);
    EXPECT_EQ(Rankings(), Lines{"ev 1000010b 17 34"});
    const ChCliObserver& o = ChCliContextGet()->observer;
    ASSERT_EQ(o.weights.Count(), 2u) << "team C is no player's";
    EXPECT_EQ(o.weights[0].team, kTeamA);
    EXPECT_EQ(o.weights[0].weight, 100.0f);
    EXPECT_EQ(o.weights[1].team, kTeamB);
    EXPECT_EQ(o.weights[1].weight, 2.5f);
    EXPECT_EQ(chclikit::Calls(), (Lines{"focus 10", "select 10"}));
    EXPECT_EQ(chclifeaturekit::Selected(), 10u);

    // The selection weighs like the focus, refreshed on the clock.
    chclifeaturekit::Selected() = 22;
    s.Advance(4999);
    EXPECT_EQ(Rankings(), Lines{});
    s.Advance(1);
    EXPECT_EQ(Rankings(), Lines{"ev 1000010b 34 17"});
    EXPECT_EQ(o.weights[1].weight, 102.0f);

    // The focus leaves and no marker stands in: the refresh stops before
    // ranking and nothing further is scheduled.
    Remove(10);
    s.Advance(5000);
    EXPECT_EQ(Rankings(), Lines{});
    EXPECT_EQ(o.timerFlags, 0u);
    EXPECT_FALSE(o.IsQueued());
    s.Advance(20000);
    EXPECT_EQ(Rankings(), Lines{});
}

TEST(ChCliObserver, DistanceBands) {
    const struct {
        float distance;
        float weight;
    } cases[] = {{0, 1.0f}, {1250, 1.0f}, {1251, 0.5f}, {2000, 0.5f}, {2001, 0.25f}, {2900, 0.25f}};
    for (const auto& c : cases) {
        Scope s;
        Player(s, 1, 10, kTeamA, 0, 0);
        Player(s, 2, 20, kTeamB, c.distance, 0);
        s.Op().observerFocusAgent(10, 0);
        const ChCliObserver& o = ChCliContextGet()->observer;
        ASSERT_EQ(o.weights.Count(), 2u);
        EXPECT_EQ(o.weights[1].weight, c.weight) << c.distance;
    }
}

TEST(ChCliObserver, MarkerFocus) {
    Scope s;
    TwoTeams(s);
    chclifeaturekit::Markers()[4] = {0, 1500};
    Scope::TakeEvents();
    chclikit::Calls().clear();
    s.Op().observerFocusMarker(4, 1);
    EXPECT_EQ(chclikit::Calls(), (Lines{"focusMarker 4", "select 0"}));
    EXPECT_EQ(Rankings(), Lines{"ev 1000010b 34 17"}) << "B 5.0 at the marker, A 0.5 1500 units off";
    const ChCliObserver& o = ChCliContextGet()->observer;
    EXPECT_EQ(o.focusAgent, 0u);
    EXPECT_EQ(o.weights[0].weight, 0.5f);
    EXPECT_EQ(o.weights[1].weight, 5.0f);
    // A marker the table lacks: no ranking; the refresh already scheduled
    // stays.
    Scope::TakeLogs();
    s.Op().observerFocusMarker(9, 0);
    EXPECT_EQ(Rankings(), Lines{});
    EXPECT_EQ(Scope::TakeLogs(), Lines{"2 ChCliObserver: focus marker 9 is not in the marker table"});
    // The reset forgets the focus; a queued refresh fires once and finds
    // nothing to do.
    s.Op().observerFocusMarker(4, 0);
    EXPECT_EQ(Rankings().size(), 1u);
    ChCliContextReset();
    EXPECT_EQ(o.focusMarker, 0u);
    s.Advance(5000);
    EXPECT_EQ(Rankings(), Lines{});
    EXPECT_FALSE(o.IsQueued());
}

std::string Series() {
    std::string out;
    const ChCliScore& sc = ChCliContextGet()->score;
    for (u32 t = 0; t < sc.series.Count(); ++t) {
        out += std::to_string(t) + ":";
        for (const ScoreSample& sample : sc.series[t])
            out += " " + std::to_string(sample.values[0]) + "," + std::to_string(sample.values[1]) + "," +
                   std::to_string(sample.values[2]);
        out += ";";
    }
    return out + " n=" + std::to_string(sc.sampleCount);
}

void Words(const Scope& s, u32 first, u32 count) {
    u32 w[64];
    for (u32 i = 0; i < count; ++i)
        w[i] = first + i;
    s.Op().scoreWords(count, w);
}

TEST(ChCliScore, ResetAndAppendFromTheCollectedWords) {
    Scope s;
    // Mask 0b101 with two samples needs 12 words, in two messages.
    Words(s, 1, 7);
    Words(s, 8, 5);
    s.Op().scoreReset(2, 0b101);
    EXPECT_EQ(Series(), "0: 1,2,3 4,5,6;1:;2: 7,8,9 10,11,12; n=2");
    EXPECT_EQ(ChCliContextGet()->scoreData.Count(), 0u);
    u32 cursor = 0;
    EXPECT_EQ(ScoreNextTeam(&cursor), 0u);
    EXPECT_EQ(cursor, 1u);
    EXPECT_EQ(ScoreNextTeam(&cursor), 2u) << "team 1 has no samples";
    EXPECT_EQ(cursor, 3u);
    EXPECT_EQ(ScoreNextTeam(&cursor), 0u);
    EXPECT_EQ(cursor, 3u) << "the end leaves the cursor";

    // Sample 2 for teams 1 and 2: team 1's earlier samples come as zeros.
    Words(s, 20, 6);
    s.Op().scoreAppend(2, 0b110);
    EXPECT_EQ(Series(), "0: 1,2,3 4,5,6;1: 0,0,0 0,0,0 20,21,22;2: 7,8,9 10,11,12 23,24,25; n=3");
    TArray<u32> column;
    ScoreGetColumn(2, 1, &column);
    ScoreGetColumn(9, 1, &column);
    ASSERT_EQ(column.Count(), 3u);
    EXPECT_EQ(column[2], 24u);
    EXPECT_EQ(Scope::TakeEvents(), (Lines{"ev 10000157", "ev 10000158 3"}));
    // The history outlives the reset of the map.
    ChCliContextReset();
    EXPECT_EQ(ScoreGetSampleCount(), 3u);
    // 194 with no words: every series empty.
    s.Op().scoreReset(0, 0b1);
    EXPECT_EQ(Series(), "0:; n=0");
}

TEST(ChCliScore, WordsThatDoNotFitAreDropped) {
    Scope s;
    Words(s, 1, 6);
    s.Op().scoreReset(1, 0b11);
    const std::string before = Series();
    struct Case {
        const char* what;
        u32 words;
        std::function<void()> send;
    };
    const Case cases[] = {
        {"reset with a word short", 11, [&] { s.Op().scoreReset(2, 0b101); }},
        {"reset with a word over", 13, [&] { s.Op().scoreReset(2, 0b101); }},
        {"reset of 2^31 samples", 6, [&] { s.Op().scoreReset(0x80000000u, 0b1); }},
        {"append with a word short", 5, [&] { s.Op().scoreAppend(1, 0b11); }},
        {"append with a word over", 7, [&] { s.Op().scoreAppend(1, 0b11); }},
        {"append of sample 2 to 1", 6, [&] { s.Op().scoreAppend(2, 0b11); }},
        {"append of sample 0 to 1", 6, [&] { s.Op().scoreAppend(0, 0b11); }},
    };
    for (const Case& c : cases) {
        Words(s, 100, c.words);
        Scope::TakeLogs();
        c.send();
        EXPECT_EQ(Series(), before) << c.what;
        EXPECT_EQ(Scope::TakeLogs().size(), 1u) << c.what;
        EXPECT_EQ(ChCliContextGet()->scoreData.Count(), 0u) << c.what;
    }
}

TEST(ChCliScore, CollectedWordsStopAtTheirBound) {
    Scope s;
    // Every team with 1024 samples fits; a word more is dropped with its message.
    for (u32 i = 0; i < CH_SCORE_WORDS_MAX / 64; ++i)
        Words(s, 64 * i, 64);
    Scope::TakeLogs();
    Words(s, 7, 64);
    Words(s, 7, 1);
    EXPECT_EQ(Scope::TakeLogs().size(), 2u);
    ASSERT_EQ(ChCliContextGet()->scoreData.Count(), CH_SCORE_WORDS_MAX);
    s.Op().scoreReset(1024, 0xFFFFFFFFu);
    EXPECT_EQ(ScoreGetSampleCount(), 1024u);
    TArray<u32> column;
    ScoreGetColumn(31, 2, &column);
    ASSERT_EQ(column.Count(), 1024u);
    EXPECT_EQ(column[1023], CH_SCORE_WORDS_MAX - 1) << "the last word collected";
    EXPECT_EQ(ChCliContextGet()->scoreData.Count(), 0u);
}

TEST(ChCliRemoveAgentRecords, LeavesEveryTableInOrderAndTheFirstKeyValueOnly) {
    Scope s;
    const ChCliMsgOps& op = s.Op();
    const u32 agent = 40;
    op.attribCreate(agent, 1, 2);
    op.buffTargetAdd(agent, 7, 100, 1, 30);
    op.heroDataAdd(3, 20, 1, 2, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    op.heroActivate(3, agent, 77, 1);
    op.petAdd(agent, 90, u"Rex", 0, 0, 1);
    op.professionSet(agent, 1, 2, 0);
    const u32 skills[1] = {5}, copies[1] = {0};
    op.skillBarSet(agent, 1, skills, copies, 1);
    TArray<ChCliKeyValue>& kv = ChCliContextGet()->keyValues;
    kv.Push({agent, 1});
    kv.Push({7, 2});
    kv.Push({agent, 3});
    Scope::TakeEvents();
    op.removeAgentRecords(agent);
    EXPECT_EQ(Scope::TakeEvents(), (Lines{"ev 1000003b {3 40 77 1 inf inf 0 0}", "ev 1000004a 40"}));
    EXPECT_EQ(ChCliAttribFind(agent), nullptr);
    EXPECT_EQ(BuffStateFind(agent), nullptr);
    EXPECT_EQ(HeroFindAgent(agent), nullptr);
    EXPECT_EQ(HeroFindData(3)->agent, 0u);
    PetInfo pet;
    EXPECT_EQ(PetFind(agent, &pet), 0u);
    EXPECT_EQ(ProfessionGetPrimary(agent), CH_CLI_PROFESSION_NONE);
    EXPECT_EQ(SkillBarFind(agent), nullptr);
    ASSERT_EQ(kv.Count(), 2u);
    EXPECT_EQ(kv[0].key, 7u);
    EXPECT_EQ(kv[1].value, 3u);
    // The reset empties the feature tables; the pool goes with them.
    op.attribCreate(agent, 1, 2);
    ChCliContextReset();
    EXPECT_EQ(ChCliAttribFind(agent), nullptr);
    EXPECT_EQ(HeroFindData(3), nullptr);
}

}  // namespace ChCliObserverTest
