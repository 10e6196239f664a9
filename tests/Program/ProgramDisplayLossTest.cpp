// The X server going away under the running program: the run ends as the
// window's close ends it, not in the display library's exit past the
// program's shut-down.
#include <gtest/gtest.h>

#include "tests/Program/ProgramRunKit.h"
#include "tests/ScopedEnv.h"

namespace programdisplayloss {

using namespace programtest;

// A virtual X server of the test's own, on a display number it picks.
struct OwnXServer {
    fs::path dir = peer::FreshDir("tl_xserver_");
    pid_t pid = 0;
    std::string display;
    OwnXServer() {
        const std::string cmd = "Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> '" +
                                (dir / "display").string() + "' > '" + (dir / "log").string() +
                                "' 2>&1 & echo $! > '" + (dir / "pid").string() + "'";
        if (std::system(cmd.c_str()) != 0 || !WaitForFile(dir / "pid"))
            return;
        pid = std::atoi(ReadAll(dir / "pid").c_str());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end && ReadAll(dir / "display").find('\n') == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string number = ReadAll(dir / "display");
        if (number.find('\n') != std::string::npos)
            display = ":" + number.substr(0, number.find('\n'));
    }
    void Kill() {
        if (pid > 0)
            kill(pid, SIGKILL);
    }
    ~OwnXServer() { Kill(); }
};

TEST(ProgramDisplayLoss, XServerGoneEndsTheRunAsTheWindowsClose) {
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no Xvfb here";
    OwnXServer x;
    ASSERT_FALSE(x.display.empty()) << ReadAll(x.dir / "log");
    testenv::ScopedEnv display("DISPLAY", x.display.c_str());
    testenv::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    ProgramRun run(nullptr, "\n", PASSWORD, WINDOW, "-windowed", true, [&](pid_t) { x.Kill(); }, false);
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_TRUE(run.Says(WINDOW)) << run.output;
    EXPECT_FALSE(run.Says("still referenced")) << run.output;
    EXPECT_FALSE(run.Says("XIO")) << run.output;
}

}  // namespace programdisplayloss
