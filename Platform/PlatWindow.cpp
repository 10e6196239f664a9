/*
 * Keeps windows, window classes, per-thread message queues, timers and the display's state, either
 * on a real display through the PlatReal calls or headless, in memory alone. Program changes run
 * through Change, which computes a wanted geometry, has the display realise it and sends the
 * resulting messages inside the call; display events come in through the PlatOn functions, which
 * update the record and post. GetOrPeek serves a thread's queue from sockets, signals, the display
 * and timers. One non-recursive mutex guards the tables and queues, and it is released before a
 * window procedure runs, because procedures call back into these functions. A class must be
 * registered before a window of it is made.
 */
#include "Platform/PlatWindow.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "Platform/PlatCodePage.h"
#include "Platform/PlatInput.h"
#include "Platform/PlatKeys.h"

#include "Platform/PlatWindowInternal.h"

// Shared by the thread's holder and the windows made on that thread; the wake descriptor closes
// with the last of them.
struct PlatQueue {
    std::deque<PlatMsg> posted;
    struct Timer {
        PlatWnd wnd;
        uintptr_t id;
        uint32_t interval;
        // Milliseconds on the clock of NowMs.
        uint64_t due;
    };
    std::vector<Timer> timers;
    // An eventfd that posting threads write to end the owner's poll.
    int wakeFd = -1;
    ~PlatQueue() {
        if (wakeFd >= 0)
            close(wakeFd);
    }
};

namespace {

// Copied into each window when it is made; PlatWindowSetClassCursor has to update both the class
// and those copies.
struct Class {
    PlatWndProc proc;
    uint32_t style;
    uint32_t cursor;
};

// Lives by value in the map, so a pointer to it holds only while the lock does: once that is
// released, a procedure or another thread may erase the window.
struct Window {
    PlatWndProc proc;
    std::shared_ptr<PlatQueue> queue;
    // The place is that of the client area on the screen; the outer rectangle is derived from it
    // with the insets.
    PlatGeom geom;  // x, y, width, height serve message-only windows too
    // False for message-only windows, which FindDisplayLocked hides from the calls that need a
    // display window.
    bool display = false;
    std::string className;
    uint32_t classStyle = 0;
    uint32_t classCursor = 0;
    // Kept without the visible bit, which PlatWindowGetStyle adds back from geom.
    uint32_t style = 0;
    uint32_t appliedStyle = 0;  // as of the last frame change
    PlatWnd parent = 0;
    intptr_t userData = 0;
    std::string title;
    PlatGeom normal;  // the restored place while maximised
    bool shownOnce = false;
    bool focused = false;
    bool maximizeAsked = false;  // a user maximise posted, not yet answered
    // Null in headless mode, when the window was made off the display thread, or when the display
    // made none; such a window changes in memory only.
    void* native = nullptr;
};

struct State {
    std::mutex lock;
    std::unordered_map<std::string, Class> classes;
    std::unordered_map<PlatWnd, Window> windows;
    PlatWnd lastHandle = 0;
    // The display.
    PlatDisplayKind kind = PlatDisplayKind::Headless;
    // displayThread means something only while this is true.
    bool chosen = false;
    std::thread::id displayThread;
    PlatHeadlessScreen headless = PlatHeadlessDefault();
    PlatDisplayMode lastDesktop{};
    // 0 stands for the default that PlatVersionWord answers.
    uint32_t version = 0;
    uint32_t priority = PLAT_PRIORITY_NORMAL;
    uint32_t sticky[2] = {8, 0x1FA};
};

State& S() {
    static State* s = new State;  // outlives every thread's exit
    return *s;
}

// The monotonic clock keeps timers steady when the wall clock is set. 12 s and 345678901 ns give
// 12345.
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
        // Gathered under the lock but destroyed after it: the PlatOn functions take the same
        // mutex, so an event reported from inside a destroy would block on it.
        std::vector<void*> natives;
        {
            std::lock_guard<std::mutex> guard(S().lock);
            for (auto it = S().windows.begin(); it != S().windows.end();) {
                if (it->second.queue == queue) {
                    PlatSockWindowGoneLocked(it->first);
                    if (it->second.native)
                        natives.push_back(it->second.native);
                    it = S().windows.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (void* n : natives)
            PlatRealDestroy(n);
    }
};
thread_local QueueHolder t_holder;

// Made on first use, so a thread that only reads messages has a queue too. NewWindowLocked takes
// the holder's queue as it finds it, so window creation calls this first.
PlatQueue* CurrentQueue() {
    if (!t_holder.queue) {
        auto q = std::make_shared<PlatQueue>();
        // Non-blocking, so reading a count of zero returns at once instead of hanging the message
        // loop.
        q->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        t_holder.queue = q;
    }
    return t_holder.queue.get();
}

// On other threads this is false, and the caller then skips the pump, the display's descriptor and
// the making of a native window.
bool RealHere() {
    return S().kind == PlatDisplayKind::Real && PlatOnDisplayThread();
}

Window* FindLocked(PlatWnd wnd) {
    auto it = S().windows.find(wnd);
    return it == S().windows.end() ? nullptr : &it->second;
}

// Null for an unknown handle and for a message-only window alike.
Window* FindDisplayLocked(PlatWnd wnd) {
    Window* w = FindLocked(wnd);
    return w && w->display ? w : nullptr;
}

// The casts to 16 bits keep the sign bits of a negative lo out of the upper half: (-1, 2) packs to
// 0x0002FFFF.
intptr_t Pack16(int32_t lo, int32_t hi) {
    return intptr_t((uint32_t(uint16_t(lo))) | (uint32_t(uint16_t(hi)) << 16));
}

PlatRect DecoratedInsets(bool resizable) {
    return S().kind == PlatDisplayKind::Real ? PlatRealInsets(resizable) : S().headless.insets;
}

void DesktopLocked(PlatDisplayMode* mode, PlatRect* work) {
    if (S().kind == PlatDisplayKind::Real) {
        PlatRealDesktop(mode, work);
        return;
    }
    *mode = S().headless.desktop;
    *work = S().headless.workArea;
}

// The caption is compared with its whole mask, so a part of its bits does not count as a frame.
bool Decorated(uint32_t style) {
    return (style & PLAT_WS_CAPTION) == PLAT_WS_CAPTION || (style & PLAT_WS_THICKFRAME);
}

// A child never gets a frame, and its insets are zero, which makes its client and outer rectangles
// the same.
void FrameFromStyle(uint32_t style, PlatGeom* g) {
    g->decorated = Decorated(style) && !(style & PLAT_WS_CHILD);
    g->resizable = (style & PLAT_WS_THICKFRAME) != 0;
    g->insets = g->decorated ? DecoratedInsets(g->resizable) : PlatRect{0, 0, 0, 0};
}

// Tests the applied style, so a popup style set by PlatWindowSetStyle counts only after a frame
// change. The size asked for plays no part: a topmost popup without a frame fills the desktop.
bool WantsFullscreen(const Window& w, const PlatGeom& g) {
    return (w.appliedStyle & PLAT_WS_POPUP) && !(w.appliedStyle & PLAT_WS_CHILD) && g.topmost &&
           !g.decorated;
}

// A minimised window may still have visible set, hence both tests.
bool Showing(const PlatGeom& g) {
    return g.visible && !g.minimized;
}

// Called with the lock held, so the messages are posted; PlatSendMessage would take the lock
// again. Gaining tells the application first and then the window, losing the other way round, and
// the focus message comes last in both.
void PostActivation(PlatWnd wnd, bool on) {
    if (on) {
        PlatPostLocked(wnd, PLAT_WM_ACTIVATEAPP, 1, 0);
        PlatPostLocked(wnd, PLAT_WM_ACTIVATE, 1, 0);
        PlatPostLocked(wnd, PLAT_WM_SETFOCUS, 0, 0);
    } else {
        PlatPostLocked(wnd, PLAT_WM_ACTIVATE, 0, 0);
        PlatPostLocked(wnd, PLAT_WM_ACTIVATEAPP, 0, 0);
        PlatPostLocked(wnd, PLAT_WM_KILLFOCUS, 0, 0);
    }
}

// Headless focus follows what shows: the window manager's part on a display.
void HeadlessFocusLocked(PlatWnd wnd, Window& w, const PlatGeom& before) {
    // A native window hears of focus through PlatOnFocus instead.
    if (w.native)
        return;
    if (!Showing(before) && Showing(w.geom)) {
        // Showing a window takes the focus from no other: with A focused, showing B leaves it with
        // A. Hiding A later clears it without handing it to B.
        for (auto& [h, other] : S().windows)
            if (other.focused)
                return;
        w.focused = true;
        PostActivation(wnd, true);
    } else if (Showing(before) && !Showing(w.geom) && w.focused) {
        w.focused = false;
        PostActivation(wnd, false);
    }
}

// The messages a program change causes, sent inside the call.
void SendChanges(PlatWnd wnd, const PlatGeom& was, const PlatGeom& now, bool force) {
    // Runs without the lock, which PlatSendMessage takes. A window that becomes minimised hears of
    // that alone; its place and size are not reported.
    if (now.minimized) {
        if (!was.minimized)
            PlatSendMessage(wnd, PLAT_WM_SIZE, PLAT_SIZE_MINIMIZED, 0);
        return;
    }
    if (force || was.x != now.x || was.y != now.y)
        PlatSendMessage(wnd, PLAT_WM_MOVE, 0, Pack16(now.x, now.y));
    // Leaving the minimised state counts as a change of size, so a window that returns at the same
    // 640 by 480 still gets its message.
    if (force || was.width != now.width || was.height != now.height ||
        was.maximized != now.maximized || was.minimized)
        PlatSendMessage(wnd, PLAT_WM_SIZE, now.maximized ? PLAT_SIZE_MAXIMIZED : PLAT_SIZE_RESTORED,
                        Pack16(now.width, now.height));
}

// One program change of a display window: edit computes the wanted state,
// the display realises it, the procedure hears of the difference.
template <typename Edit>
bool Change(PlatWnd wnd, Edit edit) {
    // Three steps: edit under the lock, PlatRealApply without it, and the result stored under it
    // again. The window is looked up afresh each time because it may go in between. As edit runs
    // under the lock, it must not call a function that takes it.
    PlatGeom have, want;
    void* native;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        Window* w = FindDisplayLocked(wnd);
        if (!w)
            return false;
        have = want = w->geom;
        edit(*w, want);
        native = w->native;
    }
    // Starts as the wanted state, so a window without a native part gets exactly what was asked,
    // while a real display can write back something else.
    PlatGeom got = want;
    if (native)
        PlatRealApply(native, have, want, &got);
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        Window* w = FindDisplayLocked(wnd);
        if (!w)
            return false;
        w->geom = got;
        // Remembers the last ordinary place, the one Restore goes back to; a maximised, minimised
        // or fullscreen one must not replace it.
        if (!got.maximized && !got.minimized && !got.fullscreen)
            w->normal = got;
        // The first time a window is visible its place and size are reported even if they did not
        // change, unless it comes up minimised.
        first = got.visible && !w->shownOnce;
        if (first)
            w->shownOnce = true;
        HeadlessFocusLocked(wnd, *w, have);
    }
    // The procedure may destroy the window while it hears of this. The next PlatSendMessage then
    // finds no window and does nothing, and the result is still true.
    SendChanges(wnd, have, got, first);
    return true;
}

