#include "Platform/PlatTerm.h"

#include <cerrno>
#include <cstring>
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
        restore = ::tcsetattr(inFd, TCSAFLUSH, &quiet) == 0;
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
        WriteAll(outFd, "\n", 1);
    }
    return any ? int32_t(kept) : -1;
}
