// The program binary against the loopback login server, in a data folder of
// its own: the real key exchange and cipher, the digest checked by the
// server, what the run says, and the game window that stays open until a
// termination request closes it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Base/os/OsStr.h"
#include "Base/rtl/Time.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tools/fileserver/TestFileServer.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* PASSWORD = "correct horse";
constexpr const char* WINDOW = "the game window is open; close it (Alt+F4, or Ctrl+C here) to end the run.";

using peer::ReadAll;
using peer::WaitForFile;

// A port nobody listens on: bound, then let go.
int FreePort(const fs::path& dir) {
    const std::string cmd = "python3 -c \"import socket;s=socket.socket();s.bind(('127.0.0.1',0));"
                            "print(s.getsockname()[1])\" > '" + (dir / "free").string() + "'";
    return std::system(cmd.c_str()) == 0 ? std::atoi(ReadAll(dir / "free").c_str()) : 0;
}

// The patch step runs first: a loopback file server that announces this
// very program and serves a dependency list.
struct PatchServer {
    testfs::TestFileServer server;
    uint16_t port = testfs::PickPort();
    PatchServer() {
        std::vector<uint8_t> list(4, 0);
        for (uint32_t word : {0x2000u, 0x2000u, 0u})
            for (int b = 0; b < 32; b += 8)
                list.push_back(uint8_t(word >> b));
        server.AddFile(0x1001, list);
        server.AddFile(0x2000, std::vector<uint8_t>(100, 7));
        testfs::HostConfig host;
        host.addr = 0x0100007F;
        host.ports = {port};
        host.programId = 0x5C9F0;
        EXPECT_GE(server.AddHost(host), 0);
        server.Start();
    }
    ~PatchServer() { server.Stop(); }
};

// Runs the shell command (which execs the program), waits until its output
// holds `until` and the window line, asks it to end with SIGTERM, and
// returns its wait status. A run that ends by itself is taken as it ends; one
// that hangs is killed after five minutes.
int RunUntil(const std::string& cmd, const fs::path& out, const std::string& until) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    bool asked = false;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        const std::string text = ReadAll(out);
        if (!asked && text.find(until) != std::string::npos && text.find(WINDOW) != std::string::npos) {
            kill(pid, SIGTERM);
            asked = true;
        }
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

struct ProgramRun {
    PatchServer patch;
    fs::path dir;
    fs::path data;
    std::string output;
    std::string transcript;
    int status = -1;

