#pragma once
// The flattened composite image of PSD files: 8-bit grey, indexed or RGB.
#include "Engine/Image/ImgFile.h"

u32 ImgPsdRecognise(const u8* data, u32 bytes, ImgPixelFormat* format, ImgSize* size, u32* levels);
u32 ImgPsdRead(const u8* data, u32 bytes, ImgPixelFormat format, const ImgSize& size, u32 levels,
               ImgLevelTable* block, u32* palette);
u32 ImgPsdWrite(ImgLevelTable const* levels, const u32* palette, ImgPixelFormat format,
                const ImgSize& size, u32 levelCount, ImgByteArray* out);
