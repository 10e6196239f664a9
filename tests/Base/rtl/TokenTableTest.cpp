/*
 * Checks the keyword table built by TokenTableInit: its slot count and mask, lookup of whole
 * strings, matching at a moving cursor, and the lists it refuses. The tests fill a table from
 * token pairs and then query that same table, so init has to come before any find or match.
 */
#include <gtest/gtest.h>

#include "Base/rtl/TokenTable.h"

TEST(TokenTable, SlotCounts) {
    const TokenPair pairs[] = {{u"a", 1}, {u"b", 2}, {u"c", 3}, {u"d", 4}, {u"e", 5}};
    // The slot count is the smallest power of two that is at least twice the token count: 3 tokens
    // need 6, so 8, and 5 need 10, so 16. A power of two lets slots - 1 serve as the mask.
    for (auto [count, slots] : {std::pair<u32, u32>{1, 2}, {3, 8}, {4, 8}, {5, 16}}) {
        TokenTable t;
        TokenTableInit(&t, count, pairs);
        EXPECT_EQ(t.slots.Count(), slots) << count;
        EXPECT_EQ(t.mask, slots - 1);
    }
}

TEST(TokenTable, WholeStringsAndCursorMatches) {
    const TokenPair pairs[] = {{u"say", 10}, {u"shout", 20}, {u"ab", 30}, {u"abc", 40}, {u"whisper", 50}};
    TokenTable t;
    TokenTableInit(&t, 5, pairs);
    EXPECT_EQ(t.minLength, 2u);
    struct Find {
        const char16_t* text;
        int found;
        i32 value;
    } finds[] = {{u"Say", 1, 10}, {u"SHOUT", 1, 20}, {u"sayx", 0, -1}, {u"sa", 0, -1}, {u"", 0, -1}, {u"abc", 1, 40}, {u"AB", 1, 30}};
    for (const Find& f : finds) {
        // The 99 shows that a miss writes -1 instead of leaving the value alone.
        i32 v = 99;
        EXPECT_EQ(TokenTableFind(&t, f.text, &v), f.found);
        EXPECT_EQ(v, f.value);
    }
    struct Match {
        const char16_t* text;
        i32 value;
        u32 advance;
    } matches[] = {
        {u"SAY hello", 10, 3},
        {u"shouting", 20, 5},  // nothing is required after the keyword
        {u"abcd", 30, 2},      // ab was listed first
        {u"s", -1, 0},         // shorter than the shortest keyword
        {u"xyz", -1, 0},
        {u"WhIsPeR!", 50, 7},
    };
    for (const Match& m : matches) {
        const char16_t* cursor = m.text;
        i32 v = 99;
        EXPECT_EQ(TokenTableMatch(&t, &cursor, &v), m.value >= 0 ? 1 : 0);
        EXPECT_EQ(v, m.value);
        // A miss has advance 0, so the cursor must stay where it was.
        EXPECT_EQ(cursor, m.text + m.advance);
    }
}

TEST(TokenTableDeath, BadLists) {
    const TokenPair empty[] = {{u"ok", 1}, {u"", 2}};
    TokenTable t;
    EXPECT_EXIT(TokenTableInit(&t, 0, empty), testing::ExitedWithCode(1), "count > 0");
    EXPECT_EXIT(TokenTableInit(&t, 2, empty), testing::ExitedWithCode(1), "token");
}
