/*
 * Tests a counting memory pool: bytes in use and their peak for the process, bytes used per thread
 * since a mark, the table of thread slots, replaceable callbacks and a shared block with counted
 * use. The pool's state outlives a single test, so the figures are taken relative to a value read
 * at the start. Work on other threads is joined before the totals are read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibString.h"

namespace SndLibMemoryTest {
namespace {

uint32_t InUse() {
    uint32_t current = 0;
    SndLibMemGetStats(&current, nullptr);
    return current;
}

// Reads the calling thread's own figure, so a mark has to be compared through
// SndLibMemThreadUsedSince on the same thread.
uint32_t Mark() {
    uint32_t mark = 0;
    SndLibMemThreadMark(&mark);
    return mark;
}

// Runs `body` on a thread of its own that leaves the pool's table at the end.
template <class F>
void OnThread(F body) {
    std::thread t([&] {
        // A failed ASSERT in body returns from body alone, so the unregister call below still runs
        // on this thread, where 0 stands for the caller.
        body();
        SndLibMemUnregisterThread(0);
    });
    t.join();
}

// Installs callbacks whose allocations fail; restores the old ones.
class FailingMemory {
public:
    // Free reports a failure because a refused request must leave the old block alone. The
    // callbacks apply to the whole pool, so this object's scope has to end before a test frees a
    // real block.
    FailingMemory() {
        static const SndLibMemCallbacks kFailing = {
            [](size_t, uint32_t) -> void* { return nullptr; },
            [](void*, size_t, uint32_t) -> void* { return nullptr; },
            [](void*, uint32_t) { ADD_FAILURE() << "free while allocations fail"; },
        };
        SndLibMemSetCallbacks(&kFailing, &m_previous);
    }
    ~FailingMemory() { SndLibMemSetCallbacks(&m_previous, nullptr); }

private:
    SndLibMemCallbacks m_previous{};
};

TEST(SndLibMemory, AllocationCountsTheBytesAskedFor) {
    const uint32_t before = InUse(), mark = Mark();
    void* p = SndLibMemAlloc(100, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    // The header sits directly in front of the block, so index -1 reaches it.
    const SndLibMemHeader& h = static_cast<SndLibMemHeader*>(p)[-1];
    EXPECT_EQ(h.size, 100u);
    EXPECT_EQ(h.poolWords[0] | h.poolWords[1], 0u);
    EXPECT_GE(h.slot, 1u);
    EXPECT_EQ(InUse() - before, 100u);
    EXPECT_EQ(SndLibMemThreadUsedSince(mark), 100);
    uint32_t peak = 0;
    SndLibMemGetStats(nullptr, &peak);
    // Earlier tests may have pushed the peak higher, so this is a lower bound and not an exact
    // value.
    EXPECT_GE(peak, before + 100);

    auto* z = static_cast<uint8_t*>(SndLibMemAllocZero(64, __FILE__, __LINE__));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(z[i], 0) << i;
    SndLibMemFree(z, __FILE__, __LINE__);
    SndLibMemFree(p, __FILE__, __LINE__);
    SndLibMemFree(nullptr, __FILE__, __LINE__);
    EXPECT_EQ(InUse(), before);
    EXPECT_EQ(SndLibMemThreadUsedSince(mark), 0);
}

TEST(SndLibMemory, ReallocationMovesTheCountToTheAllocatingThread) {
    const uint32_t before = InUse(), mark = Mark();
    auto* p = static_cast<char*>(SndLibMemRealloc(nullptr, 100, __FILE__, __LINE__));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "kept", 5);
    EXPECT_EQ(SndLibMemThreadUsedSince(mark), 100);
    // The block starts as 100 bytes on the outer thread's account. Reallocating it here takes
    // those 100 off and charges the full 250 to this thread, so the process total is 250 and not
    // 350, and the outer figure ends at 0.
    OnThread([&] {
        const uint32_t own = Mark();
        p = static_cast<char*>(SndLibMemRealloc(p, 250, __FILE__, __LINE__));
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p, "kept");
        EXPECT_EQ(SndLibMemThreadUsedSince(own), 250);
        EXPECT_EQ(InUse() - before, 250u);
        SndLibMemFree(p, __FILE__, __LINE__);
        EXPECT_EQ(SndLibMemThreadUsedSince(own), 0);
    });
    EXPECT_EQ(SndLibMemThreadUsedSince(mark), 0);
    EXPECT_EQ(InUse(), before);
}

TEST(SndLibMemory, RefusedRequestsLeaveTheCountsAndTheBlock) {
    const uint32_t before = InUse(), mark = Mark();
    auto* p = static_cast<char*>(SndLibMemAlloc(32, __FILE__, __LINE__));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "still here", 11);
    // Sizes whose header would wrap 32 bits are refused, not shrunk.
    for (size_t size : {kSndLibMemMaxSize + 1, size_t(0xFFFFFFFFu), size_t(0xFFFFFFF8u), size_t(1) << 33}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(SndLibMemAlloc(size, __FILE__, __LINE__), nullptr);
        // A refused reallocation leaves p valid, so the null result is not stored in p, which is
        // still needed below.
        EXPECT_EQ(SndLibMemRealloc(p, size, __FILE__, __LINE__), nullptr);
    }
    {
        FailingMemory failing;
        EXPECT_EQ(SndLibMemAlloc(16, __FILE__, __LINE__), nullptr);
        EXPECT_EQ(SndLibMemRealloc(p, 4096, __FILE__, __LINE__), nullptr);
        EXPECT_EQ(SndLibStrDup("x"), nullptr);
    }
    EXPECT_STREQ(p, "still here");
    EXPECT_EQ(InUse() - before, 32u);
    EXPECT_EQ(SndLibMemThreadUsedSince(mark), 32);
    SndLibMemFree(p, __FILE__, __LINE__);
    EXPECT_EQ(InUse(), before);
}

TEST(SndLibMemory, ThreadsBeyondThirtyOneShareSlot32) {
    // Ids no real thread has; slots held by live threads stay as they are.
    std::vector<uint64_t> ids;
    uint32_t slot = 0;
    std::vector<bool> seen(kSndLibMemSharedSlot + 1);
    // The number of rounds depends on how many slots live threads already hold, so the loop runs
    // until the shared slot comes up instead of counting to 31. The ids stay well below the
    // endings 0xFE and 0xFF used afterwards.
    for (uint64_t id = 0xFEED0000'00000001ull; slot != kSndLibMemSharedSlot; ++id) {
        slot = SndLibMemRegisterThread(id);
        ids.push_back(id);
        ASSERT_GE(slot, 1u);
        ASSERT_LE(slot, kSndLibMemSharedSlot);
        if (slot != kSndLibMemSharedSlot) {
            EXPECT_FALSE(seen[slot]) << slot;
            seen[slot] = true;
            EXPECT_EQ(SndLibMemRegisterThread(id), slot);  // already held
        }
    }
    EXPECT_EQ(SndLibMemRegisterThread(0xFEED0000'000000FFull), kSndLibMemSharedSlot);
    // A freed slot goes to the next thread that registers.
    SndLibMemUnregisterThread(ids.front());
    const uint32_t freed = SndLibMemRegisterThread(0xFEED0000'000000FEull);
    EXPECT_NE(freed, kSndLibMemSharedSlot);
    ids.push_back(0xFEED0000'000000FEull);
    for (uint64_t id : ids)
        SndLibMemUnregisterThread(id);
}

TEST(SndLibMemory, ThreadsAllocatingTogetherLeaveCounterZero) {
    const uint32_t before = InUse();
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t] {
            std::mt19937 rng(uint32_t(t) * 7919u);
            std::vector<void*> live;
            for (int i = 0; i < 3000; ++i) {
                const uint32_t op = rng() % 3;
                if (op == 0 || live.empty()) {
                    live.push_back(SndLibMemAlloc(rng() % 300, __FILE__, __LINE__));
                } else if (op == 1) {
                    // p refers to the vector's element, so a moved block's new address replaces
                    // the old one. A null result leaves the element as it was.
                    void*& p = live[rng() % live.size()];
                    if (void* q = SndLibMemRealloc(p, rng() % 500, __FILE__, __LINE__))
                        p = q;
                } else {
                    SndLibMemFree(live.back(), __FILE__, __LINE__);
                    live.pop_back();
                }
            }
            for (void* p : live)
                SndLibMemFree(p, __FILE__, __LINE__);
            SndLibMemUnregisterThread(0);
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(InUse(), before);
}

TEST(SndLibMemory, SharedBlockLivesFromFirstAcquireToLastRelease) {
    const uint32_t before = InUse();
    void* a = SndLibSharedBlockAcquire(256, __FILE__, __LINE__);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SndLibSharedBlockAcquire(128, __FILE__, __LINE__), a);
    // The refused request takes no reference: after two successful acquires, two releases bring
    // the count from 2 to 0 and the 256 bytes go.
    EXPECT_EQ(SndLibSharedBlockAcquire(512, __FILE__, __LINE__), nullptr);  // more than it holds
    EXPECT_EQ(InUse() - before, 256u);
    SndLibSharedBlockRelease(__FILE__, __LINE__);
    EXPECT_EQ(InUse() - before, 256u);
    SndLibSharedBlockRelease(__FILE__, __LINE__);
    EXPECT_EQ(InUse(), before);
    SndLibSharedBlockRelease(__FILE__, __LINE__);  // one too many: nothing
    EXPECT_EQ(InUse(), before);
}

}  // namespace
}  // namespace SndLibMemoryTest
