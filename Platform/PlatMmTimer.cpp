#include "Platform/PlatMmTimer.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    uint32_t id = 0;
    std::chrono::milliseconds period{1};
    PlatMmTimerProc proc = nullptr;
    void* user = nullptr;
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
    std::thread thread;
};

struct Timers {
    std::mutex mutex;
    std::map<uint32_t, std::shared_ptr<Timer>> live;
    uint32_t next = 1;
};

Timers& TheTimers() {
    static Timers* timers = new Timers;  // detached timer threads may outlive statics
    return *timers;
}

// Deadlines count from the start call, not from when the thread first runs,
// so a thread that starts late catches up instead of shifting every tick.
void Run(std::shared_ptr<Timer> t, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(t->mutex);
    for (;;) {
        deadline += t->period;
        if (t->cv.wait_until(lock, deadline, [&] { return t->stop; }))
            return;
        lock.unlock();
        t->proc(t->id, t->user);
        // Late ticks are caught up; after a stall of a second they are dropped.
        if (Clock::now() - deadline > std::chrono::seconds(1))
            deadline = Clock::now();
        lock.lock();
        if (t->stop)
            return;
    }
}

}  // namespace

uint32_t PlatMmTimerStart(uint32_t periodMs, PlatMmTimerProc proc, void* user) {
    if (!proc || periodMs == 0)
        return 0;
    const auto start = Clock::now();
    auto t = std::make_shared<Timer>();
    t->period = std::chrono::milliseconds(periodMs);
    t->proc = proc;
    t->user = user;
    Timers& timers = TheTimers();
    std::lock_guard<std::mutex> lock(timers.mutex);
    do {
        t->id = timers.next++;
    } while (t->id == 0 || timers.live.count(t->id));
    try {
        t->thread = std::thread(Run, t, start);
    } catch (const std::system_error&) {
        return 0;
    }
    pthread_setname_np(t->thread.native_handle(), "MmTimer");
    timers.live[t->id] = t;
    return t->id;
}

bool PlatMmTimerKill(uint32_t id) {
    std::shared_ptr<Timer> t;
    {
        Timers& timers = TheTimers();
        std::lock_guard<std::mutex> lock(timers.mutex);
        auto it = timers.live.find(id);
        if (it == timers.live.end())
            return false;
        t = it->second;
        timers.live.erase(it);
    }
    {
        std::lock_guard<std::mutex> lock(t->mutex);
        t->stop = true;
    }
    t->cv.notify_all();
    if (t->thread.get_id() == std::this_thread::get_id())
        t->thread.detach();  // the thread ends after this tick and keeps t alive
    else
        t->thread.join();
    return true;
}

void* PlatMmSetThreadClass(const char* task, uint32_t* taskIndex) {
    static int token;
    if (!task)
        return nullptr;
    if (taskIndex)
        *taskIndex = 1;
    return &token;
}

bool PlatMmRevertThreadClass(void* handle) { return handle != nullptr; }
