/*
 * Keeps one atomic flag per key code; codes from 256 up read as released and are ignored when set.
 */
#include "Platform/PlatKeys.h"

#include <atomic>

namespace {
std::atomic<bool> s_down[256];
}

bool PlatKeyIsDown(uint32_t virtualKey) {
    return virtualKey < 256 && s_down[virtualKey].load(std::memory_order_relaxed);
}

void PlatKeySetDown(uint32_t virtualKey, bool down) {
    if (virtualKey < 256)
        s_down[virtualKey].store(down, std::memory_order_relaxed);
}
