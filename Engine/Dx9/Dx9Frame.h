#pragma once
// Frame operations of the Direct3D 9 device: clearing, user clip planes,
// the viewport, render targets, copying the frame into a texture, reading
// it back, the gamma ramp, fog and haze.
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Image/ImgFmt.h"

// Texture surfaces as the texture code lends them. Until that code is
// present these are seams: a null member stops with "not built".
struct Dx9TextureLending {
    // The level-0 surface of texture `id` (read != 0: a copy the CPU may
    // lock), its engine format and size; the surface carries a reference
    // the caller releases. Returns 0 or a command result.
    u32 (*getTarget)(Dx9Device* dev, u32 id, u32 read, ImgPixelFormat* format, ImgSize* size,
                     PlatGfxSurface** out);
    // 1 with the size when the id has an object, else 0 with both 0.
    u32 (*getSize)(Dx9Device* dev, u32 id, u32* width, u32* height);
};
Dx9TextureLending* Dx9GetTextureLending();

// 0, or 7 when a call to the device failed.
u32 Dx9SetClipPlanes(Dx9Device* dev, const PlatGfxMatrix* matrix);
// For the draw code: the planes sent through `matrix` (the transposed
// inverse view-projection), remembered as belonging to view `viewId`.
void Dx9ClipPlanesRefresh(Dx9Device* dev, const PlatGfxMatrix* matrix, i32 viewId);
// 0, or 7 when the device refused the viewport.
u32 Dx9SetViewport(Dx9Device* dev);
void Dx9ApplyGamma(Dx9Device* dev);
// The gamma ramp entry i for gamma g (g 0 means 1).
u16 Dx9GammaEntry(u32 i, double g);

u32 Dx9ReadBack(Dx9Device* dev, const GrDdiHeader* record);
u32 Dx9SetRenderTarget(Dx9Device* dev, const GrDdiHeader* record);

// The frame handlers go into the back end's table; the device-life seams
// for clip planes, gamma and viewport that nobody set get these.
void Dx9FrameFillHandlers(DxState<Dx9Traits>& s);