// The client place for an outer rectangle.
void SetOuter(PlatGeom& g, int32_t x, int32_t y, int32_t width, int32_t height) {
    // With insets of 1, 20, 1, 1 an outer 640 by 480 at (0, 0) becomes a client area of 638 by 459
    // at (1, 20).
    g.x = x + g.insets.left;
    g.y = y + g.insets.top;
    // An outer size smaller than the frame gives an empty client area, not a negative one.
    g.width = std::max(0, width - g.insets.left - g.insets.right);
    g.height = std::max(0, height - g.insets.top - g.insets.bottom);
}

// Needs no saving of the old place, as Change has already kept it in normal.
void Maximise(PlatGeom& g) {
    if (g.maximized || g.fullscreen)
        return;
    PlatDisplayMode mode;
    PlatRect work;
    DesktopLocked(&mode, &work);
    g.maximized = true;
    SetOuter(g, work.left, work.top, work.right - work.left, work.bottom - work.top);
}

void Restore(Window& w, PlatGeom& g) {
    // One state is undone per call: a window minimised while maximised comes back maximised, and a
    // second restore returns it to its normal place.
    if (g.minimized) {
        g.minimized = false;
        return;
    }
    if (g.maximized) {
        g.maximized = false;
        g.x = w.normal.x;
        g.y = w.normal.y;
        g.width = w.normal.width;
        g.height = w.normal.height;
    }
}

// Quit belongs to no window, so it passes any filter; otherwise a loop that filters by window
// could not end on it.
bool Matches(const PlatMsg& m, PlatWnd filter) {
    return filter == 0 || m.wnd == filter || m.msg == PLAT_WM_QUIT;
}

// With the lock held: the next posted message, else a due timer.
bool TakeLocked(PlatQueue* q, PlatWnd filter, PlatMsg* out, int* timeoutMs) {
    // Posted messages come before timers, so a timer waits while a matching message is queued.
    // Messages that do not match stay in their order.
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
            // Counts from now and not from the missed time, so a late timer fires once without
            // catching up: due at 1000 with an interval of 100 and taken at 1250, it is next due
            // at 1350.
            t.due = now + t.interval;
            *out = PlatMsg{t.wnd, PLAT_WM_TIMER, t.id, 0};
            return true;
        }
        // If no timer is found, next keeps its maximum and the timeout becomes -1, which poll
        // takes as no limit. Otherwise it is the time to the nearest one, cut to fit an int.
        next = std::min(next, t.due);
    }
    *timeoutMs = next == UINT64_MAX ? -1 : int(std::min<uint64_t>(next - now, 0x7FFFFFFF));
    return false;
}

