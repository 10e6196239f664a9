#include "Engine/Dx8/DxPerfHud8.h"

#include "Engine/Dx8/DxDevice.h"

namespace {

constexpr u32 kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6;

}  // namespace

PlatGfxResult DxPerfHudCalls<DxTraits>::CreateTexture(DxDevice* dev, u32 width, u32 height, PlatGfxTexture** out) {
    return dev->device->CreateTexture(width, height, 1, 0, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_MANAGED, out);
}

bool DxPerfHudCalls<DxTraits>::BackBufferSize(DxDevice* dev, u32* width, u32* height) {
    PlatGfxSurface* bb = nullptr;
    if (PlatGfxFailed(dev->device->GetBackBuffer(0, PLATGFX_BACKBUFFER_TYPE_MONO, &bb)) || !bb)
        return false;
    PlatGfxSurfaceDesc d{};
    const bool ok = !PlatGfxFailed(bb->GetDesc(&d));
    bb->Release();
    *width = d.width;
    *height = d.height;
    return ok;
}

void DxPerfHudCalls<DxTraits>::SetFormat(DxDevice* dev, u32 fvf) {
    dev->device->SetVertexShader(fvf);
}

void DxPerfHudCalls<DxTraits>::StatesForQuad(DxDevice* dev) {
    // The same screen-quad states as the newer back end, set directly: this
    // back end keeps no state cache of its own yet.
    PlatGfx8Device* d = dev->device;
    d->SetPixelShader(0);
    d->SetRenderState(PLATGFX_RS_SRCBLEND, kBlendSrcAlpha);
    d->SetRenderState(PLATGFX_RS_DESTBLEND, kBlendInvSrcAlpha);
    d->SetRenderState(PLATGFX_RS_ALPHABLENDENABLE, 1);
    d->SetTextureStageState(0, 16, PLATGFX_TEXF_POINT);  // magnification filter
    d->SetTextureStageState(0, 17, PLATGFX_TEXF_POINT);  // minification filter
    d->SetTextureStageState(0, PLATGFX_TSS_COLOROP, PLATGFX_TOP_MODULATE);
    d->SetTextureStageState(0, PLATGFX_TSS_COLORARG1, PLATGFX_TA_TEXTURE);
    d->SetTextureStageState(0, PLATGFX_TSS_COLORARG2, PLATGFX_TA_DIFFUSE);
    d->SetTextureStageState(0, PLATGFX_TSS_ALPHAOP, PLATGFX_TOP_MODULATE);
    d->SetTextureStageState(0, PLATGFX_TSS_ALPHAARG1, PLATGFX_TA_TEXTURE);
}

void DxPerfHudCalls<DxTraits>::AfterDraw(DxDevice* dev) {
    if (dev->stageCount)
        dev->stageIds[0] = -1;
}

void DxPerfHudFillHandlers8(DxState<DxTraits>& s) {
    DxPerfHudFill(s, DxGetHooks());
}
