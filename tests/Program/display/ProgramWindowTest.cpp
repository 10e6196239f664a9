// The program on a virtual screen with a window manager: after the login one
// game window of the render window's class, titled as the game, covers the
// screen (or has the window-size preferences' client with -windowed), and a
// close from the desktop ends the run with exit code 0.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Dx8/DxWindow.h"
#include "tests/Platform/display/DisplayTools.h"
#include "tests/Program/ProgramRunKit.h"

namespace {

using namespace programtest;

struct Seen {
    std::string ids, wmClass, info;
};

// Waits for the window to settle at a size `fits` accepts, records what the
// X tools say of it, and closes it from the desktop.
OnOpen LookThenClose(Seen* seen, long wantWidth, long wantHeight) {
    return [=](pid_t) {
        std::string id;
        for (int i = 0; i < 200 && id.empty(); ++i) {
            id = display_tools::WindowOf("Korvanthel");
            if (id.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (int i = 0; i < 200 && !id.empty(); ++i) {
            seen->info = display_tools::Run({"xwininfo", "-id", id});
            if (display_tools::Field(seen->info, "Width") == wantWidth &&
                display_tools::Field(seen->info, "Height") == wantHeight &&
                seen->info.find("IsViewable") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        seen->ids = display_tools::Run({"xdotool", "search", "--name", "^Korvanthel$"});
        seen->wmClass = id.empty() ? "" : display_tools::Run({"xprop", "-id", id, "WM_CLASS"});
        display_tools::Run({"wmctrl", "-c", "Korvanthel"});
    };
}

TEST(ProgramWindow, FullScreenAfterTheLoginThenClosedFromTheDesktop) {
    Seen seen;
    ProgramRun run("", nullptr, PASSWORD, "character list (2): ", "", true, LookThenClose(&seen, 1280, 1024));
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_TRUE(run.Says("logged in as tester@example.com")) << run.output;
    // One window, of the render window's class.
    EXPECT_EQ(std::count(seen.ids.begin(), seen.ids.end(), '\n'), 1) << seen.ids;
    EXPECT_NE(seen.wmClass.find(std::string("\"") + DX_WINDOW_CLASS + "\""), std::string::npos) << seen.wmClass;
    EXPECT_EQ(display_tools::Field(seen.info, "Width"), 1280) << seen.info;
    EXPECT_EQ(display_tools::Field(seen.info, "Height"), 1024) << seen.info;
    EXPECT_EQ(display_tools::Field(seen.info, "Absolute upper-left X"), 0) << seen.info;
    EXPECT_EQ(display_tools::Field(seen.info, "Absolute upper-left Y"), 0) << seen.info;
}

TEST(ProgramWindow, WindowedHasThePreferencesClient) {
    Seen seen;
    ProgramRun run("", nullptr, PASSWORD, "character list (2): ", "-windowed", true, LookThenClose(&seen, 1024, 768));
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_EQ(display_tools::Field(seen.info, "Width"), 1024) << seen.info;
    EXPECT_EQ(display_tools::Field(seen.info, "Height"), 768) << seen.info;
}

}  // namespace
