// Terminal prompts over a pseudo-terminal: the echo is off only for the read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "Platform/PlatTerm.h"

namespace {

struct Pty {
    int master = -1, slave = -1;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) || unlockpt(master))
            return;
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        if (slave >= 0)
            close(slave);
        if (master >= 0)
            close(master);
    }
    std::string Drain() const {
        std::string out;
        char buf[256];
        for (;;) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(master, &set);
            timeval tv{0, 200000};
            if (select(master + 1, &set, nullptr, nullptr, &tv) <= 0)
                return out;
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                return out;
            out.append(buf, size_t(n));
        }
    }
};

bool EchoOn(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    return (t.c_lflag & ECHO) != 0;
}

TEST(PlatTerm, PasswordIsReadWithoutEchoAndEchoIsRestored) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    EXPECT_TRUE(PlatTermIsTerminal(pty.slave));
    ASSERT_TRUE(EchoOn(pty.slave));
    for (const bool echo : {false, true}) {
        char line[64];
        int32_t got = -2;
        std::thread reader([&] { got = PlatTermReadLine(pty.slave, pty.slave, "Secret: ", echo, line, sizeof line); });
        // Typed only once the prompt is out, so the echo setting is in force.
        std::string seen;
        for (int i = 0; i < 600 && seen.find("Secret: ") == std::string::npos; ++i)
            seen += pty.Drain();
        EXPECT_NE(seen.find("Secret: "), std::string::npos);
        EXPECT_EQ(write(pty.master, "hunter2\n", 8), 8);
        reader.join();
        seen += pty.Drain();
        EXPECT_EQ(got, 7);
        EXPECT_STREQ(line, "hunter2");
        EXPECT_EQ(seen.find("hunter2") != std::string::npos, echo) << seen;
        EXPECT_TRUE(EchoOn(pty.slave));
    }
}

// Ended by a signal at the prompt (Ctrl-C, a kill): the echo comes back and
// the process still ends by that signal.
TEST(PlatTerm, EchoIsRestoredWhenASignalEndsThePrompt) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        Pty pty;
        ASSERT_GE(pty.slave, 0);
        ASSERT_TRUE(EchoOn(pty.slave));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A run started in the background inherits SIGINT ignored; the
            // prompt keeps what it inherits, and the kill would never end it.
            signal(sig, SIG_DFL);
            char line[64];
            PlatTermReadLine(pty.slave, pty.slave, "Secret: ", false, line, sizeof line);
            _exit(3);
        }
        std::string seen;
        for (int i = 0; i < 600 && seen.find("Secret: ") == std::string::npos; ++i)
            seen += pty.Drain();
        EXPECT_FALSE(EchoOn(pty.slave));
        kill(child, sig);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_TRUE(EchoOn(pty.slave));
    }
}

// A signal the program inherited ignored (a run in the background) leaves
// the prompt reading with the echo still off; another signal ends it.
TEST(PlatTerm, IgnoredSignalKeepsTheEchoOff) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_DFL);
        char line[64];
        PlatTermReadLine(pty.slave, pty.slave, "Secret: ", false, line, sizeof line);
        _exit(3);
    }
    std::string seen;
    for (int i = 0; i < 600 && seen.find("Secret: ") == std::string::npos; ++i)
        seen += pty.Drain();
    kill(child, SIGINT);
    // Still reading: the terminal has its echo off until the end.
    pty.Drain();
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0);
    EXPECT_FALSE(EchoOn(pty.slave));
    kill(child, SIGTERM);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(EchoOn(pty.slave));
}

TEST(PlatTerm, LinesAreCutToTheBufferAndEndOfInputIsReported) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_FALSE(PlatTermIsTerminal(fds[0]));
    const char text[] = "abcdefghij\r\nxy\nlast";
    ASSERT_EQ(write(fds[1], text, sizeof text - 1), ssize_t(sizeof text - 1));
    close(fds[1]);
    int null = open("/dev/null", O_WRONLY);
    char line[5];
    EXPECT_EQ(PlatTermReadLine(fds[0], null, "> ", false, line, sizeof line), 4);
    EXPECT_STREQ(line, "abcd");  // the rest of the long line is gone
    EXPECT_EQ(PlatTermReadLine(fds[0], null, "> ", true, line, sizeof line), 2);
    EXPECT_STREQ(line, "xy");
    EXPECT_EQ(PlatTermReadLine(fds[0], null, nullptr, true, line, sizeof line), 4);
    EXPECT_STREQ(line, "last");
    EXPECT_EQ(PlatTermReadLine(fds[0], null, nullptr, true, line, sizeof line), -1);
    EXPECT_STREQ(line, "");
    close(null);
    close(fds[0]);
}

}  // namespace
