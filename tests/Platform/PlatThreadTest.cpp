/*
 * Checks threads that are created held, then resumed, joined with a time limit or closed, and a
 * nice value set for a single thread. The first two tests share a run counter and an event; each
 * sets both before it creates its thread, because the body uses them as soon as it runs. Thread
 * names listed for the process show whether a thread exists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Platform/PlatEvent.h"
#include "Platform/PlatThread.h"

namespace {
std::atomic<int> s_runs{0};
PlatWaitable* s_release = nullptr;

// Counts the run before it waits, so a test can tell a started thread from a finished one. The
// argument comes back as the exit code.
uint32_t Body(void* arg) {
    ++s_runs;
    PlatWait(s_release, kPlatInfinite);
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
}

bool HasThreadNamed(const std::string& name) {
    auto names = PlatProcessThreadNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}
}  // namespace

TEST(PlatThread, HeldStartTimedJoinNameAndExitCode) {
    s_runs = 0;
    s_release = PlatEventCreate(true, false);
    PlatThread* t =
        PlatThreadCreateSuspended(Body, reinterpret_cast<void*>(uintptr_t{42}), "ABCDEFGHIJKLMNOPQ", nullptr);
    ASSERT_NE(t, nullptr);
    PlatSleepMs(50);
    EXPECT_EQ(s_runs.load(), 0);  // held until resumed
    EXPECT_TRUE(HasThreadNamed("ABCDEFGHIJKLMNO"));  // cut to 15
    PlatThreadResume(t);
    // The event is not set yet, so the body cannot have returned and this join has to time out.
    EXPECT_FALSE(PlatThreadJoin(t, 30));
    // A loaded machine may start the resumed thread later than the timed join.
    for (int i = 0; i < 1000 && s_runs.load() == 0; ++i)
        PlatSleepMs(10);
    EXPECT_EQ(s_runs.load(), 1);
    PlatEventSet(s_release);
    EXPECT_TRUE(PlatThreadJoin(t, 10000));
    EXPECT_EQ(PlatThreadExitCode(t), 42u);
    PlatThreadClose(t);
    PlatWaitableClose(s_release);
}

TEST(PlatThread, ClosedBeforeResumeNeverRuns) {
    s_runs = 0;
    s_release = PlatEventCreate(true, true);
    PlatThread* t = PlatThreadCreateSuspended(Body, nullptr, "never", nullptr);
    ASSERT_NE(t, nullptr);
    PlatThreadClose(t);
    // The thread may take a moment to disappear after the close, so its name is polled for about
    // two seconds.
    for (int i = 0; i < 200 && HasThreadNamed("never"); ++i)
        PlatSleepMs(10);
    EXPECT_FALSE(HasThreadNamed("never"));
    EXPECT_EQ(s_runs.load(), 0);
    PlatWaitableClose(s_release);
}

TEST(PlatThread, SetCurrentNiceTouchesOnlyTheCallingThread) {
    // Field 19 of the thread's stat line is its nice value.
    auto niceOf = [](const std::string& stat) {
        std::ifstream in(stat);
        std::string line;
        std::getline(in, line);
        // The name in parentheses may itself hold spaces or brackets, so parsing starts after the
        // last ')'. The first field left is number 3, where the loop begins.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19 && fields >> field; ++i) {
        }
        return std::stoi(field);
    };
    const int before = niceOf("/proc/thread-self/stat");
    // Outside the range of nice values, so it cannot pass for a real reading.
    int inside = -100;
    std::thread lowered([&] {
        EXPECT_TRUE(PlatThreadSetCurrentNice(7));  // lowering is always allowed
        inside = niceOf("/proc/thread-self/stat");
    });
    lowered.join();
    EXPECT_EQ(inside, 7);
    EXPECT_EQ(niceOf("/proc/thread-self/stat"), before);
}
