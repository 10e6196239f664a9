#pragma once
// Process-wide entropy pool for client challenges, connection secrets and
// padding seeds. Thread-safe.
#include <cstddef>

#include "Base/rtl/Types.h"

// Mixes the buffer's current bytes into the pool, then overwrites the buffer
// with random bytes. Callers may leave old content in the buffer: it counts
// as extra input. length must be at least 1.
void EntropyGet(u32 length, void* buffer);
void EntropyGet4(void* buffer);

// Test hook: replaces the clocks and the system random source (null restores
// them) and zeroes the pool.
struct EntropySources {
    u32 (*milliseconds)();
    u64 (*fileTime)();  // 100-ns units since 1601
    bool (*systemRandom)(void* buffer, size_t n);
};
void EntropyTestSetSources(const EntropySources* sources);