// SIGINT and SIGTERM close the armed window as the desktop's close does:
// the handler only writes the pipe, which the message wait polls.
int s_signalPipe[2] = {-1, -1};
// Atomic because message loops on different threads read it in TakeSignals.
std::atomic<PlatWnd> s_signalWindow{0};
constexpr int kCloseSignals[] = {SIGINT, SIGTERM};
// The actions found when arming, in the order of kCloseSignals, put back when disarming.
struct sigaction s_signalBefore[2];
bool s_signalArmed = false;

// May interrupt any code, so it does no more than a write, which is allowed in a handler, and
// keeps errno for the code it interrupted. If the pipe is full the byte is lost, but those already
// in it still bring the close.
void OnCloseSignal(int) {
    const int saved = errno;
    const char one = 1;
    [[maybe_unused]] ssize_t r = write(s_signalPipe[1], &one, 1);
    errno = saved;
}

// Empties the pipe, so several signals before one look become a single close. Whichever thread
// looks first may take them; the post reaches the queue of the window's own thread.
void TakeSignals() {
    if (s_signalPipe[0] < 0)
        return;
    char drain[16];
    bool got = false;
    // Ends when the pipe is empty, as the non-blocking read then fails instead of waiting.
    while (read(s_signalPipe[0], drain, sizeof drain) > 0)
        got = true;
    if (got)
        if (const PlatWnd wnd = s_signalWindow.load())
            PlatPostMessage(wnd, PLAT_WM_CLOSE, 0, 0);
}

void PollSockets(PlatQueue* q, int timeoutMs) {
    PlatPollSet set;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        PlatSockGatherLocked(q, &set);
    }
    // Sockets fill the front of the set and the wake descriptor takes the index right after them.
    // The order matters below: that index is tested, and the resize cuts off everything but the
    // sockets before delivery.
    const size_t sockets = set.fds.size();
    set.fds.push_back(pollfd{q->wakeFd, POLLIN, 0});
    if (s_signalPipe[0] >= 0)
        set.fds.push_back(pollfd{s_signalPipe[0], POLLIN, 0});
    if (RealHere()) {
        const int fd = PlatRealFd();
        if (fd >= 0)
            set.fds.push_back(pollfd{fd, POLLIN, 0});
        else if (timeoutMs < 0 || timeoutMs > 10)
            timeoutMs = 10;  // a display without a descriptor is asked again soon
    }
    // Without sockets a look that does not wait has nothing to deliver. A wake still pending stays
    // readable and ends the next wait early.
    if (sockets == 0 && timeoutMs == 0)
        return;
    // Waits without the lock, or no other thread could post. A timeout, an error and an
    // interruption by a signal all return, and a waiting GetOrPeek then looks at its sources
    // again.
    int n = poll(set.fds.data(), set.fds.size(), timeoutMs);
    if (n <= 0)
        return;
    if (set.fds[sockets].revents) {
        uint64_t v;
        // One read clears the whole count, so ten posts made before it cost one wake.
        [[maybe_unused]] ssize_t r = read(q->wakeFd, &v, sizeof(v));
    }
    set.fds.resize(sockets);
    std::lock_guard<std::mutex> guard(S().lock);
    PlatSockDeliverLocked(set);
}

bool GetOrPeek(PlatMsg* out, PlatWnd filter, bool wait) {
    PlatQueue* q = CurrentQueue();
    PollSockets(q, 0);  // sockets are seen even while messages keep coming
    for (;;) {
        // Signals and display events are collected before the queue is searched, so what they post
        // can be returned in this same round. Both run without the lock, which the posting
        // functions take themselves.
        TakeSignals();
        if (RealHere())
            PlatRealPump();
        int timeout = -1;
        {
            std::lock_guard<std::mutex> guard(S().lock);
            if (TakeLocked(q, filter, out, &timeout))
                return true;
        }
        if (!wait)
            return false;
        // A message posted after the search and before this wait is not missed: it left the wake
        // descriptor readable, so poll returns at once.
        PollSockets(q, timeout);
    }
}

}  // namespace

