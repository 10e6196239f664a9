#pragma once
// The engine's one memory pool: every block carries a 16-byte header, and the
// pool counts the bytes in use, their peak and the bytes each engine thread
// has allocated (sound creation charges a sound with what its creation took).
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// In front of every block handed out.
struct SndLibMemHeader {
    uint32_t size;
    uint32_t poolWords[2];  // used only by block pools: 0 here
    uint32_t slot;          // thread slot of the allocating thread
};
static_assert(sizeof(SndLibMemHeader) == 16);

// Counter 0 holds every thread's bytes; 1..31 belong to registered threads;
// 32 is shared by all threads beyond those.
constexpr uint32_t kSndLibMemThreadSlots = 31;
constexpr uint32_t kSndLibMemSharedSlot = 32;
// The largest block: its size and header must fit the header's 32 bits.
constexpr size_t kSndLibMemMaxSize = 0xFFFFFFFFu - sizeof(SndLibMemHeader);

// Called under the pool lock, so never by two threads at once.
struct SndLibMemCallbacks {
    void* (*alloc)(size_t size, uint32_t flags);
    void* (*realloc)(void* block, size_t size, uint32_t flags);
    void (*free)(void* block, uint32_t flags);
};

// Null when memory runs out or the size is above kSndLibMemMaxSize.
void* SndLibMemAlloc(size_t size, const char* file, int line, uint32_t flags = 0, bool zero = false);
void* SndLibMemAllocZero(size_t size, const char* file, int line, uint32_t flags = 0);
// A null block allocates. On failure null, and the block stays as it was.
void* SndLibMemRealloc(void* block, size_t size, const char* file, int line, uint32_t flags = 0);
// Null allowed.
void SndLibMemFree(void* block, const char* file, int line, uint32_t flags = 0);

// Thread id 0 names the caller. Registering answers the slot already holding
// the id, else claims the first empty one with its counter at 0, else 32.
uint32_t SndLibMemRegisterThread(uint64_t threadId);
void SndLibMemUnregisterThread(uint64_t threadId);
// The calling thread's counter, and what it grew by since a mark.
void SndLibMemThreadMark(uint32_t* mark);
int32_t SndLibMemThreadUsedSince(uint32_t mark);

// Counter 0 and the peak.
void SndLibMemGetStats(uint32_t* current, uint32_t* peak);
// Installs other callbacks (null: the C runtime's); the previous ones go to
// `previous` when given.
void SndLibMemSetCallbacks(const SndLibMemCallbacks* callbacks, SndLibMemCallbacks* previous);

// One scratch block for the whole engine: the first acquirer allocates it,
// later ones share it (null when they need more than it holds), and the last
// release frees it.
void* SndLibSharedBlockAcquire(size_t size, const char* file, int line);
void SndLibSharedBlockRelease(const char* file, int line);

// Engine objects on the pool.
template <class T, class... Args>
T* SndLibNew(const char* file, int line, Args&&... args) {
    static_assert(alignof(T) <= 16);
    void* p = SndLibMemAlloc(sizeof(T), file, line);
    return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void SndLibDelete(T* object, const char* file, int line) {
    if (!object)
        return;
    object->~T();
    SndLibMemFree(object, file, line);
}
