// The real display: windows and events of SDL2 video. Only the display
// thread comes here.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/PlatDisplaySdl.h"
#include "Platform/PlatInput.h"
#include "Platform/PlatKeys.h"
#include "Platform/PlatWindowInternal.h"

// Defined after the input handlers further down. PlatRealPump offers it each event that is not a
// display change before looking at window events itself.
bool PlatRealInput(const SDL_Event& e);

namespace {

// One per real window. The pointer PlatRealCreate returns owns it and PlatRealDestroy frees it;
// s_byId merely points to it. The id is stored because PlatRealDestroy still needs it when the SDL
// window is gone.
struct Native {
    SDL_Window* win;
    PlatWnd wnd;
    uint32_t id;
};

bool s_started = false;
// Stays set after PlatRealStop, so a later start takes up the running SDL video instead of
// initialising it again.
bool s_videoUp = false;

// The window manager destroys its frame windows when it likes, between an
// event naming one and the request that follows it; Xlib's own handler ends
// the process on the error that comes back. Those are counted and dropped.
int (*s_xPrevious)(Display*, XErrorEvent*) = nullptr;
std::atomic<uint32_t> s_xGoneWindows{0};
// Not cleared once set: from then on the pump handles no events and PlatRealFd answers -1.
std::atomic<bool> s_lost{false};
int OnXError(Display* display, XErrorEvent* e) {
    // Once the server is gone the graphics library reports its failed
    // requests too: none of them is news.
    if (s_lost.load())
        return 0;
    if (e->error_code == BadWindow) {
        s_xGoneWindows.fetch_add(1);
        return 0;
    }
    // Other errors go on to the handler that was installed before this one.
    return s_xPrevious ? s_xPrevious(display, e) : 0;
}

// The X server gone: Xlib calls its I/O error handler and then ends the
// process from inside whatever call found out, past the program's shut-down.
// Both are answered here instead; Xlib then fails every later call on that
// connection, and the next pump closes the windows as the desktop's close does.
bool s_lostClosed = false;
int OnXIoError(Display*) {
    s_lost.store(true);
    return 0;
}
void OnXIoExit(Display* display, void*) {
    s_lost.store(true);
    // Xlib keeps the connection locked for the exit it expected: other
    // threads, and the graphics library's own exit handler, would wait on it.
    XUnlockDisplay(display);
}

// The X connection's file descriptor, or -1 until a window made through PlatRealCreate yields one.
int s_fd = -1;
// Indexed by the resizable flag. An entry counts only while its s_insetsKnown flag is set.
PlatRect s_insets[2]{};  // fixed and resizable frames
bool s_insetsKnown[2]{};
std::unordered_map<uint32_t, Native*> s_byId;
// Classes whose windows get SDL's OpenGL flag. The flag is given at creation, so a class has to be
// entered before its window is made.
std::set<std::string> s_glClasses;

// text and cursor describe the string being edited, with the cursor in UTF-16 units. result keeps
// the last finished string until another one finishes, a composition is cancelled or the display
// stops.
struct Composition {
    bool composing = false;
    bool open = true;
    std::u16string text;
    uint32_t cursor = 0;
    std::u16string result;
    bool taking = true;  // editing becomes compositions; off: text comes as characters
} s_ime;

SDL_Cursor* s_blank = nullptr;

// Answers 0 for an id not in the table, such as a window already destroyed or one of the probes in
// PlatRealStart; callers drop the event or look for another window.
PlatWnd WndOf(uint32_t id) {
    auto it = s_byId.find(id);
    return it == s_byId.end() ? 0 : it->second->wnd;
}

// The events a change of place, size or state can cause. Focus, close and expose events are not
// among them, so FlushEcho keeps those.
bool Geometric(uint8_t ev) {
    switch (ev) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED: return true;
    default: return false;
    }
}

// Drops the window manager's answers to our own change of the window.
void FlushEcho(uint32_t id) {
    // Pumping first brings in the answers already waiting on the connection; otherwise they would
    // turn up after the flush.
    SDL_PumpEvents();
    // Kept events are set aside until the queue holds no more window events. Putting them back
    // inside the loop would fetch them again without end.
    std::vector<SDL_Event> keep;
    SDL_Event ev[32];
    for (;;) {
        const int n = SDL_PeepEvents(ev, 32, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
        if (n <= 0)
            break;
        for (int i = 0; i < n; ++i)
            if (ev[i].window.windowID != id || !Geometric(ev[i].window.event))
                keep.push_back(ev[i]);
    }
    // The kept events keep their order among themselves, but now stand behind other kinds of event
    // that were already queued.
    if (!keep.empty())
        SDL_PeepEvents(keep.data(), int(keep.size()), SDL_ADDEVENT, 0, 0);
}

// Waits for the window manager to carry a change out. A busy machine's
// window manager has been seen to take over half a second for a change.
template <typename Done>
void Settle(Native* n, Done done, uint32_t ms = 3000) {
    // Returns in either case, whether the change was seen or the time ran out, so callers read the
    // real state back afterwards. The unsigned subtraction stays right when the tick counter
    // wraps.
    const uint32_t start = SDL_GetTicks();
    for (;;) {
        SDL_PumpEvents();
        // The condition is tested before any delay, so a change that has already happened costs no
        // waiting.
        if (done(n->win) || SDL_GetTicks() - start > ms)
            break;
        SDL_Delay(2);
    }
    // What the program changed itself must not come back through the pump as if the user had done
    // it.
    FlushEcho(n->id);
}

// Starts from what was asked for and replaces what SDL can report. The decorated, resizable and
// topmost flags stay as asked.
void ReadBack(Native* n, const PlatGeom& want, PlatGeom* got) {
    *got = want;
    const uint32_t flags = SDL_GetWindowFlags(n->win);
    got->visible = (flags & SDL_WINDOW_SHOWN) != 0;
    got->minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
    got->maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    got->fullscreen = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    got->topmost = want.topmost;
    SDL_GetWindowPosition(n->win, &got->x, &got->y);
    SDL_GetWindowSize(n->win, &got->width, &got->height);
    if (got->fullscreen || !got->decorated) {
        got->insets = PlatRect{0, 0, 0, 0};
    } else if (got->visible && !got->minimized) {
        int top = 0, left = 0, bottom = 0, right = 0;
        // SDL gives the borders as top, left, bottom, right, while PlatRect takes left, top,
        // right, bottom. An answer of all zeros is taken as a frame not known yet and is not
        // remembered.
        if (SDL_GetWindowBordersSize(n->win, &top, &left, &bottom, &right) == 0 &&
            (top || left || bottom || right)) {
            got->insets = PlatRect{left, top, right, bottom};
            // A maximised frame loses its edges: new windows take the normal one.
            if (!got->maximized) {
                s_insets[got->resizable] = got->insets;
                s_insetsKnown[got->resizable] = true;
            }
        }
    }
}

void SetIcon(SDL_Window* win) {
    // A plain built-in mark: a dark frame around a gold square.
    static uint32_t pixels[32 * 32];
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The frame is 3 pixels wide on every side (0 to 2 and 29 to 31), which leaves a
            // square of 26.
            const bool edge = x < 3 || y < 3 || x > 28 || y > 28;
            pixels[y * 32 + x] = edge ? 0xFF202830u : 0xFFD8A020u;
        }
    // The surface borrows the pixel array instead of copying it. SDL_SetWindowIcon makes its own
    // copy, so the surface can be freed straight afterwards.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels, 32, 32, 32, 32 * 4,
                                                        SDL_PIXELFORMAT_ARGB8888);
    if (s) {
        SDL_SetWindowIcon(win, s);
        SDL_FreeSurface(s);
    }
}

}  // namespace