bool PlatWindowCloseOnSignals(PlatWnd wnd) {
    // The pipe is made once and kept after disarming. When making it fails, both ends go back to
    // -1 and a later call tries again.
    if (s_signalPipe[0] < 0 && pipe2(s_signalPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        s_signalPipe[0] = s_signalPipe[1] = -1;
        return false;
    }
    // Stored before the handlers go in, so a signal that follows at once finds its window.
    s_signalWindow.store(wnd);
    // When already armed only the target changes. Arming twice would save this handler as the
    // earlier one, and disarming could not bring back the real one.
    if (wnd && !s_signalArmed) {
        struct sigaction act {};
        act.sa_handler = OnCloseSignal;
        sigemptyset(&act.sa_mask);
        // Lets interrupted calls such as a blocking read resume; poll is not restarted by this, so
        // the message wait still ends.
        act.sa_flags = SA_RESTART;
        for (int i = 0; i < 2; ++i)
            sigaction(kCloseSignals[i], &act, &s_signalBefore[i]);
        s_signalArmed = true;
    } else if (!wnd && s_signalArmed) {
        for (int i = 0; i < 2; ++i)
            sigaction(kCloseSignals[i], &s_signalBefore[i], nullptr);
        s_signalArmed = false;
    }
    return true;
}

std::mutex& PlatWinLock() {
    return S().lock;
}

// The pointer is borrowed from the window's share and must not be used after the lock is released.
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

// Goes to the queue of the window's own thread, whichever thread posts. For an unknown window the
// message is dropped and the result is false.
bool PlatPostLocked(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    PlatQueue* q = PlatWindowQueueLocked(wnd);
    if (!q)
        return false;
    q->posted.push_back(PlatMsg{wnd, msg, wParam, lParam});
    PlatQueueWakeLocked(q);
    return true;
}

bool PlatWindowRegisterClass(const char* className, PlatWndProc proc) {
    return PlatWindowRegisterClassEx(PlatWndClass{className, proc, 0, 0});
}

bool PlatWindowRegisterClassEx(const PlatWndClass& cls) {
    if (!cls.name || !cls.proc)
        return false;
    std::lock_guard<std::mutex> guard(S().lock);
    // emplace does not replace: a second class of the same name gives false and the first one
    // stays.
    return S().classes.emplace(cls.name, Class{cls.proc, cls.style, cls.cursor}).second;
}

namespace {

PlatWnd NewWindowLocked(const std::string& className, const Class& cls) {
    PlatWnd h = S().lastHandle;
    do {
        // Starts again at 1 on reaching the values from PLAT_HWND_NOTOPMOST upwards or on
        // overflow, since 0 means no window, and the loop passes over handles in use. Going on
        // from the last handle keeps a freed one from coming back at once.
        h = h + 1 == 0 || h + 1 >= PLAT_HWND_NOTOPMOST ? 1 : h + 1;
    } while (S().windows.count(h));
    S().lastHandle = h;
    Window w;
    w.proc = cls.proc;
    w.queue = t_holder.queue;
    w.className = className;
    w.classStyle = cls.style;
    w.classCursor = cls.cursor;
    S().windows.emplace(h, std::move(w));
    return h;
}

}  // namespace

// Makes a message-only window: the title is ignored, no create message is sent, and a class that
// is not registered gives 0.
PlatWnd PlatWindowCreate(const char* className, const char* /*title*/) {
    CurrentQueue();  // the window belongs to this thread's queue
    std::lock_guard<std::mutex> guard(S().lock);
    auto cls = S().classes.find(className ? className : "");
    if (cls == S().classes.end())
        return 0;
    return NewWindowLocked(cls->first, cls->second);
}

// The order is the record, the native window, the create message and then showing, so the
// procedure can already use the handle and its geometry when it hears of the creation.
PlatWnd PlatWindowCreateEx(const char* className, const char* title, uint32_t style, int32_t x,
                           int32_t y, int32_t width, int32_t height, PlatWnd parent, void* param) {
    CurrentQueue();
    PlatWnd h;
    PlatGeom want;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        auto cls = S().classes.find(className ? className : "");
        if (cls == S().classes.end())
            return 0;
        // Without an earlier PlatDisplayStart the first display window makes its thread the
        // display's.
        if (!S().chosen) {
            S().chosen = true;
            S().displayThread = std::this_thread::get_id();
        }
        h = NewWindowLocked(cls->first, cls->second);
        Window& w = S().windows[h];
        w.display = true;
        // The visible bit is held back; the show at the end goes through Change, which sends the
        // place and size after the create message.
        w.style = w.appliedStyle = style & ~PLAT_WS_VISIBLE;
        w.parent = parent;
        w.title = title ? title : "";
        FrameFromStyle(w.style, &w.geom);
        SetOuter(w.geom, x, y, width, height);
        w.normal = w.geom;
        want = w.geom;
    }
    if (RealHere()) {
        PlatGeom got = want;
        void* native = PlatRealCreate(h, className, title ? title : "", want, &got);
        std::lock_guard<std::mutex> guard(S().lock);
        // Looked up again because the lock was not held during PlatRealCreate.
        if (Window* w = FindLocked(h)) {
            w->native = native;
            if (native) {
                w->geom = got;
                w->normal = got;
            }
        }
    }
    // Lives on this stack, so the procedure may use the pointer only during the create message.
    // The window belongs to this thread, so the message is answered before the call returns.
    PlatCreateInfo info{param, style, parent};
    PlatSendMessage(h, PLAT_WM_CREATE, 0, intptr_t(&info));
    if (style & PLAT_WS_VISIBLE)
        PlatWindowShow(h, PLAT_SW_SHOW);
    // The procedure may have destroyed the window while it was created or shown; the caller then
    // gets 0 and not a dead handle.
    return PlatWindowExists(h) ? h : 0;
}

PlatWnd PlatWindowFind(const char* className) {
    if (!className)
        return 0;
    std::lock_guard<std::mutex> guard(S().lock);
    PlatWnd best = 0;
    // The map has no useful order, so the lowest handle is taken to give the same answer each
    // time. Child and message-only windows do not count.
    for (const auto& [h, w] : S().windows)
        if (w.display && !w.parent && w.className == className && (!best || h < best))
            best = h;
    return best;
}

void PlatWindowDestroy(PlatWnd wnd) {
    PlatWndProc proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        auto it = S().windows.find(wnd);
        if (it == S().windows.end())
            return;
        // The procedure hears the destroy message only when its own thread destroys the window;
        // from another thread the window goes without it.
        if (it->second.queue == t_holder.queue)
            proc = it->second.proc;
    }
    if (proc)
        proc(wnd, PLAT_WM_DESTROY, 0, 0);
    void* native = nullptr;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        auto it = S().windows.find(wnd);
        if (it == S().windows.end())
            return;  // destroyed by its own destroy message
        PlatQueue* q = it->second.queue.get();
        // Drops what is still queued for the window. A quit posted from its destroy message
        // carries handle 0 and so survives.
        std::erase_if(q->posted, [wnd](const PlatMsg& m) { return m.wnd == wnd; });
        std::erase_if(q->timers, [wnd](const PlatQueue::Timer& t) { return t.wnd == wnd; });
        PlatSockWindowGoneLocked(wnd);
        native = it->second.native;
        S().windows.erase(it);
    }
    if (native)
        PlatRealDestroy(native);
}

bool PlatWindowExists(PlatWnd wnd) {
    std::lock_guard<std::mutex> guard(S().lock);
    return S().windows.count(wnd) != 0;
}

// Writes the client place straight into the record: no insets are taken off, no message is sent
// and the native window is not told.
void PlatWindowSetRect(PlatWnd wnd, int32_t x, int32_t y, int32_t width, int32_t height) {
    std::lock_guard<std::mutex> guard(S().lock);
    Window* w = FindLocked(wnd);
    if (!w)
        return;
    w->geom.x = x;
    w->geom.y = y;
    w->geom.width = width;
    w->geom.height = height;
}

// geom holds the client corner, so adding it is enough and the frame does not matter. On failure x
// and y stay as they were.
bool PlatWindowClientToScreen(PlatWnd wnd, int32_t* x, int32_t* y) {
    std::lock_guard<std::mutex> guard(S().lock);
    Window* w = FindLocked(wnd);
    if (!w)
        return false;
    *x += w->geom.x;
    *y += w->geom.y;
    return true;
}

bool PlatWindowScreenToClient(PlatWnd wnd, int32_t* x, int32_t* y) {
    std::lock_guard<std::mutex> guard(S().lock);
    Window* w = FindLocked(wnd);
    if (!w)
        return false;
    *x -= w->geom.x;
    *y -= w->geom.y;
    return true;
}

intptr_t PlatWindowGetUserData(PlatWnd wnd) {
    std::lock_guard<std::mutex> guard(S().lock);
    Window* w = FindLocked(wnd);
    return w ? w->userData : 0;
}

void PlatWindowSetUserData(PlatWnd wnd, intptr_t data) {
    std::lock_guard<std::mutex> guard(S().lock);
    if (Window* w = FindLocked(wnd))
        w->userData = data;
}

// The visible, minimised and maximised bits come from the geometry, so they follow what the user
// did on the display as well.
uint32_t PlatWindowGetStyle(PlatWnd wnd) {
    std::lock_guard<std::mutex> guard(S().lock);
    Window* w = FindDisplayLocked(wnd);
    if (!w)
        return 0;
    uint32_t style = w->style;
    if (w->geom.visible)
        style |= PLAT_WS_VISIBLE;
    if (w->geom.minimized)
        style |= PLAT_WS_MINIMIZE;
    if (w->geom.maximized)
        style |= PLAT_WS_MAXIMIZE;
    return style;
}

