/*
 * Drives the combat music through scripted fights and checks the threat, the strength and the
 * calls made to the fake sound layer. Character views are built with a chosen allegiance, rank and
 * distance; AvMusicWeigh sums them, and AvMusicStep turns the sums into a ratio and switches the
 * music by that ratio, the stance and the time since the last reset. The order of calls matters: a
 * timer reset comes before the step that is to see it. The fixture keeps combat enter and leave in
 * pairs, so that no stance leaks into the next test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/AgentView/AvMusic.h"
#include "tests/Engine/AgentView/AvLive.h"
#include "tests/Engine/AgentView/AvSoundFakes.h"

namespace AvMusicTest {

// Kept as decimal text because the fake sound layer records numbers in that form.
const std::string kVar1 = std::to_string(0xCCBDD8BDu);
const std::string kVar2 = std::to_string(0x44F40CE5u);
const std::string kVar3 = std::to_string(0x8F249BB0u);
const std::string kCallback = std::to_string(0x4F262824u);

class AvMusicTest : public AvLiveTest {
protected:
    void TearDown() override {
        // The stance is left before the base teardown, so a test may end in the middle of a fight.
        while (m_stance) {
            AvCombatLeave();
            --m_stance;
        }
        AvLiveTest::TearDown();
    }
    // A character at `distance` units in front of the eye (0, 0, -200).
    AvCharView* Char(AgentId agent, u32 allegiance, u32 rank, float distance, u32 flags = 0) {
        Fake().allegiance[agent] = allegiance;
        Fake().agents[agent].pos = {distance, 0, 0, nullptr};
        AvCreateCharView(agent, 30 + agent, 0);
        AvCharView* v = AvCharViewOf(agent);
        EXPECT_NE(v, nullptr);
        // The position is written straight into the view, since no frame runs to move it. With z
        // at the eye's height the distance is exactly the x value.
        v->m_position[0] = distance;
        v->m_position[1] = 0;
        v->m_position[2] = -200;
        v->m_copy.rank = u8(rank);
        // The ally flag from creation is dropped, so a character counts as an ally only when the
        // caller asks for it.
        v->m_viewFlags = (v->m_viewFlags & ~AV_CHAR_ALLY) | flags;
        return v;
    }
    // Enters or leaves only on a change, so repeated calls with the same value keep the pair
    // balanced.
    void Stance(u32 on) {
        if (on && !m_stance) {
            AvCombatEnter();
            m_stance = 1;
        } else if (!on && m_stance) {
            AvCombatLeave();
            m_stance = 0;
        }
    }
    // The music calls of one step, without the combat variable.
    std::vector<std::string> Step(float seconds) {
        FakeSnd().music.clear();
        AvMusicStep(seconds);
        std::vector<std::string> out = FakeSnd().music;
        // A step ends by sending the combat variable whether or not anything changed. It is
        // checked against the state here and cut off, so an otherwise quiet step returns an empty
        // list.
        EXPECT_FALSE(out.empty());
        EXPECT_EQ(out.back(), "var " + kVar3 + " " + std::to_string(AvMusicGetState().combat));
        out.pop_back();
        return out;
    }
    u32 m_stance = 0;
};

TEST_F(AvMusicTest, StrengthAndThreatOfTheViews) {
    struct Case {
        float distance;
        u32 rank, marked;
        u32 threat;
    };
    // A foe of allegiance 3; a marked one carries the glow flag.
    const Case cases[] = {
        {500, 6, 0, 6},    {1199, 6, 1, 24},  {1500, 6, 0, 2}, {1500, 5, 0, 1},
        {1500, 5, 1, 6},   {2399, 6, 1, 8},   {2500, 6, 1, 0}, {1200, 3, 1, 12},
    };
    u32 agent = 10;
    for (const Case& c : cases) {
        AvCharView* foe = Char(agent, 3, c.rank, c.distance, c.marked ? u32(AV_CHAR_GLOW) : 0u);
        const AvMusicWeights w = AvMusicWeigh();
        // The strength is 1 even without allies, so the ratio of threat to strength stays defined.
        EXPECT_EQ(w.strength, 1u) << c.distance;  // nobody on the player's side
        EXPECT_EQ(w.threat, c.threat) << c.distance << " " << c.rank << " " << c.marked;
        EXPECT_EQ(w.markedFoe, c.threat && c.marked ? 1u : 0u);
        // Removed so that the next case weighs one foe alone.
        AvRemoveView(foe);
        ++agent;
    }
    // Allies: flagged views of the ally filter; a dead one and an unflagged
    // one do not count, nor does a foe.
    Char(1, 1, 3, 100, AV_CHAR_ALLY);
    Char(2, 6, 4, 5000, AV_CHAR_ALLY);
    Char(3, 1, 7, 100);
    Char(4, 1, 9, 100, AV_CHAR_ALLY | AV_CHAR_VIEW_DEAD);
    Char(5, 3, 2, 100);
    Char(6, 3, 2, 100, AV_CHAR_VIEW_DEAD);
    const AvMusicWeights w = AvMusicWeigh();
    // 3 + 4 from the two living flagged allies. The one at 5000 units counts in full, so the foes'
    // distance limits do not apply to allies.
    EXPECT_EQ(w.strength, 7u);
    // Only the living foe of rank 2 adds threat; the unflagged character of allegiance 1 adds to
    // neither side.
    EXPECT_EQ(w.threat, 2u);
}

TEST_F(AvMusicTest, ScriptedFightTurnsTheMusicOnAndOff) {
    Char(1, 1, 3, 100, AV_CHAR_ALLY);
    AvCharView* foe = Char(2, 3, 6, 500);
    // The timer starts at 30 s: no combat before a view resets it.
    Stance(1);
    EXPECT_TRUE(Step(1.0f).empty());
    EXPECT_EQ(AvMusicGetState().combat, 0u);
    // A foe of rank 6 against an ally of rank 3. The ratio is well over the 0.5 needed, so it is
    // the timer alone that holds combat off.
    EXPECT_FLOAT_EQ(AvMusicGetState().ratio, 2.0f);

    AvMusicResetTimer();
    // Both variables are sent ahead of the state, and the test fixes that order.
    const std::vector<std::string> on = {"var " + kVar1 + " 0", "var " + kVar2 + " 0", "state 2 0"};
    EXPECT_EQ(Step(0.5f), on);
    EXPECT_EQ(AvMusicGetState().combat, 1u);
    EXPECT_TRUE(Step(0.5f).empty());

    // The foe falls: the ratio drops at the next evaluation, and the music
    // ends once five seconds have passed since the reset.
    foe->m_viewFlags |= AV_CHAR_VIEW_DEAD;
    // The steps since the reset add up to 2 s here, then 3 and 4 in the next two, which stay
    // silent although the ratio is already 0.
    EXPECT_TRUE(Step(1.0f).empty());
    EXPECT_FLOAT_EQ(AvMusicGetState().ratio, 0.0f);
    EXPECT_EQ(AvMusicGetState().combat, 1u);
    EXPECT_TRUE(Step(1.0f).empty());
    EXPECT_TRUE(Step(1.0f).empty());
    const std::vector<std::string> off = {"var " + kVar1 + " 0", "var " + kVar2 + " 0",
                                          "state 0 0"};
    EXPECT_EQ(Step(1.0f), off);  // 5 s since the reset
    EXPECT_EQ(AvMusicGetState().combat, 0u);
    EXPECT_TRUE(Step(1.0f).empty());
}

TEST_F(AvMusicTest, OnAndOffThresholds) {
    struct Case {
        u32 combat, stance;
        float since, ratio;
        u32 after;
    };
    const Case cases[] = {
        // Off: on needs a stance, under 30 s and a ratio of 0.5.
        {0, 1, 1, 0.5f, 1}, {0, 1, 1, 0.49f, 0}, {0, 0, 1, 2.0f, 0}, {0, 1, 30, 2.0f, 0},
        {0, 1, 29.5f, 2.0f, 1},
        // On: off without a stance after 30 s, or at 0.1 after 5 s.
        {1, 0, 29.5f, 1.0f, 1}, {1, 0, 30, 1.0f, 0}, {1, 1, 4.5f, 0.1f, 1}, {1, 1, 5, 0.1f, 0},
        {1, 1, 5, 0.11f, 1}, {1, 1, 40, 0.11f, 1},
    };
    for (const Case& c : cases) {
        // A foe of rank r against a strength of 100 gives the ratio r / 100.
        const u8 rank = u8(c.ratio * 100 + 0.5f);
        Char(1, 1, 100, 100, AV_CHAR_ALLY);
        // A case that starts in combat first needs a ratio high enough to switch it on, so the foe
        // begins at rank 100 and drops to the wanted rank afterwards.
        AvCharView* foe = Char(2, 3, c.combat ? 100 : rank, 100);
        AvMusicInitialize();
        if (c.combat) {
            Stance(1);
            AvMusicResetTimer();
            AvMusicStep(1.0f);
            ASSERT_EQ(AvMusicGetState().combat, 1u);
            foe->m_copy.rank = rank;
        }
        Stance(c.stance);
        // With the timer at zero, a single step sets the elapsed time to exactly c.since. Each
        // case steps at least one second, so the ratio is evaluated again in the same step.
        AvMusicResetTimer();
        AvMusicStep(c.since);
        EXPECT_FLOAT_EQ(AvMusicGetState().ratio, float(rank) / 100.0f);
        EXPECT_EQ(AvMusicGetState().combat, c.after)
            << c.combat << " " << c.stance << " " << c.since << " " << c.ratio;
        AvRemoveView(AvCharViewOf(1));
        AvRemoveView(foe);
    }
}

TEST_F(AvMusicTest, MarkedFoeAndHighRatioSetTheVariablesWhenCombatEnds) {
    Char(1, 1, 2, 100, AV_CHAR_ALLY);
    Char(2, 3, 6, 500, AV_CHAR_GLOW);
    Stance(1);
    AvMusicResetTimer();
    Step(1.0f);
    ASSERT_EQ(AvMusicGetState().combat, 1u);
    EXPECT_EQ(AvMusicGetState().markedFoe, 1u);
    // Rank 6 times 4 for the mark is 24, over a strength of 2.
    EXPECT_FLOAT_EQ(AvMusicGetState().ratio, 12.0f);
    Stance(0);
    // 1 + 28 = 29 seconds since the reset, one short of the limit for leaving without a stance.
    // The next step reaches 30.
    EXPECT_TRUE(Step(28.0f).empty());
    const std::vector<std::string> off = {"var " + kVar1 + " 1", "var " + kVar2 + " 1",
                                          "state 0 0"};
    EXPECT_EQ(Step(1.0f), off);
}

TEST_F(AvMusicTest, CallbackEndsCombatAtALowRatio) {
    // The live setup has already started the music, so it is stopped first to watch one full cycle
    // of registering.
    AvMusicShutdown();
    EXPECT_EQ(FakeSnd().callback, nullptr);
    AvMusicInitialize();
    ASSERT_NE(FakeSnd().callback, nullptr);
    EXPECT_EQ(FakeSnd().music.back(), "register " + kCallback);

    Char(1, 1, 10, 100, AV_CHAR_ALLY);
    AvCharView* foe = Char(2, 3, 10, 500);
    Stance(1);
    AvMusicResetTimer();
    AvMusicStep(1.0f);
    ASSERT_EQ(AvMusicGetState().combat, 1u);
    FakeSnd().music.clear();
    FakeSnd().callback(0);  // ratio 1: stays
    EXPECT_TRUE(FakeSnd().music.empty());
    foe->m_copy.rank = 2;
    // The ratio 2 / 10 is above the 0.1 at which a step would end combat, yet low enough for the
    // callback to end it.
    AvMusicStep(1.0f);  // ratio 0.2, under 5 s: stays on
    ASSERT_EQ(AvMusicGetState().combat, 1u);
    FakeSnd().music.clear();
    FakeSnd().callback(0);
    EXPECT_EQ(AvMusicGetState().combat, 0u);
    // Ending through the callback sends the state alone, without the two variables that a step
    // sends first.
    EXPECT_EQ(FakeSnd().music, std::vector<std::string>{"state 0 0"});
    AvMusicShutdown();
    EXPECT_EQ(FakeSnd().music.back(), "unregister " + kCallback);
}

TEST_F(AvMusicTest, NoThreatOutsideAMapAndEvaluationOnceASecond) {
    Char(1, 1, 1, 100, AV_CHAR_ALLY);
    AvCharView* foe = Char(2, 3, 4, 500);
    // The ratio is still 0 because less than a second has been gathered; the 0.4 after it
    // completes the second.
    AvMusicStep(0.6f);
    EXPECT_FLOAT_EQ(AvMusicGetState().ratio, 0.0f);
    AvMusicStep(0.4f);
    EXPECT_FLOAT_EQ(AvMusicGetState().ratio, 4.0f);
    foe->m_copy.rank = 8;
    AvMusicStep(0.5f);
    EXPECT_FLOAT_EQ(AvMusicGetState().ratio, 4.0f);
    AvMusicStep(0.5f);
    EXPECT_FLOAT_EQ(AvMusicGetState().ratio, 8.0f);

    // The instance type is read when the map starts, so it has to be changed between the stop and
    // the start. The foe stays in place, yet its threat no longer counts.
    AvMapShutdown();
    Fake().instanceType = 0;
    AvMapInitialize();
    AvMusicStep(1.0f);
    EXPECT_FLOAT_EQ(AvMusicGetState().ratio, 0.0f);
}

TEST_F(AvMusicTest, HitsAcrossTheSidesResetTheTimer) {
    Char(1, 1, 3, 100, AV_CHAR_ALLY);
    Char(2, 3, 6, 500);
    Char(3, 3, 6, 600);
    struct Case {
        AgentId victim, source;
        u32 reset;
    };
    // A hit counts in either direction between the sides. One foe hitting another does not, nor
    // does a source without a view.
    const Case cases[] = {{2, 1, 1}, {1, 2, 1}, {2, 3, 0}, {2, 99, 0}};
    for (const Case& c : cases) {
        // The long step pushes the timer far past 1 s, so a value below 1 afterwards can only come
        // from a reset.
        AvMusicStep(40.0f);
        AvCharQueueHit(c.victim, c.source, -0.1f, 0, 0);
        AvFrame(0.05f);
        EXPECT_EQ(AvMusicGetState().sinceChange < 1.0f, c.reset != 0)
            << c.victim << " " << c.source;
    }
}

}  // namespace AvMusicTest
