/*
 * Interface for DDS images held in memory: recognition reports format, size, level count and kind,
 * the read calls take the first three back as inputs, and writing turns levels into bytes.
 */
#pragma once
#include "Engine/Image/ImgFile.h"

enum : u32 { IMG_DDS_2D = 0, IMG_DDS_VOLUME = 1, IMG_DDS_CUBE = 2 };

u32 ImgDdsRecognise(const u8* data, u32 bytes, ImgPixelFormat* format, ImgSize* size, u32* levels,
                    u32* kind);
u32 ImgDdsRead(const u8* data, u32 bytes, ImgPixelFormat format, const ImgSize& size, u32 levels,
               ImgLevelTable* block, u32* palette);
u32 ImgDdsReadCube(const u8* data, u32 bytes, ImgPixelFormat format, const ImgSize& size,
                   u32 levels, ImgLevelTable** cube);
u32 ImgDdsWrite(ImgLevelTable const* levels, ImgPixelFormat format, const ImgSize& size,
                u32 levelCount, ImgByteArray* out);
