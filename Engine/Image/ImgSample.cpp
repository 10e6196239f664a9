/*
 * Finds the 4x4 block that holds the texel and computes just that texel's alpha from the block's
 * two end values and its 3-bit code.
 */
#include "Engine/Image/ImgSample.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/RtlMath.h"

u32 ImgSampleAlpha(const void* level, ImgPixelFormat format, const ImgSize* size, const float* uv) {
    ASSERT(level);
    ASSERT(format == IMG_FMT_DXT5);
    ASSERT(size->width && size->height);
    ASSERT(uv[0] >= 0.0f && uv[0] <= 1.0f && uv[1] >= 0.0f && uv[1] <= 1.0f);

    float fx = float(size->width - 1) * uv[0];
    float fy = float(size->height - 1) * uv[1];
    u32 x = MathFloorToUInt(fx);
    u32 y = MathFloorToUInt(fy);
    u64 blocksPerRow = (u64(size->width) + 3) / 4;
    const u8* block = static_cast<const u8*>(level) + 16 * ((y / 4) * blocksPerRow + x / 4);

    u64 half;
    // Copied, as block need not be 8-byte aligned; the shifts expect little-endian order.
    std::memcpy(&half, block, 8);
    u32 a0 = u32(half & 0xFF), a1 = u32(half >> 8 & 0xFF);
    u32 i = 4 * (y % 4) + x % 4;
    u32 k = u32(half >> (16 + 3 * i)) & 7;
    if (k == 0)
        return a0;
    if (k == 1)
        return a1;
    // With ends 200 and 60, code 2 gives (6 * 200 + 60 + 3) / 7 = 180; the + 3 rounds to nearest.
    if (a0 > a1)
        return ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    if (k == 6)
        return 0;
    if (k == 7)
        return 255;
    return ((6 - k) * a0 + (k - 1) * a1 + 3) / 5;
}
