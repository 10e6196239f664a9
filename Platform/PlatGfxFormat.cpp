#include "Platform/PlatGfx9Device.h"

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

bool PlatGfxFormatDepth(uint32_t format) {
    return format == PLATGFX_FMT_D16_LOCKABLE || format == PLATGFX_FMT_D32 || format == PLATGFX_FMT_D24S8 ||
           format == PLATGFX_FMT_D24X8 || format == PLATGFX_FMT_D16;
}

bool PlatGfxFormatHasStencil(uint32_t format) { return format == PLATGFX_FMT_D24S8; }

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
        v = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
        break;
    case PLATGFX_FMT_X1R5G5B5:
        v = 0x8000u | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
        break;
    case PLATGFX_FMT_A1R5G5B5:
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