// PlatWindowGetStyle shows the new style at once, but the frame follows only with PlatWindowSetPos
// and PLAT_SWP_FRAMECHANGED.
void PlatWindowSetStyle(PlatWnd wnd, uint32_t style) {
    std::lock_guard<std::mutex> guard(S().lock);
    if (Window* w = FindDisplayLocked(wnd))
        w->style = style & ~(PLAT_WS_VISIBLE | PLAT_WS_MINIMIZE | PLAT_WS_MAXIMIZE);
}

bool PlatWindowSetPos(PlatWnd wnd, PlatWnd after, int32_t x, int32_t y, int32_t width,
                      int32_t height, uint32_t flags) {
    return Change(wnd, [&](Window& w, PlatGeom& g) {
        // Besides the two topmost values, after has no effect; no order among windows is kept
        // here.
        if (!(flags & PLAT_SWP_NOZORDER)) {
            if (after == PLAT_HWND_TOPMOST)
                g.topmost = true;
            else if (after == PLAT_HWND_NOTOPMOST)
                g.topmost = false;
        }
        // The outer rectangle stays where it was.
        PlatRect outer{g.x - g.insets.left, g.y - g.insets.top, g.x + g.width + g.insets.right,
                       g.y + g.height + g.insets.bottom};
        // outer was computed with the old insets, before they change here. Taking the frame from a
        // client area of 638 by 459 at (1, 20), with insets of 1, 20, 1, 1, gives one of 640 by
        // 480 at (0, 0).
        if (flags & PLAT_SWP_FRAMECHANGED) {
            w.appliedStyle = w.style;
            FrameFromStyle(w.style, &g);
        }
        if (!(flags & PLAT_SWP_NOMOVE)) {
            // The far edges move first, while the old near ones are still known, which keeps the
            // size: with left going from 10 to 30, right moves by 20.
            outer.right += x - outer.left;
            outer.bottom += y - outer.top;
            outer.left = x;
            outer.top = y;
        }
        if (!(flags & PLAT_SWP_NOSIZE)) {
            outer.right = outer.left + width;
            outer.bottom = outer.top + height;
        }
        if (flags & PLAT_SWP_SHOWWINDOW)
            g.visible = true;
        if (flags & PLAT_SWP_HIDEWINDOW)
            g.visible = false;
        // Decided after the topmost, frame and applied style changes above, as it depends on all
        // of them.
        g.fullscreen = WantsFullscreen(w, g);
        // The place asked for is ignored: the client area becomes the whole desktop at (0, 0).
        if (g.fullscreen) {
            PlatDisplayMode mode;
            PlatRect work;
            DesktopLocked(&mode, &work);
            g.maximized = g.minimized = false;
            g.insets = PlatRect{0, 0, 0, 0};
            g.x = g.y = 0;
            g.width = int32_t(mode.width);
            g.height = int32_t(mode.height);
            return;
        }
        // A maximised or minimised window keeps its present place and size.
        if (!g.maximized && !g.minimized)
            SetOuter(g, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top);
    });
}

bool PlatWindowMove(PlatWnd wnd, int32_t x, int32_t y, int32_t width, int32_t height) {
    return Change(wnd, [&](Window& w, PlatGeom& g) {
        // Changes only the remembered place, using its own insets; what the window shows now
        // stays.
        if (g.minimized || g.fullscreen) {
            SetOuter(w.normal, x, y, width, height);
            return;
        }
        // An explicit place ends the maximised state.
        g.maximized = false;
        SetOuter(g, x, y, width, height);
    });
}

// Returns whether the window was visible before, not whether the command worked; an unknown window
// gives false.
bool PlatWindowShow(PlatWnd wnd, int32_t command) {
    bool wasVisible = false;
    Change(wnd, [&](Window& w, PlatGeom& g) {
        wasVisible = g.visible;
        switch (command) {
        // Leaves the minimised and maximised flags alone, so a later plain show brings the window
        // back as it was.
        case PLAT_SW_HIDE: g.visible = false; break;
        case PLAT_SW_MAXIMIZE:
            g.visible = true;
            g.minimized = false;
            Maximise(g);
            break;
        case PLAT_SW_MINIMIZE: g.visible = true; g.minimized = true; break;
        case PLAT_SW_SHOWNORMAL:
        case PLAT_SW_RESTORE:
            g.visible = true;
            Restore(w, g);
            break;
        default: g.visible = true; break;
        }
    });
    return wasVisible;
}

// A window with a parent is left out of PlatWindowFind and of the display change messages.
void PlatWindowSetParent(PlatWnd wnd, PlatWnd parent) {
    std::lock_guard<std::mutex> guard(S().lock);
    if (Window* w = FindDisplayLocked(wnd))
        w->parent = parent;
}

PlatWnd PlatWindowGetParent(PlatWnd wnd) {
    std::lock_guard<std::mutex> guard(S().lock);
    Window* w = FindDisplayLocked(wnd);
    return w ? w->parent : 0;
}

namespace {

template <typename F>
bool ReadGeom(PlatWnd wnd, F f) {
    // f runs under the lock, so it must not call back into the window functions. False means
    // either that the window is unknown or that f said so.
    std::lock_guard<std::mutex> guard(S().lock);
    Window* w = FindDisplayLocked(wnd);
    return w && f(w->geom);
}

// The length follows the value: 0xE9 takes two bytes, C3 A9, and 0x20AC three, E2 82 AC.
void AppendUtf8(std::string* out, uint32_t c) {
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | (c >> 6)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(char(0xE0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (c >> 18)));
        out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

std::string Utf16ToUtf8(const char16_t* text, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = text[i];
        // A high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. A lone one becomes the replacement character U+FFFD.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        AppendUtf8(&out, c);
    }
    return out;
}

}  // namespace

bool PlatWindowIsVisible(PlatWnd wnd) {
    return ReadGeom(wnd, [](const PlatGeom& g) { return g.visible; });
}

bool PlatWindowIsMinimized(PlatWnd wnd) {
    return ReadGeom(wnd, [](const PlatGeom& g) { return g.minimized; });
}

bool PlatWindowIsMaximized(PlatWnd wnd) {
    return ReadGeom(wnd, [](const PlatGeom& g) { return g.maximized; });
}

bool PlatWindowIsTopmost(PlatWnd wnd) {
    return ReadGeom(wnd, [](const PlatGeom& g) { return g.topmost; });
}

void PlatWindowSetTitle(PlatWnd wnd, const char* utf8) {
    void* native = nullptr;
    std::string title = utf8 ? utf8 : "";
    {
        std::lock_guard<std::mutex> guard(S().lock);
        Window* w = FindDisplayLocked(wnd);
        if (!w)
            return;
        w->title = title;
        native = w->native;
    }
    // Called after the lock is released, with the local copy of the title, since the stored one
    // may change meanwhile.
    if (native)
        PlatRealSetTitle(native, title.c_str());
}

