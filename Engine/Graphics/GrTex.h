#pragma once
// Textures as client code sees them: reference-counted handles on texture
// data that the back ends know only by a type-11 id and pull through the
// texture callbacks. File-backed textures load in the background, a little
// each frame; until then the back ends see a 4x4 placeholder.
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Image/ImgFmt.h"
#include "Engine/Image/ImgMem.h"

using HGrTexture = HandleRecord*;
using HGrTextureCube = HandleRecord*;

enum : u32 {
    GR_TEX_OWN = 0x1,        // take the caller's pixel block (creation only)
    GR_TEX_KEEP = 0x2,       // never discarded
    GR_TEX_CURSOR = 0x4,     // 32x32 cursor image
    GR_TEX_BACKEND = 0x10,   // passed to the back end
    GR_TEX_ONE_LEVEL = 0x20, // also the second namespace of the file cache
    GR_TEX_EDITABLE = 0x40,
    GR_TEX_LEVELS = 0x100,   // honour the caller's level count
    GR_TEX_BACKEND2 = 0x200,
    GR_TEX_TARGET = 0x10000,
    GR_TEX_DISCARDABLE = 0x20000,
};

constexpr u32 GR_TEX_KIND_2D = 0;
constexpr u32 GR_TEX_KIND_CUBE = 2;

// Fills the texture callbacks of the back-end table, the device hooks of the
// end of frame and the texture handle resolution of the id layer. Start-up.
void GrTextureInit();

HGrTexture GrTextureCreate(ImgLevelTable* pixels, ImgPixelFormat format, const ImgSize& size,
                           u32 levels, u32 flags);
HGrTexture GrTextureCreateEmpty(ImgPixelFormat format, const ImgSize& size, u32 levels, u32 flags);
HGrTexture GrTextureCreateTarget(const ImgSize& size, u32 alpha);
HGrTexture GrTextureCreateTargetEx(const ImgSize& size, ImgPixelFormat format, u32 extra);
HGrTexture GrTextureOpenFile(const char16_t* name, u32 flags);
HGrTexture GrTextureDuplicate(HGrTexture texture);

void GrTextureResizeTarget(HGrTexture texture, const ImgSize& size, ImgPixelFormat format);
u32 GrTextureSampleAlpha(HGrTexture texture, const float uv[2], u32 level);
u32 GrTextureGetCopyCount();
ImgPixelFormat GrTextureFormatAlternative(ImgPixelFormat format, u32 n);

// Edits of editable textures; each separates shared data first.
void GrTextureAdjustColor(HGrTexture texture, float brightness, float contrast, float a, float b,
                          float c);
void GrTextureBltRect(HGrTexture dst, u32 x, u32 y, HGrTexture src, const ImgRect& rect,
                      u32 levelOffset, u32 flags);
void GrTextureBlt(HGrTexture dst, u32 x, u32 y, HGrTexture src, u32 flags);
void GrTextureRemoveLevel(HGrTexture texture, u32 notify);
void GrTextureUnpackLevels(HGrTexture texture, u32 selector);

// The per-frame work budget: 60 units, or none when off.
void GrTextureSetFrameBudget(u32 on);
u32 GrTextureBudgetUsed();
void GrTextureBudgetReset();

// Housekeeping of the end of a presented frame and of every flush.
void GrTextureEndFrame();
void GrTextureFilePass();
void GrTextureFlushRegions();

HGrTextureCube GrTextureCubeCreate(ImgLevelTable** pixels, ImgPixelFormat format,
                                   const ImgSize& size, u32 levels, u32 flags);
HGrTextureCube GrTextureCubeOpenFile(const char16_t* name, u32 flags);
void GrTextureCubeFilePass();

// The texture callbacks of the back-end table (slots 30-37).
enum : u32 {
    GR_CB_TEXTURE_DISCARD = 30,
    GR_CB_TEXTURE_BLT = 31,
    GR_CB_TEXTURE_BLT_RECT = 32,
    GR_CB_TEXTURE_CUBE_BLT = 33,
    GR_CB_TEXTURE_GET_INFO = 34,
    GR_CB_TEXTURE_GET_FORMAT = 35,
    GR_CB_TEXTURE_GET_KIND = 36,
    GR_CB_TEXTURE_EXISTS = 37,
};
using GrCbTextureDiscard = void (*)(u32 id);
using GrCbTextureBlt = void (*)(u32 id, void* dst, u32 dstFormat, u32 dstPitch, u32 level);
using GrCbTextureBltRect = void (*)(u32 id, ImgLevelTable* dstLevels, u32 dstFormat, u32 x, u32 y,
                                    const ImgSize* dstSize, const u32* dstPitches,
                                    const ImgRect* srcRect, u32 levelCount);
using GrCbTextureCubeBlt = void (*)(u32 id, u32 face, void* dst, u32 dstFormat, u32 dstPitch,
                                    u32 level);
using GrCbTextureGetInfo = void (*)(u32 id, ImgSize* size, u32* levels, u32* flags);
using GrCbTextureGetFormat = u32 (*)(u32 id, u32 n, u32* format, u32* bitsPerPixel);
using GrCbTextureGetKind = u32 (*)(u32 id);
using GrCbTextureExists = u32 (*)(u32 id);

void DdiTextureDiscard(u32 id);
void DdiTextureBlt(u32 id, void* dst, u32 dstFormat, u32 dstPitch, u32 level);
void DdiTextureBltRect(u32 id, ImgLevelTable* dstLevels, u32 dstFormat, u32 x, u32 y,
                       const ImgSize* dstSize, const u32* dstPitches, const ImgRect* srcRect,
                       u32 levelCount);
void DdiTextureCubeBlt(u32 id, u32 face, void* dst, u32 dstFormat, u32 dstPitch, u32 level);
void DdiTextureGetInfo(u32 id, ImgSize* size, u32* levels, u32* flags);
u32 DdiTextureGetFormat(u32 id, u32 n, u32* format, u32* bitsPerPixel);
u32 DdiTextureGetKind(u32 id);
u32 DdiTextureExists(u32 id);

// For tests: live data objects, entries of the file caches and pending loads.
u32 GrTextureLiveCount();
u32 GrTextureCubeLiveCount();
u32 GrTextureFileCount(u32 cube);
u32 GrTexturePendingCount(u32 cube);