bool PlatRealStart() {
    if (s_started)
        return true;
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if ((!x || !*x) && (!wl || !*wl))
        return false;  // no display: never fall to a console driver
    // Set before SDL starts, because some hints are read during initialisation. They keep SDL from
    // catching SIGINT and SIGTERM, from minimising a full-screen window that loses focus and from
    // posting a quit event with the last window; the click that focuses a window also reaches the
    // program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A restart after PlatRealStop: the error handlers and the measured frames are still in place,
    // so the probes are not shown again.
    if (s_videoUp) {
        s_started = true;
        return true;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    // OnXError must not be recorded as its own predecessor, or it would call itself without end.
    if (auto previous = XSetErrorHandler(OnXError); previous != OnXError)
        s_xPrevious = previous;
    XSetIOErrorHandler(OnXIoError);
    s_videoUp = true;
    s_started = true;
    s_fd = -1;
    s_insetsKnown[0] = s_insetsKnown[1] = false;
    // The frame of a decorated window is only known once one shows: two
    // small ones (with and without a resizing edge) show briefly now, so
    // windows are placed right from the start.
    for (int resizable = 0; resizable < 2; ++resizable) {
        SDL_Window* probe = SDL_CreateWindow(
            "", 0, 0, 64, 64, SDL_WINDOW_HIDDEN | (resizable ? SDL_WINDOW_RESIZABLE : 0));
        if (!probe)
            continue;
        // The probe has window handle 0 and is not entered in s_byId, so no event of its own can
        // reach the program's windows.
        Native n{probe, 0, SDL_GetWindowID(probe)};
        // The toolkit's own show waits for the map without bound, and a window
        // manager still starting has been seen never to map the probe: it is
        // mapped here and waited for with the bound below.
        SDL_SysWMinfo wm;
        SDL_VERSION(&wm.version);
        if (SDL_GetWindowWMInfo(probe, &wm) && wm.subsystem == SDL_SYSWM_X11) {
            // This handler belongs to one connection, and the connection is reached through a
            // window. That is why it is set here and not beside the two process-wide handlers
            // above.
            XSetIOErrorExitHandler(wm.info.x11.display, OnXIoExit, nullptr);
            XMapWindow(wm.info.x11.display, wm.info.x11.window);
            XFlush(wm.info.x11.display);
        } else {
            SDL_ShowWindow(probe);
        }
        // Ends as soon as one border is not zero. Where no window manager draws frames, each probe
        // takes the full 300 ms and its insets stay unknown.
        Settle(&n, [](SDL_Window* win) {
            int t = 0, l = 0, b = 0, r = 0;
            return SDL_GetWindowBordersSize(win, &t, &l, &b, &r) == 0 && (t || l || b || r);
        }, 300);
        int t = 0, l = 0, b = 0, r = 0;
        if (SDL_GetWindowBordersSize(probe, &t, &l, &b, &r) == 0 && (t || l || b || r)) {
            s_insets[resizable] = PlatRect{l, t, r, b};
            s_insetsKnown[resizable] = true;
        }
        SDL_DestroyWindow(probe);
        // Drops the probe's remaining geometry events, now that its window is gone.
        FlushEcho(n.id);
    }
    return true;
}

// Clears the index but frees no Native: each is still freed by PlatRealDestroy, which makes no SDL
// call while the display is stopped.
void PlatRealStop() {
    if (!s_started)
        return;
    // SDL video stays up for the process: closing it unloads the display
    // libraries, whose leftovers a leak check can no longer name.
    s_byId.clear();
    s_ime = Composition{};
    SDL_CaptureMouse(SDL_FALSE);
    s_started = false;
}

// The window is made hidden and reported as not visible; a later PlatRealApply shows it. The
// returned pointer is the handle that the other calls take as native. Null means that the display
// is not started or SDL made no window.
void* PlatRealCreate(PlatWnd wnd, const char* className, const char* title, const PlatGeom& want,
                     PlatGeom* got) {
    if (!s_started)
        return nullptr;
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if (want.resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    if (!want.decorated)
        flags |= SDL_WINDOW_BORDERLESS;
    if (className && s_glClasses.count(className))
        flags |= SDL_WINDOW_OPENGL;
    // A width or height of zero or less is raised to 1.
    SDL_Window* win = SDL_CreateWindow(title, want.x, want.y, std::max(1, want.width),
                                       std::max(1, want.height), flags);
    if (!win)
        return nullptr;
    SetIcon(win);
    // The window's X11 class is its class name, set before it is first shown.
    if (className && className[0]) {
        SDL_SysWMinfo wm;
        SDL_VERSION(&wm.version);
        if (SDL_GetWindowWMInfo(win, &wm) && wm.subsystem == SDL_SYSWM_X11) {
            // XClassHint wants writable text, so the name is copied into a local string.
            // XSetClassHint stores it on the server before that string goes away.
            std::string name = className;
            XClassHint hint{name.data(), name.data()};
            XSetClassHint(wm.info.x11.display, wm.info.x11.window, &hint);
        }
    }
    Native* n = new Native{win, wnd, SDL_GetWindowID(win)};
    s_byId[n->id] = n;
    // The windows share one connection, so its descriptor is looked up once and not again for each
    // window.
    if (s_fd < 0) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(win, &info) && info.subsystem == SDL_SYSWM_X11)
            s_fd = ConnectionNumber(info.info.x11.display);
    }
    // The events caused by creation itself are dropped before the window's state is read.
    FlushEcho(n->id);
    ReadBack(n, want, got);
    got->visible = false;
    return n;
}

