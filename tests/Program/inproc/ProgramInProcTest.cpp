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

// The engine's device hook holds the device the frame system started with
// while the window is open, and lets go of it when the context ends, so the
// device closes.
TEST(ProgramInProc, DeviceHookHoldsTheDeviceUntilTheContextEnds) {
    ProgramRun run("", nullptr, PASSWORD, "character list (2): ", "-windowed", false, [](pid_t pid) {
        const fs::path out = fs::path(HomeOf(pid)).parent_path() / "out";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < end && ReadAll(out).find("host: device hook") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid, SIGTERM);
    });
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_TRUE(run.Says("host: device hook holds the context's device")) << run.output;
    EXPECT_TRUE(run.Says("host: device hook let go, device closed")) << run.output;
}

}  // namespace

namespace {

using namespace programtest;

// The screenshot key pressed inside the headless run: the shot lands in
// Screens of the program's folder in the documents.
TEST(ProgramInProc, ScreenshotKeyWritesTheShotHeadless) {
    bool written = false;
    fs::path shot;
    ProgramRun run("", nullptr, PASSWORD, "character list (2): ", "-windowed -bmp", false, [&](pid_t pid) {
        kill(pid, SIGUSR2);
        written = WaitForShot(pid, "kv001.bmp", &shot);
        kill(pid, SIGTERM);
    });
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_TRUE(written) << shot;
    // 1024 x 768 of the window's client, 24 bits, black: the root draws nothing.
    const std::string bmp = ReadAll(shot);
    ASSERT_GT(bmp.size(), 54u);
    const auto word = [&](size_t at) {
        return u32(u8(bmp[at])) | u32(u8(bmp[at + 1])) << 8 | u32(u8(bmp[at + 2])) << 16 | u32(u8(bmp[at + 3])) << 24;
    };
    EXPECT_EQ(word(18), 1024u);
    EXPECT_EQ(word(22), 768u);
    EXPECT_EQ(bmp.size(), word(10) + 1024u * 3 * 768);
    EXPECT_EQ(bmp.find_first_not_of('\0', word(10)), std::string::npos);
}

}  // namespace

namespace {

using namespace programtest;

// Shift+F10 shows the graph overlay and a second one hides it again. Nothing
// clears the colour while the root draws nothing, so the picture of a hidden
// overlay stays in the kept back buffer: the hide shows in the frames, which
// issue the overlay's draws after the first press and none after the second.
TEST(ProgramInProc, ShiftF10ShowsThenHidesTheGraphOverlay) {
    bool shown = false, hidden = false;
    ProgramRun run("", nullptr, PASSWORD, "character list (2): ", "-windowed", false, [&](pid_t pid) {
        const fs::path out = fs::path(HomeOf(pid)).parent_path() / "out";
        auto wait = [&](const std::string& line, size_t from, size_t* at) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (std::chrono::steady_clock::now() < end) {
                *at = ReadAll(out).find(line, from);
                if (*at != std::string::npos)
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return false;
        };
        size_t drawn = 0, gone = 0;
        kill(pid, SIGRTMIN);
        shown = wait("host: overlay drawn\n", 0, &drawn);
        if (shown) {
            kill(pid, SIGRTMIN);
            hidden = wait("host: overlay not drawn\n", drawn, &gone);
        }
        kill(pid, SIGTERM);
    });
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_TRUE(shown) << run.output;
    EXPECT_TRUE(hidden) << run.output;
    // Hidden it stays hidden.
    const size_t drawn = run.output.find("host: overlay drawn\n");
    EXPECT_EQ(run.output.find("host: overlay drawn\n", drawn + 1), std::string::npos) << run.output;
}

}  // namespace

namespace {

using namespace programtest;

// After the login the selection lists the server's two characters in its
// selector, the login's current one (the run's -character) selected.
TEST(ProgramInProc, SelectionListsTheServersCharacters) {
    // Status 0: no validation step after the login.
    const char* chars = "--status 0 --chars 'Aldo Brenn:060094006277656e000010000000000000000000000000000000000041010000010000"
                        "00000200000001,Mira Tosk:060051006277656e000020000000000000000000000000000000000071020000"
                        "0000000000'";
    ProgramRun run(chars, nullptr, PASSWORD, "character list (2): ", "", false, [](pid_t pid) {
        const fs::path out = fs::path(HomeOf(pid)).parent_path() / "out";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end &&
               ReadAll(out).find("host: selector Aldo Brenn|Mira Tosk") == std::string::npos) {
            kill(pid, SIGRTMIN + 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        kill(pid, SIGTERM);
    });
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_TRUE(run.Says("host: selector Aldo Brenn|Mira Tosk selected 1")) << run.output;
}

// Against the loopback login server: a paid rename of one character and the
// rename the server asks of the other before she plays reach its
// transcript, and the selector shows the new names; then the first is
// deleted with his name typed.
TEST(ProgramInProc, RenamesAndDeleteReachTheServer) {
    const char* chars = "--status 0 --renames 100 --rename-required 'Mira Tosk' --chars 'Aldo Brenn:060094006277656e00"
                        "0010000000000000000000000000000000000041010000010000"
                        "00000200000001,Mira Tosk:060051006277656e000020000000000000000000000000000000000071020000"
                        "0000000000'";
    bool sent = false;
    ProgramRun run(chars, nullptr, PASSWORD, "character list (2): ", "", false, [&](pid_t pid) {
        const fs::path dir = fs::path(HomeOf(pid)).parent_path();
        // Waits for the text in the file, sending the signal (0: none) meanwhile.
        auto await = [&](const fs::path& file, const std::string& text, int poke) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < end && ReadAll(file).find(text) == std::string::npos) {
                if (poke)
                    kill(pid, poke);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            return ReadAll(file).find(text) != std::string::npos;
        };
        sent = await(dir / "out", "host: selector Aldo Brenn|Mira Tosk", SIGRTMIN + 1);
        if (sent) {
            kill(pid, SIGRTMIN + 2);
            sent = await(dir / "server" / "transcript", "rename 55 Aldo Brenn Aldo Rowe", 0);
        }
        if (sent) {
            kill(pid, SIGRTMIN + 2);
            sent = await(dir / "server" / "transcript", "rename 42 Mira Tosk Mira Vale", 0);
        }
        if (sent)
            sent = await(dir / "out", "host: selector Aldo Rowe|Mira Vale", SIGRTMIN + 1);
        if (sent) {
            kill(pid, SIGRTMIN + 2);
            sent = await(dir / "server" / "transcript", "delete Aldo Rowe", 0);
        }
        if (sent)
            sent = await(dir / "out", "host: selector Mira Vale|", SIGRTMIN + 1);
        kill(pid, SIGTERM);
    });
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_TRUE(sent) << run.output << run.transcript;
    EXPECT_TRUE(run.Says("host: paid rename sent")) << run.output;
    EXPECT_TRUE(run.Says("host: rename sent")) << run.output;
    EXPECT_NE(run.transcript.find("rename 55 Aldo Brenn Aldo Rowe"), std::string::npos) << run.transcript;
    EXPECT_NE(run.transcript.find("rename 42 Mira Tosk Mira Vale"), std::string::npos) << run.transcript;
    EXPECT_TRUE(run.Says("host: selector Aldo Rowe|Mira Vale")) << run.output;
    EXPECT_TRUE(run.Says("host: delete sent")) << run.output;
    EXPECT_NE(run.transcript.find("delete Aldo Rowe"), std::string::npos) << run.transcript;
}

}  // namespace
