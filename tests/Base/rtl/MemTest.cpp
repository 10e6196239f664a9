/*
 * Checks the allocator's handling of zero sizes, zero filling and resizing, and the byte routines
 * beside it. The death tests make allocations fail through MemTestFailFrom, or ask for too much,
 * and match the report. Those settings are made inside the child process, so the other tests keep
 * a working allocator.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"

TEST(Mem, AllocationShapes) {
    void* p = MEMALLOC(0, 0);
    void* q = MEMALLOC(0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, q);
    MemFree(p);
    MemFree(q);
    MemFree(nullptr);

    for (u32 n : {1u, 13u, 4000u}) {
        auto* z = static_cast<u8*>(MEMALLOC(n, MEM_FLAG_ZERO));
        // Reallocating a null pointer acts as an allocation, so the zero flag has to clear the
        // whole block.
        auto* r = static_cast<u8*>(MEMREALLOC(nullptr, n, MEM_FLAG_ZERO));
        for (u32 i = 0; i < n; ++i) {
            ASSERT_EQ(z[i], 0);
            ASSERT_EQ(r[i], 0);
        }
        EXPECT_GE(MemSize(z), n);
        MemFree(z);
        MemFree(r);
    }
}

TEST(Mem, GrowInPlaceOnlyWithinUsableSize) {
    auto* p = static_cast<char*>(MEMALLOC(100, 0));
    std::memset(p, 'x', 100);
    u32 usable = MemSize(p);
    EXPECT_EQ(MEMREALLOC(p, usable, MEM_FLAG_GROW_IN_PLACE), p);
    EXPECT_EQ(MEMREALLOC(p, 50, MEM_FLAG_GROW_IN_PLACE), p);
    // In-place growth fails beyond the usable size, and the old block then stays valid with its
    // contents, as the loop below checks.
    EXPECT_EQ(MEMREALLOC(p, usable + 100000, MEM_FLAG_GROW_IN_PLACE), nullptr);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(p[i], 'x');
    p = static_cast<char*>(MEMREALLOC(p, 100000, 0));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(p[i], 'x');
    MemFree(p);
}

TEST(Mem, ByteRoutines) {
    EXPECT_EQ(MemCompare("ab", "ac", 2), -1);
    // Bytes compare as unsigned: 0x80 is 128 and so greater than 1.
    EXPECT_EQ(MemCompare("\x80", "\x01", 1), 1);
    EXPECT_EQ(MemCompare("a", "b", 0), 0);
    char buf[11] = "0123456789";
    // The ranges overlap; a plain forward copy would read bytes it had already overwritten and
    // leave 0101010789.
    MemMove(buf + 2, buf, 5);
    EXPECT_STREQ(buf, "0101234789");
    // Only the low byte of the value is used: 0x141 fills with 0x41, the letter A.
    MemFill(buf, 0x141, 3);
    EXPECT_EQ(std::memcmp(buf, "AAA", 3), 0);
    MemZero(buf, 10);
    EXPECT_EQ(buf[9], 0);
}

// Waits 300 ms between counting and printing the total, so a second failing thread has time to
// raise the count if it gets in.
void CountingHandler(const char* expr, const char* file, int line) {
    static std::atomic<int> reports{0};
    int n = ++reports;
    std::fprintf(stderr, "report %d: %s %s(%d)\n", n, expr, file, line);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::fprintf(stderr, "reports=%d\n", reports.load());
    std::_Exit(1);
}

TEST(MemDeathTest, InjectedFailureNamesCaller) {
    // MemAlloc is called directly with a made-up file and line, which must reappear on the line
    // after the message.
    EXPECT_EXIT(
        {
            MemTestFailFrom(1);
            MemAlloc(16, 0, "CallerFile", 4242);
        },
        ::testing::ExitedWithCode(1), "Out of memory[^\n]*\n.*CallerFile\\(4242\\)");
}

TEST(MemDeathTest, TwoThreadsOutOfMemoryGiveOneReport) {
    // This style runs the test program afresh for the child, which suits a death test that starts
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            AssertSetHandler(CountingHandler);
            MemTestFailFrom(1);
            std::thread a([] { MemAlloc(16, 0, "FileA", 1); });
            std::thread b([] { MemAlloc(16, 0, "FileB", 2); });
            a.join();
            b.join();
        },
        ::testing::ExitedWithCode(1), "report 1: Out of memory File[AB]\\([12]\\)\nreports=1\n");
}

TEST(MemDeathTest, OversizeIsFatal) {
    // The pattern demands the size limit's name, so a plain out-of-memory report would not pass.
    EXPECT_EXIT(MEMALLOC(0x7FFFFFFF, 0), ::testing::ExitedWithCode(1), "MEM_MAX_SIZE");
}
