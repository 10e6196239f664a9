#pragma once
// Per-thread message queues and windows with window procedures, in the
// manner the program's modules expect: a window belongs to the thread that
// created it, messages posted to it from any thread are taken by that thread's
// get-message, which also wakes on the sockets registered on its windows and
// on its timers. Windows are named by handles, so a stale handle is refused,
// never followed.
#include <cstdint>

using PlatWnd = uint32_t;  // 0 is no window
using PlatWndProc = intptr_t (*)(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);

struct PlatMsg {
    PlatWnd wnd;  // 0 for thread messages (quit)
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
};

constexpr uint32_t PLAT_WM_DESTROY = 0x0002;
constexpr uint32_t PLAT_WM_CLOSE = 0x0010;
constexpr uint32_t PLAT_WM_QUIT = 0x0012;
constexpr uint32_t PLAT_WM_TIMER = 0x0113;
constexpr uint32_t PLAT_WM_USER = 0x0400;

// Classes are process-wide; registering a name again replaces nothing and
// returns false.
bool PlatWindowRegisterClass(const char* className, PlatWndProc proc);
// A hidden window owned by the calling thread; 0 when the class is unknown.
PlatWnd PlatWindowCreate(const char* className, const char* title);
// Sends PLAT_WM_DESTROY to the procedure when called on the owner thread.
// Later posts to the handle fail; an unknown handle is ignored.
void PlatWindowDestroy(PlatWnd wnd);
bool PlatWindowExists(PlatWnd wnd);
// Position of the client area on the screen, and its size.
void PlatWindowSetRect(PlatWnd wnd, int32_t x, int32_t y, int32_t width, int32_t height);
bool PlatWindowClientToScreen(PlatWnd wnd, int32_t* x, int32_t* y);
bool PlatWindowScreenToClient(PlatWnd wnd, int32_t* x, int32_t* y);

// Any thread; false when the window no longer exists.
bool PlatPostMessage(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Posts PLAT_WM_QUIT to the calling thread's queue.
void PlatPostQuitMessage(int32_t code);
// Waits for a message of the filter window (0: any window of the thread or a
// thread message). Returns false for PLAT_WM_QUIT.
bool PlatGetMessage(PlatMsg* out, PlatWnd filter);
// As PlatGetMessage without waiting; true when a message was taken.
bool PlatPeekMessage(PlatMsg* out, PlatWnd filter);
// Calls the window's procedure on the calling thread; 0 for a gone window.
intptr_t PlatDispatchMessage(const PlatMsg* msg);
// Default processing: PLAT_WM_CLOSE destroys the window; the platform's own
// messages (name lookups) are performed here.
intptr_t PlatDefWindowProc(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// PLAT_WM_TIMER with wParam = id every ms, while nothing is posted.
bool PlatSetTimer(PlatWnd wnd, uintptr_t id, uint32_t ms);
void PlatKillTimer(PlatWnd wnd, uintptr_t id);
