#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "Base/os/ExeIo.h"
#include "Base/os/ExeThread.h"
#include "Platform/PlatEvent.h"
#include "Platform/PlatThread.h"
#include "tests/Base/os/OsTestInit.h"

namespace {

void EnsureInit() {
    OsTestInit();
}

// Each request blocks until its gate opens, then records its run order.
struct Job {
    PlatWaitable* gate = nullptr;
    std::atomic<int> runs{0};
    std::atomic<int> completes{0};
    std::atomic<u64> thread{0};
};

std::atomic<int> s_destroyed{0};

class TestObject : public ExeIoObject {
public:
    ~TestObject() override { ++s_destroyed; }
    void RunRequest(void* request, CritSect* queueLock, u32) override {
        CritSectLeave(queueLock);
        auto* job = static_cast<Job*>(request);
        if (job->gate)
            PlatWait(job->gate, kPlatInfinite);
        job->thread = PlatThreadCurrentId();
        ++job->runs;
    }
    void CompleteRequest(void* request) override { ++static_cast<Job*>(request)->completes; }
};

int CountThreads(const std::string& name) {
    auto names = PlatProcessThreadNames();
    return static_cast<int>(std::count(names.begin(), names.end(), name));
}

std::atomic<int> s_idleCalls{0};
std::atomic<u32> s_idleWorker{0};
std::atomic<u64> s_idleThread{0};
u32 BusyIdle(u32, u32 worker) {
    ++s_idleCalls;
    s_idleWorker = worker;
    s_idleThread = PlatThreadCurrentId();
    return 0;  // run again at once
}

class ExeIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureInit();
        OsTestStopServices();
        ExeIoSetIdleRunner(nullptr);
        ExeIoStart();
    }
    void TearDown() override {
        ExeIoGetBackEnd()->stop(kExeInfinite);
        ExeIoSetIdleRunner(nullptr);
    }
};

}  // namespace

TEST_F(ExeIoTest, TwoNamedWorkersThatSleepWhenIdle) {
    for (int i = 0; i < 500 && (CountThreads("W9xWorker") < 2 || ExeGetCounter(1) < 2); ++i)
        PlatSleepMs(10);
    EXPECT_EQ(CountThreads("W9xWorker"), 2);
    ExeIoStart();  // idempotent
    EXPECT_EQ(CountThreads("W9xWorker"), 2);
    EXPECT_EQ(ExeGetCounter(1), 2u);

    // With nothing queued and no idle callbacks both workers block.
    PlatSleepMs(100);
    u64 before = PlatProcessCpuMicros();
    PlatSleepMs(1000);
    u64 used = PlatProcessCpuMicros() - before;
    EXPECT_LT(used, 250000u) << "workers spin while idle";
}

TEST_F(ExeIoTest, BusyIdleCallbackLeavesWorkToTheOtherWorker) {
    s_idleCalls = 0;
    ExeIoSetIdleRunner(BusyIdle);
    for (int i = 0; i < 1000 && s_idleCalls.load() == 0; ++i)
        PlatSleepMs(10);
    ASSERT_GT(s_idleCalls.load(), 0);
    const u32 holder = s_idleWorker.load();

    auto* object = new TestObject;
    Job jobs[8];
    u32 keys[8];
    for (int i = 0; i < 8; ++i)
        keys[i] = ExeIoEnqueue(object, &jobs[i]);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(ExeIoWait(keys[i], 10000), 1u);
        EXPECT_EQ(jobs[i].runs.load(), 1);
        EXPECT_EQ(jobs[i].completes.load(), 1);
        EXPECT_NE(jobs[i].thread.load(), s_idleThread.load());
    }
    EXPECT_EQ(s_idleWorker.load(), holder) << "the idle turn moved while it asked to run again";
    s_destroyed = 0;
    object->Release();
    // Waiters are woken just before the worker drops the queue's reference.
    for (int i = 0; i < 1000 && s_destroyed.load() == 0; ++i)
        PlatSleepMs(10);
    EXPECT_EQ(s_destroyed.load(), 1);  // the queue dropped its references
    ExeIoSetIdleRunner(nullptr);
}

// Work queued together with a busy idle turn: the two wakes may come as one,
// and the worker that takes it keeps the turn. The other must still serve.
TEST_F(ExeIoTest, WorkQueuedWithABusyIdleTurnIsServed) {
    auto* object = new TestObject;
    for (int round = 0; round < 20; ++round) {
        Job job;
        PlatSleepMs(20);  // lets both workers fall asleep; not needed to pass
        ExeIoSetIdleRunner(BusyIdle);
        const u32 key = ExeIoEnqueue(object, &job);
        ASSERT_EQ(ExeIoWait(key, 10000), 1u) << "round " << round;
        ExeIoGetBackEnd()->stop(kExeInfinite);
        ExeIoSetIdleRunner(nullptr);
        ExeIoStart();
    }
    object->Release();
}

