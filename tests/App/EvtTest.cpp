/*
 * Drives the event system by hand, with a fake clock and explicit scheduler steps, and checks what
 * its handlers see. Tests built on EvtFixture create a context, schedule it, take one step to run
 * its start handler, which registers the others, and then post or move the clock and step again.
 * Handlers append to global lists that the tests clear and compare. The queue, the record parser
 * and the recorder are also tested directly, without a context. Recording and playback are tied
 * together by running the same handlers live and from the file and comparing the two traces.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "App/EvtInternal.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace evttest {

namespace {

// Time moves only when a test changes this, so due times and tick lengths can be worked out
// exactly.
u32 g_now = 1000;
u32 Now() {
    return g_now;
}

std::vector<std::string> g_calls;

void Note(const std::string& what) {
    g_calls.push_back(what);
}

// Each test has to end its own contexts, as a rule with EvtQuit() and RunUntilGone(). TearDown()
// resets the system only when none is left, so that the reset does not pull it from under a live
// context.
struct EvtFixture : ::testing::Test {
    void SetUp() override {
        EvtTestSetManual(true);
        EvtTestSetClock(Now);
        g_now = 1000;
        g_calls.clear();
    }
    void TearDown() override {
        EvtTestSetClock(nullptr);
        EvtTestSetManual(false);
        if (EvtContextCount() == 0)
            EvtTestReset();  // a test that quit must not leave the quit behind
    }
    // Runs the scheduler until no context is left or steps run out.
    void RunUntilGone(u32 stepMs, u32 steps = 10000) {
        // The step limit turns a context that will not end into a failed count check instead of a
        // test that hangs.
        for (u32 i = 0; i < steps && EvtContextCount() > 0; ++i) {
            EvtScheduler(g_now, 1);
            g_now += stepMs;
        }
    }
};


void H1(EvtCallRecord* c, const void*) {
    Note("h1:" + std::to_string(c->id));
}
void H2(EvtCallRecord*, const void*) {
    Note("h2");
}
void HStop(EvtCallRecord* c, const void*) {
    Note("stop");
    *c->stop = 1;
}
// Removes its own registration while the handler list is being walked, the case in which a
// careless walk would skip or lose the next entry.
void HSelfRemove(EvtCallRecord* c, const void*) {
    Note("self");
    EvtUnregisterHandler(c->id, HSelfRemove);
}

// H1 is registered twice, with priorities 0 and -1. Both entries stay and both run, so a post that
// gets through the whole list notes h1 two times.
void StartForHandlers(EvtCallRecord*, const void*) {
    EvtRegisterHandler(EvtIdPost, H2, 0);
    EvtRegisterHandler(EvtIdPost, HSelfRemove, 0);
    EvtRegisterHandler(EvtIdPost, H1, 0);
    EvtRegisterHandler(EvtIdPost, HStop, 1);  // runs first, ends the walk
    EvtRegisterHandler(EvtIdPost, H1, -1);
}

TEST_F(EvtFixture, HandlersRunByPriorityStopAndUnregisterDuringWalk) {
    // The counter is not reset between tests, so only its growth is compared.
    const u32 quits = EvtTestQuitSignals();
    EvtContext* c = EvtContextCreate(0, StartForHandlers, 0, nullptr, nullptr, nullptr);
    ASSERT_EQ(EvtSchedule(c), 1u);
    // The first step runs only the start handler. Posts made after it find the handlers in place.
    EvtScheduler(g_now, 1);  // start
    ASSERT_TRUE(EvtGetFlags(c) & EVT_CTX_STARTED);
    EvtPost(c, 1, 7, "x", 1);
    EvtScheduler(g_now, 1);
    EXPECT_EQ(g_calls, std::vector<std::string>({"stop"}));
    // Take the stopper away: equal priorities run in registration order, and a
    // handler that removes itself does not break the walk.
    PropSetContext(EvtGetPropContext(c));
    EvtUnregisterHandler(EvtIdPost, HStop);
    PropSetContext(nullptr);
    g_calls.clear();
    EvtPost(c, 1, 7, "x", 1);
    EvtPost(c, 1, 8, "y", 1);
    EvtScheduler(g_now, 1);
    // The first post yields h2, self and both h1 entries. The second lacks self, which removed
    // itself during the first, and so adds three more.
    EXPECT_EQ(g_calls, std::vector<std::string>(
                           {"h2", "self", "h1:30", "h1:30", "h2", "h1:30", "h1:30"}));
    EvtQuit();
    RunUntilGone(1);
    EXPECT_EQ(EvtContextCount(), 0u);
    EXPECT_EQ(EvtTestQuitSignals(), quits + 1);
    // After quit nothing can be scheduled: the refused context is dropped.
    EvtRunMain(H1, 0, nullptr, nullptr);
    EXPECT_EQ(EvtContextCount(), 0u);
    // The refused run raises the quit signal once more.
    EXPECT_EQ(EvtTestQuitSignals(), quits + 2);
}

// 1000 / 60 is 16.7 and gives 17; 1000 / 3 gives 334. Zero means no period at all. The largest
// rate guards against overflow: adding fps - 1 to 1000 in 32 bits would wrap to 998 and give a
// period of 0 instead of 1.
TEST(EvtFrameRate, PeriodIsCeilingOfThousandOverFps) {
    const struct {
        u32 fps, period;
    } cases[] = {{60, 17}, {1000, 1}, {0, 0}, {1, 1000}, {3, 334}, {0xFFFFFFFFu, 1}, {2000, 1}};
    for (auto& k : cases) {
        EvtSetFrameRate(k.fps);
        EXPECT_EQ(EvtGetFramePeriod(), k.period) << k.fps;
    }
}

std::vector<u32> g_ticks;
void OnTick(EvtCallRecord*, const void* p) {
    u32 dt;
    std::memcpy(&dt, p, 4);
    g_ticks.push_back(dt);
}
void StartTicks(EvtCallRecord*, const void*) {
    EvtRegisterHandler(EvtIdTick, OnTick, 0);
}

// The context starts at 1000 and is due at 1017, so the step at 1016 runs nothing and the one at
// 1017 reports 17. The pause of 700000 ms is reported as 600000, the upper limit of a tick.
TEST_F(EvtFixture, TickIsClampedAndInteractiveRunsOneFramePeriodLater) {
    EvtSetFrameRate(60);
    g_ticks.clear();
    EvtContext* c =
        EvtContextCreate(EVT_CTX_INTERACTIVE, StartTicks, 0, nullptr, nullptr, nullptr);
    EvtSchedule(c);
    EXPECT_EQ(EvtScheduler(g_now, 1), 0u);  // started; not due yet: call again at once
    // Bound to worker 1: another worker is told to come back shortly.
    EXPECT_EQ(EvtScheduler(g_now, 2), 1u);
    g_now += 16;
    EvtScheduler(g_now, 1);
    EXPECT_TRUE(g_ticks.empty());  // 17 ms not yet over
    g_now += 1;
    EvtScheduler(g_now, 1);
    g_now += 700000;  // a long pause
    EvtScheduler(g_now, 1);
    g_now -= 5;  // a clock that went backwards: not due, nothing runs
    EvtScheduler(g_now, 1);
    // Five milliseconds undo the step back and 17 make up one period. The tick is 17 because it is
    // measured from the last run, not from the lowest clock value seen.
    g_now += 17 + 5;
    EvtScheduler(g_now, 1);
    EXPECT_EQ(g_ticks, std::vector<u32>({17, 600000, 17}));
    // The rate is not tied to a context, so it is put back to 0 for the tests that follow.
    EvtSetFrameRate(0);
    EvtQuit();
    RunUntilGone(1);
}

std::vector<EvtContext*> g_order;
void RecordRun(EvtCallRecord*, const void*) {
    g_order.push_back(EvtGetContext());
}
void StartOrder(EvtCallRecord*, const void*) {
    EvtRegisterHandler(EvtIdTick, RecordRun, 0);
}

// One scheduler call runs all four contexts. With equal due times the order of waking decides, not
// the order of creation, which would have given 0, 1, 2, 3.
TEST_F(EvtFixture, EqualDueTimesRunInSequenceOrderAndWakeDuringRunWaits) {
    std::vector<EvtContext*> all;
    for (int i = 0; i < 4; ++i) {
        all.push_back(EvtContextCreate(0, StartOrder, 0, nullptr, nullptr, nullptr));
        EvtSchedule(all.back());
    }
    EvtScheduler(g_now, 1);  // starts, in creation order
    // Drops whatever the starting step noted, so that only runs after the wakes count.
    g_order.clear();
    // Same due time for all; woken in reverse order: the sequence decides.
    for (int i = 3; i >= 0; --i)
        EvtWake(all[i]);
    EvtScheduler(g_now, 1);
    EXPECT_EQ(g_order, std::vector<EvtContext*>({all[3], all[2], all[1], all[0]}));
    EvtQuit();
    RunUntilGone(1);
    EXPECT_EQ(EvtContextCount(), 0u);
}

u32 g_timerFired = 0;
float g_timerElapsed = 0;
// Adds up the timers' parameters. With 1, 10 and 100 in use the sum tells which timers fired and
// how often: 11 means the first two, once each.
void OnTimer(EvtCallRecord* c, const void* p) {
    EXPECT_EQ(c->id, u32(EvtIdTimer));
    struct {
        u32 param;
        float elapsed;
    } v;
    std::memcpy(&v, p, 8);
    g_timerFired += v.param;
    g_timerElapsed = v.elapsed;
}
void StartTimers(EvtCallRecord*, const void*) {
    EvtSetTimer(OnTimer, 1, 0.2f);
    EvtSetTimer(OnTimer, 10, 0.2f);
    EvtSetTimer(OnTimer, 100, 0.5f);
    // A timer is found by handler and parameter together, so a kill that matches no pair changes
    // nothing.
    EvtKillTimer(OnTimer, 7);  // no such parameter: all stay
    EvtKillTimer(OnTimer, 100);
}

TEST_F(EvtFixture, TimersFireOnceOnTheContextClockDuringRender) {
    g_timerFired = 0;
    // With no frame period the interactive context runs at every 10 ms step.
    EvtSetFrameRate(0);
    EvtContext* c =
        EvtContextCreate(EVT_CTX_INTERACTIVE, StartTimers, 0, nullptr, nullptr, nullptr);
    EvtSchedule(c);
    EvtScheduler(g_now, 1);
    // 19 steps make 190 ms, just short of the 0.2 s timers. The next step reaches 200 ms and fires
    // both, with 0.2 as the elapsed time.
    for (int i = 0; i < 19; ++i) {
        g_now += 10;
        EvtScheduler(g_now, 1);
    }
    EXPECT_EQ(g_timerFired, 0u);  // 190 ms of context time
    g_now += 10;
    EvtScheduler(g_now, 1);
    EXPECT_EQ(g_timerFired, 11u);
    EXPECT_NEAR(g_timerElapsed, 0.2f, 1e-6);
    g_now += 1000;
    EvtScheduler(g_now, 1);
    EXPECT_EQ(g_timerFired, 11u);  // killed one never fires
    EvtQuit();
    RunUntilGone(1);
}

// A record larger than a usual block gets one of its own, its capacity rounded up from 9000 to
// 9216 bytes. The small record that follows must still come out second.
TEST(EvtQueue, BigRecordsOwnBlockClosedAfterShutdownAndOversizeRefused) {
    EvtQueue q;
    std::vector<u8> big(9000, 0xAB);
    ASSERT_EQ(EvtQueueAppend(&q, 30, u32(big.size()), big.data(), 0, nullptr, 1), 1u);
    ASSERT_EQ(EvtQueueAppend(&q, 1, 4, "abcd", 0, nullptr, 0), 1u);
    EXPECT_EQ(q.filled.Head()->capacity, 9216u);
    std::vector<u8> huge(70000);
    EXPECT_EQ(EvtQueueAppend(&q, 30, u32(huge.size()), huge.data(), 0, nullptr, 1), 0u);
    // Each piece would fit by itself. It is their sum, 70000 bytes, that is refused.
    const void* pieces[2] = {huge.data(), huge.data()};
    u32 sizes[2] = {40000, 30000};
    EXPECT_EQ(EvtQueuePostPieces(&q, 1, 2, 2, pieces, sizes), 0u);
    // Id 6 is the shut-down. Once it is queued the queue takes nothing more, so the append after
    // it returns 0 and is missing from the ids read below.
    EXPECT_EQ(EvtQueueAppend(&q, 6, 0, nullptr, 0, nullptr, 1), 1u);
    EXPECT_EQ(EvtQueueAppend(&q, 1, 4, "abcd", 0, nullptr, 1), 0u);
    EvtQueueReader r;
    EvtQueueTakeAll(&q, &r);
    EvtQueueItem item;
    std::vector<u32> ids;
    while (EvtQueueNext(&r, &item))
        ids.push_back(item.id);
    EvtQueueEnd(&r);
    EXPECT_EQ(ids, std::vector<u32>({30, 1, 6}));
    EXPECT_TRUE(EvtQueueIsEmpty(&q));
}

// Records 0 and 1 are read and 1 is put back. Ending the reader returns what was not consumed to
// the front of the queue, ahead of the 9 appended later, so the second pass reads 1, 2, 9.
TEST(EvtQueue, PutBackKeepsRecordFirstInLine) {
    EvtQueue q;
    for (u32 i = 0; i < 3; ++i)
        EvtQueueAppend(&q, 35, 4, &i, 0, nullptr, 1);
    EvtQueueReader r;
    EvtQueueTakeAll(&q, &r);
    EvtQueueItem item;
    ASSERT_TRUE(EvtQueueNext(&r, &item));
    ASSERT_TRUE(EvtQueueNext(&r, &item));
    EvtQueuePutBack(&r);
    EvtQueueEnd(&r);
    EvtQueueAppend(&q, 35, 4, "\x09\0\0\0", 0, nullptr, 1);
    EvtQueueTakeAll(&q, &r);
    std::vector<u32> got;
    while (EvtQueueNext(&r, &item)) {
        u32 v;
        std::memcpy(&v, item.payload, 4);
        got.push_back(v);
    }
    EvtQueueEnd(&r);
    EXPECT_EQ(got, std::vector<u32>({1, 2, 9}));
}

// Recording and playback.

std::vector<std::string> g_trace;
// Writes a call as id/size plus the details that must survive a replay. The post of "hello" with
// code 42 becomes 30/17:42:hello, where 17 is the 12-byte head and five characters.
void Trace(EvtCallRecord* c, const void* p) {
    std::string line = std::to_string(c->id) + "/" + std::to_string(c->size);
    if (c->id == EvtIdPost) {
        u32 head[3];
        std::memcpy(head, p, 12);
        line += ":" + std::to_string(head[0]) + ":" +
                std::string(static_cast<const char*>(p) + 12, head[2]);
    }
    if (c->id == EvtIdTick) {
        u32 dt;
        std::memcpy(&dt, p, 4);
        line += ":" + std::to_string(dt);
    }
    g_trace.push_back(line);
}
// The start data is noted only up to its first zero byte. For "name\0secret-pass" that is "name",
// so the live and replayed traces can agree although the secret is not in the file.
void StartTrace(EvtCallRecord* c, const void* p) {
    Trace(c, p);
    EvtStartHeader h;
    std::memcpy(&h, p, sizeof(h));
    std::string data(static_cast<const char*>(p) + 16, h.extraSize);
    g_trace.push_back("start:" + std::string(data.c_str()));
    EvtRegisterHandler(EvtIdTick, Trace, 0);
    EvtRegisterHandler(EvtIdRender, Trace, 0);
    EvtRegisterHandler(EvtIdPost, Trace, 0);
    EvtRegisterHandler(EvtIdShutdown, Trace, 0);
    EvtRegisterHandler(EvtIdKeyDown, Trace, 0);
}

struct TempPath {
    std::filesystem::path dir;
    // The random seed and the object's own address make up the folder name, so two of these alive
    // at once do not share a folder.
    TempPath() {
        dir = std::filesystem::temp_directory_path() /
              ("evt_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(dir);
    }
    ~TempPath() { std::filesystem::remove_all(dir); }
    // Widens byte by byte, and the readers narrow it again the same way. This holds for plain
    // ASCII paths.
    std::u16string File(const char* name) const {
        std::string s = (dir / name).string();
        return std::u16string(s.begin(), s.end());
    }
};

// A file that can't be opened gives an empty string, which the size check in the caller catches.
std::string ReadAll(const std::u16string& path) {
    std::ifstream in(std::string(path.begin(), path.end()), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST_F(EvtFixture, RecordedRunReplaysTheSameHandlerCalls) {
    TempPath tmp;
    const std::u16string file = tmp.File("run.rec");
    char start[] = "name\0secret-pass";
    g_trace.clear();
    EvtSetFrameRate(0);
    EvtContext* c = EvtContextCreate(EVT_CTX_INTERACTIVE, StartTrace, sizeof(start), start,
                                     nullptr, file.c_str());
    // Marks the 11 bytes of "secret-pass", which begin after "name" and its zero, as not to be
    // written. It is set before the context is scheduled and starts.
    c->redactOffset = 5;
    c->redactSize = 11;
    EvtSchedule(c);
    EvtScheduler(g_now, 1);
    g_now += 5;
    EvtPost(c, 1, 42, "hello", 5);
    EvtPost(c, 0, 43, "untagged", 8);
    u32 key[3] = {20, 0, 0};
    EvtPostInput(c, EvtIdKeyDown, 12, key);
    EvtScheduler(g_now, 1);
    g_now += 7;
    EvtScheduler(g_now, 1);
    PropSetContext(EvtGetPropContext(c));
    EvtClose();
    PropSetContext(nullptr);
    RunUntilGone(1);
    const std::vector<std::string> live = g_trace;
    // Guards the comparison at the end, which two empty traces would pass as well.
    ASSERT_GE(live.size(), 8u);

    std::string bytes = ReadAll(file);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(0, 4), "rtve");
    EXPECT_EQ(bytes.find("secret-pass"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(std::string(file.begin(), file.end()).c_str(), &st), 0);
    // Only the owner may read or write the recording.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The live run is over, and the replay has to begin from a clean system. The clock is not set
    // back: the replay is stepped 1 ms at a time, yet must report the 5 and 7 ms ticks of the
    // record.
    EvtTestReset();
    g_trace.clear();
    char error[300] = {};
    ASSERT_EQ(EvtRunPlayback(StartTrace, file.c_str(), error, sizeof(error)), 1u) << error;
    RunUntilGone(1);
    // The replay's shut-down comes from the end of the record, not from it.
    EXPECT_EQ(g_trace, live);
    EXPECT_EQ(EvtContextCount(), 0u);
}

TEST(EvtRecord, FileRefusedWithClearErrors) {
    TempPath tmp;
    char error[300];
    const u32 build = AppGetBuildId();
    // The first row is too short to hold the magic and the second has the wrong one. In the third
    // the magic is right and the build bytes 01 02 03 04 read low byte first as 0x04030201, which
    // is 67305985.
    const struct {
        std::string bytes;
        std::string message;
    } cases[] = {
        {"rtv", "Invalid playback file"},
        {std::string("abcd\0\0\0\0", 8), "Invalid playback file"},
        {std::string("rtve") + std::string(reinterpret_cast<const char*>(&build), 0) +
             std::string("\x01\x02\x03\x04", 4),
         "Incorrect build id for playback file '(memory)': found 67305985, expected " +
             std::to_string(build)},
    };
    for (auto& k : cases) {
        // Emptied for each row, so that a message left by the row before can't satisfy the check.
        error[0] = 0;
        EXPECT_EQ(EvtFileFromBytes(k.bytes.data(), u32(k.bytes.size()), error, sizeof(error)),
                  nullptr);
        EXPECT_NE(std::string(error).find(k.message), std::string::npos) << error;
    }
    error[0] = 0;
    EXPECT_EQ(EvtFileOpen(tmp.File("none.rec").c_str(), error, sizeof(error)), nullptr);
    EXPECT_NE(std::string(error).find("Failed to open playback file"), std::string::npos);
    // A folder in the file's place is refused the same way.
    std::filesystem::create_directories(tmp.dir / "folder.rec");
    error[0] = 0;
    EXPECT_EQ(EvtFileOpen(tmp.File("folder.rec").c_str(), error, sizeof(error)), nullptr);
    EXPECT_NE(std::string(error).find("Failed to open playback file"), std::string::npos);
}

TEST(EvtRecord, ParseStopsAtRecordsThatCannotBeDispatched) {
    auto rec = [](std::initializer_list<u8> b) { return std::vector<u8>(b); };
    // A record is an id byte followed by a payload of fixed size, or by a 16-bit length and that
    // many bytes. A post must hold its 12-byte head, and the size in the head must match what
    // follows: a length of 13 leaves one byte, so a size of 1 passes and 5 does not. Key 116 is
    // accepted and 117 refused, as handlers may use the key as an index.
    const struct {
        std::vector<u8> bytes;
        u32 good;  // records accepted before the stop
    } cases[] = {
        {rec({1, 5, 0, 0, 0, 1, 6, 0, 0, 0}), 2},
        {rec({20, 116, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 1},  // last key
        {rec({20, 117, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0},  // past the key table
        {rec({24, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0},
        {rec({30, 11, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0},      // post shorter than header
        {rec({30, 13, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 9}), 0},  // size field lies
        {rec({30, 13, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9}), 1},
        {rec({4, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0},  // no time
        {rec({1, 5, 0}), 0},   // short fixed payload
        {rec({40}), 0},        // unknown id
        {rec({30, 200}), 0},   // length cut off
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const u8* cur = cases[i].bytes.data();
        const u8* end = cur + cases[i].bytes.size();
        EvtRecItem item;
        u32 n = 0;
        // The parser moves cur past each record it accepts. It returns false at the end of the
        // bytes too, so a wholly good row stops the same way.
        while (EvtRecParse(&cur, end, &item))
            ++n;
        EXPECT_EQ(n, cases[i].good) << "case " << i;
    }
}

// A tick takes one id byte and four of payload, so 20 fill the 100 bytes exactly. The 21st is
// refused whole, and the byte count does not move.
TEST(EvtRecord, RecorderStopsAtItsLimit) {
    EvtRecorder* r = EvtRecCreate(100);
    u32 dt = 1;
    u32 n = 0;
    while (EvtRecAppend(r, EvtIdTick, 4, &dt, 1))
        ++n;
    EXPECT_EQ(n, 20u);  // 5 bytes a tick
    EXPECT_EQ(EvtRecBytes(r), 100u);
    EvtRecDestroy(r);
}

}  // namespace

namespace {

std::vector<std::string> g_seen;
// Notes the id with "r" for a replayed call or "l" for a live one. For a mismatch it adds the
// recorded value and the one this run computed.
void See(EvtCallRecord* c, const void* p) {
    std::string line = std::to_string(c->id) + (c->mode & EVT_MODE_REPLAYED ? "r" : "l");
    if (c->id == EvtIdSyncMismatch) {
        u32 v[4];
        std::memcpy(v, p, 16);
        line += ":" + std::to_string(v[0]) + "," + std::to_string(v[2]);
    }
    g_seen.push_back(line);
}
// Runs as the render handler. The file records 12 for this render, so the 77 stored here must be
// reported as a divergence.
void SetSync(EvtCallRecord* c, const void*) {
    static_cast<u32*>(c->extra)[0] = 77;  // what this run computes
}
void StartSee(EvtCallRecord*, const void*) {
    EvtRegisterHandler(EvtIdPost, See, 0);
    EvtRegisterHandler(EvtIdReplayEnd, See, 0);  // skipped by playback
    EvtRegisterHandler(19, See, 0);
    EvtRegisterHandler(EvtIdShutdown, See, 0);
    EvtRegisterHandler(EvtIdSyncMismatch, See, 0);
    EvtRegisterHandler(EvtIdRender, SetSync, 0);
}

// The length goes out as a single byte with a zero behind it, so a variable payload must stay
// within 63 words.
std::string Rec(u8 id, std::initializer_list<u32> words, bool variable = false) {
    std::string r(1, char(id | 0x80));
    if (variable) {
        r.push_back(char(words.size() * 4));
        r.push_back(0);
    }
    for (u32 w : words)
        r.append(reinterpret_cast<const char*>(&w), 4);
    return r;
}

TEST_F(EvtFixture, PlaybackWaitsForBarriersDropsUntaggedPostsAndReportsDivergence) {
    u32 head[2] = {EVT_REC_MAGIC, AppGetBuildId()};
    std::string file(reinterpret_cast<const char*>(head), 8);
    // A start record comes first. Then a tick, the barrier record for 9, a tagged post, records
    // that must be skipped, a render with its sync values, and a recorded shut-down.
    file += Rec(4, {0x1000, 0x01D9A1B2, 1000, 0}, true);
    file += Rec(1, {16}) + Rec(35, {9}) + Rec(30, {5, 1, 0}, true) + Rec(33, {}) + Rec(19, {0}) +
            Rec(2, {16}) + Rec(36, {12, 0}) + Rec(6, {});
    char error[200];
    EvtSource* source = EvtFileFromBytes(file.data(), u32(file.size()), error, sizeof(error));
    ASSERT_NE(source, nullptr) << error;
    g_seen.clear();
    EvtContext* c = EvtContextCreate(EVT_CTX_REPLAYING | EVT_CTX_QUIT_WHEN_EXHAUSTED, StartSee,
                                     0, nullptr, source, nullptr);
    EvtSchedule(c);
    for (int i = 0; i < 5; ++i) {
        EvtScheduler(g_now, 1);
        g_now += 1;
    }
    EXPECT_TRUE(g_seen.empty());  // held at barrier 9
    EXPECT_EQ(EvtPost(c, 0, 1, "x", 1), 1u);  // accepted, never delivered
    // Passing another barrier does not release the replay; the number has to match.
    EvtBarrierPass(c, 8);
    EvtScheduler(g_now, 1);
    EXPECT_TRUE(g_seen.empty());
    EvtBarrierPass(c, 9);
    RunUntilGone(1000);  // the ended replay sleeps out its period
    // The recorded 6, 19 and 33 never reach handlers; the end of the record does.
    EXPECT_EQ(g_seen, std::vector<std::string>({"30r", "7r:12,77", "6l"}));
    EXPECT_EQ(EvtContextCount(), 0u);
}

// 60000 bytes and the head still fit in one record, so the posts are accepted one by one and it is
// their total that passes the recording's limit.
void BigPosts(EvtCallRecord*, const void*) {
    static std::vector<u8> big(60000, 0x5A);
    for (int i = 0; i < 10; ++i)
        EvtPost(EvtGetContext(), 1, 1, big.data(), u32(big.size()));
}
void StartBig(EvtCallRecord*, const void*) {
    EvtRegisterHandler(EvtIdTick, BigPosts, 0);
}

// The run itself goes on when the limit is passed. Only the recording is given up, and no partial
// file may be left behind.
TEST_F(EvtFixture, RecordingPastItsLimitLeavesNoFile) {
    TempPath tmp;
    const std::u16string file = tmp.File("big.rec");
    EvtContext* c =
        EvtContextCreate(EVT_CTX_INTERACTIVE, StartBig, 0, nullptr, nullptr, file.c_str());
    EvtSchedule(c);
    for (int i = 0; i < 12; ++i) {  // 12 x 600 KB of posts
        EvtScheduler(g_now, 1);
        g_now += 1;
    }
    EvtQuit();
    RunUntilGone(1);
    EXPECT_FALSE(std::filesystem::exists(std::string(file.begin(), file.end())));
}

}  // namespace

}  // namespace evttest
