/*
 * Wraps the C heap so that callers of MemAlloc never have to handle a null block: a failed request
 * ends in OutOfMemory, which does not return. MemRealloc and MemDup follow the same path, except
 * that growing in place may answer null. A shared countdown can force failures for tests, and a
 * shared flag lets one thread report exhaustion. The byte helpers at the end accept a length of
 * zero.
 */
#include "Base/rtl/Mem.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Platform/PlatMem.h"
#include "Platform/PlatThread.h"

namespace {

constexpr u32 kLargeBlock = 4u << 20;

std::atomic<u32> s_outOfMemory{0};
std::atomic<u32> s_failCountdown{0};  // 1 = failing now

// A countdown of 3 lets two requests pass (3 to 2, 2 to 1) and fails from the third on, since 1 is
// never lowered. A lost exchange reloads n, so two threads cannot use up the same step.
bool InjectedFailure() {
    u32 n = s_failCountdown.load(std::memory_order_relaxed);
    while (n > 1) {
        if (s_failCountdown.compare_exchange_weak(n, n - 1))
            return false;
    }
    return n == 1;
}

[[noreturn]] void OutOfMemory(const char* file, int line) {
    if (s_outOfMemory.exchange(1) != 0)
        PlatThreadParkForever();  // the first thread is already reporting
    AssertFatal("Out of memory", file, line);
}

}  // namespace

void MemTestFailFrom(u32 countdown) {
    s_failCountdown.store(countdown);
}

void* MemAlloc(u32 size, u32 flags, const char* file, int line) {
    if (size > MEM_MAX_SIZE)
        AssertFatal("size <= MEM_MAX_SIZE", TL_FILE, __LINE__);
    // Zero bytes are asked for as one, because malloc(0) may return null and that would be taken
    // for exhaustion.
    void* block = InjectedFailure() ? nullptr : std::malloc(size ? size : 1);
    if (!block)
        OutOfMemory(file, line);
    // Whole archive streams land in blocks this big; one fault per 4 KiB page
    // costs more than reading the bytes.
    if (size >= kLargeBlock)
        PlatHintLargePages(block, size);
    if (flags & MEM_FLAG_ZERO)
        std::memset(block, 0, size);
    return block;
}

// A null block is a plain allocation whatever the flags say. For an existing block MEM_FLAG_ZERO
// has no effect: bytes gained by growing are not cleared.
void* MemRealloc(void* block, u32 size, u32 flags, const char* file, int line) {
    if (!block)
        return MemAlloc(size, flags, file, line);
    if (size > MEM_MAX_SIZE)
        AssertFatal("size <= MEM_MAX_SIZE", TL_FILE, __LINE__);
    if (flags & MEM_FLAG_GROW_IN_PLACE) {
        // The C heap has no expand-in-place: only the block's slack can be used.
        return size <= PlatHeapUsableSize(block) ? block : nullptr;
    }
    void* moved = (size == 0 || InjectedFailure()) ? nullptr : std::realloc(block, size);
    if (!moved) {
        // Size 0 does not act as a free that returns null: the block is released and the call
        // still ends as out of memory.
        if (size == 0)
            std::free(block);
        OutOfMemory(file, line);
    }
    return moved;
}

void MemFree(void* block) {
    std::free(block);
}

// Reports what the heap block can hold, which may be more than was requested.
u32 MemSize(const void* block) {
    size_t n = PlatHeapUsableSize(const_cast<void*>(block));
    return n > MEM_MAX_SIZE ? MEM_MAX_SIZE : u32(n);
}

void* MemDup(const void* data, u32 size, u32 flags, const char* file, int line) {
    void* block = MemAlloc(size, flags, file, line);
    MemCopy(block, data, size);
    return block;
}

void MemGetStatus(MemStatus* out) {
    PlatMemoryStatus s;
    PlatGetMemoryStatus(&s);
    auto mb = [](unsigned long long bytes) -> u32 {
        unsigned long long v = bytes >> 20;
        return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(v);
    };
    out->totalPhysMb = mb(s.totalPhys);
    out->freePhysMb = mb(s.availPhys);
    out->totalPageMb = mb(s.totalPage);
    out->freePageMb = mb(s.availPage);
    out->totalVirtualMb = mb(s.totalVirtual);
    out->freeVirtualMb = mb(s.availVirtual);
    out->memoryLoad = s.memoryLoad;
}

void MemCopy(void* dst, const void* src, u32 n) {
    // The C functions want valid pointers even for zero bytes; the test lets callers pass null
    // with n = 0.
    if (n)
        std::memcpy(dst, src, n);
}

void MemMove(void* dst, const void* src, u32 n) {
    if (n)
        std::memmove(dst, src, n);
}

void MemFill(void* dst, u32 value, u32 n) {
    if (n)
        std::memset(dst, int(value & 0xFF), n);
}

void MemZero(void* dst, u32 n) {
    if (n)
        std::memset(dst, 0, n);
}

int MemCompare(const void* a, const void* b, u32 n) {
    if (!n)
        return 0;
    int r = std::memcmp(a, b, n);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
