#pragma once
// The performance overlay on the Direct3D 8 device: the shared overlay's
// calls for this back end, and its handlers and device hooks.
#include "Engine/Dx8/DxDdi.h"
#include "Engine/Dx8/DxPerfHud.h"

template <>
struct DxPerfHudCalls<DxTraits> {
    // No shared-handle argument on this interface.
    static PlatGfxResult CreateTexture(DxDevice* dev, u32 width, u32 height, PlatGfxTexture** out);
    static bool BackBufferSize(DxDevice* dev, u32* width, u32* height);
    // The vertex format goes through SetVertexShader.
    static void SetFormat(DxDevice* dev, u32 fvf);
    static void StatesForQuad(DxDevice* dev);
    static void AfterDraw(DxDevice* dev);
};

// Opcode 30, the release of type 7 and the device hooks that nobody set.
void DxPerfHudFillHandlers8(DxState<DxTraits>& s);
