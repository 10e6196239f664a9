#include "Platform/PlatTerm.h"

#include <cerrno>
#include <cstring>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace {

void WriteAll(int fd, const char* text, size_t n) {
    while (n) {
        ssize_t w = ::write(fd, text, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        text += w;
        n -= size_t(w);
    }
}

// While the echo is off, a signal that ends the process first gives the
// terminal its settings back, then ends it the way it would have.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kEndSignalCount = int(sizeof kEndSignals / sizeof kEndSignals[0]);
int s_quietFd = -1;
termios s_quietSaved{};
struct sigaction s_before[kEndSignalCount];

void RestoreOnSignal(int sig) {
    if (s_quietFd >= 0)
        ::tcsetattr(s_quietFd, TCSANOW, &s_quietSaved);
    for (int i = 0; i < kEndSignalCount; ++i)
        if (kEndSignals[i] == sig)
            ::sigaction(sig, &s_before[i], nullptr);
    ::raise(sig);  // delivered as it would have been, once this handler returns
}

void GuardEcho(int fd, const termios& saved) {
    s_quietFd = fd;
    s_quietSaved = saved;
    struct sigaction act {};
    act.sa_handler = RestoreOnSignal;
    sigemptyset(&act.sa_mask);
    for (int i = 0; i < kEndSignalCount; ++i) {
        ::sigaction(kEndSignals[i], &act, &s_before[i]);
        // An ignored signal ends nothing: taken here, it would turn the echo
        // back on while the reading goes on.
        if (s_before[i].sa_handler == SIG_IGN)
            ::sigaction(kEndSignals[i], &s_before[i], nullptr);
    }
}

void UnguardEcho() {
    for (int i = 0; i < kEndSignalCount; ++i)
        ::sigaction(kEndSignals[i], &s_before[i], nullptr);
    s_quietFd = -1;
}

}  // namespace

bool PlatTermIsTerminal(int fd) {
    return ::isatty(fd) == 1;
}

int32_t PlatTermReadLine(int inFd, int outFd, const char* prompt, bool echo, char* line,
                         uint32_t capacity) {
    if (!line || capacity == 0)
        return -1;
    line[0] = 0;
    termios saved{};
    bool restore = false;
    if (!echo && ::tcgetattr(inFd, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
        GuardEcho(inFd, saved);
        restore = ::tcsetattr(inFd, TCSAFLUSH, &quiet) == 0;
        if (!restore)
            UnguardEcho();
    }
    // After the echo is off: what is typed once the prompt shows stays unseen.
    if (prompt)
        WriteAll(outFd, prompt, std::strlen(prompt));
    uint32_t kept = 0;
    bool any = false;
    for (;;) {
        char c;
        ssize_t r = ::read(inFd, &c, 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        any = true;
        if (c == '\n')
            break;
        if (kept + 1 < capacity)
            line[kept++] = c;
    }
    if (kept && line[kept - 1] == '\r')
        --kept;
    line[kept] = 0;
    if (restore) {
        ::tcsetattr(inFd, TCSANOW, &saved);
        UnguardEcho();
        WriteAll(outFd, "\n", 1);
    }
    return any ? int32_t(kept) : -1;
}
