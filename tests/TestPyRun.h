#pragma once
// Python scripts of the tests run in one long-lived interpreter per test
// process (tests/test_py_server.py): a fresh interpreter importing the
// array library cost about half a CPU-second each time, and some programs
// ask hundreds of questions.
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <vector>

#include "tests/TestPython.h"

extern char** environ;

struct TestPyServer {
    pid_t owner = 0, pid = 0;
    int toServer = -1, fromServer = -1;

    static TestPyServer& Get() {
        static TestPyServer s;
        return s;
    }

    // A forked child (a death test) starts its own rather than share its
    // parent's streams.
    bool Start() {
        if (pid > 0 && owner == ::getpid())
            return true;
        pid = 0;
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return false;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return false;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        const std::string server = std::string(TL_TEST_SOURCE_DIR) + "/tests/test_py_server.py";
        std::string python = TestPython(), root = TL_TEST_SOURCE_DIR;
        char* argv[] = {python.data(), const_cast<char*>(server.c_str()), root.data(), nullptr};
        pid_t child = 0;
        const bool spawned = posix_spawnp(&child, python.c_str(), &fa, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        if (!spawned) {
            ::close(in[1]);
            ::close(out[0]);
            return false;
        }
        owner = ::getpid();
        pid = child;
        toServer = in[1];
        fromServer = out[0];
        return true;
    }

    // The server ended (a script took the interpreter down): its status,
    // and the next request starts another.
    int Lost() {
        ::close(toServer);
        ::close(fromServer);
        int status = -1;
        if (owner == ::getpid())
            ::waitpid(pid, &status, 0);
        pid = 0;
        return status == 0 ? -1 : status;
    }

    bool WriteAll(const std::string& bytes) {
        // A server gone would raise SIGPIPE: held back, and taken if raised.
        sigset_t pipeOnly, old;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
        size_t at = 0;
        bool ok = true;
        while (at < bytes.size()) {
            const ssize_t n = ::write(toServer, bytes.data() + at, bytes.size() - at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            at += size_t(n);
        }
        if (!ok) {
            const timespec none{};
            sigtimedwait(&pipeOnly, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return ok;
    }

    bool ReadAll(void* to, size_t n) {
        char* p = static_cast<char*>(to);
        while (n) {
            const ssize_t got = ::read(fromServer, p, n);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            p += got;
            n -= size_t(got);
        }
        return true;
    }
};

inline void TestPyPut32(std::string* to, uint32_t v) {
    to->append(reinterpret_cast<const char*>(&v), 4);
}

inline void TestPyPutText(std::string* to, const std::string& s) {
    TestPyPut32(to, uint32_t(s.size()));
    *to += s;
}

// Runs `python argv[0] argv[1..]` with `input` on its standard input; its
// standard output goes to *output. Returns a wait status as std::system's.
inline int TestPyRunArgs(const std::vector<std::string>& argv, const std::string& input, std::string* output) {
    static std::mutex lock;
    const std::lock_guard<std::mutex> hold(lock);
    output->clear();
    TestPyServer& s = TestPyServer::Get();
    if (argv.empty() || !s.Start())
        return -1;
    std::string req;
    TestPyPut32(&req, uint32_t(argv.size()));
    for (const std::string& a : argv)
        TestPyPutText(&req, a);
    char cwd[4096];
    TestPyPutText(&req, ::getcwd(cwd, sizeof cwd) ? cwd : ".");
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        env.emplace_back(*e);
    TestPyPut32(&req, uint32_t(env.size()));
    for (const std::string& e : env)
        TestPyPutText(&req, e);
    const uint64_t n = input.size();
    req.append(reinterpret_cast<const char*>(&n), 8);
    req += input;
    if (!s.WriteAll(req))
        return s.Lost();
    int32_t status;
    uint64_t size;
    if (!s.ReadAll(&status, 4) || !s.ReadAll(&size, 8))
        return s.Lost();
    output->resize(size);
    if (size && !s.ReadAll(output->data(), size))
        return s.Lost();
    return status;
}

// `words` split as the shell splits them: at spaces outside single quotes.
inline std::vector<std::string> TestPyWords(const std::string& words) {
    std::vector<std::string> argv;
    std::string w;
    bool inWord = false, quoted = false;
    for (char c : words) {
        if (c == '\'') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord)
                argv.push_back(w);
            w.clear();
            inWord = false;
        } else {
            w += c;
            inWord = true;
        }
    }
    if (inWord)
        argv.push_back(w);
    return argv;
}

// A script's standard output written to `path`, to *out, or else to ours.
inline void TestPyDeliver(std::string&& got, const std::string& path, std::string* out) {
    if (!path.empty()) {
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(got.data(), 1, got.size(), f);
            std::fclose(f);
        }
    } else if (out) {
        *out = std::move(got);
    } else {
        std::fwrite(got.data(), 1, got.size(), stdout);
        std::fflush(stdout);
    }
}

// `words`: the script and its arguments (TestPyWords). Its standard output is
// written to `stdoutPath`, or to ours when that is empty.
inline int TestPyRun(const std::string& words, const std::string& stdoutPath = "") {
    std::string out;
    const int status = TestPyRunArgs(TestPyWords(words), "", &out);
    TestPyDeliver(std::move(out), stdoutPath, nullptr);
    return status;
}

// A shell command line starting the interpreter on a script. Plain words
// (single quotes, at most one "< file" and one "> file" at the end) run in
// the server; any other shell syntax goes to the shell. Returns a wait
// status as std::system's; the script's standard output goes to *out, or to
// ours.
inline int TestPyCommand(const std::string& command, std::string* out = nullptr) {
    if (out)
        out->clear();
    std::string words = command, from, to;
    bool quoted = false, plain = true, haveFrom = false, haveTo = false;
    size_t i = 0;
    for (; i < command.size() && plain; ++i) {
        const char c = command[i];
        if (c == '\'')
            quoted = !quoted;
        else if (!quoted && (c == '>' || c == '<') && i > 0 && command[i - 1] == ' ')
            break;
        else if (!quoted && std::strchr("|&;<>()$`\\\"*?[#~\n\t", c))
            plain = false;
    }
    if (plain && i < command.size()) {
        words = command.substr(0, i);
        // Each redirection: its operator, then one word.
        while (plain && i < command.size()) {
            const char op = command[i++];
            while (i < command.size() && command[i] == ' ')
                ++i;
            std::string w;
            bool q = false, any = false;
            for (; i < command.size() && (q || !std::strchr(" <>", command[i])); ++i, any = true) {
                if (command[i] == '\'')
                    q = !q;
                else
                    w += command[i];
            }
            while (i < command.size() && command[i] == ' ')
                ++i;
            plain = any && !q && (op == '<' || op == '>') && !(op == '<' ? haveFrom : haveTo) &&
                    w.find_first_of("|&;<>()$`\\\"*?[#~") == std::string::npos;
            (op == '<' ? haveFrom : haveTo) = true;
            (op == '<' ? from : to) = w;
        }
    }
    std::vector<std::string> argv = TestPyWords(words);
    const std::string first = argv.empty() ? "" : argv[0].substr(argv[0].rfind('/') + 1);
    if (plain && !quoted && argv.size() > 1 && first.rfind("python3", 0) == 0 && argv[1][0] != '-') {
        argv.erase(argv.begin());
        std::string input;
        if (haveFrom) {
            std::FILE* f = std::fopen(from.c_str(), "rb");
            if (!f) {
                std::fprintf(stderr, "%s: cannot open\n", from.c_str());
                return 1 << 8;
            }
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
                input.append(buf, n);
            std::fclose(f);
        }
        std::string got;
        const int status = TestPyRunArgs(argv, input, &got);
        TestPyDeliver(std::move(got), to, out);
        return status;
    }
    if (!out)
        return std::system(command.c_str());
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out->append(buf, n);
    return ::pclose(p);
}