void PlatWindowSetTitleW(PlatWnd wnd, const char16_t* text) {
    size_t n = 0;
    // A null text counts as empty, which clears the title.
    while (text && text[n])
        ++n;
    PlatWindowSetTitle(wnd, Utf16ToUtf8(text, n).c_str());
}

void PlatWindowSetTitleA(PlatWnd wnd, const char* text, uint32_t codePage) {
    std::u16string wide;
    const size_t n = text ? std::char_traits<char>::length(text) : 0;
    if (!PlatCodePageDecode(codePage, text ? text : "", n, &wide)) {
        // Drops whatever the failed decoding may have left before the bytes are taken one by one.
        wide.clear();
        for (size_t i = 0; i < n; ++i)  // an unknown code page reads as Latin-1
            wide.push_back(char16_t(uint8_t(text[i])));
    }
    PlatWindowSetTitle(wnd, Utf16ToUtf8(wide.data(), wide.size()).c_str());
}

std::string PlatWindowGetTitle(PlatWnd wnd) {
    std::lock_guard<std::mutex> guard(S().lock);
    Window* w = FindDisplayLocked(wnd);
    return w ? w->title : std::string();
}

bool PlatWindowGetClientRect(PlatWnd wnd, PlatRect* out) {
    return ReadGeom(wnd, [out](const PlatGeom& g) {
        *out = PlatRect{0, 0, g.width, g.height};
        return true;
    });
}

bool PlatWindowGetRect(PlatWnd wnd, PlatRect* out) {
    // The reverse of SetOuter: 638 by 459 at (1, 20) with insets of 1, 20, 1, 1 gives 0, 0, 640,
    // 480.
    return ReadGeom(wnd, [out](const PlatGeom& g) {
        *out = PlatRect{g.x - g.insets.left, g.y - g.insets.top, g.x + g.width + g.insets.right,
                        g.y + g.height + g.insets.bottom};
        return true;
    });
}

bool PlatWindowGetInsets(PlatWnd wnd, PlatRect* out) {
    return ReadGeom(wnd, [out](const PlatGeom& g) {
        *out = g.insets;
        return true;
    });
}

void PlatWindowPresent(PlatWnd wnd, const uint8_t* pixels, uint32_t width, uint32_t height) {
    void* native = nullptr;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        Window* w = FindDisplayLocked(wnd);
        if (!w)
            return;
        native = w->native;
    }
    // Without a native window, or off the display thread, the picture is dropped without a report.
    if (native && pixels && PlatOnDisplayThread())
        PlatRealPresent(native, pixels, width, height);
}

intptr_t PlatSendMessage(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    PlatWndProc proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        Window* w = FindLocked(wnd);
        if (!w)
            return 0;
        // The queue tells whether the window is this thread's own. For another thread's window the
        // message is only posted and 0 returned at once, so its parameters must not point at
        // something that ends with the caller.
        if (w->queue != t_holder.queue) {
            PlatPostLocked(wnd, msg, wParam, lParam);
            return 0;
        }
        proc = w->proc;
    }
    // Runs without the lock, so the procedure can call the window functions, even to destroy this
    // window.
    return proc(wnd, msg, wParam, lParam);
}

bool PlatPostMessage(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    std::lock_guard<std::mutex> guard(S().lock);
    return PlatPostLocked(wnd, msg, wParam, lParam);
}

void PlatPostQuitMessage(int32_t code) {
    PlatQueue* q = CurrentQueue();
    std::lock_guard<std::mutex> guard(S().lock);
    // Goes behind the messages already posted to the calling thread. The cast by way of uint32_t
    // keeps the upper half clear: -1 travels as 0xFFFFFFFF.
    q->posted.push_back(PlatMsg{0, PLAT_WM_QUIT, uintptr_t(uint32_t(code)), 0});
    PlatQueueWakeLocked(q);
}

// Waits until there is a message. Quit is stored in out as well, with its code in wParam, and the
// false result ends the usual loop.
bool PlatGetMessage(PlatMsg* out, PlatWnd filter) {
    GetOrPeek(out, filter, true);
    return out->msg != PLAT_WM_QUIT;
}

// Takes the message out of the queue, so it cannot be peeked at twice. Quit gives true like the
// others, so the caller must test for it.
bool PlatPeekMessage(PlatMsg* out, PlatWnd filter) {
    return GetOrPeek(out, filter, false);
}

intptr_t PlatDispatchMessage(const PlatMsg* msg) {
    PlatWndProc proc = nullptr;
    {
        // A message whose window has gone since it was taken finds no procedure and gives 0.
        std::lock_guard<std::mutex> guard(S().lock);
        auto it = S().windows.find(msg->wnd);
        if (it != S().windows.end())
            proc = it->second.proc;
    }
    const intptr_t result = proc ? proc(msg->wnd, msg->msg, msg->wParam, msg->lParam) : 0;
    // Only once the procedure has answered: a second report of the same
    // request arriving while it decides must not ask again.
    if (msg->msg == PLAT_WM_SYSCOMMAND && (msg->wParam & 0xFFF0) == PLAT_SC_MAXIMIZE) {
        // Looked up again, as the procedure may have destroyed the window.
        std::lock_guard<std::mutex> guard(S().lock);
        auto it = S().windows.find(msg->wnd);
        if (it != S().windows.end())
            it->second.maximizeAsked = false;
    }
    return result;
}

intptr_t PlatDefWindowProc(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
    // Destroys the window but posts no quit; a program that should end with its window calls
    // PlatPostQuitMessage itself.
    case PLAT_WM_CLOSE: PlatWindowDestroy(wnd); break;
    case PLAT_WM_SYSCOMMAND:
        // The low four bits of a system command are not part of its code.
        switch (wParam & 0xFFF0) {
        case PLAT_SC_MAXIMIZE: PlatWindowShow(wnd, PLAT_SW_MAXIMIZE); break;
        case PLAT_SC_MINIMIZE: PlatWindowShow(wnd, PLAT_SW_MINIMIZE); break;
        case PLAT_SC_RESTORE: PlatWindowShow(wnd, PLAT_SW_RESTORE); break;
        // Sent through the procedure and not destroyed here, so the program can still refuse to
        // close.
        case PLAT_SC_CLOSE: PlatSendMessage(wnd, PLAT_WM_CLOSE, 0, 0); break;
        default: break;
        }
        break;
    case 0x104:  // system key down: Alt+F4 closes
        // Bit 29 is set while Alt is held. The key goes through the system command and then the
        // close message, and the procedure can stop it at either step.
        if ((wParam & 0xFFFF) == 0x73 && (uintptr_t(lParam) & (1u << 29)))
            PlatSendMessage(wnd, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0);
        break;
    case 0x106:  // system character: the menu key with it
        PlatSendMessage(wnd, PLAT_WM_SYSCOMMAND, PLAT_SC_KEYMENU, intptr_t(wParam & 0xFFFF));
        break;
    case 0x20:  // set cursor: the class's image over the client area
        if ((lParam & 0xFFFF) == 1) {
            // A class cursor of 0 falls through to the result 0, with the cursor untouched.
            if (const uint32_t cursor = PlatWindowClassCursor(wnd)) {
                PlatCursorSet(cursor);
                return 1;
            }
        }
        break;
    // Each UTF-16 unit is posted by itself, so a character beyond the first 65536 arrives as two
    // messages in order.
    case PLAT_WM_IME_COMPOSITION:
        // A finished string becomes characters unless the procedure took it.
        if (lParam & PLAT_GCS_RESULTSTR)
            for (char16_t unit : PlatImeResult())
                PlatPostMessage(wnd, 0x102, unit, 1);
        break;
    default: break;
    }
    return 0;
}

