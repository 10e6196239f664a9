#pragma once
// Alpha tables shared by the blending kernels and the block coder.
#include "Base/rtl/Types.h"

// Row k, entry v: k/15 of v, rows k and 15 - k summing to v exactly.
extern const u32 ImgBlendTable[16][256];

// A 4-bit explicit alpha n widened to 17n in the top byte of an ARGB word.
extern const u32 ImgDxtAlpha4Expanded[16];

// Start-up check, run right after ImgPrecCheckTables: ends the process when
// an entry differs from its rule.
void ImgAlphaCheckTables();
void ImgAlphaCheckTablesOf(const u32 (*blend)[256], const u32* alpha4);
