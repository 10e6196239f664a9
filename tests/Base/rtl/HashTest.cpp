/*
 * Tests a hash table that links entries through a node inside them, so it never owns or copies
 * them. Adding puts an entry in a bucket chosen by the low bits of its hash and at the end of one
 * list of all entries, which iteration follows. The bucket array doubles as chains grow, up to a
 * maximum. Removing an entry, destroying it or destroying the table undoes both links, after which
 * the entry can be added again.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "Base/rtl/Hash.h"

// Runs the statement in a child process, so the table in the test stays as it was.
#define EXPECT_FATAL(stmt) EXPECT_EXIT(stmt, ::testing::ExitedWithCode(1), "Assertion failed")

namespace {

struct Entry {
    u32 key;
    u32 pad[3];
    HashNode node;
};

using Table = THash<Entry>;

void Init(Table* t, u32 slots = 8) {
    // The table gets from a node back to its entry through this offset.
    t->Initialize(offsetof(Entry, node), slots);
}

// The predicate sees entries with the right hash and decides between keys that share it.
Entry* FindKey(const Table& t, u32 hash, u32 key) {
    return t.Find(hash, [key](const Entry* e) { return e->key == key; });
}

// The result is in the order of adding, whatever the buckets are.
std::vector<u32> Keys(const Table& t) {
    std::vector<u32> out;
    for (Entry* e : t)
        out.push_back(e->key);
    return out;
}

}  // namespace

TEST(Hash, InitialiseRoundsToPowerOfTwoAtLeastEight) {
    for (auto [asked, got] : std::vector<std::pair<u32, u32>>{{0, 8}, {5, 8}, {9, 16}, {64, 64}, {100, 128}}) {
        Table t;
        Init(&t, asked);
        EXPECT_EQ(t.SlotCount(), got) << asked;
    }
}

TEST(Hash, FindComparesHashThenKey) {
    Table t;
    Init(&t);
    std::vector<Entry> e(6);
    // Keys 1..3 share hash 7; keys 4..6 share hash 15 (same bucket as 7).
    for (u32 i = 0; i < 6; ++i) {
        e[i].key = i + 1;
        // With 8 buckets, 7 & 7 and 15 & 7 are both 7, so the two hashes share a chain and only
        // the stored hash tells them apart.
        t.Add(&e[i], i < 3 ? 7 : 15);
    }
    EXPECT_EQ(FindKey(t, 7, 2), &e[1]);
    EXPECT_EQ(FindKey(t, 15, 6), &e[5]);
    EXPECT_EQ(FindKey(t, 15, 2), nullptr);  // key exists, under another hash
    EXPECT_EQ(FindKey(t, 8, 1), nullptr);

    std::vector<u32> same;
    for (Entry* x = t.FindFirst(15); x; x = t.FindNext(x))
        same.push_back(x->key);
    EXPECT_EQ(same, (std::vector<u32>{4, 5, 6}));

    t.Remove(&e[4]);
    EXPECT_EQ(FindKey(t, 15, 5), nullptr);
    EXPECT_EQ(Keys(t), (std::vector<u32>{1, 2, 3, 4, 6}));
    t.Add(&e[4], 15);  // a removed entry goes back in as is
    EXPECT_EQ(FindKey(t, 15, 5), &e[4]);
    // Added again, the entry goes to the end of the list and not back to its old place.
    EXPECT_EQ(Keys(t), (std::vector<u32>{1, 2, 3, 4, 6, 5}));
}

TEST(Hash, DoublesOnlyWhenTheTargetBucketHoldsFour) {
    Table t;
    Init(&t);
    std::vector<Entry> e(6);
    for (u32 i = 0; i < 4; ++i) {
        e[i].key = i;
        // Four entries may share a bucket without growth; it takes a fifth for the same bucket to
        // double the array.
        t.Add(&e[i], i * 8);  // all in bucket 0 of 8
    }
    e[4].key = 4;
    t.Add(&e[4], 1);  // bucket 1 holds none: no growth
    EXPECT_EQ(t.SlotCount(), 8u);
    e[5].key = 5;
    t.Add(&e[5], 32);  // bucket 0 holds four: double first
    // With 16 buckets, hashes 0, 16 and 32 stay in bucket 0, while 8 and 24 move to bucket 8.
    EXPECT_EQ(t.SlotCount(), 16u);
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(FindKey(t, i == 4 ? 1 : (i == 5 ? 32 : i * 8), i), &e[i]);
    EXPECT_EQ(Keys(t), (std::vector<u32>{0, 1, 2, 3, 4, 5}));
}

TEST(Hash, StopsDoublingAtItsMaximum) {
    for (u32 max : {1024u, 16u}) {
        Table t;
        // The maximum is set before the table is initialised.
        t.SetMaxSlots(max);
        Init(&t);
        std::vector<Entry> e(200);
        // Every hash lands in bucket 0 whatever the bucket count.
        for (u32 i = 0; i < e.size(); ++i) {
            e[i].key = i;
            // The low 20 bits are zero, so doubling never splits the chain and would go on without
            // end but for the maximum.
            t.Add(&e[i], i << 20);
        }
        EXPECT_EQ(t.SlotCount(), max);
        for (u32 i = 0; i < e.size(); ++i)
            ASSERT_EQ(FindKey(t, i << 20, i), &e[i]);
    }
}

TEST(Hash, MatchesMapUnderRandomUse) {
    Table t;
    Init(&t);
    std::vector<Entry> pool(3000);
    std::map<u32, Entry*> oracle;
    std::mt19937 rng(7);
    // Multiplying by an odd number maps different keys to different 32-bit hashes.
    auto hashOf = [](u32 key) { return key * 2654435761u; };
    for (int step = 0; step < 20000; ++step) {
        u32 key = rng() % 3000;
        Entry* found = FindKey(t, hashOf(key), key);
        auto it = oracle.find(key);
        ASSERT_EQ(found, it == oracle.end() ? nullptr : it->second);
        // Each step toggles its key: present is removed, absent is added. So a key has at most one
        // entry, and about half of the 3000 are in the table once it settles.
        if (found) {
            t.Remove(found);
            oracle.erase(it);
        } else {
            pool[key].key = key;
            t.Add(&pool[key], hashOf(key));
            oracle[key] = &pool[key];
        }
    }
    EXPECT_LE(t.SlotCount(), 1024u);
    EXPECT_GE(t.SlotCount(), 128u);
}

TEST(Hash, SetSlotCountRelinksAndDestroyReleases) {
    Table t;
    Init(&t, 64);
    std::vector<Entry> e(20);
    for (u32 i = 0; i < 20; ++i) {
        e[i].key = i;
        t.Add(&e[i], i);
    }
    // A direct call may go below the 8 buckets that Initialize starts with; the entries have to be
    // linked anew into the two that remain.
    t.SetSlotCount(2);
    EXPECT_EQ(t.SlotCount(), 2u);
    for (u32 i = 0; i < 20; ++i)
        ASSERT_EQ(FindKey(t, i, i), &e[i]);
    EXPECT_EQ(Keys(t).size(), 20u);

    // Unlinks the entries without freeing them, since the vector owns them. Searching the
    // destroyed table must still return null.
    t.Destroy();
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(t.SlotCount(), 0u);
    EXPECT_EQ(t.FindFirst(3), nullptr);
    EXPECT_FALSE(e[3].node.entryLink.IsLinked());
    EXPECT_FALSE(e[3].node.bucketLink.IsLinked());

    Table other;
    Init(&other);
    // Works only because Destroy cleared both links of the entry.
    other.Add(&e[3], 3);
    EXPECT_EQ(FindKey(other, 3, 3), &e[3]);
}

TEST(Hash, EntryDestroyedInsideTableLeavesItConsistent) {
    Table t;
    Init(&t);
    Entry a{1, {}, {}};
    t.Add(&a, 1);
    {
        // Goes out of scope while still in the table; its node has to unlink itself from the
        // bucket and from the list of entries.
        Entry b{2, {}, {}};
        t.Add(&b, 1);
    }
    EXPECT_EQ(Keys(t), (std::vector<u32>{1}));
    EXPECT_EQ(FindKey(t, 1, 2), nullptr);
}

TEST(HashDeath, MisuseIsFatal) {
    Table t;
    Entry e{1, {}, {}};
    EXPECT_FATAL(t.Add(&e, 1));  // not initialised
    Init(&t);
    // A slot count has to be a power of two and at least 2.
    EXPECT_FATAL(t.SetSlotCount(12));
    EXPECT_FATAL(t.SetSlotCount(1));
    t.Add(&e, 1);
    EXPECT_FATAL(Init(&t));  // not empty
}
