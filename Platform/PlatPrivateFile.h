#pragma once
// Files only their owner may read: created (or truncated) with owner-only
// access before anything is written to them.
#include <cstddef>

// True when every byte was written and the file closed without error.
bool PlatWritePrivateFile(const char* utf8Path, const void* data, size_t size);
