#pragma once
// The image front end: image blocks, whole-image conversion, decoding files
// by their content and encoding them by their extension.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Image/ImgBlt.h"
#include "Engine/Image/ImgFmt.h"
#include "Engine/Image/ImgMem.h"

using ImgByteArray = TArray<u8>;

// Largest side any reader accepts; larger files are refused as not ours.
constexpr u32 IMG_FILE_MAX_SIDE = 16384;

// 1 when the data are a file of the codec's kind, with its format, size and
// level count. Reads only the data.
using ImgRecogniseFn = u32 (*)(const u8* data, u32 bytes, ImgPixelFormat* format, ImgSize* size,
                               u32* levels);
// Fills the first `levels` levels of a full-chain block of the recognised
// format and size, and the palette when given. 0 when the data turn out
// inconsistent (the levels are then partly filled).
using ImgReadFn = u32 (*)(const u8* data, u32 bytes, ImgPixelFormat format, const ImgSize& size,
                          u32 levels, ImgLevelTable* block, u32* palette);
// 1 and the whole file in `out`, or 0 when the format or level count is not
// written by this codec.
using ImgWriteFn = u32 (*)(ImgLevelTable const* levels, const u32* palette, ImgPixelFormat format,
                           const ImgSize& size, u32 levelCount, ImgByteArray* out);

struct ImgCodec {
    ImgRecogniseFn recognise;
    ImgReadFn read;
};

// The codec that takes the data, in recognition order; null when none.
const ImgCodec* ImageFormatDetect(const u8* data, u32 bytes, ImgPixelFormat* format, ImgSize* size,
                                  u32* levels);
ImgWriteFn ImageWriterForExtension(const char16_t* extension);

ImgLevelTable* GrImageAlloc(ImgPixelFormat format, const ImgSize& size, u32 maxLevels,
                            u32** palette);
void GrImageFree(ImgLevelTable* block);
u32 GrImageLevelCount(const ImgSize& size);
void GrImageBlt(ImgLevelTable* dstLevels, const u32* dstPal, ImgPixelFormat dstFormat,
                ImgLevelTable const* srcLevels, const u32* srcPal, ImgPixelFormat srcFormat,
                const ImgSize& size, u32 maxLevels, ImgBltFlags flags);
// A rectangle of the source converted to (x, y) of the destination. Both
// sides must be aligned to their formats' blocks.
void GrImageBltEx(ImgLevelTable* dstLevels, const u32* dstPal, ImgPixelFormat dstFormat, u32 x,
                  u32 y, const ImgSize& dstSize, ImgLevelTable const* srcLevels, const u32* srcPal,
                  ImgPixelFormat srcFormat, const ImgRect& srcRect, const ImgSize& srcSize,
                  u32 maxLevels, ImgBltFlags flags);
// Level 0 of the source resampled into level 0 of the destination (filter as
// in ImgScale).
void GrImageScale(ImgLevelTable* dstLevels, const u32* dstPal, ImgPixelFormat dstFormat,
                  const ImgSize& dstSize, ImgLevelTable const* srcLevels, const u32* srcPal,
                  ImgPixelFormat srcFormat, const ImgSize& srcSize, float filter);
// Rebuilds levels first .. end - 1, each from the one above; end 0 (or past
// the chain) means the whole chain.
void GrImageScaleMips(ImgLevelTable* levels, const u32* palette, ImgPixelFormat format,
                      const ImgSize& size, u32 first, u32 end, float filter);

// Outputs are cleared first; the block goes to the caller (GrImageFree) and
// the palette points into it. Levels: those the file provided.
u32 GrImageLoad(u32 bytes, const void* data, ImgLevelTable** pixels, u32** palette,
                ImgPixelFormat* format, ImgSize* size, u32* levels);
u32 GrImageLoadFile(const char16_t* name, ImgLevelTable** pixels, u32** palette,
                    ImgPixelFormat* format, ImgSize* size, u32* levels);
u32 GrImageLoadCube(u32 bytes, const void* data, ImgLevelTable*** pixels, ImgPixelFormat* format,
                    ImgSize* size, u32* levels);

struct ImgAtexBloatState;
// Expands a one-level ATEX download to its full chain (see ImgAtexBloat);
// 0 for data that are not ATEX.
u32 GrImageLoadAtex(u32 bytes, const void* data, ImgByteArray* out, ImgAtexBloatState** holder);

u32 GrImageEncode(ImgByteArray* out, const char16_t* name, ImgLevelTable const* levels,
                  const u32* palette, ImgPixelFormat format, const ImgSize& size, u32 maxLevels);
u32 GrImageSaveFile(const char16_t* path, ImgLevelTable const* levels, const u32* palette,
                    ImgPixelFormat format, const ImgSize& size, u32 maxLevels);

// Shared by the codecs.
inline u32 ImgFileRd16(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8;
}
inline u32 ImgFileRd32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}
void ImgFileWr16(u8* p, u32 v);
void ImgFileWr32(u8* p, u32 v);
// Appends `n` zero bytes and returns where they start.
u8* ImgFileAppend(ImgByteArray* out, u32 n);
