/*
 * Checks an intrusive heap queue in which each element carries its own link and the queue is told
 * the link's offset. Most tests fill a queue from a seeded generator, disturb it by removals,
 * re-keying or a rebuild, then check it slot by slot or drain it and compare the ids with an order
 * worked out outside the heap. Elements must not move in memory while queued, because the queue is
 * handed their addresses. The last tests swap in other link types and show which misuse ends the
 * process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Base/rtl/PriQ.h"

// The statement runs in a child process, so the parent's queues stay as they were and one test can
// try several fatal calls in a row.
#define EXPECT_FATAL(stmt) EXPECT_EXIT(stmt, ::testing::ExitedWithCode(1), "Assertion failed")

namespace {

struct Timer {
    u32 id;
    PriQLink q;
};

using Queue = TPriQ<Timer>;

// Heap order, and every element bound to its slot.
void CheckHeap(const Queue& q) {
    // The parent of slot i is slot (i - 1) / 2, so slot 4 is held against slot 1. A child only has
    // to not precede its parent, which lets ties pass.
    for (u32 i = 0; i < q.Count(); ++i) {
        const PriQLink& l = *q.LinkOf(q.At(i));
        ASSERT_EQ(l.queue, &q);
        ASSERT_EQ(l.index, i);
        if (i) {
            ASSERT_FALSE(PriQLink::Precedes(l, *q.LinkOf(q.At((i - 1) / 2)))) << i;
        }
    }
}

// Pop returns null once the queue is empty, which ends the loop. The link check is an EXPECT
// because gtest's ASSERT macros need a function returning void.
std::vector<u32> Drain(Queue* q) {
    std::vector<u32> out;
    while (Timer* t = q->Pop()) {
        EXPECT_EQ(t->q.queue, nullptr);
        out.push_back(t->id);
    }
    return out;
}

// Elements with random keys in [base, base + range) and rising sequences.
void Fill(Queue* q, std::vector<Timer>* t, u32 seed, u32 base, u32 range) {
    std::mt19937 rng(seed);
    for (u32 i = 0; i < t->size(); ++i) {
        Timer& x = (*t)[i];
        x.id = i;
        // The sum wraps in 32 bits: base 0xF0000000 plus a remainder of 0x10000005 gives key 5.
        x.q.key = base + rng() % range;
        // Distinct sequences leave no two elements equal, so there is exactly one right pop order.
        x.q.seq = i;
        q->Insert(&x);
    }
}

// The ids in the order their current fields put them.
std::vector<u32> SortedIds(const std::vector<Timer>& t) {
    std::vector<u32> ids(t.size());
    for (u32 i = 0; i < t.size(); ++i)
        ids[i] = i;
    std::sort(ids.begin(), ids.end(), [&](u32 a, u32 b) { return PriQLink::Precedes(t[a].q, t[b].q); });
    return ids;
}

}  // namespace

TEST(PriQ, PopsByKeyThenSequence) {
    Queue q(offsetof(Timer, q));
    std::vector<Timer> t(500);
    Fill(&q, &t, 3, 1000, 20);  // many equal keys
    CheckHeap(q);
    std::vector<u32> expect(t.size());
    for (u32 i = 0; i < t.size(); ++i)
        expect[i] = i;
    // Ids start in sequence order and the sort is stable, so comparing keys alone yields key, then
    // sequence, without relying on Precedes.
    std::stable_sort(expect.begin(), expect.end(),
                     [&](u32 a, u32 b) { return t[a].q.key < t[b].q.key; });
    EXPECT_EQ(Drain(&q), expect);
}

TEST(PriQ, OrderHoldsAcrossTheWrap) {
    struct Case {
        u32 key, seq;
    };
    // Listed in the expected order: keys and sequences cross 2^32.
    const Case order[] = {
        {0xFFFFFFF0u, 5}, {0xFFFFFFFFu, 0xFFFFFFFEu}, {0xFFFFFFFFu, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 1},           {0x10, 0},
        {0x11, 0},
    };
    const u32 n = sizeof order / sizeof order[0];
    // Each rotation inserts the same elements from another starting point: with rotate 2 the order
    // is 2, 3, 4, 5, 6, 0, 1. The ids must still come out as 0 to 6.
    for (u32 rotate = 0; rotate < n; ++rotate) {
        Queue q(offsetof(Timer, q));
        std::vector<Timer> t(n);
        for (u32 k = 0; k < n; ++k) {
            u32 i = (k + rotate) % n;
            // The fresh Timer also resets the link, so this has to come before Insert.
            t[i] = Timer{i, {}};
            t[i].q.key = order[i].key;
            t[i].q.seq = order[i].seq;
            q.Insert(&t[i]);
        }
        std::vector<u32> expect;
        for (u32 i = 0; i < n; ++i)
            expect.push_back(i);
        EXPECT_EQ(Drain(&q), expect) << rotate;
    }
}

TEST(PriQ, RemoveAnywhereKeepsTheHeap) {
    Queue q(offsetof(Timer, q));
    std::vector<Timer> t(300);
    // A window across the wrap: the order only holds within half the range.
    Fill(&q, &t, 11, 0xF0000000u, 0x20000000u);
    std::mt19937 rng(12);
    // Takes out ids 0, 3, ... 297, which is 100 of the 300, from wherever they sit in the heap.
    for (u32 i = 0; i < t.size(); i += 3) {
        q.Remove(&t[i]);
        EXPECT_EQ(t[i].q.queue, nullptr);
    }
    // The two end slots: the last has nothing behind it, while removing slot 0 takes away the
    // root. 198 elements remain.
    q.RemoveAt(q.Count() - 1);
    q.RemoveAt(0);
    CheckHeap(q);
    // Re-keyed elements go back in after removal.
    for (u32 i = 0; i < t.size(); i += 3) {
        // Keys 0 to 99 lie in the part of the window past the wrap, so they still compare
        // correctly with the keys left in the queue.
        t[i].q.key = rng() % 100;
        q.Insert(&t[i]);
    }
    CheckHeap(q);
    // Read before Clear, and checked at the end so that clearing an already empty queue cannot
    // pass.
    u32 n = q.Count();
    q.Clear();
    EXPECT_EQ(q.Count(), 0u);
    u32 free = 0;
    for (const Timer& x : t)
        free += x.q.queue == nullptr;
    EXPECT_EQ(free, t.size());
    EXPECT_GT(n, 0u);
}

TEST(PriQ, UpdateMovesARekeyedElementEitherWay) {
    Queue q(offsetof(Timer, q));
    std::vector<Timer> t(400);
    Fill(&q, &t, 21, 5000, 1000);
    std::mt19937 rng(22);
    for (u32 round = 0; round < 2000; ++round) {
        Timer& x = t[rng() % t.size()];
        // Earlier, later, or the top re-keyed as a scheduler does after it ran.
        Timer& y = round % 3 == 0 ? *q.Top() : x;
        // From here until Update the element may sit in the wrong slot, so no other queue call may
        // come between.
        y.q.key = 4000 + rng() % 3000;
        q.Update(&y);
    }
    CheckHeap(q);
    // The two arguments may be evaluated in either order. That is harmless as long as popping
    // leaves key and seq alone.
    EXPECT_EQ(Drain(&q), SortedIds(t));
}

TEST(PriQ, RebuildTakesInKeysChangedInPlace) {
    Queue q(offsetof(Timer, q));
    std::vector<Timer> t(300);
    Fill(&q, &t, 31, 0, 1000);
    std::mt19937 rng(32);
    for (Timer& x : t)
        x.q.key = rng() % 50;  // ties broken by the sequences
    // Every key changed while its element was linked, so the heap order is void until this call
    // restores it for all of them at once.
    q.Rebuild();
    CheckHeap(q);
    EXPECT_EQ(Drain(&q), SortedIds(t));
}

TEST(PriQ, CustomLinkOrdersByItsOwnRule) {
    // The link type is the queue's second template argument. This one has neither key nor
    // sequence, so its Precedes alone decides the order.
    struct CostLink {
        void* queue = nullptr;
        u32 index = 0;
        float cost = 0;
        static bool Precedes(const CostLink& a, const CostLink& b) { return a.cost < b.cost; }
    };
    struct Edge {
        CostLink q;
        int id;
    };
    TPriQ<Edge, CostLink> q(offsetof(Edge, q));
    Edge e[4] = {{{}, 0}, {{}, 1}, {{}, 2}, {{}, 3}};
    const float costs[4] = {2.5f, -1.0f, 0.25f, 9.0f};
    for (int i = 0; i < 4; ++i) {
        e[i].q.cost = costs[i];
        q.Insert(&e[i]);
    }
    std::vector<int> ids;
    while (Edge* x = q.Pop())
        ids.push_back(x->id);
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 0, 3}));
}

// A link that lets the heap keep only its key must give the very same heap:
// equal keys included, under inserts, removals, updates and pops.
TEST(PriQ, CompactKeySlotsKeepTheFullLinksOrder) {
    // Greater keys come first here, and equal keys have no tie-breaker, so their order depends on
    // the exact moves the heap makes.
    struct FullLink {
        void* queue = nullptr;
        u32 index = 0;
        float key = 0;
        static bool Precedes(const FullLink& a, const FullLink& b) { return a.key > b.key; }
    };
    struct KeyLink : FullLink {
        static bool Precedes(const KeyLink& a, const KeyLink& b) { return a.key > b.key; }
        using OrderKey [[maybe_unused]] = float;  // the queue looks it up; GCC calls it unused
        static float Order(const KeyLink& l) { return l.key; }
        // Must agree with Precedes above, or the compact heap would order its elements differently
        // from the full one.
        static bool PrecedesKey(float a, float b) { return a > b; }
    };
    struct A {
        FullLink q;
        int id;
    };
    struct B {
        KeyLink q;
        int id;
    };
    // The elements outlive the queues, which unlink them when they go.
    std::vector<A> a(200);
    std::vector<B> b(200);
    TPriQ<A, FullLink> full(offsetof(A, q));
    TPriQ<B, KeyLink> compact(offsetof(B, q));
    std::mt19937 rng(7);
    std::vector<int> popsA, popsB;
    for (int step = 0; step < 3000; ++step) {
        const int i = int(rng() % 200);
        const float key = float(rng() % 20);  // many ties
        switch (rng() % 4) {
        case 0:
        case 1:
            // The state of a[i] decides for both queues. This works because each step makes the
            // same call on both and then checks that they match.
            if (!a[i].q.queue) {
                a[i] = A{{}, i};
                b[i] = B{{}, i};
                a[i].q.key = b[i].q.key = key;
                full.Insert(&a[i]);
                compact.Insert(&b[i]);
            } else {
                a[i].q.key = b[i].q.key = key;
                full.Update(&a[i]);
                compact.Update(&b[i]);
            }
            break;
        case 2:
            if (a[i].q.queue) {
                full.Remove(&a[i]);
                compact.Remove(&b[i]);
            }
            break;
        default:
            if (A* x = full.Pop())
                popsA.push_back(x->id);
            if (B* y = compact.Pop())
                popsB.push_back(y->id);
        }
        // Equal counts come first, since the loop below indexes both queues by the count of one.
        ASSERT_EQ(full.Count(), compact.Count());
        // Comparing slot by slot is stricter than comparing pops: a tie resolved differently shows
        // up at the step where it happens.
        for (u32 k = 0; k < full.Count(); ++k)
            ASSERT_EQ(full.At(k)->id, compact.At(k)->id) << "step " << step;
    }
    EXPECT_EQ(popsA, popsB);
    // Guards against a run that hardly pops. About a quarter of the 3000 steps try to.
    EXPECT_GT(popsA.size(), 100u);
}

TEST(PriQDeath, MisuseIsFatal) {
    Queue q(offsetof(Timer, q));
    Timer a{1, {}};
    q.Insert(&a);
    EXPECT_FATAL(q.Insert(&a));
    EXPECT_FATAL(q.SetLinkOffset(0));
    // With one element queued, 0 is the only valid index.
    EXPECT_FATAL(q.RemoveAt(1));
    Queue other(offsetof(Timer, q));
    // The link of a names q as its queue, so another queue must refuse it.
    EXPECT_FATAL(other.Remove(&a));
    EXPECT_FATAL(other.Update(&a));
    // Built without a link offset, so the queue cannot find the link inside an element.
    Queue unset;
    Timer b{2, {}};
    EXPECT_FATAL(unset.Insert(&b));
}