// Windows whose OpenGL context is still in use: a window destroyed meanwhile
// is only hidden, so that the context stays usable until it is let go.
std::set<SDL_Window*> s_glHeld, s_glOrphans;

void PlatRealDestroy(void* native) {
    Native* n = static_cast<Native*>(native);
    if (!n)
        return;
    // After PlatRealStop only the record is freed.
    if (s_started) {
        // The entry goes first, so events still queued for this id find no window.
        s_byId.erase(n->id);
        if (s_glHeld.count(n->win)) {
            SDL_HideWindow(n->win);
            s_glOrphans.insert(n->win);
        } else {
            SDL_DestroyWindow(n->win);
        }
        FlushEcho(n->id);
    }
    delete n;
}

void PlatWindowSdlHoldGl(SDL_Window* window) {
    s_glHeld.insert(window);
}

void PlatWindowSdlReleaseGl(SDL_Window* window) {
    s_glHeld.erase(window);
    // Erasing succeeds only for a window that PlatRealDestroy had hidden and left waiting.
    // Releasing the context of a window still in use leaves the window alone.
    if (s_glOrphans.erase(window) && s_started)
        SDL_DestroyWindow(window);
}

void PlatRealSetTitle(void* native, const char* utf8) {
    if (Native* n = static_cast<Native*>(native))
        SDL_SetWindowTitle(n->win, utf8);
}

// Takes the window from have to want in a fixed order: full screen, frame, visibility, minimised
// or maximised state, and last size and place. The order matters because earlier steps can change
// the geometry that the last one sets. What came of it goes into got, and may differ from want
// when the window manager refused or the wait ran out.
void PlatRealApply(void* native, const PlatGeom& have, const PlatGeom& want, PlatGeom* got) {
    Native* n = static_cast<Native*>(native);
    SDL_Window* w = n->win;
    if (want.fullscreen != have.fullscreen) {
        SDL_SetWindowFullscreen(w, want.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        if (want.visible)
            Settle(n, [&](SDL_Window* win) {
                // Leaving, the manager may give back a size of its own: the
                // full-screen size gone is enough, the size is set below.
                int width, height;
                SDL_GetWindowSize(win, &width, &height);
                // Entering full screen ends with the exact size wanted. Leaving 1920 x 1080 for
                // 800 x 600, a first answer of 1024 x 700 is enough, because it differs from the
                // old size.
                return (width == want.width && height == want.height) ||
                       (!want.fullscreen && (width != have.width || height != have.height));
            });
    }
    if (want.decorated != have.decorated)
        SDL_SetWindowBordered(w, want.decorated ? SDL_TRUE : SDL_FALSE);
    if (want.resizable != have.resizable)
        SDL_SetWindowResizable(w, want.resizable ? SDL_TRUE : SDL_FALSE);
    if (want.topmost != have.topmost)
        SDL_SetWindowAlwaysOnTop(w, want.topmost ? SDL_TRUE : SDL_FALSE);
    if (want.visible != have.visible) {
        if (want.visible)
            SDL_ShowWindow(w);
        else
            SDL_HideWindow(w);
        Settle(n, [&](SDL_Window* win) {
            return ((SDL_GetWindowFlags(win) & SDL_WINDOW_SHOWN) != 0) == want.visible;
        });
        // The first show of a kind of frame not measured yet: waits up to 200 ms for its borders
        // so that ReadBack can record them. Once they are known this wait is skipped.
        if (want.visible && want.decorated && !s_insetsKnown[want.resizable])
            Settle(n, [](SDL_Window* win) {
                int t = 0, l = 0, b = 0, r = 0;
                return SDL_GetWindowBordersSize(win, &t, &l, &b, &r) == 0 && (t || l || b || r);
            }, 200);
    }
    // Acts only on the change into the minimised state; leaving it is handled by the next step.
    if (want.visible && want.minimized != have.minimized && want.minimized) {
        SDL_MinimizeWindow(w);
        Settle(n, [](SDL_Window* win) { return (SDL_GetWindowFlags(win) & SDL_WINDOW_MINIMIZED) != 0; });
    }
    // Covers coming back from minimised as well as a change of the maximised state. A minimised
    // window that is to be maximised goes there directly, without a restore in between.
    if (want.visible && !want.minimized && (have.minimized || want.maximized != have.maximized)) {
        if (want.maximized)
            SDL_MaximizeWindow(w);
        else
            SDL_RestoreWindow(w);
        // The state comes before the new place: wait for both.
        Settle(n, [&](SDL_Window* win) {
            const uint32_t f = SDL_GetWindowFlags(win);
            if ((f & SDL_WINDOW_MINIMIZED) || ((f & SDL_WINDOW_MAXIMIZED) != 0) != want.maximized)
                return false;
            int width, height, x, y;
            SDL_GetWindowSize(win, &width, &height);
            SDL_GetWindowPosition(win, &x, &y);
            if (want.maximized)  // the size may come before the place
                return (width != have.width || height != have.height) && (x != have.x || y != have.y);
            // After a minimised state any size is accepted, since the last step corrects it. After
            // a maximised one the wanted normal size is awaited.
            return have.minimized || (width == want.width && height == want.height);
        });
        // The frame may change with the state, a little later.
        if (want.decorated)
            Settle(n, [&](SDL_Window* win) {
                // Waits for any side to differ from the old frame. A frame that stays the same
                // uses up the 100 ms.
                int t = 0, l = 0, b = 0, r = 0;
                SDL_GetWindowBordersSize(win, &t, &l, &b, &r);
                return t != have.insets.top || l != have.insets.left ||
                       b != have.insets.bottom || r != have.insets.right;
            }, 100);
    }
    // In the other three states the window manager decides the geometry, so the normal size and
    // place are not forced on it.
    if (!want.fullscreen && !want.maximized && !want.minimized) {
        // The present place and size are asked for again instead of taken from have, because the
        // steps above may have changed them.
        int x, y, width, height;
        SDL_GetWindowPosition(w, &x, &y);
        SDL_GetWindowSize(w, &width, &height);
        const bool size = width != want.width || height != want.height;
        const bool move = x != want.x || y != want.y;
        if (size)
            SDL_SetWindowSize(w, std::max(1, want.width), std::max(1, want.height));
        if (move)
            SDL_SetWindowPosition(w, want.x, want.y);
        // A hidden window is not waited for; its echoes are merely flushed.
        if ((size || move) && want.visible)
            Settle(n, [&](SDL_Window* win) {
                int a, b, c, d;
                SDL_GetWindowPosition(win, &a, &b);
                SDL_GetWindowSize(win, &c, &d);
                return a == want.x && b == want.y && c == want.width && d == want.height;
            });
        else if (size || move)
            FlushEcho(n->id);
    }
    ReadBack(n, want, got);
}

// Takes packed rows of 3 bytes a pixel in blue, green, red order, with no padding at the row ends:
// a width of 5 means 15 bytes a row. The picture is copied to the window's top left corner without
// scaling.
void PlatRealPresent(void* native, const uint8_t* pixels, uint32_t width, uint32_t height) {
    Native* n = static_cast<Native*>(native);
    // The surface borrows the caller's pixels. The cast drops const merely to suit SDL's
    // signature, since the blit reads from this surface.
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(pixels), int(width),
                                                          int(height), 24, int(width * 3),
                                                          SDL_PIXELFORMAT_BGR24);
    // This surface belongs to the window and must not be freed here; src is freed below.
    SDL_Surface* dst = SDL_GetWindowSurface(n->win);
    if (src && dst) {
        SDL_BlitSurface(src, nullptr, dst, nullptr);
        SDL_UpdateWindowSurface(n->win);
    }
    if (src)
        SDL_FreeSurface(src);
}

