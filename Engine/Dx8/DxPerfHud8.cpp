/*
 * Supplies the Direct3D 8 calls that the shared overlay templates need, and fills this back end's
 * handlers and hooks with them.
 */
#include "Engine/Dx8/DxPerfHud8.h"

#include "Engine/Dx8/DxDevice.h"
#include "Engine/Dx8/DxShadProg.h"

PlatGfxResult DxPerfHudCalls<DxTraits>::CreateTexture(DxDevice* dev, u32 width, u32 height, PlatGfxTexture** out) {
    // One mip level is enough for text drawn at its own size, and the managed pool keeps the
    // texels across a device reset.
    return dev->device->CreateTexture(width, height, 1, 0, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_MANAGED, out);
}

bool DxPerfHudCalls<DxTraits>::BackBufferSize(DxDevice* dev, u32* width, u32* height) {
    PlatGfxSurface* bb = nullptr;
    if (PlatGfxFailed(dev->device->GetBackBuffer(0, PLATGFX_BACKBUFFER_TYPE_MONO, &bb)) || !bb)
        return false;
    PlatGfxSurfaceDesc d{};
    const bool ok = !PlatGfxFailed(bb->GetDesc(&d));
    // GetBackBuffer added a reference; keeping it would make a later device reset fail.
    bb->Release();
    *width = d.width;
    *height = d.height;
    return ok;
}

void DxPerfHudCalls<DxTraits>::SetFormat(DxDevice* dev, u32 fvf) {
    dev->device->SetVertexShader(fvf);
}

void DxPerfHudCalls<DxTraits>::StatesForQuad(DxDevice* dev) {
    // Through the material caches (pixel shader included), so the next
    // material pass sends again what the overlay changed.
    DxShadApplyDefaultState(dev);
}

void DxPerfHudCalls<DxTraits>::AfterDraw(DxDevice* dev) {
    // DxPerfHudDraw binds stage 0 directly on the device, so the recorded id no longer matches.
    if (dev->stageCount)
        dev->stageIds[0] = -1;
}

void DxPerfHudFillHandlers8(DxState<DxTraits>& s) {
    DxPerfHudFill(s, DxGetHooks());
}
