/*
 * Estimates surface memory from format bit counts, and installs the shared device-life handlers
 * with a creation step that presets the shader quality.
 */
#include "Engine/Dx9/Dx9Device.h"

#include "Engine/Dx9/Dx9Texture.h"

u32 Dx9FormatBits(u32 format) {
    switch (format) {
        case 20: return 24;
        case 21: case 22: case 34: case 64: return 32;
        case 23: case 24: case 25: case 26: case 29: case 30: case 40: case 60: return 16;
        case 27: case 28: return 8;
        case PLATGFX_FMT_DXT2: case PLATGFX_FMT_DXT3: case PLATGFX_FMT_DXT4: case PLATGFX_FMT_DXT5: return 8;
        case PLATGFX_FMT_DXT1: return 4;
        default: return 0;
    }
}

u32 Dx9SurfaceBytes(PlatGfxSurface* surface) {
    PlatGfxSurfaceDesc d{};
    DX9_CHECK(surface->GetDesc(&d));
    // Bits are divided down to bytes last, so 4-bit DXT1 works: 256 x 256 x 4 / 8 = 32768. An
    // unknown format counts as 0 bytes.
    return d.width * d.height * Dx9FormatBits(d.format) / 8;
}

u32 Dx9DeviceCreate(Dx9Device* dev, const GrDdiHeader* record) {
    dev->shaderQuality = 3;
    return DxDeviceCreateBase<Dx9Traits>(dev, record);
}

void Dx9DeviceFillHandlers(DxState<Dx9Traits>& s) {
    DxLifeFillHandlers<Dx9Traits>(s, &Dx9DeviceCreate);
}
