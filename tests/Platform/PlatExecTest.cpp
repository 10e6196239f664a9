/*
 * Runs real child processes and checks their output, exit codes, start errors, killing and reads
 * broken by signals. Each test starts a child, reads its pipes, waits for its exit code and then
 * closes the handle. Timeouts are generous, so a slow machine does not fail the tests.
 */
#include "Platform/PlatExec.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <string>
#include <vector>

namespace {

// Everything of one stream until its end (bounded).
std::string Drain(PlatChild* c, int stream) {
    // Gives up after 2000 reads of 50 ms, about 100 seconds of silence. An end or an error both
    // return what was gathered so far.
    std::string all;
    char buf[256];
    for (int i = 0; i < 2000; ++i) {
        const long n = PlatChildRead(c, stream, buf, sizeof buf, 50);
        // Tested before the end check, so a quiet 50 ms is not taken for the end of the stream.
        if (n == PLAT_CHILD_TIMEOUT)
            continue;
        if (n <= 0)
            break;
        all.append(buf, size_t(n));
    }
    return all;
}

}  // namespace

TEST(PlatExec, CapturesBothStreamsAndTheExitCode) {
    int error = -1;
    PlatChild* c = PlatChildStart({"sh", "-c", "echo out; echo err >&2; read x; echo \"[$x]\"; exit 3"},
                                  &error);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Drain(c, PLAT_CHILD_OUTPUT), "out\n[]\n");  // standard input reads nothing
    EXPECT_EQ(Drain(c, PLAT_CHILD_ERROR), "err\n");
    int code = -1;
    ASSERT_TRUE(PlatChildWait(c, 60000, &code));
    EXPECT_EQ(code, 3);
    PlatChildClose(c);
}

TEST(PlatExec, ArgumentsReachTheProgramVerbatim) {
    const std::string hostile = "a; touch /tmp/x $(id) `id` | cat > y";
    // printf repeats its format for each argument left, so the three arguments print as the text,
    // -n and nothing, each followed by a bar.
    PlatChild* c = PlatChildStart({"printf", "%s|", hostile, "-n", ""}, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Drain(c, PLAT_CHILD_OUTPUT), hostile + "|-n||");
    int code = -1;
    ASSERT_TRUE(PlatChildWait(c, 60000, &code));
    EXPECT_EQ(code, 0);
    PlatChildClose(c);
}

TEST(PlatExec, MissingProgramFailsToStart) {
    int error = 0;
    EXPECT_EQ(PlatChildStart({"tl-no-such-program-here"}, &error), nullptr);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(PlatChildStart({}, &error), nullptr);
    EXPECT_EQ(error, EINVAL);
}

TEST(PlatExec, KillEndsTheChildAndWhatItStarted) {
    // The background sleep keeps the pipe open unless the group is killed.
    PlatChild* c = PlatChildStart({"sh", "-c", "sleep 300 & echo started; wait"}, nullptr);
    ASSERT_NE(c, nullptr);
    char buf[16];
    long n;
    // Reading the first output proves that the background sleep was launched before the kill.
    do
        n = PlatChildRead(c, PLAT_CHILD_OUTPUT, buf, sizeof buf, 60000);
    while (n == PLAT_CHILD_TIMEOUT);
    ASSERT_GT(n, 0);
    EXPECT_FALSE(PlatChildWait(c, 50, nullptr));
    PlatChildKill(c);
    int code = 0;
    ASSERT_TRUE(PlatChildWait(c, 60000, &code));
    // Signal 9 is reported the way a shell does it, as 137.
    EXPECT_EQ(code, 128 + 9);
    EXPECT_EQ(Drain(c, PLAT_CHILD_OUTPUT), "");  // the end comes, not a hang
    PlatChildClose(c);
}

namespace {
// An empty handler is needed: the default action of SIGUSR2 would end the test process, and an
// ignored signal would not interrupt the wait.
void Ignore(int) {}
}  // namespace

TEST(PlatExec, ASignalDuringAReadIsNoTimeout) {
    // A handler without restart makes the wait return early; the read must wait on for its full time.
    struct sigaction sa {}, old {};
    sa.sa_handler = Ignore;
    ASSERT_EQ(sigaction(SIGUSR2, &sa, &old), 0);
    int error = -1;
    PlatChild* c = PlatChildStart({"sh", "-c", "sleep 0.4; echo late"}, &error);
    ASSERT_NE(c, nullptr) << error;
    const pthread_t reader = pthread_self();
    std::thread poke([reader] {
        // The signals go out at roughly 30 to 150 ms, well before the child writes at 400 ms.
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            pthread_kill(reader, SIGUSR2);
        }
    });
    char buf[64];
    const long n = PlatChildRead(c, PLAT_CHILD_OUTPUT, buf, sizeof buf, 20000);
    poke.join();
    EXPECT_EQ(std::string(buf, n > 0 ? size_t(n) : 0), "late\n");
    int code = -1;
    EXPECT_TRUE(PlatChildWait(c, 20000, &code));
    PlatChildClose(c);
    // Puts the former handler back for the tests that follow.
    sigaction(SIGUSR2, &old, nullptr);
}