    // server: switches of the login server, or null for none; settings: what
    // goes into the data folder's Network.ini (null: the server's file).
    // Once the output holds `until` and the window is open, the run is asked
    // to end as a termination request does.
    ProgramRun(const char* server, const char* settings, const std::string& password, const std::string& until,
               const std::string& extraArgs = "") {
        dir = peer::FreshDir("tl_program_");
        data = dir / "home" / OsWideToUtf8(AppGetName());
        fs::create_directories(data);
        fs::create_directories(dir / "server");
        int port = 0;
        if (server) {
            const std::string cmd = "python3 '" + std::string(TL_TEST_SOURCE_DIR) +
                                    "/tools/login/login_server.py' '" + (dir / "server").string() + "' --once " +
                                    server + " > '" + (dir / "server.log").string() + "' 2>&1 &";
            EXPECT_EQ(std::system(cmd.c_str()), 0);
            EXPECT_TRUE(WaitForFile(dir / "server" / "port"));
            port = std::atoi(ReadAll(dir / "server" / "port").c_str());
        } else {
            port = FreePort(dir);
        }
        if (settings)
            std::ofstream(data / "Network.ini", std::ios::binary) << settings;
        else
            fs::copy_file(dir / "server" / "Network.ini", data / "Network.ini");
        std::ofstream(data / "Network.ini", std::ios::binary | std::ios::app)
            << "\n[Patch]\nFileServer=127.0.0.1:" << patch.port << "\n";
        // This program is the installed copy: no install step.
        fs::create_directories(dir / "registry");
        std::ofstream(dir / "registry" / "user.reg", std::ios::binary)
            << "TLREG 1\nK Software\\Tolvanir\\" << OsWideToUtf8(AppGetName()) << "\nS Path="
            << fs::weakly_canonical(TL_CLIENT_EXE).string() << "\n";
        const std::string home = (dir / "home").string();
        // Headless: the window lives on the surfaceless context.
        const std::string cmd = "unset DISPLAY WAYLAND_DISPLAY; HOME='" + home + "' XDG_DATA_HOME='" + home +
                                "' XDG_DOCUMENTS_DIR='" + home + "' TL_REGISTRY_DIR='" +
                                (dir / "registry").string() + "' exec '" + std::string(TL_CLIENT_EXE) +
                                "' -fps=100 -authsrv=127.0.0.1:" + std::to_string(port) +
                                " -email=Tester@Example.com '-password=" + password + "' " + extraArgs +
                                " < /dev/null > '" + (dir / "out").string() + "' 2>&1";
        status = RunUntil(cmd, dir / "out", until);
        output = ReadAll(dir / "out");
        if (server) {
            // The server ends with its one connection.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (ReadAll(dir / "server" / "transcript").find("end") == std::string::npos &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            transcript = ReadAll(dir / "server" / "transcript");
        }
    }
    ~ProgramRun() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    bool Exited() const { return status == 0; }  // exit code 0, not killed
    // Ended by itself with a non-zero code: a failure, not a crash.
    bool Failed() const { return WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) < 124; }
    bool Says(const std::string& text) const { return output.find(text) != std::string::npos; }
    // No file the run left in its data folder holds the password.
    bool PasswordLeftAnywhere() const {
        for (const auto& e : fs::recursive_directory_iterator(data))
            if (e.is_regular_file() && ReadAll(e.path()).find(PASSWORD) != std::string::npos)
                return true;
        return false;
    }
};

TEST(ProgramLogin, LogsInThroughTheKeyExchangeThenTheWindowStaysUntilTerminated) {
    for (const bool passwordMessage : {true, false}) {
        // The credential key of --store-key comes with the server's settings.
        ProgramRun run(passwordMessage ? "--password-message --store-key" : "", nullptr, PASSWORD,
                       "character list (2): ");
        EXPECT_TRUE(run.Exited()) << run.status << run.output;
        EXPECT_TRUE(run.Says("logged in as tester@example.com; account block received (336 bytes)."))
            << run.output << run.transcript;
        EXPECT_TRUE(run.Says("character list (2): ")) << run.output;
        EXPECT_TRUE(run.Says("Mira Tosk")) << run.output;
        EXPECT_TRUE(run.Says(WINDOW)) << run.output;
        // The server checked the digest; the hello chose the message.
        EXPECT_NE(run.transcript.find(passwordMessage ? "login 18 tester@example.com" : "login 4 tester@example.com"),
                  std::string::npos) << run.transcript;
        EXPECT_NE(run.transcript.find("accepted"), std::string::npos) << run.transcript;
        EXPECT_FALSE(run.Says(PASSWORD));
        EXPECT_FALSE(run.Says("Network.ini")) << run.output;  // every setting was taken
        EXPECT_FALSE(run.PasswordLeftAnywhere());
    }
}

// After the interface the start callback starts sound: on the mute device
// with -mute, not at all with -nosound; either way shut-down stops it and
// the run exits cleanly (shut-down's checks would end the process otherwise).
// Windowed or full screen, with or without shaders, the window opens.
TEST(ProgramLogin, SoundStartsAndStopsWithMuteAndNoSound) {
    for (const char* option : {"-mute", "-nosound -windowed", "-mute -noshaders -noui"}) {
        SCOPED_TRACE(option);
        ProgramRun run("", nullptr, PASSWORD, "logged in as", option);
        EXPECT_TRUE(run.Exited()) << run.status << run.output;
        EXPECT_TRUE(run.Says("logged in as tester@example.com")) << run.output << run.transcript;
        EXPECT_TRUE(run.Says(WINDOW)) << run.output;
    }
}

