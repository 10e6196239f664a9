#pragma once
// Shared between the window, socket and display stand-ins; not for callers.
#include <poll.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "Platform/PlatDisplay.h"
#include "Platform/PlatWindow.h"

struct PlatQueue;

// One lock guards windows, queues, timers and socket registrations.
std::mutex& PlatWinLock();
// With the lock held.
PlatQueue* PlatWindowQueueLocked(PlatWnd wnd);
bool PlatPostLocked(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
void PlatQueueWakeLocked(PlatQueue* queue);

// Socket side of the get-message loop, with the lock held.
struct PlatPollSet {
    std::vector<pollfd> fds;
    std::vector<uint64_t> serials;
};
void PlatSockGatherLocked(PlatQueue* queue, PlatPollSet* set);
void PlatSockDeliverLocked(const PlatPollSet& set);
void PlatSockTakenLocked(const PlatMsg& msg);
void PlatSockWindowGoneLocked(PlatWnd wnd);

// Where a display window is and how it shows. x, y, width, height: the
// client area on the screen.
struct PlatGeom {
    int32_t x = 0, y = 0, width = 0, height = 0;
    PlatRect insets{};
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    bool topmost = false;
    bool decorated = true;
    bool resizable = true;
};

// The real display's side (PlatDisplaySdl.cpp). Native windows are only
// touched on the display thread.
bool PlatRealStart();
void PlatRealStop();
void* PlatRealCreate(PlatWnd wnd, const char* className, const char* title, const PlatGeom& want,
                     PlatGeom* got);
void PlatRealDestroy(void* native);
void PlatRealSetTitle(void* native, const char* utf8);
// Brings the native window to want (waiting for the window manager) and
// reads back what it became.
void PlatRealApply(void* native, const PlatGeom& have, const PlatGeom& want, PlatGeom* got);
void PlatRealPresent(void* native, const uint8_t* pixels, uint32_t width, uint32_t height);
// Takes the display's events and hands them to the PlatOn* calls below.
void PlatRealPump();
// The display connection to poll beside the sockets, -1 when none (the wait
// then wakes every 10 ms).
int PlatRealFd();
void PlatRealDesktop(PlatDisplayMode* mode, PlatRect* workArea);
std::vector<PlatDisplayMode> PlatRealModes();
// Insets a decorated window gets, as last seen.
PlatRect PlatRealInsets(bool resizable);

// Input on the real display (PlatInput.cpp calls these on the display thread).
bool PlatRealHere();
void PlatRealCapture(bool on);
void PlatRealWarp(int32_t x, int32_t y);
void PlatRealMousePos(int32_t* x, int32_t* y);
void PlatRealShowCursor(bool show);
// In the window's client coordinates; null: none.
void PlatRealClip(PlatWnd wnd, const PlatRect* rect);
// ARGB words, 0 alpha transparent; inverting pixels as their own list.
void* PlatRealCursorCreate(int32_t width, int32_t height, int32_t hotX, int32_t hotY,
                           const uint32_t* argb, const uint8_t* sdlData, const uint8_t* sdlMask,
                           bool mono);
void PlatRealCursorFree(void* cursor);
void PlatRealCursorSet(void* cursor);  // null: no image
char16_t PlatRealKeyChar(uint32_t scan, bool extended);

// The display's events, on the display thread.
void PlatOnInput(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
uint32_t PlatWindowClassStyle(PlatWnd wnd);
// The window a display window's first focused, 0 when none has focus.
PlatWnd PlatFocusedWindow();
void PlatOnMoved(PlatWnd wnd, int32_t x, int32_t y);
void PlatOnSized(PlatWnd wnd, int32_t width, int32_t height);
// True when the program did not ask for it: the display undoes it and the
// procedure gets the system command instead.
bool PlatOnMaximized(PlatWnd wnd);
void PlatOnMinimized(PlatWnd wnd);
void PlatOnRestored(PlatWnd wnd);
void PlatOnFocus(PlatWnd wnd, bool gained);
void PlatOnClose(PlatWnd wnd);
void PlatOnExposed(PlatWnd wnd);
void PlatOnDisplayChanged();
// The native window of a display window, null when none.
void* PlatWindowNative(PlatWnd wnd);
// True on the thread that owns the display.
bool PlatOnDisplayThread();
