/*
 * Compares the C-style random generator with number sequences computed outside it. Each thread has
 * its own state that starts at seed 1, so draws in one thread must not move another's sequence,
 * and reseeding restarts only the calling thread.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Base/rtl/CRand.h"

namespace {

// From Python: s = (s * 214013 + 2531011) mod 2^32, out = (s >> 16) & 0x7FFF.
const u32 kFromOne[10] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
// The first state is 12345 * 214013 + 2531011 = 2644521496; shifted right by 16 that is 40352, and
// the mask takes off 32768, leaving 7584.
const u32 kFrom12345[5] = {7584, 19164, 25795, 22125, 5828};

std::vector<u32> Draw(u32 n) {
    std::vector<u32> out;
    for (u32 i = 0; i < n; ++i)
        out.push_back(CRand());
    return out;
}

TEST(CRand, ThreadsStartAtOneAndDrawApart) {
    std::vector<u32> a, b, rest;
    // Runs in a new thread because the test's own thread may have drawn or been reseeded already.
    std::thread t([&] {
        a = Draw(5);
        std::thread u([&] { b = Draw(10); });  // a fresh thread starts over
        u.join();
        rest = Draw(5);  // unaffected by the other thread's draws
    });
    t.join();
    EXPECT_EQ(a, std::vector<u32>(kFromOne, kFromOne + 5));
    EXPECT_EQ(rest, std::vector<u32>(kFromOne + 5, kFromOne + 10));
    EXPECT_EQ(b, std::vector<u32>(kFromOne, kFromOne + 10));
}

TEST(CRand, SeedForTestsRestartsTheThread) {
    CRandSeedForTests(12345);
    EXPECT_EQ(Draw(5), std::vector<u32>(kFrom12345, kFrom12345 + 5));
    CRandSeedForTests(1);
    EXPECT_EQ(Draw(3), std::vector<u32>(kFromOne, kFromOne + 3));
    for (u32 v : Draw(1000))
        ASSERT_LE(v, CRAND_MAX);
}

}  // namespace
