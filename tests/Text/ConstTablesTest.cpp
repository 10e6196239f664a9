/*
 * Checks the accessors of the constant tables for their bounds, known values and search rules. The
 * death test expects an index past the end to stop the program with a message that names the
 * module. Later tests either read known rows or compare one accessor with another, so that these
 * checks hold for changed content too. Skill bar conflicts run on a small table held here, which
 * the checker reaches through a lookup function. The attribute test builds its index before it
 * walks it.
 */
#include "Text/ConstTables.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/rtl/Str.h"
#include "Text/Const.h"

namespace {

TEST(ConstTablesDeathTest, EveryAccessorChecksItsBound) {
    // Receives the counts some accessors hand back. The lambdas hold it by reference, so it has to
    // be declared before the table and outlive it; its value is not checked here.
    u32 n = 0;
    const struct {
        const char* module;
        u32 last;  // the last valid index; the next one is fatal
        // A std::function rather than a plain function pointer, because the lambdas that capture n
        // cannot convert to one.
        std::function<void(u32)> get;
    } cases[] = {
        {"ConstSkill", 3409, [](u32 i) { ConstSkillGet(i); }},
        {"ConstSkill", 18, [](u32 i) { ConstSkillEnergyCost(i); }},
        {"ConstSkill", 3409,
         [](u32 i) {
             // A bar of valid ids, so that the skill argument is the one index that can fail.
             const u32 bar[8] = {};
             ConstSkillBarConflicts(i, 0, bar);
         }},
        {"ConstSkill", 3409,
         [](u32 i) {
             // The index sits in slot 7 with a valid skill argument, so the bound check has to
             // reach the last slot of the bar as well.
             const u32 bar[8] = {0, 0, 0, 0, 0, 0, 0, i};
             ConstSkillBarConflicts(0, 0, bar);
         }},
        {"ConstMission", 876, [](u32 i) { ConstMissionGet(i); }},
        {"ConstMission", 5, [](u32 i) { ConstMissionTravelEntry(i); }},
        {"ConstMission", 5, [&n](u32 i) { ConstMissionContinentMaps(i, &n); }},
        {"ConstAttrib", 50, [](u32 i) { ConstAttributeProfession(i); }},
        {"ConstAttrib", 50, [](u32 i) { ConstAttributeName(i); }},
        {"ConstAttrib", 50, [](u32 i) { ConstAttributeDescription(i); }},
        {"ConstAttrib", 50, [](u32 i) { ConstAttributeIsPrimary(i); }},
        {"ConstTitle", 47, [](u32 i) { ConstTitleGet(i); }},
        {"ConstChar", 10, [](u32 i) { ConstProfessionName(i); }},
        {"ConstChar", 10, [](u32 i) { ConstProfessionAbbrev(i); }},
        {"ConstChar", 10, [](u32 i) { ConstProfessionLabel(i); }},
        {"ConstChar", 10, [](u32 i) { ConstProfessionChapter(i); }},
        {"ConstEffect", 2076, [](u32 i) { ConstEffectGet(i); }},
        {"ConstNpcBang", 7, [](u32 i) { ConstNpcBangGet(i); }},
        {"ConstAura", 43, [](u32 i) { ConstAuraGet(i); }},
        {"ConstCostume", 23, [](u32 i) { ConstCostumeKind(i); }},
        {"ConstCostume", 59, [](u32 i) { ConstCostumeKind2(i); }},
        {"ConstCostume", 23, [](u32 i) { ConstCostumeGridGet(i, 10, 3); }},
        {"ConstCostume", 10, [](u32 i) { ConstCostumeGridGet(1, i, 3); }},
        {"ConstCostume", 3, [](u32 i) { ConstCostumeGridGet(1, 10, i); }},
        {"ConstCostume", 59, [](u32 i) { ConstCostumeGrid2Get(i, 10); }},
        {"ConstCostume", 10, [](u32 i) { ConstCostumeGrid2Get(59, i); }},
        {"ConstCostume", 10, [](u32 i) { ConstCostumeFind(0, i); }},
        {"ConstCostume", 10, [](u32 i) { ConstCostumeFindRow(0, i); }},
        {"ConstGlow", 10, [](u32 i) { ConstGlowGet(i); }},
        {"ConstStreak", 11, [](u32 i) { ConstStreakGet(i); }},
        {"ConstFilePair", ConstFilePairCount() - 1, [](u32 i) { ConstFilePairGet(i); }},
        {"ConstComposite", ConstCompositeLayoutCount() - 1,
         [](u32 i) { ConstCompositeLayoutGet(i); }},
        {"ConstComposite", 19, [](u32 i) { ConstCompositeWord(i); }},
        {"ConstComposite", 5, [](u32 i) { ConstCompositePair(i); }},
        {"ConstComposite", 5, [](u32 i) { ConstCompositeWord2(i); }},
        {"ConstComposite", 10, [&n](u32 i) { ConstCompositeParts(i, 1, 5, 7, &n); }},
        {"ConstComposite", 1, [&n](u32 i) { ConstCompositeParts(10, i, 5, 7, &n); }},
        {"ConstComposite", 5, [&n](u32 i) { ConstCompositeParts(10, 1, i, 7, &n); }},
        {"ConstComposite", 7, [&n](u32 i) { ConstCompositeParts(10, 1, 5, i, &n); }},
        {"ConstTextFixup", 58, [](u32 i) { ConstTextFixupGet(i); }},
        {"ConstManifest", 2, [&n](u32 i) { ConstManifestGet(i, &n); }},
    };
    // The last valid index runs in this process and must return: 3409 passes, while 3410 has to
    // die. EXPECT_DEATH runs its call in a child process, so the loop goes on afterwards. The
    // escaped parenthesis in the pattern ends the module name, which keeps a longer name from
    // matching.
    for (const auto& c : cases) {
        c.get(c.last);
        EXPECT_DEATH(c.get(c.last + 1), std::string("File: ") + c.module + "\\(")
            << c.module << " " << c.last;
    }
    // The bounds come from a generator that checked the content.
    EXPECT_EQ(ConstSkillGet(3409)->id, 3409u);
    // The last row's id equals its index, so rows cannot have shifted against their ids by the end
    // of the table.
    EXPECT_EQ(ConstTitleGet(47)->id, 47u);
}

TEST(ConstTables, FixedValues) {
    // Codes 0 to 10 stand for themselves, 11 to 17 step from 15 up to 200, and 18 gives -1, which
    // is why the result is signed.
    const i32 energy[19] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, -1};
    for (u32 i = 0; i < 19; ++i)
        EXPECT_EQ(ConstSkillEnergyCost(i), energy[i]);
    // Professions 0 to 6 give 0, 7 and 8 give 2, and 9 and 10 give 3. No profession gives 1.
    for (u32 p = 0; p < 11; ++p)
        EXPECT_EQ(ConstProfessionChapter(p), p <= 6 ? 0u : p <= 8 ? 2u : 3u) << p;
    EXPECT_EQ(ConstGlowGet(6)->colour, 0xE987A7u);
    EXPECT_EQ(ConstStreakGet(0)->segments, 0u);
    EXPECT_EQ(ConstStreakGet(9)->width, 1.5f);
    EXPECT_EQ(ConstStreakGet(11)->colour, 0x807878FEu);
    // Each map listed for a continent must name that continent in its own record. The lists add up
    // to 877, the number of mission rows, as the last valid index is 876.
    u32 total = 0, n = 0;
    for (u32 c = 0; c < 6; ++c) {
        const u32* maps = ConstMissionContinentMaps(c, &n);
        for (u32 i = 0; i < n; ++i)
            EXPECT_EQ(ConstMissionGet(maps[i])->continent, c);
        total += n;
    }
    EXPECT_EQ(total, 877u);
    // 877 is one past the last mission row, so this entry must not be passed to ConstMissionGet,
    // which is fatal there.
    EXPECT_EQ(ConstMissionTravelEntry(5)->maps[2], 877u);
    EXPECT_EQ(ConstMapUsesSkillSet(796) + ConstMapUsesSkillSet(823) + ConstMapUsesSkillSet(836),
              3u);
    // 822 and 837 lie just outside the ids 823 and 836 accepted above, which pins both edges of
    // that range.
    EXPECT_EQ(ConstMapUsesSkillSet(822) + ConstMapUsesSkillSet(837), 0u);
    EXPECT_EQ(ConstMapIsSpecialGroup(721) + ConstMapIsSpecialGroup(725), 2u);
    // 720 and 726 are the neighbours of 721 and 725, so an edge that is off by one shows here.
    EXPECT_EQ(ConstMapIsSpecialGroup(720) + ConstMapIsSpecialGroup(726), 0u);
    EXPECT_EQ(ConstSkillIsTypeGroup(15), 1u);
    EXPECT_EQ(ConstSkillIsTypeGroup(14), 0u);
    EXPECT_EQ(ConstManifestSize(), 379376u);
    // The source {1, 2, 3, 4} overlaps a destination one word higher. A copy from the front would
    // overwrite words before reading them and leave 1 in words[4]; the expected 4 demands the
    // behaviour of memmove.
    u32 words[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(ConstMoveWords(words + 1, words, 4), 3u);
    EXPECT_EQ(words[4], 4u);
}

TEST(ConstTables, SkillScale) {
    // The value runs in a straight line from low at rank 0 to high at rank 15 and carries on
    // beyond. Rank 7 from 10 to 40 gives 10 + 30 * 7 / 15 = 24, and rank 20 gives 10 + 40 = 50.
    // Rank 1 from 0 to 7 is 7 / 15, which rounds to 0.
    const struct {
        u32 rank;
        i32 low, high;
        u32 want;
    } cases[] = {
        {0, 10, 40, 10}, {15, 10, 40, 40}, {7, 10, 40, 24},   // 10 + 14
        {15, 40, 10, 10}, {5, 40, 10, 30},                     // downwards
        {15, 5, -20, 0}, {0, -3, 10, 0},                       // negative gives 0
        {20, 10, 40, 50}, {16, 0, 15, 16},                     // beyond 15
        {1, 0, 15, 1}, {1, 0, 7, 0}, {3, 0, 5, 1},             // rounding to nearest
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConstSkillScale(c.rank, c.low, c.high), c.want)
            << c.rank << " " << c.low << " " << c.high;
}

// A skill table of our own, so the cases do not hang on the content.
ConstSkillRecord g_test[8];
// Stands in for ConstSkillGet as the lookup of ConstSkillBarConflictsWith. It does not check the
// id, so the bars below may hold ids 0 to 7 only.
const ConstSkillRecord* TestSkill(u32 id) {
    return &g_test[id];
}

TEST(ConstTables, BarConflicts) {
    // Clears what an earlier run left. Title track 48 is one past the last title index, 47, so a
    // record belongs to no title until it is given one.
    for (u32 i = 0; i < 8; ++i) {
        g_test[i] = {};
        g_test[i].id = i;
        g_test[i].titleTrack = 48;
    }
    g_test[1].flags = SKILL_FLAG_LIMITED;
    g_test[2].flags = SKILL_FLAG_LIMITED;
    g_test[3].flags = SKILL_FLAG_LIMITED;
    g_test[4].flags = SKILL_FLAG_LIMITED;
    g_test[5].flags = SKILL_FLAG_ELITE;
    g_test[6].flags = SKILL_FLAG_ELITE | SKILL_FLAG_REPEATABLE;
    g_test[7].titleTrack = 5;
    g_test[0].titleTrack = 6;

    // Three other limited skills: the third in walking order (7 down to 0).
    const u32 bar[8] = {2, 3, 0, 0, 0, 0, 0, 1};
    // Bit k of the result stands for slot k. The walk meets skill 1 in slot 7, skill 3 in slot 1
    // and then skill 2 in slot 0, the third one, hence bit 0.
    EXPECT_EQ(ConstSkillBarConflictsWith(4, 2, bar, TestSkill), 0x01u);
    // Filling one of their own slots: that slot does not count.
    EXPECT_EQ(ConstSkillBarConflictsWith(4, 7, bar, TestSkill), 0x00u);
    // The same skill again, without the repeat flag, even in its own slot.
    EXPECT_EQ(ConstSkillBarConflictsWith(1, 7, bar, TestSkill), 0x80u);
    const u32 elites[8] = {5, 6, 6, 0, 0, 0, 0, 0};
    // Slot 1 is being replaced and skill 6 may repeat, so it does not count. Slots 0 and 2 hold
    // elites, and the repeat flag does not excuse the second skill 6: bits 0 and 2 make 0x05.
    EXPECT_EQ(ConstSkillBarConflictsWith(6, 1, elites, TestSkill), 0x05u);
    // Skill 5 lacks the repeat flag, so its own slot adds bit 0 to bits 1 and 2 of the other
    // elites.
    EXPECT_EQ(ConstSkillBarConflictsWith(5, 0, elites, TestSkill), 0x07u);
    // Title tracks 5 and 6, either way round.
    g_test[0].titleTrack = 6;
    const u32 titles[8] = {7, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(ConstSkillBarConflictsWith(0, 3, titles, TestSkill), 0x01u);
    // Skill 7 has track 5 and slots 0 to 6 hold skill 0 with track 6, which sets seven bits, 0x7F.
    // Slot 7 is the one being filled.
    const u32 titles2[8] = {0, 0, 0, 0, 0, 0, 0, 2};
    EXPECT_EQ(ConstSkillBarConflictsWith(7, 7, titles2, TestSkill), 0x7Fu);
}

TEST(ConstTables, AttributesOfAProfession) {
    // Has to come before the walks below, which read the attributes by profession.
    ConstAttributeIndexBuild();
    // Collects a profession's attributes in the order the walk returns them. The cursor starts at
    // 0 and is moved on by the call; 51, one past the last attribute, ends the walk.
    auto of = [](u32 profession) {
        std::vector<u32> out;
        u32 cursor = 0;
        for (u32 a; (a = ConstAttributeNextOfProfession(profession, &cursor)) != 51;)
            out.push_back(a);
        return out;
    };
    // Profession 11 has a list although the profession accessors stop at 10. Its attributes are
    // not one block: 28 is followed by 45.
    EXPECT_EQ(of(11), (std::vector<u32>{26, 27, 28, 45, 46, 47, 48, 49, 50}));
    EXPECT_TRUE(of(0).empty());
    EXPECT_TRUE(of(12).empty());
    u32 primaries = 0;
    // Each of the professions 1 to 10 must own exactly one primary attribute, and the walk must
    // agree with ConstAttributeProfession.
    for (u32 p = 1; p <= 10; ++p) {
        u32 n = 0;
        for (u32 a : of(p)) {
            EXPECT_EQ(ConstAttributeProfession(a), p);
            n += ConstAttributeIsPrimary(a);
        }
        EXPECT_EQ(n, 1u) << "profession " << p;
        primaries += n;
    }
    EXPECT_EQ(primaries, 10u);
}

TEST(ConstTables, CostumeSearchFindsTheLowestRow) {
    // Whatever the content: every cell's key is found at its row or above,
    // and the row found holds it.
    for (u32 c = 0; c < CONST_COSTUME_COLUMNS; ++c) {
        // Rows count from 1, since the search answers 0 for a key it does not find.
        for (u32 r = 1; r <= CONST_COSTUME2_ROWS; ++r) {
            const u32 key = ConstCostumeGrid2Get(r, c);
            const u32 found = ConstCostumeFind(key, c);
            ASSERT_GE(found, 1u);
            EXPECT_LE(found, r);
            EXPECT_EQ(ConstCostumeGrid2Get(found, c), key);
            // A key may stand in several rows of a column, so no row below the one found may hold
            // it.
            for (u32 below = 1; below < found; ++below)
                EXPECT_NE(ConstCostumeGrid2Get(below, c), key);
        }
        for (u32 r = 1; r <= CONST_COSTUME_ROWS; ++r) {
            // The first grid is searched by its cells with third index 0, and here just the range
            // of the answer is checked.
            const u32 found = ConstCostumeFindRow(ConstCostumeGridGet(r, c, 0), c);
            EXPECT_TRUE(found >= 1 && found <= r);
        }
    }
    EXPECT_EQ(ConstCostumeFind(0xFFFFFFFF, 3), 0u);
    EXPECT_EQ(ConstCostumeFindRow(0xFFFFFFFF, 3), 0u);
    // The demo rows 3 and 7 share a key: the lower one wins.
    if (ConstCostumeGrid2Get(3, 3) == 0x5000 && ConstCostumeGrid2Get(7, 3) == 0x5000) {
        // Runs just when both cells hold the key, so other content does not fail the test.
        EXPECT_EQ(ConstCostumeFind(0x5000, 3), 3u);
    }
}

TEST(ConstTables, CompositeRuns) {
    // The loops cover the full index ranges of the death test, 11 * 2 * 6 * 8 = 1056 combinations,
    // and none may come back null.
    u32 n = 0;
    for (u32 m = 0; m < 11; ++m)
        for (u32 s = 0; s < 2; ++s)
            for (u32 p = 0; p < 6; ++p)
                for (u32 c = 0; c < 8; ++c)
                    EXPECT_NE(ConstCompositeParts(m, s, p, c, &n), nullptr);
    for (u32 i = 0; i < ConstCompositeLayoutCount(); ++i) {
        const ConstCompositeLayout* l = ConstCompositeLayoutGet(i);
        // A rectangle must end within its own layout's width and within a height of 512 that is
        // common to the layouts.
        for (u32 r = 0; r < l->rectCount; ++r) {
            EXPECT_LE(l->rects[r].right, l->width);
            EXPECT_LE(l->rects[r].bottom, 512u);
        }
    }
}

// Gives the hash by which the fixup rules are sorted and looked up.
u32 Hash(const char16_t* name) {
    return StrHashIW(name);
}

TEST(ConstTables, FixupFindWildcards) {
    // Sorted by unsigned hash.
    for (u32 i = 1; i < ConstTextFixupCount(); ++i)
        EXPECT_LE(ConstTextFixupGet(i - 1)->hash, ConstTextFixupGet(i)->hash);
    // "s" exists for English, French, German and Spanish, position 0.
    const u32 s = Hash(u"s");
    EXPECT_EQ(ConstTextFixupFind(s, 3, 0)->language, 3u);
    EXPECT_EQ(ConstTextFixupFind(s, 3, 2)->language, 3u);  // asked anywhere
    EXPECT_EQ(ConstTextFixupFind(s, 3, 1), nullptr);      // not after a separator
    EXPECT_EQ(ConstTextFixupFind(s, 4, 0), nullptr);      // no Italian "s"
    // An asked language of 18 takes the first rule of any language.
    const TextFixupTag* any = ConstTextFixupFind(s, 18, 0);
    // Stops the test here, since the next line reads through the pointer.
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(any->hash, s);
    // A rule of language 18 answers every language.
    for (u32 lang : {0u, 1u, 5u})
        EXPECT_EQ(ConstTextFixupFind(Hash(u"sep"), lang, 0)->language, 18u);
    // Position: a marker stands after a separator (1) only.
    EXPECT_EQ(ConstTextFixupFind(Hash(u"proper"), 0, 1)->tagClass, 4u);
    EXPECT_EQ(ConstTextFixupFind(Hash(u"proper"), 0, 0), nullptr);
    EXPECT_EQ(ConstTextFixupFind(Hash(u"proper"), 0, 2)->tagClass, 4u);
    // Wildcards for both language and position still do not make an unknown name match.
    EXPECT_EQ(ConstTextFixupFind(Hash(u"nothing"), 18, 2), nullptr);
}

}  // namespace
