/*
 * Answers layout questions about pixel formats and converts pixels between those layouts and plain
 * 8-bit channels. The size table underlies both conversions: the block decoder uses it as the
 * stride from block to block, and the colour packer uses it as the number of bytes to emit.
 * Decoding checks the whole rectangle first, then expands one 4x4 block at a time into a scratch
 * array and copies out the wanted pixels. Nothing here keeps state between calls.
 */
#include "Platform/PlatGfx9Device.h"

#include <cstring>

// Sizes of compressed formats count blocks, so an 8x8 DXT1 level takes 2 x 2 x 8 = 32 bytes.
uint32_t PlatGfxFormatBytes(uint32_t format) {
    switch (format) {
    case PLATGFX_FMT_R8G8B8:
        return 3;
    case PLATGFX_FMT_A8R8G8B8:
    case PLATGFX_FMT_X8R8G8B8:
    case PLATGFX_FMT_G16R16:
    case PLATGFX_FMT_A2R10G10B10:
    case PLATGFX_FMT_D32:
    case PLATGFX_FMT_D24S8:
    case PLATGFX_FMT_D24X8:
    case PLATGFX_FMT_R32F:
    case PLATGFX_FMT_INDEX32:
        return 4;
    case PLATGFX_FMT_R5G6B5:
    case PLATGFX_FMT_X1R5G5B5:
    case PLATGFX_FMT_A1R5G5B5:
    case PLATGFX_FMT_A4R4G4B4:
    case PLATGFX_FMT_A8R3G3B2:
    case PLATGFX_FMT_X4R4G4B4:
    case PLATGFX_FMT_A8L8:
    case PLATGFX_FMT_V8U8:
    case PLATGFX_FMT_D16_LOCKABLE:
    case PLATGFX_FMT_D16:
    case PLATGFX_FMT_INDEX16:
        return 2;
    case PLATGFX_FMT_R3G3B2:
    case PLATGFX_FMT_A8:
    case PLATGFX_FMT_L8:
    case PLATGFX_FMT_A4L4:
        return 1;
    case PLATGFX_FMT_DXT1:
        return 8;
    case PLATGFX_FMT_DXT2:
    case PLATGFX_FMT_DXT3:
    case PLATGFX_FMT_DXT4:
    case PLATGFX_FMT_DXT5:
        return 16;
    }
    return 0;
}

bool PlatGfxFormatCompressed(uint32_t format) {
    return format == PLATGFX_FMT_DXT1 || format == PLATGFX_FMT_DXT2 || format == PLATGFX_FMT_DXT3 ||
           format == PLATGFX_FMT_DXT4 || format == PLATGFX_FMT_DXT5;
}

