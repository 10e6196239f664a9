#pragma once
// Processor extensions the hot kernels may use, found once from CPUID and the
// OS's saved-state mask. Every kernel asks CpuHas() on each call, so a limit
// set here (or by TL_CPU_LIMIT in the environment at start-up) takes effect at
// once and each code path can be run on a machine that has the faster ones.
#include "Base/rtl/Types.h"

enum : u32 {
    CPU_SSSE3 = 1u << 0,
    CPU_SSE41 = 1u << 1,
    CPU_PCLMUL = 1u << 2,  // carry-less multiply
    CPU_AVX2 = 1u << 3,    // with the OS saving the wide registers
    CPU_SHA = 1u << 4,     // SHA-1/SHA-256 instructions
    CPU_BMI2 = 1u << 5,
    CPU_ADX = 1u << 6,
    CPU_ALL = (1u << 7) - 1,
};

// Extensions found and allowed.
u32 CpuCaps();
inline bool CpuHas(u32 caps) {
    return (CpuCaps() & caps) == caps;
}
// Allows only the given extensions from now on (CPU_ALL lifts the limit);
// returns the previous limit. For tests and diagnosis.
u32 CpuCapsLimit(u32 allowed);
// What TL_CPU_LIMIT's text means: "none", "all", or names joined by commas
// ("ssse3,pclmul"); false for an unknown name.
bool CpuCapsParse(const char* text, u32* caps);
