/*
 * Checks the waitable objects: events that stay set, events that one wait uses up, counting
 * semaphores, and a wait on several objects at once. Waits with a zero timeout only probe the
 * state, so most checks need no second thread. Two tests use threads to show that one set frees
 * one waiter and that a blocked wait wakes on a later signal. A handle is closed only after each
 * thread using it has joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Platform/PlatEvent.h"
#include "Platform/PlatThread.h"

TEST(PlatEvent, ResetKindsAndTimeouts) {
    PlatWaitable* manual = PlatEventCreate(true, false);
    PlatWaitable* autoEv = PlatEventCreate(false, true);
    EXPECT_FALSE(PlatWait(manual, 0));
    EXPECT_FALSE(PlatWait(manual, 30));
    PlatEventSet(manual);
    EXPECT_TRUE(PlatWait(manual, 0));
    EXPECT_TRUE(PlatWait(manual, 0));  // stays set
    PlatEventReset(manual);
    EXPECT_FALSE(PlatWait(manual, 0));

    EXPECT_TRUE(PlatWait(autoEv, 0));
    EXPECT_FALSE(PlatWait(autoEv, 0));  // taken by the first wait

    PlatWaitable* both[2] = {manual, autoEv};
    EXPECT_EQ(PlatWaitAny(both, 2, 0), kPlatWaitTimeout);
    PlatEventSet(autoEv);
    PlatEventSet(manual);
    // The event at index 1 was set first, yet index 0 is returned: array position decides, not
    // signal time.
    EXPECT_EQ(PlatWaitAny(both, 2, 0), 0u);  // first signalled wins
    PlatWaitableClose(manual);
    PlatWaitableClose(autoEv);
}

TEST(PlatEvent, AutoResetReleasesOneWaiterPerSet) {
    PlatWaitable* ev = PlatEventCreate(false, false);
    std::atomic<int> woken{0};
    std::thread a([&] { if (PlatWait(ev, 10000)) ++woken; });
    std::thread b([&] { if (PlatWait(ev, 10000)) ++woken; });
    PlatEventSet(ev);
    while (woken.load() == 0)
        PlatSleepMs(1);
    // Gives a wrongly released second waiter time to count itself before the check.
    PlatSleepMs(50);
    EXPECT_EQ(woken.load(), 1);
    PlatEventSet(ev);
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 2);
    PlatWaitableClose(ev);
}

TEST(PlatEvent, WaitAnyWakesOnLaterSignal) {
    PlatWaitable* a = PlatEventCreate(false, false);
    PlatWaitable* b = PlatEventCreate(false, false);
    PlatWaitable* objs[2] = {a, b};
    std::thread setter([&] {
        PlatSleepMs(20);
        PlatEventSet(b);
    });
    EXPECT_EQ(PlatWaitAny(objs, 2, kPlatInfinite), 1u);
    setter.join();
    PlatWaitableClose(a);
    PlatWaitableClose(b);
}

TEST(PlatEvent, SemaphoreCountsAndMaximum) {
    // A starting count of 3 above the maximum of 2 yields no object.
    EXPECT_EQ(PlatSemaphoreCreate(3, 2), nullptr);
    PlatWaitable* sem = PlatSemaphoreCreate(1, 2);
    EXPECT_TRUE(PlatSemaphoreRelease(sem, 1));
    EXPECT_FALSE(PlatSemaphoreRelease(sem, 1));  // would pass the maximum
    // The refused release left the count at 2, so exactly two waits succeed.
    EXPECT_TRUE(PlatWait(sem, 0));
    EXPECT_TRUE(PlatWait(sem, 0));
    EXPECT_FALSE(PlatWait(sem, 0));
    PlatWaitableClose(sem);
}
