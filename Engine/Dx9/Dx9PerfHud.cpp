#include "Engine/Dx9/Dx9PerfHud.h"

#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9State.h"

namespace {

using T = Dx9Traits;

DxPerfHud* Hud(Dx9Device* dev) {
    return static_cast<DxPerfHud*>(dev->overlay);
}

void* Create(Dx9Device* dev) {
    return DxPerfHudCreate<T>(dev);
}

void Enable(Dx9Device* dev, u32 on) {
    Hud(dev)->visible = on ? 1 : 0;
}

void Draw(Dx9Device* dev) {
    DxPerfHudDraw<T>(Hud(dev), dev);
}

void Destroy(Dx9Device* dev) {
    DxPerfHudDestroy(Hud(dev));
}

u32 CmdSample(Dx9Device* dev, const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(GrDdiCmdPerfSample));
    GrDdiCmdPerfSample cmd;
    std::memcpy(&cmd, h, sizeof cmd);
    if (dev && dev->overlay)
        DxPerfHudSample<T>(dev, Hud(dev), cmd.graphId, cmd.samples);
    return DDI_OK;
}

void ReleaseGraph(Dx9Device* dev, u32 id) {
    if (dev && dev->overlay)
        DxPerfHudRelease(Hud(dev), id);
}

}  // namespace

PlatGfxResult DxPerfHudCalls<Dx9Traits>::CreateTexture(Dx9Device* dev, u32 width, u32 height, PlatGfxTexture** out) {
    return dev->device->CreateTexture(width, height, 1, 0, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_MANAGED, out, nullptr);
}

bool DxPerfHudCalls<Dx9Traits>::BackBufferSize(Dx9Device* dev, u32* width, u32* height) {
    PlatGfxSurface* bb = nullptr;
    if (PlatGfxFailed(dev->device->GetBackBuffer(0, 0, PLATGFX_BACKBUFFER_TYPE_MONO, &bb)) || !bb)
        return false;
    PlatGfxSurfaceDesc d{};
    const bool ok = !PlatGfxFailed(bb->GetDesc(&d));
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
    s.handlers[GR_DDI_PERF_GRAPH_SAMPLE] = &CmdSample;
    s.release[GR_ID_PERF_GRAPH] = &ReleaseGraph;
    Dx9Hooks* hooks = Dx9GetHooks();
    if (!hooks->overlayCreate)
        hooks->overlayCreate = &Create;
    if (!hooks->overlayEnable)
        hooks->overlayEnable = &Enable;
    if (!hooks->overlayDraw)
        hooks->overlayDraw = &Draw;
    if (!hooks->overlayDestroy)
        hooks->overlayDestroy = &Destroy;
    DxPerfHudInstallKeys();
}
