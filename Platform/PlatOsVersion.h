#pragma once
// The operating system version the engine sees when it picks its output.
// Not the kernel's release (PlatSystemVersion gives that for reports): the
// answer is 6.1 of the NT family, or what TL_SYSTEM_VERSION ("5.1") says.
#include <cstdint>

struct PlatOsVersionInfo {
    uint32_t major = 6;
    uint32_t minor = 1;
    uint32_t build = 7601;
    bool legacyFamily = false;  // the 9x family; never answered here
};

PlatOsVersionInfo PlatOsVersionGet();
// The packed form: major in the low byte, minor in the next, build in the
// high word; the high bit is set only for the legacy family.
uint32_t PlatOsVersionPacked();
