/*
 * Exercises a list of tagged values that keeps the order of insertion and allows a tag more than
 * once. Add returns the new value for the caller to fill, and Find and Remove take the first entry
 * with the tag.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/TagList.h"

TEST(TagList, AddFindRemoveInOrder) {
    TagList<std::string> tags;
    EXPECT_TRUE(tags.IsEmpty());
    *tags.Add(5) = "five";
    *tags.Add(2) = "two";
    *tags.Add(5) = "five again";
    for (u32 i = 100; i < 400; ++i)  // several blocks
        *tags.Add(i) = std::to_string(i);
    EXPECT_EQ(*tags.Find(5), "five");
    EXPECT_EQ(*tags.Find(399), "399");
    EXPECT_EQ(tags.Find(6), nullptr);

    EXPECT_TRUE(tags.Remove(5));
    EXPECT_EQ(*tags.Find(5), "five again");
    EXPECT_FALSE(tags.Remove(6));

    std::vector<u32> order;
    for (auto* n = tags.Head(); n && order.size() < 3; n = tags.Next(n))
        order.push_back(n->tag);
    // The first 5 is gone, and the second was added after 2.
    EXPECT_EQ(order, (std::vector<u32>{2, 5, 100}));

    // A removed node is reused for the next entry.
    std::string* before = tags.Find(2);
    EXPECT_TRUE(tags.Remove(2));
    EXPECT_EQ(tags.Add(7), before);
    // The reused node must start with a fresh value, not the old "two".
    EXPECT_TRUE(tags.Find(7)->empty());

    tags.Clear();
    EXPECT_TRUE(tags.IsEmpty());
    EXPECT_EQ(tags.Find(7), nullptr);
}
