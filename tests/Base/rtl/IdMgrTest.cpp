/*
 * Checks a table that hands out integer ids for object pointers, and a ring-buffer queue. The id
 * tests follow freed ids back into use and expect bad ids to end the process. The queue tests run
 * random pushes and pops beside a std::deque, then resize the ring with Reserve.
 */
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "Base/rtl/Fifo.h"
#include "Base/rtl/IdMgr.h"

// The statement runs in a child process, so its effects do not reach the parent and several fatal
// calls can follow each other on one object.
#define EXPECT_FATAL(stmt) EXPECT_EXIT(stmt, ::testing::ExitedWithCode(1), "Assertion failed")

TEST(IdMgr, ReusesMostRecentlyFreedIdFirst) {
    IdMgr<int> ids;
    int obj[6] = {};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(ids.Alloc(&obj[i]), i);
    // Free ids form a stack: 2 comes back before 1, and the fresh id 4 is used only once both are
    // taken.
    ids.Free(1);
    ids.Free(2);
    EXPECT_EQ(ids.Alloc(&obj[4]), 2u);
    EXPECT_EQ(ids.Alloc(&obj[5]), 1u);
    EXPECT_EQ(ids.Alloc(&obj[0]), 4u);
    EXPECT_EQ(ids.Lookup(2), &obj[4]);
    EXPECT_EQ(ids.Lookup(1), &obj[5]);
    EXPECT_EQ(ids.Count(), 5u);
    // Find answers nullptr for an id that is not in use, where Lookup ends the process.
    ids.Free(3);
    EXPECT_EQ(ids.Find(3), nullptr) << "free";
    EXPECT_EQ(ids.Find(5), nullptr) << "never handed out";
    EXPECT_EQ(ids.Find(2), &obj[4]);
}

TEST(IdMgrDeath, BadIdsAreFatal) {
    IdMgr<int> ids;
    int a = 0;
    ids.Alloc(&a);
    ids.Alloc(&a);
    // Leaves only id 1 in use, so the calls below cover a freed id (0), the next one not yet
    // handed out (2) and one well past it (7).
    ids.Free(0);
    EXPECT_FATAL(ids.Lookup(0));
    EXPECT_FATAL(ids.Lookup(2));
    EXPECT_FATAL(ids.Free(0));
    EXPECT_FATAL(ids.Free(7));
    EXPECT_FATAL(ids.Alloc(nullptr));
}

TEST(Fifo, MatchesDequeThroughWrapsAndGrowth) {
    for (u32 chunk : {0u, 1u, 3u}) {
        Fifo<u32> fifo;
        fifo.SetChunk(chunk);
        std::deque<u32> oracle;
        std::mt19937 rng(chunk + 1);
        u32 next = 0;
        for (int step = 0; step < 20000; ++step) {
            // Pushes lead slightly so the ring both wraps and grows.
            if (rng() % 100 < 55 || oracle.empty()) {
                // An empty queue takes this branch whatever the draw, since Pop on an empty queue
                // is fatal.
                fifo.Push(next);
                oracle.push_back(next++);
            } else {
                ASSERT_EQ(fifo.Pop(), oracle.front());
                oracle.pop_front();
            }
            ASSERT_EQ(fifo.Count(), oracle.size());
            if (step % 997 == 0) {
                for (u32 i = 0; i < fifo.Count(); ++i)
                    ASSERT_EQ(fifo.At(i), oracle[i]);
            }
        }
        EXPECT_GE(fifo.Capacity(), fifo.Count());
    }
}

TEST(Fifo, ReserveKeepsRingOrderAndTruncates) {
    Fifo<u64> fifo;
    for (u64 i = 0; i < 10; ++i)
        fifo.Push(i);
    for (u64 i = 0; i < 7; ++i)
        fifo.Pop();
    for (u64 i = 10; i < 14; ++i)
        fifo.Push(i);  // may wrap inside the first block
    // The second argument caps how many elements are kept; this one is far above the count, so 7
    // to 13 survive, oldest first.
    fifo.Reserve(500, 0xFFFFFFFFu);
    EXPECT_GE(fifo.Capacity(), 500u);
    ASSERT_EQ(fifo.Count(), 7u);
    for (u32 i = 0; i < 7; ++i)
        EXPECT_EQ(fifo.At(i), 7u + i);
    // Keeps the three oldest, 7, 8 and 9. The tail has to be cut as well, or 99 would not come out
    // right behind them.
    fifo.Reserve(0, 3);
    ASSERT_EQ(fifo.Count(), 3u);
    fifo.Push(99);
    EXPECT_EQ(fifo.Pop(), 7u);
    EXPECT_EQ(fifo.Pop(), 8u);
    EXPECT_EQ(fifo.Pop(), 9u);
    EXPECT_EQ(fifo.Pop(), 99u);
    EXPECT_FATAL(fifo.Pop());
}
