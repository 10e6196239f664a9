/*
 * Checks what OsSingleInstance does while another process holds the same title. A helper process
 * plays the first instance and the test itself plays the second. Both use named mutexes in the
 * test's own temporary folder, so instances elsewhere on the machine do not interfere.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Base/os/OsInstance.h"
#include "Platform/PlatNamedMutex.h"
#include "Platform/PlatProcess.h"
#include "Platform/PlatThread.h"
#include "tests/Base/os/OsTempDir.h"

namespace {

class OsInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { PlatNamedMutexSetFolder(m_dir.Path().c_str()); }
    // These settings hold for the whole process, so they are put back for the tests that follow.
    void TearDown() override {
        OsSetInstanceWaitLimit(60000);
        OsSetInstanceWindowFinder(nullptr);
        PlatNamedMutexSetFolder(nullptr);
    }
    // Starts a first instance that holds the title for holdMs.
    PlatProcess* StartFirst(const char* title, int holdMs) {
        // The helper's output file doubles as the signal that it has started. The loop waits up to
        // about 30 seconds for it.
        const std::string out = m_dir.Path() + "/first.out";
        PlatProcess* p = PlatProcessSpawn(
            {OsPeerPath(), "instance", m_dir.Path(), title, std::to_string(holdMs), out});
        EXPECT_NE(p, nullptr);
        std::string line;
        for (int i = 0; i < 3000 && !std::filesystem::exists(out); ++i)
            PlatSleepMs(10);
        std::ifstream in(out);
        std::getline(in, line);
        EXPECT_EQ(line, "0 0") << "the first instance did not start alone";
        return p;
    }
    OsTempDir m_dir;
};

}  // namespace

TEST_F(OsInstanceTest, SecondInstanceSeesTheFirst) {
    PlatProcess* first = StartFirst("Tolvanir Seen", 60000);
    // Starts at a value that the call never gives here, so that an output left unwritten is
    // noticed.
    u32 notFound = 5;
    // No window will be found at first, so the short limit keeps the wait to half a second.
    OsSetInstanceWaitLimit(500);
    EXPECT_EQ(OsSingleInstance("Tolvanir Seen", &notFound), 1u);
    EXPECT_EQ(notFound, 1u);  // no window found within the wait

    // Now the finder reports a window, so the result is still 1 but notFound must become 0.
    OsSetInstanceWindowFinder([](const char* title) { return std::string(title) == "Tolvanir Seen"; });
    EXPECT_EQ(OsSingleInstance("Tolvanir Seen", &notFound), 1u);
    EXPECT_EQ(notFound, 0u);
    OsSetInstanceWindowFinder(nullptr);

    // Another title is free.
    EXPECT_EQ(OsSingleInstance("Tolvanir Other", &notFound), 0u);
    EXPECT_EQ(notFound, 0u);
    PlatProcessClose(first);
}

TEST_F(OsInstanceTest, SecondGoesOnSoonAfterTheFirstEnds) {
    PlatProcess* first = StartFirst("Tolvanir Ends", 60000);
    // 9 means that the call has not returned, as its results here are 0 or 1.
    std::atomic<u32> result{9};
    std::atomic<i64> returnedAt{0};
    // The call blocks while the first instance lives, so it needs a thread of its own.
    std::thread second([&] {
        u32 notFound = 0;
        result = OsSingleInstance("Tolvanir Ends", &notFound);
        returnedAt = std::chrono::steady_clock::now().time_since_epoch().count();
    });
    PlatSleepMs(600);
    EXPECT_EQ(result.load(), 9u);  // still waiting
    const i64 killedAt = std::chrono::steady_clock::now().time_since_epoch().count();
    // The first instance is killed instead of ending by itself, and the second must still get the
    // title.
    PlatProcessKill(first);
    // Both results are final only after the join.
    second.join();
    EXPECT_EQ(result.load(), 0u);
    const auto waited = std::chrono::steady_clock::duration(returnedAt.load() - killedAt);
    EXPECT_LT(waited, std::chrono::seconds(3));  // a second, with room for a loaded machine
    PlatProcessClose(first);
}
