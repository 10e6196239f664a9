/*
 * Tests a team table, addressed by index and searched by key, and an array of score entries with
 * time limits. A table is set up with MsnTeamInit and released with MsnTeamDestroy, and the score
 * array is emptied with MsnScoreFreeAll. No clock is set for the timed entries, so a running one
 * is checked against a range and a paused one against an exact value.
 */
#include "Text/MsnTeam.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Makes a string object, so that comparisons look at the text and not at the pointers.
std::u16string S(const char16_t* s) {
    return s;
}

TEST(MsnTeam, IndexAndKeyLookups) {
    MsnTeam t;
    MsnTeamInit(&t);
    MsnTeamEntry* a = MsnTeamAdd(&t, 3, 0xAA, MSN_TEAM_HAS_SCORE_A, 1, MSN_TEAM_DEFAULT_REF2, u"Red");
    MsnTeamEntry* b = MsnTeamAdd(&t, 1, 0xBB, 0, 2, 5, u"A name far longer than twenty units");
    MsnTeamEntry* c = MsnTeamAdd(&t, 7, 0xAA, 0, 3, 5, nullptr);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(t.count, 3u);
    EXPECT_EQ(MsnTeamGet(&t, 3), a);
    EXPECT_EQ(MsnTeamGet(&t, 2), nullptr);
    EXPECT_EQ(MsnTeamGet(&t, 100), nullptr);
    EXPECT_EQ(S(b->name), u"A name far longer t");  // cut, terminated
    EXPECT_EQ(S(c->name), u"");
    EXPECT_EQ(MsnTeamFind(&t, 0xAA, 0), a);
    // The last argument counts matches from 0: key 0xAA is held by indexes 3 and 7, so 1 gives the
    // entry at 7 and 2 finds nothing.
    EXPECT_EQ(MsnTeamFind(&t, 0xAA, 1), c);
    EXPECT_EQ(MsnTeamFind(&t, 0xAA, 2), nullptr);
    EXPECT_EQ(MsnTeamFind(&t, 0xBB, 1), nullptr);
    EXPECT_EQ(MsnTeamFind(&t, 0xCC, 0), nullptr);

    MsnTeamSetScoreA(&t, 3, 10, 20, u"twenty-one characters");
    EXPECT_EQ(a->scoreA->value2, 20u);
    EXPECT_EQ(S(a->scoreA->text), u"twenty-one characte");

    // Server indices near 2^32 are refused, not grown into.
    EXPECT_EQ(MsnTeamAdd(&t, 0xFFFFFFF0u, 1, 0, 0, 0, u"x"), nullptr);
    EXPECT_EQ(MsnTeamAdd(&t, MSN_TEAM_MAX_INDEX + 1, 1, 0, 0, 0, u"x"), nullptr);
    EXPECT_NE(MsnTeamAdd(&t, MSN_TEAM_MAX_INDEX, 1, 0, 0, 0, u"x"), nullptr);

    MsnTeamClear(&t);
    EXPECT_EQ(t.count, 0u);
    EXPECT_EQ(MsnTeamFind(&t, 0xAA, 0), nullptr);
    // Adding at a taken index is fatal, so this also shows that the clear has freed index 3.
    EXPECT_NE(MsnTeamAdd(&t, 3, 0xAA, 0, 0, 0, u"again"), nullptr);
    MsnTeamDestroy(&t);
}

