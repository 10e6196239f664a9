/*
 * Feeds arbitrary bytes to the summary reader and traps when an accepted record does not survive a
 * write and second read.
 */
#include <cstddef>
#include <cstdint>

#include "Text/MsnSummary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    MsnSummary s;
    bool upgraded = false;
    if (MsnSummaryRead(u32(size), data, &s, &upgraded)) {
        // What was read writes back and reads to the same record.
        TArray<u8> out;
        MsnSummaryWrite(s, &out);
        MsnSummary again;
        // Starts true, so the check passes only if the second read clears it.
        bool up2 = true;
        if (!MsnSummaryRead(out.Count(), out.Ptr(), &again, &up2) || up2 ||
            again.count != s.count || again.a != s.a || again.f4 != s.f4)
            __builtin_trap();
    }
    return 0;
}
