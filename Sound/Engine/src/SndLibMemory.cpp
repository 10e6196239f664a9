/*
 * Hands out memory through replaceable callbacks and keeps count of it. Each block is preceded by
 * a header with its size and the slot of the thread that allocated it, so a later free or resize
 * can take the right amount off the right counter, whichever thread calls. Counters, thread table,
 * callbacks and the shared block are all used under one lock. A thread gets its slot when
 * registered, or at its first allocation or mark.
 */
#include "Sound/Engine/src/SndLibMemory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace {

// Flags reach the callbacks masked by this.
constexpr uint32_t kFlagMask = 0;

void* RuntimeAlloc(size_t size, uint32_t) {
    return std::malloc(size);
}

void* RuntimeRealloc(void* block, size_t size, uint32_t) {
    return std::realloc(block, size);
}

void RuntimeFree(void* block, uint32_t) {
    std::free(block);
}

constexpr SndLibMemCallbacks kRuntime = {RuntimeAlloc, RuntimeRealloc, RuntimeFree};

struct SndLibMemPool {
    uint32_t counters[kSndLibMemSharedSlot + 1];
    uint64_t threadIds[kSndLibMemThreadSlots];  // slot i + 1; 0 when empty
    uint32_t peak;
    SndLibMemCallbacks callbacks;
};

SndLibMemPool g_pool = {{}, {}, 0, kRuntime};
std::atomic<SndLibCriticalSection*> g_lock{nullptr};

struct SharedBlock {
    void* block;
    uint32_t refs;
};
SharedBlock g_shared = {nullptr, 0};

SndLibCriticalSection* PoolLock() {
    SndLibCriticalSection* lock = g_lock.load(std::memory_order_acquire);
    if (!lock) {
        SndLibCriticalSectionCreate(&lock, true);
        g_lock.store(lock, std::memory_order_release);
    }
    return lock;
}

uint64_t CallerId(uint64_t threadId) {
    if (threadId == 0)
        SndLibGetCurrentThreadId(&threadId);
    return threadId;
}

// Under the pool lock.
uint32_t SlotOf(uint64_t threadId, bool claim) {
    threadId = CallerId(threadId);
    uint32_t empty = 0;
    for (uint32_t i = 0; i < kSndLibMemThreadSlots; ++i) {
        if (g_pool.threadIds[i] == threadId)
            return i + 1;
        // The search goes on past an empty slot, because the id may sit further along: with ids 0,
        // 7 in the table, thread 7 must get slot 2 and not claim slot 1.
        if (!empty && g_pool.threadIds[i] == 0)
            empty = i + 1;
    }
    if (!claim)
        return 0;
    if (!empty)
        return kSndLibMemSharedSlot;
    g_pool.threadIds[empty - 1] = threadId;
    g_pool.counters[empty] = 0;
    return empty;
}

// Counts the caller's bytes without the header. The block is charged to the calling thread, which
// claims a slot here if it has none.
void Count(SndLibMemHeader* header, size_t size) {
    header->size = uint32_t(size);
    header->poolWords[0] = header->poolWords[1] = 0;
    header->slot = SlotOf(0, true);
    g_pool.counters[0] += uint32_t(size);
    g_pool.counters[header->slot] += uint32_t(size);
    if (g_pool.counters[0] > g_pool.peak)
        g_pool.peak = g_pool.counters[0];
}

void Uncount(uint32_t size, uint32_t slot) {
    g_pool.counters[0] -= size;
    if (slot <= kSndLibMemSharedSlot)
        g_pool.counters[slot] -= size;
}

SndLibMemHeader* HeaderOf(void* block) {
    return static_cast<SndLibMemHeader*>(block) - 1;
}

}  // namespace

void* SndLibMemAlloc(size_t size, const char* /*file*/, int /*line*/, uint32_t flags, bool zero) {
    // Checked before the header is added, so that the sum cannot overflow. A size of 0 still asks
    // the callback for the 16 header bytes.
    if (size > kSndLibMemMaxSize)
        return nullptr;
    SndLibLockGuard guard(PoolLock());
    auto* header = static_cast<SndLibMemHeader*>(
        g_pool.callbacks.alloc(size + sizeof(SndLibMemHeader), flags & kFlagMask));
    if (!header)
        return nullptr;
    Count(header, size);
    if (zero)
        std::memset(header + 1, 0, size);
    return header + 1;
}