TEST(MsnTeam, ScoreRecordsNeedTheirFlag) {
    MsnTeam t;
    MsnTeamInit(&t);
    MsnTeamAdd(&t, 0, 1, MSN_TEAM_HAS_SCORE_B, 0, 0, u"Blue");
    u8 data[MSN_SCORE_B_BYTES];
    for (u32 i = 0; i < sizeof data; ++i)
        data[i] = u8(i);
    MsnTeamSetScoreB(&t, 0, 1, 2, data, u"text", u"TAGLONG");
    const MsnTeamScoreB* s = MsnTeamGet(&t, 0)->scoreB;
    EXPECT_EQ(s->data[27], 27);
    EXPECT_EQ(S(s->tag), u"TAGL");
    // Entry 0 has the flag for score B only, and index 5 has no entry, so both calls must die.
    EXPECT_DEATH(MsnTeamSetScoreA(&t, 0, 1, 2, u"x"), "MsnTeam");
    EXPECT_DEATH(MsnTeamSetScoreA(&t, 5, 1, 2, u"x"), "MsnTeam");
    EXPECT_DEATH(MsnTeamAdd(&t, 0, 2, 0, 0, 0, u"dup"), "MsnTeam");
    MsnTeamDestroy(&t);
}

TEST(MsnTeam, TeamChatMaps) {
    // Map type 6 passes with instance 1 but not with instance 0, even with flag 0x40000 set. That
    // flag lets type 0 pass with instance 1.
    struct Case {
        i32 region;
        u32 instance, mapType, flags;
        int want;
    } cases[] = {{0, 0, 4, 0, 1}, {-2, 0, 0, 0, 1},      {0, 1, 6, 0, 1}, {0, 1, 0, 0x40000, 1},
                 {0, 0, 6, 0x40000, 0}, {0, 1, 5, 0, 0}, {1, 2, 3, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(MsnTeamTest(c.region, c.instance, c.mapType, c.flags), c.want)
            << c.region << " " << c.instance << " " << c.mapType;
}

TEST(MsnScore, TimedEntries) {
    MsnScoreArray a;
    MsnScoreEntry e{};
    e.flags = MSN_SCORE_TIMED;
    e.limit = 60000;
    char16_t text[] = u"Flags held";
    e.text1 = text;
    ASSERT_TRUE(MsnScoreSet(&a, 2, e));
    text[0] = u'X';  // the entry keeps its own copy
    EXPECT_EQ(S(a[2]->text1), u"Flags held");
    EXPECT_EQ(a[0], nullptr);
    EXPECT_TRUE(a[2]->flags & MSN_SCORE_RUNNING);
    EXPECT_GT(MsnScoreRemaining(&a, 2), 50000u);

    // The remaining time must stop at 0, since 60000 - 70000 would wrap to a huge unsigned number.
    MsnScorePause(&a, 2, 70000);  // past the limit
    EXPECT_EQ(MsnScoreRemaining(&a, 2), 0u);
    MsnScorePause(&a, 2, 5000);  // not running: ignored
    EXPECT_EQ(MsnScoreRemaining(&a, 2), 0u);

    // Setting the entry again replaces the used-up one and starts it afresh, so a pause at 5000
    // leaves 60000 - 5000 = 55000.
    ASSERT_TRUE(MsnScoreSet(&a, 2, e));
    MsnScorePause(&a, 2, 5000);
    EXPECT_EQ(MsnScoreRemaining(&a, 2), 55000u);
    u32 elapsed = 0;
    MsnScoreResume(&a, 2, &elapsed);
    EXPECT_EQ(elapsed, 5000u);
    MsnScoreResume(&a, 2, &elapsed);  // running: reports, goes on from 5000
    EXPECT_GE(elapsed, 5000u);
    EXPECT_LT(elapsed, 15000u);
    u32 left = MsnScoreRemaining(&a, 2);
    EXPECT_LE(left, 55000u);
    EXPECT_GT(left, 45000u);

    // This index would need a count of 0xFFFFFFFF + 1, which is 0 in 32 bits. The refusal leaves
    // the count at 3, for indexes 0 to 2.
    EXPECT_FALSE(MsnScoreSet(&a, 0xFFFFFFFFu, e));
    EXPECT_EQ(a.Count(), 3u);
    MsnScoreRemove(&a, 2);
    EXPECT_EQ(a[2], nullptr);
    EXPECT_EQ(MsnScoreRemaining(&a, 2), 0u);
    MsnScoreFreeAll(&a);
}

}  // namespace
