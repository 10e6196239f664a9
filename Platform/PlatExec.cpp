/*
 * Starts a child with posix_spawnp and hands back its standard output and error through two pipes.
 * PlatChildStart fills in a PlatChild, from which PlatChildRead takes data stream by stream while
 * PlatChildWait polls for the exit. Wait, kill and close share the child's mutex and its ended
 * flag, so the process is reaped once and its exit code is kept for later calls. PlatChildClose
 * comes last, because it frees the object.
 */
#include "Platform/PlatExec.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>

#include "Platform/PlatThread.h"

extern char** environ;

struct PlatChild {
    pid_t pid = 0;
    // Slot 0 stays -1, as the child's input is /dev/null and has no pipe.
    int fds[3] = {-1, -1, -1};  // index by stream
    std::mutex lock;
    bool ended = false;
    int code = 0;
};

namespace {

void CloseFd(int* fd) {
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

// Reaps the child if it has ended; the lock is held.
bool Reap(PlatChild* c, bool block) {
    // A second waitpid on a reaped pid would fail, so later calls rely on the stored result.
    if (c->ended)
        return true;
    int status = 0;
    pid_t r;
    do
        r = waitpid(c->pid, &status, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    // With WNOHANG, waitpid returns 0 while the child is still running.
    if (r != c->pid)
        return false;
    c->ended = true;
    // An exit with 3 gives 3; death by SIGKILL, signal 9, gives 137.
    c->code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

}  // namespace

PlatChild* PlatChildStart(const std::vector<std::string>& argv, int* error) {
    int dummy = 0;
    int& err = error ? *error : dummy;
    err = 0;
    if (argv.empty() || argv[0].empty()) {
        err = EINVAL;
        return nullptr;
    }
    int out[2], errPipe[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        err = errno;
        return nullptr;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        err = errno;
        close(out[0]);
        close(out[1]);
        return nullptr;
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // The exec family needs a null pointer to end the argument list.
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the copies, so streams 1 and 2 survive the exec while the
    // original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default for the
    // child.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Group 0 means a new group whose id is the child's pid, which the kill(-pid) calls depend on.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent must drop its write ends, or reads would never see the end of the stream.
    close(out[1]);
    close(errPipe[1]);
    if (r != 0) {
        // posix_spawnp returns its error number rather than setting errno.
        err = r;
        close(out[0]);
        close(errPipe[0]);
        return nullptr;
    }
    PlatChild* c = new (std::nothrow) PlatChild;
    if (!c) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(out[0]);
        close(errPipe[0]);
        err = ENOMEM;
        return nullptr;
    }
    c->pid = pid;
    c->fds[PLAT_CHILD_OUTPUT] = out[0];
    c->fds[PLAT_CHILD_ERROR] = errPipe[0];
    return c;
}

long PlatChildRead(PlatChild* c, int stream, void* buffer, size_t size, uint32_t ms) {
    if (stream != PLAT_CHILD_OUTPUT && stream != PLAT_CHILD_ERROR)
        return -1;
    const int fd = c->fds[stream];
    if (fd < 0)
        return -1;
    // A signal landing mid-wait is not the end of the wait: poll again for what is left of it.
    const uint32_t start = PlatMonotonicMs();
    int n;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        uint32_t left = ms;
        // poll takes a signed int, so anything above 0x7FFFFFFF waits without limit.
        if (ms <= 0x7FFFFFFF) {
            // Unsigned subtraction stays right when the millisecond counter wraps.
            const uint32_t spent = PlatMonotonicMs() - start;
            left = spent >= ms ? 0 : ms - spent;
        }
        n = poll(&p, 1, ms > 0x7FFFFFFF ? -1 : int(left));
        if (n >= 0 || errno != EINTR)
            break;
    }
    if (n == 0)
        return PLAT_CHILD_TIMEOUT;
    if (n < 0)
        return -1;
    ssize_t got;
    // poll also returns when the writers have hung up; read then drains what is left and finally
    // gives 0.
    do
        got = read(fd, buffer, size);
    while (got < 0 && errno == EINTR);
    return got < 0 ? -1 : long(got);
}

bool PlatChildWait(PlatChild* c, uint32_t ms, int* exitCode) {
    const uint32_t start = PlatMonotonicMs();
    for (;;) {
        {
            // The lock is held for one non-blocking check only, so PlatChildKill can get in
            // between polls.
            std::lock_guard<std::mutex> hold(c->lock);
            if (Reap(c, false)) {
                if (exitCode)
                    *exitCode = c->code;
                return true;
            }
        }
        const uint32_t spent = PlatMonotonicMs() - start;
        if (spent >= ms)
            return false;
        // The last sleep is cut short: with 12 ms allowed and 10 spent, it sleeps 2.
        PlatSleepMs(ms - spent < 5 ? ms - spent : 5);
    }
}

void PlatChildKill(PlatChild* c) {
    std::lock_guard<std::mutex> hold(c->lock);
    // The group outlives its leader; kill it even when the leader is gone.
    kill(-c->pid, SIGKILL);
    // Once reaped, the pid may belong to another process, so it is signalled only before that.
    if (!c->ended)
        kill(c->pid, SIGKILL);
}

void PlatChildClose(PlatChild* c) {
    if (!c)
        return;
    {
        std::lock_guard<std::mutex> hold(c->lock);
        if (!c->ended) {
            kill(-c->pid, SIGKILL);
            kill(c->pid, SIGKILL);
            // A blocking wait is fine here, as SIGKILL cannot be caught; it leaves no zombie
            // behind.
            Reap(c, true);
        }
    }
    CloseFd(&c->fds[PLAT_CHILD_OUTPUT]);
    CloseFd(&c->fds[PLAT_CHILD_ERROR]);
    delete c;
}
