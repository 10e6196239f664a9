#pragma once
// Per-thread message queues and windows with window procedures, in the
// manner the program's modules expect: a window belongs to the thread that
// created it, messages posted to it from any thread are taken by that thread's
// get-message, which also wakes on the sockets registered on its windows and
// on its timers. Windows are named by handles, so a stale handle is refused,
// never followed.
//
// Windows made with PlatWindowCreate carry messages only. Display windows
// (PlatWindowCreateEx) have a style, a place on the screen and a title; on a
// real display (PlatDisplay.h) each is a window of the display, otherwise
// the same state is kept headless. Changes the program makes reach the
// procedure inside the call that made them; changes the user makes arrive
// through the queue.
#include <cstdint>
#include <string>

using PlatWnd = uint32_t;  // 0 is no window
using PlatWndProc = intptr_t (*)(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);

struct PlatMsg {
    PlatWnd wnd;  // 0 for thread messages (quit)
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
};

constexpr uint32_t PLAT_WM_CREATE = 0x0001;
constexpr uint32_t PLAT_WM_DESTROY = 0x0002;
constexpr uint32_t PLAT_WM_MOVE = 0x0003;
constexpr uint32_t PLAT_WM_SIZE = 0x0005;
constexpr uint32_t PLAT_WM_ACTIVATE = 0x0006;
constexpr uint32_t PLAT_WM_SETFOCUS = 0x0007;
constexpr uint32_t PLAT_WM_KILLFOCUS = 0x0008;
constexpr uint32_t PLAT_WM_PAINT = 0x000F;
constexpr uint32_t PLAT_WM_CLOSE = 0x0010;
constexpr uint32_t PLAT_WM_QUIT = 0x0012;
constexpr uint32_t PLAT_WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t PLAT_WM_SYSCOMMAND = 0x0112;
constexpr uint32_t PLAT_WM_TIMER = 0x0113;
constexpr uint32_t PLAT_WM_USER = 0x0400;
constexpr uint32_t PLAT_WM_DISPLAYCHANGE = 0x007E;

// WM_SIZE kinds.
constexpr uintptr_t PLAT_SIZE_RESTORED = 0, PLAT_SIZE_MINIMIZED = 1, PLAT_SIZE_MAXIMIZED = 2;
// WM_SYSCOMMAND commands.
constexpr uintptr_t PLAT_SC_MINIMIZE = 0xF020, PLAT_SC_MAXIMIZE = 0xF030,
                    PLAT_SC_CLOSE = 0xF060, PLAT_SC_KEYMENU = 0xF100,
                    PLAT_SC_RESTORE = 0xF120;

// Styles.
constexpr uint32_t PLAT_WS_POPUP = 0x80000000u;
constexpr uint32_t PLAT_WS_CHILD = 0x40000000u;
constexpr uint32_t PLAT_WS_MINIMIZE = 0x20000000u;
constexpr uint32_t PLAT_WS_VISIBLE = 0x10000000u;
constexpr uint32_t PLAT_WS_MAXIMIZE = 0x01000000u;
constexpr uint32_t PLAT_WS_CAPTION = 0x00C00000u;
constexpr uint32_t PLAT_WS_SYSMENU = 0x00080000u;
constexpr uint32_t PLAT_WS_THICKFRAME = 0x00040000u;
constexpr uint32_t PLAT_WS_MINIMIZEBOX = 0x00020000u;
constexpr uint32_t PLAT_WS_MAXIMIZEBOX = 0x00010000u;
constexpr uint32_t PLAT_WS_OVERLAPPEDWINDOW = 0x00CF0000u;
// Class styles.
constexpr uint32_t PLAT_CS_VREDRAW = 0x1, PLAT_CS_HREDRAW = 0x2, PLAT_CS_DBLCLKS = 0x8;

// Show commands.
constexpr int32_t PLAT_SW_HIDE = 0, PLAT_SW_SHOWNORMAL = 1, PLAT_SW_MAXIMIZE = 3,
                  PLAT_SW_SHOW = 5, PLAT_SW_MINIMIZE = 6, PLAT_SW_RESTORE = 9;

// Position flags and the z-order places.
constexpr uint32_t PLAT_SWP_NOSIZE = 0x1, PLAT_SWP_NOMOVE = 0x2, PLAT_SWP_NOZORDER = 0x4,
                   PLAT_SWP_NOACTIVATE = 0x10, PLAT_SWP_FRAMECHANGED = 0x20,
                   PLAT_SWP_SHOWWINDOW = 0x40, PLAT_SWP_HIDEWINDOW = 0x80;
constexpr PlatWnd PLAT_HWND_TOP = 0, PLAT_HWND_TOPMOST = 0xFFFFFFFFu,
                  PLAT_HWND_NOTOPMOST = 0xFFFFFFFEu;

struct PlatRect {
    int32_t left, top, right, bottom;
};

