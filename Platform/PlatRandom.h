#pragma once
// The system's random source (kernel entropy), for seeding only.
#include <cstddef>

// Fills n bytes; returns false (buffer then unspecified) when the source fails.
bool PlatRandomFill(void* buffer, size_t n);
