// The character sheet's faction rows and experience bar.
#include <gtest/gtest.h>

#include <vector>

#include "Ui/MapGuildPanels/Character/AttribSheet.h"
#include "Ui/MapGuildPanels/Character/AttribTitle.h"

namespace {

// Over world 2 or not and the lifetime totals: the rows shown in list
// order (faction 2 first) with their position flags.
TEST(AttribSheet, FactionRowsShownAndMarked) {
    struct Case {
        const char* what;
        u32 world;
        u32 lifetime[ATTRIB_FACTIONS];
        std::vector<u32> flags;  // by list place: factions 2, 0, 1, 3
    } const cases[] = {
        {"no totals, other world: faction 2 alone, no divider", 1, {0, 0, 0, 0}, {3, 0, 0, 0}},
        {"world 2: all four", 2, {0, 0, 0, 0}, {1, 0, 0, 2}},
        {"faction 0's total alone", 1, {7, 0, 0, 0}, {1, 2, 0, 0}},
        {"faction 3's total alone", 1, {0, 0, 0, 9}, {1, 0, 0, 2}},
        {"factions 1 and 3", 1, {0, 4, 0, 9}, {1, 0, 0, 2}},
        {"faction 2's own total decides nothing", 1, {0, 0, 5, 0}, {3, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        u32 shown[ATTRIB_FACTIONS];
        // The result is indexed by faction number, not by place in the list: world 1 with lifetime
        // totals {0, 0, 0, 9} gives shown = {0, 0, 1, 1}.
        AttribFactionsShown(c.world, c.lifetime, shown);
        u32 inOrder[ATTRIB_FACTIONS];
        // The flags depend on which rows come before and after in the list, so the marks are put
        // in list order first: {0, 0, 1, 1} becomes {1, 0, 0, 1}, whose flags are 1 for the first
        // row and 2 for the last. A row that is both gets 3.
        for (u32 i = 0; i < ATTRIB_FACTIONS; ++i)
            inOrder[i] = shown[kAttribFactionOrder[i]];
        for (u32 i = 0; i < ATTRIB_FACTIONS; ++i)
            EXPECT_EQ(AttribPositionFlags(inOrder, ATTRIB_FACTIONS, i), c.flags[i]) << c.what << ", place " << i;
    }
    // The events run on by faction number, not by list place: faction 3 has 0x1000006A.
    for (u32 k = 0; k < ATTRIB_FACTIONS; ++k)
        EXPECT_EQ(kAttribFactions[k].maximumEvent, 0x10000067u + k);
}

TEST(AttribSheet, ExperienceBar) {
    struct Case {
        const char* what;
        u32 xp;
        // 64 bits wide, since a threshold can lie past the largest u32, as in the last case.
        u64 start, next;
        u32 maximum, value;
    } const cases[] = {
        {"inside the level", 2500, 2000, 4000, 2000, 500},
        {"at the level's start", 2000, 2000, 4000, 2000, 0},
        {"last level: full", 182600, 182600, ATTRIB_LAST_LEVEL, 1, 1},
        {"below the range: empty", 100, 2000, 4000, 2000, 0},
        {"past the range: full", 9000, 2000, 4000, 2000, 2000},
        {"an empty range", 50, 70, 70, 0, 0},
        {"a range wider than 32 bits: halved", 0xFFFFFFFFu, 0, 0x100000000ull, 0x80000000u, 0x7FFFFFFFu},
    };
    for (const Case& c : cases) {
        // The bar counts from the level's start: 2500 in 2000 to 4000 gives 500 of 2000. A span
        // that does not fit 32 bits is halved together with the value, so 0x100000000 becomes
        // 0x80000000 and the proportion stays.
        const AttribXpBar b = AttribExperienceBar(c.xp, c.start, c.next);
        EXPECT_EQ(b.maximum, c.maximum) << c.what;
        EXPECT_EQ(b.value, c.value) << c.what;
    }
}

TEST(AttribSheet, ProfessionsLine) {
    // The primary is the first argument and decides alone whether there is a line at all.
    EXPECT_EQ(AttribProfessionLineOf(1, 6), ATTRIB_PROF_BOTH);
    EXPECT_EQ(AttribProfessionLineOf(3, 0), ATTRIB_PROF_PRIMARY);
    EXPECT_EQ(AttribProfessionLineOf(0, 0), ATTRIB_PROF_NONE);
    EXPECT_EQ(AttribProfessionLineOf(0, 4), ATTRIB_PROF_NONE) << "a secondary without a primary";
}

}  // namespace
