// The program on a virtual screen with a window manager: after the login one
// game window of the render window's class, titled as the game, covers the
// screen (or has the window-size preferences' client with -windowed), and a
// close from the desktop ends the run with exit code 0.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include <signal.h>

#include "Engine/Dx8/DxWindow.h"
#include "tests/Platform/display/DisplayTools.h"
#include "tests/Program/ProgramRunKit.h"
#include "Base/os/OsStr.h"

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
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (id.empty() && std::chrono::steady_clock::now() < end) {
            id = display_tools::WindowOf("Korvanthel");
            if (id.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        while (!id.empty() && std::chrono::steady_clock::now() < end) {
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

// Differing pixels of two pictures (ImageMagick's compare).
long Differing(const std::string& a, const std::string& b) {
    const std::string out = display_tools::Run({"sh", "-c", "compare -metric AE '" + a + "' '" + b + "' null: 2>&1"});
    return out.empty() ? -1 : std::atol(out.c_str());
}

std::string WindowSettled() {
    std::string id;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < end) {
        id = display_tools::WindowOf("Korvanthel");
        if (!id.empty()) {
            const std::string info = display_tools::Run({"xwininfo", "-id", id});
            if (display_tools::Field(info, "Width") == 1024 && info.find("IsViewable") != std::string::npos)
                return id;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return id;
}

struct Shots {
    bool written = false;
    long shownDiffers = -2;
    fs::path file;
};

// Print writes kv001.jpg in the documents' Screens folder; Shift+F10 shows
// the graph overlay (the window is no longer the empty black of the root);
// a close from the desktop ends the run with 0.
TEST(ProgramWindow, PrintKeyWritesAShotAndShiftF10ShowsTheGraphs) {
    Shots shots;
    const fs::path scratch = peer::FreshDir("tl_shotcmp_");
    auto look = [&](pid_t pid) {
        const std::string id = WindowSettled();
        display_tools::Run({"xdotool", "windowactivate", "--sync", id});
        display_tools::Run({"xdotool", "key", "Print"});
        shots.written = WaitForShot(pid, "kv001.jpg", &shots.file);
        const std::string black = (scratch / "black.bmp").string();
        display_tools::Run({"convert", "-size", "1024x768", "xc:black", black});
        auto window = [&](const char* name) {
            const std::string file = (scratch / name).string();
            display_tools::Run({"import", "-window", id, file});
            return file;
        };
        display_tools::Run({"xdotool", "key", "shift+F10"});
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (shots.shownDiffers <= 0 && std::chrono::steady_clock::now() < end)
            shots.shownDiffers = Differing(window("shown.png"), black);
        // Hidden again: its last picture stays in the back buffer, as nothing
        // clears the colour while the root draws nothing; that its draws stop
        // is seen in the headless run (ProgramInProc).
        display_tools::Run({"xdotool", "key", "shift+F10"});
        display_tools::Run({"wmctrl", "-c", "Korvanthel"});
    };
    ProgramRun run("", nullptr, PASSWORD, "character list (2): ", "-windowed", true, look);
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_TRUE(shots.written) << shots.file;
    EXPECT_GT(shots.shownDiffers, 0);
    fs::remove_all(scratch);
}

// With -bmp the shot equals what the X server shows of the window: the empty
// root, black, 1024 x 768. The program's main in a host of its own, headless
// on a 1280 x 1024 screen with the key pressed inside, writes the same bytes.
TEST(ProgramWindow, BitmapShotEqualsTheWindowAndTheHeadlessRun) {
    const fs::path scratch = peer::FreshDir("tl_shotcmp_");
    std::string real, headless;
    long againstWindow = -2;
    auto look = [&](pid_t pid) {
        const std::string id = WindowSettled();
        display_tools::Run({"xdotool", "windowactivate", "--sync", id});
        display_tools::Run({"xdotool", "key", "Print"});
        fs::path shot;
        if (WaitForShot(pid, "kv001.bmp", &shot)) {
            real = ReadAll(shot);
            const std::string window = (scratch / "window.png").string();
            display_tools::Run({"import", "-window", id, window});
            againstWindow = Differing(shot.string(), window);
        }
        display_tools::Run({"wmctrl", "-c", "Korvanthel"});
    };
    {
        ProgramRun run("", nullptr, PASSWORD, "character list (2): ", "-windowed -bmp", true, look);
        EXPECT_TRUE(run.Exited()) << run.status << run.output;
    }
    EXPECT_EQ(againstWindow, 0);
    EXPECT_EQ(display_tools::Run({"sh", "-c", "identify -format '%w %h' '" + (scratch / "window.png").string() + "'"}),
              "1024 768");

    ProgramBinary() = TL_PROGRAM_HOST;
    auto press = [&](pid_t pid) {
        kill(pid, SIGUSR2);
        fs::path shot;
        if (WaitForShot(pid, "kv001.bmp", &shot))
            headless = ReadAll(shot);
        kill(pid, SIGTERM);
    };
    {
        ProgramRun run("", nullptr, PASSWORD, "character list (2): ", "-windowed -bmp", false, press);
        EXPECT_TRUE(run.Exited()) << run.status << run.output;
    }
    ProgramBinary() = TL_CLIENT_EXE;
    ASSERT_FALSE(real.empty());
    EXPECT_EQ(headless.size(), real.size());
    EXPECT_TRUE(headless == real);
    fs::remove_all(scratch);
}

}  // namespace