TEST_F(ExeIoTest, IdleTurnSurvivesARestart) {
    ExeIoSetIdleRunner(BusyIdle);
    for (int round = 0; round < 2; ++round) {
        s_idleCalls = 0;
        for (int i = 0; i < 1000 && s_idleCalls.load() == 0; ++i)
            PlatSleepMs(10);
        EXPECT_GT(s_idleCalls.load(), 0) << "round " << round;
        ExeIoGetBackEnd()->stop(kExeInfinite);  // stops a worker that holds the turn
        ExeIoStart();
    }
}

// The idle turn answers "nothing to do" from what it saw when it began; a
// wake that comes meanwhile may be taken by the other worker, which finds the
// turn held and sleeps. The turn must still run again.
std::atomic<int> s_staleCalls{0};
PlatWaitable* s_staleInRun = nullptr;
PlatWaitable* s_staleGate = nullptr;
u32 StaleIdle(u32, u32) {
    if (++s_staleCalls == 1) {
        PlatEventSet(s_staleInRun);
        PlatWait(s_staleGate, kPlatInfinite);
    }
    return kExeInfinite;
}

TEST_F(ExeIoTest, AWakeWhileTheIdleTurnRunsIsNotLost) {
    s_staleInRun = PlatEventCreate(true, false);
    s_staleGate = PlatEventCreate(true, false);
    for (int round = 0; round < 20; ++round) {
        PlatEventReset(s_staleInRun);
        PlatEventReset(s_staleGate);
        s_staleCalls = 0;
        ExeIoSetIdleRunner(StaleIdle);
        ASSERT_TRUE(PlatWait(s_staleInRun, 10000)) << round;
        ExeIoSetIdleRunner(StaleIdle);  // the wake that must not be lost
        PlatSleepMs(2);  // room for the other worker to take it; not needed to pass
        PlatEventSet(s_staleGate);
        for (int i = 0; i < 10000 && s_staleCalls.load() < 2; ++i)
            PlatSleepMs(1);
        ASSERT_GE(s_staleCalls.load(), 2) << "round " << round;
    }
    ExeIoSetIdleRunner(nullptr);
    PlatWaitableClose(s_staleInRun);
    PlatWaitableClose(s_staleGate);
}

// A worker that finds the idle turn held may be held up before it gives up;
// meanwhile the holder lets the turn go and claims it again. That claim must
// not fail for the other's attempt, or both workers sleep without bound and
// nothing runs the turn again.
std::atomic<int> s_shortCalls{0};
std::atomic<int> s_turnMisses{0};
PlatWaitable* s_missGate = nullptr;
u32 ShortIdle(u32, u32) {
    ++s_shortCalls;
    PlatSleepMs(1);  // the turn is held long enough to be found held
    return 1;
}
void HoldFirstMiss() {
    if (s_turnMisses.fetch_add(1) == 0)
        PlatWait(s_missGate, kPlatInfinite);
}

TEST_F(ExeIoTest, AWorkerHeldUpAfterFindingTheTurnHeldStopsNobody) {
    s_missGate = PlatEventCreate(true, false);
    s_shortCalls = 0;
    s_turnMisses = 0;
    ExeIoTestSetTurnTaken(HoldFirstMiss);
    // Wakes make the sleeping worker try the turn until it finds it held.
    for (int i = 0; i < 10000 && s_turnMisses.load() == 0; ++i) {
        ExeIoSetIdleRunner(ShortIdle);
        PlatSleepMs(1);
    }
    if (s_turnMisses.load() == 0)
        ExeIoTestSetTurnTaken(nullptr);
    ASSERT_GT(s_turnMisses.load(), 0);
    const auto advances = [] {
        const int from = s_shortCalls.load();
        for (int i = 0; i < 3000 && s_shortCalls.load() < from + 5; ++i)
            PlatSleepMs(1);
        return s_shortCalls.load() >= from + 5;
    };
    EXPECT_TRUE(advances()) << "the holder could not claim the turn again";
    PlatEventSet(s_missGate);
    EXPECT_TRUE(advances()) << "the turn stopped for good";
    ExeIoTestSetTurnTaken(nullptr);
    ExeIoSetIdleRunner(nullptr);
    ExeIoGetBackEnd()->stop(kExeInfinite);
    PlatWaitableClose(s_missGate);
    s_missGate = nullptr;
}

// Work of the turn that only one worker may do (the interactive context
// stays with the worker that first ran it): the other worker, holding the
// turn, only asks to be called again soon. The bound worker, finding the
// turn held, must not sleep until a wake that nothing sends.
std::atomic<u32> s_boundWorker{0};
std::atomic<int> s_boundRuns{0};
u32 BoundIdle(u32, u32 worker) {
    u32 none = 0;
    s_boundWorker.compare_exchange_strong(none, worker);
    if (s_boundWorker.load() != worker) {
        PlatSleepMs(3);  // the other holds the turn most of the time
        return 1;
    }
    ++s_boundRuns;
    return 10;
}