void* SndLibMemAllocZero(size_t size, const char* file, int line, uint32_t flags) {
    return SndLibMemAlloc(size, file, line, flags, true);
}

void* SndLibMemRealloc(void* block, size_t size, const char* file, int line, uint32_t flags) {
    if (!block)
        return SndLibMemAlloc(size, file, line, flags);
    if (size > kSndLibMemMaxSize)
        return nullptr;
    SndLibLockGuard guard(PoolLock());
    SndLibMemHeader* old = HeaderOf(block);
    const uint32_t oldSize = old->size, oldSlot = old->slot;
    // Taken off before the resize so that the peak does not count the block twice: growing a lone
    // block from 100 to 150 bytes gives a peak of 150, not 250. Size and slot are read beforehand
    // because the old header may be gone afterwards.
    Uncount(oldSize, oldSlot);
    auto* header = static_cast<SndLibMemHeader*>(
        g_pool.callbacks.realloc(old, size + sizeof(SndLibMemHeader), flags & kFlagMask));
    if (!header) {
        // The old block lives on: it still counts.
        g_pool.counters[0] += oldSize;
        if (oldSlot <= kSndLibMemSharedSlot)
            g_pool.counters[oldSlot] += oldSize;
        return nullptr;
    }
    // The whole block is now charged to the calling thread, even if another one allocated it.
    // Bytes gained by growing are not zeroed.
    Count(header, size);
    return header + 1;
}

void SndLibMemFree(void* block, const char* /*file*/, int /*line*/, uint32_t flags) {
    if (!block)
        return;
    SndLibLockGuard guard(PoolLock());
    SndLibMemHeader* header = HeaderOf(block);
    Uncount(header->size, header->slot);
    header->slot = 0;
    g_pool.callbacks.free(header, flags & kFlagMask);
}

uint32_t SndLibMemRegisterThread(uint64_t threadId) {
    SndLibLockGuard guard(PoolLock());
    return SlotOf(threadId, true);
}

void SndLibMemUnregisterThread(uint64_t threadId) {
    SndLibLockGuard guard(PoolLock());
    if (uint32_t slot = SlotOf(threadId, false)) {
        g_pool.threadIds[slot - 1] = 0;
        g_pool.counters[slot] = 0;
    }
}

void SndLibMemThreadMark(uint32_t* mark) {
    SndLibLockGuard guard(PoolLock());
    *mark = g_pool.counters[SlotOf(0, true)];
}

int32_t SndLibMemThreadUsedSince(uint32_t mark) {
    SndLibLockGuard guard(PoolLock());
    // The difference is signed, since frees can bring the counter below the mark: 1000 at the mark
    // and 400 now give -600. On the shared slot the result includes what other threads there did.
    return int32_t(g_pool.counters[SlotOf(0, true)] - mark);
}

void SndLibMemGetStats(uint32_t* current, uint32_t* peak) {
    SndLibLockGuard guard(PoolLock());
    if (current)
        *current = g_pool.counters[0];
    if (peak)
        *peak = g_pool.peak;
}

// Blocks are resized and freed with the callbacks installed at that time, so a change with live
// blocks needs callbacks that can handle them. The struct is copied and need not outlive the call.
void SndLibMemSetCallbacks(const SndLibMemCallbacks* callbacks, SndLibMemCallbacks* previous) {
    SndLibLockGuard guard(PoolLock());
    if (previous)
        *previous = g_pool.callbacks;
    g_pool.callbacks = callbacks ? *callbacks : kRuntime;
}

// The lock must let its holder enter again, because SndLibMemAlloc takes it too. The first
// acquirer fixes the size: after 4096 bytes, a request for 8192 gets null while the block lives. A
// null result takes no reference and must not be released.
void* SndLibSharedBlockAcquire(size_t size, const char* file, int line) {
    SndLibLockGuard guard(PoolLock());
    if (!g_shared.block) {
        g_shared.block = SndLibMemAlloc(size, file, line);
        if (!g_shared.block)
            return nullptr;
    } else if (size > HeaderOf(g_shared.block)->size) {
        return nullptr;
    }
    ++g_shared.refs;
    return g_shared.block;
}

void SndLibSharedBlockRelease(const char* file, int line) {
    SndLibLockGuard guard(PoolLock());
    if (g_shared.refs == 0 || --g_shared.refs > 0)
        return;
    SndLibMemFree(g_shared.block, file, line);
    // Cleared so that the next acquirer allocates afresh, with a size of its own.
    g_shared.block = nullptr;
}
