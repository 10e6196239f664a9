#pragma once
// The allocator front: every heap block comes from here. Requests carry the
// caller's file and line; running out of memory is fatal and never returned.
#include "Base/rtl/Types.h"

enum : u32 {
    MEM_FLAG_GROW_IN_PLACE = 1,  // MemRealloc: never move; null on failure
    MEM_FLAG_ZERO = 2,           // MemAlloc: zero-fill the requested size
};

constexpr u32 MEM_MAX_SIZE = 0x7FFFFFFE;

void* MemAlloc(u32 size, u32 flags, const char* file, int line);
void* MemRealloc(void* block, u32 size, u32 flags, const char* file, int line);
void MemFree(void* block);
u32 MemSize(const void* block);
void* MemDup(const void* data, u32 size, u32 flags, const char* file, int line);

struct MemStatus {
    u32 totalPhysMb, freePhysMb, totalPageMb, freePageMb, totalVirtualMb, freeVirtualMb;
    u32 memoryLoad;  // percent
};
void MemGetStatus(MemStatus* out);

void MemCopy(void* dst, const void* src, u32 n);  // ranges must not overlap
void MemMove(void* dst, const void* src, u32 n);
void MemFill(void* dst, u32 value, u32 n);
void MemZero(void* dst, u32 n);
int MemCompare(const void* a, const void* b, u32 n);  // -1, 0 or 1

// Test hook: from the `countdown`-th request on (1 = the next one), every
// allocation fails as if the heap were exhausted. 0 disarms.
void MemTestFailFrom(u32 countdown);
// Test hook: allocation and moving reallocation requests made so far.
u64 MemTestRequestCount();

#define MEMALLOC(size, flags) MemAlloc((size), (flags), TL_FILE, __LINE__)
#define MEMREALLOC(block, size, flags) MemRealloc((block), (size), (flags), TL_FILE, __LINE__)
#define MEMDUP(data, size, flags) MemDup((data), (size), (flags), TL_FILE, __LINE__)
