#pragma once
// Palette helpers: the colour-to-index table every conversion into P 8 uses.
#include "Base/rtl/Types.h"

// 65537 bytes: entry (R5 << 11) | (G6 << 5) | B5 is the index chosen for that
// colour among the opaque entries; entry 65536 is the transparent index.
struct ImgPalIndexTable {
    u8 index[65537];
};

constexpr u32 IMG_PAL_TRANSPARENT = 65536;

ImgPalIndexTable* ImgPalBuildIndexTable(const u32* palette);
void ImgPalFreeIndexTable(ImgPalIndexTable* table);
// 1 when any of the 256 entries has an alpha other than 255.
u32 ImgPalHasAlpha(const u32* palette);
