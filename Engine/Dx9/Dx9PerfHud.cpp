/*
 * Supplies the Direct3D 9 calls that the shared overlay code needs, and registers its handlers and
 * hooks.
 */
#include "Engine/Dx9/Dx9PerfHud.h"

#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9State.h"

PlatGfxResult DxPerfHudCalls<Dx9Traits>::CreateTexture(Dx9Device* dev, u32 width, u32 height, PlatGfxTexture** out) {
    // One mip level in the managed pool, whose textures survive a device reset.
    return dev->device->CreateTexture(width, height, 1, 0, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_MANAGED, out, nullptr);
}

bool DxPerfHudCalls<Dx9Traits>::BackBufferSize(Dx9Device* dev, u32* width, u32* height) {
    PlatGfxSurface* bb = nullptr;
    if (PlatGfxFailed(dev->device->GetBackBuffer(0, 0, PLATGFX_BACKBUFFER_TYPE_MONO, &bb)) || !bb)
        return false;
    PlatGfxSurfaceDesc d{};
    const bool ok = !PlatGfxFailed(bb->GetDesc(&d));
    // GetBackBuffer added a reference; it is given back whether or not GetDesc succeeded, since a
    // held back buffer makes a device reset fail.
    bb->Release();
    *width = d.width;
    *height = d.height;
    return ok;
}

void DxPerfHudCalls<Dx9Traits>::SetFormat(Dx9Device* dev, u32 fvf) {
    dev->device->SetFVF(fvf);
}

void DxPerfHudCalls<Dx9Traits>::StatesForQuad(Dx9Device* dev) {
    Dx9StatesForQuad(dev);
}

void DxPerfHudCalls<Dx9Traits>::AfterDraw(Dx9Device* dev) {
    // Stage 0 no longer holds the texture the texture code last bound there.
    if (dev->stageCount)
        dev->stageIds[0] = -1;
}

void Dx9PerfHudFillHandlers(DxState<Dx9Traits>& s) {
    DxPerfHudFill(s, Dx9GetHooks());
}
