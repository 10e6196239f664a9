/*
 * Combines two masks on each query: the extensions detected once from the processor, and an atomic
 * limit that starts from the environment and can be exchanged later. Both live in function-local
 * statics, so the first caller initialises them, whatever the order of static initialisation.
 */
#include "Base/rtl/CpuCaps.h"

#include <atomic>
#include <cstring>
#include <string>

#include "Platform/PlatSysInfo.h"

namespace {

u32 Detect() {
    u32 r[4];
    if (!PlatCpuId(1, r))
        return 0;
    // Kept aside because the leaf 7 query below overwrites r, and the AVX2 test still needs the
    // AVX bit from leaf 1.
    const u32 ecx1 = r[2];
    u32 caps = 0;
    if (ecx1 & (1u << 9)) caps |= CPU_SSSE3;
    if (ecx1 & (1u << 19)) caps |= CPU_SSE41;
    if (ecx1 & (1u << 1)) caps |= CPU_PCLMUL;
    const bool ymmSaved = (PlatSavedStateMask() & 6u) == 6u;  // SSE and AVX state
    if (PlatCpuIdEx(7, 0, r)) {
        const u32 ebx7 = r[1];
        // AVX2 needs three things: its own bit, AVX itself (bit 28 of leaf 1) and an OS that saves
        // the wide registers.
        if ((ebx7 & (1u << 5)) && ymmSaved && (ecx1 & (1u << 28))) caps |= CPU_AVX2;
        if (ebx7 & (1u << 29)) caps |= CPU_SHA;
        if (ebx7 & (1u << 8)) caps |= CPU_BMI2;
        if (ebx7 & (1u << 19)) caps |= CPU_ADX;
    }
    return caps;
}

u32 StartLimit() {
    const std::string text = PlatEnv("TL_CPU_LIMIT");
    u32 caps = CPU_ALL;
    // An unknown name in the variable lifts the limit altogether instead of applying the names
    // that were understood.
    if (!text.empty() && !CpuCapsParse(text.c_str(), &caps))
        caps = CPU_ALL;
    return caps;
}

// Found on first use, so kernels called during static initialisation see it.
u32 Found() {
    static const u32 found = Detect();
    return found;
}

std::atomic<u32>& Allowed() {
    static std::atomic<u32> allowed{StartLimit()};
    return allowed;
}

}  // namespace

u32 CpuCaps() {
    return Found() & Allowed().load(std::memory_order_relaxed);
}

u32 CpuCapsLimit(u32 allowed) {
    return Allowed().exchange(allowed & CPU_ALL, std::memory_order_relaxed);
}

bool CpuCapsParse(const char* text, u32* caps) {
    static const struct {
        const char* name;
        u32 bits;
    } kNames[] = {{"none", 0},         {"all", CPU_ALL},      {"ssse3", CPU_SSSE3},
                  {"sse41", CPU_SSE41}, {"pclmul", CPU_PCLMUL}, {"avx2", CPU_AVX2},
                  {"sha", CPU_SHA},     {"bmi2", CPU_BMI2},     {"adx", CPU_ADX}};
    u32 out = 0;
    const char* p = text;
    for (;;) {
        const char* end = std::strchr(p, ',');
        const size_t n = end ? size_t(end - p) : std::strlen(p);
        bool known = false;
        for (const auto& k : kNames) {
            // Comparing the length first demands a whole name: "sse4" does not match "sse41", and
            // an empty entry, as after a trailing comma, fails the parse.
            if (std::strlen(k.name) == n && std::memcmp(k.name, p, n) == 0) {
                out |= k.bits;
                known = true;
            }
        }
        if (!known)
            return false;
        if (!end)
            break;
        p = end + 1;
    }
    *caps = out;
    return true;
}
