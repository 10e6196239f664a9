#pragma once
// Mirrors every mip level of an image in place. Block formats are mirrored
// exactly, by moving whole blocks and the index bits inside them.
#include "Base/rtl/Types.h"
#include "Engine/Image/ImgFmt.h"
#include "Engine/Image/ImgMem.h"

struct ImgFlipKey {
    u32 kind;  // bits per pixel, or a block kind 0..3
    u32 horizontal;
    u32 vertical;
};

using ImgFlipFn = void (*)(u8* pixels, const ImgSize* size, u32 pitch);

// Null when no kernel is registered for the key.
ImgFlipFn ImgFlipFindKernel(const ImgFlipKey& key);

// Levels are tightly packed; width and height are level 0's. DXTN cannot be
// flipped.
void ImgFlip(ImgLevelTable* levels, ImgPixelFormat format, u32 width, u32 height, u32 levelCount,
             u32 horizontal, u32 vertical);
