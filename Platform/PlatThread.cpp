#include "Platform/PlatThread.h"

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>

#include "Platform/PlatEvent.h"

struct PlatThread {
    pthread_t id{};
    PlatThreadBody body = nullptr;
    void* arg = nullptr;
    PlatWaitable* gate = nullptr;  // held start
    PlatWaitable* done = nullptr;  // manual reset, set when the body returned
    char name[16] = {};
    std::atomic<bool> resumed{false};
    std::atomic<bool> cancelled{false};
    std::atomic<uint64_t> tid{0};
    uint32_t exitCode = 0;
    std::atomic<int> refs{2};  // the handle and the thread itself
};

namespace {

void Release(PlatThread* t) {
    if (t->refs.fetch_sub(1) == 1) {
        PlatWaitableClose(t->gate);
        PlatWaitableClose(t->done);
        delete t;
    }
}

void* Trampoline(void* p) {
    auto* t = static_cast<PlatThread*>(p);
    t->tid.store(static_cast<uint64_t>(syscall(SYS_gettid)));
    PlatWait(t->gate, kPlatInfinite);
    if (!t->cancelled.load())
        t->exitCode = t->body(t->arg);
    PlatEventSet(t->done);
    Release(t);
    return nullptr;
}

}  // namespace

void PlatThreadParkForever() {
    for (;;)
        pause();
}

PlatThread* PlatThreadCreateSuspended(PlatThreadBody body, void* arg, const char* name,
                                      uint32_t* error) {
    auto* t = new (std::nothrow) PlatThread;
    if (error)
        *error = 0;
    if (!t) {
        if (error)
            *error = ENOMEM;
        return nullptr;
    }
    t->body = body;
    t->arg = arg;
    if (name) {
        size_t n = std::strlen(name);
        if (n > 15) {
            n = 15;
            while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
                --n;  // keep whole UTF-8 sequences
        }
        std::memcpy(t->name, name, n);
    }
    t->gate = PlatEventCreate(true, false);
    t->done = PlatEventCreate(true, false);
    int rc = ENOMEM;
    if (t->gate && t->done)
        rc = pthread_create(&t->id, nullptr, Trampoline, t);
    if (rc != 0) {
        PlatWaitableClose(t->gate);
        PlatWaitableClose(t->done);
        delete t;
        if (error)
            *error = static_cast<uint32_t>(rc);
        return nullptr;
    }
    if (t->name[0])
        pthread_setname_np(t->id, t->name);
    return t;
}

void PlatThreadResume(PlatThread* thread) {
    thread->resumed.store(true);
    PlatEventSet(thread->gate);
}

bool PlatThreadJoin(PlatThread* thread, uint32_t ms) {
    return PlatWait(thread->done, ms);
}

PlatWaitable* PlatThreadWaitable(PlatThread* thread) {
    return thread->done;
}

uint32_t PlatThreadExitCode(PlatThread* thread) {
    return thread->exitCode;
}

uint64_t PlatThreadId(PlatThread* thread) {
    return thread->tid.load();
}

void PlatThreadRaisePriority(PlatThread* thread) {
    if (uint64_t tid = thread->tid.load())
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -2);
}

bool PlatThreadSetCurrentNice(int nice) {
    return setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice) == 0;
}

void PlatThreadClose(PlatThread* thread) {
    if (!thread)
        return;
    if (!thread->resumed.load()) {
        thread->cancelled.store(true);
        PlatEventSet(thread->gate);
    }
    // A finished body means the thread is about to end: reap it.
    if (PlatWait(thread->done, 0))
        pthread_join(thread->id, nullptr);
    else
        pthread_detach(thread->id);
    Release(thread);
}

uint64_t PlatThreadCurrentId() {
    return static_cast<uint64_t>(syscall(SYS_gettid));
}

std::vector<std::string> PlatProcessThreadNames() {
    std::vector<std::string> names;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return names;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        if (std::getline(in, name))
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

uint64_t PlatProcessCpuMicros() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

uint32_t PlatMonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void PlatSleepMs(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