// lParam of WM_CREATE points at this.
struct PlatCreateInfo {
    void* param;
    uint32_t style;
    PlatWnd parent;
};

struct PlatWndClass {
    const char* name;
    PlatWndProc proc;
    uint32_t style;   // PLAT_CS_*
    uint32_t cursor;  // a PlatCursor handle (PlatInput.h), 0: none
};

// Classes are process-wide; registering a name again replaces nothing and
// returns false.
bool PlatWindowRegisterClass(const char* className, PlatWndProc proc);
bool PlatWindowRegisterClassEx(const PlatWndClass& cls);
// A message-only window owned by the calling thread; 0 when the class is unknown.
PlatWnd PlatWindowCreate(const char* className, const char* title);
// A display window owned by the calling thread: the outer rectangle given,
// WM_CREATE with the parameter inside the call, shown at once with
// PLAT_WS_VISIBLE. title is UTF-8. 0 when the class is unknown.
PlatWnd PlatWindowCreateEx(const char* className, const char* title, uint32_t style, int32_t x,
                           int32_t y, int32_t width, int32_t height, PlatWnd parent, void* param);
// The first top-level display window of the class in this process, 0 when none.
PlatWnd PlatWindowFind(const char* className);
// Sends PLAT_WM_DESTROY to the procedure when called on the owner thread.
// Later posts to the handle fail; an unknown handle is ignored.
void PlatWindowDestroy(PlatWnd wnd);
bool PlatWindowExists(PlatWnd wnd);
// Position of the client area on the screen, and its size, without messages.
void PlatWindowSetRect(PlatWnd wnd, int32_t x, int32_t y, int32_t width, int32_t height);
bool PlatWindowClientToScreen(PlatWnd wnd, int32_t* x, int32_t* y);
bool PlatWindowScreenToClient(PlatWnd wnd, int32_t* x, int32_t* y);

intptr_t PlatWindowGetUserData(PlatWnd wnd);
void PlatWindowSetUserData(PlatWnd wnd, intptr_t data);
uint32_t PlatWindowGetStyle(PlatWnd wnd);
// Takes effect at the next PlatWindowSetPos with PLAT_SWP_FRAMECHANGED.
void PlatWindowSetStyle(PlatWnd wnd, uint32_t style);
// A popup over the whole desktop in front of all (PLAT_HWND_TOPMOST) becomes
// the display's full-screen window.
bool PlatWindowSetPos(PlatWnd wnd, PlatWnd after, int32_t x, int32_t y, int32_t width,
                      int32_t height, uint32_t flags);
// The outer rectangle.
bool PlatWindowMove(PlatWnd wnd, int32_t x, int32_t y, int32_t width, int32_t height);
// true when the window was visible before.
bool PlatWindowShow(PlatWnd wnd, int32_t command);
// Kept as a relation only: the display cannot embed windows.
void PlatWindowSetParent(PlatWnd wnd, PlatWnd parent);
PlatWnd PlatWindowGetParent(PlatWnd wnd);
bool PlatWindowIsVisible(PlatWnd wnd);
bool PlatWindowIsMinimized(PlatWnd wnd);
bool PlatWindowIsMaximized(PlatWnd wnd);
bool PlatWindowIsTopmost(PlatWnd wnd);
void PlatWindowSetTitle(PlatWnd wnd, const char* utf8);
void PlatWindowSetTitleW(PlatWnd wnd, const char16_t* text);
// 8-bit text in the code page (PlatCodePage.h).
void PlatWindowSetTitleA(PlatWnd wnd, const char* text, uint32_t codePage);
std::string PlatWindowGetTitle(PlatWnd wnd);
// (0, 0, width, height).
bool PlatWindowGetClientRect(PlatWnd wnd, PlatRect* out);
// The outer rectangle on the screen.
bool PlatWindowGetRect(PlatWnd wnd, PlatRect* out);
// Client edge minus window edge on each side.
bool PlatWindowGetInsets(PlatWnd wnd, PlatRect* out);
// Shows a 24-bit top-down blue-green-red picture of the client size in the
// window; nothing headless.
void PlatWindowPresent(PlatWnd wnd, const uint8_t* pixels, uint32_t width, uint32_t height);
// Calls the procedure now on the owner thread (posts from other threads).
intptr_t PlatSendMessage(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);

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
// Default processing: PLAT_WM_CLOSE destroys the window; system commands
// maximise, minimise, restore and close.
intptr_t PlatDefWindowProc(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// From now on SIGINT and SIGTERM post PLAT_WM_CLOSE to the window, as a
// close from the desktop does; the next message wait sees it. 0 gives the
// signals their earlier handling back. False when it cannot be set up.
bool PlatWindowCloseOnSignals(PlatWnd wnd);

// PLAT_WM_TIMER with wParam = id every ms, while nothing is posted.
bool PlatSetTimer(PlatWnd wnd, uintptr_t id, uint32_t ms);
void PlatKillTimer(PlatWnd wnd, uintptr_t id);
