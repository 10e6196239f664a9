/*
 * Fills B-trees, takes items out again and compares what remains with standard containers.
 * CheckTree walks the nodes directly to verify structure, while WalkDown reads the items through
 * the iterator, greatest first, so the links and the iteration are tested apart. The comparators
 * take untyped item pointers, as a tree is told only the item size and a compare function. An open
 * iterator is counted in the tree, and inserting, removing or clearing is fatal while that count
 * is above zero.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "Base/rtl/BTree.h"

namespace {

struct Extent {
    // Must sort exactly as BySize does, size first and offset to separate equal sizes.
    // AgreesWithStdSet compares a std::set in this order with the tree item by item.
    u32 offset;
    u32 size;
    bool operator<(const Extent& o) const { return size != o.size ? size < o.size : offset < o.offset; }
};

// Compares instead of subtracting, because a u32 difference wraps: 0 - 0xFFFFFFFF gives 1, which
// would claim that 0 is the greater.
int Cmp3(u32 a, u32 b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}
int BySize(const void* a, const void* b) {
    auto x = static_cast<const Extent*>(a), y = static_cast<const Extent*>(b);
    return x->size != y->size ? Cmp3(x->size, y->size) : Cmp3(x->offset, y->offset);
}
// Ignores the size, so a key with only its offset filled in finds the extent at that offset.
int ByOffset(const void* a, const void* b) {
    return Cmp3(static_cast<const Extent*>(a)->offset, static_cast<const Extent*>(b)->offset);
}
int IntCmp(const void* a, const void* b) {
    return Cmp3(*static_cast<const u32*>(a), *static_cast<const u32*>(b));
}

// Checks order, fill and equal leaf depth; returns the number of items.
size_t CheckNode(const BTree& t, const BTreeNode* n, u32 level, u32* leafLevel, const void* lo, const void* hi) {
    bool root = n == t.root;
    EXPECT_LE(n->count, BTREE_MAX_ITEMS);
    // Only the root may fall below the minimum fill, since splitting a full root leaves a new one
    // with a single item.
    EXPECT_GE(n->count, root ? 1u : BTREE_MIN_ITEMS);
    size_t items = n->count;
    for (u32 i = 0; i < n->count; ++i) {
        if (i > 0) {
            EXPECT_LE(t.compare(n->item[i - 1], n->item[i]), 0);
        }
        // lo and hi are the parent's items on either side of this subtree, null at the outer
        // edges. The bounds are inclusive because equal items may lie on both sides of a
        // separator.
        if (lo) {
            EXPECT_LE(t.compare(lo, n->item[i]), 0);
        }
        if (hi) {
            EXPECT_LE(t.compare(n->item[i], hi), 0);
        }
    }
    // A null first child marks a leaf, and then the other child slots up to count must be null as
    // well.
    if (!n->child[0]) {
        // Zero means that no leaf was reached yet, which works because levels count from 1. The
        // first leaf sets the depth that the later ones must match.
        if (*leafLevel == 0)
            *leafLevel = level;
        EXPECT_EQ(*leafLevel, level);
        for (u32 i = 0; i <= n->count; ++i)
            EXPECT_EQ(n->child[i], nullptr);
        return items;
    }
    // A node with n items has n + 1 children. With two items the children get the ranges lo to
    // item 0, item 0 to item 1, and item 1 to hi.
    for (u32 i = 0; i <= n->count; ++i) {
        EXPECT_NE(n->child[i], nullptr);
        items += CheckNode(t, n->child[i], level + 1, leafLevel, i ? n->item[i - 1] : lo, i < n->count ? n->item[i] : hi);
    }
    return items;
}

size_t CheckTree(const BTree& t) {
    if (!t.root) {
        EXPECT_EQ(t.height, 0u);
        return 0;
    }
    u32 leafLevel = 0;
    // The root is level 1, so the leaf level found must equal the tree's height.
    size_t n = CheckNode(t, t.root, 1, &leafLevel, nullptr, nullptr);
    EXPECT_EQ(leafLevel, t.height);
    return n;
}

template <class T>
std::vector<T> WalkDown(BTree* t) {
    std::vector<T> out;
    BTreeIter it;
    for (void* p = BTreeIterBegin(&it, t); p; p = BTreeIterNext(&it))
        out.push_back(*static_cast<T*>(p));
    // Running to the null at the end detaches the iterator by itself; no BTreeIterEnd is needed
    // after a full walk.
    EXPECT_EQ(t->iterators, 0u);
    return out;
}

// Best fit: smallest extent whose size is at least the key's size.
int BestFit(const void* key, const void* item, void* data) {
    auto k = static_cast<const Extent*>(key), x = static_cast<const Extent*>(item);
    if (x->size >= k->size) {
        auto best = static_cast<const Extent**>(data);
        if (!*best || BySize(x, *best) < 0)
            *best = x;
        // This one fits, so only smaller items can improve on it. When looking for 10, meeting 12
        // records it and rules out 20, while 8 would send the search up again.
        return -1;
    }
    return 1;
}

}  // namespace

TEST(BTree, SeventeenItemsSplitTheRoot) {
    BTree t;
    BTreeInit(&t, IntCmp, 4);
    // The same variable is passed each time, so this relies on the tree copying the item.
    for (u32 v = 1; v <= 16; ++v)
        BTreeInsert(&t, &v);
    EXPECT_EQ(t.height, 1u);
    u32 v = 17;
    // One more than a node holds: the middle item 9 moves up into a new root, with 1 to 8 on its
    // left and 10 to 17 on its right.
    BTreeInsert(&t, &v);
    ASSERT_EQ(t.height, 2u);
    EXPECT_EQ(t.root->count, 1u);
    EXPECT_EQ(*static_cast<u32*>(t.root->item[0]), 9u);
    EXPECT_EQ(t.root->child[0]->count, 8u);
    EXPECT_EQ(t.root->child[1]->count, 8u);
    EXPECT_EQ(CheckTree(t), 17u);

    // Down to 7 in a leaf: it merges back into a single root.
    v = 1;
    EXPECT_TRUE(BTreeRemove(&t, &v));
    // The 7 items left, the separator 9 and the 8 items on the right make 16, which just fits one
    // node.
    EXPECT_EQ(t.height, 1u);
    EXPECT_EQ(CheckTree(t), 16u);
    EXPECT_FALSE(BTreeRemove(&t, &v));
    for (u32 k = 2; k <= 17; ++k)
        EXPECT_TRUE(BTreeRemove(&t, &k));
    EXPECT_EQ(t.root, nullptr);
    EXPECT_EQ(t.height, 0u);
    BTreeDestroy(&t);
}

TEST(BTree, IteratorAndSearch) {
    BTree t;
    BTreeInit(&t, IntCmp, 4);
    BTreeIter it;
    // Beginning on an empty tree yields null and must not leave the iterator counted.
    EXPECT_EQ(BTreeIterBegin(&it, &t), nullptr);
    EXPECT_EQ(t.iterators, 0u);
    for (u32 v : {2u, 3u, 1u})
        BTreeInsert(&t, &v);
    EXPECT_EQ(WalkDown<u32>(&t), (std::vector<u32>{3, 2, 1}));

    u32 key = 2;
    EXPECT_EQ(*static_cast<u32*>(BTreeFind(&t, &key, nullptr, nullptr)), 2u);
    key = 7;
    EXPECT_EQ(BTreeFind(&t, &key, nullptr, nullptr), nullptr);
    // Always right: ends in the rightmost leaf without a result.
    u32 asked = 0;
    auto right = [](const void*, const void*, void* data) {
        ++*static_cast<u32*>(data);
        return 1;
    };
    EXPECT_EQ(BTreeFind(&t, &key, right, &asked), nullptr);
    EXPECT_EQ(asked, 2u);  // the first item, then the last one

    // An iterator that is ended early detaches too.
    EXPECT_NE(BTreeIterBegin(&it, &t), nullptr);
    BTreeIterEnd(&it);
    // Ending twice must leave the count at zero.
    BTreeIterEnd(&it);
    EXPECT_EQ(t.iterators, 0u);
    BTreeDestroy(&t);
}

TEST(BTreeDeath, ChangingWhileIteratingIsFatal) {
    BTree t;
    BTreeInit(&t, IntCmp, 4);
    u32 v = 5;
    BTreeInsert(&t, &v);
    BTreeIter it;
    BTreeIterBegin(&it, &t);
    // EXPECT_EXIT runs its statement in a child process, so the item and the open iterator are
    // still there for the next two checks.
    EXPECT_EXIT(BTreeRemove(&t, &v), testing::ExitedWithCode(1), "iterators");
    EXPECT_EXIT(BTreeInsert(&t, &v), testing::ExitedWithCode(1), "iterators");
    EXPECT_EXIT(BTreeClear(&t), testing::ExitedWithCode(1), "iterators");
    BTreeIterEnd(&it);
    BTreeDestroy(&t);
}

// Both free-extent indexes against std::set, under random inserts, removes,
// best-fit searches and full walks.
TEST(BTree, AgreesWithStdSet) {
    std::minstd_rand rng(7);
    BTree bySize, byOffset;
    BTreeInit(&bySize, BySize, sizeof(Extent));
    BTreeInit(&byOffset, ByOffset, sizeof(Extent));
    std::set<Extent> sizes;
    std::set<u32> offsets;
    std::vector<Extent> live;
    for (int round = 0; round < 60000; ++round) {
        // Grow for the first half, then shrink, so every depth is crossed twice.
        bool grow = live.empty() || rng() % 100 < (round < 30000 ? 70u : 30u);
        if (grow) {
            Extent e{u32(rng() % 2000000), u32(1 + rng() % 64)};
            // Offsets are kept unique, otherwise removing by offset alone could take a different
            // extent from the one removed in bySize.
            if (!offsets.insert(e.offset).second)
                continue;
            sizes.insert(e);
            live.push_back(e);
            BTreeInsert(&bySize, &e);
            BTreeInsert(&byOffset, &e);
        } else {
            size_t i = rng() % live.size();
            Extent e = live[i];
            // Moving the last element into the gap removes in constant time; the order of live
            // does not matter.
            live[i] = live.back();
            live.pop_back();
            sizes.erase(e);
            offsets.erase(e.offset);
            Extent key{e.offset, 0};  // the offset index needs only the offset
            ASSERT_TRUE(BTreeRemove(&bySize, &e));
            ASSERT_TRUE(BTreeRemove(&byOffset, &key));
        }
        if (round % 97 == 0) {
            // Sizes go up to 64 but requests up to 70, so some searches must find nothing.
            Extent want{0, u32(1 + rng() % 70)};
            const Extent* best = nullptr;
            EXPECT_EQ(BTreeFind(&bySize, &want, BestFit, &best), nullptr);
            // Offset 0 sorts before or level with every extent of that size, so this lands on the
            // lowest offset of the smallest size that fits, the same tie rule as BestFit.
            auto it = sizes.lower_bound(Extent{0, want.size});
            if (it == sizes.end())
                EXPECT_EQ(best, nullptr);
            else
                ASSERT_TRUE(best && best->offset == it->offset && best->size == it->size);
        }
        if (round % 2999 == 0 || round == 59999) {
            ASSERT_EQ(CheckTree(bySize), sizes.size());
            ASSERT_EQ(CheckTree(byOffset), offsets.size());
            std::vector<Extent> a = WalkDown<Extent>(&bySize);
            // The set is read backwards because the tree's walk starts at the greatest item.
            std::vector<Extent> want(sizes.rbegin(), sizes.rend());
            ASSERT_EQ(a.size(), want.size());
            for (size_t k = 0; k < a.size(); ++k)
                ASSERT_TRUE(a[k].offset == want[k].offset && a[k].size == want[k].size) << k;
            std::vector<Extent> b = WalkDown<Extent>(&byOffset);
            std::vector<u32> wantOff(offsets.rbegin(), offsets.rend());
            ASSERT_EQ(b.size(), wantOff.size());
            for (size_t k = 0; k < b.size(); ++k)
                ASSERT_EQ(b[k].offset, wantOff[k]);
        }
    }
    EXPECT_GE(bySize.height, 3u);
    BTreeDestroy(&bySize);
    BTreeDestroy(&byOffset);
}

TEST(BTree, EqualItemsAgreeWithMultiset) {
    std::minstd_rand rng(11);
    BTree t;
    BTreeInit(&t, IntCmp, 4);
    std::multiset<u32> ref;
    for (int round = 0; round < 20000; ++round) {
        // Only 50 values with two inserts for each remove on average: some 6,600 items remain,
        // about 130 of each value, so equal items spread over many nodes.
        u32 v = rng() % 50;
        if (rng() % 3) {
            ref.insert(v);
            BTreeInsert(&t, &v);
        } else {
            auto it = ref.find(v);
            EXPECT_EQ(BTreeRemove(&t, &v), it != ref.end());
            // Erasing through the iterator drops one copy, as BTreeRemove does; erasing by value
            // would drop all the equal ones.
            if (it != ref.end())
                ref.erase(it);
        }
    }
    ASSERT_EQ(CheckTree(t), ref.size());
    EXPECT_EQ(WalkDown<u32>(&t), std::vector<u32>(ref.rbegin(), ref.rend()));
    BTreeClear(&t);
    EXPECT_EQ(WalkDown<u32>(&t), std::vector<u32>{});
    u32 v = 3;
    BTreeInsert(&t, &v);  // usable again after a clear
    EXPECT_EQ(WalkDown<u32>(&t), std::vector<u32>{3});
    BTreeDestroy(&t);
}

TEST(BTree, RingHelpers) {
    RingRecord r[3];
    for (int i = 0; i < 3; ++i) {
        // Links the three records in a circle; i + 2 modulo 3 is the one before i.
        r[i].next = &r[(i + 1) % 3];
        r[i].prev = &r[(i + 2) % 3];
        r[i].owner = nullptr;
    }
    int owner;
    RingSetOwner(&r[1], &owner);
    for (auto& x : r)
        EXPECT_EQ(x.owner, &owner);
    // Started from one record, this must reach the whole ring and leave each record pointing at
    // itself with no owner.
    RingDissolve(&r[2]);
    for (auto& x : r) {
        EXPECT_EQ(x.owner, nullptr);
        EXPECT_EQ(x.next, &x);
        EXPECT_EQ(x.prev, &x);
    }
}
