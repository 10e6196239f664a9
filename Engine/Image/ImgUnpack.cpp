/*
 * Remaps alpha in place over a chain of mip levels: ImgUnpackLevels tracks the shrinking size and
 * hands each level to the kernel for its format, and both kernels share MapAlpha.
 */
#include "Engine/Image/ImgUnpack.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Engine/Image/ImgDxt.h"

namespace {

// Alpha 64 gives 128 with selector 1 and 0 with selector 0; alpha 192 gives 255 and 128.
inline u32 MapAlpha(u32 a, u32 selector) {
    if (selector)
        return a < 128 ? 2 * a : 255;
    return a < 128 ? 0 : 2 * (a - 128);
}

void UnpackArgb(u8* level, const ImgSize& size, u32 selector) {
    u64 n = u64(size.width) * size.height;
    for (u64 i = 0; i < n; ++i)
        level[4 * i + 3] = u8(MapAlpha(level[4 * i + 3], selector));
}

void UnpackDxt5(u8* level, const ImgSize& size, u32 selector) {
    // Partial blocks count as whole ones, so a 5x1 level has two blocks of 16 bytes.
    u64 n = u64((size.width + 3) / 4) * ((size.height + 3) / 4);
    for (u64 b = 0; b < n; ++b) {
        u8* block = level + 16 * b;
        if (block[0] == 0)
            continue;
        u32 px[16];
        ImgDxtDecodeAlphaBlock(px, block);
        for (u32& p : px)
            p = MapAlpha(p >> 24, selector) << 24 | (p & 0xFFFFFF);
        ImgDxtEncodeAlphaBlock(block, px);
    }
}

}  // namespace

void ImgUnpackLevels(ImgLevelTable* levels, ImgPixelFormat format, const ImgSize* size,
                     u32 levelCount, u32 selector) {
    if ((format != IMG_FMT_ARGB8888 && format != IMG_FMT_DXT5) || selector > 1)
        AssertFatal("no unpack kernel", "ImgUnpack", __LINE__);
    ImgSize s = *size;
    for (u32 i = 0; i < levelCount; ++i) {
        if (format == IMG_FMT_ARGB8888)
            UnpackArgb(levels[i], s, selector);
        else
            UnpackDxt5(levels[i], s, selector);
        // Each side stops at 1 on its own: 8x2 goes to 4x1, 2x1 and 1x1.
        s.width = s.width > 1 ? s.width / 2 : 1;
        s.height = s.height > 1 ? s.height / 2 : 1;
    }
}
