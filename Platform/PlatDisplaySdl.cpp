// The real display: windows and events of SDL2 video. Only the display
// thread comes here.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <cstdlib>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/PlatDisplaySdl.h"
#include "Platform/PlatWindowInternal.h"

namespace {

struct Native {
    SDL_Window* win;
    PlatWnd wnd;
    uint32_t id;
};

bool s_started = false;
int s_fd = -1;
PlatRect s_insets[2]{};  // fixed and resizable frames
bool s_insetsKnown[2]{};
std::unordered_map<uint32_t, Native*> s_byId;
std::set<std::string> s_glClasses;

PlatWnd WndOf(uint32_t id) {
    auto it = s_byId.find(id);
    return it == s_byId.end() ? 0 : it->second->wnd;
}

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
    SDL_PumpEvents();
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
    if (!keep.empty())
        SDL_PeepEvents(keep.data(), int(keep.size()), SDL_ADDEVENT, 0, 0);
}

// Waits for the window manager to carry a change out.
template <typename Done>
void Settle(Native* n, Done done, uint32_t ms = 500) {
    const uint32_t start = SDL_GetTicks();
    for (;;) {
        SDL_PumpEvents();
        if (done(n->win) || SDL_GetTicks() - start > ms)
            break;
        SDL_Delay(2);
    }
    FlushEcho(n->id);
}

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
        if (SDL_GetWindowBordersSize(n->win, &top, &left, &bottom, &right) == 0 &&
            (top || left || bottom || right)) {
            got->insets = PlatRect{left, top, right, bottom};
            s_insets[got->resizable] = got->insets;
            s_insetsKnown[got->resizable] = true;
        }
    }
}

void SetIcon(SDL_Window* win) {
    // A plain built-in mark: a dark frame around a gold square.
    static uint32_t pixels[32 * 32];
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool edge = x < 3 || y < 3 || x > 28 || y > 28;
            pixels[y * 32 + x] = edge ? 0xFF202830u : 0xFFD8A020u;
        }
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
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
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
        Native n{probe, 0, SDL_GetWindowID(probe)};
        SDL_ShowWindow(probe);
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
        FlushEcho(n.id);
    }
    return true;
}

void PlatRealStop() {
    if (!s_started)
        return;
    s_byId.clear();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    s_started = false;
    s_fd = -1;
}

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
    SDL_Window* win = SDL_CreateWindow(title, want.x, want.y, std::max(1, want.width),
                                       std::max(1, want.height), flags);
    if (!win)
        return nullptr;
    SetIcon(win);
    Native* n = new Native{win, wnd, SDL_GetWindowID(win)};
    s_byId[n->id] = n;
    if (s_fd < 0) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(win, &info) && info.subsystem == SDL_SYSWM_X11)
            s_fd = ConnectionNumber(info.info.x11.display);
    }
    FlushEcho(n->id);
    ReadBack(n, want, got);
    got->visible = false;
    return n;
}

void PlatRealDestroy(void* native) {
    Native* n = static_cast<Native*>(native);
    if (!n)
        return;
    if (s_started) {
        s_byId.erase(n->id);
        SDL_DestroyWindow(n->win);
        FlushEcho(n->id);
    }
    delete n;
}

void PlatRealSetTitle(void* native, const char* utf8) {
    if (Native* n = static_cast<Native*>(native))
        SDL_SetWindowTitle(n->win, utf8);
}

void PlatRealApply(void* native, const PlatGeom& have, const PlatGeom& want, PlatGeom* got) {
    Native* n = static_cast<Native*>(native);
    SDL_Window* w = n->win;
    if (want.fullscreen != have.fullscreen) {
        SDL_SetWindowFullscreen(w, want.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        if (want.visible)
            Settle(n, [&](SDL_Window* win) {
                int width, height;
                SDL_GetWindowSize(win, &width, &height);
                return !want.fullscreen || (width == want.width && height == want.height);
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
        if (want.visible && want.decorated && !s_insetsKnown[want.resizable])
            Settle(n, [](SDL_Window* win) {
                int t = 0, l = 0, b = 0, r = 0;
                return SDL_GetWindowBordersSize(win, &t, &l, &b, &r) == 0 && (t || l || b || r);
            }, 200);
    }
    if (want.visible && want.minimized != have.minimized && want.minimized) {
        SDL_MinimizeWindow(w);
        Settle(n, [](SDL_Window* win) { return (SDL_GetWindowFlags(win) & SDL_WINDOW_MINIMIZED) != 0; });
    }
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
            return have.minimized || (width == want.width && height == want.height);
        });
        // The frame may change with the state, a little later.
        if (want.decorated)
            Settle(n, [&](SDL_Window* win) {
                int t = 0, l = 0, b = 0, r = 0;
                SDL_GetWindowBordersSize(win, &t, &l, &b, &r);
                return t != have.insets.top || l != have.insets.left ||
                       b != have.insets.bottom || r != have.insets.right;
            }, 100);
    }
    if (!want.fullscreen && !want.maximized && !want.minimized) {
        int x, y, width, height;
        SDL_GetWindowPosition(w, &x, &y);
        SDL_GetWindowSize(w, &width, &height);
        const bool size = width != want.width || height != want.height;
        const bool move = x != want.x || y != want.y;
        if (size)
            SDL_SetWindowSize(w, std::max(1, want.width), std::max(1, want.height));
        if (move)
            SDL_SetWindowPosition(w, want.x, want.y);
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

void PlatRealPresent(void* native, const uint8_t* pixels, uint32_t width, uint32_t height) {
    Native* n = static_cast<Native*>(native);
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(pixels), int(width),
                                                          int(height), 24, int(width * 3),
                                                          SDL_PIXELFORMAT_BGR24);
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
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        if (e.type == SDL_DISPLAYEVENT) {
            PlatOnDisplayChanged();
            continue;
        }
        if (e.type != SDL_WINDOWEVENT)
            continue;
        const PlatWnd wnd = WndOf(e.window.windowID);
        if (!wnd)
            continue;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_MOVED: PlatOnMoved(wnd, e.window.data1, e.window.data2); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: PlatOnSized(wnd, e.window.data1, e.window.data2); break;
        case SDL_WINDOWEVENT_MAXIMIZED:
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
    return s_fd;
}

void PlatRealDesktop(PlatDisplayMode* mode, PlatRect* workArea) {
    SDL_DisplayMode m{};
    SDL_GetDesktopDisplayMode(0, &m);
    *mode = PlatDisplayMode{uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate),
                            PLAT_FORMAT_X8R8G8B8};
    SDL_Rect r{0, 0, m.w, m.h};
    SDL_GetDisplayUsableBounds(0, &r);
    *workArea = PlatRect{r.x, r.y, r.x + r.w, r.y + r.h};
}

std::vector<PlatDisplayMode> PlatRealModes() {
    std::vector<PlatDisplayMode> out;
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