void PlatRealPump() {
    if (!s_started)
        return;
    if (s_lost.load()) {
        // With the connection lost, the closes are asked for once; later pumps return without
        // doing anything.
        if (!s_lostClosed) {
            s_lostClosed = true;
            // The handles are copied first because answering a close may destroy windows, which
            // changes s_byId during the walk.
            std::vector<PlatWnd> open;
            for (const auto& [id, n] : s_byId)
                open.push_back(n->wnd);
            for (PlatWnd wnd : open)
                PlatOnClose(wnd);
        }
        return;
    }
    SDL_PumpEvents();
    SDL_Event e;
    // Events are taken one at a time, not in batches: a handler may wait in Settle and flush the
    // queue, and a batch already fetched would still hold the dropped events.
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        if (e.type == SDL_DISPLAYEVENT) {
            PlatOnDisplayChanged();
            continue;
        }
        // PlatRealInput answers false for window events even when it acted on them, so a lost
        // focus is handled there for the mouse capture and below for the window.
        if (PlatRealInput(e) || e.type != SDL_WINDOWEVENT)
            continue;
        const PlatWnd wnd = WndOf(e.window.windowID);
        if (!wnd)
            continue;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_MOVED: PlatOnMoved(wnd, e.window.data1, e.window.data2); break;
        // SDL sends this for every change of size, by the user or by the program, and RESIZED in
        // addition for changes from outside. Handling this one alone avoids doing the work twice.
        case SDL_WINDOWEVENT_SIZE_CHANGED: PlatOnSized(wnd, e.window.data1, e.window.data2); break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            // When PlatOnMaximized answers true, the window is put back to its normal state at
            // once and the resulting events are swallowed by Settle.
            if (PlatOnMaximized(wnd)) {
                Native* n = s_byId[e.window.windowID];
                SDL_RestoreWindow(n->win);
                Settle(n, [](SDL_Window* win) {
                    return !(SDL_GetWindowFlags(win) & SDL_WINDOW_MAXIMIZED);
                });
            }
            break;
        case SDL_WINDOWEVENT_MINIMIZED: PlatOnMinimized(wnd); break;
        case SDL_WINDOWEVENT_RESTORED: PlatOnRestored(wnd); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: PlatOnFocus(wnd, true); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: PlatOnFocus(wnd, false); break;
        case SDL_WINDOWEVENT_CLOSE: PlatOnClose(wnd); break;
        case SDL_WINDOWEVENT_EXPOSED: PlatOnExposed(wnd); break;
        default: break;
        }
    }
}

int PlatRealFd() {
    return s_lost.load() ? -1 : s_fd;
}

void PlatRealDesktop(PlatDisplayMode* mode, PlatRect* workArea) {
    SDL_DisplayMode m{};
    SDL_GetDesktopDisplayMode(0, &m);
    *mode = PlatDisplayMode{uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate),
                            PLAT_FORMAT_X8R8G8B8};
    // The whole desktop is the starting value, which remains the work area when SDL supplies no
    // other. SDL gives a size, PlatRect wants edges: with a 28 pixel panel on top of 1024 x 768,
    // {0, 28, 1024, 740} becomes {0, 28, 1024, 768}.
    SDL_Rect r{0, 0, m.w, m.h};
    SDL_GetDisplayUsableBounds(0, &r);
    *workArea = PlatRect{r.x, r.y, r.x + r.w, r.y + r.h};
}

std::vector<PlatDisplayMode> PlatRealModes() {
    std::vector<PlatDisplayMode> out;
    // A failure gives a negative count, so the loop does not run and the list comes back empty.
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(0, i, &m) == 0)
            out.push_back(PlatDisplayMode{uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate),
                                          PLAT_FORMAT_X8R8G8B8});
    }
    return out;
}

PlatRect PlatRealInsets(bool resizable) {
    return s_insetsKnown[resizable] ? s_insets[resizable] : PlatRect{0, 0, 0, 0};
}

SDL_Window* PlatWindowSdl(PlatWnd wnd) {
    Native* n = static_cast<Native*>(PlatWindowNative(wnd));
    return n ? n->win : nullptr;
}

void PlatWindowSdlUseGl(const char* className) {
    if (className)
        s_glClasses.insert(className);
}

// Input.