bool PlatSetTimer(PlatWnd wnd, uintptr_t id, uint32_t ms) {
    std::lock_guard<std::mutex> guard(S().lock);
    PlatQueue* q = PlatWindowQueueLocked(wnd);
    if (!q)
        return false;
    const uint64_t due = NowMs() + ms;
    // The same window and id restart the timer with the new interval instead of adding a second
    // one.
    for (auto& t : q->timers)
        if (t.wnd == wnd && t.id == id) {
            t.interval = ms;
            t.due = due;
            PlatQueueWakeLocked(q);
            return true;
        }
    q->timers.push_back({wnd, id, ms, due});
    // The owner may be sleeping with a timeout worked out before this timer existed; the wake
    // makes it compute a new one.
    PlatQueueWakeLocked(q);
    return true;
}

void PlatKillTimer(PlatWnd wnd, uintptr_t id) {
    // Timer messages are made when they are taken and never wait in the queue, so none is left
    // over from the killed timer.
    std::lock_guard<std::mutex> guard(S().lock);
    if (PlatQueue* q = PlatWindowQueueLocked(wnd))
        std::erase_if(q->timers,
                      [&](const PlatQueue::Timer& t) { return t.wnd == wnd && t.id == id; });
}

// The display's events. Those equal to what the window already is are the
// echo of the program's own changes and are dropped.

bool PlatOnDisplayThread() {
    return S().chosen && std::this_thread::get_id() == S().displayThread;
}

void PlatOnMoved(PlatWnd wnd, int32_t x, int32_t y) {
    std::lock_guard<std::mutex> guard(S().lock);
    Window* w = FindDisplayLocked(wnd);
    // A place reported while the window is hidden or minimised is ignored, as it would overwrite
    // the one to return to.
    if (!w || !Showing(w->geom) || (w->geom.x == x && w->geom.y == y))
        return;
    w->geom.x = x;
    w->geom.y = y;
    if (!w->geom.maximized && !w->geom.fullscreen)
        w->normal = w->geom;
    PlatPostLocked(wnd, PLAT_WM_MOVE, 0, Pack16(x, y));
}

void PlatOnSized(PlatWnd wnd, int32_t width, int32_t height) {
    std::lock_guard<std::mutex> guard(S().lock);
    Window* w = FindDisplayLocked(wnd);
    if (!w || !Showing(w->geom) || (w->geom.width == width && w->geom.height == height))
        return;
    w->geom.width = width;
    w->geom.height = height;
    // The size of a maximised or fullscreen window must not become the one to restore.
    if (!w->geom.maximized && !w->geom.fullscreen)
        w->normal = w->geom;
    PlatPostLocked(wnd, PLAT_WM_SIZE, w->geom.maximized ? PLAT_SIZE_MAXIMIZED : PLAT_SIZE_RESTORED,
                   Pack16(width, height));
}

bool PlatOnMaximized(PlatWnd wnd) {
    // The user asked; the procedure decides, as with the system menu.
    std::lock_guard<std::mutex> guard(S().lock);
    // Changes no geometry itself: the window grows when the procedure, or PlatDefWindowProc for
    // it, calls PlatWindowShow. The result is true for a repeated request too, and false when the
    // window is unknown or already maximised.
    Window* w = FindDisplayLocked(wnd);
    if (!w || w->geom.maximized)
        return false;
    // A window manager may report one request twice before the procedure
    // has answered the first: it is asked once.
    if (!w->maximizeAsked)
        PlatPostLocked(wnd, PLAT_WM_SYSCOMMAND, PLAT_SC_MAXIMIZE, 0);
    w->maximizeAsked = true;
    return true;
}

void PlatOnInput(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    std::lock_guard<std::mutex> guard(S().lock);
    if (FindDisplayLocked(wnd))
        PlatPostLocked(wnd, msg, wParam, lParam);
}

uint32_t PlatWindowClassStyle(PlatWnd wnd) {
    std::lock_guard<std::mutex> guard(S().lock);
    Window* w = FindLocked(wnd);
    return w ? w->classStyle : 0;
}

PlatWnd PlatFocusedWindow() {
    std::lock_guard<std::mutex> guard(S().lock);
    for (const auto& [h, w] : S().windows)
        if (w.display && w.focused)
            return h;
    return 0;
}

void PlatWindowSetClassCursor(PlatWnd wnd, uint32_t cursor) {
    std::lock_guard<std::mutex> guard(S().lock);
    Window* w = FindLocked(wnd);
    if (!w)
        return;
    const std::string name = w->className;
    auto cls = S().classes.find(name);
    // The class entry serves windows made later, the loop below those that exist.
    if (cls != S().classes.end())
        cls->second.cursor = cursor;
    for (auto& [h, other] : S().windows)
        if (other.className == name)
            other.classCursor = cursor;
}

uint32_t PlatWindowClassCursor(PlatWnd wnd) {
    std::lock_guard<std::mutex> guard(S().lock);
    Window* w = FindLocked(wnd);
    return w ? w->classCursor : 0;
}

bool PlatRealHere() {
    return RealHere();
}

void* PlatWindowNative(PlatWnd wnd) {
    std::lock_guard<std::mutex> guard(S().lock);
    Window* w = FindDisplayLocked(wnd);
    return w ? w->native : nullptr;
}

void PlatOnMinimized(PlatWnd wnd) {
    std::lock_guard<std::mutex> guard(S().lock);
    Window* w = FindDisplayLocked(wnd);
    if (!w || w->geom.minimized)
        return;
    // Place and size stay, so PlatOnRestored can report them again.
    w->geom.minimized = true;
    PlatPostLocked(wnd, PLAT_WM_SIZE, PLAT_SIZE_MINIMIZED, 0);
}

void PlatOnRestored(PlatWnd wnd) {
    std::lock_guard<std::mutex> guard(S().lock);
    Window* w = FindDisplayLocked(wnd);
    if (!w || !w->geom.minimized)
        return;
    w->geom.minimized = false;
    PlatPostLocked(wnd, PLAT_WM_SIZE, w->geom.maximized ? PLAT_SIZE_MAXIMIZED : PLAT_SIZE_RESTORED,
                   Pack16(w->geom.width, w->geom.height));
}