namespace {

// A 565 colour as 8-bit channels, high bits repeated into the low ones.
void DxtExpand565(uint16_t c, uint8_t rgb[3]) {
    uint32_t r = c >> 11 & 31, g = c >> 5 & 63, b = c & 31;
    // Repeating the top bits makes the range reach both ends: 0 stays 0, 16 becomes 132 and 31
    // becomes 255.
    rgb[0] = uint8_t(r << 3 | r >> 2);
    rgb[1] = uint8_t(g << 2 | g >> 4);
    rgb[2] = uint8_t(b << 3 | b >> 2);
}

// One block's 16 pixels, row by row, R, G, B, A.
void DxtDecodeBlock(uint32_t format, const uint8_t* b, uint8_t px[64]) {
    // A DXT1 block is just the 8 colour bytes; the other formats put 8 alpha bytes in front of
    // them.
    const uint8_t* colour = format == PLATGFX_FMT_DXT1 ? b : b + 8;
    uint16_t c0 = uint16_t(colour[0] | colour[1] << 8), c1 = uint16_t(colour[2] | colour[3] << 8);
    uint8_t pal[4][4];
    DxtExpand565(c0, pal[0]);
    DxtExpand565(c1, pal[1]);
    pal[0][3] = pal[1][3] = pal[2][3] = pal[3][3] = 255;
    // Only DXT1 has the three-colour mode with transparent black.
    bool four = format != PLATGFX_FMT_DXT1 || c0 > c1;
    // With red endpoints 255 and 0, four-colour mode adds 170 and 85, three-colour mode 127 and 0.
    for (int k = 0; k < 3; ++k) {
        uint32_t a = pal[0][k], z = pal[1][k];
        pal[2][k] = uint8_t(four ? (2 * a + z) / 3 : (a + z) / 2);
        pal[3][k] = uint8_t(four ? (a + 2 * z) / 3 : 0);
    }
    if (!four)
        pal[3][3] = 0;
    // Two index bits per pixel, the first pixel lowest: pixel 5 reads bits 10 and 11, which lie in
    // colour[5].
    uint32_t bits = uint32_t(colour[4]) | uint32_t(colour[5]) << 8 | uint32_t(colour[6]) << 16 |
                    uint32_t(colour[7]) << 24;
    for (int i = 0; i < 16; ++i)
        std::memcpy(px + i * 4, pal[bits >> (2 * i) & 3], 4);
    if (format == PLATGFX_FMT_DXT2 || format == PLATGFX_FMT_DXT3) {
        // Four alpha bits per pixel, even pixels in the low half of the byte; times 17 maps 15 to
        // 255 exactly.
        for (int i = 0; i < 16; ++i)
            px[i * 4 + 3] = uint8_t((b[i / 2] >> (4 * (i & 1)) & 15) * 17);
    } else if (format == PLATGFX_FMT_DXT4 || format == PLATGFX_FMT_DXT5) {
        uint32_t a0 = b[0], a1 = b[1];
        // The order of the endpoints picks the mode. 255 and 0 give six steps between, starting at
        // 218; 0 and 255 give four, starting at 51, and entries 6 and 7 keep their preset 0 and
        // 255.
        uint8_t alpha[8] = {uint8_t(a0), uint8_t(a1), 0, 0, 0, 0, 0, 255};
        if (a0 > a1)
            for (uint32_t i = 1; i < 7; ++i)
                alpha[i + 1] = uint8_t(((7 - i) * a0 + i * a1) / 7);
        else
            for (uint32_t i = 1; i < 5; ++i)
                alpha[i + 1] = uint8_t(((5 - i) * a0 + i * a1) / 5);
        // The 3-bit codes cross byte borders (pixel 2 uses bits 6 to 8), so all 48 bits are
        // gathered first.
        uint64_t codes = 0;
        for (int i = 0; i < 6; ++i)
            codes |= uint64_t(b[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i)
            px[i * 4 + 3] = alpha[codes >> (3 * i) & 7];
    }
}

}  // namespace

bool PlatGfxDecodeBlocks(uint32_t format, const uint8_t* blocks, uint64_t size, uint32_t pitch, uint32_t levelWidth,
                         uint32_t levelHeight, uint32_t left, uint32_t top, uint32_t width, uint32_t height,
                         uint8_t* out) {
    // The sums are 64-bit so that a huge width or height cannot wrap round and pass.
    if (!PlatGfxFormatCompressed(format) || (left | top) & 3 || uint64_t(left) + width > levelWidth ||
        uint64_t(top) + height > levelHeight)
        return false;
    const uint64_t blockBytes = PlatGfxFormatBytes(format);
    const uint64_t lastRow = height ? (uint64_t(top) + height - 1) / 4 : 0;
    const uint64_t lastCol = width ? (uint64_t(left) + width - 1) / 4 : 0;
    // The last block row needs bytes only up to its last used block: an 8x8 DXT1 rectangle at the
    // origin with pitch 32 needs 32 + 16 = 48.
    if (width && height && lastRow * pitch + (lastCol + 1) * blockBytes > size)
        return false;
    uint8_t px[64];
    for (uint32_t by = 0; by * 4 < height; ++by)
        for (uint32_t bx = 0; bx * 4 < width; ++bx) {
            DxtDecodeBlock(format, blocks + (uint64_t(top / 4 + by) * pitch + uint64_t(left / 4 + bx) * blockBytes),
                           px);
            // A block is always decoded whole, but pixels past the rectangle's right or bottom
            // edge are dropped.
            for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
                for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x)
                    std::memcpy(out + (uint64_t(by * 4 + y) * width + bx * 4 + x) * 4, px + (y * 4 + x) * 4, 4);
        }
    return true;
}

bool PlatGfxFormatDepth(uint32_t format) {
    return format == PLATGFX_FMT_D16_LOCKABLE || format == PLATGFX_FMT_D32 || format == PLATGFX_FMT_D24S8 ||
           format == PLATGFX_FMT_D24X8 || format == PLATGFX_FMT_D16;
}

bool PlatGfxFormatHasStencil(uint32_t format) { return format == PLATGFX_FMT_D24S8; }

// On false, neither out nor size has been written. The caller provides room for up to 4 bytes.
bool PlatGfxPackColor(uint32_t format, uint32_t argb, uint8_t* out, uint32_t* size) {
    uint32_t a = argb >> 24, r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF;
    uint32_t v;
    switch (format) {
    case PLATGFX_FMT_R8G8B8:
        out[0] = uint8_t(b);
        out[1] = uint8_t(g);
        out[2] = uint8_t(r);
        *size = 3;
        return true;
    case PLATGFX_FMT_A8R8G8B8:
        v = argb;
        break;
    case PLATGFX_FMT_X8R8G8B8:  // unused bits read back as ones
        v = 0xFF000000u | (argb & 0xFFFFFF);
        break;
    case PLATGFX_FMT_R5G6B5:
        // Low bits are cut off, not rounded: 0xFF8040 gives 31, 32 and 8, packed as 0xFC08 and
        // stored as 08 FC.
        v = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
        break;
    case PLATGFX_FMT_X1R5G5B5:
        v = 0x8000u | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
        break;
    case PLATGFX_FMT_A1R5G5B5:
        // The single alpha bit is set from alpha 128 upwards.
        v = (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
        break;
    case PLATGFX_FMT_A4R4G4B4:
        v = (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
        break;
    case PLATGFX_FMT_X4R4G4B4:
        v = 0xF000u | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
        break;
    case PLATGFX_FMT_A8:
        out[0] = uint8_t(a);
        *size = 1;
        return true;
    default:
        return false;
    }
    uint32_t n = PlatGfxFormatBytes(format);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = uint8_t(v >> (8 * i));
    *size = n;
    return true;
}
