/*
 * Reports heap block sizes and system memory figures, and hints the kernel about large pages.
 */
#include "Platform/PlatMem.h"

#include <malloc.h>
#include <cstdint>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>

size_t PlatHeapUsableSize(void* block) {
    return block ? malloc_usable_size(block) : 0;
}

void PlatHintLargePages(void* block, size_t size) {
    constexpr uintptr_t kSpan = uintptr_t(2) << 20;
    // Start rounds up and end rounds down to 2 MiB, so neighbouring memory isn't touched: a 4 MiB
    // block at 3 MiB gives 4 to 6 MiB. A block without a whole span gives no call.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kSpan - 1) & ~(kSpan - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kSpan - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

void PlatGetMemoryStatus(PlatMemoryStatus* out) {
    struct sysinfo si {};
    sysinfo(&si);
    // sysinfo counts in units of mem_unit bytes; 0 is taken as 1.
    unsigned long long unit = si.mem_unit ? si.mem_unit : 1;
    out->totalPhys = si.totalram * unit;
    out->availPhys = (si.freeram + si.bufferram) * unit;
    out->totalPage = (si.totalram + si.totalswap) * unit;
    out->availPage = (si.freeram + si.bufferram + si.freeswap) * unit;
    // The address space of a 64-bit process: report the soft limit when set,
    // else the 128 TiB of the user half.
    struct rlimit rl {};
    unsigned long long vm = 128ull << 40;
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        vm = rl.rlim_cur;
    out->totalVirtual = vm;
    out->availVirtual = vm;
    // With 16 GiB in total and 4 GiB available this is 100 - 25 = 75; the test avoids dividing by
    // zero.
    out->memoryLoad = out->totalPhys ? unsigned(100 - (out->availPhys * 100) / out->totalPhys) : 0;
}
