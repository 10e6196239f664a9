#pragma once
// Glyph converters: coverage to pixels through a colour table, chosen by the
// pixel size and the effect bits, looking at neighbouring coverage for bold,
// outline, the shadows and glow.
#include "Base/rtl/Hash.h"
#include "Engine/Image/ImgMem.h"

enum : u32 {
    FNT_EFFECT_BOLD = 0x1,
    FNT_EFFECT_INVERSE = 0x4,
    FNT_EFFECT_OUTLINE = 0x8,
    FNT_EFFECT_SHADOW = 0x10,
    FNT_EFFECT_UPPER_SHADOW = 0x20,
    FNT_EFFECT_GLOW = 0x40,
    FNT_EFFECT_MASK = 0x7D,
};

// The convert operation writes w x h pixels at `dst` (row pitch in pixels)
// from coverage rows of w bytes.
using FntConvertFn = void (*)(u8* dst, u32 pitch, const u8* coverage, ImgSize size,
                              const u32* table);

struct FntConverter {
    FntConvertFn convert;
    u32 bytesPerPixel;
    u32 effects;
    HashNode node;
};

// Fills the registry (once; later calls do nothing).
void FntConvRegisterAll();
// Null when (bytes, effects) has no converter.
const FntConverter* FntConvFind(u32 bytes, u32 effects);
// Empties the registry, as before FntConvRegisterAll.
void FntConvTestReset();

struct FntPoint {
    u32 x, y;
};

void FontConvert(ImgLevelTable* dst, FntPoint offset, u32 pitch, const ImgLevelTable* coverage,
                 ImgSize size, u32 levelCount, u32 effects, const u32* table, u32 bytes);
