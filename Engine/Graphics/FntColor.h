#pragma once
// Glyph colour tables: every coverage value mapped to a finished pixel of a
// destination format, with colour ramps shaped by the font's levels, plus
// sixteen tables of the text blended over a black halo for the effects.
// Tables are cached by format, colour and levels and freed after long idling.
#include "Engine/Image/ImgFmt.h"

constexpr u32 FNT_COLOR_ENTRIES = 17 * 256;  // base table, then halo levels 0..15
constexpr u32 FNT_COLOR_MAX_IDLE = 6000;     // agings without a fetch before a table goes

struct FntLevels {
    u8 lo, hi;  // {A0, A1} or {B0, B1}
};

// Packs an ARGB 8888 value into `format`; 1-byte formats use the low byte,
// 2-byte formats the low 16 bits.
using FntPackFn = u32 (*)(ImgPixelFormat format, u32 argb);

void FntColorSetPack(FntPackFn pack);
// Entries of the table for (format, colour as ARGB 8888, levels); built and
// cached on a miss. Valid until the table is freed by ageing. B0 must be >= 1.
const u32* FntColorGet(ImgPixelFormat format, u32 colour, FntLevels a, FntLevels b);
// Once per frame with 0; with 1 every table goes.
void FntColorCacheAge(u32 freeAll);
u32 FntColorCacheCount();

// Builds the 17 x 256 entries without caching.
void FntColorTableBuild(u32* entries, ImgPixelFormat format, u32 colour, FntLevels a,
                        FntLevels b, FntPackFn pack);

// Ages the cache at every end of frame and frees it when the last device goes.
void FntColorInstallDeviceHooks();
