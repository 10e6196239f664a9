#pragma once
// Frame operations of the Direct3D 9 device: clearing, user clip planes,
// the viewport, render targets, copying the frame into a texture, reading
// it back, the gamma ramp (the shared code's instance), fog and haze.
#include "Engine/Dx8/DxFrame.h"
#include "Engine/Dx9/Dx9Device.h"

using Dx9TextureLending = DxTextureLending<Dx9Traits>;
inline Dx9TextureLending* Dx9GetTextureLending() {
    return &DxLendingOf<Dx9Traits>();
}

// 0, or 7 when a call to the device failed.
inline u32 Dx9SetClipPlanes(Dx9Device* dev, const PlatGfxMatrix* matrix) {
    return DxSetClipPlanes<Dx9Traits>(dev, matrix);
}
// For the draw code: the planes sent through `matrix` (the transposed
// inverse view-projection), remembered as belonging to view `viewId`.
inline void Dx9ClipPlanesRefresh(Dx9Device* dev, const PlatGfxMatrix* matrix, i32 viewId) {
    DxClipPlanesRefresh<Dx9Traits>(dev, matrix, viewId);
}
// 0, or 7 when the device refused the viewport.
inline u32 Dx9SetViewport(Dx9Device* dev) {
    return DxSetViewport<Dx9Traits>(dev);
}
inline void Dx9ApplyGamma(Dx9Device* dev) {
    DxApplyGamma<Dx9Traits>(dev);
}
// The gamma ramp entry i for gamma g (g 0 means 1).
inline u16 Dx9GammaEntry(u32 i, double g) {
    return DxGammaEntry(i, g);
}

inline u32 Dx9ReadBack(Dx9Device* dev, const GrDdiHeader* record) {
    return DxReadBack<Dx9Traits>(dev, record);
}
inline u32 Dx9SetRenderTarget(Dx9Device* dev, const GrDdiHeader* record) {
    return DxSetRenderTarget<Dx9Traits>(dev, record);
}

// The frame handlers go into the back end's table; the device-life seams
// for clip planes, gamma and viewport that nobody set get these.
void Dx9FrameFillHandlers(DxState<Dx9Traits>& s);
