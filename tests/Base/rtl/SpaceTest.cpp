/*
 * Checks a process-wide pool of byte buffers: which free buffer a request receives, when one
 * grows, which sizes are kept and which misuse ends the process. The tests compare returned
 * pointers to see whether a buffer was reused, and SpaceGetFreeCount tells how many wait in the
 * pool. The order of calls matters, since each expectation rests on what the earlier frees left
 * behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "Base/rtl/Space.h"

// The pool is process-wide: each test starts and ends with SpaceShutdown,
// which also checks that nothing is still lent.

TEST(Space, LendsLargestFreeBufferFirst) {
    SpaceShutdown();
    auto* a = static_cast<u8*>(SpaceAlloc(1000, false));
    SpaceFree(a);
    EXPECT_EQ(SpaceAlloc(500, false), a);  // the 1000-byte buffer, as it is
    SpaceFree(a);

    void* small = SpaceAlloc(10, false);  // takes the free 1000-byte one
    void* other = SpaceAlloc(300, false);
    SpaceFree(other);
    SpaceFree(small);
    // The 300-byte buffer went back first, so handing buffers out in order of return would give
    // the wrong one here.
    EXPECT_EQ(SpaceAlloc(20, false), small);  // largest first
    EXPECT_EQ(SpaceAlloc(20, false), other);
    SpaceFree(small);
    SpaceFree(other);
    SpaceShutdown();

    // A buffer too small for the request grows; the record is the same.
    void* b = SpaceAlloc(500, false);
    SpaceFree(b);
    // The only free buffer holds 500 bytes and has to grow; with the flag set, old and new part
    // alike must read as zero.
    auto* grown = static_cast<u8*>(SpaceAlloc(1000, true));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(grown[i], 0);
    SpaceFree(grown);
    EXPECT_EQ(SpaceGetFreeCount(), 1u);
    SpaceShutdown();
}

TEST(Space, LargeBuffersAreNeverPooled) {
    SpaceShutdown();
    void* big = SpaceAlloc(SPACE_POOL_LIMIT + 1, false);
    SpaceFree(big);
    EXPECT_EQ(SpaceGetFreeCount(), 0u);
    // The limit itself is still pooled, one byte more is not.
    void* limit = SpaceAlloc(SPACE_POOL_LIMIT, false);
    SpaceFree(limit);
    EXPECT_EQ(SpaceGetFreeCount(), 1u);
    void* big2 = SpaceAlloc(SPACE_POOL_LIMIT + 1, true);  // not the pooled one
    EXPECT_NE(big2, limit);
    EXPECT_EQ(SpaceGetFreeCount(), 1u);
    SpaceFree(big2);
    EXPECT_EQ(SpaceAlloc(SPACE_POOL_LIMIT, false), limit);
    SpaceFree(limit);
    SpaceShutdown();
}

TEST(Space, ThreadsShareThePool) {
    SpaceShutdown();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                // Sizes run from 1 to 5000, never the fatal 0: t = 3 and i = 200 give 1 + 7403 %
                // 5000 = 2404.
                u32 n = 1 + u32(i * 37 + t) % 5000;
                auto* p = static_cast<u8*>(SpaceAlloc(n, false));
                // Each thread writes its own number, so a buffer lent to two threads at once can
                // show up as a foreign byte.
                std::memset(p, t, n);
                for (u32 k = 0; k < n; k += 97)
                    ASSERT_EQ(p[k], u8(t));
                SpaceFree(p);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // A thread holds one buffer at a time, so four threads never need more than four.
    EXPECT_LE(SpaceGetFreeCount(), 4u);
    SpaceShutdown();
}

TEST(SpaceDeath, Misuse) {
    EXPECT_EXIT(SpaceAlloc(0, false), testing::ExitedWithCode(1), "size > 0");
    int local;
    EXPECT_EXIT(SpaceFree(&local), testing::ExitedWithCode(1), "unknown pointer");
    void* p = SpaceAlloc(16, false);
    SpaceFree(p);
    EXPECT_EXIT(SpaceFree(p), testing::ExitedWithCode(1), "returned twice");
    void* q = SpaceAlloc(16, false);
    // EXPECT_EXIT runs its statement in a child process, so in this process q is still lent and
    // has to be freed below.
    EXPECT_EXIT(SpaceShutdown(), testing::ExitedWithCode(1), "still lent");
    SpaceFree(q);
}
