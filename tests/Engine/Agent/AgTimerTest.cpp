/*
 * Runs small timer entries on a clock and checks when, how often and in what order they are
 * called. An entry is queued with a due time, an advance moves the clock from one due time to the
 * next and calls OnTimer, and the entry must then move itself on or leave the queue. Probe logs
 * its runs, Repeater runs many times at one instant and Joiner brings in another entry. Most cases
 * use a clock of their own, and the last test goes through the clocks of the world. Times and tie
 * keys are compared by signed difference, which is why many numbers lie near the 32-bit wrap.
 */
#include <string>
#include <vector>

#include "tests/Engine/Agent/AgTestKit.h"

namespace {

using Log = std::vector<std::string>;

// Logs "tie@now" when it runs, then moves `step` ms on, or leaves the queue
// with step 0.
struct Probe final : AgTimerEntry {
    AgTimer* clock;
    Log* log;
    u32 step = 0;
    Probe(AgTimer* c, Log* l, u32 tie) : clock(c), log(l) { link.seq = tie; }
    void OnTimer() override {
        // Logs the clock's own time, not the due time, so the tests can see that the clock stands
        // at the due time during the call.
        log->push_back(std::to_string(link.seq) + "@" + std::to_string(clock->now));
        if (step)
            AgTimerSchedule(clock, this, clock->now + step);
        else
            AgTimerDequeue(this);
    }
};

TEST(AgTimer, AdvanceByZeroRunsExactlyWhatIsDueNow) {
    AgTimer clock;
    AgTimerSetTime(&clock, 500);
    Log log;
    Probe a(&clock, &log, 1), b(&clock, &log, 2), c(&clock, &log, 3);
    AgTimerSchedule(&clock, &a, 500);
    AgTimerSchedule(&clock, &b, 501);
    AgTimerSchedule(&clock, &c, 500);
    AgTimerAdvance(&clock, 0);
    EXPECT_EQ(log, (Log{"1@500", "3@500"}));
    EXPECT_EQ(clock.now, 500u);
    // The entry due one millisecond later neither runs nor drops out.
    EXPECT_TRUE(b.IsQueued());
}

TEST(AgTimer, EqualDueTimesRunInTieKeyOrder) {
    AgTimer clock;
    Log log;
    std::vector<Probe*> probes;
    for (u32 tie : {40u, 7u, 0xFFFFFFFFu, 12u, 0u})  // -1 before 0 by signed difference
        probes.push_back(new Probe(&clock, &log, tie));
    // Queued in the mixed order of the list above, so the sorted log can't come from the order of
    // insertion.
    for (Probe* p : probes)
        AgTimerSchedule(&clock, p, 10);
    AgTimerAdvance(&clock, 10);
    EXPECT_EQ(log, (Log{"4294967295@10", "0@10", "7@10", "12@10", "40@10"}));
    for (Probe* p : probes)
        delete p;
}

TEST(AgTimer, TheClockStandsAtEachDueTimeAndEndsAtTheTarget) {
    AgTimer clock;
    AgTimerSetTime(&clock, 1000);
    Log log;
    Probe a(&clock, &log, 1), b(&clock, &log, 2), c(&clock, &log, 3);
    AgTimerSchedule(&clock, &b, 1070);
    AgTimerSchedule(&clock, &a, 1030);
    // One millisecond beyond the target of 1100, so the first advance must leave it and the
    // second, of 1 ms, must reach it.
    AgTimerSchedule(&clock, &c, 1101);
    AgTimerAdvance(&clock, 100);
    EXPECT_EQ(log, (Log{"1@1030", "2@1070"}));
    EXPECT_EQ(clock.now, 1100u);
    AgTimerAdvance(&clock, 1);
    EXPECT_EQ(log.back(), "3@1101");
}

TEST(AgTimer, AnEntryMayRescheduleItselfWithinTheAdvance) {
    AgTimer clock;
    Log log;
    Probe a(&clock, &log, 1);
    a.step = 40;
    AgTimerSchedule(&clock, &a, 0);
    AgTimerAdvance(&clock, 130);
    EXPECT_EQ(log, (Log{"1@0", "1@40", "1@80", "1@120"}));
    // The run at 120 asks for 160, which lies past the target of 130 and stays queued. The clock
    // is now at 130, so the move to 135 below is still ahead of it.
    EXPECT_EQ(a.Due(), 160u);
    // Moving a queued entry later or earlier.
    AgTimerSchedule(&clock, &a, 135);
    EXPECT_EQ(clock.queue.Top(), &a);
    EXPECT_EQ(a.Due(), 135u);
}

TEST(AgTimer, SettingTheTimeKeepsEveryInterval) {
    AgTimer clock;
    AgTimerSetTime(&clock, 1000);
    Log log;
    Probe a(&clock, &log, 1), b(&clock, &log, 2);
    AgTimerSchedule(&clock, &a, 1200);
    AgTimerSchedule(&clock, &b, 1000);
    EXPECT_EQ(clock.timeSet, 1u);
    AgTimerSetTime(&clock, 5000);
    EXPECT_EQ(a.Due(), 5200u);
    EXPECT_EQ(b.Due(), 5000u);
    // Backwards and across the wrap too.
    AgTimerSetTime(&clock, 0xFFFFFF00u);
    // The entry was 200 ms ahead and stays so: 0xFFFFFF00 + 200 = 0xFFFFFFC8. The advance of 0x300
    // then carries the clock over the wrap.
    EXPECT_EQ(a.Due(), 0xFFFFFFC8u);
    AgTimerAdvance(&clock, 0x300);
    EXPECT_EQ(log, (Log{"2@4294967040", "1@4294967240"}));
}

TEST(AgTimer, AClockNearTheTopWrapsAndKeepsTheOrder) {
    AgTimer clock;
    AgTimerSetTime(&clock, 0xFFFFFFF0u);
    Log log;
    Probe a(&clock, &log, 1), b(&clock, &log, 2), c(&clock, &log, 3), d(&clock, &log, 4);
    AgTimerSchedule(&clock, &a, 0x00000010u);  // after the wrap
    AgTimerSchedule(&clock, &b, 0xFFFFFFFFu);
    AgTimerSchedule(&clock, &c, 0x00000000u);
    AgTimerSchedule(&clock, &d, 0xFFFFFFF0u);
    // Counted from the clock, the four are due in 32, 15, 16 and 0 ms, which gives the order
    // below. The advance of 48 ms ends at 0x20.
    AgTimerAdvance(&clock, 0x30);
    EXPECT_EQ(log, (Log{"4@4294967280", "2@4294967295", "3@0", "1@16"}));
    EXPECT_EQ(clock.now, 0x20u);
}

TEST(AgTimer, DestroyingAnEntryLeavesItsQueue) {
    AgTimer clock;
    Log log;
    auto* a = new Probe(&clock, &log, 1);
    Probe b(&clock, &log, 2);
    AgTimerSchedule(&clock, a, 5);
    AgTimerSchedule(&clock, &b, 6);
    // The destructor has to unlink the entry, or the queue would keep a pointer to freed memory.
    delete a;
    EXPECT_EQ(clock.queue.Count(), 1u);
    AgTimerDequeue(&b);
    // A second removal of an entry that is no longer queued does nothing.
    AgTimerDequeue(&b);
    EXPECT_EQ(clock.queue.Count(), 0u);
}

// Runs `left` times at one instant, then leaves the queue.
struct Repeater final : AgTimerEntry {
    AgTimer* clock;
    u32 left;
    Repeater(AgTimer* c, u32 n, u32 tie) : clock(c), left(n) { link.seq = tie; }
    void OnTimer() override {
        // With left = 3 the entry reschedules itself twice and leaves on the third call, so it
        // runs exactly as often as it was told, and left ends at 0.
        if (left > 1) {
            --left;
            AgTimerSchedule(clock, this, clock->now);
        } else {
            left = 0;
            AgTimerDequeue(this);
        }
    }
};

// Queues another entry at the instant it runs.
struct Joiner final : AgTimerEntry {
    AgTimer* clock;
    AgTimerEntry* other;
    Joiner(AgTimer* c, AgTimerEntry* o) : clock(c), other(o) {}
    void OnTimer() override {
        // Leaves the queue before queueing the other one. Still due at this instant, it would
        // otherwise be called again.
        AgTimerDequeue(this);
        AgTimerSchedule(clock, other, clock->now);
    }
};

TEST(AgTimer, ABurstIsMarkedAfter3071AndEndsWhenTheClockMovesOn) {
    AgTimer clock;
    Repeater r(&clock, 3071, 1);
    AgTimerSchedule(&clock, &r, 0);
    AgTimerAdvance(&clock, 0);
    EXPECT_EQ(clock.burst, 0u);
    // One run more than the first entry is enough for the mark. The clock still stands at 0, and
    // the 3071 runs already made there don't count towards the fatal limit of this entry.
    Repeater s(&clock, 3072, 1);
    AgTimerSchedule(&clock, &s, 0);
    AgTimerAdvance(&clock, 0);
    EXPECT_EQ(clock.burst, 1u);
    // The step to the next due time leaves the burst behind, so an entry
    // may join that instant.
    Repeater late(&clock, 1, 3);
    Joiner j(&clock, &late);
    AgTimerSchedule(&clock, &j, 25);
    AgTimerAdvance(&clock, 25);
    EXPECT_EQ(late.left, 0u);
    EXPECT_EQ(clock.now, 25u);
    EXPECT_EQ(clock.burst, 0u);
    // So does an advance past every entry.
    Repeater t(&clock, 3072, 1);
    AgTimerSchedule(&clock, &t, 25);
    AgTimerAdvance(&clock, 0);
    // The clock hasn't moved since the burst, so the mark stays until the advance of 1 ms below,
    // which meets no entry at all.
    EXPECT_EQ(clock.burst, 1u);
    AgTimerAdvance(&clock, 1);
    EXPECT_EQ(clock.burst, 0u);
}

TEST(AgTimer, ANewcomerDuringABurstRunsAtThatInstant) {
    AgTimer clock;
    AgTimerSetTime(&clock, 40);
    Repeater r(&clock, 3072, 1);
    AgTimerSchedule(&clock, &r, 40);
    AgTimerAdvance(&clock, 0);
    ASSERT_EQ(clock.burst, 1u);
    Repeater s(&clock, 1, 2);
    AgTimerSchedule(&clock, &s, 40);
    // The due time is kept as asked and not pushed to a later instant, although the mark is set.
    EXPECT_EQ(s.Due(), 40u);
    AgTimerAdvance(&clock, 0);
    EXPECT_EQ(s.left, 0u);
    EXPECT_EQ(clock.now, 40u);
}

// The limit is on one entry: the server may make any number due at once.
TEST(AgTimer, ManyEntriesDueAtOneInstantAllRunInTieOrder) {
    AgTimer clock;
    std::vector<u32> order;
    struct Once final : AgTimerEntry {
        std::vector<u32>* order;
        void OnTimer() override {
            order->push_back(link.seq);
            AgTimerDequeue(this);
        }
    };
    // Built at full size before anything is queued, since the clock gets the addresses of the
    // elements.
    std::vector<Once> entries(3 * AG_TIMER_LIMIT);
    for (u32 i = 0; i < entries.size(); ++i) {
        entries[i].order = &order;
        // Tie keys count down from the size to 1, the reverse of the order of queueing, so the
        // result 1, 2, 3 and so on proves the sorting.
        entries[i].link.seq = u32(entries.size()) - i;
        AgTimerSchedule(&clock, &entries[i], 7);
    }
    AgTimerAdvance(&clock, 7);
    ASSERT_EQ(order.size(), entries.size());
    for (u32 i = 0; i < order.size(); ++i)
        ASSERT_EQ(order[i], i + 1);
    // The mark is set although each entry ran once, so it follows the number of runs at an
    // instant, while the fatal limit concerns a single entry.
    EXPECT_EQ(clock.burst, 1u);
}

// The highest count that passes. The death test below takes one more, 4096, and expects the
// process to end.
TEST(AgTimer, TheLimitLetsEntry4095RunAtOneInstant) {
    AgTimer clock;
    Repeater r(&clock, 4095, 1);
    AgTimerSchedule(&clock, &r, 0);
    AgTimerAdvance(&clock, 0);
    EXPECT_EQ(r.left, 0u);
}

TEST(AgTimerDeath, MisuseIsFatal) {
    struct Case {
        const char* what;
        const char* message;
        void (*run)();
    } cases[] = {
        {"negative advance", "ms\\) >= 0",
         [] {
             AgTimer clock;
             // Read as a signed number this is below zero, so it is refused instead of being taken
             // for a very long advance.
             AgTimerAdvance(&clock, 0x80000000u);
         }},
        {"due behind the clock", "behind the clock",
         [] {
             AgTimer clock;
             AgTimerSetTime(&clock, 100);
             Repeater r(&clock, 1, 1);
             AgTimerSchedule(&clock, &r, 99);
         }},
        {"4096 at one instant", "never moves on",
         [] {
             AgTimer clock;
             Repeater r(&clock, 4096, 1);
             AgTimerSchedule(&clock, &r, 0);
             AgTimerAdvance(&clock, 0);
         }},
        {"nested advance", "nested",
         [] {
             // Static because the member function of a local struct can't use an automatic
             // variable of the function around it.
             static AgTimer clock;
             struct Nest final : AgTimerEntry {
                 void OnTimer() override { AgTimerAdvance(&clock, 0); }
             } n;
             AgTimerSchedule(&clock, &n, 0);
             AgTimerAdvance(&clock, 0);
         }},
        {"queued on another clock", "another clock",
         [] {
             AgTimer a, b;
             Repeater r(&a, 1, 1);
             AgTimerSchedule(&a, &r, 0);
             AgTimerSchedule(&b, &r, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs in a child process that must exit with code 1 and print a message
        // matching the pattern, so nothing it leaves queued reaches the next case.
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(1), c.message);
    }
}

// The text system's timers live on the authoritative clock of the world.
TEST(AgTimerSetDue, QueuesOnTheServersClockInCallOrder) {
    AgWorldScope world;
    AgTimerSetTime(world.Clock(0), 0xFFFFFF00u);
    Log log;
    // The three tie keys given here are alike and are overwritten by the calls below, which number
    // the entries in call order.
    Probe a(world.Clock(0), &log, 0), b(world.Clock(0), &log, 0), c(world.Clock(0), &log, 0);
    AgTimerSetDue(&b, 0x10);
    AgTimerSetDue(&a, 0x10);
    AgTimerSetDue(&c, 0x08);
    AgTimerSetDue(&c, 0x10);  // moved, and now last of the three
    EXPECT_EQ(AgWorldGetTime(), 0xFFFFFF00u);
    EXPECT_EQ(world.Clock(0)->queue.Count(), 3u);
    EXPECT_EQ(world.Clock(1)->queue.Count(), 0u);
    std::vector<const AgTimerEntry*> order;
    struct Order {
        static void Run(AgTimer* clock, std::vector<const AgTimerEntry*>* out) {
            // Popping empties the queue, so the order is read without running anything and an
            // entry can be queued afresh afterwards.
            while (AgTimerEntry* e = clock->queue.Pop())
                out->push_back(e);
        }
    };
    Order::Run(world.Clock(0), &order);
    EXPECT_EQ(order, (std::vector<const AgTimerEntry*>{&b, &a, &c}));
    // A due time behind the clock (a delay from server data) counts as now.
    AgTimerSetDue(&a, 0xFFFFFE00u);
    EXPECT_EQ(a.Due(), 0xFFFFFF00u);
    AgTimerAdvance(world.Clock(0), 0);
    EXPECT_EQ(log, (Log{"4@4294967040"}));  // its fifth call
}

}  // namespace
