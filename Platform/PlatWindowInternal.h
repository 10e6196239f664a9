#pragma once
// Shared between the window and socket stand-ins; not for callers.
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
