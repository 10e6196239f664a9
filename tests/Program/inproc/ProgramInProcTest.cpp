// The program's main in a host of the tests' own, headless against the
// loopback servers, with faults injected into the running context.
#include <gtest/gtest.h>

#include <signal.h>

#include "Text/Const.h"
#include "tests/Program/ProgramRunKit.h"

namespace {

using namespace programtest;

// The driver reports an internal error while the window is open: the alert
// says so, the log has the line, the context ends and the shut-down runs.
TEST(ProgramInProc, DriverInternalErrorEndsTheRunThroughTheShutDown) {
    ProgramRun run("", nullptr, PASSWORD, "character list (2): ", "", false,
                   [](pid_t pid) { kill(pid, SIGUSR1); });
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_TRUE(run.Says(WINDOW)) << run.output;
    EXPECT_TRUE(run.Says(std::string("tolvanir: ") + ConstTxtEmbGet(58))) << run.output;
    EXPECT_TRUE(run.Says("log 2: Driver internal error encountered.")) << run.output;
    EXPECT_TRUE(run.Says("host: start block wiped")) << run.output;
    EXPECT_FALSE(run.Says(PASSWORD));
}

}  // namespace