void PlatOnFocus(PlatWnd wnd, bool gained) {
    std::lock_guard<std::mutex> guard(S().lock);
    Window* w = FindDisplayLocked(wnd);
    // A repeated report changes nothing, so the program does not see two activations in a row.
    if (!w || w->focused == gained)
        return;
    w->focused = gained;
    PostActivation(wnd, gained);
}

void PlatOnClose(PlatWnd wnd) {
    std::lock_guard<std::mutex> guard(S().lock);
    if (FindDisplayLocked(wnd))
        PlatPostLocked(wnd, PLAT_WM_CLOSE, 0, 0);
}

void PlatOnExposed(PlatWnd wnd) {
    std::lock_guard<std::mutex> guard(S().lock);
    Window* w = FindDisplayLocked(wnd);
    if (!w)
        return;
    PlatQueue* q = w->queue.get();
    // One waiting paint message stands for any number of exposures until it is taken.
    for (const PlatMsg& m : q->posted)
        if (m.wnd == wnd && m.msg == PLAT_WM_PAINT)
            return;
    PlatPostLocked(wnd, PLAT_WM_PAINT, 0, 0);
}

namespace {

void DisplayChangedLocked() {
    PlatDisplayMode mode;
    PlatRect work;
    DesktopLocked(&mode, &work);
    // Compared with the mode last announced, so an event without a real change posts nothing.
    if (mode.width == S().lastDesktop.width && mode.height == S().lastDesktop.height &&
        mode.refresh == S().lastDesktop.refresh)
        return;
    S().lastDesktop = mode;
    // Only display windows without a parent are told. 1024 by 768 arrives as 0x03000400.
    for (auto& [h, w] : S().windows)
        if (w.display && !w.parent)
            PlatPostLocked(h, PLAT_WM_DISPLAYCHANGE, 32, Pack16(int32_t(mode.width), int32_t(mode.height)));
}

}  // namespace

void PlatOnDisplayChanged() {
    std::lock_guard<std::mutex> guard(S().lock);
    DisplayChangedLocked();
}

// The display's facts.

PlatDisplayKind PlatDisplayStart(bool wantReal) {
    std::lock_guard<std::mutex> guard(S().lock);
    // While a display window exists the kind cannot change, and the call just answers the present
    // one.
    bool any = false;
    for (const auto& [h, w] : S().windows)
        any = any || w.display;
    if (any)
        return S().kind;
    if (S().kind == PlatDisplayKind::Real && !wantReal) {
        PlatRealStop();
        S().kind = PlatDisplayKind::Headless;
    }
    // If the real display does not start, the kind stays headless, so the caller must look at the
    // result.
    if (wantReal && S().kind != PlatDisplayKind::Real && PlatRealStart())
        S().kind = PlatDisplayKind::Real;
    S().chosen = true;
    S().displayThread = std::this_thread::get_id();
    PlatRect work;
    // The starting point for DisplayChangedLocked; without it the first event could announce a
    // mode that was there from the start.
    DesktopLocked(&S().lastDesktop, &work);
    return S().kind;
}

bool PlatDisplayMoveHere() {
    std::lock_guard<std::mutex> guard(S().lock);
    if (S().kind != PlatDisplayKind::Real)
        return false;
    if (std::this_thread::get_id() == S().displayThread)
        return true;
    // Native windows tie the display to its thread, so a single one refuses the move.
    for (const auto& [h, w] : S().windows)
        if (w.native)
            return false;
    S().displayThread = std::this_thread::get_id();
    return true;
}

PlatDisplayKind PlatDisplayCurrent() {
    std::lock_guard<std::mutex> guard(S().lock);
    return S().kind;
}

void PlatDisplayStop() {
    std::lock_guard<std::mutex> guard(S().lock);
    // Does nothing while a display window is left; the windows have to be destroyed first.
    for (const auto& [h, w] : S().windows)
        if (w.display)
            return;
    if (S().kind == PlatDisplayKind::Real)
        PlatRealStop();
    S().kind = PlatDisplayKind::Headless;
    // The next display window or PlatDisplayStart names the display thread anew.
    S().chosen = false;
}

void PlatDisplayDesktopMode(PlatDisplayMode* out) {
    std::lock_guard<std::mutex> guard(S().lock);
    PlatRect work;
    DesktopLocked(out, &work);
}

std::vector<PlatDisplayMode> PlatDisplayModes() {
    std::lock_guard<std::mutex> guard(S().lock);
    if (S().kind == PlatDisplayKind::Real)
        return PlatRealModes();
    return S().headless.modes;
}

void PlatDisplayWorkArea(PlatRect* out) {
    std::lock_guard<std::mutex> guard(S().lock);
    PlatDisplayMode mode;
    DesktopLocked(&mode, out);
}

void PlatDisplayCursorSize(uint32_t* width, uint32_t* height) {
    *width = 32;
    *height = 32;
}

// Runs while State is being built, so it must not call S().
PlatHeadlessScreen PlatHeadlessDefault() {
    PlatHeadlessScreen s;
    s.desktop = PlatDisplayMode{1024, 768, 60, PLAT_FORMAT_X8R8G8B8};
    s.modes = {{640, 480, 60, PLAT_FORMAT_X8R8G8B8},
               {800, 600, 60, PLAT_FORMAT_X8R8G8B8},
               {1024, 768, 60, PLAT_FORMAT_X8R8G8B8}};
    s.workArea = PlatRect{0, 0, 1024, 768};
    s.insets = PlatRect{1, 20, 1, 1};
    return s;
}

void PlatHeadlessConfigure(const PlatHeadlessScreen& screen) {
    std::lock_guard<std::mutex> guard(S().lock);
    // Existing windows keep their geometry and insets; the new insets come in with the next frame
    // change. With a real display in use the values are stored and nothing is announced.
    S().headless = screen;
    if (S().kind == PlatDisplayKind::Headless)
        DisplayChangedLocked();
}

uint32_t PlatVersionWord() {
    std::lock_guard<std::mutex> guard(S().lock);
    return S().version ? S().version : 0x0106;
}

void PlatVersionTestSet(uint32_t word) {
    std::lock_guard<std::mutex> guard(S().lock);
    // Setting 0 brings back the default word.
    S().version = word;
}

void PlatProcessSetPriority(uint32_t priorityClass) {
    std::lock_guard<std::mutex> guard(S().lock);
    // Only remembered for PlatProcessPriority; the system's own scheduling is not changed here.
    S().priority = priorityClass;
}

uint32_t PlatProcessPriority() {
    std::lock_guard<std::mutex> guard(S().lock);
    return S().priority;
}

void PlatStickyKeysGet(uint32_t record[2]) {
    std::lock_guard<std::mutex> guard(S().lock);
    record[0] = S().sticky[0];
    record[1] = S().sticky[1];
}

void PlatStickyKeysSet(const uint32_t record[2]) {
    std::lock_guard<std::mutex> guard(S().lock);
    S().sticky[0] = record[0];
    S().sticky[1] = record[1];
}
