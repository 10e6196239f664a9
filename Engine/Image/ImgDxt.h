#pragma once
// DXT block coding: 4x4 pixel blocks of ARGB 8888 words (raster order) to and
// from 8- or 16-byte blocks, and the one-value block makers.
#include "Base/rtl/Types.h"

// Which halves a block has.
using ImgDxtBlockType = u32;
enum : ImgDxtBlockType {
    IMG_DXT_BLOCK_OPAQUE = 0,        // colour half only, no transparency
    IMG_DXT_BLOCK_DXT1 = 1,          // colour half only, alpha < 128 transparent
    IMG_DXT_BLOCK_EXPLICIT = 2,      // explicit alpha half, colour half
    IMG_DXT_BLOCK_INTERPOLATED = 3,  // interpolated alpha half, colour half
};

// How colour is treated.
using ImgDxtMode = u32;
enum : ImgDxtMode {
    IMG_DXT_MODE_PLAIN = 0,
    IMG_DXT_MODE_PREMULTIPLIED = 1,  // DXT2, DXT4
    IMG_DXT_MODE_LUMINANCE = 2,      // DXTL: brightness in the alpha half
    IMG_DXT_MODE_ALPHA_ONLY = 3,     // DXTA
};

// Encoder colour space on a 24-bit scale: one 8-bit luma step is 65793.
struct ImgDxtYcc {
    u32 y, u, v;
};

ImgDxtYcc ImgDxtRgbToYcc(u32 r, u32 g, u32 b);
// Out: r, g, b clamped to 0..255.
void ImgDxtYccToRgb(const ImgDxtYcc& ycc, u32* r, u32* g, u32* b);

// Writes 2 or 4 words, alpha half first; returns the count also stored in
// *outWordCount. Modes 1 and 2 overwrite `pixels` while working.
u32 ImgDxtEncodeBlock(u32* outWords, u32* outWordCount, u32* pixels, ImgDxtBlockType type, ImgDxtMode mode);
// type 1: colour half at offset 0; types 2 and 3: alpha half, colour half at 8.
void ImgDxtDecodeBlock(u32* outPixels, const void* block, ImgDxtBlockType type, ImgDxtMode mode);

// Colour half alone; pixels with alpha below `threshold` are transparent.
void ImgDxtEncodeColorBlock(const u32* pixels, u32 threshold, u16* c0, u16* c1, u32* indices);

// The eight levels an interpolated alpha half selects from.
inline void ImgDxtAlphaPalette(u32 a0, u32 a1, u32 values[8]) {
    values[0] = a0;
    values[1] = a1;
    if (a0 > a1) {
        for (u32 k = 2; k < 8; ++k)
            values[k] = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    } else {
        for (u32 k = 2; k < 6; ++k)
            values[k] = ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
        values[6] = 0;
        values[7] = 255;
    }
}

void ImgDxtEncodeAlphaBlock(void* out8, const u32* pixels);
void ImgDxtDecodeAlphaBlock(u32* pixels, const void* half8);
void ImgDxtEncodeExplicitAlpha(void* out8, const u32* pixels);
void ImgDxtDecodeExplicitAlpha(u32* pixels, const void* half8);

// One colour for all 16 pixels (alpha byte ignored); `dxt1` allows the
// three-colour mode.
void ImgDxtSolidColorBlock(void* out8, u32 color, u32 dxt1);
void ImgDxtSolidAlphaBlock(void* out8, u32 alpha);

// Test hook: non-zero keeps the encoder on its plain x86-64 path even where
// wider vectors exist, so tests can hold both paths to the same output.
void ImgDxtTestForcePlainVectors(u32 on);
