/*
 * Declares recognising, reading and writing of TGA images, with format, size and level count
 * passed next to the level table and palette.
 */
#pragma once
#include "Engine/Image/ImgFile.h"

u32 ImgTgaRecognise(const u8* data, u32 bytes, ImgPixelFormat* format, ImgSize* size, u32* levels);
u32 ImgTgaRead(const u8* data, u32 bytes, ImgPixelFormat format, const ImgSize& size, u32 levels,
               ImgLevelTable* block, u32* palette);
u32 ImgTgaWrite(ImgLevelTable const* levels, const u32* palette, ImgPixelFormat format,
                const ImgSize& size, u32 levelCount, ImgByteArray* out);
