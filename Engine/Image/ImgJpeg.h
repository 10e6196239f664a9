#pragma once
// Write-only codecs: JPEG of an XRGB 8888 level, and RAW (level 0 as held).
#include "Engine/Image/ImgFile.h"

constexpr int IMG_JPEG_QUALITY = 95;

u32 ImgJpegWrite(ImgLevelTable const* levels, const u32* palette, ImgPixelFormat format,
                 const ImgSize& size, u32 levelCount, ImgByteArray* out);
u32 ImgRawWrite(ImgLevelTable const* levels, const u32* palette, ImgPixelFormat format,
                const ImgSize& size, u32 levelCount, ImgByteArray* out);
