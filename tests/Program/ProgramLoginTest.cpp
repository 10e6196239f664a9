// The program binary against the loopback login server, in a data folder of
// its own: the real key exchange and cipher, the digest checked by the
// server, what the run says, and the game window that stays open until a
// termination request closes it.
#include <gtest/gtest.h>

#include "tests/Program/ProgramRunKit.h"

namespace {

using namespace programtest;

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
        const std::string exe = ProgramCopy(dir);
        const fs::path data = dir / "home" / OsWideToUtf8(AppGetName());
        fs::create_directories(data.parent_path());
        if (dataIsFile)
            std::ofstream(data) << "not a folder";
        fs::create_directories(dir / "registry");
        std::ofstream(dir / "registry" / "user.reg", std::ios::binary)
            << "TLREG 1\nK Software\\Tolvanir\\" << OsWideToUtf8(AppGetName()) << "\nS Path="
            << exe << "\n";
        const std::string home = (dir / "home").string();
        const std::string cmd = "HOME='" + home + "' XDG_DATA_HOME='" + home + "' XDG_DOCUMENTS_DIR='" +
                                home + "' XDG_RUNTIME_DIR='" + PrivateRunDir(dir) + "' TL_REGISTRY_DIR='" +
                                (dir / "registry").string() +
                                "' timeout 120 '" + exe + "' < /dev/null > '" +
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

// Without an account the login screen waits for one, and the window opens.
TEST(ProgramLogin, WithoutAnAccountTheWindowOpensToo) {
    ProgramRun run(nullptr, "\n", PASSWORD, WINDOW, "", false, {}, false);
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_TRUE(run.Says("log in on the login screen.")) << run.output;
    EXPECT_TRUE(run.Says(WINDOW)) << run.output;
}

// The older back end (-dx8) opens the game window as the newer one does. A
// run without any device is covered by the interface's start-up tests.
TEST(ProgramLogin, TheOlderBackEndOpensTheWindowToo) {
    ProgramRun run(nullptr, "\n", PASSWORD, WINDOW, "-dx8", false, {}, false);
    EXPECT_TRUE(run.Exited()) << run.status << run.output;
    EXPECT_FALSE(run.Says("Unable to initialize 3D output")) << run.output;
    EXPECT_TRUE(run.Says(WINDOW)) << run.output;
}

}  // namespace
