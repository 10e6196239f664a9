/*
 * Covers thread creation, the registry of running threads, the shutdown report and the keyboard
 * watchdog. Test threads park on the shared event s_release, so a test decides when they end, and
 * counters 1 and 2 show how many are running and how many were ever started. The fixture sets the
 * event after each test and waits for the threads to leave before closing it. Limits, intervals
 * and listeners are global and are put back by whoever changed them.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <atomic>
#include <string>
#include <vector>

#include "Base/os/ExeThread.h"
#include "Base/rtl/Log.h"
#include "Platform/PlatEvent.h"
#include "Platform/PlatKeys.h"
#include "Platform/PlatThread.h"
#include "tests/Base/os/OsTestInit.h"

namespace {

PlatWaitable* s_release = nullptr;

// Returns the data word given to ThreadCreate, which lets a test recognise it as the exit code.
u32 Parked(ExeThreadRecord* record) {
    PlatWait(s_release, kPlatInfinite);
    return static_cast<u32>(record->data);
}

std::vector<std::u16string> RegisteredNames() {
    std::vector<std::u16string> names;
    ExeThreadVisit(
        [](const ExeThreadRecord* r, void* out) {
            static_cast<std::vector<std::u16string>*>(out)->push_back(r->name);
        },
        &names);
    return names;
}

bool SystemShows(const std::string& name) {
    for (const std::string& n : PlatProcessThreadNames())
        if (n == name)
            return true;
    return false;
}

class ExeThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        OsTestInit();
        OsTestStopServices();
        s_release = PlatEventCreate(true, false);
    }
    // Setting the event here also frees threads left parked by a failed assertion. The event may
    // be closed only after counter 1 is back at 0, since those threads wait on it; the loop allows
    // about ten seconds.
    void TearDown() override {
        PlatEventSet(s_release);
        for (int i = 0; i < 1000 && ExeGetCounter(1) != 0; ++i)
            PlatSleepMs(10);
        PlatWaitableClose(s_release);
        ExeThreadSetShutdownLimit(10000);
    }
};

}  // namespace

TEST_F(ExeThreadTest, NamedRegisteredCountedAndRemovedAtEnd) {
    const u32 started = ExeGetCounter(2);
    // The name has 19 letters, and both the registry and the system keep the first 15. The names
    // are checked without waiting, so registration has to be complete when ThreadCreate returns,
    // whereas the running counter is polled.
    PlatThread* t = ThreadCreate(Parked, 5, u"ABCDEFGHIJKLMNOPQRS");
    EXPECT_THAT(RegisteredNames(), ::testing::Contains(u"ABCDEFGHIJKLMNO"));
    EXPECT_TRUE(SystemShows("ABCDEFGHIJKLMNO"));
    for (int i = 0; i < 1000 && ExeGetCounter(1) == 0; ++i)
        PlatSleepMs(10);
    EXPECT_EQ(ExeGetCounter(1), 1u);
    EXPECT_EQ(ExeGetCounter(2), started + 1);

    PlatEventSet(s_release);
    ASSERT_TRUE(PlatThreadJoin(t, 10000));
    EXPECT_EQ(PlatThreadExitCode(t), 5u);
    PlatThreadClose(t);
    EXPECT_THAT(RegisteredNames(), ::testing::IsEmpty());
    EXPECT_EQ(ExeGetCounter(1), 0u);
}

std::string s_logged;
void CollectLog(u32, const char16_t* text) {
    for (; *text; ++text)
        s_logged += char(*text < 0x80 ? *text : '?');
    s_logged += '\n';
}

TEST_F(ExeThreadTest, ShutdownReportsAThreadThatNeverEnds) {
    s_logged.clear();
    LogAddListener(CollectLog);
    ::testing::internal::CaptureStderr();
    ExeThreadShutdown(1000);  // nothing registered: no report
    std::string quiet = ::testing::internal::GetCapturedStderr() + s_logged;
    EXPECT_EQ(quiet, "");

    PlatThread* t = ThreadCreate(Parked, 0, "Stuck");
    ExeThreadSetShutdownLimit(200);
    ::testing::internal::CaptureStderr();
    ExeThreadShutdown(1000);
    // Joins both outputs, so the report is found whether it goes to the error stream or to the log
    // listener.
    std::string log = ::testing::internal::GetCapturedStderr() + s_logged;
    LogRemoveListener(CollectLog);
    EXPECT_THAT(log, ::testing::HasSubstr("Deadlock on shutdown"));
    EXPECT_THAT(log, ::testing::HasSubstr("Check Deadlock"));
    EXPECT_THAT(log, ::testing::HasSubstr("Stuck"));
    PlatEventSet(s_release);
    EXPECT_TRUE(PlatThreadJoin(t, 10000));
    PlatThreadClose(t);
}

namespace {
std::atomic<int> s_dumps{0};
}

TEST_F(ExeThreadTest, WatchdogDumpsWhileTheChordIsHeldAndEnabled) {
    s_dumps = 0;
    ExeThreadSetDumpWriter([] { ++s_dumps; });
    ExeWatchdogSetInterval(20);
    EXPECT_EQ(ExeWatchdogStart(1, 0), 1u);
    EXPECT_THAT(RegisteredNames(), ::testing::IsEmpty());  // not a registered thread

    // Every key of the chord is needed.
    for (u32 vk : {kVkD, kVkL, kVkMenu, kVkShift})
        PlatKeySetDown(vk, true);
    // Spans about ten checks at the 20 ms interval with Control still up, so four of the five keys
    // must not be enough.
    PlatSleepMs(200);
    EXPECT_EQ(s_dumps.load(), 0);
    PlatKeySetDown(kVkControl, true);
    for (int i = 0; i < 1000 && s_dumps.load() < 2; ++i)
        PlatSleepMs(10);
    EXPECT_GE(s_dumps.load(), 2);  // again while held

    EXPECT_EQ(ExeWatchdogStart(0, 1), 0u);  // flag cleared: nothing more
    // Without this pause a dump already in progress could raise the count after it is read, and
    // the comparison would fail.
    PlatSleepMs(100);  // a check under way finishes
    const int seen = s_dumps.load();
    PlatSleepMs(200);
    EXPECT_EQ(s_dumps.load(), seen);

    for (u32 vk : {kVkD, kVkL, kVkMenu, kVkShift, kVkControl})
        PlatKeySetDown(vk, false);
    ExeThreadShutdown(5000);  // stops the watchdog
    ExeThreadSetDumpWriter(nullptr);
    ExeWatchdogSetInterval(5000);
}
