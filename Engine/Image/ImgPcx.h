#pragma once
// PCX images (one or three 8-bit planes, run-length coded) and DCX files,
// which hold one PCX page per mip level.
#include "Engine/Image/ImgFile.h"

constexpr u32 IMG_DCX_MAGIC = 0x3ADE68B1;
constexpr u32 IMG_DCX_MAX_PAGES = 1024;

u32 ImgPcxRecognise(const u8* data, u32 bytes, ImgPixelFormat* format, ImgSize* size, u32* levels);
u32 ImgPcxRead(const u8* data, u32 bytes, ImgPixelFormat format, const ImgSize& size, u32 levels,
               ImgLevelTable* block, u32* palette);
u32 ImgPcxWrite(ImgLevelTable const* levels, const u32* palette, ImgPixelFormat format,
                const ImgSize& size, u32 levelCount, ImgByteArray* out);
u32 ImgDcxRecognise(const u8* data, u32 bytes, ImgPixelFormat* format, ImgSize* size, u32* levels);
u32 ImgDcxRead(const u8* data, u32 bytes, ImgPixelFormat format, const ImgSize& size, u32 levels,
               ImgLevelTable* block, u32* palette);
u32 ImgDcxWrite(ImgLevelTable const* levels, const u32* palette, ImgPixelFormat format,
                const ImgSize& size, u32 levelCount, ImgByteArray* out);
