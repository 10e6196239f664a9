#pragma once
// The calling thread's last error code, for stand-ins of calls that report
// failure through it rather than through their result.
#include <cstdint>

constexpr uint32_t kPlatErrorInvalidParameter = 87;

void PlatSetLastError(uint32_t error);
uint32_t PlatGetLastError();
