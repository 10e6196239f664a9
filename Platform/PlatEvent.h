#pragma once
// Waitable kernel objects: events, semaphores and thread ends, with waits on
// one or several objects and a time-out in milliseconds.
#include <cstdint>

constexpr uint32_t kPlatInfinite = 0xFFFFFFFFu;
constexpr uint32_t kPlatWaitTimeout = 0x102u;

struct PlatWaitable;

// Manual-reset events stay signalled until reset; auto-reset events release
// one waiter and reset themselves. Null when out of memory.
PlatWaitable* PlatEventCreate(bool manualReset, bool initiallySet);
void PlatEventSet(PlatWaitable* event);
void PlatEventReset(PlatWaitable* event);

// Each successful wait takes one count. Release fails (false) when it would
// pass the maximum.
PlatWaitable* PlatSemaphoreCreate(uint32_t initial, uint32_t maximum);
bool PlatSemaphoreRelease(PlatWaitable* sem, uint32_t count);

// Index of the first signalled object (taking it, for auto-reset events and
// semaphores), or kPlatWaitTimeout. At most 64 objects.
uint32_t PlatWaitAny(PlatWaitable* const* objects, uint32_t count, uint32_t ms);
// True when signalled within ms.
bool PlatWait(PlatWaitable* object, uint32_t ms);

// Null allowed. Must not be called while another thread waits on it.
void PlatWaitableClose(PlatWaitable* object);