TEST(ProgramLogin, FailuresAreReportedPlainly) {
    // A usable record for a server that is not there: version 1, g = 4,
    // p = 2^512 - 1, Y = 2.
    const std::string usable = "[Login]\nKeyExchange=0100000004000000" + std::string(128, 'f') + "02" +
                               std::string(126, '0') + "\n";
    const struct Case {
        const char* server;  // null: nobody listens on the port
        std::string settings;  // empty: the server's own file
        const char* password;
        const char* says;
    } cases[] = {
        {"", "", "wrong horse",
         "login failed: the login server refused it: check the e-mail address and the password (result 5)."},
        {nullptr, usable, PASSWORD, "login failed: no connection to the login server: check the address "
                                    "given with -authsrv and your network (result 58)."},
        {nullptr, "[Login]\nKeyExchange=0102\n", PASSWORD, "KeyExchange is not a key-exchange record"},
        {nullptr, "\n", PASSWORD, "no key-exchange parameters: set KeyExchange"},
        // No terminal to ask on (standard input is not one): the option is the way.
        {nullptr, usable, "", "no password given and no terminal to ask for one: give it with -password="},
    };
    for (const Case& c : cases) {
        ProgramRun run(c.server, c.settings.empty() ? nullptr : c.settings.c_str(), c.password, c.says);
        EXPECT_TRUE(run.Failed()) << run.status << run.output;
        EXPECT_TRUE(run.Says(c.says)) << run.output << run.transcript;
        if (std::string(c.says).find("no key-exchange") != std::string::npos) {
            EXPECT_TRUE(run.Says((run.data / "Network.ini").string())) << run.output;
        }
        EXPECT_TRUE(run.Says(WINDOW)) << run.output;
        if (c.password[0]) {
            EXPECT_FALSE(run.Says(c.password));
        }
    }
}

// Without usable settings (none, or a data folder that is a file) the run
// says which file it needs and what for, and ends with a failure code.
TEST(ProgramSettings, MissingSettingsAreNamedAndTheRunFails) {
    for (const bool dataIsFile : {false, true}) {
        SCOPED_TRACE(dataIsFile);
        const fs::path dir = peer::FreshDir("tl_program_nosettings_");
        const fs::path data = dir / "home" / OsWideToUtf8(AppGetName());
        fs::create_directories(data.parent_path());
        if (dataIsFile)
            std::ofstream(data) << "not a folder";
        fs::create_directories(dir / "registry");
        std::ofstream(dir / "registry" / "user.reg", std::ios::binary)
            << "TLREG 1\nK Software\\Tolvanir\\" << OsWideToUtf8(AppGetName()) << "\nS Path="
            << fs::weakly_canonical(TL_CLIENT_EXE).string() << "\n";
        const std::string home = (dir / "home").string();
        const std::string cmd = "HOME='" + home + "' XDG_DATA_HOME='" + home + "' XDG_DOCUMENTS_DIR='" +
                                home + "' TL_REGISTRY_DIR='" + (dir / "registry").string() +
                                "' timeout 120 '" + std::string(TL_CLIENT_EXE) + "' < /dev/null > '" +
                                (dir / "out").string() + "' 2>&1";
        const int status = std::system(cmd.c_str());
        const std::string output = ReadAll(dir / "out");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << output;
        EXPECT_NE(output.find((data / "Network.ini").string() + ": the settings file is missing or cannot be read"),
                  std::string::npos) << output;
        EXPECT_NE(output.find("FileServer in section [Patch]"), std::string::npos) << output;
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}

}  // namespace

namespace {

// Without a usable graphics device (the older back end's device is not
// there) start-up says so and the run ends with a failure.
TEST(ProgramLogin, NoDeviceEndsTheRunWithTheMessage) {
    ProgramRun run(nullptr, "\n", PASSWORD, "never", "-dx8");
    EXPECT_TRUE(run.Failed()) << run.status << run.output;
    EXPECT_TRUE(run.Says("Unable to initialize 3D output")) << run.output;
    EXPECT_TRUE(run.Says("the game window could not be opened, so the run ends here.")) << run.output;
    EXPECT_FALSE(run.Says(WINDOW)) << run.output;
}

}  // namespace
