/*
 * Tests a timer that holds keyed entries, against a clock the test moves by hand. Recorder
 * overrides the three callbacks and writes each call as text to a log, so one comparison checks
 * which callbacks ran, with which values and in what order. The clock is set before entries are
 * added, because a due time is the clock's time plus the delay. AdvanceTo then lets entries fall
 * due, while cancelling or destroying the timer ends them early.
 */
#include "Text/ItemTimer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/Engine/Agent/AgWorldScope.h"

namespace {

struct Recorder : ItemTimer {
    std::vector<std::string>* log;
    explicit Recorder(std::vector<std::string>* l) : log(l) {}
    void Fire(u32 key, u32 value) override {
        log->push_back("fire " + std::to_string(key) + ":" + std::to_string(value));
    }
    void Cancel(u32 key, u32 value) override {
        log->push_back("cancel " + std::to_string(key) + ":" + std::to_string(value));
    }
    void Destroy(bool free) override {
        log->push_back(free ? "destroy free" : "destroy");
        // The log lies outside the recorder, so this line can still be read after the timer is
        // gone.
        ItemTimer::Destroy(free);
    }
};

using Log = std::vector<std::string>;

TEST(ItemTimer, FiresInDueOrderNewestFirstAmongEqualTimes) {
    AgWorldScope world;
    Log log;
    AgTimerSetTime(world.Clock(0), 1000);
    Recorder t(&log);
    ItemTimerAdd(&t, 3, 300, 30);
    ItemTimerAdd(&t, 1, 100, 10);
    ItemTimerAdd(&t, 2, 200, 20);
    ItemTimerAdd(&t, 4, 200, 40);  // same time as key 2, added later
    EXPECT_EQ(t.Due(), 1100u);
    world.AdvanceTo(0, 1100);
    // Passes 1200, where keys 4 and 2 are both due; key 3, due at 1000 + 300 = 1300, stays queued.
    world.AdvanceTo(0, 1250);
    EXPECT_EQ(log, (Log{"fire 1:10", "fire 4:40", "fire 2:20"}));
    EXPECT_EQ(t.Due(), 1300u);
    world.AdvanceTo(0, 2000);
    EXPECT_EQ(log.back(), "fire 3:30");
    EXPECT_FALSE(t.IsQueued());
}

TEST(ItemTimer, DelayZeroFiresBeforeTheAddReturns) {
    AgWorldScope world;
    Log log;
    AgTimerSetTime(world.Clock(0), 0);
    Recorder t(&log);
    ItemTimerAdd(&t, 7, 0, 70);
    EXPECT_EQ(log, (Log{"fire 7:70"}));
    EXPECT_TRUE(t.entries.IsEmpty());
    EXPECT_FALSE(t.IsQueued());
}

TEST(ItemTimer, CancelRequeuesOrDequeues) {
    AgWorldScope world;
    Log log;
    AgTimerSetTime(world.Clock(0), 0);
    Recorder t(&log);
    ItemTimerAdd(&t, 1, 100, 10);
    ItemTimerAdd(&t, 2, 200, 20);
    ItemTimerCancel(&t, 9);  // unknown: nothing
    ItemTimerCancel(&t, 1);
    // With key 1 gone the earliest entry is key 2, so the timer has to move in the queue from 100
    // to 200.
    EXPECT_EQ(t.Due(), 200u);
    EXPECT_TRUE(t.IsQueued());
    ItemTimerCancel(&t, 2);
    EXPECT_FALSE(t.IsQueued());
    EXPECT_EQ(log, (Log{"cancel 1:10", "cancel 2:20"}));
}

TEST(ItemTimer, DueTimesAcrossTheClockWrapKeepTheirOrder) {
    AgWorldScope world;
    Log log;
    AgTimerSetTime(world.Clock(0), 0xFFFFFF00u);
    Recorder t(&log);
    // 0xFFFFFF00 + 0x200 wraps to 0x100, a smaller number than key 1's 0xFFFFFF80. The order must
    // follow the distance from now, 0x80 against 0x200, not the plain values.
    ItemTimerAdd(&t, 2, 0x200, 0);  // due after the wrap
    ItemTimerAdd(&t, 1, 0x80, 0);   // due before it
    EXPECT_EQ(t.Due(), 0xFFFFFF80u);
    world.AdvanceTo(0, 0x00000100u);
    EXPECT_EQ(log, (Log{"fire 1:0", "fire 2:0"}));
}

TEST(ItemTimer, DestroyCancelsEveryEntryThenDestroysOnce) {
    AgWorldScope world;
    Log log;
    AgTimerSetTime(world.Clock(0), 0);
    auto* t = new Recorder(&log);
    ItemTimerAdd(t, 1, 100, 10);
    ItemTimerAdd(t, 2, 200, 20);
    ItemTimerDestroy(t, true);
    EXPECT_EQ(log, (Log{"cancel 1:10", "cancel 2:20", "destroy free"}));
    EXPECT_EQ(world.Clock(0)->queue.Count(), 0u);
}

TEST(ItemTimer, DestroyFromACancelHandlerIsIgnored) {
    AgWorldScope world;
    struct Reentrant : Recorder {
        using Recorder::Recorder;
        void Cancel(u32 key, u32 value) override {
            Recorder::Cancel(key, value);
            // Runs for each cancelled entry while the outer ItemTimerDestroy is still at work; the
            // log must show a single destroy, after both cancels.
            ItemTimerDestroy(this, true);
        }
    };
    Log log;
    AgTimerSetTime(world.Clock(0), 0);
    auto* t = new Reentrant(&log);
    ItemTimerAdd(t, 1, 100, 10);
    ItemTimerAdd(t, 2, 200, 20);
    ItemTimerDestroy(t, true);
    EXPECT_EQ(log, (Log{"cancel 1:10", "cancel 2:20", "destroy free"}));
}

}  // namespace
