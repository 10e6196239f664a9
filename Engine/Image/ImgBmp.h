/*
 * Entry points for recognising, reading and writing single-level BMP images: recognise first, then
 * pass its format, size and level count unchanged to the reader. The three writers return 0 when
 * they refuse an image and 1 otherwise.
 */
#pragma once
#include "Engine/Image/ImgFile.h"

u32 ImgBmpRecognise(const u8* data, u32 bytes, ImgPixelFormat* format, ImgSize* size, u32* levels);
u32 ImgBmpRead(const u8* data, u32 bytes, ImgPixelFormat format, const ImgSize& size, u32 levels,
               ImgLevelTable* block, u32* palette);
u32 ImgBmpWriteCommon(ImgLevelTable const* levels, const u32* palette, ImgPixelFormat format,
                      const ImgSize& size, u32 levelCount, u32 rle, ImgByteArray* out);
u32 ImgBmpWrite(ImgLevelTable const* levels, const u32* palette, ImgPixelFormat format,
                const ImgSize& size, u32 levelCount, ImgByteArray* out);
u32 ImgRleWrite(ImgLevelTable const* levels, const u32* palette, ImgPixelFormat format,
                const ImgSize& size, u32 levelCount, ImgByteArray* out);