TEST_F(ExeIoTest, TheWorkerBoundToTheTurnsWorkGetsTheTurnBack) {
    s_boundWorker = 0;
    s_boundRuns = 0;
    ExeIoSetIdleRunner(BoundIdle);
    // Both workers take part once the other is woken while the turn runs.
    for (int i = 0; i < 200 && s_boundRuns.load() < 3; ++i) {
        ExeIoSetIdleRunner(BoundIdle);
        PlatSleepMs(5);
    }
    for (int second = 0; second < 3; ++second) {
        const int from = s_boundRuns.load();
        PlatSleepMs(1000);
        EXPECT_GT(s_boundRuns.load(), from + 5) << "second " << second;
    }
    ExeIoSetIdleRunner(nullptr);
}

TEST_F(ExeIoTest, WaitsOnKeys) {
    auto* object = new TestObject;
    Job blocked;
    blocked.gate = PlatEventCreate(true, false);
    u32 key = ExeIoEnqueue(object, &blocked);
    EXPECT_NE(key, 0u);
    EXPECT_EQ(ExeIoWait(key, 0), 0u);   // no block on a queued item
    EXPECT_EQ(ExeIoWait(key, 30), 0u);  // times out
    EXPECT_EQ(ExeIoWait(key + 1000, 0), 1u);  // names no item
    EXPECT_EQ(ExeIoWait(key + 1000, kExeInfinite), 1u);
    PlatEventSet(blocked.gate);
    EXPECT_EQ(ExeIoWait(key, kExeInfinite), 1u);
    EXPECT_EQ(ExeIoWait(key, 0), 1u);  // finished items are gone
    PlatWaitableClose(blocked.gate);
    object->Release();
}

TEST_F(ExeIoTest, KeyZeroIsSkippedAtTheWrap) {
    auto* object = new TestObject;
    Job jobs[2];
    ExeIoTestSetNextKey(0xFFFFFFFFu);
    EXPECT_EQ(ExeIoEnqueue(object, &jobs[0]), 0xFFFFFFFFu);
    EXPECT_EQ(ExeIoEnqueue(object, &jobs[1]), 1u);
    EXPECT_EQ(ExeIoWait(1, 10000), 1u);
    EXPECT_EQ(ExeIoWait(0xFFFFFFFFu, 10000), 1u);
    object->Release();
}

TEST_F(ExeIoTest, StopDrainsTheQueueFirst) {
    auto* object = new TestObject;
    Job jobs[4];
    PlatWaitable* gate = PlatEventCreate(true, false);
    for (Job& job : jobs)
        job.gate = gate;
    for (Job& job : jobs)
        ExeIoEnqueue(object, &job);
    std::atomic<bool> stopped{false};
    PlatThread* stopper = PlatThreadCreateSuspended(
        [](void* p) -> uint32_t {
            ExeIoGetBackEnd()->stop(kExeInfinite);
            static_cast<std::atomic<bool>*>(p)->store(true);
            return 0;
        },
        &stopped, "stopper", nullptr);
    PlatThreadResume(stopper);
    PlatSleepMs(100);
    EXPECT_FALSE(stopped.load()) << "stop returned with work queued";
    PlatEventSet(gate);
    EXPECT_TRUE(PlatThreadJoin(stopper, 20000));
    PlatThreadClose(stopper);
    for (Job& job : jobs)
        EXPECT_EQ(job.runs.load(), 1);
    for (int i = 0; i < 500 && CountThreads("W9xWorker") > 0; ++i)
        PlatSleepMs(10);
    EXPECT_EQ(CountThreads("W9xWorker"), 0);
    PlatWaitableClose(gate);
    object->Release();
}

TEST_F(ExeIoTest, QuitEventReleasesTheWaiter) {
    std::atomic<bool> returned{false};
    PlatThread* waiter = PlatThreadCreateSuspended(
        [](void* p) -> uint32_t {
            ExeWaitQuit();
            static_cast<std::atomic<bool>*>(p)->store(true);
            return 0;
        },
        &returned, "quitwait", nullptr);
    PlatThreadResume(waiter);
    EXPECT_FALSE(PlatThreadJoin(waiter, 50));
    ExeSignalQuit();
    EXPECT_TRUE(PlatThreadJoin(waiter, 10000));
    PlatThreadClose(waiter);
}

TEST(ExeIoDeathTest, QueuingAfterStopIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EnsureInit();
    EXPECT_EXIT(
        {
            ExeIoStart();
            ExeIoGetBackEnd()->stop(kExeInfinite);
            ExeIoEnqueue(new TestObject, nullptr);
        },
        ::testing::ExitedWithCode(1), "W9xThread\\(85\\)");
}

TEST(ExeIoDeathTest, MisuseIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EnsureInit();
    EXPECT_EXIT(ExeGetCounter(17), ::testing::ExitedWithCode(1), "index <= 16");
    ExeIoBackEnd table{};
    EXPECT_EXIT(ExeIoInstallBackEnd(&table), ::testing::ExitedWithCode(1), "ExeIo\\(155\\)");
    EXPECT_EXIT(ExeFatalFormat("WSAStartup %#x", 0x2742u), ::testing::ExitedWithCode(1),
                "WSAStartup 0x2742");
}
