#pragma once
// The performance overlay on the Direct3D 9 device: the shared overlay's
// calls for this back end, and its handlers and device hooks.
#include "Engine/Dx8/DxPerfHud.h"
#include "Engine/Dx9/Dx9Ddi.h"

template <>
struct DxPerfHudCalls<Dx9Traits> {
    static PlatGfxResult CreateTexture(Dx9Device* dev, u32 width, u32 height, PlatGfxTexture** out);
    // False when the back buffer cannot be had: the frame goes without the overlay.
    static bool BackBufferSize(Dx9Device* dev, u32* width, u32* height);
    static void SetFormat(Dx9Device* dev, u32 fvf);
    static void StatesForQuad(Dx9Device* dev);
    // The draw code's caches learn what the overlay changed.
    static void AfterDraw(Dx9Device* dev);
};

// Opcode 30, the release of type 7 and the device hooks (create, show,
// draw, destroy) that nobody set.
void Dx9PerfHudFillHandlers(DxState<Dx9Traits>& s);
