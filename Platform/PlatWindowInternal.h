#pragma once
// Shared between the window, socket and lookup stand-ins; not for callers.
#include <poll.h>

#include <cstdint>
#include <mutex>
#include <vector>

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

// Performed by the default window procedure on the window's thread.
constexpr uint32_t PLAT_WM_LOOKUP_RUN = 0xC001;
void PlatLookupRun(uint32_t handle);
