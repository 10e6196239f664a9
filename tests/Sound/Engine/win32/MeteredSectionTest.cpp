/*
 * Checks a counted resource shared between threads: a wait takes one unit or times out, a release
 * adds units up to a fixed maximum. The tests drive it through the create, wait, release and close
 * calls, and look past them into the block behind `view`, whose atomic counters show whether units
 * and sleepers were accounted for. Single-threaded tests cover arguments, limits and time-outs;
 * the threaded ones check that no wake-up or unit is lost.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/PlatEvent.h"
#include "Platform/PlatLastError.h"
#include "Platform/PlatThread.h"
#include "Sound/Engine/win32/MeteredSection.h"

namespace {

// unique_ptr skips its deleter for null, so a refused creation needs no special care, and a
// section is closed even when an ASSERT leaves the test early.
struct SectionCloser {
    void operator()(MeteredSection* s) const { MeteredSectionClose(s); }
};
using SectionPtr = std::unique_ptr<MeteredSection, SectionCloser>;

uint32_t Waiters(MeteredSection* s) {
    return s->view->waiters.load();
}

uint32_t Available(MeteredSection* s) {
    return s->view->available.load();
}

// Waits until `n` threads sleep on the section.
void AwaitSleepers(MeteredSection* s, uint32_t n) {
    // Polls for at least 30 seconds before giving up. The ASSERT below returns from this helper
    // only, so the caller still runs on and joins its threads.
    for (int i = 0; i < 30000 && Waiters(s) < n; ++i)
        PlatSleepMs(1);
    ASSERT_EQ(Waiters(s), n);
}

TEST(MeteredSection, CreateChecksItsArguments) {
    const std::string longName(kMeteredSectionNameMax + 1, 'n');
    const std::string fullName(kMeteredSectionNameMax, 'n');
    // Accepted rows have 0 <= initial <= maximum, a maximum of at least 1, and a name up to and
    // including the length limit; one character more is refused.
    struct Case {
        int32_t initial, maximum;
        const char* name;
        bool made;
    } cases[] = {
        {0, 65535, nullptr, true}, {4, 4, nullptr, true}, {0, 1, fullName.c_str(), true},
        {5, 4, nullptr, false},    {0, 0, nullptr, false}, {-1, 4, nullptr, false},
        {0, -3, nullptr, false},   {0, 4, longName.c_str(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.initial << " " << c.maximum << " " << (c.name ? c.name : "-"));
        // Cleared for each row, so that an error left by the row before can't satisfy the check on
        // a refusal.
        PlatSetLastError(0);
        SectionPtr s(MeteredSectionCreate(c.initial, c.maximum, c.name));
        EXPECT_EQ(s != nullptr, c.made);
        if (s) {
            const MeteredSectionBlock& b = *s->view;
            EXPECT_EQ(b.initialised.load(), 1u);
            EXPECT_EQ(b.lock.load(), 0u);
            EXPECT_EQ(b.waiters.load(), 0u);
            EXPECT_EQ(b.available.load(), uint32_t(c.initial));
            EXPECT_EQ(b.maximum.load(), uint32_t(c.maximum));
        } else {
            EXPECT_EQ(PlatGetLastError(), kPlatErrorInvalidParameter);
        }
    }
    MeteredSectionClose(nullptr);
}

TEST(MeteredSection, WaitTimesOutAndTakesReleasedUnits) {
    SectionPtr s(MeteredSectionCreate(0, 65535, nullptr));
    ASSERT_TRUE(s);
    uint32_t start = PlatMonotonicMs();
    EXPECT_EQ(MeteredSectionWait(s.get(), 10), kMeteredSectionTimeout);
    // One millisecond short of the 10 asked for, as both clock readings are whole milliseconds.
    EXPECT_GE(PlatMonotonicMs() - start, 9u);
    // A waiter that gave up is no longer counted.
    EXPECT_EQ(Waiters(s.get()), 0u);
    EXPECT_EQ(MeteredSectionWait(s.get(), 0), kMeteredSectionTimeout);

    int32_t previous = -1;
    EXPECT_TRUE(MeteredSectionRelease(s.get(), 1, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(MeteredSectionWait(s.get(), 0), 0u);
    EXPECT_EQ(Available(s.get()), 0u);

    EXPECT_TRUE(MeteredSectionRelease(s.get(), 3, nullptr));
    // Releasing 0 units changes nothing and so serves to read the count: the 3 just added.
    EXPECT_TRUE(MeteredSectionRelease(s.get(), 0, &previous));
    EXPECT_EQ(previous, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(MeteredSectionWait(s.get(), kPlatInfinite), 0u);
    EXPECT_EQ(MeteredSectionWait(s.get(), 0), kMeteredSectionTimeout);
}

TEST(MeteredSection, ReleaseBeyondTheMaximumFailsAndKeepsTheCount) {
    SectionPtr s(MeteredSectionCreate(2, 65535, nullptr));
    ASSERT_TRUE(s);
    // From a count of 2, 65534 is the smallest excess (65536 against 65535), and INT32_MAX would
    // overflow a signed 32-bit sum.
    struct Case {
        int32_t n;
    } cases[] = {{65536}, {65534}, {-1}, {INT32_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        PlatSetLastError(0);
        int32_t previous = -1;
        EXPECT_FALSE(MeteredSectionRelease(s.get(), c.n, &previous));
        // The count is reported even when the release is refused.
        EXPECT_EQ(previous, 2);
        EXPECT_EQ(PlatGetLastError(), kPlatErrorInvalidParameter);
        EXPECT_EQ(Available(s.get()), 2u);
    }
    EXPECT_TRUE(MeteredSectionRelease(s.get(), 65533, nullptr));
    EXPECT_EQ(Available(s.get()), 65535u);
}

// Two releases that land while two threads sleep must wake both: the event
// counts one signal however often it is set.
TEST(MeteredSection, ReleasesLandingTogetherWakeEverySleeper) {
    SectionPtr s(MeteredSectionCreate(0, 65535, nullptr));
    ASSERT_TRUE(s);
    // Starts at a value other than 0, so a thread that never stored its result can't pass for a
    // successful wait.
    std::atomic<uint32_t> results[2] = {~0u, ~0u};
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&] { r = MeteredSectionWait(s.get(), 5000); });
    // Both threads must be counted as waiting first; otherwise a unit could be taken without a
    // sleep and the case under test would not arise.
    AwaitSleepers(s.get(), 2);
    EXPECT_TRUE(MeteredSectionRelease(s.get(), 1, nullptr));
    EXPECT_TRUE(MeteredSectionRelease(s.get(), 1, nullptr));
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(results[0], 0u);
    EXPECT_EQ(results[1], 0u);
    EXPECT_EQ(Available(s.get()), 0u);
    EXPECT_EQ(Waiters(s.get()), 0u);
}

TEST(MeteredSection, ManyWaitersAndReleasersPassEveryUnit) {
    // 100000 / 8 = 12500 with no remainder, which the final comparison of `taken` with `kUnits`
    // relies on.
    constexpr int kThreads = 8, kUnits = 100000, kPerThread = kUnits / kThreads;
    SectionPtr s(MeteredSectionCreate(0, 65535, nullptr));
    ASSERT_TRUE(s);
    std::atomic<int> taken{0}, timedOut{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                // A unit left unclaimed beside a sleeper shows as a time-out.
                if (MeteredSectionWait(s.get(), 10000) == 0)
                    ++taken;
                else
                    ++timedOut;
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                // The releasers together add more units than the maximum of 65535, so a release
                // can be refused while the waiters lag behind. It is retried until it succeeds, or
                // the totals would not match.
                while (!MeteredSectionRelease(s.get(), 1, nullptr)) {
                    PlatSleepMs(1);
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(timedOut.load(), 0);
    EXPECT_EQ(taken.load(), kUnits);
    EXPECT_EQ(Available(s.get()), 0u);
    EXPECT_EQ(Waiters(s.get()), 0u);
    EXPECT_EQ(s->view->lock.load(), 0u);
}

}  // namespace