namespace {

// A scan of 0 means that the key has no code. extended tells apart keys that share one, such as
// the left and the right Ctrl.
struct ScanKey {
    uint8_t scan;
    bool extended;
};

// SDL scancodes (positions on a US keyboard) to set-1 scan codes.
ScanKey SetOneOf(SDL_Scancode sc) {
    static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                        0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                        0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return {letters[sc - SDL_SCANCODE_A], false};
    // SDL numbers the digit row from 1 to 9 and then 0, so the 0 key gives 0x02 + 9 = 0x0B.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0)
        return {uint8_t(0x02 + (sc - SDL_SCANCODE_1)), false};
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10)
        return {uint8_t(0x3B + (sc - SDL_SCANCODE_F1)), false};
    static const uint8_t pad[9] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
        return {pad[sc - SDL_SCANCODE_KP_1], false};
    switch (sc) {
    case SDL_SCANCODE_RETURN: return {0x1C, false};
    case SDL_SCANCODE_ESCAPE: return {0x01, false};
    case SDL_SCANCODE_BACKSPACE: return {0x0E, false};
    case SDL_SCANCODE_TAB: return {0x0F, false};
    case SDL_SCANCODE_SPACE: return {0x39, false};
    case SDL_SCANCODE_MINUS: return {0x0C, false};
    case SDL_SCANCODE_EQUALS: return {0x0D, false};
    case SDL_SCANCODE_LEFTBRACKET: return {0x1A, false};
    case SDL_SCANCODE_RIGHTBRACKET: return {0x1B, false};
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH: return {0x2B, false};
    case SDL_SCANCODE_SEMICOLON: return {0x27, false};
    case SDL_SCANCODE_APOSTROPHE: return {0x28, false};
    case SDL_SCANCODE_GRAVE: return {0x29, false};
    case SDL_SCANCODE_COMMA: return {0x33, false};
    case SDL_SCANCODE_PERIOD: return {0x34, false};
    case SDL_SCANCODE_SLASH: return {0x35, false};
    case SDL_SCANCODE_CAPSLOCK: return {0x3A, false};
    case SDL_SCANCODE_F11: return {0x57, false};
    case SDL_SCANCODE_F12: return {0x58, false};
    case SDL_SCANCODE_PRINTSCREEN: return {0x37, true};
    case SDL_SCANCODE_SCROLLLOCK: return {0x46, false};
    case SDL_SCANCODE_INSERT: return {0x52, true};
    case SDL_SCANCODE_HOME: return {0x47, true};
    case SDL_SCANCODE_PAGEUP: return {0x49, true};
    case SDL_SCANCODE_DELETE: return {0x53, true};
    case SDL_SCANCODE_END: return {0x4F, true};
    case SDL_SCANCODE_PAGEDOWN: return {0x51, true};
    case SDL_SCANCODE_RIGHT: return {0x4D, true};
    case SDL_SCANCODE_LEFT: return {0x4B, true};
    case SDL_SCANCODE_DOWN: return {0x50, true};
    case SDL_SCANCODE_UP: return {0x48, true};
    case SDL_SCANCODE_NUMLOCKCLEAR: return {0x45, true};
    case SDL_SCANCODE_KP_DIVIDE: return {0x35, true};
    case SDL_SCANCODE_KP_MULTIPLY: return {0x37, false};
    case SDL_SCANCODE_KP_MINUS: return {0x4A, false};
    case SDL_SCANCODE_KP_PLUS: return {0x4E, false};
    case SDL_SCANCODE_KP_ENTER: return {0x1C, true};
    case SDL_SCANCODE_KP_0: return {0x52, false};
    case SDL_SCANCODE_KP_PERIOD: return {0x53, false};
    case SDL_SCANCODE_NONUSBACKSLASH: return {0x56, false};
    case SDL_SCANCODE_LCTRL: return {0x1D, false};
    case SDL_SCANCODE_LSHIFT: return {0x2A, false};
    case SDL_SCANCODE_LALT: return {0x38, false};
    case SDL_SCANCODE_LGUI: return {0x5B, true};
    case SDL_SCANCODE_RCTRL: return {0x1D, true};
    case SDL_SCANCODE_RSHIFT: return {0x36, false};
    case SDL_SCANCODE_RALT: return {0x38, true};
    case SDL_SCANCODE_RGUI: return {0x5C, true};
    case SDL_SCANCODE_APPLICATION: return {0x5D, true};
    case SDL_SCANCODE_LANG1: return {0x72, false};
    case SDL_SCANCODE_LANG2: return {0x71, false};
    default: return {0, false};
    }
}

// Searches through SetOneOf, so the mapping is written down once. The test for a zero scan keeps
// unmapped keys from matching, and where two keys share a code the lower SDL number wins: 0x2B
// gives the backslash.
SDL_Scancode ScancodeOf(uint32_t scan, bool extended) {
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
        const ScanKey k = SetOneOf(SDL_Scancode(sc));
        if (k.scan && k.scan == scan && k.extended == extended)
            return SDL_Scancode(sc);
    }
    return SDL_SCANCODE_UNKNOWN;
}

// The layout's virtual key; the pad's digits while Num Lock is on.
uint32_t VirtualKeyOf(ScanKey k, bool shift) {
    // Extended keys are left out because they share scan codes with the pad: 0x47 is Home when
    // extended and pad 7 (0x67) when not. Shift turns Num Lock's effect off for the key, which
    // then goes to the layout.
    if (!k.extended && PlatKeyIsToggled(0x90) && !shift) {  // Num Lock (0x90)
        static const struct {
            uint8_t scan, vk;
        } pad[] = {{0x52, 0x60}, {0x4F, 0x61}, {0x50, 0x62}, {0x51, 0x63}, {0x4B, 0x64},
                   {0x4C, 0x65}, {0x4D, 0x66}, {0x47, 0x67}, {0x48, 0x68}, {0x49, 0x69},
                   {0x53, 0x6E}};
        for (const auto& p : pad)
            if (p.scan == k.scan)
                return p.vk;
    }
    // For these three keys the virtual key equals the scan code. Without the extended flag they
    // stand for no key.
    if (k.scan == 0x5B || k.scan == 0x5C || k.scan == 0x5D)
        return k.extended ? uint32_t(0x5B + (k.scan - 0x5B)) : 0;
    if (k.scan == 0x72)
        return 0x15;
    if (k.scan == 0x71)
        return 0x19;
    return PlatKeyboardScanToVk(PlatKeyboardCurrent(), k.scan, k.extended);
}

// Which left or right key the generic Shift, Ctrl and Alt stand for.
uint32_t SidedKey(uint32_t vk, ScanKey k) {
    // Neither Shift key is extended, so the scan code tells them apart; Ctrl and Alt are told
    // apart by the extended flag. For any other key the answer is 0.
    if (vk == 0x10)
        return k.scan == 0x36 ? 0xA1 : 0xA0;
    if (vk == 0x11)
        return k.extended ? 0xA3 : 0xA2;
    if (vk == 0x12)
        return k.extended ? 0xA5 : 0xA4;
    return 0;
}

