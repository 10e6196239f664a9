/*
 * Checks a doubly linked list whose links live inside the nodes, and a pool that carves nodes out
 * of growing blocks. ListA and ListB reach different links of the same Node through their offsets,
 * so one node can be on both at once. The list tests use nodes on the stack, change a list and
 * compare its order walked in both directions. The death tests expect misuse to end the process
 * with a matching message.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Base/rtl/List.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace listtest {

#define EXPECT_FATAL(stmt) EXPECT_EXIT(stmt, ::testing::ExitedWithCode(1), "Assertion failed")

namespace {

// Default construction initialises both links, and a list requires that before the first insert: a
// link in plain zero memory is fatal.
struct Node {
    u32 id;
    ListLink a;
    ListLink b;
};

using ListA = TListDecl<Node, offsetof(Node, a)>;
using ListB = TListDecl<Node, offsetof(Node, b)>;

// Takes a TList<Node>, so ListA, ListB and a list whose offset is set at run time can all be
// passed.
std::vector<u32> Ids(const TList<Node>& list) {
    std::vector<u32> out;
    for (Node* n : list)
        out.push_back(n->id);
    return out;
}

// Same walk backwards, reversed: both directions must agree.
std::vector<u32> IdsBackwards(const TList<Node>& list) {
    std::vector<u32> out;
    for (Node* n = list.Tail(); n; n = list.Prev(n))
        out.insert(out.begin(), n->id);
    return out;
}

// A wrong back link would leave the forward walk intact, so an order counts as correct only when
// both walks give it.
void ExpectOrder(const TList<Node>& list, const std::vector<u32>& ids) {
    EXPECT_EQ(Ids(list), ids);
    EXPECT_EQ(IdsBackwards(list), ids);
}

}  // namespace

TEST(List, InsertModesAndEnds) {
    Node n[5] = {{0, {}, {}}, {1, {}, {}}, {2, {}, {}}, {3, {}, {}}, {4, {}, {}}};
    ListA list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);

    list.InsertTail(&n[1]);                       // 1
    list.InsertHead(&n[0]);                       // 0 1
    // The mode places the first node relative to the last argument: 3 goes after 1, then 2 goes
    // before 3.
    list.Insert(&n[3], LIST_LINK_AFTER, &n[1]);   // 0 1 3
    list.Insert(&n[2], LIST_LINK_BEFORE, &n[3]);  // 0 1 2 3
    list.InsertTail(&n[4]);                       // 0 1 2 3 4
    ExpectOrder(list, {0, 1, 2, 3, 4});
    EXPECT_EQ(list.Next(&n[4]), nullptr);
    EXPECT_EQ(list.Prev(&n[0]), nullptr);

    // Inserting a linked node moves it.
    list.Insert(&n[0], LIST_LINK_AFTER, &n[4]);
    ExpectOrder(list, {1, 2, 3, 4, 0});
    // Node 3 is itself the node before 4, so an insert position read before 3 is unlinked would
    // point at 3.
    list.Insert(&n[3], LIST_LINK_BEFORE, &n[4]);  // next to where it is
    ExpectOrder(list, {1, 2, 3, 4, 0});

    list.Unlink(&n[2]);
    EXPECT_FALSE(n[2].a.IsLinked());
    // An unlinked node simply has no neighbours, so these return nullptr; passing a null node is
    // fatal instead.
    EXPECT_EQ(list.Next(&n[2]), nullptr);
    EXPECT_EQ(list.Prev(&n[2]), nullptr);
    list.InsertHead(&n[2]);  // no re-initialisation needed
    ExpectOrder(list, {2, 1, 3, 4, 0});

    // Unlinking while iterating.
    for (Node* x : list) {
        // Unlinking clears the node's links, so the iterator must already hold the next node when
        // the body runs. 1 and 3 are neighbours here, so the node it saved is itself unlinked one
        // step later.
        if (x->id % 2)
            list.Unlink(x);
    }
    ExpectOrder(list, {2, 4, 0});

    list.UnlinkAll();
    EXPECT_TRUE(list.IsEmpty());
    for (Node& x : n)
        EXPECT_FALSE(x.a.IsLinked());
}

TEST(List, NodeOnTwoListsAndSelfUnlinkOnDestruction) {
    ListA la;
    ListB lb;
    Node keep{1, {}, {}};
    la.InsertTail(&keep);
    {
        // Destroyed at the end of this block while still on both lists; its links take themselves
        // out without a call to Unlink.
        Node gone{2, {}, {}};
        la.InsertTail(&gone);
        lb.InsertTail(&gone);
        lb.InsertHead(&keep);
        ExpectOrder(la, {1, 2});
        ExpectOrder(lb, {1, 2});
    }
    ExpectOrder(la, {1});
    ExpectOrder(lb, {1});
}

TEST(List, SpliceRanges) {
    // Splice moves the nodes strictly between after and before, leaving both ends behind. For {0,
    // 4} the ends are 10 and 14, so 11 12 13 move and 10 14 stay in the source.
    struct Case {
        int after, before;  // indexes into the source nodes, -1 = terminator
        // With the terminator as reference, BEFORE appends the range to the target and AFTER puts
        // it in front of the head, as the first two cases show.
        u32 mode;
        int reference;  // index into the target nodes, -1 = terminator
        // The orders expected after the splice, not the starting ones.
        std::vector<u32> target, source;
    };
    // Source 10..14, target 0 1.
    const Case cases[] = {
        {-1, -1, LIST_LINK_BEFORE, -1, {0, 1, 10, 11, 12, 13, 14}, {}},
        {-1, -1, LIST_LINK_AFTER, -1, {10, 11, 12, 13, 14, 0, 1}, {}},
        {0, 4, LIST_LINK_AFTER, 0, {0, 11, 12, 13, 1}, {10, 14}},
        {1, -1, LIST_LINK_BEFORE, 0, {12, 13, 14, 0, 1}, {10, 11}},
        {-1, 2, LIST_LINK_BEFORE, 1, {0, 10, 11, 1}, {12, 13, 14}},
        {1, 2, LIST_LINK_AFTER, 0, {0, 1}, {10, 11, 12, 13, 14}},  // empty range
        {4, -1, LIST_LINK_AFTER, 0, {0, 1}, {10, 11, 12, 13, 14}},
    };
    for (const Case& c : cases) {
        Node t[2] = {{0, {}, {}}, {1, {}, {}}};
        Node s[5] = {{10, {}, {}}, {11, {}, {}}, {12, {}, {}}, {13, {}, {}}, {14, {}, {}}};
        ListA target, source;
        for (Node& x : t)
            target.InsertTail(&x);
        for (Node& x : s)
            source.InsertTail(&x);
        target.Splice(source, c.after < 0 ? nullptr : &s[c.after],
                      c.before < 0 ? nullptr : &s[c.before], c.mode,
                      c.reference < 0 ? nullptr : &t[c.reference]);
        ExpectOrder(target, c.target);
        ExpectOrder(source, c.source);
    }
}

TEST(List, DestroyUnlinksEverything) {
    Node n[3] = {{0, {}, {}}, {1, {}, {}}, {2, {}, {}}};
    {
        // This list dies before its nodes, so its destructor has to release their links or they
        // would still refer to the dead list.
        ListA list;
        for (Node& x : n)
            list.InsertTail(&x);
    }
    for (Node& x : n)
        EXPECT_FALSE(x.a.IsLinked());

    // A plain TList has no link offset until SetLinkOffset gives it one, and inserting before that
    // is fatal.
    TList<Node> list;
    list.SetLinkOffset(offsetof(Node, b));
    list.InsertTail(&n[0]);
    // ListDestroy empties the list but leaves the object usable, as the new offset and the new
    // node below show.
    ListDestroy(&list);
    EXPECT_FALSE(n[0].b.IsLinked());
    list.SetLinkOffset(offsetof(Node, a));  // empty again: may change
    list.InsertTail(&n[1]);
    ExpectOrder(list, {1});
}

TEST(ListDeath, MisuseIsFatal) {
    Node n[3] = {{0, {}, {}}, {1, {}, {}}, {2, {}, {}}};
    ListA list;
    list.InsertTail(&n[0]);
    // A node cannot be its own reference, whether it is on the list (0) or on none (1).
    EXPECT_FATAL(list.Insert(&n[0], LIST_LINK_AFTER, &n[0]));
    EXPECT_FATAL(list.Insert(&n[1], LIST_LINK_BEFORE, &n[1]));
    EXPECT_FATAL(list.Insert(&n[1], 3, nullptr));
    EXPECT_FATAL(list.Insert(nullptr, LIST_LINK_AFTER, nullptr));
    EXPECT_EXIT(list.Insert(&n[1], LIST_LINK_AFTER, &n[2]), ::testing::ExitedWithCode(1),
                "in no list");
    EXPECT_FATAL(list.Unlink(nullptr));
    EXPECT_FATAL(list.Next(nullptr));
    EXPECT_FATAL(list.SetLinkOffset(offsetof(Node, b)));  // not empty

    TList<Node> unset;
    EXPECT_FATAL(unset.InsertTail(&n[1]));

    // The reference's link sits in a list that uses another offset.
    struct Outer {
        u64 pad;
        Node node;
    };
    Outer o{0, {9, {}, {}}};
    TList<Outer> outer;
    // Adding the position of node inside Outer, which pad keeps above zero, makes this list reach
    // the same link b as ListB but under a different offset.
    outer.SetLinkOffset(offsetof(Outer, node) + offsetof(Node, b));
    outer.InsertTail(&o);
    ListB lb;
    EXPECT_EXIT(lb.Insert(&n[1], LIST_LINK_AFTER, &o.node), ::testing::ExitedWithCode(1),
                "another offset");

    ListB other;
    EXPECT_FATAL(list.Splice(list, nullptr, nullptr, LIST_LINK_AFTER, nullptr));
    // list links through a and other through b, so a range chained through one link cannot be
    // taken over by the other list.
    EXPECT_FATAL(ListSplice(&list, &other, nullptr, nullptr, LIST_LINK_AFTER, nullptr));
}

TEST(ListDeath, UninitialisedLinkIsFatal) {
    alignas(Node) static u8 raw[sizeof(Node)];  // zero memory, never constructed
    Node* n = reinterpret_cast<Node*>(raw);
    ListA list;
    EXPECT_EXIT(list.InsertTail(n), ::testing::ExitedWithCode(1), "never initialised");
}

TEST(NodePool, BlockSizesDoubleWithinBounds) {
    // The first block holds 256 / size nodes but at least one: 16 for size 16, 2 for 128 and 1 for
    // 300. Counts then double up to a ceiling, which is 32768 / size for sizes 8 and 16, and 512
    // nodes for 128 and 300.
    struct Case {
        u32 size;
        std::vector<u32> counts;
    };
    const Case cases[] = {
        {16, {16, 32, 64, 128, 256, 512, 1024, 2048, 2048}},
        {128, {2, 4, 8, 16, 32, 64, 128, 256, 512, 512}},
        {300, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 512}},
        {8, {32, 64, 128, 256, 512, 1024, 2048, 4096, 4096}},
    };
    for (const Case& c : cases) {
        TNodePool pool;
        std::vector<u32> counts;
        for (size_t i = 0; i < c.counts.size(); ++i) {
            PoolGrow(&pool, c.size, "Test");
            // count describes the newest block, not a running total, so it can be compared step by
            // step.
            counts.push_back(pool.count);
        }
        EXPECT_EQ(counts, c.counts) << c.size;
        PoolFreeAll(&pool);
        EXPECT_EQ(pool.free, nullptr);
        EXPECT_EQ(pool.blocks, nullptr);
        EXPECT_EQ(pool.count, 0u);
    }
}

TEST(NodePool, HandsOutLastNodeFirstAndReusesFreedNodes) {
    TNodePool pool;
    const u32 size = 24;
    std::vector<u8*> got;
    for (u32 i = 0; i < 10; ++i)
        got.push_back(static_cast<u8*>(PoolAlloc(&pool, size, "Test")));
    EXPECT_EQ(pool.count, 10u);  // 256 / 24 in the first block
    // Within a block the node at the highest address goes out first, so each later one lies size
    // bytes lower.
    for (u32 i = 1; i < 10; ++i)
        EXPECT_EQ(got[i - 1] - got[i], i64(size));
    std::set<u8*> distinct(got.begin(), got.end());
    EXPECT_EQ(distinct.size(), 10u);

    u8* next = static_cast<u8*>(PoolAlloc(&pool, size, "Test"));  // second block
    EXPECT_EQ(pool.count, 20u);
    EXPECT_EQ(distinct.count(next), 0u);

    // Freed nodes go on top of the free list: 7, freed last, is reused before 3, and both before
    // the 19 nodes left in the second block.
    PoolFree(&pool, got[3]);
    PoolFree(&pool, got[7]);
    EXPECT_EQ(PoolAlloc(&pool, size, "Test"), got[7]);
    EXPECT_EQ(PoolAlloc(&pool, size, "Test"), got[3]);
}

}  // namespace listtest
