#pragma once
// Heap services the C++ library does not offer.
#include <cstddef>

// Usable size of a block from std::malloc (may exceed the size asked for).
size_t PlatHeapUsableSize(void* block);

// System memory figures in bytes; load in percent.
struct PlatMemoryStatus {
    unsigned long long totalPhys, availPhys, totalPage, availPage, totalVirtual, availVirtual;
    unsigned memoryLoad;
};
void PlatGetMemoryStatus(PlatMemoryStatus* out);