// Expects well-formed UTF-8. A sequence cut short ends at the first byte that does not continue
// it, so the reading cannot run past the terminator. F0 9F 98 80 decodes to 0x1F600 and comes out
// as the pair D83D, DE00.
std::u16string Utf16Of(const char* utf8) {
    std::u16string out;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        uint32_t c = *p;
        int more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        c &= more == 0 ? 0x7F : more == 1 ? 0x1F : more == 2 ? 0x0F : 0x07;
        ++p;
        for (int i = 0; i < more && (*p & 0xC0) == 0x80; ++i, ++p)
            c = (c << 6) | (*p & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

uint32_t s_clicks[6];  // the last press of each button came as a double click

// Builds the low word of a Windows mouse message's wParam: the left button with Ctrl held gives
// 0x9. It reads SDL's current state, not one stored with the event.
uintptr_t MouseFlags() {
    const uint32_t b = SDL_GetMouseState(nullptr, nullptr);
    const SDL_Keymod mod = SDL_GetModState();
    uintptr_t f = 0;
    if (b & SDL_BUTTON_LMASK) f |= 0x1;
    if (b & SDL_BUTTON_RMASK) f |= 0x2;
    if (mod & KMOD_SHIFT) f |= 0x4;
    if (mod & KMOD_CTRL) f |= 0x8;
    if (b & SDL_BUTTON_MMASK) f |= 0x10;
    if (b & SDL_BUTTON_X1MASK) f |= 0x20;
    if (b & SDL_BUTTON_X2MASK) f |= 0x40;
    return f;
}

// Going through 16 bits keeps a negative coordinate inside its own half: x = -1, y = 2 gives
// 0x0002FFFF.
intptr_t Point(int32_t x, int32_t y) {
    return intptr_t(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16));
}

// Mouse events go to the capturing window when there is one.
PlatWnd MouseTarget(uint32_t windowId, int32_t* x, int32_t* y) {
    PlatWnd wnd = WndOf(windowId);
    const PlatWnd capture = PlatInputGetCapture();
    // The point is relative to the window under the event, so it goes through screen coordinates
    // into those of the capturing window.
    if (capture && capture != wnd && wnd) {
        PlatWindowClientToScreen(wnd, x, y);
        PlatWindowScreenToClient(capture, x, y);
        return capture;
    }
    return capture ? capture : wnd;
}

// Updates the key state, reports the key message and then, for a press, any character that OnText
// will not deliver. Keys without a scan code and events of unknown windows are dropped.
void OnKey(const SDL_KeyboardEvent& e) {
    const PlatWnd wnd = WndOf(e.windowID);
    const ScanKey k = SetOneOf(e.keysym.scancode);
    if (!wnd || !k.scan)
        return;
    const bool down = e.type == SDL_KEYDOWN;
    // A press of Alt itself counts as Alt held, whatever the event's modifiers say.
    const bool alt = (e.keysym.mod & KMOD_ALT) != 0 || (down && (k.scan == 0x38));
    const bool ctrl = (e.keysym.mod & KMOD_CTRL) != 0;
    const bool shift = (e.keysym.mod & KMOD_SHIFT) != 0;
    const uint32_t vk = VirtualKeyOf(k, shift);
    // Has to be read before the state is changed below, because bit 30 of lParam reports the state
    // before this event.
    const bool wasDown = PlatKeyIsDown(vk);
    if (vk) {
        PlatKeySetDown(vk, down);
        if (const uint32_t sided = SidedKey(vk, k))
            PlatKeySetDown(sided, down);
    }
    // The lock states come from the event, so a change made while another program had the keyboard
    // is picked up with the next key.
    PlatKeySetToggled(0x14, (e.keysym.mod & KMOD_CAPS) != 0);
    PlatKeySetToggled(0x90, (e.keysym.mod & KMOD_NUM) != 0);
    PlatKeySetToggled(0x91, (e.keysym.mod & KMOD_SCROLL) != 0);
    // The layout of a Windows key message: repeat count 1, scan code from bit 16, extended bit 24,
    // Alt bit 29, was down bit 30, released bit 31. A first press of the left arrow gives
    // 0x014B0001, its release 0xC14B0001.
    uint32_t lParam = 1 | (uint32_t(k.scan) << 16) | (k.extended ? 1u << 24 : 0);
    if (alt && !ctrl)
        lParam |= 1u << 29;
    if (!down || wasDown || e.repeat)
        lParam |= 1u << 30;
    if (!down)
        lParam |= 1u << 31;
    // Ctrl together with Alt is not treated as a system key, since many layouts type characters
    // with it.
    const bool system = (alt && !ctrl) || vk == 0x79;  // Alt held, or F10
    // Alt's own release often carries no Alt modifier any more, so its virtual key 0x12 is tested
    // as well to keep it a system message.
    const uint32_t msg = down ? (system ? 0x104 : 0x100) : (system || vk == 0x12 ? 0x105 : 0x101);
    PlatOnInput(wnd, msg, vk, intptr_t(int32_t(lParam)));
    if (!down)
        return;
    // Characters the display's text input does not carry.
    char16_t ch = 0;
    switch (vk) {
    case 0x0D: ch = 13; break;
    case 0x09: ch = 9; break;
    case 0x08: ch = 8; break;
    case 0x1B: ch = 27; break;
    default:
        // Ctrl with a letter gives a control character: Ctrl+C gives 3.
        if (ctrl && !alt && vk >= 'A' && vk <= 'Z')
            ch = char16_t(vk - 'A' + 1);
        break;
    }
    const intptr_t charParam = intptr_t(int32_t(lParam & ~(1u << 31)));
    if (alt && !ctrl) {
        if (!ch) {
            // With Alt held the character comes from the layout's plain key; Shift raises the
            // letters a to z, so Alt+Shift+A gives 'A'. Arrows and other keys without a character
            // give none.
            const SDL_Keycode key = SDL_GetKeyFromScancode(e.keysym.scancode);
            if (key > 0 && key < 0x10000 && !(key & SDLK_SCANCODE_MASK) && key >= 32)
                ch = char16_t(shift && key >= 'a' && key <= 'z' ? key - 32 : key);
        }
        if (ch)
            PlatOnInput(wnd, 0x106, ch, charParam);
    } else if (ch) {
        PlatOnInput(wnd, 0x102, ch, charParam);
    }
}

void OnText(const SDL_TextInputEvent& e) {
    PlatWnd wnd = WndOf(e.windowID);
    if (!wnd)
        wnd = PlatFocusedWindow();
    if (!wnd)
        return;
    if (SDL_GetModState() & KMOD_ALT && !(SDL_GetModState() & KMOD_CTRL))
        return;  // came as a system character with the key
    const std::u16string units = Utf16Of(e.text);
    // Text that ends a composition is delivered as its result and not as single characters. The
    // state is updated before the messages go out, because their handlers read it through
    // PlatImeResult and PlatImeComposition.
    if (s_ime.composing) {
        s_ime.result = units;
        s_ime.text.clear();
        s_ime.cursor = 0;
        s_ime.composing = false;
        PlatOnInput(wnd, PLAT_WM_IME_COMPOSITION, 0, PLAT_GCS_RESULTSTR);
        PlatOnInput(wnd, PLAT_WM_IME_ENDCOMPOSITION, 0, 0);
        return;
    }
    // A character outside the basic plane goes out as two messages, one for each half of its pair.
    for (char16_t u : units)
        PlatOnInput(wnd, 0x102, u, 1);
}

void OnEditing(const SDL_TextEditingEvent& e) {
    PlatWnd wnd = WndOf(e.windowID);
    if (!wnd)
        wnd = PlatFocusedWindow();
    if (!wnd)
        return;
    const std::u16string units = Utf16Of(e.text);
    // While compositions are turned off the editing string is ignored, and the finished text
    // reaches OnText as characters.
    if (!s_ime.taking)
        return;
    // An empty editing string means that the composition was abandoned: the end is reported, and
    // no result is announced.
    if (units.empty()) {
        if (s_ime.composing) {
            s_ime.composing = false;
            s_ime.text.clear();
            s_ime.cursor = 0;
            PlatOnInput(wnd, PLAT_WM_IME_ENDCOMPOSITION, 0, 0);
        }
        return;
    }
    if (!s_ime.composing) {
        s_ime.composing = true;
        PlatOnInput(wnd, PLAT_WM_IME_STARTCOMPOSITION, 0, 0);
    }
    s_ime.text = units;
    // SDL counts the cursor in characters: back to UTF-16 units.
    uint32_t cursor = 0;
    // A surrogate pair counts as one character but takes two units: with an emoji followed by "a",
    // a start of 1 gives cursor 2. The limit below catches a pair cut off at the end.
    for (int32_t chars = 0; cursor < units.size() && chars < e.start; ++chars)
        cursor += (units[cursor] >= 0xD800 && units[cursor] < 0xDC00) ? 2 : 1;
    s_ime.cursor = std::min<uint32_t>(cursor, uint32_t(units.size()));
    PlatOnInput(wnd, PLAT_WM_IME_COMPOSITION, 0, PLAT_GCS_COMPSTR | PLAT_GCS_CURSORPOS);
}

void OnButton(const SDL_MouseButtonEvent& e) {
    // Clicks that SDL makes up from touches are dropped. The range test also protects the
    // six-entry tables below.
    if (e.which == SDL_TOUCH_MOUSEID || e.button < 1 || e.button > 5)
        return;
    int32_t x = e.x, y = e.y;
    const PlatWnd wnd = MouseTarget(e.windowID, &x, &y);
    if (!wnd)
        return;
    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
    // Indexed by SDL's button number: left, middle, right and the two side buttons, which share
    // one message. A release is the base plus 1 and a double click the base plus 2, so the right
    // button gives 0x204, 0x205 and 0x206.
    static const uint32_t base[6] = {0, 0x201, 0x207, 0x204, 0x20B, 0x20B};
    static const uint32_t vks[6] = {0, 0x01, 0x04, 0x02, 0x05, 0x06};
    PlatKeySetDown(vks[e.button], down);
    uint32_t msg = base[e.button] + (down ? 0 : 1);
    // Four quick presses come out as single, double, single, double, because the remembered flag
    // stops two doubles in a row. Windows whose class lacks the double-click style get plain
    // presses.
    if (down && e.clicks >= 2 && !(s_clicks[e.button] & 1) &&
        (PlatWindowClassStyle(wnd) & PLAT_CS_DBLCLKS)) {
        msg = base[e.button] + 2;
        s_clicks[e.button] = 1;
    } else if (down) {
        s_clicks[e.button] = 0;
    }
    uintptr_t wParam = MouseFlags();
    // The two side buttons share their messages, so the upper word of wParam tells which one it
    // was.
    if (e.button >= 4)
        wParam |= uintptr_t(e.button == 4 ? 1 : 2) << 16;
    PlatOnInput(wnd, msg, wParam, Point(x, y));
}

void OnMotion(const SDL_MouseMotionEvent& e) {
    if (e.which == SDL_TOUCH_MOUSEID)
        return;
    int32_t x = e.x, y = e.y;
    const PlatWnd wnd = MouseTarget(e.windowID, &x, &y);
    if (!wnd)
        return;
    PlatRect c{};
    PlatWindowGetClientRect(wnd, &c);
    // Inside the client area the window is first asked to set its cursor, and the default
    // procedure does so when the window answers 0. Outside it, as can happen during a capture, the
    // question is skipped.
    if (x >= 0 && y >= 0 && x < c.right && y < c.bottom &&
        !PlatSendMessage(wnd, 0x20, wnd, intptr_t(1 | (0x200 << 16))))
        PlatDefWindowProc(wnd, 0x20, wnd, intptr_t(1 | (0x200 << 16)));
    PlatOnInput(wnd, 0x200, MouseFlags(), Point(x, y));
}

void OnWheel(const SDL_MouseWheelEvent& e) {
    const PlatWnd wnd = PlatInputGetCapture() ? PlatInputGetCapture() : WndOf(e.windowID);
    if (!wnd || e.y == 0)
        return;
    int32_t x = 0, y = 0;
    // Unlike the other mouse messages, the wheel message carries screen coordinates.
    SDL_GetGlobalMouseState(&x, &y);
    // One notch is 120, and the sign is turned back where the desktop reverses scrolling. A notch
    // down gives -120, stored as 0xFF88 in the upper word. Purely sideways scrolling was dropped
    // above.
    const int32_t y120 = (e.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.y : e.y) * 120;
    PlatOnInput(wnd, 0x20A, MouseFlags() | (uintptr_t(uint16_t(int16_t(y120))) << 16), Point(x, y));
}

void OnLeave(PlatWnd wnd) {
    // Only the window that asked for leave tracking is told, and not while it holds the capture,
    // since it still receives the mouse then.
    if (wnd && PlatMouseTrackedWindow() == wnd && PlatInputGetCapture() != wnd) {
        PlatMouseTrackLeave(0);
        PlatOnInput(wnd, 0x2A3, 0, 0);
    }
}

void OnFocusLost(PlatWnd wnd) {
    // A window that loses the focus also loses the capture, and is told after the release.
    if (PlatInputGetCapture() == wnd) {
        PlatInputReleaseCapture();
        PlatOnInput(wnd, 0x215, 0, 0);
    }
}

}  // namespace

