#pragma once
// In-memory images: one heap block holding a table of level pointers, an
// optional palette and every mip level, the smallest level first.
#include "Base/rtl/Types.h"
#include "Engine/Image/ImgFmt.h"

// A block is an array of these: entry k points to level k; the entries after
// the last level are null. A cube block starts with six pointers to faces.
using ImgLevelTable = u8*;

constexpr u32 IMG_MEM_MIN_SLOTS = 12;
constexpr u32 IMG_MEM_PALETTE_BYTES = 1024;
constexpr u32 IMG_MEM_CUBE_FACES = 6;

u32 ImgCalcLevelCount(const ImgSize& size);
// Bytes of one level in 64 bits; callers laying out blocks check the range.
u64 ImgCalcLevelBytes(u32 bitsPerPixel, const ImgSize& blockSize, const ImgSize& size, u32 level);
u64 ImgCalcFormatLevelBytes(ImgPixelFormat format, const ImgSize& size, u32 level);

// maxLevels 0 means every level of the size. `palette`, when given, receives
// the palette address (null for formats without one).
ImgLevelTable* ImgMemCreate(ImgPixelFormat format, const ImgSize& size, u32 maxLevels, u32** palette);
ImgLevelTable* ImgMemCreateRaw(u32 bitsPerPixel, const ImgSize& blockSize, const ImgSize& size,
                               u32 maxLevels, u32** palette);
ImgLevelTable** ImgMemCreateCube(ImgPixelFormat format, const ImgSize& size, u32 maxLevels);
ImgLevelTable** ImgMemCreateCubeRaw(u32 bitsPerPixel, const ImgSize& blockSize, const ImgSize& size,
                                    u32 maxLevels);

// Returns the block, possibly moved; levels both sizes share keep their bytes.
ImgLevelTable* ImgMemResize(ImgLevelTable* block, ImgPixelFormat format, const ImgSize& size,
                            u32 maxLevels);
ImgLevelTable* ImgMemResizeRaw(ImgLevelTable* block, u32 bitsPerPixel, const ImgSize& blockSize,
                               const ImgSize& size, u32 maxLevels);

// 1 when the block is laid out as creating would lay out this image, else 0.
u32 ImgMemIsValid(const ImgLevelTable* block, ImgPixelFormat format, const ImgSize& size,
                  u32 maxLevels, u32 hasPalette);
u32 ImgMemIsValidRaw(const ImgLevelTable* block, u32 bitsPerPixel, const ImgSize& blockSize,
                     const ImgSize& size, u32 maxLevels, u32 hasPalette);
u32 ImgMemIsValidCube(const ImgLevelTable* const* cube, ImgPixelFormat format, const ImgSize& size,
                      u32 maxLevels);
u32 ImgMemIsValidCubeRaw(const ImgLevelTable* const* cube, u32 bitsPerPixel,
                         const ImgSize& blockSize, const ImgSize& size, u32 maxLevels);
