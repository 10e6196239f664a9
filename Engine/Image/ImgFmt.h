#pragma once
// Pixel formats: constant descriptors, channel-precision tables, per-pixel
// conversion between mask-described formats and the packers from ARGB 8888.
#include "Base/rtl/Types.h"

using ImgPixelFormat = i32;

enum : ImgPixelFormat {
    IMG_FMT_ARGB8888 = 0,
    IMG_FMT_XRGB8888 = 1,
    IMG_FMT_ARGB4444 = 2,
    IMG_FMT_ARGB1555 = 3,
    IMG_FMT_RGB888 = 4,
    IMG_FMT_RGB565 = 5,
    IMG_FMT_RGB555 = 6,
    IMG_FMT_R32F = 7,
    IMG_FMT_AL88 = 8,
    IMG_FMT_AL44 = 9,
    IMG_FMT_AL8 = 10,
    IMG_FMT_L8 = 11,
    IMG_FMT_A8 = 12,
    IMG_FMT_P8 = 13,
    IMG_FMT_VU88 = 14,
    IMG_FMT_DXT1 = 15,
    IMG_FMT_DXT2 = 16,
    IMG_FMT_DXT3 = 17,
    IMG_FMT_DXT4 = 18,
    IMG_FMT_DXT5 = 19,
    IMG_FMT_DXTA = 20,
    IMG_FMT_DXTL = 21,
    IMG_FMT_DXTN = 22,
    IMG_FMT_COUNT = 23,  // also "no format"
};

enum : u32 {
    IMG_FMT_FLAG_BLOCK = 0x001,
    IMG_FMT_FLAG_MASKS = 0x002,
    IMG_FMT_FLAG_LUMINANCE = 0x004,
    IMG_FMT_FLAG_PALETTE = 0x008,
    IMG_FMT_FLAG_COLOR = 0x010,
    IMG_FMT_FLAG_ALPHA = 0x020,
    IMG_FMT_FLAG_ALPHA_1BIT = 0x040,
    IMG_FMT_FLAG_ALPHA_NBIT = 0x080,
    IMG_FMT_FLAG_INTENSITY = 0x100,
    IMG_FMT_FLAG_DXTN = 0x200,
    IMG_FMT_FLAG_SIGNED = 0x400,
};

struct ImgSize {
    u32 width, height;
};

struct ImgRect {
    u32 left, top, right, bottom;  // right and bottom exclusive
};

struct ImgChannelMasks {
    u32 b, g, r, a;
};

struct ImgChannelWidths {
    u8 b, g, r, a;
};

// The twelve precision tables, back to back; the layout is part of the
// contract because kernels index it directly.
constexpr u32 IMG_PREC_4_TO_5 = 0;
constexpr u32 IMG_PREC_4_TO_6 = 16;
constexpr u32 IMG_PREC_4_TO_8 = 32;
constexpr u32 IMG_PREC_5_TO_4 = 48;
constexpr u32 IMG_PREC_5_TO_6 = 80;
constexpr u32 IMG_PREC_5_TO_8 = 112;
constexpr u32 IMG_PREC_6_TO_4 = 144;
constexpr u32 IMG_PREC_6_TO_5 = 208;
constexpr u32 IMG_PREC_6_TO_8 = 272;
constexpr u32 IMG_PREC_8_TO_4 = 336;
constexpr u32 IMG_PREC_8_TO_5 = 592;
constexpr u32 IMG_PREC_8_TO_6 = 848;
constexpr u32 IMG_PREC_ENTRIES = 1104;

extern const u32 ImgPrecTables[IMG_PREC_ENTRIES];

// Start-up check: ends the process when an entry differs from its rule.
void ImgPrecCheckTables();
void ImgPrecCheckTablesOf(const u32* tables);

u32 ImgFmtGetFlags(ImgPixelFormat format);
u32 ImgFmtGetBitsPerPixel(ImgPixelFormat format);
u32 ImgFmtGetAlphaBits(ImgPixelFormat format);
ImgSize ImgFmtGetBlockSize(ImgPixelFormat format);
ImgChannelMasks ImgFmtGetMasks(ImgPixelFormat format);
ImgChannelWidths ImgFmtGetChannelWidths(ImgPixelFormat format);
const char16_t* ImgFmtGetName(ImgPixelFormat format);

// First format (0..22) whose masks all match, among the luminance family when
// `luminance` is set, else among the colour-mask family; IMG_FMT_COUNT if none.
ImgPixelFormat ImgFmtFromMasks(const ImgChannelMasks& masks, u32 luminance);

u32 ImgFmtConvertPixel(ImgPixelFormat dst, ImgPixelFormat src, u32 pixel);

// Input: 8-bit B, G, R in bits 0-23; the top byte is the destination's alpha,
// already narrowed for 4444 (bits 24-27) and 1555 (bit 24), 8-bit for AL 88.
u32 ImgFmtPackArgb4444(u32 pixel);
u32 ImgFmtPackArgb1555(u32 pixel);
u32 ImgFmtPackRgb565(u32 pixel);
u32 ImgFmtPackRgb555(u32 pixel);
u32 ImgFmtPackAl88(u32 pixel);
