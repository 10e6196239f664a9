#include "Engine/Dx8/DxLife.h"

#include <cmath>

#include "Engine/Dx8/DxFrame.h"

void DxCheckResult(PlatGfxResult result, const char* file, int line) {
    if (!PlatGfxFailed(result))
        return;
    static char text[64];  // outlives the report
    std::snprintf(text, sizeof text, "!FAILED(result), result = 0x%x", result);
    AssertFatal(text, file, line);
}

void DxDefaultSleep(u32 ms) {
    PlatSleepMs(ms);
}

u16 DxGammaEntry(u32 i, double g) {
    if (g == 0.0)
        g = 1.0;
    const double v = std::floor(std::pow(double(i) * 0.003921569, 1.0 / g) * 65535.0);
    // i x 0.003921569 is a little above 1 at the top: a strong gamma would
    // push the last entry past the ramp's range and wrap it to dark.
    return v >= 65535.0 ? u16(65535) : u16(v);
}
