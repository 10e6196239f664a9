/*
 * Holds one error code per thread, zero until that thread sets it.
 */
#include "Platform/PlatLastError.h"

namespace {
thread_local uint32_t t_lastError = 0;
}

void PlatSetLastError(uint32_t error) {
    t_lastError = error;
}

uint32_t PlatGetLastError() {
    return t_lastError;
}