bool PlatRealInput(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: OnKey(e.key); return true;
    case SDL_TEXTINPUT: OnText(e.text); return true;
    case SDL_TEXTEDITING: OnEditing(e.edit); return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: OnButton(e.button); return true;
    case SDL_MOUSEMOTION: OnMotion(e.motion); return true;
    case SDL_MOUSEWHEEL: OnWheel(e.wheel); return true;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_LEAVE)
            OnLeave(WndOf(e.window.windowID));
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            OnFocusLost(WndOf(e.window.windowID));
        return false;
    default: return false;
    }
}

void PlatRealCapture(bool on) {
    SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

void PlatRealWarp(int32_t x, int32_t y) {
    SDL_WarpMouseGlobal(x, y);
}

void PlatRealMousePos(int32_t* x, int32_t* y) {
    SDL_GetGlobalMouseState(x, y);
}

void PlatRealShowCursor(bool show) {
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

// A null rectangle lifts the limit. SDL takes a width and height relative to the window, so the
// edges are converted.
void PlatRealClip(PlatWnd wnd, const PlatRect* rect) {
    SDL_Window* win = PlatWindowSdl(wnd);
    if (!win)
        return;
    if (!rect) {
        SDL_SetWindowMouseRect(win, nullptr);
        return;
    }
    const SDL_Rect r{rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top};
    SDL_SetWindowMouseRect(win, &r);
}

// A mono cursor is made from the bit data and mask, any other from the ARGB pixels. The surface is
// needed only during the creation and is freed here; the cursor is freed through
// PlatRealCursorFree.
void* PlatRealCursorCreate(int32_t width, int32_t height, int32_t hotX, int32_t hotY,
                           const uint32_t* argb, const uint8_t* sdlData, const uint8_t* sdlMask,
                           bool mono) {
    if (mono)
        return SDL_CreateCursor(sdlData, sdlMask, width, height, hotX, hotY);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), width, height,
                                                        32, width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!s)
        return nullptr;
    SDL_Cursor* c = SDL_CreateColorCursor(s, hotX, hotY);
    SDL_FreeSurface(s);
    return c;
}

