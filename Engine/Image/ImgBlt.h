#pragma once
// Converter registry and blits: one registered converter per (destination
// format, source format, flags); a request without one goes through ARGB 8888.
#include "Base/rtl/Hash.h"
#include "Base/rtl/Types.h"
#include "Engine/Image/ImgFmt.h"
#include "Engine/Image/ImgMem.h"
#include "Engine/Image/ImgPal.h"

using ImgBltFlags = u32;
enum : ImgBltFlags {
    IMG_BLT_BLEND = 1,
    IMG_BLT_COLOR_ONLY = 2,  // the destination keeps its alpha
    IMG_BLT_ALPHA_ONLY = 4,  // the destination keeps its colour
};

// Results of the blits.
enum : u32 {
    IMG_BLT_DIRECT = 1,
    IMG_BLT_THROUGH_ARGB = 2,
};

// Longest level chain a blit accepts: every chain a 32-bit size can have.
constexpr u32 IMG_BLT_MAX_LEVELS = 32;

// dst, dst palette, dst palette index table, dst pitch, src, src palette,
// src pitch, size in pixels. Pitches are per pixel row, or per block row.
using ImgConvertFn = void (*)(u8* dst, const u32* dstPal, const ImgPalIndexTable* dstIndex,
                              i32 dstPitch, const u8* src, const u32* srcPal, i32 srcPitch,
                              const ImgSize* size);

struct ImgConverter {
    HashNode node;
    u32 dstFormat = 0;
    u32 srcFormat = 0;
    u32 flags = 0;
    ImgConvertFn kernel = nullptr;

    void Convert(u8* dst, const u32* dstPal, const ImgPalIndexTable* dstIndex, i32 dstPitch,
                 const u8* src, const u32* srcPal, i32 srcPitch, const ImgSize* size) const {
        kernel(dst, dstPal, dstIndex, dstPitch, src, srcPal, srcPitch, size);
    }
};

inline u32 ImgConverterHash(u32 dst, u32 src, u32 flags) {
    return ((src << 3) | dst) << 3 | flags;
}

// Fills the registry with every conversion, in a fixed order. Call once at
// start-up before any blit; later calls do nothing.
void ImgConvRegisterAll();

// Test hook: non-zero keeps the kernels on their plain x86-64 paths even
// where wider vectors exist, so tests can hold both to the same output.
void ImgConvTestForcePlainVectors(u32 on);

// The registry, for enumeration; entries in registration order.
const THash<ImgConverter>& ImgConverterRegistry();
const ImgConverter* ImgConverterFind(u32 dst, u32 src, u32 flags);

// Lookup with the fallback: *second is null for a direct conversion. Returns
// false when the request cannot be served; ImgBltFindConverter asserts instead.
bool ImgBltResolve(ImgPixelFormat dst, ImgPixelFormat src, ImgBltFlags flags, u32 palettesEqual,
                   const ImgConverter** first, const ImgConverter** second);
void ImgBltFindConverter(ImgPixelFormat dst, ImgPixelFormat src, ImgBltFlags flags,
                         u32 palettesEqual, const ImgConverter** first,
                         const ImgConverter** second);

void ImgBltLevelPitches(ImgPixelFormat format, u32 width, u32 levelCount, u32* pitches);

void ImgBltLevels(ImgLevelTable* dstLevels, const u32* dstPal, ImgPixelFormat dstFormat,
                  const u32* dstPitches, ImgLevelTable const* srcLevels, const u32* srcPal,
                  ImgPixelFormat srcFormat, const u32* srcPitches, const ImgSize& size,
                  u32 levelCount, ImgBltFlags flags, u32* result);

void ImgBltRect(ImgLevelTable* dstLevels, const u32* dstPal, ImgPixelFormat dstFormat, u32 x,
                u32 y, const ImgSize& dstSize, const u32* dstPitches,
                ImgLevelTable const* srcLevels, const u32* srcPal, ImgPixelFormat srcFormat,
                const ImgRect& srcRect, const ImgSize& srcSize, const u32* srcPitches,
                u32 levelCount, ImgBltFlags flags, u32* result);

// Rebuilds `rect` (in blocks) of level `level` from level - 1.
void ImgBltRegenerateRect(ImgLevelTable* dstLevels, ImgPixelFormat format, const ImgSize& size,
                          const u32* pitches, const ImgSize& blockSize, u32 blockBytes,
                          const ImgRect& rect, u32 level);
