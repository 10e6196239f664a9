#include "Platform/PlatWindow.h"

#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "Platform/PlatWindowInternal.h"

struct PlatQueue {
    std::deque<PlatMsg> posted;
    struct Timer {
        PlatWnd wnd;
        uintptr_t id;
        uint32_t interval;
        uint64_t due;
    };
    std::vector<Timer> timers;
    int wakeFd = -1;
    ~PlatQueue() {
        if (wakeFd >= 0)
            close(wakeFd);
    }
};

namespace {

struct Window {
    PlatWndProc proc;
    std::shared_ptr<PlatQueue> queue;
    int32_t x = 0, y = 0, width = 0, height = 0;
};

struct State {
    std::mutex lock;
    std::unordered_map<std::string, PlatWndProc> classes;
    std::unordered_map<PlatWnd, Window> windows;
    PlatWnd lastHandle = 0;
};

State& S() {
    static State* s = new State;  // outlives every thread's exit
    return *s;
}

uint64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

// The calling thread's queue; its windows go when the thread ends.
struct QueueHolder {
    std::shared_ptr<PlatQueue> queue;
    ~QueueHolder() {
        if (!queue)
            return;
        std::lock_guard<std::mutex> guard(S().lock);
        for (auto it = S().windows.begin(); it != S().windows.end();) {
            if (it->second.queue == queue) {
                PlatSockWindowGoneLocked(it->first);
                it = S().windows.erase(it);
            } else {
                ++it;
            }
        }
    }
};
thread_local QueueHolder t_holder;

PlatQueue* CurrentQueue() {
    if (!t_holder.queue) {
        auto q = std::make_shared<PlatQueue>();
        q->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        t_holder.queue = q;
    }
    return t_holder.queue.get();
}

bool Matches(const PlatMsg& m, PlatWnd filter) {
    return filter == 0 || m.wnd == filter || m.msg == PLAT_WM_QUIT;
}

// With the lock held: the next posted message, else a due timer.
bool TakeLocked(PlatQueue* q, PlatWnd filter, PlatMsg* out, int* timeoutMs) {
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
        if (Matches(*it, filter)) {
            *out = *it;
            q->posted.erase(it);
            PlatSockTakenLocked(*out);
            return true;
        }
    }
    const uint64_t now = NowMs();
    uint64_t next = UINT64_MAX;
    for (auto& t : q->timers) {
        if (filter && t.wnd != filter)
            continue;
        if (t.due <= now) {
            t.due = now + t.interval;
            *out = PlatMsg{t.wnd, PLAT_WM_TIMER, t.id, 0};
            return true;
        }
        next = std::min(next, t.due);
    }
    *timeoutMs = next == UINT64_MAX ? -1 : int(std::min<uint64_t>(next - now, 0x7FFFFFFF));
    return false;
}

void PollSockets(PlatQueue* q, int timeoutMs) {
    PlatPollSet set;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        PlatSockGatherLocked(q, &set);
    }
    set.fds.push_back(pollfd{q->wakeFd, POLLIN, 0});
    set.serials.push_back(0);
    if (set.fds.size() == 1 && timeoutMs == 0)
        return;
    int n = poll(set.fds.data(), set.fds.size(), timeoutMs);
    if (n <= 0)
        return;
    if (set.fds.back().revents) {
        uint64_t v;
        [[maybe_unused]] ssize_t r = read(q->wakeFd, &v, sizeof(v));
    }
    set.fds.pop_back();
    set.serials.pop_back();
    std::lock_guard<std::mutex> guard(S().lock);
    PlatSockDeliverLocked(set);
}

bool GetOrPeek(PlatMsg* out, PlatWnd filter, bool wait) {
    PlatQueue* q = CurrentQueue();
    PollSockets(q, 0);  // sockets are seen even while messages keep coming
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard<std::mutex> guard(S().lock);
            if (TakeLocked(q, filter, out, &timeout))
                return true;
        }
        if (!wait)
            return false;
        PollSockets(q, timeout);
    }
}

}  // namespace

std::mutex& PlatWinLock() {
    return S().lock;
}

PlatQueue* PlatWindowQueueLocked(PlatWnd wnd) {
    auto it = S().windows.find(wnd);
    return it == S().windows.end() ? nullptr : it->second.queue.get();
}

void PlatQueueWakeLocked(PlatQueue* queue) {
    if (!queue)
        return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t r = write(queue->wakeFd, &one, sizeof(one));
}

bool PlatPostLocked(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    PlatQueue* q = PlatWindowQueueLocked(wnd);
    if (!q)
        return false;
    q->posted.push_back(PlatMsg{wnd, msg, wParam, lParam});
    PlatQueueWakeLocked(q);
    return true;
}

bool PlatWindowRegisterClass(const char* className, PlatWndProc proc) {
    if (!className || !proc)
        return false;
    std::lock_guard<std::mutex> guard(S().lock);
    return S().classes.emplace(className, proc).second;
}

