#pragma once
// Heap services the C++ library does not offer.
#include <cstddef>

// Usable size of a block from std::malloc (may exceed the size asked for).
size_t PlatHeapUsableSize(void* block);

// Asks for large pages under the whole 2 MiB spans of a big heap block, so
// filling it costs a few page faults instead of one per 4 KiB. A hint only.
void PlatHintLargePages(void* block, size_t size);

// System memory figures in bytes; load in percent.
struct PlatMemoryStatus {
    unsigned long long totalPhys, availPhys, totalPage, availPage, totalVirtual, availVirtual;
    unsigned memoryLoad;
};
void PlatGetMemoryStatus(PlatMemoryStatus* out);
