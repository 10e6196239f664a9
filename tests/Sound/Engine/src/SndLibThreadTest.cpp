/*
 * Tests the engine's worker threads, first the general thread object and then the stream and mixer
 * work built on it. The pass functions are mostly called directly on the test thread, with tables
 * of fake operations that record what the pass asked for, so their results are exact. A few tests
 * then start real threads and wait for counters to move. Those share atomics with the worker, or
 * take the engine's lock, and look at plain fields only when the thread is idle or stopped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Platform/PlatThread.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibMixerThread.h"
#include "Sound/Engine/src/SndLibStreamThread.h"
#include "Sound/Engine/src/SndLibThread.h"

namespace SndLibThreadTest {
namespace {

// Polls about once a millisecond, for 30 seconds or more before giving up, so a slow machine does
// not fail a test. The condition is evaluated once more for the result, so it must stay true once
// it has become true.
template <class F>
bool Eventually(F done) {
    for (int i = 0; i < 30000 && !done(); ++i)
        PlatSleepMs(1);
    return done();
}

// Compares whole names, so a name the system has cut short must be passed in its short form.
bool ThreadNamed(const std::string& name) {
    const std::vector<std::string> names = PlatProcessThreadNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

void Count(void* counter) {
    ++*static_cast<std::atomic<int>*>(counter);
}

TEST(SndLibThread, RefusesALevelOutsideTheTableAndStopsIdleThreads) {
    SndLibThread t;
    std::atomic<int> runs{0};
    // Both levels must be refused before a thread exists: the object is not running and the name
    // never appears in the process.
    for (int level : {4, -3}) {
        EXPECT_EQ(t.Start("sndlib-level", Count, &runs, level, 0, true, 0), kSndLibErrInvalidParam);
        EXPECT_FALSE(t.Running());
    }
    EXPECT_FALSE(ThreadNamed("sndlib-level"));
    EXPECT_EQ(t.Stop(), kSndLibOk);  // never started
    EXPECT_EQ(t.Wake(), kSndLibOk);
    EXPECT_EQ(runs.load(), 0);
}

TEST(SndLibThread, WakeableThreadRunsOncePerWake) {
    SndLibThread t;
    std::atomic<int> runs{0};
    // A null name is accepted and shows up as a placeholder. The `true` asks for a thread that
    // waits for Wake; the periodic tests pass false and a period of 1 instead.
    ASSERT_EQ(t.Start(nullptr, Count, &runs, 1, 0, true, 0), kSndLibOk);
    EXPECT_TRUE(t.Running());
    EXPECT_STREQ(t.Name(), "?????");
    EXPECT_TRUE(ThreadNamed("?????"));
    PlatSleepMs(5);
    EXPECT_EQ(runs.load(), 0);  // nothing before the first wake
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t.Wake(), kSndLibOk);
    EXPECT_TRUE(Eventually([&] { return runs.load() >= 5; }));
    // Five wakes must give exactly five passes. The wait above proves none was merged or lost, and
    // this pause gives a surplus sixth time to show.
    PlatSleepMs(20);
    EXPECT_EQ(runs.load(), 5);
    EXPECT_EQ(t.Stop(), kSndLibOk);  // stop's own wake runs no pass
    EXPECT_EQ(runs.load(), 5);
    EXPECT_FALSE(t.Running());
    EXPECT_EQ(t.Wake(), kSndLibOk);
}

// Supplies its work by overriding Run, which is why Start gets a null function and null data in
// the test below.
class Counter : public SndLibThread {
public:
    void Run() override {
        uint32_t mark = 0;
        SndLibMemThreadMark(&mark);
        void* p = SndLibMemAlloc(40, __FILE__, __LINE__);
        // Must be read before the free, while the 40 bytes still count against this thread's mark.
        m_charged = SndLibMemThreadUsedSince(mark);
        SndLibMemFree(p, __FILE__, __LINE__);
        // Counted last, so a test that sees a finished run also sees the charge that run stored.
        ++m_runs;
    }
    std::atomic<int> m_runs{0};
    std::atomic<int32_t> m_charged{0};
};

TEST(SndLibThread, PeriodicThreadRunsItsOperationAndStartsAgain) {
    Counter t;
    // The second round shows that a stopped thread object can be started again. Resetting the
    // count is free of races because no thread runs between rounds.
    for (int round = 0; round < 2; ++round) {
        t.m_runs = 0;
        ASSERT_EQ(t.Start("sndlib-periodic", nullptr, nullptr, 0, 0, false, 1), kSndLibOk);
        EXPECT_TRUE(Eventually([&] { return t.m_runs.load() >= 3; }));
        EXPECT_EQ(t.m_charged.load(), 40);  // the thread counts its own bytes
        EXPECT_EQ(t.Stop(), kSndLibOk);
        const int after = t.m_runs.load();
        // Ten periods of 1 ms: a thread that outlived Stop would very likely raise the count in
        // that time.
        PlatSleepMs(10);
        EXPECT_EQ(t.m_runs.load(), after);
    }
}

// Handshake between the test and a pass held open: the pass sets inPass, waits for release, then
// sets passDone.
struct Blocking {
    std::atomic<bool> inPass{false}, release{false}, passDone{false};
    std::atomic<int> passes{0};
};

TEST(SndLibThread, StopDuringAPassLetsThePassFinish) {
    Blocking b;
    SndLibThread t;
    ASSERT_EQ(t.Start("sndlib-block", [](void* p) {
        auto* b = static_cast<Blocking*>(p);
        ++b->passes;
        b->inPass = true;
        while (!b->release.load())
            PlatSleepMs(1);
        b->passDone = true;
    }, &b, 0, 0, false, 1), kSndLibOk);
    ASSERT_TRUE(Eventually([&] { return b.inPass.load(); }));
    std::atomic<bool> stopped{false};
    // Stop has to run on another thread. It blocks until the pass ends, and the pass ends only
    // when this test sets release, so calling it here would hang.
    std::thread stopper([&] {
        EXPECT_EQ(t.Stop(), kSndLibOk);
        stopped = true;
    });
    PlatSleepMs(20);
    EXPECT_FALSE(stopped.load());  // waits for the pass
    b.release = true;
    stopper.join();
    EXPECT_TRUE(b.passDone.load());
    // With a 1 ms period a second pass would soon follow, so a count of one shows that the pending
    // stop ended the loop.
    EXPECT_EQ(b.passes.load(), 1);
    EXPECT_FALSE(t.Running());
}

// ---- Stream thread pass ----

struct FakeChannel {
    SndLibListNode node;
    bool finished = false;
    int updates = 0;
    SndLibStreamWork* work = nullptr;
    FakeChannel* removes = nullptr;  // unlinked by this channel's update
};

struct FakeStream {
    SndLibListNode node;
    bool atEnd = false;
    int marked = 0;
};

// Works only for nodes whose owner the rig has set to their FakeChannel.
FakeChannel* ChannelOf(SndLibListNode* n) {
    return static_cast<FakeChannel*>(n->owner);
}

// The entries are, in order: is the channel finished, update the channel, is the stream at its
// end, mark the stream.
const SndLibStreamOps kStreamOps = {
    [](SndLibListNode* n) { return ChannelOf(n)->finished; },
    [](SndLibListNode* n) -> SndLibResult {
        FakeChannel* c = ChannelOf(n);
        // Counted before the removal, so a channel that unlinks itself still shows one update.
        ++c->updates;
        if (c->removes)
            SndLibStreamChannelRemove(c->work, &c->removes->node);
        return kSndLibOk;
    },
    [](SndLibListNode* n) { return static_cast<FakeStream*>(n->owner)->atEnd; },
    [](SndLibListNode* n) { ++static_cast<FakeStream*>(n->owner)->marked; },
};

// A work list of four channels and three streams. The nodes point back into the rig and the lists
// point at the nodes, so a rig must stay where it was built and not be copied.
struct StreamRig {
    SndLibStreamWork work;
    FakeChannel channels[4];
    FakeStream streams[3];

    StreamRig() {
        SndLibCriticalSectionCreate(&work.listLock, false);
        SndLibCriticalSectionCreate(&work.updateLock, false);
        work.ops = &kStreamOps;
        for (FakeChannel& c : channels) {
            c.node.owner = &c;
            c.work = &work;
            // Inserting before the list head appends at the tail, so the pass meets the channels
            // in index order. The expected counts in the tests rely on that.
            work.channels.InsertBefore(&c.node);
        }
        for (FakeStream& s : streams) {
            s.node.owner = &s;
            work.streams.InsertBefore(&s.node);
        }
    }
    // Frees the locks a stream thread would use, so the thread must be stopped first.
    ~StreamRig() {
        SndLibCriticalSectionFree(work.listLock);
        SndLibCriticalSectionFree(work.updateLock);
    }
};

TEST(SndLibStreamThread, PassRefillsLiveChannelsAndFlagsEndedStreams) {
    struct Case {
        const char* what;
        int finished;  // index or -1
        // While `remover` is being updated it unlinks `removed`; -1 means no removal. With 0
        // removing 1, the walk's saved next position is channel 1 itself, so the removal must push
        // it on to channel 2, giving counts 1, 0, 1, 1. Channel 3 removing channel 0 changes no
        // count, as 0 has already had its turn.
        int remover, removed;
        int updates[4];
    } cases[] = {
        {"plain walk", -1, -1, -1, {1, 1, 1, 1}},
        {"finished channel is skipped", 1, -1, -1, {1, 0, 1, 1}},
        {"removing the cursor's channel moves it on", -1, 0, 1, {1, 0, 1, 1}},
        {"removing a later channel", -1, 0, 2, {1, 1, 0, 1}},
        {"a channel removing itself", -1, 2, 2, {1, 1, 1, 1}},
        {"the last channel removes the first", -1, 3, 0, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamRig rig;
        if (c.finished >= 0)
            rig.channels[c.finished].finished = true;
        if (c.remover >= 0)
            rig.channels[c.remover].removes = &rig.channels[c.removed];
        rig.streams[1].atEnd = true;
        SndLibStreamThreadPass(&rig.work);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rig.channels[i].updates, c.updates[i]) << i;
        // A cursor left set would point into a finished walk, and later removals would act on it.
        EXPECT_EQ(rig.work.cursor, nullptr);
        EXPECT_EQ(rig.work.meter.running, 0);
        EXPECT_EQ(rig.streams[0].marked, 0);
        EXPECT_EQ(rig.streams[1].marked, 1);
        EXPECT_EQ(rig.streams[2].marked, 0);
        if (c.removed >= 0) {
            EXPECT_TRUE(rig.channels[c.removed].node.Empty());
        }
    }
}

TEST(SndLibStreamThread, ThreadRunsPassesUntilStopped) {
    StreamRig rig;
    SndLibThread t;
    ASSERT_EQ(SndLibStreamThreadStart(&t, &rig.work), kSndLibOk);
    EXPECT_TRUE(ThreadNamed("SndLib stream t"));  // the system keeps 15 bytes
    EXPECT_TRUE(Eventually([&] {
        // The counts are plain ints, so they are read under the update lock to keep clear of a
        // pass in progress. Channel 3 is last in the list, so its second update means a second
        // pass got to the end.
        SndLibLockGuard update(rig.work.updateLock);
        return rig.channels[3].updates >= 2;
    }));
    EXPECT_EQ(t.Stop(), kSndLibOk);
}

// ---- Mixer thread ----

TEST(SndLibMixerThread, PeriodFollowsTheBlockDuration) {
    // The expected periods fit a third of the block's duration, rounded down, with a minimum of 1
    // ms, and 10 ms once a block lasts 20 ms or more. 512 frames at 44100 last 11.6 ms and give 3;
    // 900 at 48000 last 18.75 ms and give 6; 16 frames last a third of a millisecond and still
    // give 1.
    struct Case {
        uint32_t length, rate, ms;
    } cases[] = {
        {1024, 48000, 10}, {256, 48000, 1}, {512, 44100, 3},
        {960, 48000, 10},  // exactly 20 ms
        {900, 48000, 6},   // 18.75 ms
        {16, 48000, 1},    {4096, 8000, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SndLibMixerPeriodMs(c.length, c.rate), c.ms) << c.length << " at " << c.rate;
}

// A polled output with a ring of blocks and scripted play positions.
struct FakeOutput {
    // Must be sized before a pass runs, because locked pointers lead straight into it.
    std::vector<uint8_t> ring;
    uint32_t position = 0;
    SndLibResult positionResult = kSndLibOk;
    SndLibResult lockResult = kSndLibOk;
    std::vector<uint32_t> lockOffsets, lockLengths;
    std::vector<std::pair<void*, uint32_t>> mixes;
    int unlocks = 0;
    void* lastLocked = nullptr;
    // Atomic because tests poll it while the mixer thread runs; the vectors are looked at only
    // when no pass is running.
    std::atomic<int> mixCount{0};
};

FakeOutput* Out(void* p) {
    return static_cast<FakeOutput*>(p);
}

// The entries are, in order: play position, lock, unlock, mix. The lock always hands out one span
// and a null second part, even for the last block of the ring.
const SndLibMixerOps kMixerOps = {
    [](void* o, uint32_t* samples) {
        *samples = Out(o)->position;
        return Out(o)->positionResult;
    },
    [](void* o, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2) {
        FakeOutput* out = Out(o);
        // Recorded before the result is chosen, so a refused lock still shows as an attempt.
        out->lockOffsets.push_back(offset);
        out->lockLengths.push_back(length);
        if (out->lockResult != kSndLibOk)
            return out->lockResult;
        *p1 = out->lastLocked = out->ring.data() + offset;
        *p2 = nullptr;
        *l1 = length;
        *l2 = 0;
        return kSndLibOk;
    },
    [](void* o, void* p1, void* p2, uint32_t l1, uint32_t) {
        FakeOutput* out = Out(o);
        // The unlock must return exactly the span and length that the last lock gave out.
        EXPECT_EQ(p1, out->lastLocked);
        EXPECT_EQ(p2, nullptr);
        EXPECT_EQ(l1, out->lockLengths.back());
        ++out->unlocks;
        return kSndLibOk;
    },
    [](void* o, void* buffer, uint32_t frames) {
        Out(o)->mixes.emplace_back(buffer, frames);
        ++Out(o)->mixCount;
        return kSndLibOk;
    },
};

TEST(SndLibMixerThread, PassFillsTheBlocksUpToThePlayBlock) {
    struct Case {
        // The play block is the position divided by the block length, wrapped to the ring, and
        // filling stops there. At 256 frames, position 700 is block 2, so from write block 0 the
        // pass fills 0 and 1. With latency the ring has count plus latency blocks and the fill
        // trails the write block: for 4 plus 2, position 1024 is block 4, so write blocks 1, 2 and
        // 3 fill 5, 0 and 1.
        const char* what;
        uint32_t length, count, latency, format, channels;
        uint32_t write, position;
        std::vector<uint32_t> blocks;
        uint32_t writeAfter;
    } cases[] = {
        {"two blocks behind", 256, 4, 0, kSndLibFormatPcm16, 2, 0, 700, {0, 1}, 2},
        {"wraps at the ring's end", 256, 4, 0, kSndLibFormatPcm16, 2, 3, 256 + 5, {3, 0}, 1},
        {"caught up", 256, 4, 0, kSndLibFormatPcm16, 2, 2, 512, {}, 2},
        {"position past the ring", 256, 4, 0, kSndLibFormatPcm16, 2, 1, 256 * 7 + 3, {1, 2}, 3},
        {"latency blocks lengthen the ring and lag the fill", 256, 4, 2, kSndLibFormatPcm16, 2, 1, 256 * 4,
         {5, 0, 1}, 4},
        {"float mono", 100, 3, 0, kSndLibFormatFloat, 1, 2, 150, {2, 0}, 1},
        {"24-bit 5.1", 64, 8, 1, kSndLibFormatPcm24, 6, 7, 0, {6, 7}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t bits = 0;
        ASSERT_EQ(SndLibFormatBits(c.format, &bits), kSndLibOk);
        // Bytes for one block over the channels: 24-bit with 6 channels and 64 frames is 3 * 6 *
        // 64 = 1152.
        const uint32_t blockBytes = bits / 8 * c.channels * c.length;
        FakeOutput out;
        out.ring.resize(blockBytes * (c.count + c.latency));
        out.position = c.position;
        SndLibMixerWork w;
        w.output = &out;
        w.ops = &kMixerOps;
        w.blockLength = c.length;
        w.blockCount = c.count;
        w.latencyBlocks = c.latency;
        w.format = c.format;
        w.channels = c.channels;
        w.writeBlock = c.write;
        EXPECT_EQ(SndLibMixerThreadPass(&w), kSndLibOk);
        std::vector<uint32_t> offsets;
        for (uint32_t b : c.blocks)
            offsets.push_back(uint32_t(b * blockBytes));
        EXPECT_EQ(out.lockOffsets, offsets);
        EXPECT_EQ(out.lockLengths, std::vector<uint32_t>(c.blocks.size(), uint32_t(blockBytes)));
        // Stops the test on a wrong count, since the loop below indexes both lists by the expected
        // number.
        ASSERT_EQ(out.mixes.size(), c.blocks.size());
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            EXPECT_EQ(out.mixes[i].first, out.ring.data() + offsets[i]);
            EXPECT_EQ(out.mixes[i].second, c.length);
        }
        EXPECT_EQ(out.unlocks, int(c.blocks.size()));
        EXPECT_EQ(w.writeBlock, c.writeAfter);
        EXPECT_EQ(w.meter.running, 0);
    }
}

TEST(SndLibMixerThread, PassFailuresLeaveTheWriteBlock) {
    FakeOutput out;
    out.ring.resize(4096);
    out.position = 700;
    // A copy, so that one entry can be removed without touching the table the other tests share.
    SndLibMixerOps noUnlock = kMixerOps;
    noUnlock.unlock = nullptr;
    SndLibMixerWork w;
    w.output = &out;
    w.ops = &noUnlock;
    w.blockLength = 256;
    w.blockCount = 4;
    // Without an unlock entry the blocks are still filled.
    EXPECT_EQ(SndLibMixerThreadPass(&w), kSndLibOk);
    EXPECT_EQ(out.mixes.size(), 2u);
    EXPECT_EQ(w.writeBlock, 2u);

    // Position 0 is two blocks ahead of write block 2 in a ring of four, so there is work to do
    // and the pass gets as far as the refused lock.
    out.position = 0;
    out.lockResult = kSndLibErrInternal;
    EXPECT_EQ(SndLibMixerThreadPass(&w), kSndLibErrInternal);
    EXPECT_EQ(out.mixes.size(), 2u);
    EXPECT_EQ(w.writeBlock, 2u);
    out.positionResult = kSndLibErrInternal;
    // Taken after the refused lock was recorded; a pass whose position query fails must not add
    // another attempt.
    const size_t locks = out.lockOffsets.size();
    EXPECT_EQ(SndLibMixerThreadPass(&w), kSndLibErrInternal);
    EXPECT_EQ(out.lockOffsets.size(), locks);

    // Settings that name no ring.
    out.positionResult = kSndLibOk;
    // The unary plus turns the lambdas into plain function pointers of one type, which the braced
    // list needs to deduce its element type.
    for (auto broken : {+[](SndLibMixerWork& x) { x.blockLength = 0; }, +[](SndLibMixerWork& x) { x.blockCount = 0; },
                        +[](SndLibMixerWork& x) { x.format = 11; }, +[](SndLibMixerWork& x) { x.format = 7; },
                        +[](SndLibMixerWork& x) { x.channels = 0; }}) {
        // A fresh work item for each setting, so that every refusal has a single cause.
        SndLibMixerWork bad;
        bad.output = &out;
        bad.ops = &kMixerOps;
        bad.blockLength = 256;
        bad.blockCount = 4;
        broken(bad);
        EXPECT_EQ(SndLibMixerThreadPass(&bad), kSndLibErrInvalidParam);
    }
    EXPECT_EQ(out.lockOffsets.size(), locks);
}

TEST(SndLibMixerThread, StartsWakeableOrPeriodic) {
    FakeOutput out;
    out.ring.resize(1024 * 4 * 4);
    SndLibMixerWork w;
    w.output = &out;
    w.ops = &kMixerOps;
    w.blockLength = 1024;
    w.blockCount = 4;
    SndLibThread t;
    ASSERT_EQ(SndLibMixerThreadStart(&t, &w, kSndLibInitMixFromUpdate, 48000), kSndLibOk);
    EXPECT_TRUE(ThreadNamed("SndLib mixer th"));
    PlatSleepMs(20);
    EXPECT_EQ(out.mixCount.load(), 0);  // only woken passes run
    // Frame 2048 is block 2, so one wake must fill two blocks, 0 and 1. The position is set before
    // the wake, while the thread is idle, because it is a plain field.
    out.position = 2048;
    t.Wake();
    EXPECT_TRUE(Eventually([&] { return out.mixCount.load() == 2; }));
    // Stopped before writeBlock is read, because the count can reach 2 while the pass is still
    // finishing.
    EXPECT_EQ(t.Stop(), kSndLibOk);
    EXPECT_EQ(w.writeBlock, 2u);

    // The work item keeps write block 2 across the restart. Frame 3072 is block 3, so only block 2
    // is due, and later periodic passes find nothing to fill; the total stays at three.
    out.position = 3072;
    ASSERT_EQ(SndLibMixerThreadStart(&t, &w, 0, 48000), kSndLibOk);
    EXPECT_TRUE(Eventually([&] { return out.mixCount.load() == 3; }));
    EXPECT_EQ(t.Stop(), kSndLibOk);
    EXPECT_EQ(w.writeBlock, 3u);
    EXPECT_EQ(out.mixes.size(), 3u);
}

}  // namespace
}  // namespace SndLibThreadTest
