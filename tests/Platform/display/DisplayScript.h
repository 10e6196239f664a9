#pragma once
// One table of window operations, run on either display; both must give the
// same messages in the same order.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/PlatDisplay.h"
#include "Platform/PlatThread.h"
#include "Platform/PlatTime.h"
#include "Platform/PlatWindow.h"

namespace display_script {

struct Seen {
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
    bool inCall;  // inside a program call rather than from the queue
};

inline std::vector<Seen> g_seen;
inline bool g_inCall = false;

inline bool Watched(uint32_t msg) {
    switch (msg) {
    case PLAT_WM_CREATE:
    case PLAT_WM_DESTROY:
    case PLAT_WM_MOVE:
    case PLAT_WM_SIZE:
    case PLAT_WM_ACTIVATE:
    case PLAT_WM_ACTIVATEAPP:
    case PLAT_WM_SETFOCUS:
    case PLAT_WM_KILLFOCUS:
    case PLAT_WM_CLOSE:
    case PLAT_WM_SYSCOMMAND: return true;
    default: return false;
    }
}

inline intptr_t Proc(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (Watched(msg))
        g_seen.push_back(Seen{msg, msg == PLAT_WM_SIZE || msg == PLAT_WM_ACTIVATEAPP ||
                                           msg == PLAT_WM_SYSCOMMAND || msg == PLAT_WM_ACTIVATE
                                       ? wParam
                                       : 0,
                              lParam, g_inCall});
    if (msg == PLAT_WM_CLOSE)
        return 0;  // as the game window: closing is the program's decision
    return PlatDefWindowProc(wnd, msg, wParam, lParam);
}

inline const char* kClass = "ScriptWindow";

// Dispatches what the display sends until it has been quiet for quietMs.
inline void Pump(uint32_t quietMs) {
    uint32_t last = PlatTimeGetMs();
    PlatMsg m;
    for (;;) {
        if (PlatPeekMessage(&m, 0)) {
            PlatDispatchMessage(&m);
            last = PlatTimeGetMs();
        } else if (PlatTimeGetMs() - last >= quietMs) {
            break;
        } else {
            PlatSleepMs(5);
        }
    }
}

// Dispatches until the step has brought at least `want` watched messages
// (the window manager answers at its own pace) or boundMs pass, then until
// quietMs pass without one, so that a late extra lands in this step.
inline void PumpFor(size_t want, uint32_t boundMs, uint32_t quietMs) {
    const uint32_t start = PlatTimeGetMs();
    PlatMsg m;
    while (g_seen.size() < want && PlatTimeGetMs() - start < boundMs) {
        if (PlatPeekMessage(&m, 0))
            PlatDispatchMessage(&m);
        else
            PlatSleepMs(5);
    }
    Pump(quietMs);
}

struct Op {
    const char* name;
    void (*run)(PlatWnd* wnd);
};

constexpr uint32_t kBank2 = PLAT_WS_OVERLAPPEDWINDOW;
constexpr uint32_t kBank0 = PLAT_WS_POPUP | PLAT_WS_SYSMENU;

inline void Restyle(PlatWnd wnd, uint32_t style, PlatWnd after) {
    PlatWindowSetStyle(wnd, style | (PlatWindowGetStyle(wnd) & PLAT_WS_VISIBLE));
    PlatWindowSetPos(wnd, after, 0, 0, 0, 0,
                     PLAT_SWP_NOSIZE | PLAT_SWP_NOMOVE | PLAT_SWP_FRAMECHANGED);
}

inline const Op kOps[] = {
    {"create", [](PlatWnd* w) { *w = PlatWindowCreateEx(kClass, "Script", kBank2, 100, 80, 400, 300, 0, nullptr); }},
    {"style windowed", [](PlatWnd* w) { Restyle(*w, kBank2, PLAT_HWND_NOTOPMOST); }},
    {"show", [](PlatWnd* w) { PlatWindowShow(*w, PLAT_SW_SHOW); }},
    {"move", [](PlatWnd* w) { PlatWindowMove(*w, 150, 120, 400, 300); }},
    {"resize", [](PlatWnd* w) { PlatWindowMove(*w, 150, 120, 500, 360); }},
    {"hide", [](PlatWnd* w) { PlatWindowShow(*w, PLAT_SW_HIDE); }},
    {"show again", [](PlatWnd* w) { PlatWindowShow(*w, PLAT_SW_SHOW); }},
    {"maximise", [](PlatWnd* w) { PlatWindowShow(*w, PLAT_SW_MAXIMIZE); }},
    {"restore", [](PlatWnd* w) { PlatWindowShow(*w, PLAT_SW_RESTORE); }},
    {"style full screen", [](PlatWnd* w) { Restyle(*w, kBank0, PLAT_HWND_TOPMOST); }},
    {"style windowed again", [](PlatWnd* w) { Restyle(*w, kBank2, PLAT_HWND_NOTOPMOST); }},
    {"place", [](PlatWnd* w) { PlatWindowMove(*w, 60, 50, 420, 320); }},
    {"destroy", [](PlatWnd* w) { PlatWindowDestroy(*w); }},
};

struct Step {
    std::string op;
    std::vector<Seen> seen;
};

// Runs the table; after each operation the display's own messages are
// dispatched. Without `expect` (the headless display, which answers at once)
// until nothing is queued; with it, until each step has brought as many
// messages as the same step of `expect`, then a short quiet time.
inline std::vector<Step> Run(const std::vector<Step>* expect = nullptr) {
    PlatWindowRegisterClassEx(PlatWndClass{kClass, Proc, PLAT_CS_DBLCLKS, 0});
    std::vector<Step> steps;
    PlatWnd wnd = 0;
    for (size_t i = 0; i < std::size(kOps); ++i) {
        const Op& op = kOps[i];
        g_seen.clear();
        g_inCall = true;
        op.run(&wnd);
        g_inCall = false;
        if (expect && i < expect->size())
            PumpFor((*expect)[i].seen.size(), 20000, 100);
        else
            Pump(0);
        steps.push_back(Step{op.name, g_seen});
    }
    return steps;
}

inline std::string Describe(const std::vector<Seen>& seen) {
    std::string out;
    for (const Seen& s : seen) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s%x/%lx ", s.inCall ? "" : "q:", unsigned(s.msg),
                      static_cast<unsigned long>(s.wParam));
        out += buf;
    }
    return out;
}

}  // namespace display_script