void PlatRealCursorFree(void* cursor) {
    SDL_FreeCursor(static_cast<SDL_Cursor*>(cursor));
}

void PlatRealCursorSet(void* cursor) {
    if (!cursor) {
        // Passing null to SDL_SetCursor would merely redraw the present cursor, so hiding needs a
        // real one with nothing in it. It is 8 x 4 at one bit a pixel, hence 4 bytes, and is made
        // once and kept.
        if (!s_blank) {
            static const uint8_t zero[4] = {0, 0, 0, 0};
            s_blank = SDL_CreateCursor(zero, zero, 8, 4, 0, 0);
        }
        cursor = s_blank;
    }
    SDL_SetCursor(static_cast<SDL_Cursor*>(cursor));
}

char16_t PlatRealKeyChar(uint32_t scan, bool extended) {
    const SDL_Scancode sc = ScancodeOf(scan, extended);
    if (sc == SDL_SCANCODE_UNKNOWN)
        return 0;
    const SDL_Keycode key = SDL_GetKeyFromScancode(sc);
    // Control codes, Delete and keys without a character give 0, while the space is let through.
    if (key <= 32 || key >= 0x10000 || (key & SDLK_SCANCODE_MASK) || key == 127)
        return key == 32 ? u' ' : 0;
    // Letters are answered in upper case: where the layout has 'a' on the key, the result is 'A'.
    if (key >= 'a' && key <= 'z')
        return char16_t(key - 32);
    return char16_t(key);
}

std::u16string PlatImeComposition() {
    return s_ime.text;
}

uint32_t PlatImeCursor() {
    return s_ime.cursor;
}

std::u16string PlatImeResult() {
    return s_ime.result;
}

bool PlatImeIsOpen() {
    return s_ime.open;
}

void PlatImeSetOpen(bool open) {
    // Kept even while the display is stopped, so PlatImeIsOpen answers what was last set.
    s_ime.open = open;
    if (!s_started)
        return;
    if (open)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

void PlatImeTakeCompositions(PlatWnd wnd, bool take) {
    // An unfinished composition is cancelled before the switch, so the window still gets its end
    // message.
    if (!take)
        PlatImeCancel(wnd);
    s_ime.taking = take;
}

void PlatImeSetCandidateRect(PlatWnd /*wnd*/, const PlatRect& rect) {
    if (!s_started)
        return;
    SDL_Rect r{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    SDL_SetTextInputRect(&r);
}

namespace {

// The input method forgets its string when text input restarts.
void ResetInputMethod() {
    // Restarting while the input method is closed would switch it on, so nothing is done then.
    if (!s_started || !s_ime.open)
        return;
    SDL_StopTextInput();
    SDL_StartTextInput();
}

}  // namespace

// Makes the string edited so far the result. The input method is restarted before the messages go
// out, so that it forgets the string it was still holding.
void PlatImeComplete(PlatWnd wnd) {
    if (!s_ime.composing)
        return;
    s_ime.result = s_ime.text;
    s_ime.text.clear();
    s_ime.cursor = 0;
    s_ime.composing = false;
    ResetInputMethod();
    PlatOnInput(wnd, PLAT_WM_IME_COMPOSITION, 0, PLAT_GCS_RESULTSTR);
    PlatOnInput(wnd, PLAT_WM_IME_ENDCOMPOSITION, 0, 0);
}

// Unlike PlatImeComplete, this leaves an empty result and sends the end message alone.
void PlatImeCancel(PlatWnd wnd) {
    if (!s_ime.composing)
        return;
    s_ime.result.clear();
    s_ime.text.clear();
    s_ime.cursor = 0;
    s_ime.composing = false;
    ResetInputMethod();
    PlatOnInput(wnd, PLAT_WM_IME_ENDCOMPOSITION, 0, 0);
}

void PlatImeTestPushEditing(PlatWnd wnd, const char* utf8, int32_t start, int32_t length) {
    Native* n = static_cast<Native*>(PlatWindowNative(wnd));
    if (!n)
        return;
    // Goes through SDL's own queue, so the test takes the same way through PlatRealPump and
    // OnEditing as real input. start counts characters, not units, and the text is cut to the
    // event's fixed buffer.
    SDL_Event e{};
    e.edit.type = SDL_TEXTEDITING;
    e.edit.windowID = n->id;
    SDL_strlcpy(e.edit.text, utf8, sizeof e.edit.text);
    e.edit.start = start;
    e.edit.length = length;
    SDL_PushEvent(&e);
}

void PlatImeTestPushText(PlatWnd wnd, const char* utf8) {
    Native* n = static_cast<Native*>(PlatWindowNative(wnd));
    if (!n)
        return;
    SDL_Event e{};
    e.text.type = SDL_TEXTINPUT;
    e.text.windowID = n->id;
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    SDL_PushEvent(&e);
}

uint32_t PlatRealGoneWindowErrors() {
    return s_xGoneWindows.load();
}

bool PlatRealTestRequestOnMissingWindow() {
    // A connection of its own is enough, because Xlib's error handler serves the whole process:
    // the BadWindow answer reaches OnXError and is counted there. False means that no X server
    // could be opened.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, Window(0x1FFFFFF0), DefaultRootWindow(display), 0, 0, &x, &y, &child);
    // Makes sure that the server's answers have been handled before the connection closes.
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}
