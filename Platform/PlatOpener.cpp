#include "Platform/PlatOpener.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

const char* PlatOpenerProgram() {
    return "xdg-open";
}

bool PlatLaunchDetached(const std::vector<std::string>& argv) {
    if (argv.empty())
        return false;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // An intermediate child starts the program and ends at once, so the
    // program is re-parented and never left as a zombie of ours.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;
    pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here: the parent has threads.
        setsid();
        pid_t grandchild = fork();
        if (grandchild == 0) {
            int null = open("/dev/null", O_RDONLY);
            if (null >= 0)
                dup2(null, 0);
            execvp(args[0], args.data());
            int err = errno;
            (void)!write(report[1], &err, sizeof(err));
            _exit(127);
        }
        if (grandchild < 0) {
            int err = errno;
            (void)!write(report[1], &err, sizeof(err));
        }
        _exit(0);
    }
    close(report[1]);
    int err = 0;
    ssize_t n;
    do
        n = read(report[0], &err, sizeof(err));  // end of file: the program runs
    while (n < 0 && errno == EINTR);
    close(report[0]);
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return n == 0;
}
