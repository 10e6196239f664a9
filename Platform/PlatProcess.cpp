/*
 * Starts child processes and tracks each through a handle until it has been reaped.
 * PlatProcessWait polls and stores the exit code in the handle, because the system gives a child's
 * status only once. PlatProcessKill only sends the signal, so a wait or close must follow to reap
 * the child.
 */
#include "Platform/PlatProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>

#include "Platform/PlatThread.h"

extern char** environ;

// Once ended is set the pid has been reaped and may belong to another process, so it must not be
// signalled or waited for again.
struct PlatProcess {
    pid_t pid;
    bool ended;
    int code;
};

PlatProcess* PlatProcessSpawn(const std::vector<std::string>& argv) {
    if (argv.empty())
        return nullptr;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return nullptr;
    return new (std::nothrow) PlatProcess{pid, false, 0};
}

bool PlatProcessWait(PlatProcess* p, uint32_t ms, int* exitCode) {
    const uint32_t start = PlatMonotonicMs();
    while (!p->ended) {
        int status = 0;
        pid_t r = waitpid(p->pid, &status, WNOHANG);
        if (r == p->pid) {
            p->ended = true;
            // A child ended by SIGKILL (9) reports 137.
            p->code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // Tested after the poll, so ms of 0 still checks once.
        if (r < 0 || PlatMonotonicMs() - start >= ms)
            return false;
        PlatSleepMs(5);
    }
    if (exitCode)
        *exitCode = p->code;
    return true;
}

void PlatProcessKill(PlatProcess* p) {
    if (!p->ended)
        kill(p->pid, SIGKILL);
}

void PlatProcessClose(PlatProcess* p) {
    if (!p)
        return;
    if (!p->ended) {
        kill(p->pid, SIGKILL);
        int status = 0;
        // Blocks until the killed child is gone, so it does not stay behind as a zombie.
        waitpid(p->pid, &status, 0);
    }
    delete p;
}

std::string PlatProcessSelfPath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}
