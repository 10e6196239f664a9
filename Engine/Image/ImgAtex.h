#pragma once
// The program's own block-texture files: per-level chunks of DXT blocks with
// run-length coding of transparent, constant-alpha and solid blocks.
#include "Engine/Image/ImgFile.h"

constexpr u32 IMG_ATEX_MAGIC = 0x58455441;  // "ATEX"
constexpr u32 IMG_ATTX_MAGIC = 0x58545441;  // "ATTX": tile borders may be mirrored

u32 ImgAtexRecognise(const u8* data, u32 bytes, ImgPixelFormat* format, ImgSize* size, u32* levels);
u32 ImgAtexRead(const u8* data, u32 bytes, ImgPixelFormat format, const ImgSize& size, u32 levels,
                ImgLevelTable* block, u32* palette);
u32 ImgAtexWriteCommon(ImgLevelTable const* levels, ImgPixelFormat format, const ImgSize& size,
                       u32 levelCount, u32 magic, ImgByteArray* out);
u32 ImgAtexWrite(ImgLevelTable const* levels, const u32* palette, ImgPixelFormat format,
                 const ImgSize& size, u32 levelCount, ImgByteArray* out);
u32 ImgAttxWrite(ImgLevelTable const* levels, const u32* palette, ImgPixelFormat format,
                 const ImgSize& size, u32 levelCount, ImgByteArray* out);

// The resumable job that expands a one-level ATEX file to its full mip chain.
struct ImgAtexBloatState {
    ImgLevelTable* image;  // decoded, in the file's format, full chain
    u32 format;
    ImgSize size;
    u32 decodedLevels;
    u32 fullLevels;
    u32 nextGenerate;
    u32 nextConvert;
    ImgLevelTable* work;  // ARGB 8888, full chain
};

// With a holder: 1 while further steps remain (call again), else the result
// of the final write, the holder then cleared. Without one: runs to the end.
u32 ImgAtexBloat(u32 bytes, const void* data, ImgByteArray* out, ImgAtexBloatState** holder);