PlatWnd PlatWindowCreate(const char* className, const char* /*title*/) {
    PlatQueue* q = CurrentQueue();
    std::lock_guard<std::mutex> guard(S().lock);
    auto cls = S().classes.find(className ? className : "");
    if (cls == S().classes.end())
        return 0;
    PlatWnd h = S().lastHandle;
    do {
        h = h + 1 == 0 ? 1 : h + 1;
    } while (S().windows.count(h));
    S().lastHandle = h;
    Window w;
    w.proc = cls->second;
    w.queue = t_holder.queue;
    (void)q;
    S().windows.emplace(h, std::move(w));
    return h;
}

void PlatWindowDestroy(PlatWnd wnd) {
    PlatWndProc proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        auto it = S().windows.find(wnd);
        if (it == S().windows.end())
            return;
        if (it->second.queue == t_holder.queue)
            proc = it->second.proc;
    }
    if (proc)
        proc(wnd, PLAT_WM_DESTROY, 0, 0);
    std::lock_guard<std::mutex> guard(S().lock);
    auto it = S().windows.find(wnd);
    if (it == S().windows.end())
        return;  // destroyed by its own destroy message
    PlatQueue* q = it->second.queue.get();
    std::erase_if(q->posted, [wnd](const PlatMsg& m) { return m.wnd == wnd; });
    std::erase_if(q->timers, [wnd](const PlatQueue::Timer& t) { return t.wnd == wnd; });
    PlatSockWindowGoneLocked(wnd);
    S().windows.erase(it);
}

bool PlatWindowExists(PlatWnd wnd) {
    std::lock_guard<std::mutex> guard(S().lock);
    return S().windows.count(wnd) != 0;
}

void PlatWindowSetRect(PlatWnd wnd, int32_t x, int32_t y, int32_t width, int32_t height) {
    std::lock_guard<std::mutex> guard(S().lock);
    auto it = S().windows.find(wnd);
    if (it == S().windows.end())
        return;
    it->second.x = x;
    it->second.y = y;
    it->second.width = width;
    it->second.height = height;
}

bool PlatWindowClientToScreen(PlatWnd wnd, int32_t* x, int32_t* y) {
    std::lock_guard<std::mutex> guard(S().lock);
    auto it = S().windows.find(wnd);
    if (it == S().windows.end())
        return false;
    *x += it->second.x;
    *y += it->second.y;
    return true;
}

bool PlatWindowScreenToClient(PlatWnd wnd, int32_t* x, int32_t* y) {
    std::lock_guard<std::mutex> guard(S().lock);
    auto it = S().windows.find(wnd);
    if (it == S().windows.end())
        return false;
    *x -= it->second.x;
    *y -= it->second.y;
    return true;
}

bool PlatPostMessage(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    std::lock_guard<std::mutex> guard(S().lock);
    return PlatPostLocked(wnd, msg, wParam, lParam);
}

void PlatPostQuitMessage(int32_t code) {
    PlatQueue* q = CurrentQueue();
    std::lock_guard<std::mutex> guard(S().lock);
    q->posted.push_back(PlatMsg{0, PLAT_WM_QUIT, uintptr_t(uint32_t(code)), 0});
    PlatQueueWakeLocked(q);
}

bool PlatGetMessage(PlatMsg* out, PlatWnd filter) {
    GetOrPeek(out, filter, true);
    return out->msg != PLAT_WM_QUIT;
}

bool PlatPeekMessage(PlatMsg* out, PlatWnd filter) {
    return GetOrPeek(out, filter, false);
}

intptr_t PlatDispatchMessage(const PlatMsg* msg) {
    PlatWndProc proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        auto it = S().windows.find(msg->wnd);
        if (it != S().windows.end())
            proc = it->second.proc;
    }
    return proc ? proc(msg->wnd, msg->msg, msg->wParam, msg->lParam) : 0;
}

intptr_t PlatDefWindowProc(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t /*lParam*/) {
    if (msg == PLAT_WM_CLOSE)
        PlatWindowDestroy(wnd);
    else if (msg == PLAT_WM_LOOKUP_RUN)
        PlatLookupRun(uint32_t(wParam));
    return 0;
}

bool PlatSetTimer(PlatWnd wnd, uintptr_t id, uint32_t ms) {
    std::lock_guard<std::mutex> guard(S().lock);
    PlatQueue* q = PlatWindowQueueLocked(wnd);
    if (!q)
        return false;
    const uint64_t due = NowMs() + ms;
    for (auto& t : q->timers)
        if (t.wnd == wnd && t.id == id) {
            t.interval = ms;
            t.due = due;
            PlatQueueWakeLocked(q);
            return true;
        }
    q->timers.push_back({wnd, id, ms, due});
    PlatQueueWakeLocked(q);
    return true;
}

void PlatKillTimer(PlatWnd wnd, uintptr_t id) {
    std::lock_guard<std::mutex> guard(S().lock);
    if (PlatQueue* q = PlatWindowQueueLocked(wnd))
        std::erase_if(q->timers,
                      [&](const PlatQueue::Timer& t) { return t.wnd == wnd && t.id == id; });
}
