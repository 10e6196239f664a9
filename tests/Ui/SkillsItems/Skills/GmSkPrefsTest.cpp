/*
 * Checks which value pairs, in which order, belong to each skill list preference key, and that an
 * unknown key gives a null table and a count of zero.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Ui/SkillsItems/Skills/GmSkPrefs.h"

namespace {

using Pairs = std::vector<std::pair<u32, u32>>;

Pairs Values(u32 key, u32* count) {
    const GmSkPrefPair* t = GmSkListPrefValues(key, count);
    Pairs out;
    // The null test lets an unknown key come back as an empty list.
    for (u32 i = 0; t && i < *count; ++i)
        out.emplace_back(t[i].a, t[i].b);
    return out;
}

TEST(SkillListPrefs, ValuesByKey) {
    const Pairs three = {{2, 2}, {0, 0}, {1, 1}};
    const Pairs eight = {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};
    const struct {
        u32 key;
        Pairs want;
    } rows[] = {{16, three}, {17, eight}, {18, three}, {0, {}}, {15, {}}, {19, {}}};
    for (const auto& r : rows) {
        // Starting at 99 proves that the call writes the count even when it finds nothing.
        u32 count = 99;
        EXPECT_EQ(Values(r.key, &count), r.want) << r.key;
        EXPECT_EQ(count, r.want.size()) << r.key;
    }
    u32 count = 99;
    EXPECT_EQ(GmSkListPrefValues(1, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

}  // namespace
