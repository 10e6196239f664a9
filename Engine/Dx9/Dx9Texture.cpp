/*
 * Supplies the two Direct3D 9 creation calls the shared texture code needs, passing null for the
 * shared handle that ends their argument lists, and forwards handler setup to that code's Direct3D
 * 9 instance.
 */
#include "Engine/Dx9/Dx9Texture.h"

PlatGfxResult Dx9Traits::MakeTexture(Dx9Device* dev, u32 width, u32 height, u32 levels, u32 usage, u32 format,
                                     u32 pool, PlatGfxTexture** out) {
    return dev->device->CreateTexture(width, height, levels, usage, format, pool, out, nullptr);
}

PlatGfxResult Dx9Traits::MakeCube(Dx9Device* dev, u32 edge, u32 levels, u32 usage, u32 format, u32 pool,
                                  PlatGfxCubeTexture** out) {
    return dev->device->CreateCubeTexture(edge, levels, usage, format, pool, out, nullptr);
}

void Dx9TextureFillHandlers(DxState<Dx9Traits>& s) {
    DxTextureFillHandlers<Dx9Traits>(s);
}
